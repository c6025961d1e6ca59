// A failure the server reports to its client as an error line; the message is Italian UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace Kestova::CloudDb::Server {

class ServerError : public std::runtime_error {
public:
    explicit ServerError(const std::string& message) : std::runtime_error(message) {}
};

// A failure after which the link can no longer be kept in step (a bad stream length, an
// over-long line): the session reports it and then drops the link.
class LinkError : public ServerError {
public:
    using ServerError::ServerError;
};

} // namespace Kestova::CloudDb::Server
