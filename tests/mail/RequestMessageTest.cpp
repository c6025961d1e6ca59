// Composition of the three message kinds, the lines of the description box, the attachment
// list, the report texts and the header encodings.
#include "RequestMessage.h"
#include "MimeText.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// The help-desk mailbox every compose call gets as its sender address; a communication is also
// addressed to it, as the check on its To shows.
const QString kMailbox = QStringLiteral("helpdesk@zelvanni.example");

// A support request ("RA") with a distinct value in every field, so each expected body line can be
// traced to one field. The title keeps its trailing space and the subject repeats it, so the title
// is not trimmed.
RequestFields sampleRequest() {
    RequestFields f;
    f.mailType = QStringLiteral("RA");
    f.title = QStringLiteral("Stampante ferma ");
    f.descriptionLines = {QStringLiteral("La stampante"), QStringLiteral("non stampa"),
                          QStringLiteral("da ieri")};
    // An empty contact time still gives its label line, which ends in ": " and then CRLF in the
    // expected body.
    f.contactTime = QString();
    f.requester = QStringLiteral("Mario Rossi");
    f.telephone = QStringLiteral("0461 123456");
    f.vatNumber = QStringLiteral("01234567890");
    f.senderAddress = QStringLiteral("Mario.Rossi@cliente.example");
    f.reference = QStringLiteral("PC-001");
    f.category = QStringLiteral("STAMPANTI");
    f.buttonCategory = QStringLiteral("HW-STAMPA");
    f.recipient = QStringLiteral("stampanti@zelvanni.example");
    return f;
}

} // namespace

TEST(ComposeRequest, supportRequestHasEveryLineEndedByCrLf) {
    const SmtpMessage m = composeRequest(sampleRequest(), kMailbox);
    EXPECT_EQ(m.subject, QStringLiteral("Zelvanni S.r.l. Help-Desk, richiesta: Stampante ferma "));
    // The body is the description label, one line per description entry, the contact, requester
    // and telephone lines, a blank line, then a key=value block between two [#appint#] markers.
    // Every line, the last included, ends in CRLF.
    EXPECT_EQ(m.body, QStringLiteral("Descrizione Problema:\r\n"
                                     "La stampante\r\n"
                                     "non stampa\r\n"
                                     "da ieri\r\n"
                                     "Indicazioni Preferenza orario contatto: \r\n"
                                     "Richiesto da: Mario Rossi\r\n"
                                     "Recapito telefonico: 0461 123456\r\n"
                                     "\r\n"
                                     "[#appint#]\r\n"
                                     "PartitaIva=01234567890\r\n"
                                     "mittente=Mario.Rossi@cliente.example\r\n"
                                     "Riferimento=PC-001\r\n"
                                     "Categoria=STAMPANTI\r\n"
                                     "[#appint#]\r\n"));
    // For a request the To is the field's recipient and the Reply-To is the customer's address,
    // while the From stays the mailbox under its own display name.
    EXPECT_EQ(m.to, QStringLiteral("stampanti@zelvanni.example"));
    EXPECT_EQ(m.replyTo, QStringLiteral("Mario.Rossi@cliente.example"));
    EXPECT_EQ(m.fromAddress, kMailbox);
    EXPECT_EQ(m.fromName, QStringLiteral("App Richiesta Assistenza"));
}

// Type "OF" changes the subject wording, the opening body label and the sender name. With an empty
// buttonCategory the subject ends in "Categoria : " with nothing after it.
TEST(ComposeRequest, offerNamesTheButtonCategoryAndItsOwnSender) {
    RequestFields f = sampleRequest();
    f.mailType = QStringLiteral("OF");
    f.buttonCategory.clear();
    f.reference.clear(); // the ALTRO entry
    const SmtpMessage m = composeRequest(f, kMailbox);
    EXPECT_EQ(
        m.subject,
        QStringLiteral("Zelvanni S.r.l. Richiesta Offerta : Stampante ferma  / Categoria : "));
    EXPECT_TRUE(m.body.startsWith(QStringLiteral("Richiesta Offerta :\r\nLa stampante\r\n")));
    // An empty reference is still written as "Riferimento=" with no value, directly before the
    // category line.
    EXPECT_TRUE(m.body.contains(QStringLiteral("\r\nRiferimento=\r\nCategoria=STAMPANTI\r\n")));
    EXPECT_EQ(m.fromName, QStringLiteral("App Richiesta Offerta"));
}

