// libcurl comes in with the transfer module at the first transfer, never with the program.
#include "FtpSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

using namespace HelpZelvanni;

namespace {

// Walks every loaded object with dl_iterate_phdr and sets found when an object's path contains the
// name; returning 0 keeps the walk going to the end.
bool libraryLoaded(const char* name) {
    bool found = false;
    std::pair<const char*, bool*> wanted(name, &found);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<std::pair<const char*, bool*>*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, wanted->first))
                *wanted->second = true;
            return 0;
        },
        &wanted);
    return found;
}

// A loopback port nothing listens on: bound, read back, closed.
int closedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads it back, then
    // the socket is closed so nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

TEST(TransferModule, libcurlIsLoadedByTheFirstTransferAndItsFailureReadsInItalian) {
    // Checked before any session exists, so libcurl must not come in with the program itself.
    EXPECT_FALSE(libraryLoaded("libcurl.so"));
    FtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = closedPort();
    FtpSession ftp(account);
    // Building a session from an account must not load libcurl either; only connect does.
    EXPECT_FALSE(libraryLoaded("libcurl.so")) << "a session alone opens nothing";
    try {
        ftp.connect();
        ADD_FAILURE() << "connected to a closed port";
    } catch (const FtpError& e) {
        // The failure text is in Italian and names the host, followed by the port.
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Impossibile collegarsi al server degli aggiornamenti 127.0.0.1:")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(libraryLoaded("libcurl.so"));
}
