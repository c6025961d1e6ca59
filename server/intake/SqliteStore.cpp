// The intake's writes to the demo's SQLite file. A busy file is waited for, since the server
// may be reading it at the same moment.
#include "IntakeStore.h"

#include <sqlite3.h>

#include <stdexcept>

namespace HelpZelvanni::Intake {

namespace {

// Deleters for unique_ptr. sqlite3_finalize releases the prepared statement on every way out of
// run(), including a throw from fail().
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class SqliteStore : public IntakeStore {
public:
    explicit SqliteStore(const std::string& file) {
        sqlite3* db = nullptr;
        // There is no SQLITE_OPEN_CREATE flag, so a missing file is an error rather than a new
        // empty database.
        const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The handle is owned before the check because SQLite can hand one back even when opening
        // fails, and that handle still has to be closed.
        m_db.reset(db);
        if (rc != SQLITE_OK) {
            throw std::runtime_error("Impossibile aprire il database " + file + ": " +
                                     (db != nullptr ? sqlite3_errmsg(db) : "memoria esaurita"));
        }
        // Waits up to 10 seconds for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db, 10000);
        // Foreign keys are off by default in SQLite, and the setting is per connection, so each
        // store turns them on.
        run("PRAGMA foreign_keys = ON", {});
    }

    // IMMEDIATE takes the write lock at BEGIN, so a second intake waits here rather than failing
    // later at its first write.
    void begin() override { run("BEGIN IMMEDIATE", {}); }
    void commit() override { run("COMMIT", {}); }
    void rollback() override {
        // A zero autocommit means a transaction is open. Otherwise there is nothing to roll back,
        // and ROLLBACK would fail.
        if (sqlite3_get_autocommit(m_db.get()) == 0) {
            run("ROLLBACK", {});
        }
    }

    std::vector<Row> run(const std::string& sql,
                         const std::vector<std::optional<std::string>>& values) override {
        sqlite3_stmt* raw = nullptr;
        // Only the first statement in sql is compiled, since the tail is not asked for.
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), static_cast<int>(sql.size()), &raw,
                               nullptr) != SQLITE_OK) {
            fail();
        }
        const std::unique_ptr<sqlite3_stmt, Finalizer> statement(raw);
        for (std::size_t k = 0; k < values.size(); ++k) {
            const int index = static_cast<int>(k) + 1;
            // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the
            // bound values need not outlive the call.
            const int rc =
                values[k] ? sqlite3_bind_text(raw, index, values[k]->data(),
                                              static_cast<int>(values[k]->size()), SQLITE_TRANSIENT)
                          : sqlite3_bind_null(raw, index);
            if (rc != SQLITE_OK) {
                fail();
            }
        }
        std::vector<Row> rows;
        while (true) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) {
                return rows;
            }
            if (rc != SQLITE_ROW) {
                fail();
            }
            Row row;
            for (int c = 0; c < sqlite3_column_count(raw); ++c) {
                if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count
                    // is that of the value's text form.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                    row.emplace_back(
                        std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
                }
            }
            rows.push_back(std::move(row));
        }
    }

private:
    [[noreturn]] void fail() {
        throw std::runtime_error(std::string("Errore SQL: ") + sqlite3_errmsg(m_db.get()));
    }
    std::unique_ptr<sqlite3, Closer> m_db;
};

} // namespace

std::unique_ptr<IntakeStore> openSqliteStore(const std::string& file) {
    return std::make_unique<SqliteStore>(file);
}

} // namespace HelpZelvanni::Intake
