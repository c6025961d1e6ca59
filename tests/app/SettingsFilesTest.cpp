// The settings files: INI reading and writing against byte fixtures, the delimited-list split,
// release marks, Server.ini and the check on names that come from downloaded files.
#include "IniFile.h"
#include "KitError.h"
#include "ServerConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// Each test gets a fresh QTemporaryDir, which is removed with its contents when the fixture is
// destroyed. The helpers build paths inside it, write fixture bytes, read bytes back and list what
// the folder holds.
class Folder : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes the bytes exactly as given, with no text conversion, so each fixture fixes its own
    // encoding and line ends. WriteOnly truncates, so a second put on the same name replaces the
    // file. A failed open is only a non-fatal failure. The path is returned so a reader can take
    // it directly.
    QString put(const QString& name, const QByteArray& bytes) const {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file(name);
    }
    // A file that cannot be opened reads back as the marker text, so a missing file never compares
    // equal to an expected content.
    QByteArray bytesOf(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden files are listed so that a dot-named sibling left over by a write still shows up.
    // Only files are listed, so a directory made by a test does not count as an entry.
    QStringList entries() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir m_dir;
};

// Builds UTF-16 little-endian bytes behind the FF FE mark, low byte first for each code unit. For
// example 'a' (0x0061) becomes 61 00. The length 2 is passed because the mark is not text.
QByteArray utf16le(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

using IniRead = Folder;

TEST_F(IniRead, appliesTheReadingRules) {
    // 3000 characters, longer than the 2047 at which the reader cuts a value.
    const QByteArray longValue(3000, 'x');
    // The first line is a comment, so the "; comment" key below must not be found. The last
    // section uses bare LF lines and a trailing blank after "1".
    const QString path = put("a.ini", "; comment=no\r\n"
                                      "[Dati]\r\n"
                                      "Telefono = \t 02 123  \t\r\n"
                                      "TELEFONO=second\r\n"
                                      "Quoted=\"  a b \"\r\n"
                                      "Single='x'\r\n"
                                      "Unbalanced=\"x'\r\n"
                                      "Twice=\"\"y\"\"\r\n"
                                      "Empty=\r\n"
                                      "Eq=a=b\r\n"
                                      "Long=" +
                                          longValue +
                                          "\r\n"
                                          "[ altra ]\n"
                                          "Telefono=other\n"
                                          "SMTP=1 \n");
    const IniFile ini(path);
    // Each row names a section, a key and the value readString must give. The loop reports the
    // section and key of any row that fails.
    const struct {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"Dati", "Telefono", "02 123"}, // first of two, blanks and tabs dropped
        {"dati", "telefono", "02 123"}, // names without regard to case
        {"Dati", "Quoted", "  a b "},   // quotes removed after trimming, inside kept
        {"Dati", "Single", "x"},
        {"Dati", "Unbalanced", "\"x'"},
        {"Dati", "Twice", "\"y\""}, // only one pair
        {"Dati", "Empty", ""},
        {"Dati", "Eq", "a=b"},
        {"Dati", "Long", QString(2047, 'x')}, // cut at 2047
        {"Altra", "telefono", "other"},       // section name trimmed, LF lines
        {"altra", "SMTP", "1"},
        {"Dati", "SMTP", ""}, // key of another section
        {"Dati", "; comment", ""},
        {"Missing", "Telefono", ""},
        {"Dati", "Missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.readString(QLatin1String(c.section), QLatin1String(c.key)), c.expected)
            << c.section << "/" << c.key;
}

// With no mark the bytes are read as Windows-1252, as the expected text shows for E8, 80, 93 and
// 94. FF FE selects UTF-16LE and EF BB BF selects UTF-8. The wide value is quoted, and the quotes
// are stripped as in the reading rules.
TEST_F(IniRead, decodesWindows1252AndUtf16WithItsMark) {
    put("ansi.ini", "[Dati]\r\nRagioneSociale=Caff\xE8 \x80 \x93Nord\x94\r\n");
    put("wide.ini", utf16le(QStringLiteral("[Dati]\r\nRagioneSociale=\"Città € 東\"\r\n")));
    put("utf8.ini", "\xEF\xBB\xBF[Dati]\r\nRagioneSociale=Citt\xC3\xA0\r\n");
    EXPECT_EQ(IniFile(file("ansi.ini")).readString("Dati", "RagioneSociale"),
              QStringLiteral("Caffè € “Nord”"));
    EXPECT_EQ(IniFile(file("wide.ini")).readString("dati", "ragionesociale"),
              QStringLiteral("Città € 東"));
    EXPECT_EQ(IniFile(file("utf8.ini")).readString("Dati", "RagioneSociale"),
              QStringLiteral("Città"));
}

// Reading a file that does not exist gives an empty value, and the reader must not create the
// file.
TEST_F(IniRead, missingFileReadsEmptyAndCreatesNothing) {
    const IniFile ini(file("AssDefault.ini"));
    EXPECT_EQ(ini.readString("Dati", "IdAzienda"), QString());
    EXPECT_TRUE(entries().isEmpty());
}

using IniWrite = Folder;

// Only the value of the matched line changes. Its key spelling, its LF ending, the spaced
// IdAzienda line and the unterminated last line all stay byte for byte.
TEST_F(IniWrite, replacesOneLineAndKeepsEveryOtherByte) {
    const QByteArray before = "; intestazione\r\n"
                              "[Dati]\r\n"
                              "  IdAzienda = 123 \r\n"
                              "Telefono=old\n"
                              "\r\n"
                              "[Altro]\r\n"
                              "Telefono=untouched";
    put("AssDefault.ini", before);
    IniFile ini(file("AssDefault.ini"));
    // The section and key match regardless of case. The value is written with its surrounding
    // spaces, and è becomes byte E8 because the file has no mark.
    ini.writeString("dati", "TELEFONO", "  02 è 1 ");
    EXPECT_EQ(bytesOf("AssDefault.ini"), QByteArray("; intestazione\r\n"
                                                    "[Dati]\r\n"
                                                    "  IdAzienda = 123 \r\n"
                                                    "Telefono=  02 \xE8 1 \n"
                                                    "\r\n"
                                                    "[Altro]\r\n"
                                                    "Telefono=untouched"));
    // The object keeps its lines: a second write builds on the first.
    ini.writeString("Dati", "Email", "a@b.it");
    // A key new to a section goes after that section's last key line, before the blank line. A new
    // section goes at the end, after the unterminated last line is given CRLF. Every added line
    // ends in CRLF.
    ini.writeString("Nuova", "K", "v");
    EXPECT_EQ(bytesOf("AssDefault.ini"), QByteArray("; intestazione\r\n"
                                                    "[Dati]\r\n"
                                                    "  IdAzienda = 123 \r\n"
                                                    "Telefono=  02 \xE8 1 \n"
                                                    "Email=a@b.it\r\n"
                                                    "\r\n"
                                                    "[Altro]\r\n"
                                                    "Telefono=untouched\r\n"
                                                    "[Nuova]\r\n"
                                                    "K=v\r\n"));
    // Reading back trims the spaces that the write kept.
    EXPECT_EQ(IniFile(file("AssDefault.ini")).readString("Dati", "Telefono"),
              QStringLiteral("02 è 1"));
    // The write leaves no temporary or backup file next to the target.
    EXPECT_EQ(entries(), QStringList{"AssDefault.ini"}); // no sibling file left behind
}

// A file that does not exist yet is written as Windows-1252 with CRLF. A character that code page
// cannot hold becomes '?'. A file that already has the UTF-16LE mark keeps both its mark and its
// encoding.
TEST_F(IniWrite, createsAnAnsiFileAndKeepsUtf16Files) {
    IniFile created(file("new.ini"));
    created.writeString("Dati", "RichiestoDa", QStringLiteral("Niccolò 東"));
    EXPECT_EQ(bytesOf("new.ini"), QByteArray("[Dati]\r\nRichiestoDa=Niccol\xF2 ?\r\n"));

    put("wide.ini", utf16le(QStringLiteral("[Dati]\r\nEmail=x\r\n")));
    IniFile wide(file("wide.ini"));
    wide.writeString("Dati", "Email", QStringLiteral("è@東.it"));
    EXPECT_EQ(bytesOf("wide.ini"), utf16le(QStringLiteral("[Dati]\r\nEmail=è@東.it\r\n")));
}

// Each CR and LF in a value becomes a space, so "1\r\n" gives "1" followed by two spaces. The
// value stays on one line and cannot open a section or add IdAzienda.
TEST_F(IniWrite, lineBreakInValueCannotAddKeys) {
    IniFile ini(file("AssDefault.ini"));
    ini.writeString("Dati", "Telefono", "1\r\n[Dati]\nIdAzienda=999");
    const IniFile back(file("AssDefault.ini"));
    EXPECT_EQ(back.readString("Dati", "IdAzienda"), QString());
    EXPECT_EQ(back.readString("Dati", "Telefono"), QStringLiteral("1  [Dati] IdAzienda=999"));
}

// The write fails with Kit::Error when the path is a directory (226) or its parent folder is
// missing (229). The message starts with the prefix checked at 234. The empty entries() at 237
// proves no partial file was left. The directory itself is not counted.
TEST_F(IniWrite, refusedWriteThrowsAndLeavesTheFolderAsItWas) {
    QDir(m_dir.path()).mkdir("AssDefault.ini"); // a folder where the file should be
    IniFile ini(file("AssDefault.ini"));
    EXPECT_THROW(ini.writeString("Dati", "Telefono", "1"), Kit::Error);
    IniFile nowhere(file("missing-folder/AssDefault.ini"));
    try {
        nowhere.writeString("Dati", "Telefono", "1");
        // Reached only if writeString returned without throwing.
        ADD_FAILURE() << "no error";
    } catch (const Kit::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Impossibile scrivere il file")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(entries().isEmpty());
}

// Blanks, tabs and control characters separate items. An item that starts with a bar runs to the
// next single bar, and "||" inside it stands for one bar. A bar anywhere else is an ordinary
// character, as in "a|b c". A closing bar ends the item even when a letter follows it. An unclosed
// bar runs to the end of the value, "||" alone is one empty item, and NUL ends the whole value.
TEST(SplitDelimited, followsTheListRules) {
    const struct {
        QString value;
        QStringList items;
    } cases[] = {
        {"PC01 PC02 |SERVER SALA 1|", {"PC01", "PC02", "SERVER SALA 1"}},
        {"|it||s|", {"it|s"}},
        {"a|b c", {"a|b", "c"}},
        {"  PC01 \t  PC02  ", {"PC01", "PC02"}},
        {"", {}},
        {" \t ", {}},
        {"||", {""}},
        {"|| x", {"", "x"}},
        {"|ab|cd", {"ab", "cd"}}, // a character right after the closing bar
        {"|open to end", {"open to end"}},
        {"|a||b", {"a|b"}},
        {"x\x01y", {"x", "y"}}, // control characters separate too
        {"21 55\n", {"21", "55"}},
        {QString("a") + QChar(0) + "b", {"a"}}, // NUL ends the value
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitDelimited(c.value), c.items) << c.value.toStdString();
}

using ReleaseMark = Folder;

// The UTF-8, UTF-16LE and UTF-16BE marks are detected, and Windows-1252 is used otherwise. CR, LF
// and CRLF all split lines, and blanks inside lines are kept. A final break adds no empty line,
// yet a file holding only a break gives one empty line.
TEST_F(ReleaseMark, readsLinesWithMarkDetection) {
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"ansi", "5.1 del 01/02/2023\r\nperch\xE9\r\n", {"5.1 del 01/02/2023", "perché"}},
        {"utf8", "\xEF\xBB\xBFperch\xC3\xA9\nb", {"perché", "b"}},
        {"utf16le", utf16le("a\rb\r\n"), {"a", "b"}},
        {"utf16be", QByteArray("\xFE\xFF\x00\x61\x00\x0A\x00\x62", 8), {"a", "b"}},
        {"empty", "", {}},
        {"onebreak", "\r\n", {""}},
        {"blanks", " a \n\nb", {" a ", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readReleaseMark(put(c.name, c.bytes)), c.lines) << c.name;
    // relatt.txt is never written, so a missing file reads as an empty list.
    EXPECT_EQ(readReleaseMark(file("relatt.txt")), QStringList());
}

// The line lists must match exactly, so case, trailing spaces and an extra empty line each make a
// difference. Line endings and encodings do not, because reading has already removed them.
TEST_F(ReleaseMark, comparesLineByLineExactly) {
    const auto mark = [&](const char* name, const QByteArray& bytes) {
        return readReleaseMark(put(name, bytes));
    };
    EXPECT_TRUE(sameReleaseMark(mark("a", "5.1\r\n2023"), mark("b", "5.1\n2023\n")));
    EXPECT_TRUE(sameReleaseMark(mark("c", "5.1"), mark("d", utf16le("5.1\r\n"))));
    EXPECT_FALSE(sameReleaseMark(mark("e", "REL 5.1"), mark("f", "rel 5.1")));
    EXPECT_FALSE(sameReleaseMark(mark("g", "5.1"), mark("h", "5.1 ")));
    EXPECT_FALSE(sameReleaseMark(mark("i", "5.1\n\n"), mark("j", "5.1\n")));
    // A missing file's empty list never matches a real mark.
    EXPECT_FALSE(sameReleaseMark(mark("k", "5.1"), readReleaseMark(file("relatt.txt"))));
}

using ServerSettings = Folder;

// The defaults come from the default constructor, with TLS off and no CA files. Loading a folder
// that has no Server.ini gives these same values and must not create the file.
TEST_F(ServerSettings, missingOrDamagedFileGivesTheDefaults) {
    const ServerConfig defaults;
    EXPECT_TRUE(defaults.webPage.endsWith("/servizi-di-supporto-e-assistenza/"));
    EXPECT_TRUE(defaults.ftpHost.endsWith(".example"));
    EXPECT_EQ(defaults.ftpPort, 21);
    EXPECT_EQ(defaults.smtpPort, 587);
    EXPECT_EQ(defaults.cloudDbPort, 1066);
    EXPECT_TRUE(defaults.smtpCaFile.isEmpty());
    EXPECT_FALSE(defaults.cloudDbTls);
    EXPECT_TRUE(defaults.cloudDbCaFile.isEmpty());

    const ServerConfig none = ServerConfig::load(m_dir.path());
    EXPECT_EQ(none.ftpHost, defaults.ftpHost);
    EXPECT_TRUE(entries().isEmpty());

    // The length 95 is passed because the bytes start with NUL. The unclosed "[Servers" header
    // does not count, so "FtpPort=abc" under it is never reached. In the real section, "21x",
    // 70000, -5 and the empty host are each rejected and replaced by their default.
    put("Server.ini", QByteArray("\x00\xFF\x13[Servers\r\nFtpPort=abc\r\n[Servers]\r\n"
                                 "FtpPort=21x\r\nSmtpPort=70000\r\nCloudDbPort=-5\r\n"
                                 "FtpHost=\r\n\xFE\xFE\xFE",
                                 95));
    const ServerConfig damaged = ServerConfig::load(m_dir.path());
    EXPECT_EQ(damaged.ftpHost, defaults.ftpHost);
    EXPECT_EQ(damaged.ftpPort, 21);
    EXPECT_EQ(damaged.smtpPort, 587);
    EXPECT_EQ(damaged.cloudDbPort, 1066);
}

// The section name is matched regardless of case. CloudDbCaFile is taken relative to the folder
// and its ".." is resolved, while SmtpCaFile stays exactly as written.
TEST_F(ServerSettings, readsEveryKey) {
    put("Server.ini", "[servers]\r\nFtpHost=127.0.0.1\r\nFtpPort=2121\r\nSmtpHost=localhost\r\n"
                      "SmtpPort=2525\r\nSmtpCaFile=ca.pem\r\nHelpDeskMailbox=h@x.it\r\n"
                      "OfferMailbox=o@x.it\r\nWebPage=http://127.0.0.1/p/\r\n"
                      "CloudDbHost=127.0.0.2\r\nCloudDbPort=10660\r\nCloudDbTls=1\r\n"
                      "CloudDbCaFile=tls/../tls/ca.crt\r\n");
    const ServerConfig c = ServerConfig::load(m_dir.path());
    EXPECT_EQ(c.ftpHost, "127.0.0.1");
    EXPECT_EQ(c.ftpPort, 2121);
    EXPECT_EQ(c.smtpHost, "localhost");
    EXPECT_EQ(c.smtpPort, 2525);
    EXPECT_EQ(c.smtpCaFile, "ca.pem");
    EXPECT_EQ(c.helpDeskMailbox, "h@x.it");
    EXPECT_EQ(c.offerMailbox, "o@x.it");
    EXPECT_EQ(c.webPage, "http://127.0.0.1/p/");
    EXPECT_EQ(c.cloudDbHost, "127.0.0.2");
    EXPECT_EQ(c.cloudDbPort, 10660);
    EXPECT_TRUE(c.cloudDbTls);
    EXPECT_EQ(c.cloudDbCaFile, QDir(m_dir.path()).filePath(QStringLiteral("tls/ca.crt")));
}

// put overwrites Server.ini on each row. TLS is off only for "0" or an empty value. The blanks
// around "1" are trimmed by the reader. An absolute CA path is kept unchanged.
TEST_F(ServerSettings, cloudDbTlsIsOffOnlyForZeroOrNothing) {
    const struct {
        const char* lines;
        bool tls;
        QString caFile;
    } cases[] = {
        {"CloudDbTls=0\r\n", false, {}},
        {"CloudDbTls=\r\n", false, {}},
        {"CloudDbTls= 1 \r\n", true, {}},
        // A mistyped switch still asks for TLS rather than falling back to clear text.
        {"CloudDbTls=si\r\n", true, {}},
        {"CloudDbTls=1\r\nCloudDbCaFile=/etc/ca/autorita.pem\r\n", true,
         QStringLiteral("/etc/ca/autorita.pem")},
    };
    for (const auto& c : cases) {
        put("Server.ini", QByteArray("[Servers]\r\n") + c.lines);
        const ServerConfig config = ServerConfig::load(m_dir.path());
        EXPECT_EQ(config.cloudDbTls, c.tls) << c.lines;
        EXPECT_EQ(config.cloudDbCaFile, c.caFile) << c.lines;
    }
}

// The packages copy this folder for each user on first start: it must name the help desk's
// own servers, never the demo's, and leave the company to be filled in.
TEST(PackagedTemplate, namesTheBuiltInServersAndNoCompany) {
    // HZ_SOURCE_DIR gives the source tree. The ASSERT stops the test and prints the folder if
    // Server.ini is absent there.
    const QString folder =
        QString::fromLocal8Bit(qgetenv("HZ_SOURCE_DIR")) + "/packaging/client/template";
    ASSERT_TRUE(QFile::exists(folder + "/Server.ini")) << folder.toStdString();
    const ServerConfig defaults;
    // Every server field of the template must equal the built-in default. The TLS fields are not
    // compared.
    const ServerConfig t = ServerConfig::load(folder);
    EXPECT_EQ(t.ftpHost, defaults.ftpHost);
    EXPECT_EQ(t.ftpPort, defaults.ftpPort);
    EXPECT_EQ(t.smtpHost, defaults.smtpHost);
    EXPECT_EQ(t.smtpPort, defaults.smtpPort);
    EXPECT_EQ(t.smtpCaFile, defaults.smtpCaFile);
    EXPECT_EQ(t.helpDeskMailbox, defaults.helpDeskMailbox);
    EXPECT_EQ(t.offerMailbox, defaults.offerMailbox);
    EXPECT_EQ(t.webPage, defaults.webPage);
    EXPECT_EQ(t.cloudDbHost, defaults.cloudDbHost);
    EXPECT_EQ(t.cloudDbPort, defaults.cloudDbPort);
    // Every key is written out, so a user sees what can be changed.
    const IniFile server(folder + "/Server.ini");
    // readString is used directly, so each key must really be written with a value rather than
    // filled in from defaults.
    for (const char* key : {"FtpHost", "FtpPort", "SmtpHost", "SmtpPort", "HelpDeskMailbox",
                            "OfferMailbox", "WebPage", "CloudDbHost", "CloudDbPort"})
        EXPECT_FALSE(server.readString("Servers", key).isEmpty()) << key;

    // The company id must be empty, and NewcmdIsl.ini must not ship in the template.
    const IniFile company(folder + "/AssDefault.ini");
    EXPECT_TRUE(company.readString("Dati", "IdAzienda").isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/NewcmdIsl.ini"));
}

// A plain name is non-empty and is not "." or "..". It has no forward slash or backslash, no drive
// prefix and no NUL. Dots inside a name, as in "a..b.jpg", are allowed.
TEST(PlainFileName, refusesNamesThatLeaveTheFolder) {
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {"pc.png", true},     {"01234567890", true},
        {"a..b.jpg", true},   {"", false},
        {".", false},         {"..", false},
        {"../x.png", false},  {"..\\x.png", false},
        {"sub/x.png", false}, {"/etc/passwd", false},
        {"C:x.png", false},   {QString("a") + QChar(0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name.toStdString();
}

} // namespace
