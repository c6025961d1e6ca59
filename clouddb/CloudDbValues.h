// Typed values inside stream payloads, and the 4-byte big-endian length of a stream.
#pragma once

#include "CloudDbText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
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

// Bytes written in place by a library (an inflated payload), handed on without a copy.
struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using RawBytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

// A received stream kept in chunks of at most kChunkSize bytes, so that a reader that takes it
// can give each chunk back as soon as it has read past it: payload and table are then never both
// whole in memory, on any system.
class ChunkedBytes {
public:
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

    ChunkedBytes() = default;
    // The whole of `bytes` as one chunk, without a copy; `skip` leading bytes left out.
    explicit ChunkedBytes(Bytes bytes, std::size_t skip = 0);
    // The first `size` bytes of `bytes` as one chunk, without a copy.
    ChunkedBytes(RawBytes bytes, std::size_t size);

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    // Frees every chunk.
    void clear();
    // Fills the last chunk up to kChunkSize, then starts new ones.
    void Append(std::span<const std::uint8_t> bytes);
    // A contiguous copy of the whole.
    Bytes Flatten() const;

private:
    friend class TXCloudValueReader;
    struct Chunk {
        Bytes bytes;
        RawBytes raw; // in place of `bytes` when handed over by a library
        std::span<const std::uint8_t> view;
        bool filling = false; // made by Append, which fills it up to kChunkSize
    };
    std::deque<Chunk> m_chunks;
    std::size_t m_size = 0;
};

// Reads values from a received payload; never reads past its end.
class TXCloudValueReader {
public:
    explicit TXCloudValueReader(std::span<const std::uint8_t> data) : m_data(data) {}
    // Reads `payload` front to back, freeing each chunk once past it; `payload` must stay alive
    // while the reader is used and is left empty of what was read.
    explicit TXCloudValueReader(ChunkedBytes& payload);

    std::int32_t ReadInteger();
    bool ReadBoolean();
    std::string ReadString(); // UTF-8
    std::span<const std::uint8_t> ReadBytes(std::size_t count);

    // A count that is about to size a loop: refused when negative or when fewer than
    // count * minBytesEach bytes remain, so a forged count cannot drive a huge allocation.
    std::int32_t ReadCount(std::size_t minBytesEach, const char* what);

    std::size_t Remaining() const { return m_data.size() - m_pos + m_later; }

private:
    std::uint8_t Take();
    // Drops the current chunk and moves to the next; false at the last.
    bool NextChunk();

    std::span<const std::uint8_t> m_data; // the current chunk, or the whole payload
    std::size_t m_pos = 0;
    ChunkedBytes* m_chunks = nullptr;
    std::size_t m_later = 0; // bytes in the chunks after the current one
    Bytes m_joined;          // a value that spans two chunks, put together
};

// Length field of a stream: signed 32-bit, network byte order.
void AppendStreamLength(Bytes& out, std::int32_t length);
std::int32_t DecodeStreamLength(const std::uint8_t bytes[4]);
// The whole stream as sent in one write: length then message.
Bytes FrameStream(std::span<const std::uint8_t> message);

} // namespace Kestova::CloudDb
