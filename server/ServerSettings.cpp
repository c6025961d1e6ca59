/*
 * Builds the server's settings from its arguments and its configuration file. parseSettings first
 * looks ahead for --config and applies that file's [server] section through readServerSection,
 * then applies the command line over it, so a command-line value wins. Every option is applied
 * through the apply function of its row in kOptions, which usage also walks to print the help.
 * loadAccounts reads the file again only to learn whether it holds [account] sections; when it
 * holds none, it builds the single account of --db or --postgres and runs the --init-sql scripts
 * when needed.
 */
#include "ServerSettings.h"

#include "Database.h"
#include "ServerError.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <iostream>

namespace Kestova::CloudDb::Server {

namespace {

using Path = std::filesystem::path;

// The whole text must be an unsigned decimal number inside [min, max]: "", "-1", "12x" and values
// that overflow uint64 make from_chars fail or stop early, and all of them throw. For example,
// number("--port", "70000", 0, 65535) throws and names the range 0 to 65535.
std::uint64_t number(const std::string& option, const std::string& text, std::uint64_t min,
                     std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < min || value > max) {
        throw ServerError("Valore non valido per " + option + ": \"" + text + "\" (ammessi da " +
                          std::to_string(min) + " a " + std::to_string(max) + ").");
    }
    return value;
}

// The words are matched exactly and are case-sensitive, so "Yes" or "NO" throws; "si" is accepted
// both with and without the accent.
bool yesNo(const std::string& option, const std::string& text) {
    if (text == "true" || text == "1" || text == "yes" || text == "si" || text == "sì") {
        return true;
    }
    if (text == "false" || text == "0" || text == "no") {
        return false;
    }
    throw ServerError("Valore non valido per " + option + ": \"" + text + "\" (sì o no).");
}

// The names their server gives its languages, and the English and Italian words for them.
DateLanguage dateLanguageNamed(const std::string& option, const std::string& text) {
    // The name is lowered byte by byte, so "US_English" matches; the cast to unsigned char keeps
    // bytes above 127 from reaching tolower as negative values.
    std::string name;
    for (const char c : text) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name == "us_english" || name == "english" || name == "inglese") {
        return DateLanguage::English;
    }
    if (name == "italiano" || name == "italian") {
        return DateLanguage::Italian;
    }
    throw ServerError("Valore non valido per " + option + ": \"" + text +
                      "\" (us_english o italiano).");
}

// A path from the configuration file is taken from the file's folder, one from the command
// line from the working folder (base is empty then).
Path pathFrom(const Path& base, const std::string& value) {
    // For example, base "/etc/cdb" and value "db.sqlite" give "/etc/cdb/db.sqlite"; an absolute
    // value, or any value when base is empty, is returned unchanged.
    const Path path(value);
    return path.is_relative() && !base.empty() ? base / path : path;
}

// A row of the option table. apply receives the option as it was written ("--port" on the command
// line, "port" in the file), so its error messages name what the user typed.
struct Option {
    const char* name;  // "--name" on the command line, "name" in the [server] section
    const char* value; // how the usage names its value; null for a switch
    const char* help;  // lines of the usage after the first are indented to match
    void (*apply)(ServerSettings&, const std::string& option, const std::string& value,
                  const Path& base);
    // False keeps the option out of the file: readServerSection reports such a key as unknown.
    bool inFile = true;
};

