// The PostgreSQL engine: the help desk's dialect translated to PostgreSQL's, each statement run
// in a read-only transaction with a statement time-out and its rows read one by one as they
// arrive, on a connection lent by a pool that every session with the same connection string
// shares.
#include "Backends.h"
#include "ServerError.h"
#include "SqlTranslator.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace Kestova::CloudDb::Server {

namespace {

// Type numbers of PostgreSQL's built-in types (pg_type), fixed across versions.
enum Oid : unsigned {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kNumeric = 1700,
};

// Connections one pool opens at most; a session waits for one within its time budget.
constexpr std::size_t kPoolSize = 8;

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

std::string primaryMessage(const PGresult* result, PGconn* conn) {
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string text = primary != nullptr ? primary : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string sqlState(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

Conn connect(const std::string& connInfo) {
    Conn conn(PQconnectdb(connInfo.c_str()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        std::string why = conn ? PQerrorMessage(conn.get()) : "memoria esaurita";
        while (!why.empty() && why.back() == '\n') {
            why.pop_back();
        }
        throw ServerError("Impossibile collegarsi al database PostgreSQL: " + why);
    }
    // Texts in UTF-8 and dates written as the help desk's texts are, whatever the server's
    // own settings.
    Result set(PQexec(conn.get(), "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
                                  "SET IntervalStyle = 'postgres'"));
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
        throw ServerError("Impossibile preparare il collegamento PostgreSQL: " +
                          primaryMessage(set.get(), conn.get()));
    }
    return conn;
}

class Pool {
public:
    explicit Pool(std::string connInfo) : m_connInfo(std::move(connInfo)) {}

    static std::shared_ptr<Pool> forConnInfo(const std::string& connInfo) {
        static std::mutex mutex;
        static std::map<std::string, std::shared_ptr<Pool>> pools;
        const std::lock_guard lock(mutex);
        auto& pool = pools[connInfo];
        if (!pool) {
            pool = std::make_shared<Pool>(connInfo);
        }
        return pool;
    }

    // A connection for one statement; given back with release, or dropped when it broke.
    Conn acquire(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [&] { return !m_idle.empty() || m_open < kPoolSize; })) {
            throw ServerError("Il database PostgreSQL è occupato: riprovare tra poco.");
        }
        if (!m_idle.empty()) {
            Conn conn = std::move(m_idle.back());
            m_idle.pop_back();
            return conn;
        }
        ++m_open;
        lock.unlock();
        try {
            return connect(m_connInfo);
        } catch (...) {
            lock.lock();
            --m_open;
            m_ready.notify_one();
            throw;
        }
    }

    void release(Conn conn) {
        const std::lock_guard lock(m_mutex);
        if (conn && PQstatus(conn.get()) == CONNECTION_OK &&
            PQtransactionStatus(conn.get()) == PQTRANS_IDLE) {
            m_idle.push_back(std::move(conn));
        } else {
            --m_open;
        }
        m_ready.notify_one();
    }

private:
    std::string m_connInfo;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Conn> m_idle;
    std::size_t m_open = 0; // lent and idle
};

// A lent connection, given back to its pool at the end of the statement however it ended.
class Lease {
public:
    Lease(Pool& pool, std::chrono::milliseconds wait) : m_pool(pool), m_conn(pool.acquire(wait)) {}
    ~Lease() { m_pool.release(std::move(m_conn)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return m_conn.get(); }

private:
    Pool& m_pool;
    Conn m_conn;
};

std::string declaredType(const PGresult* result, int column) {
    if (PQftable(result, column) == 0) {
        return {}; // a computed column, as SQLite declares none for it
    }
    const int mod = PQfmod(result, column);
    switch (PQftype(result, column)) {
    case kInt2:
        return "SMALLINT";
    case kInt4:
        return "INTEGER";
    case kInt8:
        return "BIGINT";
    case kFloat4:
    case kFloat8:
        return "REAL";
    case kNumeric:
        return "NUMERIC";
    case kBool:
        return "BOOLEAN";
    case kText:
        return "TEXT";
    case kVarchar:
        return mod >= 4 ? "VARCHAR(" + std::to_string(mod - 4) + ")" : "VARCHAR";
    case kBpchar:
        return mod >= 4 ? "CHAR(" + std::to_string(mod - 4) + ")" : "CHAR";
    case kTimestamp:
        return "DATETIME";
    case kDate:
        return "DATE";
    case kTime:
        return "TIME";
    case kBytea:
        return "BLOB";
    default:
        return "TEXT";
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// bytea arrives in its hex text form, "\x" and two digits a byte.
std::string decodeBytea(const char* text, std::size_t size) {
    std::string out;
    if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
        out.reserve((size - 2) / 2);
        for (std::size_t k = 2; k + 1 < size; k += 2) {
            out.push_back(static_cast<char>(hexDigit(text[k]) * 16 + hexDigit(text[k + 1])));
        }
    } else {
        out.assign(text, size);
    }
    return out;
}

void addCell(ResultSetBuilder& rows, const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column) != 0) {
        rows.addNull();
        return;
    }
    const char* text = PQgetvalue(result, row, column);
    const auto size = static_cast<std::size_t>(PQgetlength(result, row, column));
    switch (PQftype(result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
        std::int64_t value = 0;
        std::from_chars(text, text + size, value);
        rows.addInteger(value);
        break;
    }
    case kFloat4:
    case kFloat8:
    case kNumeric:
        rows.addReal(std::strtod(text, nullptr));
        break;
    case kBool:
        rows.addInteger(text[0] == 't' ? 1 : 0);
        break;
    case kBytea: {
        const std::string bytes = decodeBytea(text, size);
        rows.addBlob(bytes.data(), bytes.size());
        break;
    }
    default:
        rows.addText(text, size);
    }
}

// Ends the connection's transaction, whatever it did; its answer says nothing more.
void rollback(PGconn* conn) {
    const Result ended(PQexec(conn, "ROLLBACK"));
}

// A text parameter whose type the statement does not settle (CONCAT(@nome, ...)): the statement
// is run again with its texts declared as text.
class IndeterminateType : public ServerError {
public:
    using ServerError::ServerError;
};

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

class PostgresBackend : public DatabaseBackend {
public:
    explicit PostgresBackend(std::shared_ptr<Pool> pool) : m_pool(std::move(pool)) {}