TEST(ComposeCommunication, goesToTheMailboxWithTheInterventionInTheSubject) {
    CommunicationFields f;
    f.interventionNumber = QStringLiteral("4711");
    f.title = QStringLiteral("Aggiornamento");
    f.textLines = {QStringLiteral("Il problema"), QStringLiteral("si ripete")};
    f.contactTime = QStringLiteral("mattina");
    f.requester = QStringLiteral("Anna");
    f.telephone = QStringLiteral("333");
    f.vatNumber = QString();
    f.senderAddress = QStringLiteral("anna@cliente.example");
    const SmtpMessage m = composeCommunication(f, kMailbox);
    // The intervention number leads the subject after "#", with two spaces before "Comunicazione".
    // Unlike a request, the key=value block holds only PartitaIva and mittente, and an empty VAT
    // number still gives its key.
    EXPECT_EQ(m.subject, QStringLiteral("#4711 - Zelvanni S.r.l.  Comunicazione : Aggiornamento"));
    EXPECT_EQ(m.body, QStringLiteral("Comunicazione :\r\n"
                                     "Il problema\r\n"
                                     "si ripete\r\n"
                                     "Indicazioni Preferenza orario contatto: mattina\r\n"
                                     "Richiesto da: Anna\r\n"
                                     "Recapito telefonico: 333\r\n"
                                     "\r\n"
                                     "[#appint#]\r\n"
                                     "PartitaIva=\r\n"
                                     "mittente=anna@cliente.example\r\n"
                                     "[#appint#]\r\n"));
    // A communication has no recipient field and goes to the mailbox itself, which is also its
    // From address.
    EXPECT_EQ(m.to, kMailbox);
    EXPECT_EQ(m.replyTo, QStringLiteral("anna@cliente.example"));
    EXPECT_EQ(m.fromName, QStringLiteral("App Richiesta Assistenza"));
}

TEST(ReportTexts, areExactlyTheSystemsOwn) {
    const QString dash = QStringLiteral(" --------------------------------------------- ");
    const QString cr = QStringLiteral("\r");
    // A space, 45 hyphens and a space give 47; the size check catches a miscounted edit of the
    // literal.
    EXPECT_EQ(dash.size(), 47);
    // Report lines are separated by a lone CR, not CRLF. The heading keeps four trailing spaces,
    // and the body follows the second dash line directly.
    EXPECT_EQ(requestSuccessMessage(QStringLiteral("a@b.it"), QStringLiteral("BODY")),
              "MAIL INVIATA CORRETTAMENTE    " + cr + dash + cr + "INDIRIZZO MAIL : a@b.it" + cr +
                  dash + cr + "BODY");
    // The communication report puts an empty line (two CRs in a row) and then the subject, with a
    // leading space, between the second dash line and the body.
    EXPECT_EQ(communicationSuccessMessage(QStringLiteral("a@b.it"), QStringLiteral("SUBJ"),
                                          QStringLiteral("BODY")),
              "MAIL INVIATA CORRETTAMENTE    " + cr + dash + cr + "INDIRIZZO MAIL : a@b.it" + cr +
                  dash + cr + cr + " Oggetto : SUBJ" + cr + "BODY");
    EXPECT_EQ(deliveryFailureMessage(QStringLiteral("a@b.it")),
              "ATTENZIONE !!!! PROBLEMA INVIO MAIL  daa@b.it" + cr + dash + cr +
                  " INVIO RICHIESTA NON ANDATA A BUON FINE" + cr + " RIPROVARE " + cr + dash);
}

