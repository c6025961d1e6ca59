// Ed25519 signatures of the files a help desk publishes for the self-update: a key pair, a
// detached signature of a file's bytes, and the check the client makes before it uses a file.
// Qt-free, on OpenSSL's libcrypto, so the signing tool and the client share one implementation.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace HelpZelvanni::ReleaseSignature {

constexpr std::size_t kPublicKeySize = 32;
// A signature file holds exactly these bytes, as OpenSSL writes them.
constexpr std::size_t kSignatureSize = 64;

// A key or signing operation that OpenSSL refused; what() says why, in Italian.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PublicKey {
public:
    // The text UpdatePublicKey takes: base64 of the 32 bytes of the key, blanks around ignored.
    // Anything else (wrong length, stray characters) gives no key.
    static std::optional<PublicKey> fromBase64(std::string_view text);
    std::string toBase64() const;

    // True exactly when `signature` is this key's signature of `data`.
    bool verifies(std::string_view data, std::string_view signature) const;

private:
    std::array<unsigned char, kPublicKeySize> m_raw{};
};

struct KeyPair {
    std::string privateKeyPem; // PKCS#8, readable by the openssl command too
    PublicKey publicKey;
};

KeyPair generateKeyPair();

// The private key of a PEM text; throws Error when it is not an Ed25519 private key.
class PrivateKey {
public:
    explicit PrivateKey(const std::string& pem);
    ~PrivateKey();
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;

    PublicKey publicKey() const;
    std::string sign(std::string_view data) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

} // namespace HelpZelvanni::ReleaseSignature
