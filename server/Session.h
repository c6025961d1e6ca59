// One client connection: greeting, handshake, then one command at a time until the client
// leaves. Reads and writes are asynchronous on the server's few I/O threads; statements run on
// the bounded pool of workers. A silent or idle client is dropped at its time-out, every failure
// of a command is answered with an error line and the link stays usable, except when the link
// is out of step.
#pragma once

#include "Accounts.h"
#include "MemoryBudget.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace asio::ssl {
class context;
}

namespace Kestova::CloudDb::Server {

struct SessionOptions {
    int protocolVersion = 101;
    const Accounts* accounts = nullptr;
    // Largest stream accepted from a client; larger lengths drop the link.
    std::size_t maxStreamBytes = std::size_t{64} << 20;
    // Most that one statement's rows may take, before the budget's own share is applied.
    std::size_t maxResultBytes = std::size_t{1} << 30;
    std::chrono::steady_clock::duration handshakeTimeout = std::chrono::seconds(10);
    std::chrono::steady_clock::duration idleTimeout = std::chrono::minutes(5);
    MemoryBudget* budget = nullptr;
    // The rows of one statement may take at most this much of the budget.
    std::size_t statementShare = std::size_t{256} << 20;
    asio::thread_pool* workers = nullptr;
    // Set when the server speaks TLS only; the protocol inside is unchanged.
    std::shared_ptr<asio::ssl::context> tls;
    std::function<void(const std::string&)> log; // may be empty
};

class Session {
public:
    // The socket's executor must be a strand of its own. A refusal text makes a link that is
    // only told why it cannot be served: it answers its first command with that text, the way
    // the client shows a server's error, and then closes. onEnd runs when the session is gone.
    static std::shared_ptr<Session> create(asio::ip::tcp::socket socket,
                                           std::shared_ptr<const SessionOptions> options,
                                           std::string peer, std::string refusal,
                                           std::function<void()> onEnd);
    virtual ~Session() = default;

    virtual void start() = 0;
    // Ends the link; callable from any thread (server shutdown).
    virtual void close() = 0;
};

} // namespace Kestova::CloudDb::Server
