/*
 * Converts text between the UTF-8 used inside the library and the UTF-16 or Windows-1252 bytes of
 * the wire, escapes line breaks for the line protocol, and compares names with ASCII-only case
 * folding. NextCodePoint decodes UTF-8 one code point at a time, repairing bad input to U+FFFD,
 * and AppendUtf8 encodes one. Each public conversion loops over one of these two, with Cp1252 used
 * on the ANSI side. FormatLine and ParseReceivedLine wrap EscapeLine and UnescapeLine for lines
 * going out and coming in.
 */
#include "CloudDbText.h"

#include "Cp1252.h"

namespace Kestova::CloudDb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point; advances pos; malformed sequences give U+FFFD and consume one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the input consumes only its lead byte, so the bytes after
    // it are decoded again on their own.
    if (pos + static_cast<std::size_t>(len) > s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, which is below 0x80 for a two-byte form, so it is refused as overlong.
    // Surrogates and values above U+10FFFF are refused too, so callers only ever see valid scalar
    // values.
    const bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += static_cast<std::size_t>(len);
    return cp;
}

// Picks the shortest form for cp. Values above U+10FFFF are not expected here, because both
// callers pass decoded or replacement values.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::uint8_t CodePointToAnsi(char32_t cp) {
    std::uint8_t byte = 0;
    return Cp1252::fromUnicode(cp, byte) ? byte : std::uint8_t{'?'};
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = NextCodePoint(text, pos);
        // For U+1F600, v = 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of
        // 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Only a high surrogate followed by a low one forms a pair. A lone surrogate of either
        // kind becomes U+FFFD instead.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(static_cast<char>(CodePointToAnsi(NextCodePoint(text, pos))));
    return out;
}

std::string AnsiToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            AppendUtf8(out, Cp1252::toUnicode(b));
    }
    return out;
}

std::uint8_t Utf16UnitToAnsi(char16_t unit) {
    // A surrogate unit has no code point of its own, so it becomes '?' without any lookup.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return '?';
    return CodePointToAnsi(unit);
}

// After escaping, a line holds no CR or LF, so the CR LF added by FormatLine is its only
// terminator. For example, "a\r\nb" becomes "a\x02\x01b".
std::string EscapeLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\n')
            c = '\x01';
    }
    for (char& c : out) {
        if (c == '\r')
            c = '\x02';
    }
    return out;
}

std::string UnescapeLine(std::string_view line) {
    std::string out(line);
    for (char& c : out) {
        if (c == '\x01')
            c = '\n';
    }
    for (char& c : out) {
        if (c == '\x02')
            c = '\r';
    }
    return out;
}

std::string ParseReceivedLine(std::string_view raw) {
    // Only one trailing CR is dropped. Any CR inside the line was escaped by the sender.
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return UnescapeLine(raw);
}

std::string FormatLine(std::string_view text) {
    std::string out = EscapeLine(text);
    out += "\r\n";
    return out;
}

// Only 'a' to 'z' are folded, by subtracting 32. Bytes above 0x7F must match exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fa = static_cast<unsigned char>(a[i]);
        auto fb = static_cast<unsigned char>(b[i]);
        if (fa >= 'a' && fa <= 'z')
            fa = static_cast<unsigned char>(fa - 32);
        if (fb >= 'a' && fb <= 'z')
            fb = static_cast<unsigned char>(fb - 32);
        if (fa != fb)
            return false;
    }
    return true;
}

} // namespace Kestova::CloudDb
