/*
 * Encodes and decodes the tagged values of a payload, and frames streams with a length prefix.
 * TXCloudValueWriter appends a tag followed by little-endian data. TXCloudValueReader consumes a
 * ChunkedBytes from the front, popping each chunk once it is read, so the payload shrinks as it is
 * read. ChunkedBytes keeps the bytes as a deque of chunks, each seen through a view. Stream
 * lengths, unlike values, are big-endian.
 */
#include "CloudDbValues.h"

#include "CloudDbClasses.h"

#include <algorithm>
#include <limits>

namespace Kestova::CloudDb {

// Little-endian: 0x12345678 is written as 78 56 34 12.
void TXCloudValueWriter::Put32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Uses the smallest tag that holds the value. For example, -200 gets kInt16 and is written as
// 0xFF38, that is 38 FF.
void TXCloudValueWriter::WriteInteger(std::int32_t value) {
    if (value >= -128 && value <= 127) {
        m_out.push_back(Tag::kInt8);
        m_out.push_back(static_cast<std::uint8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        m_out.push_back(Tag::kInt16);
        const auto v = static_cast<std::uint16_t>(value);
        m_out.push_back(static_cast<std::uint8_t>(v));
        m_out.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
        m_out.push_back(Tag::kInt32);
        Put32(static_cast<std::uint32_t>(value));
    }
}

void TXCloudValueWriter::WriteBoolean(bool value) {
    m_out.push_back(value ? Tag::kTrue : Tag::kFalse);
}

// Text goes as bytes when its UTF-8 form is shorter than two bytes per UTF-16 unit, and as UTF-16
// otherwise. "abc" (3 < 6, ASCII) becomes kString8 with length 3. "aé" (3 < 4, not ASCII) becomes
// kUtf8. "é" (2 < 2 fails) becomes kUtf16 with one unit.
void TXCloudValueWriter::WriteString(std::string_view utf8) {
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    // The UTF-8 form is compared with the UTF-16 form it came from, so malformed input is
    // measured after its repair.
    const std::string u = Utf16ToUtf8(utf16);
    const std::size_t m = utf16.size();
    if (u.size() < 2 * m) {
        bool ascii = true;
        for (const char c : u)
            if (static_cast<unsigned char>(c) > 0x7F)
                ascii = false;
        if (!ascii) {
            m_out.push_back(Tag::kUtf8);
            Put32(static_cast<std::uint32_t>(u.size()));
        } else if (u.size() <= 255) {
            m_out.push_back(Tag::kString8);
            m_out.push_back(static_cast<std::uint8_t>(u.size()));
        } else {
            m_out.push_back(Tag::kLString8);
            Put32(static_cast<std::uint32_t>(u.size()));
        }
        m_out.insert(m_out.end(), u.begin(), u.end());
        return;
    }
    m_out.push_back(Tag::kUtf16);
    Put32(static_cast<std::uint32_t>(m));
    for (const char16_t ch : utf16) {
        m_out.push_back(static_cast<std::uint8_t>(ch));
        m_out.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
}

// Raw bytes with no tag or length.
void TXCloudValueWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

// Keeps the bytes after the first `skip` as one chunk. When skip covers them all, the object stays
// empty, with no chunks and a size of 0.
ChunkedBytes::ChunkedBytes(Bytes bytes, std::size_t skip) {
    if (bytes.size() <= skip)
        return;
    m_size = bytes.size() - skip;
    Chunk& chunk = m_chunks.emplace_back();
    chunk.bytes = std::move(bytes); // a moved vector keeps its buffer, so the view stays valid
    chunk.view = std::span<const std::uint8_t>(chunk.bytes).subspan(skip);
}

// Takes ownership of the buffer and treats `size` as the count of its valid bytes.
ChunkedBytes::ChunkedBytes(RawBytes bytes, std::size_t size) {
    if (!bytes || size == 0)
        return;
    m_size = size;
    Chunk& chunk = m_chunks.emplace_back();
    chunk.raw = std::move(bytes);
    chunk.view = {chunk.raw.get(), size};
}

// Swapping with a fresh deque releases the deque's own blocks as well as the chunks.
void ChunkedBytes::clear() {
    std::deque<Chunk>().swap(m_chunks);
    m_size = 0;
}

// Only a chunk created here, marked filling and below kChunkSize, is extended. Chunks from the
// constructors are never appended to, so their views stay as they were built.
void ChunkedBytes::Append(std::span<const std::uint8_t> bytes) {
    m_size += bytes.size();
    while (!bytes.empty()) {
        if (m_chunks.empty() || !m_chunks.back().filling ||
            m_chunks.back().bytes.size() >= kChunkSize) {
            Chunk& chunk = m_chunks.emplace_back();
            chunk.bytes.reserve(kChunkSize);
            chunk.filling = true;
        }
        Chunk& last = m_chunks.back();
        const std::size_t take = std::min(bytes.size(), kChunkSize - last.bytes.size());
        // Within the reserved capacity: the buffer does not move, earlier views stay valid.
        last.bytes.insert(last.bytes.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(take));
        last.view = last.bytes;
        bytes = bytes.subspan(take);
    }
}

Bytes ChunkedBytes::Flatten() const {
    Bytes whole;
    whole.reserve(m_size);
    for (const Chunk& chunk : m_chunks)
        whole.insert(whole.end(), chunk.view.begin(), chunk.view.end());
    return whole;
}

// The reader starts on the first chunk. m_later counts the bytes held in the chunks after it.
TXCloudValueReader::TXCloudValueReader(ChunkedBytes& payload) : m_chunks(&payload) {
    if (!payload.m_chunks.empty()) {
        m_data = payload.m_chunks.front().view;
        m_later = payload.m_size - m_data.size();
    }
}

// At the last chunk this returns false and keeps it. Otherwise it removes the finished front
// chunk, subtracts its size from the payload's size, and moves to the next chunk.
bool TXCloudValueReader::NextChunk() {
    if (!m_chunks || m_chunks->m_chunks.size() < 2)
        return false;
    m_chunks->m_size -= m_data.size();
    m_chunks->m_chunks.pop_front(); // the pages go back to the system here
    m_data = m_chunks->m_chunks.front().view;
    m_pos = 0;
    m_later -= m_data.size();
    return true;
}

// Crosses into the next chunk when the current one is used up, and throws only at the end of the
// payload.
std::uint8_t TXCloudValueReader::Take() {
    while (m_pos >= m_data.size())
        if (!NextChunk())
            throw EReadError(Msg::kStreamReadError);
    return m_data[m_pos++];
}

// The count is checked against Remaining first, so the chunk-walking loops below do not run past
// the end.
std::span<const std::uint8_t> TXCloudValueReader::ReadBytes(std::size_t count) {
    if (count > Remaining())
        throw EReadError(Msg::kStreamReadError);
    // A read that starts exactly at a chunk boundary moves on first, so it can still be returned
    // as a view without copying.
    if (count > 0 && m_pos == m_data.size())
        NextChunk();
    if (count <= m_data.size() - m_pos) {
        auto out = m_data.subspan(m_pos, count);
        m_pos += count;
        return out;
    }
    // Across chunks: copied together, valid until the next read.
    m_joined.clear();
    m_joined.reserve(count);
    while (m_joined.size() < count) {
        if (m_pos == m_data.size())
            NextChunk();
        const std::size_t take = std::min(count - m_joined.size(), m_data.size() - m_pos);
        const auto from = m_data.subspan(m_pos, take);
        m_joined.insert(m_joined.end(), from.begin(), from.end());
        m_pos += take;
    }
    return m_joined;
}

std::int32_t TXCloudValueReader::ReadInteger() {
    const std::uint8_t tag = Take();
    switch (tag) {
    case Tag::kInt8:
        return static_cast<std::int8_t>(Take());
    case Tag::kInt16: {
        // Little-endian with the sign restored through int16: 38 FF gives 0xFF38, which is -200.
        const auto b = ReadBytes(2);
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    }
    case Tag::kInt32: {
        const auto b = ReadBytes(4);
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    }
    default:
        throw EReadError(Msg::kInvalidPropertyValue);
    }
}

bool TXCloudValueReader::ReadBoolean() {
    const std::uint8_t tag = Take();
    if (tag == Tag::kTrue)
        return true;
    if (tag == Tag::kFalse)
        return false;
    throw EReadError(Msg::kInvalidPropertyValue);
}

std::string TXCloudValueReader::ReadString() {
    const std::uint8_t tag = Take();
    auto read32 = [this] {
        const auto b = ReadBytes(4);
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    };
    auto asChars = [](std::span<const std::uint8_t> b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    switch (tag) {
    case Tag::kString8:
        // The length is a single byte. The bytes are Windows-1252 and are converted to UTF-8.
        return AnsiToUtf8(asChars(ReadBytes(Take())));
    case Tag::kLString8:
        return AnsiToUtf8(asChars(ReadBytes(read32())));
    case Tag::kUtf8:
        // The UTF-8 bytes are copied as they are, with no check.
        return std::string(asChars(ReadBytes(read32())));
    case Tag::kUtf16: {
        const std::uint32_t n = read32();
        // A count is checked against what is left before doubling it: no overflow, no
        // allocation for units that never arrive.
        if (n > Remaining() / 2)
            throw EReadError(Msg::kStreamReadError);
        const auto b = ReadBytes(std::size_t{n} * 2);
        std::u16string units(n, u'\0');
        for (std::size_t i = 0; i < n; ++i)
            units[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
        return Utf16ToUtf8(units);
    }
    default:
        throw EReadError(Msg::kInvalidPropertyValue);
    }
}

// Throws on a negative count, naming `what`. With minBytesEach 4 and 100 bytes left, any count
// above 25 throws.
std::int32_t TXCloudValueReader::ReadCount(std::size_t minBytesEach, const char* what) {
    const std::int32_t count = ReadInteger();
    if (count < 0)
        throw EReadError(std::string("Numero di ") + what +
                         " non valido nei dati ricevuti: " + std::to_string(count) + ".");
    // More records than bytes left to hold them: the payload is cut short.
    if (minBytesEach > 0 && static_cast<std::size_t>(count) > Remaining() / minBytesEach)
        throw EReadError(Msg::kStreamReadError);
    return count;
}

// Big-endian, unlike the values: 300 is written as 00 00 01 2C.
void AppendStreamLength(Bytes& out, std::int32_t length) {
    const auto v = static_cast<std::uint32_t>(length);
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A first byte of 0x80 or above gives a negative length.
std::int32_t DecodeStreamLength(const std::uint8_t bytes[4]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(bytes[0]) << 24) |
                                     (static_cast<std::uint32_t>(bytes[1]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[2]) << 8) |
                                     static_cast<std::uint32_t>(bytes[3]));
}

// The prefix is a signed 32-bit length, so a message longer than INT32_MAX is refused before
// anything is built.
Bytes FrameStream(std::span<const std::uint8_t> message) {
    if (message.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ERangeError("Il blocco di dati supera la dimensione massima di 2 GB.");
    Bytes out;
    out.reserve(message.size() + 4);
    AppendStreamLength(out, static_cast<std::int32_t>(message.size()));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

} // namespace Kestova::CloudDb
