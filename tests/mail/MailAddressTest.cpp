// The address rule and the key filter of address fields.
#include "MailAddress.h"

#include "X11Keys.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

// An empty string counts 0. Each occurrence counts separately, so "a@b@c" gives 2.
TEST(MailAddress, countsOccurrencesOfACharacter) {
    EXPECT_EQ(F_ContaCarattere(QString(), u'@'), 0);
    EXPECT_EQ(F_ContaCarattere(QStringLiteral("a@b@c"), u'@'), 2);
    EXPECT_EQ(F_ContaCarattere(QStringLiteral("abc"), u'@'), 0);
}

struct AddressCase {
    const char* address;
    bool valid;
};

class AddressRule : public testing::TestWithParam<AddressCase> {};

// The validity rule is checked on whole strings. The failure message prints the address that was
// tested.
TEST_P(AddressRule, decidesAsTheRuleSays) {
    EXPECT_EQ(F_VerificaMail(QString::fromUtf8(GetParam().address)), GetParam().valid)
        << GetParam().address;
}

// The "@" sits at index 1 and 98 x's follow, so the "." is at index 100, 99 places after the "@".
// This is the farthest position that still passes. One more x, as in kTooFarDot, moves it to 100
// and the address is refused.
const QByteArray kFarDot = "a@" + QByteArray(98, 'x') + ".it";    // "." 99 behind the "@"
const QByteArray kTooFarDot = "a@" + QByteArray(99, 'x') + ".it"; // "." 100 behind the "@"

// The rule ignores surrounding blanks and the \x01/\x7f bytes. It refuses a missing or repeated
// "@", a missing dot, a trailing dot (even when a blank follows it) and a dot right after the "@".
// It accepts an empty local part, capitals and inner blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRule,
    testing::Values(AddressCase{"mario.rossi@example.it", true},
                    AddressCase{"  mario@example.it \t", true}, // blanks around are ignored
                    AddressCase{"\x01mario@example.it\x7f", true}, AddressCase{"", false},
                    AddressCase{"   ", false}, AddressCase{"mario.example.it", false},
                    AddressCase{"mario@rossi@example.it", false},
                    AddressCase{"mario@example", false}, AddressCase{"mario@example.it.", false},
                    AddressCase{"mario@example.it. ", false},
                    AddressCase{"mario@.example.it", false},
                    AddressCase{"@example.it", true}, // by the rule alone
                    AddressCase{"Mario.Rossi@Example.IT", true},
                    AddressCase{"ma rio@example.it", true}, // blanks inside are not the rule's job
                    AddressCase{kFarDot.constData(), true},
                    AddressCase{kTooFarDot.constData(), false},
                    AddressCase{"mario.rossi@example", false}));

// Each case gives the field's current text, the one character typed into it, and whether the
// filter lets it through.
struct KeyCase {
    const char* current;
    char16_t typed;
    bool accepted;
};

class KeyRule : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyRule, acceptsOrDiscards) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(KEmailKeyPress(QString::fromUtf8(c.current), QChar(c.typed)), c.accepted)
        << c.current << " + U+" << std::hex << static_cast<int>(c.typed);
}

// Accepted: lowercase letters, digits and . _ - +. Refused: capitals, blanks, tab, accented or
// euro signs and ";". "@" is allowed once, never as the first character. Once the text starts with
// "@" or holds two of them, every key is refused, backspace included.
INSTANTIATE_TEST_SUITE_P(Cases, KeyRule,
                         testing::Values(KeyCase{"mario", u'r', true},
                                         KeyCase{"mario", u'R', false}, KeyCase{"", u'7', true},
                                         KeyCase{"m", u'.', true}, KeyCase{"m", u'_', true},
                                         KeyCase{"m", u'-', true}, KeyCase{"m", u'+', true},
                                         KeyCase{"m", u' ', false}, KeyCase{"m", u'\u00e8', false},
                                         KeyCase{"m", u'\t', false}, KeyCase{"m", u'\u20ac', false},
                                         KeyCase{"m", u';', false}, KeyCase{"m", u'@', true},
                                         KeyCase{"mario@x", u'@', false}, KeyCase{"", u'@', false},
                                         KeyCase{"mario@x", u'\b', true},
                                         KeyCase{"@x.it", u'a', false}, KeyCase{"@", u'\b', false},
                                         KeyCase{"a@b@c", u'\b', false}));

// Typing goes through the filter; pasted text and editing keys are not typed characters.
TEST(EmailKeyFilter, dropsRefusedKeysOfALineEdit) {
    // Tracing the typed text: the leading "@" is refused in an empty field, and M, R, E and both
    // blanks are refused as capitals or blanks. The first inner "@" passes, and the final "@" is
    // refused because one is already there.
    QLineEdit edit;
    attachEmailKeyFilter(&edit);
    QTest::keyClicks(&edit, QStringLiteral("@Mario Rossi@Example.it@"));
    EXPECT_EQ(edit.text(), QStringLiteral("arioossi@xample.it"));

    // Backspace passes the filter here because the text holds one "@" and does not start with it.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("arioossi@xample.i"));
    QTest::keyClick(&edit, Qt::Key_Home);
    // Delete is pressed through the test helper and is not treated as a typed character. With the
    // cursor at Home it removes the first letter.
    TestSupport::pressDeleteAsX11(&edit);
    EXPECT_EQ(edit.text(), QStringLiteral("rioossi@xample.i"));
}

TEST(EmailKeyFilter, fieldStartingWithAtRefusesEveryKeyButEditingKeys) {
    QLineEdit edit(QStringLiteral("@x.it"));
    attachEmailKeyFilter(&edit);
    // Moves the cursor to the end without selecting, so the typed keys would append.
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // The text is unchanged: "ab" and Backspace are all refused, because the text starts with "@".
    EXPECT_EQ(edit.text(), QStringLiteral("@x.it"));
    QTest::keyClick(&edit, Qt::Key_Home);
    TestSupport::pressDeleteAsX11(&edit);
    // Delete, an editing key, is not filtered, so it removes the leading "@" even here.
    EXPECT_EQ(edit.text(), QStringLiteral("x.it"));
}
