/*
 * Wraps each block of the protocol in an envelope: a flag byte, 1 when the rest is zlib-compressed
 * and 0 when not, then the payload, enciphered after the flag byte by a byte-wise stream cipher
 * when the mode asks for it. TCloudDbCrypt derives its key text once in the constructor through
 * BuildKey. Each Encrypt or Decrypt call then reruns PrepareKey on that text and the block length,
 * so the cipher's starting state changes with the length. Decoding undoes the steps in reverse
 * order: decipher, then inflate when the flag is 1, refusing output past MaxDecodedSize.
 * Compression goes through libdeflate when HZ_HAVE_LIBDEFLATE is set and through zlib otherwise.
 */
#include "CloudDbCrypt.h"

#include "CloudDbClasses.h"

#if HZ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace Kestova::CloudDb {

namespace {

// Sixty-two characters, digits then upper case then lower case; BuildKey reduces every index it
// computes modulo 62 into this table.
constexpr std::u16string_view kAlphabet =
    u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Key text PrepareKey uses when the one it is given is empty.
constexpr std::u16string_view kDefaultKey = u"KLMWQBTR";

// Both checked helpers throw EIntOverflow instead of wrapping, so BuildKey fails on a key text of
// a few thousand characters rather than producing a different key.
std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw EIntOverflow(Msg::kIntOverflow);
    return r;
}

std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
    std::int32_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw EIntOverflow(Msg::kIntOverflow);
    return r;
}

// Wrap and U reinterpret between signed and unsigned 32-bit values, so the cipher arithmetic runs
// on unsigned types, where wrapping modulo 2^32 is defined.
std::int32_t Wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}
std::uint32_t U(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// The block cipher's two directions differ only in which byte feeds the state.
void Run(const std::uint8_t* in, std::uint8_t* out, std::u16string_view keyText, std::int32_t n,
         bool encrypt) {
    // A zero or negative length leaves the output untouched.
    if (n <= 0)
        return;
    // The key is prepared on every call from the text and n, so the same key text enciphers blocks
    // of different length differently.
    const auto pk = TXZRKEncryperDecrypter::PrepareKey(keyText, n);
    const auto* key = reinterpret_cast<const std::uint8_t*>(pk.Key.data());
    const std::size_t m = pk.Key.size();
    // c is the running state, seeded from S and advanced once per byte.
    std::uint32_t c = U(pk.S);
    const std::uint32_t r = U(pk.R);
    const std::uint32_t q = U(pk.Q);
    std::size_t ki = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Key bytes are used in turn, cycling, each picking a shift of 2 to 5 bits; for example
        // 'K' (0x4B, low bits 3) gives a shift of 5.
        const unsigned t = (key[ki] & 3u) + 2u;
        if (++ki == m)
            ki = 0;
        const std::uint8_t a = in[i];
        // The byte at bits t..t+7 of the state is XORed with the input; a is read before out[i] is
        // written, which is what lets input and output share one buffer.
        const auto o = static_cast<std::uint8_t>(((c >> t) & 0xFFu) ^ a);
        out[i] = o;
        // Both directions feed the ciphertext byte into the state (o when enciphering, the input a
        // when deciphering), so Decrypt walks the same state sequence as Encrypt and the XOR
        // restores each byte.
        c = (c + (encrypt ? o : a)) * r + q;
    }
}

#if HZ_HAVE_LIBDEFLATE
// libdeflate writes and reads the same zlib format as zlib (header 78 9C at level 6, deflate,
// Adler-32), about twice as fast compressing and three times inflating. One compressor and one
// decompressor per thread, since each holds a few hundred kilobytes of tables.
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Allocated on first use in each thread and freed at thread exit; after a failed allocation the
// stored null stays, so every later call in that thread throws as well.
libdeflate_compressor* Compressor() {
    // Level 6 is zlib's default level (-1), and what its header announces.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(6));
    if (!compressor)
        throw EZLibError("Impossibile inizializzare la compressione dei dati.");
    return compressor.get();
}

libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw EZLibError("Impossibile inizializzare la decompressione dei dati.");
    return decompressor.get();
}

#endif

// Every length that later becomes the cipher's int32 count or a zlib uInt passes this check first.
void CheckBlockSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ERangeError("Il blocco di dati supera la dimensione massima di 2 GB.");
}

} // namespace

// True for modes 1 and 3.
bool Enciphers(TCloudDbTcpIpEncryptionType mode) {
    return mode == TCloudDbTcpIpEncryptionType::etEncrypt ||
           mode == TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
}

