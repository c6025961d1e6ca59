// The database engines behind Database: an SQLite file (the embedded default) and a PostgreSQL
// server. Only Database.cpp and the engines' own units include this.
#pragma once

#include "Database.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Kestova::CloudDb::Server {

void configureSqliteProcess();
// Read-only, guarded: only reads of this file's own tables pass.
std::unique_ptr<DatabaseBackend> openSqliteFile(const std::filesystem::path& file);
// Writable by executeScript, guarded like a file for query.
std::unique_ptr<DatabaseBackend> openSqliteMemory();
// Created if missing and writable, for loading scripts.
std::unique_ptr<DatabaseBackend> createSqliteFile(const std::filesystem::path& file);

std::unique_ptr<DatabaseBackend> openPostgresBackend(const std::string& connInfo);
bool initPostgresDatabase(const std::string& connInfo, const std::vector<std::string>& scripts);

} // namespace Kestova::CloudDb::Server
