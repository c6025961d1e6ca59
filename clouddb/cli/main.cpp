// clouddb-cli: runs statements on a cloud database server, in order on one connection, and
// prints the fields and rows of each, for administrators checking a server and for black-box
// tests.
#include "CloudDb.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace Kestova::CloudDb;

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << message << '\n';
    std::exit(1);
}

std::int32_t Number(const std::string& option, const std::string& text) {
    std::int32_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end)
        Fail("Valore non valido per " + option + ": \"" + text + "\".");
    return v;
}

// Tabs and line breaks inside values would break the one-row-per-line output.
std::string Clean(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

const char* const kUsage =
    R"(Uso: clouddb-cli --host H --port P --user U --password W --database D
                   (--sql TESTO | --sql-file F)... [opzioni]

Esegue le istruzioni nell'ordine dato, su una sola connessione, e stampa per ciascuna una riga
"## n", una riga "#nome<TAB>tipo<TAB>dimensione<TAB>obbligatorio" per campo e una riga per record
(valori separati da tabulazioni, i nulli vuoti). Un errore va sullo standard error come
"## n messaggio"; le istruzioni seguenti vengono eseguite comunque, riaprendo la connessione se il
collegamento è caduto. Codice di uscita 1 se almeno un'istruzione è fallita.

  --sql TESTO          un'istruzione SQL (ripetibile)
  --sql-file F         le righe del file formano un'istruzione (ripetibile)
  --mode 0|1|2|3       codifica del traffico: nessuna, cifratura, compressione, entrambe (3)
  --min-compress N     comprime i messaggi più lunghi di N byte (2048)
  --timeout-s N        attesa massima di connessione e di risposta, in secondi
  --tls                collegamento TLS: certificato e nome del server verificati
  --ca-file F          con --tls, le autorità di certificazione del file PEM F al posto
                       di quelle di sistema
  --help               mostra questo aiuto
)";

std::vector<std::string> ReadSqlFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("Impossibile leggere il file " + path + ".");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string OneLine(std::string msg) {
    for (char& c : msg)
        if (c == '\n' || c == '\r')
            c = ' ';
    return msg;
}

// Fields and rows of an open query, in the output format.
std::string Result(TXCloudQuery& query) {
    std::string out;
    for (int i = 0; i < query.FieldCount(); ++i) {
        TField& f = query.Fields(i);
        // Appended piece by piece: "#" + text trips a false -Wrestrict of MinGW's g++ 12 at -O3.
        out += '#';
        out += Clean(f.FieldName());
        out += '\t' + std::to_string(static_cast<int>(f.DataType()));
        out += '\t' + std::to_string(f.Size());
        out += f.Required() ? "\t1\n" : "\t0\n";
    }
    for (int r = 0; r < query.RecordCount(); ++r) {
        for (int i = 0; i < query.FieldCount(); ++i) {
            if (i > 0)
                out += '\t';
            out += Clean(query.CellText(r, i));
        }
        out += '\n';
    }
    return out;
}

// One statement on the connection named "cli": its fields and rows as Result prints them.
std::string RunStatement(const std::vector<std::string>& sql) {
    TXCloudQuery query;
    query.SetConnectionName("cli");
    query.SetSQL(sql);
    query.Open();
    std::string out = Result(query);
    query.Close();
    return out;
}

int Run(int argc, char** argv) {
    const std::vector<std::string> known = {"--host",         "--port",      "--user",
                                            "--password",     "--database",  "--mode",
                                            "--min-compress", "--timeout-s", "--ca-file"};
    std::map<std::string, std::string> opt;
    std::vector<std::vector<std::string>> statements; // lines of each, in the order given
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (name == "--tls") {
            opt[name] = "1";
            continue;
        }
        const bool sql = name == "--sql" || name == "--sql-file";
        if (!sql && std::find(known.begin(), known.end(), name) == known.end())
            Fail("Opzione sconosciuta: " + name + ". Vedere --help.");
        if (i + 1 >= argc)
            Fail("Manca il valore dell'opzione " + name + ".");
        const std::string value = argv[++i];
        if (name == "--sql")
            statements.push_back({value});
        else if (name == "--sql-file")
            statements.push_back(ReadSqlFile(value));
        else
            opt[name] = value;
    }
    for (const char* required : {"--host", "--port", "--user", "--password", "--database"})
        if (!opt.count(required))
            Fail(std::string("Opzione obbligatoria mancante: ") + required + ". Vedere --help.");
    if (statements.empty())
        Fail("Indicare almeno un'istruzione con --sql o --sql-file.");

    TXCloudConnection conn;
    conn.SetConnectionName("cli");
    conn.SetHost(opt["--host"]);
    conn.SetPort(Number("--port", opt["--port"]));
    conn.SetUserName(opt["--user"]);
    conn.SetPassword(opt["--password"]);
    conn.SetDatabaseName(opt["--database"]);
    if (opt.count("--mode")) {
        const auto mode = Number("--mode", opt["--mode"]);
        if (mode < 0 || mode > 3)
            Fail("Valore non valido per --mode: \"" + opt["--mode"] + "\" (0, 1, 2 o 3).");
        conn.SetEncryptionType(static_cast<TCloudDbTcpIpEncryptionType>(mode));
    }
    if (opt.count("--ca-file") && !opt.count("--tls"))
        Fail("--ca-file vale solo con --tls.");
    if (opt.count("--tls"))
        conn.SetTls({true, opt["--ca-file"]});
    if (opt.count("--min-compress"))
        conn.SetMinCompressSize(Number("--min-compress", opt["--min-compress"]));
    if (opt.count("--timeout-s")) {
        const auto s = Number("--timeout-s", opt["--timeout-s"]);
        if (s <= 0)
            Fail("Valore non valido per --timeout-s: \"" + opt["--timeout-s"] + "\".");
        conn.SetConnectTimeout(std::chrono::seconds(s));
        conn.SetReadTimeout(std::chrono::seconds(s));
    }

    int failed = 0;
    for (std::size_t n = 1; n <= statements.size(); ++n) {
        const std::string header = "## " + std::to_string(n);
        std::string out = header + "\n";
        try {
            // A link the transport dropped (a cut stream, a time-out) is opened afresh, so one
            // failed statement does not take the following ones with it.
            if (conn.Connected() && !conn.Proxy().Transport().IsConnected())
                conn.Close();
            const bool reused = conn.Connected();
            conn.Open();
            try {
                out += RunStatement(statements[n - 1]);
            } catch (const std::exception&) {
                // A server that closes a link right after its answer may not have closed it yet
                // when the next statement goes out on it: a statement that failed on a reused
                // link which is gone now goes once more on a fresh one.
                if (!reused || conn.Proxy().Transport().IsConnected())
                    throw;
                conn.Close();
                conn.Open();
                out += RunStatement(statements[n - 1]);
            }
        } catch (const std::exception& e) {
            ++failed;
            std::fflush(stdout);
            std::cerr << header << ' ' << OneLine(e.what()) << std::endl;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    try {
        conn.Close();
    } catch (const std::exception& e) {
        std::cerr << OneLine(e.what()) << '\n';
        return 1;
    }
    return failed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << OneLine(e.what()) << '\n';
        return 1;
    }
}
