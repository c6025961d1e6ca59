// The bytes under a session: the TCP socket itself, or TLS over it when the server has a
// certificate. Only this unit knows which one; the session reads and writes through it, and
// the protocol inside is the same either way.
#pragma once

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace asio::ssl {
class context;
}

namespace Kestova::CloudDb::Server {

class LinkStream {
public:
    using Done = std::function<void(const asio::error_code&)>;
    using IoDone = std::function<void(const asio::error_code&, std::size_t)>;

    virtual ~LinkStream() = default;

    // The TCP socket under the link: its executor, and closing it ends everything above it.
    virtual asio::ip::tcp::socket& socket() = 0;
    // Makes the link ready for the protocol: at once when plain, the TLS handshake otherwise.
    virtual void open(Done then) = 0;
    // Appends to `into` what arrives next, at most `most` bytes. A plain link waits without
    // holding any room and sizes it to what is there; TLS cannot tell before it deciphers.
    virtual void readAvailable(std::string& into, std::size_t most, Done then) = 0;
    virtual void readSome(asio::mutable_buffer into, IoDone then) = 0;
    virtual void write(std::vector<asio::const_buffer> buffers, IoDone then) = 0;
};

std::unique_ptr<LinkStream> makePlainStream(asio::ip::tcp::socket socket);
std::unique_ptr<LinkStream> makeTlsStream(asio::ip::tcp::socket socket,
                                          std::shared_ptr<asio::ssl::context> context);

// The server side of TLS 1.2 or newer with this certificate (chain) and private key, both PEM.
// Throws ServerError in Italian when either cannot be used.
std::shared_ptr<asio::ssl::context> makeTlsContext(const std::filesystem::path& certificate,
                                                   const std::filesystem::path& key);

} // namespace Kestova::CloudDb::Server
