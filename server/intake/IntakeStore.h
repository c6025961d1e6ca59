// The help desk's database as the intake writes it: one transaction per message, statements
// with "?" placeholders and text values, each backend reading them in its own way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HelpZelvanni::Intake {

using Row = std::vector<std::optional<std::string>>;

class IntakeStore {
public:
    virtual ~IntakeStore() = default;
    // Starts a transaction that holds the tables it writes until it ends, so two intakes
    // never hand out the same intervention number.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Runs one statement; returns its rows as text (NULL as nullopt).
    virtual std::vector<Row> run(const std::string& sql,
                                 const std::vector<std::optional<std::string>>& values = {}) = 0;
};

// Throws std::runtime_error when the database cannot be opened.
std::unique_ptr<IntakeStore> openSqliteStore(const std::string& file);
std::unique_ptr<IntakeStore> openPostgresStore(const std::string& connInfo);

} // namespace HelpZelvanni::Intake
