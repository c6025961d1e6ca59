// Opening the interventions statement from a running clouddb-server into a TXCloudQuery, timed
// from the call to the last row in the table, beside two yardsticks: psql fetching the same rows
// from a PostgreSQL server (by the same statement, and from a table already holding them), and
// zlib compress plus inflate of the same data payload.
// run-query-bench.sh starts the servers and passes them in through the environment:
//   HZ_QB_PORT  port of clouddb-server on 127.0.0.1 (SQLite)
//   HZ_QB_PG_PORT  port of a second clouddb-server on the same data in PostgreSQL (optional)
//   HZ_QB_PG_CONNINFO  that PostgreSQL database, for timing its statement stage in this process
//               and for psql running the same statement
//   HZ_QB_SQL   file with the statement (its @pivacli@ is replaced by the demo VAT number)
//   HZ_QB_ROWS  rows the statement must yield
//   HZ_QB_PSQL  psql program (PGHOST, PGPORT, PGUSER, PGDATABASE set); psql is skipped without it
//   HZ_QB_DB    the server's SQLite file, for timing the server's own stages in this process
//   HZ_QB_TLS_PORT, HZ_QB_CA_FILE  a second clouddb-server on the same file serving TLS, and
//               the authority of its certificate; the TLS opens are skipped without them
// Two helper modes run instead of the benchmarks:
//   --pg-load FILE  writes a psql script that creates and fills a table with the query's rows
//   --pg-tables FILE  writes a psql script that creates the server's tables on PostgreSQL and
//                     copies every row of HZ_QB_DB into them
//   --memory MODE   opens once with the mode's ordinal and prints the memory per row
#include "CloudDb.h"
#include "CloudDbCrypt.h"
#include "Database.h"
#include "ResultEncoding.h"
#include "SqlTranslator.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace Kestova::CloudDb;

namespace {

constexpr const char* kVatLiteral = "'01234567890'";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::vector<std::string> StatementLines() {
    std::ifstream in(Env("HZ_QB_SQL"), std::ios::binary);
    if (!in)
        throw std::runtime_error("HZ_QB_SQL non leggibile");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto at = line.find("@pivacli@"); at != std::string::npos)
            line.replace(at, 9, kVatLiteral);
        lines.push_back(line);
    }
    return lines;
}

int ExpectedRows() {
    return std::atoi(Env("HZ_QB_ROWS").c_str());
}

// One open connection per mode and server for the whole run; its opening is not part of the
// figure. Servers: 0 SQLite, 1 PostgreSQL, 2 SQLite over TLS.
enum Served { kSqlite = 0, kPostgres = 1, kTls = 2 };
const char* PortVariable(int server) {
    static const char* const names[] = {"HZ_QB_PORT", "HZ_QB_PG_PORT", "HZ_QB_TLS_PORT"};
    return names[server];
}
TXCloudConnection& Connection(TCloudDbTcpIpEncryptionType mode, int server = kSqlite) {
    static std::unique_ptr<TXCloudConnection> slots[3][4];
    auto& slot = slots[server][static_cast<int>(mode)];
    if (!slot) {
        slot = std::make_unique<TXCloudConnection>();
        slot->SetConnectionName("QB" + std::to_string(server) +
                                std::to_string(static_cast<int>(mode)));
        slot->SetHost("127.0.0.1");
        slot->SetPort(std::atoi(Env(PortVariable(server)).c_str()));
        if (server == kTls)
            slot->SetTls({true, Env("HZ_QB_CA_FILE")});
        slot->SetDatabaseName("Help_Zelvanni");
        slot->SetUserName("help_zelvanni");
        slot->SetPassword("%91!~~Rm");
        slot->SetEncryptionType(mode);
        slot->SetMinCompressSize(2048);
        slot->Open();
    }
    return *slot;
}

