// The program's command-line use without windows: `--flush-outbox` sends what waits in the
// outbox of the program folder (for a scheduled task), `--help` lists the options.
#pragma once

#include <QString>
#include <QTextStream>

namespace HelpZelvanni {

// True when the arguments ask for work without a window.
bool isWindowlessCommand(int argc, char** argv);

// Runs it in `programFolder`, printing to `out`; returns the exit code: for --flush-outbox 0 when
// the outbox is empty at the end, 1 otherwise.
int runWindowless(int argc, char** argv, const QString& programFolder, QTextStream& out);

QString usageText();

} // namespace HelpZelvanni