TEST(AttachmentList, keepsNonEmptyEntriesNamingExistingFilesInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.pdf"));
    // A file name with a space and a non-ASCII letter, kept as given in the result.
    const QString b = dir.filePath(QStringLiteral("b è.txt"));
    for (const QString& path : {a, b}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // From six entries the empty one, the missing file and the directory are dropped. The rest
    // keep their order, and b appears twice, so duplicates are kept.
    EXPECT_EQ(
        attachmentList({b, QString(), dir.filePath(QStringLiteral("gone.pdf")), a, dir.path(), b}),
        QStringList({b, a, b}));
}

// A box of known width: short lines stay as typed, a long paragraph is broken where the box
// breaks it, nothing is lost, and a final line break adds no line.
class DisplayedLines : public testing::Test {
protected:
    template <class Box> QStringList linesOf(Box& box, const QString& text) {
        // A fixed font and size make the wrapping repeatable. The box is shown and events are
        // processed so that its layout exists before displayedLines reads it.
        box.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        box.resize(220, 300);
        box.setPlainText(text);
        box.show();
        QApplication::processEvents();
        return displayedLines(&box);
    }

    template <class Box> void checkWrapping(Box& box) {
        const QString paragraph =
            QStringLiteral("Il computer dell'ufficio acquisti si spegne da solo dopo pochi minuti "
                           "di lavoro e non si riaccende");
        const QStringList lines =
            linesOf(box, QStringLiteral("Prima riga\n") + paragraph + QStringLiteral("\nultima\n"));
        // Five or more lines means the first line, the paragraph in at least three pieces, and
        // "ultima". The trailing "\n" must add no empty last line. On failure the lines are
        // printed joined by '|'.
        ASSERT_GE(lines.size(), 5) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("Prima riga"));
        EXPECT_EQ(lines.last(), QStringLiteral("ultima"));
        // Everything between the first and the last line is the wrapped paragraph. Joined with no
        // separator it must equal the paragraph, so the pieces keep the spaces where they broke
        // and no character is lost or added.
        const QStringList wrapped = lines.mid(1, lines.size() - 2);
        EXPECT_EQ(wrapped.join(QString()), paragraph);
        const QFontMetrics metrics(box.font());
        // Each piece, trimmed of the space at its break, must be narrower than the viewport, which
        // is narrower than the 220 px widget.
        for (const QString& line : wrapped)
            EXPECT_LT(metrics.horizontalAdvance(line.trimmed()), box.viewport()->width())
                << line.toStdString();
    }
};