// The order of the rows is the order of the usage text; findOption returns the first row whose
// name matches.
const Option kOptions[] = {
    {"help", nullptr, "mostra questo aiuto ed esce",
     [](ServerSettings& s, const std::string&, const std::string&, const Path&) { s.help = true; },
     false},
    {"config", "FILE",
     "file di configurazione: sezione [server] con le opzioni qui elencate\n"
     "(senza \"--\") e sezioni [account] con user, password, database, file",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.configFile = v;
     },
     false},
    {"host", "H", "indirizzo di ascolto (predefinito 127.0.0.1; 0.0.0.0 = tutti)",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.server.host = v;
     }},
    {"port", "P", "porta (predefinita 1066; 0 = una porta libera qualsiasi)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         // The range 0..65535 keeps the cast to unsigned short exact.
         s.server.port = static_cast<unsigned short>(number(o, v, 0, 65535));
     }},
    {"protocol-version", "N",
     "versione annunciata ai client (predefinita 101; 100 = METADATA\nsenza le righe)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.protocolVersion = static_cast<int>(number(o, v, 0, 1000000));
     }},
    {"tls-cert", "FILE",
     "certificato TLS del server in PEM (con la catena); con --tls-key la\n"
     "porta accetta solo collegamenti TLS 1.2 o più recenti",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path& base) {
         s.server.tlsCertificate = pathFrom(base, v);
     }},
    {"tls-key", "FILE", "chiave privata del certificato TLS in PEM (non cifrata)",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path& base) {
         s.server.tlsKey = pathFrom(base, v);
     }},
    {"db", "FILE",
     "un solo database SQLite, per l'account dato da --user, --password e\n"
     "--database (predefiniti: l'account dimostrativo)",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path& base) {
         s.dbFile = pathFrom(base, v);
     }},
    {"postgres", "CONNINFO",
     "al posto di --db: il database PostgreSQL della stringa di connessione\n"
     "libpq (es. \"host=127.0.0.1 dbname=hz user=lettore\")",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.postgres = v;
     }},
    {"init-sql", "FILE",
     "script SQL che crea il database di --db quando il file non esiste,\n"
     "o riempie quello di --postgres quando non ha ancora tabelle\n"
     "(ripetibile, eseguiti in ordine)",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path& base) {
         s.initScripts.push_back(pathFrom(base, v));
     }},
    {"user", "U", "utente dell'account di --db",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.single.user = v;
     }},
    {"password", "W", "password dell'account di --db",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.single.password = v;
     }},
    {"database", "D", "nome del database dell'account di --db",
     [](ServerSettings& s, const std::string&, const std::string& v, const Path&) {
         s.single.database = v;
     }},
    {"max-clients", "N", "collegamenti aperti insieme al massimo (predefinito 2000)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.maxClients = number(o, v, 1, 1000000);
     }},
    {"max-clients-per-address", "N",
     "collegamenti aperti insieme da uno stesso indirizzo (predefinito 32)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.maxClientsPerAddress = number(o, v, 1, 1000000);
     }},
    {"handshake-timeout-s", "S", "secondi concessi a un client per presentarsi (predefinito 10)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.handshakeTimeout = std::chrono::seconds(number(o, v, 1, 86400));
     }},
    {"idle-timeout-s", "S",
     "secondi di inattività dopo i quali un collegamento è chiuso\n(predefinito 300)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.idleTimeout = std::chrono::seconds(number(o, v, 1, std::uint64_t{7} * 86400));
     }},
    {"max-memory-mb", "M",
     "memoria in MiB per richieste e risposte in corso di tutti i client\n"
     "insieme (predefinita 1024); un'istruzione ne usa al massimo la parte\n"
     "di un esecutore",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         // The value is a count of MiB and is shifted by 20 after the cast to size_t: 1024 gives 1
         // GiB, and the largest value allowed, 1 << 20, gives 1 TiB.
         s.server.maxMemoryBytes = static_cast<std::size_t>(number(o, v, 1, 1 << 20)) << 20;
     }},
    {"max-stream-bytes", "N", "stream più lungo accettato da un client (predefinito 64 MiB)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         // 0x7FFFFFFF is the largest value of a signed 32-bit length.
         s.server.maxStreamBytes = number(o, v, 1024, 0x7FFFFFFF);
     }},
    {"max-result-bytes", "N", "memoria massima delle righe di un'istruzione (predefinito 1 GiB)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.maxResultBytes = number(o, v, 1024, 0x7FFFFFFFFFFF);
     }},
    {"statement-timeout-s", "S", "tempo massimo di un'istruzione, poi interrotta (predefinito 30)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.limits.timeBudget = std::chrono::seconds(number(o, v, 1, 86400));
     }},
    {"io-threads", "N", "thread per la rete (predefiniti 2)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.ioThreads = static_cast<unsigned>(number(o, v, 1, 64));
     }},
    {"workers", "N", "istruzioni eseguite insieme al massimo (predefinite 4)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.server.workers = static_cast<unsigned>(number(o, v, 1, 256));
     }},
    {"language", "LINGUA",
     "lingua dei nomi dei mesi negli stili di data 0/100 e 13/113 di\n"
     "CONVERT: us_english (predefinita, \"Dec\") o italiano (\"dic\")",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         s.language = dateLanguageNamed(o, v);
     }},
    {"log", nullptr,
     "scrive sullo standard error una riga per connessione, rifiuto e\n"
     "comando non riuscito (mai le password)",
     [](ServerSettings& s, const std::string& o, const std::string& v, const Path&) {
         // On the command line --log is a switch and arrives with an empty value, which turns
         // logging on; in the file "log = no" goes through yesNo, while a bare "log =" also turns
         // it on.
         s.server.log = v.empty() || yesNo(o, v);
     }},
};

