// helpdesk-intake: reads the request messages the help desk received and writes them into its
// database as interventions and activities.
#include "Intake.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Printed on --help and after every usage error.
constexpr std::string_view kUsage =
    "uso: helpdesk-intake (--db FILE | --postgres CONNINFO)\n"
    "                     (--maildir DIR | --imap URL --user U --password P [--ca-file FILE])\n"
    "                     [--allegati DIR] [--max-size BYTE] [--tecnico ID] [--watch SECONDI]\n"
    "  --db FILE          database SQLite dell'help desk\n"
    "  --postgres INFO    database PostgreSQL (stringa di connessione libpq)\n"
    "  --maildir DIR      elabora ogni *.eml di DIR: gli elaborati vanno in DIR/elaborati,\n"
    "                     gli scartati in DIR/scartati con un file .motivo accanto\n"
    "  --imap URL         legge la casella IMAP su TLS (imaps://host/INBOX); i messaggi\n"
    "                     elaborati o scartati sono marcati ($HzElaborato, $HzScartato),\n"
    "                     mai cancellati\n"
    "  --ca-file FILE     autorità che ha firmato il certificato del server IMAP\n"
    "  --allegati DIR     dove salvare gli allegati, una cartella per intervento (./allegati)\n"
    "  --max-size BYTE    messaggi più grandi sono scartati (26214400)\n"
    "  --tecnico ID       tecnico assegnato ai nuovi interventi (il primo attivo)\n"
    "  --watch SECONDI    ripete l'elaborazione ogni SECONDI secondi, senza fine\n";

// Exit code 2 keeps wrong arguments apart from failures during processing, which end with 1.
int usageError(const std::string& message) {
    std::cerr << "helpdesk-intake: " << message << '\n' << kUsage;
    return 2;
}

// Accepts only a whole, non-negative decimal: "30" passes, while "30s", "" and "-1" fail. Callers
// add their own lower bounds.
bool parseNumber(const std::string& text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace HelpZelvanni::Intake;
    std::string sqliteFile;
    std::string postgres;
    std::string maildir;
    ImapSettings imap;
    long long watchSeconds = 0;
    IntakeSettings settings;
    // Every option except --help takes the next argument as its value. A repeated option keeps its
    // last value.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // --help is handled before this check, so it needs no value.
        if (i + 1 >= argc) {
            return usageError("manca il valore di " + option);
        }
        const std::string value = argv[++i];
        long long number = 0;
        if (option == "--db") {
            sqliteFile = value;
        } else if (option == "--postgres") {
            postgres = value;
        } else if (option == "--maildir") {
            maildir = value;
        } else if (option == "--imap") {
            imap.url = value;
        } else if (option == "--user") {
            imap.user = value;
        } else if (option == "--password") {
            imap.password = value;
        } else if (option == "--ca-file") {
            imap.caFile = value;
        } else if (option == "--allegati") {
            settings.attachmentsDir = value;
        } else if (option == "--max-size" && parseNumber(value, number) && number > 0) {
            settings.maxMessageBytes = static_cast<std::uintmax_t>(number);
        } else if (option == "--tecnico" && parseNumber(value, number)) {
            settings.technician = number;
        } else if (option == "--watch" && parseNumber(value, number) && number > 0) {
            watchSeconds = number;
        } else {
            return usageError("opzione o valore non valido: " + option + " " + value);
        }
    }
    // Equal emptiness means both were given or neither was. The same test applies to the mail
    // source below.
    if (sqliteFile.empty() == postgres.empty()) {
        return usageError("indicare esattamente uno tra --db e --postgres");
    }
    if (maildir.empty() == imap.url.empty()) {
        return usageError("indicare esattamente uno tra --maildir e --imap");
    }
    if (!imap.url.empty() && imap.user.empty()) {
        return usageError("--imap richiede --user e --password");
    }

    try {
        // store is declared before intake, which is handed *store, so store is destroyed after
        // intake.
        const std::unique_ptr<IntakeStore> store =
            sqliteFile.empty() ? openPostgresStore(postgres) : openSqliteStore(sqliteFile);
        Intake intake(*store, settings);
        // The mailbox is built in both modes but is passed only to processImap.
        ImapMailbox mailbox(imap);
        // Without --watch, a single pass decides the exit code: 0 when no message failed, 1
        // otherwise. With --watch, each pass's totals are dropped and the loop ends only through
        // an exception.
        while (true) {
            const Intake::Totals totals = maildir.empty()
                                              ? intake.processImap(mailbox, std::cerr)
                                              : intake.processMaildir(maildir, std::cerr);
            if (watchSeconds == 0) {
                return totals.failed == 0 ? 0 : 1;
            }
            std::this_thread::sleep_for(std::chrono::seconds(watchSeconds));
        }
    } catch (const std::exception& e) {
        std::cerr << "helpdesk-intake: " << e.what() << '\n';
        return 1;
    }
}
