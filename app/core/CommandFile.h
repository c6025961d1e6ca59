// The command file that says what each button of the main and offer windows does, and the
// company's own file of references that leads a reference to its button.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace HelpZelvanni {

class IniFile;

// The company's references and, item by item, the button under which each is handled.
struct rParHelpZelvanni {
    QStringList A_Riferimento;
    QStringList A_Pulsante;
};

namespace CommandFile {

// What a button does, from its section of the command file.
struct Command {
    QString TC;
    QString Cmd;
    QString Par1;
    QString Categoria;
};
Command readCommand(const IniFile& commands, int button);

// A decimal integer, or the conversion error the user sees in the error box.
int strToInt(const QString& text);

// The references of the company named in the company-data file, from the company's own file in
// `programFolder`; false, and `references` untouched, when there is no usable company code.
// A refused code is logged to `log`.
using LogCategory = const QLoggingCategory& (*)();
bool readReferences(const QString& programFolder, const QString& companyDataFile,
                    rParHelpZelvanni& references, LogCategory log);

} // namespace CommandFile
} // namespace HelpZelvanni
