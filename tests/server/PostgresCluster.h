// The backend a server test runs on: SQLite by default, PostgreSQL when HZ_TEST_BACKEND is
// "postgres". The PostgreSQL cluster is a throw-away one that scripts/pg-cluster.sh starts on
// 127.0.0.1 at first use and stops when the test program ends; when it cannot start, the test
// fails (a missing PostgreSQL is an installation fault, not a reason to skip).
#pragma once

#include <libpq-fe.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace ServerTest {

inline bool onPostgres() {
    const char* backend = std::getenv("HZ_TEST_BACKEND");
    return backend != nullptr && std::string(backend) == "postgres";
}

class PostgresCluster {
public:
    static PostgresCluster& instance() {
        static PostgresCluster cluster;
        return cluster;
    }

    // A new empty database of its own; returns its libpq connection string.
    std::string createDatabase() {
        const std::string name = "hz_test_" + std::to_string(++m_databases);
        PGconn* conn = PQconnectdb(connInfo("postgres").c_str());
        const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(conn, &PQfinish);
        if (PQstatus(conn) != CONNECTION_OK) {
            throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(conn));
        }
        PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            throw std::runtime_error(std::string("CREATE DATABASE: ") + PQerrorMessage(conn));
        }
        return connInfo(name);
    }

    std::string connInfo(const std::string& database) const {
        return "host=127.0.0.1 port=" + m_port + " user=hz dbname=" + database;
    }

    ~PostgresCluster() { run("stop"); }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

private:
    PostgresCluster() {
        const char* root = std::getenv("HZ_SOURCE_DIR");
        if (root == nullptr) {
            throw std::runtime_error("HZ_SOURCE_DIR is not set");
        }
        m_script = std::string(root) + "/scripts/pg-cluster.sh";
        m_dir = (std::filesystem::temp_directory_path() /
                 ("hzpg-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand())))
                    .string();
        m_port = run("start");
        if (m_port.empty()) {
            throw std::runtime_error("PostgreSQL cluster did not start (see the messages above)");
        }
    }

    std::string run(const std::string& command) const {
        const std::string line = "'" + m_script + "' " + command + " '" + m_dir + "'";
        FILE* out = ::popen(line.c_str(), "r");
        if (out == nullptr) {
            return {};
        }
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
            text += buffer;
        }
        const int status = ::pclose(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return status == 0 ? text : std::string();
    }

    std::string m_script;
    std::string m_dir;
    std::string m_port;
    int m_databases = 0;
};

} // namespace ServerTest