// A linear scan of the table; it returns null for a name that no row has.
const Option* findOption(const std::string& name) {
    for (const Option& option : kOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// CR is stripped as well, so a file with CRLF endings read through getline parses the same; a line
// of blanks alone gives an empty string.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Applies the [server] section; returns whether the file has [account] sections.
bool readServerSection(ServerSettings& settings, const Path& file) {
    std::ifstream in(file);
    if (!in) {
        throw ServerError("Impossibile leggere la configurazione " + file.string() + ".");
    }
    // A file named without a folder gets "." as its base rather than an empty one, which pathFrom
    // would take to mean the command line.
    const Path base = file.parent_path().empty() ? Path(".") : file.parent_path();
    bool inServer = false;
    bool accounts = false;
    int lineNumber = 0;
    for (std::string text; std::getline(in, text);) {
        ++lineNumber;
        const std::string line = trim(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Any other section header ends the [server] section; the flag records whether at
            // least one [account] header appears.
            inServer = line == "[server]";
            accounts = accounts || line == "[account]";
            continue;
        }
        if (!inServer) {
            continue; // account keys are the accounts' own business
        }
        // When the line has no '=', substr(0, npos) takes the whole line as the key; the check
        // just below then rejects it.
        const auto eq = line.find('=');
        const std::string key = trim(line.substr(0, eq));
        const Option* option = findOption(key);
        const std::string where =
            "Configurazione " + file.string() + ", riga " + std::to_string(lineNumber) + ": ";
        if (eq == std::string::npos) {
            throw ServerError(where + "riga non riconosciuta.");
        }
        // This also rejects help and config inside the file, so a configuration file cannot name
        // another one.
        if (option == nullptr || !option->inFile) {
            throw ServerError(where + "chiave sconosciuta \"" + key + "\".");
        }
        try {
            option->apply(settings, key, trim(line.substr(eq + 1)), base);
        } catch (const ServerError& e) {
            // The error from the option is prefixed with the file and its line number.
            throw ServerError(where + e.what());
        }
    }
    return accounts;
}

} // namespace

ServerSettings parseSettings(const std::vector<std::string>& args) {
    ServerSettings settings;
    // The file first, so that the command line can override any of its keys.
    for (std::size_t k = 0; k + 1 < args.size(); ++k) {
        if (args[k] == "--config") {
            settings.configFile = args[k + 1];
        }
    }
    if (!settings.configFile.empty()) {
        // The [account] flag it returns is not needed here; loadAccounts asks for it again.
        readServerSection(settings, settings.configFile);
    }
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // rfind("--", 0) == 0 tests only for the prefix. "-h" stands for --help, and any other
        // word, such as a value with no option before it, is unknown.
        const Option* option = arg.rfind("--", 0) == 0
                                   ? findOption(arg.substr(2))
                                   : (arg == "-h" ? findOption("help") : nullptr);
        if (option == nullptr) {
            throw ServerError("Opzione sconosciuta: " + arg + "\n\n" + usage());
        }
        if (option->value == nullptr) {
            // Switches are applied with an empty value and an empty base.
            option->apply(settings, arg, {}, {});
            continue;
        }
        if (k + 1 >= args.size()) {
            throw ServerError("Manca il valore di " + arg + ".\n\n" + usage());
        }
        // ++k consumes the value. The empty base makes relative paths count from the working
        // folder, and --config is applied again with the same last value.
        option->apply(settings, arg, args[++k], {});
    }
    return settings;
}

