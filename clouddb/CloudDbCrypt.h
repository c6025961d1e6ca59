// Traffic envelope of the cloud protocol: flag byte, zlib compression above a threshold, and
// the stream cipher whose key is derived from the key text the server sends in the handshake.
#pragma once

#include "CloudDbText.h"
#include "CloudDbValues.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Kestova::CloudDb {

enum class TCloudDbTcpIpEncryptionType : std::int32_t {
    etNone = 0,
    etEncrypt = 1,
    etCompress = 2,
    etEncryptAndCompress = 3,
};

bool Enciphers(TCloudDbTcpIpEncryptionType mode);
bool Compresses(TCloudDbTcpIpEncryptionType mode);

// Upper bound of an inflated payload; a payload that expands past it is refused.
inline constexpr std::size_t kDefaultMaxDecodedSize = std::size_t{1} << 30;

// Stateless cipher of one block.
class TXZRKEncryperDecrypter {
public:
    struct TPreparedKey {
        std::string Key; // key bytes, ANSI
        std::int32_t S = 0;
        std::int32_t R = 0;
        std::int32_t Q = 0;
    };

    static TPreparedKey PrepareKey(std::u16string_view keyText, std::int32_t n);
    // Input and output may be the same buffer.
    static void Encrypt(const std::uint8_t* input, std::uint8_t* output,
                        std::u16string_view keyText, std::int32_t n);
    static void Decrypt(const std::uint8_t* input, std::uint8_t* output,
                        std::u16string_view keyText, std::int32_t n);
};

// zlib format, default level, 15 window bits, memory level 8, default strategy.
Bytes ZCompress(const std::uint8_t* data, std::size_t size);
// Throws EZLibError on bad data, on a stream without end marker and past maxSize.
Bytes ZDecompress(const std::uint8_t* data, std::size_t size,
                  std::size_t maxSize = kDefaultMaxDecodedSize);

// One per handshake: key, mode and threshold of a connection.
class TCloudDbCrypt {
public:
    explicit TCloudDbCrypt(std::string keyText); // key text as UTF-8

    const std::string& KeyText() const { return m_keyText; }
    const std::u16string& DerivedKey() const { return m_derivedKey; }

    TCloudDbTcpIpEncryptionType EncryptionType = TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
    std::int32_t MinCompressSize = 2048;
    std::size_t MaxDecodedSize = kDefaultMaxDecodedSize;

    Bytes Encode(const std::uint8_t* data, std::size_t size) const;
    Bytes Encode(const Bytes& source) const { return Encode(source.data(), source.size()); }
    Bytes Decode(const std::uint8_t* data, std::size_t size) const;
    Bytes Decode(const Bytes& source) const { return Decode(source.data(), source.size()); }
    // Same result as Decode, over the received buffer itself: no second copy of the payload.
    void DecodeInPlace(Bytes& stream) const;
    // Same result again, for a reader: an inflated payload is handed on where it was inflated.
    ChunkedBytes DecodeChunked(Bytes stream) const;

    static std::u16string BuildKey(std::u16string_view keyText);

private:
    std::string m_keyText;
    std::u16string m_derivedKey;
};

} // namespace Kestova::CloudDb
