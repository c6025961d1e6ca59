// hz-release-sign: the help desk's tool for signed releases.
//   hz-release-sign keygen PRIVATE_KEY_FILE   writes a new private key (readable by its owner
//                                             only) and prints the public key for Server.ini
//   hz-release-sign sign PRIVATE_KEY_FILE FILE...   writes FILE.sig beside each FILE
#include "ReleaseSignature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace HelpZelvanni::ReleaseSignature;

namespace {

constexpr const char* kUsage = "Uso: hz-release-sign keygen FILE_CHIAVE_PRIVATA\n"
                               "     hz-release-sign sign FILE_CHIAVE_PRIVATA FILE...\n";

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("impossibile leggere " + path + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw Failure("impossibile leggere " + path);
    return content.str();
}

// An existing key is never overwritten: losing it would orphan every installed client.
void writeNewPrivateFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw Failure("impossibile creare " + path + ": " + std::strerror(errno));
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        throw Failure("impossibile scrivere " + path);
    }
}

// Written under a temporary name and renamed, so a reader never sees half a signature.
void writeFileReplacing(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw Failure("impossibile scrivere " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Failure("impossibile scrivere " + path + ": " + std::strerror(errno));
    }
}

int keygen(const std::string& privateKeyFile) {
    const KeyPair pair = generateKeyPair();
    writeNewPrivateFile(privateKeyFile, pair.privateKeyPem);
    std::cout << pair.publicKey.toBase64() << '\n';
    return 0;
}

int sign(const std::string& privateKeyFile, int count, char** files) {
    const PrivateKey key(readFile(privateKeyFile));
    for (int i = 0; i < count; ++i) {
        const std::string file = files[i];
        writeFileReplacing(file + ".sig", key.sign(readFile(file)));
        std::cout << file << ".sig\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    try {
        if (command == "keygen" && argc == 3)
            return keygen(argv[2]);
        if (command == "sign" && argc >= 4)
            return sign(argv[2], argc - 3, argv + 3);
    } catch (const std::exception& error) {
        std::cerr << "hz-release-sign: " << error.what() << '\n';
        return 1;
    }
    std::cerr << kUsage;
    return 2;
}
