/*
 * Decides whether the command line asks for windowless work and then carries it out.
 * isWindowlessCommand only detects the options. runWindowless handles help first; otherwise it
 * flushes the outbox of the program folder using SMTP settings from that folder's server
 * configuration and prints one line per outcome.
 */
#include "FlushCommand.h"

#include "OutboxDelivery.h"
#include "ServerConfig.h"

#include <cstring>

namespace HelpZelvanni {

namespace {

constexpr const char* kFlush = "--flush-outbox";

bool isHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

} // namespace

// Starts at 1 because argv[0] is the program itself. Any later argument equal to --help, -h or
// --flush-outbox counts, wherever it stands.
bool isWindowlessCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (isHelp(argv[i]) || std::strcmp(argv[i], kFlush) == 0)
            return true;
    return false;
}

QString usageText() {
    return QStringLiteral(
        "Uso: Help_Zelvanni [--flush-outbox | --help]\n"
        "Va avviato nella cartella del programma; senza opzioni apre la finestra principale.\n"
        "\n"
        "  --flush-outbox  invia senza aprire finestre le richieste in attesa nella cartella\n"
        "                  Outbox, una riga per messaggio (oggetto ed esito); termina con 0\n"
        "                  se alla fine la cartella è vuota, con 1 altrimenti\n"
        "  --help          mostra questo aiuto\n");
}

int runWindowless(int argc, char** argv, const QString& programFolder, QTextStream& out) {
    // Help wins: when both --help and --flush-outbox are given, only the usage is printed and the
    // exit code is 0.
    for (int i = 1; i < argc; ++i) {
        if (isHelp(argv[i])) {
            out << usageText();
            return 0;
        }
    }
    const FlushReport report = flushOutbox(
        Outbox(programFolder), newSmtpSettings(ServerConfig::load(programFolder)), nullptr);
    if (report.busy)
        out << "Un altro Help_Zelvanni sta già inviando le richieste in attesa.\n";
    for (const FlushOutcome& outcome : report.outcomes)
        out << outcomeLine(outcome) << '\n';
    out.flush();
    // The exit code is 0 only when report.left is zero; the busy notice by itself does not change
    // it.
    return report.left == 0 ? 0 : 1;
}

} // namespace HelpZelvanni
