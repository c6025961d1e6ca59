// The SQLite engine: the help desk's dialect translated to SQLite's, run under an authorizer
// that lets a statement read the account's own tables and nothing else, within SQLite's limits
// and a time budget.
#include "Backends.h"
#include "ServerError.h"
#include "SqlTranslator.h"
#include "TSqlFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace Kestova::CloudDb::Server {

namespace {

// Finalizes a prepared statement on every exit path, including the throws in prepare and query.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Also closes a handle that SQLite returned from a failed open, which openConnection relies on
// when it throws.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

// Reads the connection's most recent error, so it must be called before any other call on db can
// replace that message.
[[noreturn]] void sqlFailure(sqlite3* db) {
    throw ServerError(std::string("Errore SQL: ") + sqlite3_errmsg(db));
}

// Upper-cases byte by byte. The unsigned char cast keeps bytes above 127 from reaching toupper as
// negative values.
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Read-only pragmas about the database's own tables; every other pragma is refused, since many
// write, change the link's behaviour or reveal where the server keeps its files.
bool readOnlyPragma(const std::string& name) {
    static constexpr std::string_view kAllowed[] = {
        "table_info", "table_xinfo", "index_list", "index_info", "index_xinfo", "foreign_key_list"};
    return std::find(std::begin(kAllowed), std::end(kAllowed), name) != std::end(kAllowed);
}

// Functions that reach outside the database (the others compute on values only).
bool touchesFiles(const std::string& name) {
    static constexpr std::string_view kRefused[] = {"load_extension", "readfile", "writefile",
                                                    "edit", "fts3_tokenizer"};
    return std::find(std::begin(kRefused), std::end(kRefused), name) != std::end(kRefused);
}

class SqliteBackend : public DatabaseBackend {
public:
    // Takes ownership of an open connection, registers the tsql_ functions on it, and then
    // tightens it before any statement runs.
    explicit SqliteBackend(Connection connection) : m_db(std::move(connection)) {
        registerTSqlFunctions(m_db.get());
        sqlite3* db = m_db.get();
        // What one statement may build or name; nothing may be attached at all.
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
        // 256 << 20 is 268435456 bytes for any string or blob; the 1 << 20 below allows 1 MiB of
        // SQL text.
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 256 << 20);
        sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
        sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 2000);
        sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 1000);
        sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 500);
        // Caps the number of virtual-machine instructions in one compiled program, so an oversized
        // statement is refused rather than run.
        sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 250000);
        sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 255);
        sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50000);
        sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 1000);
        sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
        // Zero worker threads keeps every sort on the calling thread.
        sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
        // Extension loading is switched off at connection level, on top of the authorizer's
        // refusal of load_extension. With trusted schema off, views and triggers may only call
        // functions marked innocuous.
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // Sorts and temporary indexes stay in memory: a statement never writes a file.
        executeScript("PRAGMA temp_store = MEMORY;");
    }

    // Runs every statement in sql with neither authorizer nor deadline, because no Guard is
    // active. SQLite's message from sqlite3_exec is preferred and is freed before the throw.
    void executeScript(const std::string& sql) override {
        char* error = nullptr;
        if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : sqlite3_errmsg(m_db.get());
            sqlite3_free(error);
            throw ServerError("Errore SQL: " + message);
        }
    }

    // Translates, guards, prepares, binds, and then steps every row into the builder. The
    // statement is declared after the Guard, so it is finalized before the Guard removes its
    // callbacks.
    void query(ResultSet& result, std::string_view sql, const std::vector<NamedValue>& parameters,
               std::size_t maxResultBytes, const StatementLimits& limits) override {
        ResultSetBuilder rows(result, maxResultBytes);
        const TranslatedSql translation = translateTSql(sql, SqlDialect::Sqlite);
        const std::string& translated = translation.text;
        sqlite3* db = m_db.get();
        // Must come before prepare, because the authorizer runs while the statement is compiled.
        Guard guard(*this, limits);
        Statement statement = prepare(translated);

        const int count = sqlite3_bind_parameter_count(statement.get());
        // Bind indexes are 1-based. ":customer" and "@customer" both look up "customer", since
        // name + 1 drops the prefix character. "?" and "?3" are refused.
        for (int index = 1; index <= count; ++index) {
            const char* name = sqlite3_bind_parameter_name(statement.get(), index);
            if (name == nullptr || name[0] == '?') {
                throw ServerError("Parametri senza nome non ammessi: usare :nome o @nome.");
            }
            bindValue(statement.get(), index, requiredParameter(parameters, name + 1));
        }

        // Names and declared types are read once, before stepping. An expression column has no
        // declared type and gets "".
        const int columns = sqlite3_column_count(statement.get());
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(statement.get(), c);
            const char* declared = sqlite3_column_decltype(statement.get(), c);
            rows.addColumn(name != nullptr ? name : "", declared != nullptr ? declared : "");
        }
        while (true) {
            // SQLITE_INTERRUPT with m_timedOut set means progress stopped the statement at the
            // deadline. Any other error goes through sqlFailure.
            const int rc = sqlite3_step(statement.get());
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                if (rc == SQLITE_INTERRUPT && m_timedOut) {
                    throw ServerError("L'istruzione ha superato il tempo massimo di " +
                                      budgetText(limits) + " ed è stata interrotta.");
                }
                sqlFailure(db);
            }
            for (int c = 0; c < columns; ++c) {
                // The type is chosen per value, not per column, because SQLite typing is dynamic:
                // one column may hold integers in some rows and text in others.
                switch (sqlite3_column_type(statement.get(), c)) {
                case SQLITE_INTEGER:
                    rows.addInteger(sqlite3_column_int64(statement.get(), c));
                    break;
                case SQLITE_FLOAT:
                    rows.addReal(sqlite3_column_double(statement.get(), c));
                    break;
                case SQLITE_TEXT: {
                    const auto* text =
                        reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c));
                    rows.addText(
                        text, static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), c)));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* blob =
                        static_cast<const char*>(sqlite3_column_blob(statement.get(), c));
                    rows.addBlob(
                        blob, static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), c)));
                    break;
                }
                default:
                    rows.addNull();
                }
            }
            rows.endRow();
        }
        // The tie keys and hidden columns from the translation are handed over only after the last
        // row.
        rows.orderTies(translation.tieKeys, translation.hiddenColumns);
    }

