// A small MIME reader for the messages the help desk receives: enough of RFC 2045-2047 and
// RFC 2231 for what mail programs send, strict where a guess could change what is stored.
#include "MimeMessage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace HelpZelvanni::Intake {

namespace {

// Lower-cases ASCII byte by byte; the cast to unsigned char keeps bytes above 0x7F valid arguments
// for std::tolower.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Strips spaces, tabs, CR and LF from both ends without copying: the result views the same
// characters as the input.
std::string_view trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Returns the value of one hexadecimal digit in either case, or -1 for any other character;
// callers use the -1 to reject a malformed %XX or =XX.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Encodes one code point in one to four bytes. For example, 0xE9 is below 0x800 and becomes C3 A9,
// that is 0xC0|3 followed by 0x80|0x29.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Walks the bytes as sequences, where the lead byte gives the number of continuation bytes: C2 to
// DF one, E0 to EF two, F0 to F4 three. C0, C1 and F5 to FF never start a valid sequence, and a
// bare continuation byte fails here as well.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that position must lie inside the text;
        // a sequence cut short at the end fails.
        if (i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Builds the code point from the lead byte's payload and six bits per continuation
            // byte, so the range checks below can test it.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Windows-1252's characters at 0x80..0x9F; 0 where the code page has none.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct Header {
    std::string name; // lower case
    std::string value;
};

// Holds an entity's headers in order of appearance and a view of its body into the raw message, so
// the raw text must outlive the entity.
struct Entity {
    std::vector<Header> headers;
    std::string_view body;

