// Text conversions at the edges of the wire: UTF-8 inside the library, UTF-16 and the
// Windows-1252 "ANSI" code page on the wire, and the escaping of line breaks in lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Kestova::CloudDb {

using Bytes = std::vector<std::uint8_t>;

// Malformed input becomes U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Windows-1252; characters it cannot hold become '?'.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view bytes);
std::uint8_t Utf16UnitToAnsi(char16_t unit);

// Lines: LF becomes U+0001 and then CR becomes U+0002 on the way out, and back on the way in.
std::string EscapeLine(std::string_view text);
std::string UnescapeLine(std::string_view line);

// A received line without its LF: a trailing CR is dropped, then the breaks are restored.
std::string ParseReceivedLine(std::string_view raw);
// The bytes sent for one line: escaped text plus CR LF.
std::string FormatLine(std::string_view text);

// Case-insensitive comparison with ASCII folding only.
bool SameTextAscii(std::string_view a, std::string_view b);

} // namespace Kestova::CloudDb
