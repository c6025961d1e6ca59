// Line unescaping and the text conversions behind it.
#include "CloudDbText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace Kestova::CloudDb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string line = ParseReceivedLine(text);
    // Escaping what was unescaped gives back the line without breaks of its own.
    if (EscapeLine(line).find_first_of("\r\n") != std::string::npos)
        __builtin_trap();
    (void)Utf16ToUtf8(Utf8ToUtf16(line));
    (void)AnsiToUtf8(Utf8ToAnsi(line));
    return 0;
}
