// Typed values inside stream payloads, and the 4-byte big-endian length of a stream.
#pragma once

#include "CloudDbText.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Kestova::CloudDb {

namespace Tag {
inline constexpr std::uint8_t kInt8 = 0x02;
inline constexpr std::uint8_t kInt16 = 0x03;
inline constexpr std::uint8_t kInt32 = 0x04;
inline constexpr std::uint8_t kString8 = 0x06;
inline constexpr std::uint8_t kFalse = 0x08;
inline constexpr std::uint8_t kTrue = 0x09;
inline constexpr std::uint8_t kLString8 = 0x0C;
inline constexpr std::uint8_t kUtf16 = 0x12;
inline constexpr std::uint8_t kUtf8 = 0x14;
} // namespace Tag

// Appends values to a memory stream.
class TXCloudValueWriter {
public:
    explicit TXCloudValueWriter(Bytes& out) : m_out(out) {}

    void WriteInteger(std::int32_t value);
    void WriteBoolean(bool value);
    void WriteString(std::string_view utf8);
    void WriteBytes(std::span<const std::uint8_t> bytes);

private:
    void Put32(std::uint32_t v);
    Bytes& m_out;
};

// Reads values from a received payload; never reads past its end.
class TXCloudValueReader {
public:
    explicit TXCloudValueReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::int32_t ReadInteger();
    bool ReadBoolean();
    std::string ReadString(); // UTF-8
    std::span<const std::uint8_t> ReadBytes(std::size_t count);

    // A count that is about to size a loop: refused when negative or when fewer than
    // count * minBytesEach bytes remain, so a forged count cannot drive a huge allocation.
    std::int32_t ReadCount(std::size_t minBytesEach, const char* what);

    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }

private:
    std::uint8_t Take();
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// Length field of a stream: signed 32-bit, network byte order.
void AppendStreamLength(Bytes& out, std::int32_t length);
std::int32_t DecodeStreamLength(const std::uint8_t bytes[4]);
// The whole stream as sent in one write: length then message.
Bytes FrameStream(std::span<const std::uint8_t> message);

} // namespace Kestova::CloudDb
