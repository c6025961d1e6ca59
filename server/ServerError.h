// A failure the server reports to its client as an error line; the message is Italian UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace Kestova::CloudDb::Server {

class ServerError : public std::runtime_error {
public:
    explicit ServerError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Kestova::CloudDb::Server