private:
    // Authorizer and time budget for the length of one statement, prepared and stepped;
    // scripts run without them.
    class Guard {
    public:
        // Clears the previous statement's refusal and timeout, and starts the deadline now, so the
        // budget covers preparing and stepping. The progress handler runs every 1000 instructions.
        Guard(SqliteBackend& backend, const StatementLimits& limits) : m_backend(backend) {
            sqlite3* db = backend.m_db.get();
            backend.m_refusal.clear();
            backend.m_timedOut = false;
            backend.m_deadline = std::chrono::steady_clock::now() + limits.timeBudget;
            sqlite3_set_authorizer(db, &SqliteBackend::authorize, &backend);
            sqlite3_progress_handler(db, 1000, &SqliteBackend::progress, &backend);
        }
        // Removes both callbacks, so later executeScript calls run unrestricted.
        ~Guard() {
            sqlite3_set_authorizer(m_backend.m_db.get(), nullptr, nullptr);
            sqlite3_progress_handler(m_backend.m_db.get(), 0, nullptr, nullptr);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        SqliteBackend& m_backend;
    };

    // Shows whole seconds when exact: 5000 gives "5 s", and 2500 gives "2500 ms".
    static std::string budgetText(const StatementLimits& limits) {
        const auto ms = limits.timeBudget.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    // Screens the leading keyword first, then prepares with the authorizer active, then insists on
    // a single statement, and finally asks SQLite whether the statement writes.
    Statement prepare(const std::string& translated) {
        sqlite3* db = m_db.get();
        // Only statements that read; the authorizer below stops what hides inside one.
        const auto first = translated.find_first_not_of(" \t\r\n(");
        const auto last = translated.find_first_of(" \t\r\n(;", first);
        const std::string keyword = first == std::string::npos
                                        ? std::string()
                                        : upper(translated.substr(first, last - first));
        if (!keyword.empty() && keyword != "SELECT" && keyword != "WITH" && keyword != "VALUES" &&
            keyword != "PRAGMA") {
            throw ServerError(readOnlyRefusal("Il comando " + keyword + " non è consentito"));
        }
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // The length includes the terminating NUL, which lets SQLite use the text without copying
        // it.
        const int rc = sqlite3_prepare_v2(db, translated.c_str(),
                                          static_cast<int>(translated.size()) + 1, &raw, &tail);
        Statement statement(raw);
        if (rc != SQLITE_OK) {
            // When the authorizer denied an action, its reason replaces SQLite's generic message.
            if (!m_refusal.empty()) {
                throw ServerError(m_refusal);
            }
            sqlFailure(db);
        }
        // SQLITE_OK with no statement means the text held only blanks or comments.
        if (!statement) {
            throw ServerError("Il testo SQL non contiene alcuna istruzione.");
        }
        // One statement per command: a second one would run unseen by the client.
        for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
            // Only ';' and whitespace may follow, so "SELECT 1;;" passes, while any other
            // character after the first statement is refused.
            if (*p != ';' && std::isspace(static_cast<unsigned char>(*p)) == 0) {
                throw ServerError("Il testo SQL deve contenere una sola istruzione.");
            }
        }
        // The last check, which catches writes that the keyword screen lets through, such as a
        // WITH that wraps one.
        if (sqlite3_stmt_readonly(statement.get()) == 0) {
            throw ServerError(readOnlyRefusal("Un'istruzione che scrive non è consentita"));
        }
        return statement;
    }

    static int authorize(void* self, int action, const char* a, const char* b, const char* dbName,
                         const char* /*trigger*/) {
        auto& backend = *static_cast<SqliteBackend*>(self);
        const std::string first = a != nullptr ? a : "";
        const std::string second = b != nullptr ? b : "";
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ:
            // No database name for a table read without its columns (count(*)); nothing but
            // main can be there, since nothing can be attached or created.
            if (dbName == nullptr || std::strcmp(dbName, "main") == 0) {
                return SQLITE_OK;
            }
            backend.m_refusal = readOnlyRefusal(
                "La lettura di un database diverso da quello collegato non è consentita");
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            if (!touchesFiles(second)) {
                return SQLITE_OK;
            }
            backend.m_refusal = readOnlyRefusal("La funzione " + second + " non è consentita");
            return SQLITE_DENY;
        case SQLITE_PRAGMA:
            if (readOnlyPragma(first) && !second.empty()) {
                return SQLITE_OK;
            }
            backend.m_refusal = readOnlyRefusal("PRAGMA " + first + " non è consentito");
            return SQLITE_DENY;
        case SQLITE_ATTACH:
            // An attach reported with an empty file name is named VACUUM in the message.
            backend.m_refusal = readOnlyRefusal(std::string(first.empty() ? "VACUUM" : "ATTACH") +
                                                " non è consentito");
            return SQLITE_DENY;
        case SQLITE_DETACH:
            backend.m_refusal = readOnlyRefusal("DETACH non è consentito");
            return SQLITE_DENY;
        default:
            backend.m_refusal =
                readOnlyRefusal("L'operazione richiesta dall'istruzione non è consentita");
            return SQLITE_DENY;
        }
    }

    // SQLite calls this every 1000 instructions, and a non-zero return interrupts the statement.
    // m_timedOut lets query tell the deadline apart from other interrupts.
    static int progress(void* self) {
        auto& backend = *static_cast<SqliteBackend*>(self);
        if (std::chrono::steady_clock::now() < backend.m_deadline) {
            return 0;
        }
        backend.m_timedOut = true;
        return 1;
    }

    // SQLITE_TRANSIENT makes SQLite copy text and blobs at bind time. Both are bound with an
    // explicit byte count, so embedded NULs are kept.
    void bindValue(sqlite3_stmt* statement, int index, const BoundValue& value) {
        int rc = SQLITE_OK;
        switch (value.kind) {
        case BoundValue::Kind::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case BoundValue::Kind::Integer:
            rc = sqlite3_bind_int64(statement, index, value.integer);
            break;
        case BoundValue::Kind::Real:
            rc = sqlite3_bind_double(statement, index, value.real);
            break;
        case BoundValue::Kind::Text:
            rc = sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case BoundValue::Kind::Blob:
            rc = sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(),
                                     SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) {
            sqlFailure(m_db.get());
        }
    }

    Connection m_db;
    std::string m_refusal; // why the authorizer refused the statement being prepared
    // Set only by progress and cleared by each Guard.
    bool m_timedOut = false;
    // The moment from which progress interrupts the statement.
    std::chrono::steady_clock::time_point m_deadline;
};

