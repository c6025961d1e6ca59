/*
 * Gives a session one interface over a TCP link, either plain or TLS, built by makePlainStream or
 * makeTlsStream. A session calls open first, then reads and writes through the same object. Plain
 * reads wait until the socket is readable and read only what is already there. TLS reads reserve
 * their room first and report a truncated close as an ordinary end of stream. makeTlsContext
 * builds the shared server context, which each TLS link keeps alive.
 */
#include "LinkStream.h"

#include "ServerError.h"

#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include <algorithm>

namespace Kestova::CloudDb::Server {

namespace {

class PlainStream final : public LinkStream {
public:
    explicit PlainStream(asio::ip::tcp::socket socket) : m_socket(std::move(socket)) {}

    asio::ip::tcp::socket& socket() override { return m_socket; }

    void open(Done then) override {
        asio::error_code ignored;
        // Non-blocking mode makes read_some return would_block instead of stalling when the wait
        // woke with nothing left to read.
        m_socket.non_blocking(true, ignored); // readAvailable reads only what is there
        then(asio::error_code());
    }

    void readAvailable(std::string& into, std::size_t most, Done then) override {
        m_socket.async_wait(
            asio::socket_base::wait_read,
            [this, &into, most, then = std::move(then)](asio::error_code error) mutable {
                if (!error) {
                    const std::size_t old = into.size();
                    const std::size_t ready = m_socket.available(error);
                    // available can report 0 when the peer has closed, so at least one byte is
                    // asked for and read_some can deliver eof. With most 4096: ready 5000 gives
                    // 4096, and ready 0 gives 1.
                    const std::size_t room = std::clamp<std::size_t>(ready, 1, most);
                    into.resize(old + room);
                    const std::size_t n =
                        m_socket.read_some(asio::buffer(into.data() + old, room), error);
                    // On error n is 0, so the string returns to its old size and no unread room is
                    // left in it.
                    into.resize(old + n);
                }
                // A wake-up with nothing to read waits again on the same string, with the same
                // limit and callback.
                if (error == asio::error::would_block || error == asio::error::try_again) {
                    readAvailable(into, most, std::move(then));
                    return;
                }
                then(error);
            });
    }

    void readSome(asio::mutable_buffer into, IoDone then) override {
        m_socket.async_read_some(into, std::move(then));
    }

    void write(std::vector<asio::const_buffer> buffers, IoDone then) override {
        asio::async_write(m_socket, buffers, std::move(then));
    }

private:
    asio::ip::tcp::socket m_socket;
};

// A client that drops the link without TLS's closing alert has simply gone, as with a plain
// end of stream.
asio::error_code plainEnd(const asio::error_code& error) {
    return error == asio::ssl::error::stream_truncated ? asio::error_code(asio::error::eof) : error;
}

class TlsStream final : public LinkStream {
public:
    // m_context is declared before m_stream, so it is built first and *m_context is valid when the
    // stream is made from it.
    TlsStream(asio::ip::tcp::socket socket, std::shared_ptr<asio::ssl::context> context)
        : m_context(std::move(context)), m_stream(std::move(socket), *m_context) {}

    asio::ip::tcp::socket& socket() override { return m_stream.next_layer(); }

    void open(Done then) override {
        m_stream.async_handshake(asio::ssl::stream_base::server, std::move(then));
    }

    void readAvailable(std::string& into, std::size_t most, Done then) override {
        const std::size_t old = into.size();
        // The string is cut back to old plus the bytes read in the handler, even when the read
        // failed.
        into.resize(old + most);
        m_stream.async_read_some(
            asio::buffer(into.data() + old, most),
            [&into, old, then = std::move(then)](asio::error_code error, std::size_t n) {
                into.resize(old + n);
                then(plainEnd(error));
            });
    }

    void readSome(asio::mutable_buffer into, IoDone then) override {
        m_stream.async_read_some(into,
                                 [then = std::move(then)](asio::error_code error, std::size_t n) {
                                     then(plainEnd(error), n);
                                 });
    }

    void write(std::vector<asio::const_buffer> buffers, IoDone then) override {
        asio::async_write(m_stream, buffers, std::move(then));
    }

private:
    std::shared_ptr<asio::ssl::context> m_context; // outlives the stream made from it
    asio::ssl::stream<asio::ip::tcp::socket> m_stream;
};

} // namespace

std::unique_ptr<LinkStream> makePlainStream(asio::ip::tcp::socket socket) {
    return std::make_unique<PlainStream>(std::move(socket));
}

std::unique_ptr<LinkStream> makeTlsStream(asio::ip::tcp::socket socket,
                                          std::shared_ptr<asio::ssl::context> context) {
    return std::make_unique<TlsStream>(std::move(socket), std::move(context));
}

std::shared_ptr<asio::ssl::context> makeTlsContext(const std::filesystem::path& certificate,
                                                   const std::filesystem::path& key) {
    // The context is shared: every TlsStream built from it holds a reference.
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    // Older protocol versions are switched off: TLS 1.2 is the oldest a client may offer.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    // single_dh_use makes a fresh Diffie-Hellman key for each handshake.
    context->set_options(asio::ssl::context::default_workarounds |
                         asio::ssl::context::single_dh_use);
    asio::error_code error;
    context->use_certificate_chain_file(certificate.string(), error);
    if (error) {
        throw ServerError("Impossibile usare il certificato TLS " + certificate.string() + ": " +
                          error.message() + ".");
    }
    context->use_private_key_file(key.string(), asio::ssl::context::pem, error);
    if (error) {
        throw ServerError("Impossibile usare la chiave privata TLS " + key.string() + ": " +
                          error.message() + ".");
    }
    // Loading both files succeeds even when they do not belong together, so the pair is checked
    // here; a result other than 1 means a mismatch.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw ServerError("La chiave privata TLS " + key.string() +
                          " non corrisponde al certificato " + certificate.string() + ".");
    }
    return context;
}

} // namespace Kestova::CloudDb::Server
