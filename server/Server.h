// Accepts connections and serves them asynchronously on a few I/O threads, with the statements
// on a bounded pool of workers: a slow statement never holds up another client, and a client
// that connects and stays silent costs a socket and a timer until its time-out.
#pragma once

#include "Accounts.h"
#include "MemoryBudget.h"
#include "Session.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Kestova::CloudDb::Server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 1066; // 0: any free port
    int protocolVersion = 101;
    std::size_t maxStreamBytes = std::size_t{64} << 20;
    std::size_t maxResultBytes = std::size_t{1} << 30;
    // Links connected at once, in all and from one client address; more are refused with a
    // reason the client shows.
    std::size_t maxClients = 2000;
    std::size_t maxClientsPerAddress = 32;
    std::chrono::seconds handshakeTimeout{10};
    std::chrono::seconds idleTimeout{300};
    // What all sessions together may hold of streams and answers in flight.
    std::size_t maxMemoryBytes = std::size_t{1} << 30;
    unsigned ioThreads = 2;
    unsigned workers = 4;
    bool log = false;
    // Both set: the port speaks TLS only, with this certificate (chain) and key in PEM.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    Accounts accounts;
};

class Server {
public:
    // Binds at once; throws ServerError when the address cannot be used.
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const;
    // Serves until SIGINT or SIGTERM arrives or stop() is called, then ends every session.
    void run();
    void stop();

private:
    struct Registry;
    void accept();
    void admit(asio::ip::tcp::socket socket);
    void writeLog(const std::string& text);

    ServerOptions m_options;
    // Before the I/O context: sessions it still holds give their memory back when it goes.
    MemoryBudget m_budget;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    asio::signal_set m_signals;
    asio::steady_timer m_acceptPause;
    asio::thread_pool m_workers;
    std::shared_ptr<SessionOptions> m_sessionOptions;
    std::shared_ptr<Registry> m_registry;
    std::mutex m_logMutex;
};

} // namespace Kestova::CloudDb::Server