// True for modes 2 and 3.
bool Compresses(TCloudDbTcpIpEncryptionType mode) {
    return mode == TCloudDbTcpIpEncryptionType::etCompress ||
           mode == TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
}

// Derives the key bytes and the three state words S, R and Q from the key text and the block
// length n.
TXZRKEncryperDecrypter::TPreparedKey TXZRKEncryperDecrypter::PrepareKey(std::u16string_view keyText,
                                                                        std::int32_t n) {
    std::u16string k(keyText);
    // Only ASCII a..z is upper-cased; every other unit passes unchanged.
    for (char16_t& ch : k)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - 32);
    if (k.empty()) {
        k = kDefaultKey;
    } else {
        // A short key is padded to 8 units, each new unit being the last one plus the current
        // length: "AB" gains 'B'+2 = 'D', then 'D'+3 = 'G', and ends as "ABDGKPV]".
        while (k.size() < 8)
            k.push_back(static_cast<char16_t>((k.back() + k.size()) % 65536));
    }
    TPreparedKey pk;
    pk.Key.reserve(k.size());
    // Each UTF-16 unit becomes one byte through Utf16UnitToAnsi, so Key holds exactly one byte per
    // unit.
    for (const char16_t ch : k)
        pk.Key.push_back(static_cast<char>(Utf16UnitToAnsi(ch)));

    // sum starts at the block length, which is how n reaches S, R and Q.
    std::uint32_t s = 981, r = 12674, q = 35891, sum = U(n);
    for (const char kc : pk.Key) {
        const std::uint32_t b = static_cast<unsigned char>(kc);
        s = (b + s) * r + q + b;
        sum += b;
    }
    s += sum;
    // Wrap makes the remainder signed, so a sum at or above 2^31 gives a negative remainder, which
    // is then added modulo 2^32.
    r += U(Wrap(sum) % 981);
    q += sum;
    // A state between 0 and 255 is moved up by 981 before use.
    if (Wrap(s) >= 0 && Wrap(s) < 256)
        s += 981;
    pk.S = Wrap(s);
    pk.R = Wrap(r);
    pk.Q = Wrap(q);
    return pk;
}

void TXZRKEncryperDecrypter::Encrypt(const std::uint8_t* input, std::uint8_t* output,
                                     std::u16string_view keyText, std::int32_t n) {
    Run(input, output, keyText, n, true);
}

void TXZRKEncryperDecrypter::Decrypt(const std::uint8_t* input, std::uint8_t* output,
                                     std::u16string_view keyText, std::int32_t n) {
    Run(input, output, keyText, n, false);
}

namespace {

// Compressed bytes in a buffer of the worst-case size, of which only the written pages are ever
// touched: the bound is about the input's size, the result a fraction of it.
struct Compressed {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

#if HZ_HAVE_LIBDEFLATE
// libdeflate reports a failed compression as a size of 0, which becomes EZLibError.
Compressed CompressRaw(const std::uint8_t* data, std::size_t size) {
    CheckBlockSize(size);
    libdeflate_compressor* compressor = Compressor();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, size);
    Compressed out{std::make_unique_for_overwrite<std::uint8_t[]>(bound), 0};
    out.size = libdeflate_zlib_compress(compressor, data, size, out.data.get(), bound);
    if (out.size == 0)
        throw EZLibError("Errore di compressione dei dati.");
    return out;
}
#else
// Where libdeflate is not packaged (the Windows cross-build), zlib writes the same format.
Compressed CompressRaw(const std::uint8_t* data, std::size_t size) {
    CheckBlockSize(size);
    // compress2 reads the buffer's capacity from length and writes back the number of bytes
    // produced.
    uLongf length = compressBound(static_cast<uLong>(size));
    Compressed out{std::make_unique_for_overwrite<std::uint8_t[]>(length), 0};
    if (compress2(out.data.get(), &length, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) !=
        Z_OK)
        throw EZLibError("Errore di compressione dei dati.");
    out.size = length;
    return out;
}
#endif

} // namespace

// Copies the compressed bytes into a Bytes of exactly their size.
Bytes ZCompress(const std::uint8_t* data, std::size_t size) {
    const Compressed z = CompressRaw(data, size);
    return Bytes(z.data.get(), z.data.get() + z.size);
}

