// The Windows-1252 code page of the settings files and of the cloud database's 8-bit text, in
// one table. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand
// for the C1 control of the same value, as Windows maps them, so every byte survives a round
// trip.
#pragma once

#include <cstdint>

namespace Cp1252 {

// The character a byte stands for.
char16_t toUnicode(std::uint8_t byte);

// The byte that stands for `codePoint`, or false when the code page has none.
bool fromUnicode(char32_t codePoint, std::uint8_t& byte);

} // namespace Cp1252