// What the interventions window does: a fresh query on the statement, opened (METADATA, and
// SELECT when the rows did not come with it), then the last row reached.
std::unique_ptr<TXCloudQuery> OpenQuery(TCloudDbTcpIpEncryptionType mode,
                                        const std::vector<std::string>& sql, int server = kSqlite) {
    auto query = std::make_unique<TXCloudQuery>();
    query->SetConnectionName(Connection(mode, server).ConnectionName());
    query->SetSQL(sql);
    query->Open();
    query->Last();
    return query;
}

void BM_QueryOpen(benchmark::State& state) {
    const auto mode = static_cast<TCloudDbTcpIpEncryptionType>(state.range(0));
    const int server = static_cast<int>(state.range(1));
    if (server != kSqlite && Env(PortVariable(server)).empty()) {
        state.SkipWithError(server == kPostgres ? "HZ_QB_PG_PORT non impostato"
                                                : "HZ_QB_TLS_PORT non impostato");
        return;
    }
    const auto sql = StatementLines();
    for (auto _ : state) {
        auto query = OpenQuery(mode, sql, server);
        state.PauseTiming();
        if (query->RecordCount() != ExpectedRows()) {
            state.SkipWithError("numero di righe inatteso");
            break;
        }
        query.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = ExpectedRows();
}

// The data payload of the statement exactly as the server sends it before the envelope.
const Bytes& Payload() {
    static const Bytes payload = [] {
        TXCloudQuery query;
        query.SetConnectionName(Connection(TCloudDbTcpIpEncryptionType::etNone).ConnectionName());
        query.SetSQL(StatementLines());
        query.Prepare();
        if (query.PrefetchedData().empty())
            throw std::runtime_error("il server non manda le righe con i metadati (versione 100?)");
        return query.PrefetchedData().Flatten();
    }();
    return payload;
}

void BM_ZlibCompressInflate(benchmark::State& state) {
    const Bytes& plain = Payload();
    Bytes packed(compressBound(static_cast<uLong>(plain.size())));
    Bytes unpacked(plain.size());
    for (auto _ : state) {
        uLongf packedLen = static_cast<uLongf>(packed.size());
        if (compress(packed.data(), &packedLen, plain.data(), static_cast<uLong>(plain.size())) !=
            Z_OK) {
            state.SkipWithError("compress");
            break;
        }
        uLongf len = static_cast<uLongf>(unpacked.size());
        if (uncompress(unpacked.data(), &len, packed.data(), packedLen) != Z_OK ||
            len != plain.size()) {
            state.SkipWithError("uncompress");
            break;
        }
        benchmark::DoNotOptimize(unpacked.data());
        state.counters["payload_bytes"] = static_cast<double>(plain.size());
        state.counters["packed_bytes"] = static_cast<double>(packedLen);
    }
}

// What etEncryptAndCompress adds to the same payload without the network: the server's envelope
// and the client's opening of it, as its transport opens the rows' stream for their reader.
void BM_EnvelopeRoundTrip(benchmark::State& state) {
    const Bytes& plain = Payload();
    TCloudDbCrypt crypt("Zelvanni2026Key");
    crypt.EncryptionType = TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
    crypt.MinCompressSize = 2048;
    std::size_t packed = 0;
    for (auto _ : state) {
        Bytes stream = crypt.Encode(plain);
        packed = stream.size();
        ChunkedBytes opened = crypt.DecodeChunked(std::move(stream));
        if (opened.size() != plain.size()) {
            state.SkipWithError("envelope");
            break;
        }
        benchmark::DoNotOptimize(opened);
    }
    state.counters["payload_bytes"] = static_cast<double>(plain.size());
    state.counters["packed_bytes"] = static_cast<double>(packed);
}

// The server's work for one answer, stage by stage, without the network: 0 running the
// statement in SQLite, 1 choosing the fields from the rows, 2 encoding the data payload,
// 3 running the statement in PostgreSQL.
void BM_ServerStage(benchmark::State& state) {
    const std::string file = Env("HZ_QB_DB");
    const std::string pg = Env("HZ_QB_PG_CONNINFO");
    if (file.empty() || (state.range(0) == 3 && pg.empty())) {
        state.SkipWithError("HZ_QB_DB o HZ_QB_PG_CONNINFO non impostato");
        return;
    }
    std::string sql;
    for (const auto& line : StatementLines())
        sql += line + "\r\n";
    auto db = state.range(0) == 3 ? Server::Database::openPostgres(pg)
                                  : Server::Database::openReadOnly(file);
    const auto rows = db.query(sql);
    const auto fields = Server::describeColumns(rows);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(db.query(sql).rowCount());
            break;
        case 1:
            benchmark::DoNotOptimize(Server::describeColumns(rows));
            break;
        case 2:
            benchmark::DoNotOptimize(Server::encodeData(rows, fields).size());
            break;
        default:
            benchmark::DoNotOptimize(db.query(sql).rowCount());
        }
    }
    state.counters["rows"] = static_cast<double>(rows.rowCount());
}

