// The intake's MIME reader on messages as mail programs write them, and on broken ones.
#include "MimeMessage.h"
#include "Request.h"

#include <gtest/gtest.h>

#include <string>

using namespace HelpZelvanni::Intake;

namespace {

// header is the raw header text, and decoded is the UTF-8 expected after decoding.
struct WordCase {
    const char* header;
    const char* decoded;
};

class EncodedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(EncodedWords, decodeToUtf8) {
    EXPECT_EQ(decodeEncodedWords(GetParam().header), GetParam().decoded);
}

// The first case shows that a header without encoded words, trailing blank included, comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Headers, EncodedWords,
    ::testing::Values(WordCase{"Zelvanni S.r.l. Help-Desk, richiesta: Stampante ",
                               "Zelvanni S.r.l. Help-Desk, richiesta: Stampante "},
                      WordCase{"=?UTF-8?B?Q2l0dMOgIGUgcGVyY2jDqQ==?=", "Città e perché"},
                      WordCase{"=?iso-8859-1?Q?Citt=E0_di_prova?=", "Città di prova"},
                      WordCase{"=?windows-1252?Q?=80_100?=", "€ 100"},
                      // Blanks between two encoded words vanish; around plain words they stay.
                      WordCase{"=?UTF-8?B?w6A=?= =?UTF-8?B?w6g=?= fine", "àè fine"},
                      WordCase{"inizio =?UTF-8?Q?=C3=B9?= fine", "inizio ù fine"},
                      // A UTF-8 character split over two words joins again.
                      WordCase{"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A0?=", "à"}));

// "=" before CRLF is a soft break and disappears; "=C3=A8" becomes two bytes; "=3D" gives "=". In
// "a=b" the "=" is not followed by two hex digits, so it stays as written, and the hard CRLF is
// kept.
TEST(MimeDecoding, quotedPrintableSoftBreaksAndStrayEquals) {
    EXPECT_EQ(decodeQuotedPrintable("riga lunga che conti=\r\nnua =C3=A8 qui\r\n2=3D2 a=b"),
              "riga lunga che continua è qui\r\n2=2 a=b");
}

// The CRLFs inside the encoded text are skipped. "*" is outside the base64 alphabet, and five
// characters leave an incomplete group, so both must throw MalformedMessage.
TEST(MimeDecoding, base64WithLineBreaksAndPadding) {
    EXPECT_EQ(decodeBase64("Q2lh\r\nbyBt\r\ndW5kbw=="), "Ciao mundo");
    EXPECT_THROW(decodeBase64("Q2lh*bw=="), MalformedMessage);
    EXPECT_THROW(decodeBase64("Q2lhb"), MalformedMessage);
}

TEST(MimeDecoding, windows1252AndLatin1BodiesBecomeUtf8) {
    // The literal is split after "\x92" because otherwise the hex escape would swallow the
    // following "a" and "c" as hex digits. Byte 0x81 has no character in windows-1252, "\xc3\x28"
    // is not valid UTF-8, and koi8-r is a charset the reader does not accept, so all three throw.
    EXPECT_EQ(toUtf8("\x80 l\x92"
                     "acqua \xe8",
                     "windows-1252"),
              "€ l’acqua è");
    EXPECT_EQ(toUtf8("\xe0", "ISO-8859-1"), "à");
    EXPECT_THROW(toUtf8("\x81", "windows-1252"), MalformedMessage);
    EXPECT_THROW(toUtf8("\xc3\x28", "utf-8"), MalformedMessage);
    EXPECT_THROW(toUtf8("abc", "koi8-r"), MalformedMessage);
}

