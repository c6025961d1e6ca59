// The intake's writes to a PostgreSQL database over one libpq connection; "?" placeholders
// become $1, $2... and every value travels as text for the server to read in the column's type.
#include "IntakeStore.h"

#include <libpq-fe.h>

#include <stdexcept>

namespace HelpZelvanni::Intake {

namespace {

// Deleters that let unique_ptr end the connection with PQfinish and free each result with PQclear,
// so an exception thrown partway through a call still releases them.
struct Finisher {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct Clearer {
    void operator()(PGresult* result) const { PQclear(result); }
};

// The intake's own statements hold no "?" inside a literal, so a plain scan is enough.
std::string numberedPlaceholders(const std::string& sql) {
    std::string out;
    // Placeholders are counted left to right, so "VALUES (?, ?)" becomes "VALUES ($1, $2)",
    // matching the order of the values that run() passes.
    int next = 0;
    for (const char c : sql) {
        if (c == '?') {
            out += '$' + std::to_string(++next);
        } else {
            out += c;
        }
    }
    return out;
}

class PostgresStore : public IntakeStore {
public:
    // m_conn owns the connection before the body runs, so when the status check throws, the
    // member's destructor still calls PQfinish on the failed handle.
    explicit PostgresStore(const std::string& connInfo) : m_conn(PQconnectdb(connInfo.c_str())) {
        if (PQstatus(m_conn.get()) != CONNECTION_OK) {
            throw std::runtime_error(std::string("Impossibile collegarsi a PostgreSQL: ") +
                                     PQerrorMessage(m_conn.get()));
        }
    }

    void begin() override {
        run("BEGIN", {});
        // Numbers are handed out as MAX + 1: one intake at a time may do so.
        run("LOCK TABLE GATInterventi, GATattivita, GATMessaggi IN SHARE ROW EXCLUSIVE MODE", {});
    }
    void commit() override { run("COMMIT", {}); }
    void rollback() override {
        // ROLLBACK is sent only when a transaction is open or has failed. Its result is freed at
        // once and not checked, so this path throws nothing.
        if (PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE) {
            std::unique_ptr<PGresult, Clearer>(PQexec(m_conn.get(), "ROLLBACK"));
        }
    }

    std::vector<Row> run(const std::string& sql,
                         const std::vector<std::optional<std::string>>& values) override {
        // Each value goes as text with no declared type, for the server to infer. An empty
        // optional becomes a null pointer, which libpq sends as SQL NULL.
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const auto& value : values) {
            pointers.push_back(value ? value->c_str() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
        // Result format 0 means every column comes back as text. PQexecParams runs a single
        // statement.
        const std::unique_ptr<PGresult, Clearer> result(PQexecParams(
            m_conn.get(), numberedPlaceholders(sql).c_str(), static_cast<int>(values.size()),
            nullptr, pointers.data(), lengths.data(), nullptr, 0));
        // A null result (out of memory) reads as PGRES_FATAL_ERROR. Its missing primary message
        // then falls back to the connection's error text.
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
            throw std::runtime_error(std::string("Errore SQL: ") +
                                     (primary != nullptr ? primary : PQerrorMessage(m_conn.get())));
        }
        std::vector<Row> rows;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            Row row;
            for (int c = 0; c < PQnfields(result.get()); ++c) {
                // A NULL column gets a default-constructed entry. Other values are copied with
                // PQgetlength, so their length does not depend on a terminating zero.
                if (PQgetisnull(result.get(), r, c) != 0) {
                    row.emplace_back();
                } else {
                    row.emplace_back(
                        std::string(PQgetvalue(result.get(), r, c),
                                    static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    std::unique_ptr<PGconn, Finisher> m_conn;
};

} // namespace

std::unique_ptr<IntakeStore> openPostgresStore(const std::string& connInfo) {
    return std::make_unique<PostgresStore>(connInfo);
}

} // namespace HelpZelvanni::Intake
