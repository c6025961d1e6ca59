// Envelope and cipher: known answers computed with an independent implementation of the
// key schedule, and the threshold and flag rules.
#include "CloudDbClasses.h"
#include "CloudDbCrypt.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Kestova::CloudDb;
using ET = TCloudDbTcpIpEncryptionType;

namespace {

// Writes two lowercase hex digits per byte, high nibble first; for example, 0xd8 becomes "d8".
std::string Hex(const Bytes& b) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (auto c : b) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Copies the characters as bytes, with no terminator.
Bytes Of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Steps by 7 modulo 13 through 'a'..'m': i=0 gives 'a', i=1 gives 'h', i=2 gives (14 mod 13) = 1,
// so 'b'. The data repeats every 13 bytes, so it compresses well without being constant.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7) % 13 + 'a');
    return b;
}

// The default threshold of 2048 is the one the threshold cases are built around.
TCloudDbCrypt Crypt(ET mode, std::int32_t minCompress = 2048, std::string key = "KEY12345") {
    TCloudDbCrypt c(std::move(key));
    c.EncryptionType = mode;
    c.MinCompressSize = minCompress;
    return c;
}

} // namespace

// The derived key is twice as long as the input ("A" gives 2 characters, 8 give 16), an empty key
// stays empty, and DerivedKey() equals BuildKey of the constructor's text.
TEST(BuildKey, KnownAnswers) {
    EXPECT_EQ(TCloudDbCrypt::BuildKey(u"A"), u"oG");
    EXPECT_EQ(TCloudDbCrypt::BuildKey(u"KEY12345"), u"yCg4yaZNsoLhyWll");
    EXPECT_EQ(TCloudDbCrypt::BuildKey(u""), u"");
    EXPECT_EQ(TCloudDbCrypt(std::string("KEY12345")).DerivedKey(), u"yCg4yaZNsoLhyWll");
}

TEST(BuildKey, CharacterOutsideAlphabetCountsAsMinusOne) {
    // Index -1 at p = 1: (-1 + 288) mod 62 = 39 -> 'd', then ((39 + 96) * 12) mod 62 = 8.
    EXPECT_EQ(TCloudDbCrypt::BuildKey(u" "), u"d8");
    // A non-ASCII letter falls outside the alphabet just as a space does, so it gives the same
    // result.
    EXPECT_EQ(TCloudDbCrypt::BuildKey(u"è"), u"d8");
}

TEST(BuildKey, OverflowOfAVeryLongKeyIsRaised) {
    std::u16string longKey(5000, u'A');
    // The limit lies between 4000 and 5000 characters: 5000 raises EIntOverflow and 4000 does not.
    EXPECT_THROW(TCloudDbCrypt::BuildKey(longKey), EIntOverflow);
    EXPECT_NO_THROW(TCloudDbCrypt::BuildKey(std::u16string(4000, u'A')));
}

TEST(PrepareKey, KnownAnswers) {
    struct Case {
        std::u16string key;
        std::int32_t n;
        std::string bytes;
        std::int32_t s, r, q;
    };
    const Case cases[] = {
        // Padded from the last character plus the length; the appended 'b' stays lower case.
        {u"oG", 5, "OGILPU[b", 1124588675, 13332, 36549},
        {u"", 0, "KLMWQBTR", 1261376015, 13302, 36519},
        {u"Zelvanni-2026", 1000, "ZELVANNI-2026", 708046497, 13555, 37753},
    };
    // Each case fixes the key bytes and all three integers exactly. Short keys are padded to eight
    // bytes, a 13-character key is kept whole, and letters are upper-cased.
    for (const auto& c : cases) {
        const auto pk = TXZRKEncryperDecrypter::PrepareKey(c.key, c.n);
        EXPECT_EQ(pk.Key, c.bytes);
        EXPECT_EQ(pk.S, c.s);
        EXPECT_EQ(pk.R, c.r);
        EXPECT_EQ(pk.Q, c.q);
    }
}

TEST(Cipher, KnownAnswersAndRoundTrip) {
    const Bytes plain = Of("Hello, world");
    struct Case {
        std::u16string key;
        std::string hex;
    };
    // The empty-key answer reappears after the 00 flag byte in EmptyKeyTextUsesTheDefaultKey.
    const Case cases[] = {{u"", "d843616eeba1461092a63827"},
                          {u"yCg4yaZNsoLhyWll", "89c05fd567a0274187a1ad95"}};
    for (const auto& c : cases) {
        // The cipher keeps the length, so the output buffer is the size of the input.
        Bytes out(plain.size());
        TXZRKEncryperDecrypter::Encrypt(plain.data(), out.data(), c.key,
                                        static_cast<std::int32_t>(plain.size()));
        EXPECT_EQ(Hex(out), c.hex);
        Bytes back(out.size());
        TXZRKEncryperDecrypter::Decrypt(out.data(), back.data(), c.key,
                                        static_cast<std::int32_t>(out.size()));
        EXPECT_EQ(back, plain);
    }
}

