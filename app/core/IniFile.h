// Settings files beside the executable (company data, command file, per-company file, Server.ini)
// and the two text formats that go with them: delimited lists and release marks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace HelpZelvanni {

// One INI file, read whole when constructed (a missing file reads empty and creates nothing).
// Section and key names match without regard to case. Files are Windows-1252, or UTF-16 LE
// when they start with its byte-order mark (a UTF-8 mark is honoured too).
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

    static constexpr qsizetype kMaxValueLength = 2047;

private:
    enum class Encoding { Ansi, Utf8, Utf16 };
    struct Line {
        QString text;
        QString eol; // the line's own terminator, kept as found
    };

    // Index of the "[section]" line, or -1.
    qsizetype findSection(const QString& section) const;
    // Index of the key's line inside the section starting at `sectionLine`, or -1.
    qsizetype findKey(qsizetype sectionLine, const QString& key) const;
    void save() const;

    QString m_path;
    std::vector<Line> m_lines;
    Encoding m_encoding = Encoding::Ansi;
    QString m_newLine = QStringLiteral("\r\n");
};

// Text in the Windows-1252 code page, both ways; characters outside it are written as "?".
QString fromAnsi(const QByteArray& bytes);
QByteArray toAnsi(const QString& text);

// Splits a blank-separated list in which "|" quotes an item that holds blanks ("||" inside
// a quoted item is one "|").
QStringList splitDelimited(const QString& value);

// A release mark: its lines, read with byte-order-mark detection; a missing file has none.
QStringList readReleaseMark(const QString& path);

// Two release marks are the same release when every line matches exactly, case and blanks
// included.
inline bool sameReleaseMark(const QStringList& a, const QStringList& b) {
    return a == b;
}

// A file or folder name that cannot leave the folder it is joined to: no path separator,
// not "." or "..", no drive or NUL. Names coming from downloaded files pass through this.
bool isPlainFileName(const QString& name);

} // namespace HelpZelvanni
