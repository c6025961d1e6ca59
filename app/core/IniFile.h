// Settings files beside the executable (company data, command file, per-company file, Server.ini)
// and the two text formats that go with them: delimited lists and release marks.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace HelpZelvanni {

// One INI file, read whole when constructed (a missing file reads empty and creates nothing).
// Section and key names match without regard to case. Files are Windows-1252, or UTF-16 LE
// when they start with its byte-order mark.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    // Blanks and tabs around the value dropped, one pair of enclosing quotes removed,
    // at most 2047 characters; empty when the section or key is missing.
    QString readString(const QString& section, const QString& key) const;

    // Replaces that one line (or adds key, section or file) and leaves every other line as it
    // was; the file is written beside and then put in place, so it is never left half-written.
    // Throws Kit::Error when the system refuses the write.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
    std::vector<QString> m_lines;
    bool m_utf16 = false;
};

// Splits a blank-separated list in which "|" quotes an item that holds blanks ("||" inside
// a quoted item is one "|").
QStringList splitDelimited(const QString& value);

// A release mark: its lines, read with byte-order-mark detection; a missing file has none.
QStringList readReleaseMark(const QString& path);

} // namespace HelpZelvanni