TEST(Cipher, BlockLengthChangesTheSchedule) {
    // "Hello" alone, and as the start of "Hello, world", encipher differently.
    const Bytes plain = Of("Hello");
    Bytes out(plain.size());
    TXZRKEncryperDecrypter::Encrypt(plain.data(), out.data(), u"yCg4yaZNsoLhyWll", 5);
    EXPECT_EQ(Hex(out), "887660a7b0");
    // The first 10 hex digits are the first 5 bytes of the longer text's ciphertext.
    EXPECT_NE(Hex(out), std::string("89c05fd567a0274187a1ad95").substr(0, 10));
}

TEST(Envelope, EmptyPayloads) {
    for (auto mode : {ET::etEncrypt, ET::etCompress, ET::etEncryptAndCompress}) {
        const auto c = Crypt(mode);
        // With the default threshold of 2048 an empty payload is never compressed, so every mode
        // writes just the flag 0. Decode accepts both a lone flag and no bytes at all.
        EXPECT_EQ(c.Encode(Bytes{}), Bytes{0x00});
        EXPECT_TRUE(c.Decode(Bytes{0x00}).empty());
        EXPECT_TRUE(c.Decode(Bytes{}).empty());
    }
}

// The flag is 1 only when the mode compresses and the size is greater than MinCompressSize.
// etEncrypt never compresses. With a negative threshold even 0 bytes is greater, so an empty
// payload is compressed.
TEST(Envelope, CompressesOnlyStrictlyAboveTheThreshold) {
    struct Case {
        ET mode;
        std::int32_t minCompress;
        std::size_t size;
        std::uint8_t flag;
    };
    const Case cases[] = {
        {ET::etEncryptAndCompress, 2048, 2048, 0},
        {ET::etEncryptAndCompress, 2048, 2049, 1},
        {ET::etCompress, 2048, 2049, 1},
        {ET::etEncrypt, 2048, 100000, 0},
        {ET::etCompress, -1, 0, 1},
        {ET::etCompress, -5, 3, 1},
    };
    for (const auto& c : cases) {
        const auto crypt = Crypt(c.mode, c.minCompress);
        const Bytes plain = Pattern(c.size);
        const Bytes env = crypt.Encode(plain);
        ASSERT_FALSE(env.empty());
        EXPECT_EQ(env[0], c.flag) << c.size;
        EXPECT_EQ(crypt.Decode(env), plain) << c.size;
        Bytes inPlace = env; // the transport decodes its received buffer in place
        crypt.DecodeInPlace(inPlace);
        EXPECT_EQ(inPlace, plain) << c.size;
        // ...or hands it to a reader as chunks, the flag byte left out without a copy.
        EXPECT_EQ(crypt.DecodeChunked(env).Flatten(), plain) << c.size;
        if (c.flag == 0) {
            // An uncompressed envelope is the flag plus the payload, because enciphering keeps the
            // length.
            EXPECT_EQ(env.size(), plain.size() + 1);
        }
    }
}

// The sender's encoder need not be zlib's, but any zlib reader must read what it writes: the
// zlib format with the default level's header and the Adler-32 of the data at its end.
TEST(Envelope, CompressedPayloadIsTheZlibFormatThatZlibReads) {
    // 3 << 20 is 3 MiB, far larger than the other two sizes.
    for (const std::size_t size : {std::size_t{2049}, std::size_t{5000}, std::size_t{3} << 20}) {
        const Bytes plain = Pattern(size);
        const auto env = Crypt(ET::etCompress).Encode(plain);
        ASSERT_GT(env.size(), 7u);
        EXPECT_EQ(env[1], 0x78);
        EXPECT_EQ(env[2], 0x9C);
        const uLong adler =
            adler32(adler32(0, nullptr, 0), plain.data(), static_cast<uInt>(plain.size()));
        const std::size_t n = env.size();
        // Adler-32 is stored big-endian in the last four bytes.
        EXPECT_EQ((uLong{env[n - 4]} << 24) | (uLong{env[n - 3]} << 16) | (uLong{env[n - 2]} << 8) |
                      uLong{env[n - 1]},
                  adler);
        Bytes inflated(plain.size());
        uLongf len = static_cast<uLongf>(inflated.size());
        // zlib reads from after the flag byte, because the flag is not part of the zlib stream.
        ASSERT_EQ(uncompress(inflated.data(), &len, env.data() + 1, static_cast<uLong>(n - 1)),
                  Z_OK);
        EXPECT_EQ(inflated, plain);
        // And what zlib itself writes is read back too.
        uLongf zlen = compressBound(static_cast<uLong>(plain.size()));
        Bytes z(zlen);
        ASSERT_EQ(compress(z.data(), &zlen, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
        z.resize(zlen);
        // Putting flag 1 in front turns zlib's raw output into an envelope.
        z.insert(z.begin(), 1);
        EXPECT_EQ(Crypt(ET::etCompress).Decode(z), plain);
    }
}

TEST(Envelope, EmptyPayloadCompressedIsAnEmptyZlibStream) {
    // A threshold of -1 makes even an empty payload compress, since 0 > -1.
    const auto env = Crypt(ET::etCompress, -1).Encode(Bytes{});
    ASSERT_GE(env.size(), 7u);
    EXPECT_EQ(Hex(Bytes(env.begin(), env.begin() + 3)), "01789c");
    EXPECT_EQ(Hex(Bytes(env.end() - 4, env.end())), "00000001"); // Adler-32 of nothing
    Bytes out(16);
    uLongf len = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &len, env.data() + 1, static_cast<uLong>(env.size() - 1)),
              Z_OK);
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(Crypt(ET::etCompress).Decode(env).empty());
    // zlib's own empty stream reads as nothing too.
    EXPECT_TRUE(Crypt(ET::etCompress).Decode(Bytes{1, 0x78, 0x9c, 3, 0, 0, 0, 0, 1}).empty());
}