#if HZ_HAVE_LIBDEFLATE
namespace {

// A malloc'd block of which the first size bytes are valid.
struct Inflated {
    RawBytes bytes;
    std::size_t size = 0;
};

// Example: a 10 000-byte input starts with 640 000 bytes of room, then 2 560 000, and so on, each
// step capped at maxSize + 1.
Inflated ZInflate(const std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    CheckBlockSize(size);
    // The envelope does not carry the inflated size. The fixed-size fields of a data payload
    // shrink twenty times and more, so the first guess is generous: the buffer is taken without
    // being filled, and pages the result does not reach are never touched. It grows, up to the
    // bound, while the result does not fit.
    std::size_t room =
        std::min<std::size_t>(std::max<std::size_t>(size * 64, 64 << 10), maxSize + 1);
    for (;;) {
        RawBytes out(static_cast<std::uint8_t*>(std::malloc(room)));
        if (!out)
            throw EZLibError("Memoria insufficiente per i dati compressi ricevuti.");
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress_ex(
            Decompressor(), data, size, out.get(), room, &consumed, &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            // The extra byte of room above maxSize is what tells a result over the limit from one
            // exactly at it.
            if (produced > maxSize)
                break;
            // Giving back the unused tail moves nothing: a block this large is mapped pages.
            if (auto* fitted = static_cast<std::uint8_t*>(
                    std::realloc(out.get(), std::max<std::size_t>(produced, 1)))) {
                (void)out.release();
                // out released the old pointer first because realloc has already freed or moved
                // it; when realloc fails, out keeps the original block.
                out.reset(fitted);
            }
            return {std::move(out), produced};
        }
        // Anything but lack of space, such as a corrupt or truncated stream, is final.
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE)
            throw EZLibError("Dati compressi non validi o incompleti.");
        // Room has already reached maxSize + 1 and was still too small, so the result is over the
        // limit.
        if (room > maxSize)
            break;
        room = std::min(room * 4, maxSize + 1);
    }
    throw EZLibError("I dati compressi ricevuti superano la dimensione massima consentita.");
}

} // namespace

// Copies the inflated bytes into a Bytes of exactly their size; DecodeChunked calls ZInflate
// itself to avoid this copy.
Bytes ZDecompress(const std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    const Inflated z = ZInflate(data, size, maxSize);
    return Bytes(z.bytes.get(), z.bytes.get() + z.size);
}
#else
// Inflates 64 KiB at a time, appending each chunk and checking the limit after every one.
Bytes ZDecompress(const std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    CheckBlockSize(size);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EZLibError("Impossibile inizializzare la decompressione dei dati.");
    // inflateEnd runs on every exit, by return or by throw.
    const auto end = std::unique_ptr<z_stream, int (*)(z_stream*)>(&z, inflateEnd);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    Bytes out;
    std::uint8_t chunk[64 << 10];
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out.size() > maxSize)
            throw EZLibError(
                "I dati compressi ricevuti superano la dimensione massima consentita.");
        if (rc == Z_STREAM_END)
            return out;
        // Input that runs out before the end marker makes inflate return Z_BUF_ERROR, which ends
        // here as an error.
        if (rc != Z_OK)
            throw EZLibError("Dati compressi non validi o incompleti.");
    }
}
#endif

// The key is derived once, from the UTF-8 key text converted to UTF-16; changing EncryptionType or
// the thresholds later does not touch it.
TCloudDbCrypt::TCloudDbCrypt(std::string keyText) : m_keyText(std::move(keyText)) {
    m_derivedKey = BuildKey(Utf8ToUtf16(m_keyText));
}

// Turns each character into two alphabet characters from its alphabet index x (-1 when absent) and
// its 1-based position p. Example: "A" at p = 1 has x = 10, so i1 = (10 + 36·1·8) % 62 = 50, 'o',
// and i2 = (50 + 96)·12 % 62 = 16, 'G', giving "oG".
std::u16string TCloudDbCrypt::BuildKey(std::u16string_view keyText) {
    std::u16string derived;
    derived.reserve(keyText.size() * 2);
    std::int32_t p = 0;
    for (const char16_t c : keyText) {
        p = CheckedAdd(p, 1);
        const auto found = kAlphabet.find(c);
        const std::int32_t x = found == std::u16string_view::npos ? -1 : static_cast<int>(found);
        // The product is at least 288, so i1 stays within 0..61 even for x = -1.
        const std::int32_t i1 = CheckedAdd(x, CheckedMul(CheckedMul(36, p), CheckedAdd(p, 7))) % 62;
        derived.push_back(kAlphabet[static_cast<std::size_t>(i1)]);
        const std::int32_t i2 =
            CheckedMul(CheckedAdd(i1, CheckedMul(96, p)), CheckedAdd(p, 11)) % 62;
        derived.push_back(kAlphabet[static_cast<std::size_t>(i2)]);
    }
    return derived;
}

