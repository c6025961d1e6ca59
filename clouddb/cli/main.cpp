// clouddb-cli: opens a statement on a cloud database server and prints fields and rows, for
// administrators checking a server and for black-box tests.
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

int Run(int argc, char** argv) {
    const std::vector<std::string> known = {
        "--host", "--port",         "--user", "--password", "--database",
        "--mode", "--min-compress", "--sql",  "--sql-file", "--timeout-s"};
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (std::find(known.begin(), known.end(), name) == known.end())
            Fail("Opzione sconosciuta: " + name + ".");
        if (i + 1 >= argc)
            Fail("Manca il valore dell'opzione " + name + ".");
        opt[name] = argv[++i];
    }
    for (const char* required : {"--host", "--port", "--user", "--password", "--database"})
        if (!opt.count(required))
            Fail(std::string("Opzione obbligatoria mancante: ") + required + ".");
    if (opt.count("--sql") == opt.count("--sql-file"))
        Fail("Indicare una sola tra --sql e --sql-file.");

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
    if (opt.count("--min-compress"))
        conn.SetMinCompressSize(Number("--min-compress", opt["--min-compress"]));
    if (opt.count("--timeout-s")) {
        const auto s = Number("--timeout-s", opt["--timeout-s"]);
        if (s <= 0)
            Fail("Valore non valido per --timeout-s: \"" + opt["--timeout-s"] + "\".");
        conn.SetConnectTimeout(std::chrono::seconds(s));
        conn.SetReadTimeout(std::chrono::seconds(s));
    }

    TXCloudQuery query;
    query.SetConnectionName("cli");
    if (opt.count("--sql")) {
        query.SetSQLText(opt["--sql"]);
    } else {
        std::ifstream in(opt["--sql-file"], std::ios::binary);
        if (!in)
            Fail("Impossibile leggere il file " + opt["--sql-file"] + ".");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        query.SetSQL(lines);
    }

    conn.Open();
    query.Open();
    std::string out;
    for (int i = 0; i < query.FieldCount(); ++i) {
        TField& f = query.Fields(i);
        out += "#" + Clean(f.FieldName()) + "\t" + std::to_string(static_cast<int>(f.DataType())) +
               "\t" + std::to_string(f.Size()) + "\t" + (f.Required() ? "1" : "0") + "\n";
    }
    for (int r = 0; r < query.RecordCount(); ++r) {
        for (int i = 0; i < query.FieldCount(); ++i) {
            if (i > 0)
                out += '\t';
            out += Clean(query.CellText(r, i));
        }
        out += '\n';
    }
    query.Close();
    conn.Close();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::string msg = e.what();
        for (char& c : msg)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::cerr << msg << '\n';
        return 1;
    }
}