// Adds NOMUTEX, so one connection must not be used by two threads at once. A null handle after a
// failure means SQLite could not allocate one.
Connection openConnection(const char* name, int flags, const std::string& failure) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name, &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        throw ServerError(failure + ": " +
                          std::string(raw != nullptr ? sqlite3_errmsg(raw) : "memoria esaurita"));
    }
    return db;
}

} // namespace

// Must run before SQLite initializes or any connection opens, since sqlite3_config is refused
// after that.
void configureSqliteProcess() {
    // SQLite's allocation statistics take a global lock on every allocation, which the server
    // never reads and its concurrent sessions would contend for.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Opening read-only requires the file to exist. mmap_size is 268435456 bytes, and a negative
// cache_size counts KiB, so -32768 gives 32 MiB.
std::unique_ptr<DatabaseBackend> openSqliteFile(const std::filesystem::path& file) {
    Connection db = openConnection(file.string().c_str(), SQLITE_OPEN_READONLY,
                                   "Impossibile aprire il database");
    // Nothing writes the file, so mapping it is safe and spares a copy of every page read; a
    // larger page cache keeps a repeated statement's tables in memory between answers.
    sqlite3_exec(db.get(), "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -32768;", nullptr,
                 nullptr, nullptr);
    return std::make_unique<SqliteBackend>(std::move(db));
}

// A private, empty database that exists only as long as the backend does.
std::unique_ptr<DatabaseBackend> openSqliteMemory() {
    return std::make_unique<SqliteBackend>(
        openConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                       "Impossibile creare il database in memoria"));
}

// Opens the file for writing, and creates it if it does not exist.
std::unique_ptr<DatabaseBackend> createSqliteFile(const std::filesystem::path& file) {
    return std::make_unique<SqliteBackend>(
        openConnection(file.string().c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                       "Impossibile creare il database " + file.string()));
}

} // namespace Kestova::CloudDb::Server