// psql fetching every row and throwing its output away (-A -t -o /dev/null), timed from the
// start of its process to its exit: 0 the already-joined table of the same rows, 1 the
// interventions statement itself as the server translates it for PostgreSQL, on the same tables
// the second clouddb-server reads (HZ_QB_PG_CONNINFO).
void BM_Psql(benchmark::State& state) {
    const std::string psql = Env("HZ_QB_PSQL");
    const bool statement = state.range(0) == 1;
    if (psql.empty() || (statement && Env("HZ_QB_PG_CONNINFO").empty())) {
        state.SkipWithError("HZ_QB_PSQL o HZ_QB_PG_CONNINFO non impostato");
        return;
    }
    std::vector<std::string> args = {psql, "-X", "-q", "-A", "-t", "-o", "/dev/null"};
    if (statement) {
        std::string sql;
        for (const auto& line : StatementLines())
            sql += line + "\n";
        args.insert(args.end(), {"-d", Env("HZ_QB_PG_CONNINFO"), "-c",
                                 Server::translateTSql(sql, Server::SqlDialect::Postgres).text});
    } else {
        args.insert(args.end(), {"-c", "SELECT * FROM interventi ORDER BY 1 DESC"});
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, psql.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("psql non avviato");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("psql non riuscito");
            break;
        }
    }
}

// COPY text format: backslash, tab and line breaks escaped; \N for null.
std::string CopyText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string PgType(const TField& f) {
    switch (f.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return "smallint";
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftWord:
        return "integer";
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
        return "bigint";
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return "double precision";
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
        return "varchar(" + std::to_string(f.Size()) + ")";
    default:
        return "text";
    }
}

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

int WritePgLoad(const std::string& file) {
    auto query = OpenQuery(TCloudDbTcpIpEncryptionType::etNone, StatementLines());
    std::ofstream out(file, std::ios::binary);
    out << "CREATE TABLE interventi (";
    for (int i = 0; i < query->FieldCount(); ++i) {
        // The statement names "id" twice in effect ("ID Intervento" and id), so keep names unique.
        out << (i > 0 ? ", " : "")
            << Quoted(std::to_string(i + 1) + " " + query->Fields(i).FieldName()) << " "
            << PgType(query->Fields(i));
    }
    out << ");\nCOPY interventi FROM stdin;\n";
    std::size_t textBytes = 0;
    for (query->First(); !query->Eof(); query->Next()) {
        for (int i = 0; i < query->FieldCount(); ++i) {
            if (i > 0)
                out << '\t';
            const TField& f = query->Fields(i);
            const std::string text = f.IsNull() ? std::string() : f.AsString();
            textBytes += text.size();
            out << (f.IsNull() ? std::string("\\N") : CopyText(text));
        }
        out << '\n';
    }
    out << "\\.\nANALYZE interventi;\n";
    std::cout << "tabella PostgreSQL: " << query->RecordCount() << " righe, " << query->FieldCount()
              << " colonne, "
              << textBytes / static_cast<std::size_t>(std::max(1, query->RecordCount()))
              << " byte di testo per riga\n";
    return out.good() ? 0 : 1;
}

