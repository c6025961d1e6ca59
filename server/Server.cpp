#include "Server.h"

#include "CloudDbText.h"
#include "ServerError.h"

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace Kestova::CloudDb::Server {

// A session's thread and what stop() needs to end it: its socket, closed under the mutex so a
// shutdown never reaches a descriptor that was already reused.
struct Server::Running {
    explicit Running(asio::ip::tcp::socket s) : socket(std::move(s)) {}
    asio::ip::tcp::socket socket;
    std::mutex mutex;
    bool closed = false;
    std::atomic<bool> done{false};
    std::thread thread;
};

Server::Server(ServerOptions options) : m_options(std::move(options)), m_acceptor(m_io) {
    m_sessionOptions.protocolVersion = m_options.protocolVersion;
    m_sessionOptions.accounts = &m_options.accounts;
    m_sessionOptions.maxStreamBytes = m_options.maxStreamBytes;
    m_sessionOptions.maxResultBytes = m_options.maxResultBytes;
    if (m_options.log) {
        m_sessionOptions.log = [this](const std::string& text) { writeLog(text); };
    }
    try {
        // A name such as localhost is resolved; its first IPv4 address is preferred, as the
        // clients of the help desk are configured with IPv4 addresses.
        asio::ip::tcp::resolver resolver(m_io);
        const auto results = resolver.resolve(m_options.host, std::to_string(m_options.port),
                                              asio::ip::tcp::resolver::passive |
                                                  asio::ip::tcp::resolver::numeric_service);
        asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
        for (const auto& entry : results) {
            if (entry.endpoint().address().is_v4()) {
                endpoint = entry.endpoint();
                break;
            }
        }
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
    } catch (const std::exception& e) {
        throw ServerError("Impossibile mettersi in ascolto su " + m_options.host + ":" +
                          std::to_string(m_options.port) + ": " + e.what());
    }
}

Server::~Server() {
    stop();
    reap(true);
}

unsigned short Server::port() const {
    return m_acceptor.local_endpoint().port();
}

void Server::run() {
    asio::signal_set signals(m_io, SIGINT, SIGTERM);
    signals.async_wait([this](const asio::error_code& error, int) {
        if (!error) {
            stop();
        }
    });
    accept();
    m_io.run();
    reap(true);
}

void Server::stop() {
    asio::post(m_io, [this] {
        asio::error_code ignored;
        m_acceptor.close(ignored);
        m_io.stop();
    });
}

void Server::accept() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error) {
            if (error != asio::error::operation_aborted) {
                writeLog(std::string("accept fallita: ") + error.message());
                accept();
            }
            return;
        }
        reap(false);
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (m_running.size() >= m_options.maxClients) {
            writeLog("connessione rifiutata: troppi client collegati");
            const std::string line =
                FormatLine("Troppi client collegati al server: riprovare più tardi.");
            asio::write(socket, asio::buffer(line), ignored);
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            accept();
            return;
        }
        if (m_options.log) {
            const auto peer = socket.remote_endpoint(ignored);
            writeLog("connessione da " + peer.address().to_string() + ":" +
                     std::to_string(peer.port()));
        }
        auto running = std::make_unique<Running>(std::move(socket));
        Running* session = running.get();
        session->thread = std::thread([this, session] {
            runSession(session->socket, m_sessionOptions);
            {
                const std::lock_guard lock(session->mutex);
                asio::error_code closeError;
                session->socket.close(closeError);
                session->closed = true;
            }
            session->done = true;
        });
        m_running.push_back(std::move(running));
        accept();
    });
}

// Joins finished sessions; with all, first ends the ones still running.
void Server::reap(bool all) {
    for (auto it = m_running.begin(); it != m_running.end();) {
        Running& session = **it;
        if (all) {
            const std::lock_guard lock(session.mutex);
            if (!session.closed) {
                ::shutdown(session.socket.native_handle(), SHUT_RDWR);
            }
        }
        if (all || session.done) {
            if (session.thread.joinable()) {
                session.thread.join();
            }
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::writeLog(const std::string& text) {
    const std::lock_guard lock(m_logMutex);
    std::cerr << "clouddb-server: " << text << std::endl;
}

} // namespace Kestova::CloudDb::Server
