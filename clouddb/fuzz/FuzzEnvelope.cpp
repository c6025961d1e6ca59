// Envelope decoder in every mode, with a small inflate bound.
#include "CloudDbClasses.h"
#include "CloudDbCrypt.h"

#include <cstddef>
#include <cstdint>

using namespace Kestova::CloudDb;

// Modes 1 to 3 each decode the same input with a fresh crypt, so no state carries over between
// modes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int mode = 1; mode <= 3; ++mode) {
        TCloudDbCrypt crypt("FUZZKEY");
        crypt.EncryptionType = static_cast<TCloudDbTcpIpEncryptionType>(mode);
        // A ceiling of 1 << 20 = 1,048,576 decoded bytes stops an input that inflates hugely
        // before it fills memory.
        crypt.MaxDecodedSize = 1 << 20;
        try {
            (void)crypt.Decode(data, size);
        } catch (const Exception&) {
        }
    }
    return 0;
}
