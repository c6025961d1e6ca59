// Typed-value reader: any bytes, read as a mix of integers, Booleans and strings.
#include "CloudDbClasses.h"
#include "CloudDbValues.h"

#include <cstddef>
#include <cstdint>

using namespace Kestova::CloudDb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the order of reads, the rest is the payload.
    const std::uint8_t plan = data[0];
    TXCloudValueReader r(std::span(data + 1, size - 1));
    try {
        for (int i = 0; i < 64; ++i) {
            switch ((plan >> ((i % 4) * 2)) & 3) {
            case 0:
                r.ReadInteger();
                break;
            case 1:
                r.ReadBoolean();
                break;
            default:
                r.ReadString();
                break;
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
