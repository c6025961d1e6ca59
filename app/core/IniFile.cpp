// INI reading and key-by-key writing with the rules of the settings files, the delimited-list
// split, release marks, and the Windows-1252 code page that the files are kept in.
#include "IniFile.h"

#include "CoreLog.h"
#include "Cp1252.h"
#include "KitError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

// Defines the category that CoreLog.h declares; save reports refused writes under it.
Q_LOGGING_CATEGORY(lcSettings, "hz.settings")

namespace HelpZelvanni {
namespace {

// Marks looked for at the very start of a file; the big-endian UTF-16 mark is recognised only by
// readReleaseMark.
const QByteArray kBomUtf8("\xEF\xBB\xBF", 3);
const QByteArray kBomUtf16Le("\xFF\xFE", 2);
const QByteArray kBomUtf16Be("\xFE\xFF", 2);

// A missing or unreadable file gives empty bytes, so the constructor holds no lines and
// readReleaseMark returns an empty list.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString decode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding);
    return decoder.decode(bytes);
}

bool isBlankOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only spaces and tabs are dropped, unlike QString::trimmed: "  a b\t" becomes "a b", while a
// trailing form feed stays.
QString trimBlanksAndTabs(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlankOrTab(s[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(s[end - 1]))
        --end;
    return s.mid(begin, end - begin).toString();
}

// The name of a "[section]" line, or a null string when the line is not one.
QString sectionName(const QString& line) {
    // For "  [Dati] ; x" the trimmed text is "[Dati] ; x", close is 5 and mid(1, 4) gives "Dati";
    // "[Dati" without a bracket takes the rest and also gives "Dati".
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    const QString name = t.mid(1, close < 0 ? -1 : close - 1).trimmed();
    // An empty name becomes an empty non-null string, so a "[]" line still counts as a section
    // line and ends the section before it.
    return name.isNull() ? QString(QLatin1String("")) : name;
}

// The key of a "key=value" line, or a null string (comments and lines without "=").
QString keyName(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // A comment starting with ';' is not a key, even when it holds '='.
    if (eq < 0 || line.trimmed().startsWith(QLatin1Char(';')))
        return {};
    const QString key = line.left(eq).trimmed();
    // A line such as "=x" gives an empty non-null key, so it is still treated as a key line.
    return key.isNull() ? QString(QLatin1String("")) : key;
}

bool sameName(const QString& a, const QString& b) {
    // Only b is trimmed here; callers pass names that sectionName or keyName have already trimmed
    // as a.
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Splits text into lines, each with the terminator it had (CR LF, LF or CR; none for a last
// line without one).
template <class Out> void splitLines(const QString& text, Out&& add) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        // "a\r\nb\rc" yields ("a", "\r\n"), ("b", "\r") and ("c", ""); a CR LF pair counts as one
        // terminator, not as two lines.
        const bool crlf =
            c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
        add(text.mid(start, i - start), text.mid(i, crlf ? 2 : 1));
        if (crlf)
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        add(text.mid(start), QString());
}

} // namespace

// Each byte becomes exactly one character through the code-page table, so the text has as many
// characters as the file has bytes.
QString fromAnsi(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes)
        out.append(QChar(Cp1252::toUnicode(static_cast<std::uint8_t>(ch))));
    return out;
}

QByteArray toAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        std::uint8_t byte = 0;
        // A character with no byte in the code page is written as '?', so it does not survive a
        // save of an Ansi file.
        out.append(Cp1252::fromUnicode(c.unicode(), byte) ? static_cast<char>(byte) : '?');
    }
    return out;
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    const QByteArray bytes = readAll(m_path);
    QString text;
    // The UTF-16 mark is checked before the UTF-8 one; without either, the bytes are read as
    // Windows-1252 and m_encoding stays Ansi. The mark is cut from the text here and put back by
    // save.
    if (bytes.startsWith(kBomUtf16Le)) {
        m_encoding = Encoding::Utf16;
        text = decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith(kBomUtf8)) {
        m_encoding = Encoding::Utf8;
        text = decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    } else {
        text = fromAnsi(bytes);
    }
    // The first terminator found becomes the one given to added lines; a file that has none keeps
    // "\r\n".
    bool newLineSeen = false;
    splitLines(text, [&](const QString& line, const QString& eol) {
        if (!newLineSeen && !eol.isEmpty()) {
            m_newLine = eol;
            newLineSeen = true;
        }
        m_lines.push_back(Line{line, eol});
    });
}

qsizetype IniFile::findSection(const QString& section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const QString name = sectionName(m_lines[i].text);
        // The first section with a matching name wins; a later section with the same name is never
        // read or written.
        if (!name.isNull() && sameName(name, section))
            return static_cast<qsizetype>(i);
    }
    return -1;
}

