// clouddb-server: the reference cloud database server over SQLite files or PostgreSQL.
#include "Database.h"
#include "Server.h"
#include "ServerError.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <vector>

using namespace Kestova::CloudDb::Server;

namespace {

constexpr const char* kUsage =
    "Uso: clouddb-server [--host H] [--port P] [--protocol-version N]\n"
    "                    (--config FILE | (--db FILE | --postgres CONNINFO) [--user U]\n"
    "                    [--password W] [--database D]) [--init-sql FILE]... [--max-clients N]\n"
    "                    [--max-stream-bytes N] [--max-result-bytes N]\n"
    "                    [--statement-timeout-s N] [--log]\n"
    "\n"
    "  --host H              indirizzo di ascolto (predefinito 127.0.0.1)\n"
    "  --port P              porta (predefinita 1066; 0 = una porta libera qualsiasi)\n"
    "  --protocol-version N  versione annunciata ai client (predefinita 101; 100 = METADATA\n"
    "                        senza le righe)\n"
    "  --config FILE         account e database (sezioni [account] con user, password,\n"
    "                        database, file)\n"
    "  --db FILE             un solo database SQLite per l'account dato da --user, --password e\n"
    "                        --database (predefiniti: l'account dimostrativo)\n"
    "  --postgres CONNINFO   al posto di --db: il database PostgreSQL della stringa di\n"
    "                        connessione libpq (es. \"host=127.0.0.1 dbname=hz user=lettore\")\n"
    "  --init-sql FILE       script SQL che crea il database di --db quando il file non esiste,\n"
    "                        o riempie quello di --postgres quando non ha ancora tabelle\n"
    "                        (ripetibile, eseguiti in ordine)\n"
    "  --max-clients N       client collegati insieme al massimo (predefinito 64)\n"
    "  --max-stream-bytes N  stream più lungo accettato da un client (predefinito 64 MiB)\n"
    "  --max-result-bytes N  memoria massima del risultato di un'istruzione (predefinito 1 GiB)\n"
    "  --statement-timeout-s N\n"
    "                        tempo massimo di un'istruzione, poi interrotta (predefinito 30)\n"
    "  --log                 scrive connessioni ed errori sullo standard error\n"
    "\n"
    "All'avvio scrive una riga \"LISTENING <porta>\" sullo standard output.\n";

long parseNumber(const std::string& option, const std::string& text, long min, long max) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < min || value > max) {
        throw ServerError("Valore non valido per " + option + ": \"" + text + "\".");
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    // A client that vanishes mid-answer must not end the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ServerOptions options;
        std::string configFile, dbFile, postgres;
        StatementLimits limits;
        std::vector<std::filesystem::path> initScripts;
        Account single{"help_zelvanni", "%91!~~Rm", "Help_Zelvanni", {}, {}};
        const std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t k = 0; k < args.size(); ++k) {
            const std::string& a = args[k];
            if (a == "--help" || a == "-h") {
                std::cout << kUsage;
                return 0;
            }
            if (a == "--log") {
                options.log = true;
                continue;
            }
            if (k + 1 >= args.size()) {
                throw ServerError("Opzione sconosciuta o senza valore: " + a + "\n\n" + kUsage);
            }
            const std::string& value = args[++k];
            if (a == "--host") {
                options.host = value;
            } else if (a == "--port") {
                options.port = static_cast<unsigned short>(parseNumber(a, value, 0, 65535));
            } else if (a == "--protocol-version") {
                options.protocolVersion = static_cast<int>(parseNumber(a, value, 0, 1000000));
            } else if (a == "--max-stream-bytes") {
                options.maxStreamBytes =
                    static_cast<std::size_t>(parseNumber(a, value, 1024, 0x7FFFFFFF));
            } else if (a == "--max-result-bytes") {
                options.maxResultBytes =
                    static_cast<std::size_t>(parseNumber(a, value, 1024, 0x7FFFFFFFFFFF));
            } else if (a == "--max-clients") {
                options.maxClients = static_cast<std::size_t>(parseNumber(a, value, 1, 100000));
            } else if (a == "--config") {
                configFile = value;
            } else if (a == "--db") {
                dbFile = value;
            } else if (a == "--postgres") {
                postgres = value;
            } else if (a == "--statement-timeout-s") {
                limits.timeBudget = std::chrono::seconds(parseNumber(a, value, 1, 86400));
            } else if (a == "--init-sql") {
                initScripts.emplace_back(value);
            } else if (a == "--user") {
                single.user = value;
            } else if (a == "--password") {
                single.password = value;
            } else if (a == "--database") {
                single.database = value;
            } else {
                throw ServerError("Opzione sconosciuta: " + a + "\n\n" + kUsage);
            }
        }
        Database::configureProcess(limits);
        if (int{!configFile.empty()} + int{!dbFile.empty()} + int{!postgres.empty()} != 1) {
            throw ServerError(std::string("Indicare --config, --db oppure --postgres.\n\n") +
                              kUsage);
        }
        if (!configFile.empty()) {
            options.accounts = Accounts::load(configFile);
        } else if (!postgres.empty()) {
            if (!initScripts.empty() && !Database::initPostgres(postgres, initScripts)) {
                std::cerr << "Il database PostgreSQL contiene già delle tabelle: --init-sql non "
                             "eseguito."
                          << std::endl;
            }
            single.postgres = postgres;
            options.accounts.add(single);
        } else {
            if (!initScripts.empty() && !std::filesystem::exists(dbFile)) {
                Database::createFromScripts(dbFile, initScripts);
            }
            if (!std::filesystem::exists(dbFile)) {
                throw ServerError("Il database " + dbFile + " non esiste.");
            }
            single.file = dbFile;
            options.accounts.add(single);
        }

        Server server(std::move(options));
        std::cout << "LISTENING " << server.port() << std::endl;
        server.run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