    // Header names are stored in lower case, so callers must pass lower-case names. When a header
    // repeats, the first one wins.
    const std::string* find(std::string_view name) const {
        for (const Header& h : headers) {
            if (h.name == name) {
                return &h.value;
            }
        }
        return nullptr;
    }
};

// Splits headers from body at the first empty line and unfolds the header lines.
Entity splitEntity(std::string_view raw) {
    // Reads line by line and accepts both LF and CRLF endings; the first empty line ends the
    // headers.
    Entity entity;
    std::size_t pos = 0;
    bool ended = false;
    while (pos < raw.size()) {
        std::size_t end = raw.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? raw.size() : end + 1;
        std::string_view line =
            raw.substr(pos, (end == std::string_view::npos ? raw.size() : end) - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        pos = next;
        if (line.empty()) {
            ended = true;
            break;
        }
        // A line starting with a blank continues the previous header. It is trimmed and joined
        // with one space, so "Subject: a" followed by "  b" gives "a b".
        if (line.front() == ' ' || line.front() == '\t') {
            if (entity.headers.empty()) {
                throw MalformedMessage("intestazione che continua senza un inizio");
            }
            entity.headers.back().value += ' ';
            entity.headers.back().value += trim(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        // A line with no colon, or with the colon at its start, is neither a header nor the blank
        // separator, and the whole message is rejected. Only the line's first 60 bytes go into the
        // reason.
        if (colon == std::string_view::npos || colon == 0) {
            throw MalformedMessage("riga di intestazione senza nome: \"" +
                                   std::string(line.substr(0, 60)) + "\"");
        }
        entity.headers.push_back(
            {lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    // Without an empty line there is no body at all, even when header lines run to the end of the
    // text.
    entity.body = ended ? raw.substr(pos) : std::string_view();
    return entity;
}

// "type/subtype; key=value; ..." with quoted values and RFC 2231 extended values.
struct FieldValue {
    std::string value;                                           // lower case
    std::vector<std::pair<std::string, std::string>> parameters; // names lower case

    // Returns the first parameter with that name, or nullopt; a repeated parameter does not
    // override an earlier one.
    std::optional<std::string> parameter(std::string_view name) const {
        for (const auto& [key, value] : parameters) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// Turns %XX into one byte. A % not followed by two hex digits is copied as it stands, so "100%"
// stays "100%".
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

FieldValue parseFieldValue(std::string_view text) {
    FieldValue field;
    // The value before the first ';' is the type or disposition, lower-cased. Each pass of the
    // loop then reads one name=value parameter.
    std::size_t pos = text.find(';');
    field.value = lower(trim(text.substr(0, pos)));
    while (pos != std::string_view::npos && pos < text.size()) {
        ++pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;
        }
        const std::size_t eq = text.find('=', pos);
        // A parameter with no '=' ends parsing, and any parameters after it are dropped.
        if (eq == std::string_view::npos) {
            break;
        }
        std::string name = lower(trim(text.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;
        }
        std::string value;
        // In a quoted value a backslash takes the next character literally, and parsing resumes at
        // the next ';' after the closing quote. An unclosed quote takes the rest of the text and
        // ends the loop.
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                if (text[pos] == '\\' && pos + 1 < text.size()) {
                    ++pos;
                }
                value += text[pos++];
            }
            pos = text.find(';', pos);
        } else {
            const std::size_t end = text.find(';', pos);
            value = std::string(trim(text.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
            pos = end;
        }
        // RFC 2231: name*=charset'language'percent-encoded (one piece, as mail programs write).
        if (!name.empty() && name.back() == '*') {
            name.pop_back();
            const std::size_t q1 = value.find('\'');
            const std::size_t q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
            if (q2 != std::string::npos) {
                value = toUtf8(percentDecode(std::string_view(value).substr(q2 + 1)),
                               value.substr(0, q1));
            }
        }
        field.parameters.emplace_back(std::move(name), std::move(value));
    }
    return field;
}

// A missing or empty Content-Transfer-Encoding, 7bit, 8bit and binary leave the body as it is. Any
// name other than these, base64 and quoted-printable rejects the message.
std::string decodeTransfer(std::string_view body, const std::string* encoding) {
    const std::string how = encoding != nullptr ? lower(trim(*encoding)) : std::string();
    if (how == "base64") {
        return decodeBase64(body);
    }
    if (how == "quoted-printable") {
        return decodeQuotedPrintable(body);
    }
    if (how.empty() || how == "7bit" || how == "8bit" || how == "binary") {
        return std::string(body);
    }
    throw MalformedMessage("codifica di trasferimento sconosciuta: " + how);
}

void readEntity(const Entity& entity, MimeMessage& message, int depth) {
    // Nested multiparts call this function recursively, so the limit of 20 levels stops a message
    // from driving the recursion arbitrarily deep.
    if (depth > 20) {
        throw MalformedMessage("parti annidate troppo in profondità");
    }
    const std::string* contentType = entity.find("content-type");
    // A part without a Content-Type is plain text, which is the MIME default.
    const FieldValue type = parseFieldValue(contentType != nullptr ? *contentType : "text/plain");
    if (type.value.rfind("multipart/", 0) == 0) {
        const std::optional<std::string> boundary = type.parameter("boundary");
        if (!boundary || boundary->empty()) {
            throw MalformedMessage("messaggio multipart senza boundary");
        }
        const std::string delimiter = "--" + *boundary;
        std::string_view body = entity.body;
        std::size_t pos = 0;
        std::optional<std::size_t> partStart;
        bool closed = false;
        // Using <= lets an empty body be scanned once too. The loop otherwise stops by break when
        // no further line break is found.
        while (pos <= body.size()) {
            std::size_t end = body.find('\n', pos);
            const std::size_t lineEnd = end == std::string_view::npos ? body.size() : end;
            std::string_view line = body.substr(pos, lineEnd - pos);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            // A line is a delimiter only if --boundary is followed by blanks alone, or by "--" for
            // the closing one; a line such as "--boundaryX" is ordinary content. Text before the
            // first delimiter has no partStart and is skipped, as is anything after the closing
            // delimiter.
            if (line.rfind(delimiter, 0) == 0) {
                std::string_view rest = trim(line.substr(delimiter.size()));
                const bool last = rest == "--";
                if (rest.empty() || last) {
                    if (partStart) {
                        // The line break before a delimiter belongs to the delimiter.
                        std::size_t partEnd = pos;
                        // For part text "hello\r\n--b", partEnd steps back over \n and then over
                        // \r, so the part ends at "hello".
                        if (partEnd > *partStart && body[partEnd - 1] == '\n') {
                            --partEnd;
                            if (partEnd > *partStart && body[partEnd - 1] == '\r') {
                                --partEnd;
                            }
                        }
                        readEntity(splitEntity(body.substr(*partStart, partEnd - *partStart)),
                                   message, depth + 1);
                    }
                    if (last) {
                        closed = true;
                        break;
                    }
                    // The next part starts after the delimiter line's line break, or at the end of
                    // the body if the delimiter was its last line.
                    partStart = end == std::string_view::npos ? body.size() : end + 1;
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            pos = end + 1;
        }
        // A multipart without its closing delimiter is rejected rather than guessing where its
        // last part ends.
        if (!closed) {
            throw MalformedMessage("parte multipart non chiusa (manca " + delimiter + "--)");
        }
        return;
    }

    const std::string* dispositionText = entity.find("content-disposition");
    const FieldValue disposition =
        parseFieldValue(dispositionText != nullptr ? *dispositionText : "");
    std::string content = decodeTransfer(entity.body, entity.find("content-transfer-encoding"));
    // A part counts as text when its type is text/plain or empty. Only the first such part becomes
    // the message text, and only if no attachment came before it. Any later text part, any HTML
    // part and any part marked as an attachment is kept as an attachment.
    const bool isText = type.value == "text/plain" || type.value.empty();
    if (isText && disposition.value != "attachment" && message.text.empty() &&
        message.attachments.empty()) {
        // Text without a charset parameter is read as us-ascii, which toUtf8 treats leniently.
        message.text = toUtf8(content, type.parameter("charset").value_or("us-ascii"));
        return;
    }
    // The disposition's filename wins over the type's name. With neither, the name is empty; any
    // encoded words in it are decoded before it is stored.
    std::string name =
        disposition.parameter("filename").value_or(type.parameter("name").value_or(std::string()));
    message.attachments.push_back({decodeEncodedWords(name), std::move(content)});
}

} // namespace

std::string toUtf8(std::string_view bytes, std::string_view charsetName) {
    // Accepts only UTF-8, US-ASCII, ISO-8859-1 and Windows-1252 labels, compared after trimming
    // and lower-casing; any other charset rejects the message. UTF-8 input is checked but not
    // changed.
    const std::string charset = lower(trim(charsetName));
    if (charset == "utf-8" || charset == "utf8") {
        if (!validUtf8(bytes)) {
            throw MalformedMessage("testo dichiarato UTF-8 con byte non validi");
        }
        return std::string(bytes);
    }
    const bool ascii = charset == "us-ascii" || charset == "ascii";
    const bool latin1 = charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1";
    const bool cp1252 = charset == "windows-1252" || charset == "cp1252";
    if (!ascii && !latin1 && !cp1252) {
        throw MalformedMessage("set di caratteri non supportato: " + charset);
    }
    std::string out;
    // Bytes above 0x7F grow to two or three bytes, so the extra eighth is only a first guess at
    // the growth.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes below 0x80 are the same in every accepted charset.
        if (c < 0x80) {
            out += ch;
        } else if (ascii) {
            // Many programs label 8-bit text as ASCII; Windows-1252 is what they mean here.
            appendUtf8(
                out, c >= 0xA0 ? c : (kCp1252High[c - 0x80] != 0 ? kCp1252High[c - 0x80] : 0xFFFD));
        } else if (latin1 || c >= 0xA0) {
            // Latin-1 maps every byte to the code point of the same value, and Windows-1252 agrees
            // with it from 0xA0 upward; for example, 0xE9 becomes é.
            appendUtf8(out, c);
        } else if (kCp1252High[c - 0x80] != 0) {
            appendUtf8(out, kCp1252High[c - 0x80]);
        } else {
            // Under a Windows-1252 label, a byte the code page leaves undefined rejects the text.
            // Under an ASCII label, the same byte became U+FFFD above.
            throw MalformedMessage("byte non definito in Windows-1252");
        }
    }
    return out;
}

std::string decodeBase64(std::string_view encoded) {
    std::string out;
    // Every 4 characters give 3 bytes, so the output needs about three quarters of the input's
    // size.
    out.reserve(encoded.size() * 3 / 4);
    std::uint32_t bits = 0;
    // count is the number of characters held in bits since the last full group. padding counts the
    // '=' characters seen, after which any further data character is an error.
    int count = 0;
    int padding = 0;
    for (const char c : encoded) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            ++padding;
            continue;
        } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            // Line breaks and blanks are skipped, since base64 bodies are folded into lines.
            continue;
        } else {
            throw MalformedMessage("carattere non valido in una parte base64");
        }
        if (padding > 0) {
            throw MalformedMessage("dati base64 dopo il riempimento finale");
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        // Four 6-bit values make 24 bits, which split into three bytes.
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character holds only 6 bits, less than one byte, so the data was cut
    // short. Two leftovers give one byte: "QQ" is 16 and 16, bits is 1040, and 1040 >> 4 = 65, the
    // letter A. Three leftovers give two bytes: "QUI" yields bits 66824, and the bytes at >> 10
    // and >> 2 are 65 and 66, "AB".
    if (count == 1) {
        throw MalformedMessage("parte base64 troncata");
    }
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

std::string decodeQuotedPrintable(std::string_view encoded) {
    std::string out;
    // Decoding never makes the text longer, so reserving the input's size is enough.
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break: "=" at the end of a line, perhaps after blanks a gateway added.
        std::size_t j = i + 1;
        while (j < encoded.size() && (encoded[j] == ' ' || encoded[j] == '\t')) {
            ++j;
        }
        if (j < encoded.size() && (encoded[j] == '\r' || encoded[j] == '\n')) {
            // i lands on the last byte of the line break (the CR of a bare CR, otherwise the LF),
            // and the loop's ++i moves past it, so "ab=\r\ncd" gives "abcd".
            i = j + (encoded[j] == '\r' && j + 1 < encoded.size() && encoded[j + 1] == '\n');
            continue;
        }
        // An "=" followed only by blanks at the very end of the text is dropped together with
        // those blanks.
        if (j == encoded.size()) {
            i = j;
            continue;
        }
        // "=41" becomes the byte A; the bounds check keeps i + 2 inside the text.
        if (i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
            hexValue(encoded[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += c; // a stray "=" is kept as written (RFC 2045, 6.7 note 1)
        }
    }
    return out;
}

std::string decodeEncodedWords(std::string_view header) {
    std::string out;
    // Adjacent encoded words of one charset are decoded together: a sender may split a
    // character's bytes between two of them.
    std::string pendingBytes;
    std::string pendingCharset;
    std::string pendingBlanks;
    bool lastWasEncoded = false;
    // Converts the bytes gathered under one charset in a single call, so a multibyte character
    // split across two encoded words is joined before conversion. With no pending charset there is
    // nothing to write.
    const auto flush = [&] {
        if (!pendingCharset.empty()) {
            out += toUtf8(pendingBytes, pendingCharset);
        }
        pendingBytes.clear();
        pendingCharset.clear();
    };
    std::size_t pos = 0;
    while (pos < header.size()) {
        // An encoded word has the form =?charset?X?text?= with X a single letter, which q2 == q1 +
        // 2 checks. Anything that does not fit this form is copied as ordinary characters.
        if (header.compare(pos, 2, "=?") == 0) {
            const std::size_t q1 = header.find('?', pos + 2);
            const std::size_t q2 = q1 == std::string_view::npos ? q1 : header.find('?', q1 + 1);
            const std::size_t end = q2 == std::string_view::npos ? q2 : header.find("?=", q2 + 1);
            if (end != std::string_view::npos && q2 == q1 + 2) {
                std::string charset = lower(header.substr(pos + 2, q1 - pos - 2));
                charset = charset.substr(0, charset.find('*')); // RFC 2231 language suffix
                const char how =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(header[q1 + 1])));
                const std::string_view text = header.substr(q2 + 1, end - q2 - 1);
                std::string bytes;
                if (how == 'B') {
                    bytes = decodeBase64(text);
                } else if (how == 'Q') {
                    std::string qp(text);
                    std::replace(qp.begin(), qp.end(), '_', ' ');
                    bytes = decodeQuotedPrintable(qp);
                } else {
                    throw MalformedMessage("parola codificata con codifica sconosciuta");
                }
                // Blanks between two encoded words are not part of the text (RFC 2047, 6.2).
                if (!lastWasEncoded) {
                    out += pendingBlanks;
                }
                pendingBlanks.clear();
                // When the charset changes, the bytes gathered under the old charset are converted
                // before work on the new one starts.
                if (charset != pendingCharset) {
                    flush();
                    pendingCharset = charset;
                }
                pendingBytes += bytes;
                lastWasEncoded = true;
                pos = end + 2;
                continue;
            }
        }
        // A plain character first converts any pending encoded bytes, then writes the blanks
        // gathered before it, then itself. Blanks are held back until it is known whether an
        // encoded word follows them.
        const char c = header[pos++];
        if (c == ' ' || c == '\t') {
            pendingBlanks += c;
            continue;
        }
        flush();
        out += pendingBlanks;
        pendingBlanks.clear();
        out += c;
        lastWasEncoded = false;
    }
    // Trailing blanks are kept, after the last pending bytes are converted.
    flush();
    out += pendingBlanks;
    return out;
}

MimeMessage parseMimeMessage(std::string_view raw) {
    // The top entity's headers hold both the envelope headers and the Content-Type of the whole
    // message, which readEntity then reads.
    const Entity top = splitEntity(raw);
    if (top.headers.empty()) {
        throw MalformedMessage("nessuna intestazione");
    }
    MimeMessage message;
    // Surrounding angle brackets are removed, so the same Message-ID compares equal whether or not
    // it was bracketed. A missing or empty Message-ID rejects the message, since the intake uses
    // it to recognize a message it has already recorded.
    if (const std::string* id = top.find("message-id")) {
        std::string_view value = trim(*id);
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>') {
            value = value.substr(1, value.size() - 2);
        }
        message.messageId = std::string(trim(value));
    }
    if (message.messageId.empty()) {
        throw MalformedMessage("manca l'intestazione Message-ID");
    }
    // Subject and From may carry RFC 2047 encoded words and come back as UTF-8; each stays empty
    // when its header is absent.
    if (const std::string* subject = top.find("subject")) {
        message.subject = decodeEncodedWords(*subject);
    }
    if (const std::string* from = top.find("from")) {
        message.from = decodeEncodedWords(*from);
    }
    readEntity(top, message, 0);
    return message;
}

} // namespace HelpZelvanni::Intake
