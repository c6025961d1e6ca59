// The Windows-1252 code page as the settings files and the cloud client read and write it: one
// table, so the two agree on every byte, the five unassigned ones included.
#include "CloudDbText.h"
#include "IniFile.h"

#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

TEST(CodePage, settingsFilesAndCloudClientAgreeOnEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, static_cast<char>(b));
        const QString settings = fromAnsi(byte);
        const std::string cloudUtf8 = Kestova::CloudDb::AnsiToUtf8(byte.toStdString());
        EXPECT_EQ(settings, QString::fromStdString(cloudUtf8)) << "byte " << b;
        // Every byte comes back from its character, on both sides.
        EXPECT_EQ(toAnsi(settings), byte) << "byte " << b;
        EXPECT_EQ(Kestova::CloudDb::Utf8ToAnsi(cloudUtf8), byte.toStdString()) << "byte " << b;
    }
}

TEST(CodePage, knownCharactersAndWhatItCannotHold) {
    struct Case {
        char16_t character;
        char byte;
    };
    for (const Case c :
         {Case{0x20AC, '\x80'}, Case{0x201C, '\x93'}, Case{0x00E8, '\xE8'}, Case{0x0081, '\x81'},
          Case{0x009D, '\x9D'}, Case{0x0178, '\x9F'}, Case{0x0100, '?'}, Case{0x4E2D, '?'}}) {
        const QString text(QChar(c.character));
        EXPECT_EQ(toAnsi(text), QByteArray(1, c.byte)) << int(c.character);
        EXPECT_EQ(Kestova::CloudDb::Utf8ToAnsi(text.toStdString()), std::string(1, c.byte))
            << int(c.character);
    }
}

} // namespace
