// Accepts connections and runs each client's session on a thread of its own, so a slow
// statement of one client never holds up another.
#pragma once

#include "Accounts.h"
#include "Session.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Kestova::CloudDb::Server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 1066; // 0: any free port
    int protocolVersion = 101;
    std::size_t maxStreamBytes = std::size_t{64} << 20;
    std::size_t maxResultBytes = std::size_t{1} << 30;
    // Links beyond this are greeted with an error line and closed: a thread each costs memory.
    std::size_t maxClients = 64;
    bool log = false;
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
    struct Running;
    void accept();
    void reap(bool all);
    void writeLog(const std::string& text);

    ServerOptions m_options;
    SessionOptions m_sessionOptions;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::list<std::unique_ptr<Running>> m_running;
    std::mutex m_logMutex;
};

} // namespace Kestova::CloudDb::Server