    void executeScript(const std::string& sql) override {
        Lease lease(*m_pool, std::chrono::seconds(30));
        Result result(PQexec(lease.get(), sql.c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
            PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            const std::string why = primaryMessage(result.get(), lease.get());
            rollback(lease.get());
            throw ServerError("Errore SQL: " + why);
        }
    }

    void query(ResultSet& into, std::string_view sql, const std::vector<NamedValue>& parameters,
               std::size_t maxResultBytes, const StatementLimits& limits) override {
        ResultSetBuilder rows(into, maxResultBytes);
        TranslatedSql translated = translateTSql(sql, SqlDialect::Postgres);
        const std::string& text = translated.text;
        trimEnd(translated.text);
        trimEnd(translated.unorderedText);
        const auto first = text.find_first_not_of(" \t\r\n(");
        if (first == std::string::npos) {
            throw ServerError("Il testo SQL non contiene alcuna istruzione.");
        }
        const std::string keyword =
            upper(text.substr(first, text.find_first_of(" \t\r\n(", first) - first));
        if (keyword != "SELECT" && keyword != "WITH" && keyword != "VALUES") {
            throw ServerError(readOnlyRefusal("Il comando " + keyword + " non è consentito"));
        }

        // Values as text for PostgreSQL to read in the type the statement needs; blobs binary.
        std::vector<std::string> texts(translated.parameters.size());
        Values bound(translated.parameters.size());
        auto& [values, lengths, formats, types] = bound;
        for (std::size_t k = 0; k < translated.parameters.size(); ++k) {
            const BoundValue& value = requiredParameter(parameters, translated.parameters[k]);
            switch (value.kind) {
            case BoundValue::Kind::Null:
                continue;
            case BoundValue::Kind::Integer:
                texts[k] = std::to_string(value.integer);
                types[k] = kInt8;
                break;
            case BoundValue::Kind::Real: {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.17g", value.real);
                texts[k] = buffer;
                types[k] = kFloat8;
                break;
            }
            case BoundValue::Kind::Text:
                texts[k] = value.bytes;
                break;
            case BoundValue::Kind::Blob:
                texts[k] = value.bytes;
                types[k] = kBytea;
                formats[k] = 1;
                break;
            }
            values[k] = texts[k].data();
            lengths[k] = static_cast<int>(texts[k].size());
        }

        Lease lease(*m_pool, limits.timeBudget);
        try {
            run(lease.get(), translated, bound, rows, limits);
        } catch (const IndeterminateType&) {
            for (std::size_t k = 0; k < types.size(); ++k) {
                if (types[k] == 0 && values[k] != nullptr) {
                    types[k] = kText;
                }
            }
            ResultSetBuilder again(into, maxResultBytes);
            run(lease.get(), translated, bound, again, limits);
        }
    }

private:
    // The values of $1, $2, ... as libpq takes them.
    struct Values {
        explicit Values(std::size_t count)
            : values(count, nullptr), lengths(count, 0), formats(count, 0), types(count, 0) {}
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        std::vector<unsigned> types;
    };

    static void trimEnd(std::string& text) {
        while (!text.empty() &&
               (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back())) != 0)) {
            text.pop_back();
        }
    }