TEST_F(DisplayedLines, plainTextBoxGivesItsWrappedLines) {
    QPlainTextEdit box;
    checkWrapping(box);
    // Newlines give one entry per line. A U+2028 line separator also splits a line. An empty line
    // in the middle gives an empty entry and is not dropped.
    EXPECT_EQ(linesOf(box, QStringLiteral("uno\ndue\ntre")),
              QStringList({QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")}));
    EXPECT_EQ(linesOf(box, QStringLiteral("uno\u2028due")),
              QStringList({QStringLiteral("uno"), QStringLiteral("due")}));
    EXPECT_EQ(linesOf(box, QStringLiteral("uno\n\ntre")),
              QStringList({QStringLiteral("uno"), QString(), QStringLiteral("tre")}));
}

TEST_F(DisplayedLines, richTextBoxGivesItsWrappedLines) {
    QTextEdit box;
    // For the rich-text box only the wrapping check is run.
    checkWrapping(box);
}

TEST_F(DisplayedLines, boxWithoutWrappingKeepsLongLinesWhole) {
    QPlainTextEdit box;
    // With wrapping off, a 300-character line far wider than the box comes back as one whole
    // entry.
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString longLine(300, u'x');
    EXPECT_EQ(linesOf(box, longLine), QStringList({longLine}));
}

struct HeaderCase {
    const char* text;
    const char* encoded;
};

class HeaderText : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderText, encodesOnlyWhatIsNotPlainAscii) {
    EXPECT_EQ(encodeHeaderText(QString::fromUtf8(GetParam().text)), QByteArray(GetParam().encoded));
}

// Plain ASCII, trailing space included, passes unchanged. A non-ASCII word, a CR LF that would
// begin a new header line, and a text that already looks like an encoded word each become one
// base64 encoded word, so none of them reaches the header raw.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderText,
                         testing::Values(HeaderCase{"Zelvanni S.r.l. Help-Desk, richiesta: PC ",
                                                    "Zelvanni S.r.l. Help-Desk, richiesta: PC "},
                                         HeaderCase{"Perch\xc3\xa8", "=?UTF-8?B?UGVyY2jDqA==?="},
                                         HeaderCase{"a\r\nBcc: x@y.z",
                                                    "=?UTF-8?B?YQ0KQmNjOiB4QHkueg==?="},
                                         HeaderCase{"=?x?", "=?UTF-8?B?PT94Pw==?="}));

// A long non-ASCII subject becomes several words of at most 75 characters, folded, and each
// word decodes to whole characters.
TEST(HeaderTextLong, foldsIntoWordsThatNeverSplitACharacter) {
    // Forty repetitions of a 2-byte, a 3-byte and a 4-byte UTF-8 character (9 bytes each, 360
    // bytes in all). This is far more than one 75-character word holds, so several words are
    // needed.
    QString subject;
    for (int i = 0; i < 40; ++i)
        subject += QStringLiteral("è€😀");
    const QByteArray encoded = encodeHeaderText(subject);
    QString decoded;
    // Splitting at LF, then trimming, removes the CR before each break and the folding space after
    // it.
    for (const QByteArray& word : encoded.split('\n')) {
        QByteArray w = word.trimmed();
        ASSERT_LE(w.size(), 75);
        ASSERT_TRUE(w.startsWith("=?UTF-8?B?") && w.endsWith("?="));
        // Dropping the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix leaves the
        // base64 payload.
        const QByteArray bytes = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        const QString part = QString::fromUtf8(bytes);
        // Re-encoding gives back the same bytes only if the word held whole UTF-8 characters; a
        // character cut across two words would decode to a replacement character and differ.
        ASSERT_EQ(part.toUtf8(), bytes); // valid UTF-8 on its own
        decoded += part;
    }
    EXPECT_EQ(decoded, subject);
    // Words are joined by CRLF and a space, the folded header form.
    EXPECT_TRUE(encoded.contains("?=\r\n =?UTF-8?B?"));
}

TEST(MailboxHeader, quotesAsciiNamesAndEncodesOthers) {
    EXPECT_EQ(
        mailboxHeader(QStringLiteral("App Richiesta Assistenza"), QStringLiteral("hd@z.example")),
        QByteArray("\"App Richiesta Assistenza\" <hd@z.example>"));
    // The address is trimmed of the space before it and the CRLF after it. The non-ASCII name
    // becomes an encoded word and is left unquoted.
    EXPECT_EQ(mailboxHeader(QStringLiteral("Caffè"), QStringLiteral(" hd@z.example\r\n")),
              QByteArray("=?UTF-8?B?Q2FmZsOo?= <hd@z.example>"));
    // A quote inside an ASCII name is backslash-escaped within the quotes, and angle brackets are
    // dropped from the address, so "x<y>@z" gives "xy@z".
    EXPECT_EQ(mailboxHeader(QStringLiteral("a\"b"), QStringLiteral("x<y>@z")),
              QByteArray("\"a\\\"b\" <xy@z>"));
}

TEST(AttachmentContentType, carriesTheNameForOlderMailReaders) {
    // In both cases the name parameter is quoted, with inner quotes escaped. A non-ASCII name goes
    // in as an encoded word inside those quotes.
    EXPECT_EQ(attachmentContentType("application/pdf", QStringLiteral("offerta \"2026\".pdf")),
              QByteArray("application/pdf; name=\"offerta \\\"2026\\\".pdf\""));
    EXPECT_EQ(attachmentContentType("application/pdf", QStringLiteral("perché.pdf")),
              QByteArray("application/pdf; name=\"=?UTF-8?B?cGVyY2jDqS5wZGY=?=\""));
}

TEST(AttachmentDisposition, usesRfc2231ForNonAsciiNames) {
    // An ASCII name goes in a quoted filename. A non-ASCII one uses filename* with UTF-8'' and
    // percent-escaped bytes, so é becomes %C3%A9.
    EXPECT_EQ(attachmentDisposition(QStringLiteral("offerta 2026.pdf")),
              QByteArray("attachment; filename=\"offerta 2026.pdf\""));
    EXPECT_EQ(attachmentDisposition(QStringLiteral("perché.pdf")),
              QByteArray("attachment; filename*=UTF-8''perch%C3%A9.pdf"));
}
