// The signature unit on known answers, and the signing tool as a help desk runs it.
#include "ReleaseSignature.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace HelpZelvanni::ReleaseSignature;

namespace {

// Turns a hex string into raw bytes two digits at a time, each pair parsed in base 16 by
// std::stoi; "72" gives the single byte 0x72, and a lone last digit is dropped because the loop
// only reads full pairs.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// RFC 8032, section 7.1, test 2: a one-byte message.
const std::string kRfcPublicKey =
    fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const std::string kRfcMessage = fromHex("72");
const std::string kRfcSignature =
    fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

// Padded base64: each group of up to three input bytes is packed into a 24-bit number n and cut
// into four 6-bit indexes into the alphabet. A 32-byte key leaves a last group of two bytes, so
// the fourth character of that group is '=' and the text is 44 characters long.
std::string base64Of(const std::string& raw) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(raw[i]) << 16;
        if (i + 1 < raw.size())
            n |= static_cast<unsigned char>(raw[i + 1]) << 8;
        if (i + 2 < raw.size())
            n |= static_cast<unsigned char>(raw[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // Positions past the end of the input are written as '=' rather than alphabet characters,
        // which keeps the output length a multiple of four.
        out += i + 1 < raw.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < raw.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// Binary mode keeps the bytes exactly as written, CR LF included, so they are verified as signed.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs the tool through the shell; returns its exit code and what it printed.
int runTool(const std::string& args, std::string* output = nullptr) {
    // The tool path is quoted so a path with spaces survives the shell, and stderr is merged into
    // the pipe so error and usage text land in the same output.
    const std::string command = std::string("'") + HZ_RELEASE_SIGN + "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    std::array<char, 256> buffer{};
    // fgets reads at most 255 characters per call, so a long line arrives in pieces that are
    // appended in order; if popen failed the loop does not run.
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe))
        text += buffer.data();
    const int status = pipe ? ::pclose(pipe) : -1;
    if (output)
        *output = text;
    // pclose returns a wait status that must be unpacked with WIFEXITED and WEXITSTATUS; a failed
    // popen or a process that did not exit normally reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ReleaseSignature, knownAnswer_acceptsExactlyTheSignedBytes) {
    const auto key = PublicKey::fromBase64(base64Of(kRfcPublicKey));
    ASSERT_TRUE(key);
    // Only the exact signed byte verifies; each check below changes one thing and must be refused.
    EXPECT_TRUE(key->verifies(kRfcMessage, kRfcSignature));
    // 0x73 differs from the signed 0x72 in its lowest bit alone.
    EXPECT_FALSE(key->verifies(fromHex("73"), kRfcSignature));
    EXPECT_FALSE(key->verifies(kRfcMessage + "x", kRfcSignature));
    std::string flipped = kRfcSignature;
    // XOR with 0x40 changes exactly one bit of byte 10, inside the first 32 of the 64 signature
    // bytes.
    flipped[10] = static_cast<char>(flipped[10] ^ 0x40);
    EXPECT_FALSE(key->verifies(kRfcMessage, flipped));
    // 63 bytes here and 65 on the next line sit on both sides of the 64-byte size, so a length
    // check is tested in both directions.
    EXPECT_FALSE(key->verifies(kRfcMessage, kRfcSignature.substr(0, 63)));
    EXPECT_FALSE(key->verifies(kRfcMessage, kRfcSignature + '\0'));
    EXPECT_FALSE(key->verifies(kRfcMessage, ""));
}

TEST(ReleaseSignature, publicKeyText_onlyTheCanonicalBase64OfThirtyTwoBytes) {
    const std::string good = base64Of(kRfcPublicKey);
    // Leading spaces and a trailing CR LF are accepted, as a key pasted from a file or terminal
    // carries them.
    EXPECT_TRUE(PublicKey::fromBase64("  " + good + "\r\n"));
    // Parsing and re-encoding gives the same 44 characters back.
    EXPECT_EQ(PublicKey::fromBase64(good)->toBase64(), good);
    // Refused: empty text, one character short, an extra '=', two pads where one belongs, 33
    // encoded bytes, a character outside the alphabet, a space inside, and a final 'B' whose low
    // two bits are not zero, so the text is not the one encoding of any key.
    for (const std::string& bad :
         {std::string(), good.substr(0, 43), good + "=",
          good.substr(0, 42) + "==", base64Of(kRfcPublicKey + "x"), "!" + good.substr(1),
          good.substr(0, 20) + " " + good.substr(21), good.substr(0, 42) + "B="})
        EXPECT_FALSE(PublicKey::fromBase64(bad)) << bad;
}

TEST(ReleaseSignature, generatedPair_signsAndOnlyItsOwnKeyAccepts) {
    const KeyPair pair = generateKeyPair();
    // The PEM text from generateKeyPair loads back into a PrivateKey whose derived public key
    // matches the pair's.
    const PrivateKey key(pair.privateKeyPem);
    EXPECT_EQ(key.publicKey().toBase64(), pair.publicKey.toBase64());
    const std::string signature = key.sign("release");
    EXPECT_EQ(signature.size(), kSignatureSize);
    EXPECT_TRUE(pair.publicKey.verifies("release", signature));
    // A second fresh pair must refuse the signature, so acceptance depends on the key and not on
    // the signature merely being well formed.
    EXPECT_FALSE(generateKeyPair().publicKey.verifies("release", signature));
    EXPECT_THROW(PrivateKey("not a key"), Error);
}

TEST(ReleaseSignatureTool, keygenThenSign_writesSignaturesThePrintedKeyAccepts) {
    // The process id in the name keeps parallel runs apart; anything an earlier run left there is
    // removed first.
    const auto dir =
        std::filesystem::temp_directory_path() / ("hz-release-sign-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto keyFile = dir / "release.key";
    { std::ofstream(dir / "a b.exe", std::ios::binary) << std::string("MZ\0\1", 4); }
    { std::ofstream(dir / "relsrv.txt", std::ios::binary) << "REL 5.1\r\n"; }

    std::string printed;
    // keygen prints the public key in base64; fromBase64 accepts it with its trailing newline.
    ASSERT_EQ(runTool("keygen '" + keyFile.string() + "'", &printed), 0) << printed;
    const auto publicKey = PublicKey::fromBase64(printed);
    ASSERT_TRUE(publicKey) << printed;
    // Masking with perms::all compares only the nine permission bits: the key must be readable and
    // writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // An existing key is never replaced.
    const std::string keyBefore = readFile(keyFile);
    EXPECT_NE(runTool("keygen '" + keyFile.string() + "'"), 0);
    EXPECT_EQ(readFile(keyFile), keyBefore);

    // One sign call takes several files, one name containing a space, and writes <name>.sig beside
    // each.
    ASSERT_EQ(runTool("sign '" + keyFile.string() + "' '" + (dir / "a b.exe").string() + "' '" +
                          (dir / "relsrv.txt").string() + "'",
                      &printed),
              0)
        << printed;
    // Each file is checked against its own .sig with the key keygen printed, tying the two
    // commands together.
    for (const char* name : {"a b.exe", "relsrv.txt"})
        EXPECT_TRUE(
            publicKey->verifies(readFile(dir / name), readFile(dir / (std::string(name) + ".sig"))))
            << name;

    EXPECT_NE(
        runTool("sign '" + keyFile.string() + "' '" + (dir / "missing").string() + "'", &printed),
        0);
    EXPECT_NE(printed.find("impossibile leggere"), std::string::npos) << printed;
    // With no arguments the tool exits with 2 and prints a usage text containing "Uso:".
    EXPECT_EQ(runTool("", &printed), 2);
    EXPECT_NE(printed.find("Uso:"), std::string::npos);
    std::filesystem::remove_all(dir);
}
