/*
 * Implements Ed25519 key generation, signing and verification on libcrypto's EVP interface. Each
 * OpenSSL object is owned by a unique_ptr whose deleter calls the matching free function. Public
 * keys travel as canonical base64 of their 32 raw bytes. Private keys travel as PEM and are parsed
 * once into an EVP_PKEY behind PrivateKey's opaque Key. generateKeyPair writes a new key to PEM
 * and reads it back through PrivateKey, so the pair it returns has gone through the same parse the
 * signing tool uses later.
 */
#include "ReleaseSignature.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace HelpZelvanni::ReleaseSignature {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

const auto* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string encodeBase64(const unsigned char* data, std::size_t size) {
    // Base64 takes four characters for each started group of three bytes: for 32 bytes, (32 + 2) /
    // 3 = 11 groups, so 44 characters.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    // Trimmed to the count EVP_EncodeBlock returns, which leaves out its terminating NUL.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<PublicKey> PublicKey::fromBase64(std::string_view text) {
    text = trimmed(text);
    // 32 bytes are 44 characters with one '=' of padding.
    if (text.size() != 44)
        return std::nullopt;
    // EVP_DecodeBlock turns 44 characters into 33 bytes and counts the padded position as a zero
    // byte. The buffer therefore holds 33 bytes, of which only the first 32 are the key.
    unsigned char decoded[33] = {};
    if (EVP_DecodeBlock(decoded, bytes(text), 44) != 33)
        return std::nullopt;
    PublicKey key;
    std::copy(decoded, decoded + kPublicKeySize, key.m_raw.begin());
    // EVP_DecodeBlock forgives some malformed padding: only the canonical text is a key.
    if (key.toBase64() != text)
        return std::nullopt;
    return key;
}

std::string PublicKey::toBase64() const {
    return encodeBase64(m_raw.data(), m_raw.size());
}

bool PublicKey::verifies(std::string_view data, std::string_view signature) const {
    // Any length other than 64 bytes fails here, before any OpenSSL object is built.
    if (signature.size() != kSignatureSize)
        return false;
    const Pkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, m_raw.data(), m_raw.size()));
    const MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
    // checked in one EVP_DigestVerify call. A key or context that cannot be built counts as not
    // verified.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(data),
                            data.size()) == 1;
}

struct PrivateKey::Key {
    Pkey pkey;
};

PrivateKey::PrivateKey(const std::string& pem) : m_key(std::make_unique<Key>()) {
    // The memory BIO reads the PEM text in place, so pem must stay alive only through
    // PEM_read_bio_PrivateKey.
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (bio)
        m_key->pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // A PEM that holds another key type is refused here, so publicKey and sign can rely on an
    // Ed25519 key.
    if (!m_key->pkey || EVP_PKEY_get_id(m_key->pkey.get()) != EVP_PKEY_ED25519) {
        throw Error("il file non contiene una chiave privata Ed25519");
    }
}

PrivateKey::~PrivateKey() = default;

PublicKey PrivateKey::publicKey() const {
    unsigned char raw[kPublicKeySize];
    // size goes in as the buffer's room and comes back as the length written; only exactly 32
    // bytes are accepted.
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(m_key->pkey.get(), raw, &size) != 1 || size != sizeof raw)
        throw Error("impossibile ricavare la chiave pubblica");
    // The raw bytes pass through base64 and fromBase64 because that is the only way to fill a
    // PublicKey.
    const auto key = PublicKey::fromBase64(encodeBase64(raw, size));
    if (!key)
        throw Error("impossibile ricavare la chiave pubblica");
    return *key;
}

std::string PrivateKey::sign(std::string_view data) const {
    const MdCtx ctx(EVP_MD_CTX_new());
    std::string signature(kSignatureSize, '\0');
    // size is in-out here as well; an Ed25519 signature is 64 bytes, and any other length is
    // treated as failure.
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key->pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytes(data), data.size()) != 1 ||
        size != kSignatureSize)
        throw Error("firma non riuscita");
    return signature;
}

KeyPair generateKeyPair() {
    const PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw Error("generazione della chiave non riuscita");
    // From here Pkey owns the generated key, so it is freed on every later throw.
    const Pkey key(raw);
    const Bio bio(BIO_new(BIO_s_mem()));
    // With no cipher, the private key is written unencrypted.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Error("generazione della chiave non riuscita");
    char* data = nullptr;
    // data points into the BIO's own buffer, which is freed with bio, so the string copies it
    // first.
    const long length = BIO_get_mem_data(bio.get(), &data);
    std::string pem(data, static_cast<std::size_t>(length));
    // Reading the PEM back makes keygen fail rather than print a public key whose private key the
    // tool could not read later.
    const PrivateKey parsed(pem);
    return KeyPair{pem, parsed.publicKey()};
}

} // namespace HelpZelvanni::ReleaseSignature