// The server's tables as the SQLite file has them, for a PostgreSQL database of the same data.
int WritePgTables(const std::string& file) {
    std::ifstream schemaIn(Env("HZ_QB_SCHEMA"), std::ios::binary);
    std::ostringstream schema;
    schema << schemaIn.rdbuf();
    if (schema.str().empty())
        throw std::runtime_error("HZ_QB_SCHEMA non leggibile");
    std::ofstream out(file, std::ios::binary);
    out.precision(17);
    out << Server::translateTSql(schema.str(), Server::SqlDialect::Postgres, true).text << "\n";
    auto db = Server::Database::openReadOnly(Env("HZ_QB_DB"));
    for (const char* table :
         {"GATStati", "GATTecnici", "Clienti", "GATInterventi", "GATattivita"}) {
        const auto rows = db.query(std::string("SELECT * FROM ") + table);
        out << "COPY " << table << " FROM stdin;\n";
        for (std::size_t r = 0; r < rows.rowCount(); ++r) {
            for (std::size_t c = 0; c < rows.columns().size(); ++c) {
                out << (c > 0 ? "\t" : "");
                switch (rows.type(r, c)) {
                case Server::ResultSet::CellType::Null:
                    out << "\\N";
                    break;
                case Server::ResultSet::CellType::Integer:
                    out << rows.integer(r, c);
                    break;
                case Server::ResultSet::CellType::Real:
                    out << rows.real(r, c);
                    break;
                default:
                    out << CopyText(std::string(rows.bytes(r, c)));
                }
            }
            out << '\n';
        }
        out << "\\.\n";
    }
    out << "ANALYZE;\n";
    return out.good() ? 0 : 1;
}

long MaxRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In a process of its own, so the peak belongs to this one open.
int PrintMemory(int mode) {
    const auto sql = StatementLines();
    Connection(static_cast<TCloudDbTcpIpEncryptionType>(mode));
    const long rssBefore = MaxRssKiB();
    const auto heapBefore = mallinfo2().uordblks;
    auto query = OpenQuery(static_cast<TCloudDbTcpIpEncryptionType>(mode), sql);
    const auto heapAfter = mallinfo2().uordblks;
    const long rssAfter = MaxRssKiB();
    const double rows = query->RecordCount();
    if (rows <= 0)
        return 1;
    std::printf("mode %d: %.0f righe, picco %.0f byte/riga (max RSS), tabella aperta %.0f "
                "byte/riga (heap)\n",
                mode, rows, (rssAfter - rssBefore) * 1024.0 / rows,
                static_cast<double>(heapAfter - heapBefore) / rows);
    return 0;
}

} // namespace

BENCHMARK(BM_QueryOpen)
    ->ArgNames({"mode", "server"})
    ->Args({static_cast<int>(TCloudDbTcpIpEncryptionType::etNone), kSqlite})
    ->Args({static_cast<int>(TCloudDbTcpIpEncryptionType::etEncryptAndCompress), kSqlite})
    ->Args({static_cast<int>(TCloudDbTcpIpEncryptionType::etNone), kPostgres})
    ->Args({static_cast<int>(TCloudDbTcpIpEncryptionType::etNone), kTls})
    ->Args({static_cast<int>(TCloudDbTcpIpEncryptionType::etEncryptAndCompress), kTls})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_Psql)
    ->ArgName("statement")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_ServerStage)
    ->ArgName("stage")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ZlibCompressInflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_EnvelopeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--pg-load")
            return WritePgLoad(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--pg-tables")
            return WritePgTables(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--memory")
            return PrintMemory(std::atoi(argv[2]));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