// Builds the flag byte and payload, then enciphers only what follows the flag, so the flag is
// always sent in clear.
Bytes TCloudDbCrypt::Encode(const std::uint8_t* data, std::size_t size) const {
    CheckBlockSize(size);
    // The size must be strictly above MinCompressSize: with the default 2048 a 2048-byte block
    // goes out with flag 0 and a 2049-byte one is compressed.
    const bool compress =
        static_cast<std::int64_t>(size) > MinCompressSize && Compresses(EncryptionType);
    Bytes out;
    if (compress) {
        const Compressed z = CompressRaw(data, size);
        out.reserve(z.size + 1);
        out.push_back(1);
        out.insert(out.end(), z.data.get(), z.data.get() + z.size);
    } else {
        out.resize(size + 1);
        out[0] = 0;
        if (size > 0)
            std::memcpy(out.data() + 1, data, size);
    }
    if (Enciphers(EncryptionType))
        TXZRKEncryperDecrypter::Encrypt(out.data() + 1, out.data() + 1, m_derivedKey,
                                        static_cast<std::int32_t>(out.size() - 1));
    return out;
}

// A flag of 1 is inflated even when EncryptionType does not compress; any other flag value is
// taken as an uncompressed payload.
Bytes TCloudDbCrypt::Decode(const std::uint8_t* data, std::size_t size) const {
    // An empty block decodes to empty, having no flag byte to read.
    if (size == 0)
        return {};
    CheckBlockSize(size);
    const std::uint8_t flag = data[0];
    const auto n = static_cast<std::int32_t>(size - 1);
    if (flag == 1) {
        // Without encryption the compressed bytes are inflated straight from the input, with no
        // copy.
        if (!Enciphers(EncryptionType))
            return ZDecompress(data + 1, size - 1, MaxDecodedSize);
        // Deciphering comes first and works on a copy, because the cipher covers the compressed
        // bytes.
        Bytes plain(data + 1, data + size);
        TXZRKEncryperDecrypter::Decrypt(plain.data(), plain.data(), m_derivedKey, n);
        return ZDecompress(plain.data(), plain.size(), MaxDecodedSize);
    }
    Bytes out(data + 1, data + size);
    if (Enciphers(EncryptionType))
        TXZRKEncryperDecrypter::Decrypt(out.data(), out.data(), m_derivedKey, n);
    return out;
}

// The buffer is taken by value and deciphered in place, so an uncompressed payload reaches the
// result without a copy.
ChunkedBytes TCloudDbCrypt::DecodeChunked(Bytes stream) const {
    if (stream.empty())
        return {};
    CheckBlockSize(stream.size());
    if (Enciphers(EncryptionType))
        TXZRKEncryperDecrypter::Decrypt(stream.data() + 1, stream.data() + 1, m_derivedKey,
                                        static_cast<std::int32_t>(stream.size() - 1));
    // An uncompressed payload moves on as it is, flag byte still in front, with 1 passed
    // alongside.
    if (stream[0] != 1)
        return ChunkedBytes(std::move(stream), 1);
#if HZ_HAVE_LIBDEFLATE
    // Inflates from the buffer directly; the inflated block becomes the result without the copy
    // ZDecompress would make.
    Inflated z = ZInflate(stream.data() + 1, stream.size() - 1, MaxDecodedSize);
    Bytes().swap(stream); // the compressed bytes go before the payload is read
    return ChunkedBytes(std::move(z.bytes), z.size);
#else
    return ChunkedBytes(ZDecompress(stream.data() + 1, stream.size() - 1, MaxDecodedSize));
#endif
}

// Deciphers in place, then either replaces the buffer with the inflated bytes or drops the flag
// byte.
void TCloudDbCrypt::DecodeInPlace(Bytes& stream) const {
    if (stream.empty())
        return;
    CheckBlockSize(stream.size());
    const auto n = static_cast<std::int32_t>(stream.size() - 1);
    if (Enciphers(EncryptionType))
        TXZRKEncryperDecrypter::Decrypt(stream.data() + 1, stream.data() + 1, m_derivedKey, n);
    if (stream[0] == 1) {
        stream = ZDecompress(stream.data() + 1, stream.size() - 1, MaxDecodedSize);
        return;
    }
    // Erasing the first element shifts the payload down one byte within the same storage.
    stream.erase(stream.begin());
}

} // namespace Kestova::CloudDb
