// clouddb-server: the reference cloud database server over SQLite files or PostgreSQL.
#include "Database.h"
#include "Server.h"
#include "ServerError.h"
#include "ServerSettings.h"

#include <sys/resource.h>

#include <csignal>
#include <iostream>

using namespace Kestova::CloudDb::Server;

namespace {

// Every link is a descriptor: the usual soft limit of 1024 is below the default client limit.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A client that vanishes mid-answer must not end the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ServerSettings settings = parseSettings(std::vector<std::string>(argv + 1, argv + argc));
        if (settings.help) {
            std::cout << usage();
            return 0;
        }
        Database::configureProcess(settings.limits, settings.language);
        settings.server.accounts = loadAccounts(settings);
        raiseDescriptorLimit();
        Server server(std::move(settings.server));
        std::cout << "LISTENING " << server.port() << std::endl;
        server.run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
