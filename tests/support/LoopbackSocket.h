// A bare socket on 127.0.0.1, port 0, for peers that must not answer.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

// A socket on 127.0.0.1, port 0: listening, the system accepts connections that nobody answers;
// closed, its port has nobody listening.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        auto* address = reinterpret_cast<sockaddr*>(&a);
        if (::bind(m_fd, address, size) != 0 || ::getsockname(m_fd, address, &size) != 0 ||
            (listening && ::listen(m_fd, 16) != 0))
            ADD_FAILURE() << "no loopback socket";
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

} // namespace TestSupport
