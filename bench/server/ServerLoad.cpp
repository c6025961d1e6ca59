// The pieces of the server load run (run-server-load.sh puts them together), each a mode of this
// program so that every client is a process of its own, as every help desk workstation is:
//
//   server_load client PORT REPEATS SQLFILE OUT
//       one connection; opens the interventions query REPEATS times (open to the last row) and
//       writes each time in milliseconds to OUT, one a line
//   server_load silent PORT COUNT LIMIT_S READY OUT
//       opens COUNT links that never send a byte, from 127.0.1.x addresses (25 a source
//       address), writes READY once they are all up, then waits at most LIMIT_S seconds for the
//       server to close them and writes to OUT how many it closed and after how long
//   server_load summary LABEL FILE...
//       p50, p99 and maximum of the times in the files
#include "CloudDb.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kestova::CloudDb;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> statementLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("statement file not readable: " + file);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (const auto at = line.find("@pivacli@"); at != std::string::npos) {
            line.replace(at, 9, "'01234567890'");
        }
        lines.push_back(line);
    }
    return lines;
}

int client(int port, int repeats, const std::string& sqlFile, const std::string& out) {
    const auto sql = statementLines(sqlFile);
    TXCloudConnection connection;
    connection.SetConnectionName("Carico");
    connection.SetHost("127.0.0.1");
    connection.SetPort(port);
    connection.SetDatabaseName("Help_Zelvanni");
    connection.SetUserName("help_zelvanni");
    connection.SetPassword("%91!~~Rm");
    connection.SetEncryptionType(TCloudDbTcpIpEncryptionType::etEncryptAndCompress);
    connection.SetMinCompressSize(2048);
    connection.Open();
    std::ofstream times(out);
    for (int k = 0; k < repeats; ++k) {
        const auto start = Clock::now();
        TXCloudQuery query;
        query.SetConnectionName("Carico");
        query.SetSQL(sql);
        query.Open();
        query.Last();
        const double ms = millisecondsSince(start);
        if (query.RecordCount() == 0) {
            throw std::runtime_error("the interventions query gave no rows");
        }
        times << ms << '\n';
    }
    connection.Close();
    return 0;
}

int silent(int port, int count, int limitSeconds, const std::string& ready,
           const std::string& out) {
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> links;
    std::vector<Clock::time_point> opened;
    links.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        asio::ip::tcp::socket socket(io);
        socket.open(asio::ip::tcp::v4());
        const auto from = asio::ip::make_address_v4("127.0.1." + std::to_string(k / 25 + 1));
        socket.bind({from, 0});
        socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)});
        links.push_back(std::move(socket));
        opened.push_back(Clock::now());
    }
    std::ofstream(ready) << "ready\n";

    std::vector<double> lifetimes;
    std::vector<bool> closed(links.size(), false);
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    while (lifetimes.size() < links.size() && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < links.size(); ++k) {
            if (!closed[k]) {
                fds.push_back({links[k].native_handle(), POLLIN, 0});
                which.push_back(k);
            }
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0) {
            continue;
        }
        for (std::size_t f = 0; f < fds.size(); ++f) {
            if (fds[f].revents == 0) {
                continue;
            }
            const std::size_t k = which[f];
            char byte = 0;
            if (::read(fds[f].fd, &byte, 1) <= 0) { // end of the link (or a reset)
                closed[k] = true;
                lifetimes.push_back(millisecondsSince(opened[k]) / 1000.0);
            }
        }
    }
    std::ofstream report(out);
    report << "silent links closed by the server: " << lifetimes.size() << " of " << links.size()
           << '\n';
    if (!lifetimes.empty()) {
        const auto [low, high] = std::minmax_element(lifetimes.begin(), lifetimes.end());
        report << "closed after " << *low << " s to " << *high << " s from their connection\n";
    }
    return lifetimes.size() == links.size() ? 0 : 1;
}

int summary(const std::string& label, const std::vector<std::string>& files) {
    std::vector<double> times;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (double ms = 0; in >> ms;) {
            times.push_back(ms);
        }
    }
    if (times.empty()) {
        std::cerr << label << ": no times\n";
        return 1;
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double p) {
        const auto k = static_cast<std::size_t>(p * static_cast<double>(times.size() - 1) + 0.5);
        return times[k];
    };
    std::printf("%s: %zu opens, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", label.c_str(),
                times.size(), at(0.50), at(0.99), times.back());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "client") {
            return client(std::stoi(args[1]), std::stoi(args[2]), args[3], args[4]);
        }
        if (args.size() == 6 && args[0] == "silent") {
            return silent(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4],
                          args[5]);
        }
        if (args.size() >= 3 && args[0] == "summary") {
            return summary(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        }
    } catch (const std::exception& e) {
        std::cerr << "server_load: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "uso: server_load client|silent|summary ... (see run-server-load.sh)\n";
    return 2;
}