    static void run(PGconn* conn, const TranslatedSql& translated, const Values& bound,
                    ResultSetBuilder& rows, const StatementLimits& limits) {
        const std::string begin = "BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = " +
                                  std::to_string(limits.timeBudget.count());
        check(conn, Result(PQexec(conn, begin.c_str())), limits);
        try {
            // Ordered by numbers only, the rows come unordered as PostgreSQL joins them and the
            // server orders them as PostgreSQL would: nothing waits for a sort on its side,
            // which may spill a large answer to disk.
            if (!translated.unorderedText.empty() && numericKeys(conn, translated, bound, limits)) {
                fetchRows(conn, nullptr, bound, rows, limits);
                rows.orderRows(translated.tieKeys, translated.descendingKeys,
                               translated.hiddenColumns);
            } else {
                fetchRows(conn, &translated.text, bound, rows, limits);
                rows.orderTies(translated.tieKeys, translated.hiddenColumns);
            }
        } catch (...) {
            // Nothing of the statement stays: changed settings end with it.
            rollback(conn);
            throw;
        }
        rollback(conn);
    }

    // Prepares the statement without its ORDER BY, unnamed, and tells whether every key of the
    // order is a column of numbers, which the server orders exactly as PostgreSQL does.
    static bool numericKeys(PGconn* conn, const TranslatedSql& translated, const Values& bound,
                            const StatementLimits& limits) {
        check(conn,
              Result(PQprepare(conn, "", translated.unorderedText.c_str(),
                               static_cast<int>(bound.types.size()), bound.types.data())),
              limits);
        const Result description(PQdescribePrepared(conn, ""));
        check(conn, description, limits);
        return std::all_of(
            translated.tieKeys.begin(), translated.tieKeys.end(), [&](std::size_t column) {
                if (column >= static_cast<std::size_t>(PQnfields(description.get()))) {
                    return false;
                }
                const unsigned type = PQftype(description.get(), static_cast<int>(column));
                return type == kInt2 || type == kInt4 || type == kInt8 || type == kOid ||
                       type == kFloat4 || type == kFloat8;
            });
    }

    // The statement's text, or the unnamed prepared statement when text is null. Rows arrive one
    // at a time as PostgreSQL sends them, so converting them overlaps its work and the whole
    // answer is never held twice.
    static void fetchRows(PGconn* conn, const std::string* text, const Values& bound,
                          ResultSetBuilder& rows, const StatementLimits& limits) {
        const int count = static_cast<int>(bound.values.size());
        const int sent = text != nullptr
                             ? PQsendQueryParams(conn, text->c_str(), count, bound.types.data(),
                                                 bound.values.data(), bound.lengths.data(),
                                                 bound.formats.data(), 0)
                             : PQsendQueryPrepared(conn, "", count, bound.values.data(),
                                                   bound.lengths.data(), bound.formats.data(), 0);
        if (sent == 0 || PQsetSingleRowMode(conn) == 0) {
            throw ServerError("Errore SQL: " + primaryMessage(nullptr, conn));
        }
        Streaming streaming(conn);
        Result failure;
        bool described = false;
        while (Result part{PQgetResult(conn)}) {
            const ExecStatusType status = PQresultStatus(part.get());
            if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
                failure = std::move(part); // thrown once the connection is idle again
                continue;
            }
            if (!described) {
                for (int c = 0; c < PQnfields(part.get()); ++c) {
                    rows.addColumn(PQfname(part.get(), c), declaredType(part.get(), c));
                }
                described = true;
            }
            if (status == PGRES_SINGLE_TUPLE) {
                for (int c = 0; c < PQnfields(part.get()); ++c) {
                    addCell(rows, part.get(), 0, c);
                }
                rows.endRow();
            }
        }
        streaming.finished();
        if (failure) {
            check(conn, failure.get(), limits);
        }
    }

    // A statement left while its rows still arrive (the answer outgrew its memory) is cancelled
    // and its remaining results read, so the connection goes back to its pool usable.
    class Streaming {
    public:
        explicit Streaming(PGconn* conn) : m_conn(conn) {}
        ~Streaming() {
            if (m_conn == nullptr) {
                return;
            }
            if (PGcancel* cancel = PQgetCancel(m_conn)) {
                char why[256];
                PQcancel(cancel, why, sizeof why);
                PQfreeCancel(cancel);
            }
            while (Result(PQgetResult(m_conn))) {
            }
        }
        Streaming(const Streaming&) = delete;
        Streaming& operator=(const Streaming&) = delete;
        void finished() { m_conn = nullptr; }

    private:
        PGconn* m_conn;
    };

    static void check(PGconn* conn, const Result& result, const StatementLimits& limits) {
        check(conn, result.get(), limits);
    }

    static void check(PGconn* conn, const PGresult* result, const StatementLimits& limits) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return;
        }
        const std::string state = sqlState(result);
        if (state == "57014") {
            const auto ms = limits.timeBudget.count();
            throw ServerError(
                "L'istruzione ha superato il tempo massimo di " +
                (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                " ed è stata interrotta.");
        }
        if (state == "42P18") {
            throw IndeterminateType(primaryMessage(result, conn));
        }
        if (state == "25006") {
            throw ServerError(readOnlyRefusal("Un'istruzione che scrive non è consentita"));
        }
        const std::string why = primaryMessage(result, conn);
        if (why.find("multiple commands") != std::string::npos) {
            throw ServerError("Il testo SQL deve contenere una sola istruzione.");
        }
        throw ServerError("Errore SQL: " + why);
    }

    std::shared_ptr<Pool> m_pool;
};

} // namespace