// The subject is folded over two lines and its two encoded words join into one text. The preamble
// is ignored. The CRLF before each delimiter belongs to the delimiter, so the text ends without
// it. The first name is percent-decoded from filename*, and the second comes from Content-Type's
// name because its disposition has none.
TEST(MimeMessageParse, multipartWithQuotedPrintableTextAndNamedAttachments) {
    const std::string raw =
        "From: App Richiesta Assistenza <helpdesk@zelvanni.example>\r\n"
        "Subject: =?UTF-8?B?WmVsdmFubmkgUy5yLmwuIEhlbHAtRGVzaywgcmljaGllc3RhOiBQQyBsZW50?=\r\n"
        " =?UTF-8?B?bw==?=\r\n"
        "Message-ID: <abc.123@client>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"------b1\"\r\n"
        "\r\n"
        "preambolo\r\n"
        "--------b1\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Descrizione Problema:\r\n"
        "Il PC =C3=A8 lento\r\n"
        "--------b1\r\n"
        "Content-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''fattura%20n%C2%B0%201.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERi0xLjQ=\r\n"
        "--------b1\r\n"
        "Content-Type: text/plain; name=\"note.txt\"\r\n"
        "Content-Disposition: attachment\r\n"
        "\r\n"
        "nota\r\n"
        "--------b1--\r\n";
    const MimeMessage message = parseMimeMessage(raw);
    EXPECT_EQ(message.messageId, "abc.123@client");
    EXPECT_EQ(message.subject, "Zelvanni S.r.l. Help-Desk, richiesta: PC lento");
    EXPECT_EQ(message.text, "Descrizione Problema:\r\nIl PC è lento");
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[0].fileName, "fattura n° 1.pdf");
    EXPECT_EQ(message.attachments[0].content, "%PDF-1.4");
    EXPECT_EQ(message.attachments[1].fileName, "note.txt");
    EXPECT_EQ(message.attachments[1].content, "nota");
}

// Bare LF line endings are accepted, and a windows-1252 body sent as 8bit becomes UTF-8. With no
// multipart delimiter the final newline stays in the text.
TEST(MimeMessageParse, singlePartWindows1252Body) {
    const MimeMessage message = parseMimeMessage(
        "Message-ID: <x@y>\nSubject: prova\nContent-Type: text/plain; charset=windows-1252\n"
        "Content-Transfer-Encoding: 8bit\n\nperch\xe9 \x93virgolette\x94\n");
    EXPECT_EQ(message.text, "perché “virgolette”\n");
    EXPECT_TRUE(message.attachments.empty());
}

struct BrokenCase {
    const char* name;
    const char* raw;
};

class BrokenMessages : public ::testing::TestWithParam<BrokenCase> {};

