/*
 * Reads a button's command from its section of the command file, converts decimal text strictly,
 * and loads the company's references from the per-company file named by the company code.
 */
#include "CommandFile.h"

#include "CompanyDataFile.h"
#include "IniFile.h"
#include "KitError.h"

#include <QDir>

namespace HelpZelvanni::CommandFile {

Command readCommand(const IniFile& commands, int button) {
    // The section is the button's number in decimal: button 7 reads section "7".
    const QString section = QString::number(button);
    return Command{commands.readString(section, QStringLiteral("TC")),
                   commands.readString(section, QStringLiteral("Cmd")),
                   commands.readString(section, QStringLiteral("Par1")),
                   commands.readString(section, QStringLiteral("Categoria"))};
}

int strToInt(const QString& text) {
    bool ok = false;
    // Base 10 only: "12" gives 12, while "0x10" or an empty text fails and throws.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw Kit::Error(QStringLiteral("'%1' non è un valore intero valido").arg(text));
    return value;
}

bool readReferences(const QString& programFolder, const QString& companyDataFile,
                    rParHelpZelvanni& references, LogCategory log) {
    // The code is trimmed first, so a code of blanks only counts as no company.
    const QString company = CompanyDataFile(companyDataFile).companyCode().trimmed();
    if (company.isEmpty())
        return false;
    // The code names a file: it must not reach outside the program folder.
    if (!isPlainFileName(company + QStringLiteral(".ini"))) {
        qCWarning(log) << "company code refused as a file name:" << company;
        return false;
    }
    const IniFile perCompany(QDir(programFolder).filePath(company + QStringLiteral(".ini")));
    const QString& section = CompanyDataFile::kSection;
    // `references` is written only here, after both checks pass, so a false return leaves it
    // unchanged. The two lists are split independently and may differ in length.
    references.A_Riferimento =
        splitDelimited(perCompany.readString(section, QStringLiteral("RIF_ALL")));
    references.A_Pulsante =
        splitDelimited(perCompany.readString(section, QStringLiteral("PUL_ALL")));
    return true;
}

} // namespace HelpZelvanni::CommandFile