Accounts loadAccounts(const ServerSettings& settings) {
    bool fileAccounts = false;
    if (!settings.configFile.empty()) {
        // The file is reread into a throw-away settings object only for its [account] flag, so
        // settings stays const.
        ServerSettings scratch;
        fileAccounts = readServerSection(scratch, settings.configFile);
    }
    // Accounts from the file take precedence: --db and --postgres are then ignored, and the check
    // that refuses both together is never reached.
    if (fileAccounts) {
        return Accounts::load(settings.configFile);
    }
    if (!settings.dbFile.empty() && !settings.postgres.empty()) {
        throw ServerError("Indicare --db oppure --postgres, non entrambi.");
    }
    if (!settings.postgres.empty()) {
        // The notice is printed only when scripts were given and initPostgres reports that it did
        // not run them.
        if (!settings.initScripts.empty() &&
            !Database::initPostgres(settings.postgres, settings.initScripts)) {
            std::cerr << "Il database PostgreSQL contiene già delle tabelle: --init-sql non "
                         "eseguito."
                      << std::endl;
        }
        Accounts accounts;
        // A copy of the --user/--password/--database account, bound to the connection string in
        // place of a file.
        Account single = settings.single;
        single.postgres = settings.postgres;
        accounts.add(std::move(single));
        return accounts;
    }
    if (settings.dbFile.empty()) {
        throw ServerError("Indicare gli account in una configurazione (--config) oppure un "
                          "database (--db o --postgres).");
    }
    // Scripts only create a file that is missing; an existing database is never rebuilt from them.
    if (!settings.initScripts.empty() && !std::filesystem::exists(settings.dbFile)) {
        Database::createFromScripts(settings.dbFile, settings.initScripts);
    }
    // This is checked again because without --init-sql a missing file is never created.
    if (!std::filesystem::exists(settings.dbFile)) {
        throw ServerError("Il database " + settings.dbFile.string() + " non esiste.");
    }
    Accounts accounts;
    Account single = settings.single;
    single.file = settings.dbFile;
    accounts.add(std::move(single));
    return accounts;
}

std::string usage() {
    std::string text = "Uso: clouddb-server [opzioni]\n\n";
    constexpr std::size_t kColumn = 32;
    for (const Option& option : kOptions) {
        std::string head = std::string("  --") + option.name;
        if (option.value != nullptr) {
            head += std::string(" ") + option.value;
        }
        // The head is padded to column 32, or followed by at least one space when it is already 32
        // or more bytes long. For example, "  --max-clients-per-address N" has 29 bytes and gets 3
        // spaces.
        head.resize(std::max(head.size() + 1, kColumn), ' ');
        text += head;
        // After each newline inside the help text, 32 spaces are added, so the continuation lines
        // start under the first line's text.
        for (const char* p = option.help; *p != '\0'; ++p) {
            text += *p;
            if (*p == '\n') {
                text += std::string(kColumn, ' ');
            }
        }
        text += '\n';
    }
    text += "\nIl file di configurazione commentato clouddb-server.conf descrive ogni chiave.\n"
            "All'avvio scrive una riga \"LISTENING <porta>\" sullo standard output.\n";
    return text;
}

} // namespace Kestova::CloudDb::Server