// Each case must throw MalformedMessage rather than yield a partial message; the case's name is
// streamed so a failure says which input slipped through.
TEST_P(BrokenMessages, areRefusedAsMalformed) {
    EXPECT_THROW(parseMimeMessage(GetParam().raw), MalformedMessage) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Mime, BrokenMessages,
    ::testing::Values(
        BrokenCase{"no Message-ID", "Subject: x\r\n\r\ntesto\r\n"}, BrokenCase{"empty", ""},
        BrokenCase{"header line without a name",
                   "Message-ID: <a@b>\r\nnon un'intestazione\r\n\r\nx"},
        BrokenCase{"multipart without boundary",
                   "Message-ID: <a@b>\r\nContent-Type: multipart/mixed\r\n\r\nx"},
        BrokenCase{"multipart never closed",
                   "Message-ID: <a@b>\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n"
                   "Content-Type: text/plain\r\n\r\ntesto\r\n"},
        BrokenCase{"bad base64",
                   "Message-ID: <a@b>\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n"},
        BrokenCase{"unknown transfer encoding",
                   "Message-ID: <a@b>\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nx\r\n"},
        BrokenCase{"invalid UTF-8",
                   "Message-ID: <a@b>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n\xff\r\n"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so, for example, "no
        // Message-ID" becomes "no_Message_ID".
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The three kinds, laid out exactly as the client's composer writes them.
TEST(RequestRead, theThreeKindsOfTheClient) {
    // The subject has two blanks before "/ Categoria", and the title keeps one of them. The
    // description is the lines between the first line and the contact lines, joined by CRLF.
    const Request offer = readRequest(
        "Zelvanni S.r.l. Richiesta Offerta : Nuovo server  / Categoria : HARDWARE",
        "Richiesta Offerta :\r\nserve un server\r\nper il magazzino\r\n"
        "Indicazioni Preferenza orario contatto: mattina\r\nRichiesto da: Mario Rossi\r\n"
        "Recapito telefonico: 039 1234\r\n\r\n[#appint#]\r\nPartitaIva=01234567890\r\n"
        "mittente=mario@officinedemo.example\r\nRiferimento=SRV-1\r\nCategoria=HARDWARE\r\n"
        "[#appint#]\r\n");
    EXPECT_EQ(offer.kind, RequestKind::Offer);
    EXPECT_EQ(offer.title, "Nuovo server "); // typed blanks are kept
    EXPECT_EQ(offer.description, "serve un server\r\nper il magazzino");
    EXPECT_EQ(offer.contactPreference, "mattina");
    EXPECT_EQ(offer.requester, "Mario Rossi");
    EXPECT_EQ(offer.telephone, "039 1234");
    EXPECT_EQ(offer.vatNumber, "01234567890");
    EXPECT_EQ(offer.senderAddress, "mario@officinedemo.example");
    EXPECT_EQ(offer.reference, "SRV-1");
    EXPECT_EQ(offer.category, "HARDWARE");

    // A new request may have an empty description, empty contact values and an empty Riferimento,
    // as long as the block names both Riferimento and Categoria.
    const Request request = readRequest(
        "Zelvanni S.r.l. Help-Desk, richiesta: Stampante",
        "Descrizione Problema:\r\nIndicazioni Preferenza orario contatto: \r\nRichiesto da: A\r\n"
        "Recapito telefonico: \r\n\r\n[#appint#]\r\nPartitaIva=1\r\nmittente=a@b.it\r\n"
        "Riferimento=\r\nCategoria=ALTRO\r\n[#appint#]\r\n");
    EXPECT_EQ(request.kind, RequestKind::NewRequest);
    EXPECT_EQ(request.title, "Stampante");
    EXPECT_EQ(request.description, "");
    EXPECT_EQ(request.reference, "");

    // The number between "#" and " - " is read as an integer. The title is the subject text after
    // "Comunicazione : ".
    const Request communication = readRequest(
        "#31011 - Zelvanni S.r.l.  Comunicazione : Ancora guasta",
        "Comunicazione :\r\nstesso problema\r\nIndicazioni Preferenza orario contatto: \r\n"
        "Richiesto da: A\r\nRecapito telefonico: 1\r\n\r\n[#appint#]\r\nPartitaIva=1\r\n"
        "mittente=a@b.it\r\n[#appint#]\r\n");
    EXPECT_EQ(communication.kind, RequestKind::Communication);
    EXPECT_EQ(communication.interventionNumber, 31011);
    EXPECT_EQ(communication.title, "Ancora guasta");
    EXPECT_EQ(communication.description, "stesso problema");
}

TEST(RequestRead, refusesWhatTheClientNeverWrites) {
    const std::string tail = "Indicazioni Preferenza orario contatto: \r\nRichiesto da: A\r\n"
                             "Recapito telefonico: 1\r\n\r\n";
    const std::string block = "[#appint#]\r\nPartitaIva=1\r\nmittente=a@b.it\r\n[#appint#]\r\n";
    // In order, the cases are: no block; a block never closed; no PartitaIva; "mittente" without
    // "="; a blank after "#"; number 0; a twenty-digit number, beyond any 64-bit integer; an
    // unknown subject; a new request whose block lacks Riferimento and Categoria; and contact
    // lines missing.
    const std::pair<std::string, std::string> cases[] = {
        {"#12 - x", "Comunicazione :\r\ntesto senza blocco\r\n"},
        {"#12 - x", "Comunicazione :\r\n" + tail + "[#appint#]\r\nPartitaIva=1\r\n"},
        {"#12 - x",
         "Comunicazione :\r\n" + tail + "[#appint#]\r\nmittente=a@b.it\r\n[#appint#]\r\n"},
        {"#12 - x",
         "Comunicazione :\r\n" + tail + "[#appint#]\r\nPartitaIva=1\r\nmittente\r\n[#appint#]\r\n"},
        {"# 12 - x", "Comunicazione :\r\n" + tail + block},
        {"#0 - x", "Comunicazione :\r\n" + tail + block},
        {"#99999999999999999999 - x", "Comunicazione :\r\n" + tail + block},
        {"Saluti", "Ciao,\r\n" + tail + block},
        {"Zelvanni S.r.l. Help-Desk, richiesta: x", "Descrizione Problema:\r\n" + tail + block},
        {"#12 - x", "Comunicazione :\r\nRichiesto da: A\r\n\r\n" + block},
    };
    for (const auto& [subject, body] : cases) {
        EXPECT_THROW(readRequest(subject, body), Refusal) << subject << "\n" << body;
    }
}

} // namespace