qsizetype IniFile::findKey(qsizetype sectionLine, const QString& key) const {
    // The search stops at the next section line, so a key is looked for only inside its own
    // section, and the first matching key wins.
    for (auto i = static_cast<std::size_t>(sectionLine) + 1; i < m_lines.size(); ++i) {
        if (!sectionName(m_lines[i].text).isNull())
            break;
        const QString name = keyName(m_lines[i].text);
        if (!name.isNull() && sameName(name, key))
            return static_cast<qsizetype>(i);
    }
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key) const {
    const qsizetype s = findSection(section);
    if (s < 0)
        return {};
    const qsizetype k = findKey(s, key);
    if (k < 0)
        return {};
    const QString& line = m_lines[static_cast<std::size_t>(k)].text;
    // The value starts after the first '=': for `Nome = "x y" ` the text is `"x y"` and the quotes
    // then go, giving x y. A lone quote, or quotes that differ, stay.
    QString value = trimBlanksAndTabs(QStringView(line).sliced(line.indexOf(QLatin1Char('=')) + 1));
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    // Values longer than kMaxValueLength are cut to their first 2047 characters.
    return value.left(kMaxValueLength);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // A line break in a value would end the line and let the rest read as keys or sections.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    // Gives the line at index the file's newline when it has none, so text added after it starts
    // on a line of its own.
    auto ensureTerminated = [this](std::size_t index) {
        if (m_lines[index].eol.isEmpty())
            m_lines[index].eol = m_newLine;
    };

    const qsizetype s = findSection(section);
    if (s < 0) {
        // Without this, a last line lacking a terminator would run into the new "[section]" line.
        if (!m_lines.empty())
            ensureTerminated(m_lines.size() - 1);
        m_lines.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), m_newLine});
        m_lines.push_back(Line{key + QLatin1Char('=') + clean, m_newLine});
    } else if (const qsizetype k = findKey(s, key); k >= 0) {
        Line& line = m_lines[static_cast<std::size_t>(k)];
        // The key keeps its spelling from the file, trimmed; only the value changes, and the
        // line's own terminator is kept.
        line.text = keyName(line.text) + QLatin1Char('=') + clean;
    } else {
        // After the section's last non-blank line, so blank lines between sections stay put.
        auto last = static_cast<std::size_t>(s);
        // Walks to the next section line or the end of the file, remembering the last line that
        // holds more than whitespace.
        for (std::size_t i = last + 1; i < m_lines.size(); ++i) {
            if (!sectionName(m_lines[i].text).isNull())
                break;
            if (!m_lines[i].text.trimmed().isEmpty())
                last = i;
        }
        ensureTerminated(last);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                       Line{key + QLatin1Char('=') + clean, m_newLine});
    }
    // Every call rewrites the whole file, so writing several keys saves it once per key.
    save();
}

void IniFile::save() const {
    QString text;
    for (const Line& line : m_lines)
        text += line.text + line.eol;

    QByteArray bytes;
    // The file is written back in the encoding it was read in, with its mark if it had one.
    switch (m_encoding) {
    case Encoding::Utf16: {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        bytes = kBomUtf16Le + QByteArray(encoder.encode(text));
        break;
    }
    case Encoding::Utf8:
        bytes = kBomUtf8 + text.toUtf8();
        break;
    case Encoding::Ansi:
        bytes = toAnsi(text);
        break;
    }

    // QSaveFile writes a sibling file and renames it over the old one only when every byte
    // is on disk: a crash or a full disk leaves the previous file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSettings) << "write refused:" << m_path << file.errorString();
        // By now m_lines already holds the change, so a later successful write also writes this
        // one.
        throw Kit::Error(QStringLiteral("Impossibile scrivere il file %1")
                             .arg(QDir::toNativeSeparators(m_path)));
    }
}

QStringList splitDelimited(const QString& value) {
    QStringList items;
    const qsizetype n = value.size();
    // U+0000 ends the value, as it ends a C string.
    const qsizetype end = [&] {
        // For "a b" followed by U+0000 and "c", only "a b" is split.
        const qsizetype nul = value.indexOf(QChar(0));
        return nul < 0 ? n : nul;
    }();
    // Control characters and the blank, U+0001 to U+0020, all separate items.
    auto isSeparator = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; };
    qsizetype p = 0;
    while (p < end && isSeparator(value[p]))
        ++p;
    while (p < end) {
        QString item;
        // For `a |b c| |x||y|` the items are "a", "b c" and "x|y"; a quote that is never closed
        // takes the rest of the value.
        if (value[p] == QLatin1Char('|')) {
            ++p;
            while (p < end) {
                if (value[p] == QLatin1Char('|')) {
                    if (p + 1 < end && value[p + 1] == QLatin1Char('|')) {
                        item += QLatin1Char('|');
                        p += 2;
                        continue;
                    }
                    ++p; // the closing bar
                    break;
                }
                item += value[p++];
            }
        } else {
            const qsizetype start = p;
            // An unquoted item ends at the first separator, so a '|' inside it is kept as an
            // ordinary character.
            while (p < end && value[p].unicode() > 0x20)
                ++p;
            item = value.mid(start, p - start);
        }
        items << item;
        while (p < end && isSeparator(value[p]))
            ++p;
    }
    return items;
}

// Unlike IniFile, a big-endian UTF-16 mark is also honoured; the terminators are dropped and only
// the lines' text is kept.
QStringList readReleaseMark(const QString& path) {
    const QByteArray bytes = readAll(path);
    QString text;
    if (bytes.startsWith(kBomUtf8))
        text = decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    else if (bytes.startsWith(kBomUtf16Le))
        text = decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    else if (bytes.startsWith(kBomUtf16Be))
        text = decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    else
        text = fromAnsi(bytes);
    QStringList lines;
    splitLines(text, [&](const QString& line, const QString&) { lines << line; });
    return lines;
}

bool isPlainFileName(const QString& name) {
    // Refuses the empty name and the two names that point at the folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Both separators are refused on every platform, and ':' refuses drive letters and
        // alternate streams alike.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() == 0)
            return false;
    }
    return true;
}

} // namespace HelpZelvanni
