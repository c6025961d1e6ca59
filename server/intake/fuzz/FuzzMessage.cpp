// Any bytes as a received message: the reader either gives a message and a request or refuses
// it with its own exceptions; nothing else may escape, crash or read out of bounds.
#include "MimeMessage.h"
#include "Request.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace HelpZelvanni::Intake;
    try {
        const MimeMessage message =
            parseMimeMessage(std::string_view(reinterpret_cast<const char*>(data), size));
        readRequest(message.subject, message.text);
    } catch (const MalformedMessage&) {
    } catch (const Refusal&) {
    }
    return 0;
}
