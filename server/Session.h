// One client connection: greeting, handshake, then one command at a time until the client
// leaves. Runs on its own thread with blocking reads; every failure of a command is answered
// with an error line and the link stays usable, except when the link is out of step.
#pragma once

#include "Accounts.h"

#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace Kestova::CloudDb::Server {

struct SessionOptions {
    int protocolVersion = 101;
    const Accounts* accounts = nullptr;
    // Largest stream accepted from a client; larger lengths drop the link.
    std::size_t maxStreamBytes = std::size_t{64} << 20;
    std::size_t maxResultBytes = std::size_t{1} << 30;
    std::function<void(const std::string&)> log; // may be empty
};

// Returns when the client has gone or the link had to be dropped; never throws.
void runSession(asio::ip::tcp::socket& socket, const SessionOptions& options);

} // namespace Kestova::CloudDb::Server