// Compression comes first, and then only the compressed bytes are enciphered, in place, with their
// own length as the block length. The flag byte stays in clear. Because the length changes the
// schedule, enciphering with any other length would not match.
TEST(Envelope, EnciphersAfterCompressingWithTheEnvelopeLength) {
    const Bytes plain = Pattern(3000);
    const auto crypt = Crypt(ET::etEncryptAndCompress);
    const auto env = crypt.Encode(plain);
    Bytes z = ZCompress(plain.data(), plain.size());
    TXZRKEncryperDecrypter::Encrypt(z.data(), z.data(), crypt.DerivedKey(),
                                    static_cast<std::int32_t>(z.size()));
    z.insert(z.begin(), 1);
    EXPECT_EQ(env, z);
}

// Whether to decipher depends on the reader's own mode, and whether to inflate depends on the
// envelope's flag.
TEST(Envelope, DecipheringFollowsTheLocalModeAndInflatingTheFlag) {
    const Bytes plain = Pattern(4000);
    // An etCompress reader never deciphers, and inflates because of the flag.
    const auto compressed = Crypt(ET::etCompress).Encode(plain);
    EXPECT_EQ(Crypt(ET::etCompress).Decode(compressed), plain);
    // etEncrypt deciphers and still inflates when the flag says so.
    auto both = Crypt(ET::etEncryptAndCompress).Encode(plain);
    EXPECT_EQ(Crypt(ET::etEncrypt).Decode(both), plain);
    // A flag byte of 2 means not compressed.
    Bytes flag2 = {2, 'a', 'b'};
    EXPECT_EQ(Crypt(ET::etCompress).Decode(flag2), Of("ab"));
    // The pair is copied, so DecodeInPlace changes only the loop's env. The expected value is
    // picked by size: the flag-2 envelope is 3 bytes before decoding and 2 after, while the other
    // decodes to the 4000-byte pattern.
    for (auto [mode, env] : {std::pair{ET::etEncrypt, both}, std::pair{ET::etCompress, flag2}}) {
        EXPECT_EQ(Crypt(mode).DecodeChunked(env).Flatten(), env.size() == 3 ? Of("ab") : plain);
        Crypt(mode).DecodeInPlace(env);
        EXPECT_EQ(env, env.size() == 2 ? Of("ab") : plain);
    }
}

TEST(Envelope, EmptyKeyTextUsesTheDefaultKey) {
    const auto crypt = Crypt(ET::etEncrypt, 2048, "");
    EXPECT_TRUE(crypt.DerivedKey().empty());
    const auto env = crypt.Encode(Of("Hello, world"));
    // The output is the flag 00 followed by the empty-key ciphertext from the Cipher test.
    EXPECT_EQ(Hex(env), "00d843616eeba1461092a63827");
}

TEST(Envelope, BadZlibDataIsRefused) {
    const auto crypt = Crypt(ET::etCompress);
    // The header is valid, but the bytes after it are not deflate data zlib accepts.
    const Bytes garbage = {1, 0x78, 0x9c, 0xff, 0xff, 0x00, 0x12};
    EXPECT_THROW(crypt.Decode(garbage), EZLibError);
    // A valid stream cut before its end marker.
    auto env = crypt.Encode(Pattern(5000));
    // Dropping 6 bytes removes the 4-byte Adler-32 trailer and the end of the deflate data.
    env.resize(env.size() - 6);
    EXPECT_THROW(crypt.Decode(env), EZLibError);
}

TEST(Envelope, InflatingStopsAtTheBound) {
    auto crypt = Crypt(ET::etCompress);
    const Bytes big(1 << 20, 0); // shrinks to about 1 KiB
    const auto env = crypt.Encode(big);
    // With a 64 KiB bound, the 1 MiB output must stop with an error that names "dimensione
    // massima".
    crypt.MaxDecodedSize = 64 * 1024;
    try {
        crypt.Decode(env);
        FAIL() << "no error";
    } catch (const EZLibError& e) {
        EXPECT_NE(std::string(e.what()).find("dimensione massima"), std::string::npos);
    }
    // A bound equal to the decoded size is allowed.
    crypt.MaxDecodedSize = 1 << 20;
    EXPECT_EQ(crypt.Decode(env), big);
}