namespace {

// A role that may read or write the server's files or run programs there lets every client do
// so with a SELECT (pg_read_file and the like): a read-only transaction does not stop that. Said
// once per connection string, on standard error whether or not the log is on.
void warnIfPrivileged(PGconn* conn, const std::string& connInfo) {
    static std::mutex mutex;
    static std::set<std::string> checked;
    {
        const std::lock_guard lock(mutex);
        if (!checked.insert(connInfo).second) {
            return;
        }
    }
    Result role(PQexec(conn, "SELECT current_user, rolsuper"
                             " OR pg_has_role(current_user, 'pg_read_server_files', 'MEMBER')"
                             " OR pg_has_role(current_user, 'pg_write_server_files', 'MEMBER')"
                             " OR pg_has_role(current_user, 'pg_execute_server_program', 'MEMBER')"
                             " FROM pg_catalog.pg_roles WHERE rolname = current_user"));
    if (PQresultStatus(role.get()) != PGRES_TUPLES_OK || PQntuples(role.get()) != 1 ||
        std::string_view(PQgetvalue(role.get(), 0, 1)) != "t") {
        return;
    }
    std::cerr << "clouddb-server: attenzione: il ruolo PostgreSQL \""
              << PQgetvalue(role.get(), 0, 0)
              << "\" è superutente o può usare i file del server, e i client potrebbero leggerli "
                 "con le loro istruzioni: collegare il server con un ruolo che può solo leggere "
                 "le tabelle."
              << std::endl;
}

} // namespace

std::unique_ptr<DatabaseBackend> openPostgresBackend(const std::string& connInfo) {
    std::shared_ptr<Pool> pool = Pool::forConnInfo(connInfo);
    // A database that cannot be reached refuses the login, not the first statement after it.
    {
        const Lease probe(*pool, std::chrono::seconds(10));
        warnIfPrivileged(probe.get(), connInfo);
    }
    return std::make_unique<PostgresBackend>(std::move(pool));
}

bool initPostgresDatabase(const std::string& connInfo, const std::vector<std::string>& scripts) {
    Conn conn = connect(connInfo);
    Result tables(PQexec(conn.get(), "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname "
                                     "NOT IN ('pg_catalog', 'information_schema')"));
    if (PQresultStatus(tables.get()) != PGRES_TUPLES_OK) {
        throw ServerError("Errore SQL: " + primaryMessage(tables.get(), conn.get()));
    }
    if (std::string(PQgetvalue(tables.get(), 0, 0)) != "0") {
        return false;
    }
    for (const std::string& script : scripts) {
        const std::string translated = translateTSql(script, SqlDialect::Postgres, true).text;
        Result result(PQexec(conn.get(), translated.c_str()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
            PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            throw ServerError("Errore SQL nello script iniziale: " +
                              primaryMessage(result.get(), conn.get()));
        }
    }
    return true;
}

} // namespace Kestova::CloudDb::Server
