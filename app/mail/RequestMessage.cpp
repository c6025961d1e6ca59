/*
 * Builds the outgoing help-desk messages from the form's field values, and the texts the user sees
 * after a delivery. composeRequest and composeCommunication both write through BodyWriter, so
 * every body line ends with CR LF. Both add the shared contact lines and close with key=value
 * lines set between two copies of the same marker line. displayedLines reads a text box as it is
 * wrapped on screen, giving the lines a caller passes in as descriptionLines or textLines.
 * attachmentList keeps only the entries that name existing files.
 */
#include "RequestMessage.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace HelpZelvanni {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Written on the line before and the line after the key=value lines, so each body carries it
// twice, bracketing the block.
const QString kBlockMarker = QStringLiteral("[#appint#]");
const QString kDashLine = QStringLiteral(" --------------------------------------------- ");
// The report texts separate their lines with a lone carriage return, not with the CR LF that
// message bodies use.
constexpr QChar kCr{13};

// Accumulates a body in which each line, including an empty one, ends with CR LF; line and lines
// return the writer so that calls chain.
class BodyWriter {
public:
    BodyWriter& line(const QString& text) {
        m_body += text + kCrLf;
        return *this;
    }
    BodyWriter& lines(const QStringList& texts) {
        for (const QString& text : texts)
            line(text);
        return *this;
    }
    // Moves the body out instead of copying it, so it is called once, after the last line.
    QString take() { return std::move(m_body); }

private:
    QString m_body;
};

// Three contact lines and a blank line, the blank one setting them apart from the marker block;
// contactTime "9-12" gives "Indicazioni Preferenza orario contatto: 9-12" followed by CR LF.
void contactLines(BodyWriter& w, const QString& contactTime, const QString& requester,
                  const QString& telephone) {
    w.line(QStringLiteral("Indicazioni Preferenza orario contatto: ") + contactTime)
        .line(QStringLiteral("Richiesto da: ") + requester)
        .line(QStringLiteral("Recapito telefonico: ") + telephone)
        .line(QString());
}

// Lays out every block (QPlainTextEdit lays out lazily, only what has been painted) and reads
// its lines as the box breaks them.
QStringList linesOf(QTextDocument* document) {
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's bounding rectangle forces it to be laid out, so block.layout()
        // has its lines even for text never scrolled into view.
        layout->blockBoundingRect(block);
        const QString text = block.text();
        const QTextLayout* textLayout = block.layout();
        // A block that still has no layout or no lines is taken whole, as one line.
        if (!textLayout || textLayout->lineCount() == 0) {
            lines << text;
            continue;
        }
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine l = textLayout->lineAt(i);
            // A forced line break (Shift+Return) ends its line but is not part of the text.
            lines << text.mid(l.textStart(), l.textLength()).remove(QChar::LineSeparator);
        }
    }
    // Text that ends with a paragraph break leaves a last empty block, which is dropped unless it
    // is the only line: "abc" plus a break gives ["abc"], while empty text still gives [""].
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

SmtpMessage composeRequest(const RequestFields& f, const QString& helpDeskMailbox) {
    // Any mailType other than kMailTypeOffer, including an empty one, gives a support request.
    const bool offer = f.mailType == kMailTypeOffer;
    SmtpMessage m;
    m.fromAddress = helpDeskMailbox;
    m.fromName = offer ? QStringLiteral("App Richiesta Offerta")
                       : QStringLiteral("App Richiesta Assistenza");
    // The request goes to the button's recipient and replies go to the user, while the sender is
    // the help-desk mailbox.
    m.to = f.recipient;
    m.replyTo = f.senderAddress;
    // With title "Stampante" and buttonCategory "Hardware", an offer's subject ends in "Richiesta
    // Offerta : Stampante / Categoria : Hardware".
    m.subject = offer ? QStringLiteral("Zelvanni S.r.l. Richiesta Offerta : ") + f.title +
                            QStringLiteral(" / Categoria : ") + f.buttonCategory
                      : QStringLiteral("Zelvanni S.r.l. Help-Desk, richiesta: ") + f.title;
    BodyWriter w;
    w.line(offer ? QStringLiteral("Richiesta Offerta :") : QStringLiteral("Descrizione Problema:"))
        .lines(f.descriptionLines);
    contactLines(w, f.contactTime, f.requester, f.telephone);
    w.line(kBlockMarker)
        .line(QStringLiteral("PartitaIva=") + f.vatNumber)
        .line(QStringLiteral("mittente=") + f.senderAddress)
        .line(QStringLiteral("Riferimento=") + f.reference)
        .line(QStringLiteral("Categoria=") + f.category)
        .line(kBlockMarker);
    m.body = w.take();
    return m;
}

SmtpMessage composeCommunication(const CommunicationFields& f, const QString& helpDeskMailbox) {
    SmtpMessage m;
    m.fromAddress = helpDeskMailbox;
    m.fromName = QStringLiteral("App Richiesta Assistenza");
    // A communication is addressed to the help-desk mailbox itself, not to a per-button recipient.
    m.to = helpDeskMailbox;
    m.replyTo = f.senderAddress;
    // interventionNumber "123" makes the subject start "#123 - "; an empty number leaves "# - ".
    m.subject = QStringLiteral("#") + f.interventionNumber +
                QStringLiteral(" - Zelvanni S.r.l.  Comunicazione : ") + f.title;
    BodyWriter w;
    w.line(QStringLiteral("Comunicazione :")).lines(f.textLines);
    contactLines(w, f.contactTime, f.requester, f.telephone);
    // This block carries only PartitaIva and mittente; there are no Riferimento or Categoria keys.
    w.line(kBlockMarker)
        .line(QStringLiteral("PartitaIva=") + f.vatNumber)
        .line(QStringLiteral("mittente=") + f.senderAddress)
        .line(kBlockMarker);
    m.body = w.take();
    return m;
}

QStringList displayedLines(const QPlainTextEdit* box) {
    return linesOf(box->document());
}

QStringList displayedLines(const QTextEdit* box) {
    return linesOf(box->document());
}

QStringList attachmentList(const QStringList& entries) {
    QStringList files;
    for (const QString& entry : entries) {
        // Empty entries are skipped before the file check; directories and missing paths are
        // dropped, and the order and any duplicates stay as given.
        if (!entry.isEmpty() && QFileInfo(entry).isFile())
            files << entry;
    }
    return files;
}

QString requestSuccessMessage(const QString& senderAddress, const QString& body) {
    return QStringLiteral("MAIL INVIATA CORRETTAMENTE    ") + kCr + kDashLine + kCr +
           QStringLiteral("INDIRIZZO MAIL : ") + senderAddress + kCr + kDashLine + kCr + body;
}

QString communicationSuccessMessage(const QString& senderAddress, const QString& subject,
                                    const QString& body) {
    return QStringLiteral("MAIL INVIATA CORRETTAMENTE    ") + kCr + kDashLine + kCr +
           QStringLiteral("INDIRIZZO MAIL : ") + senderAddress + kCr + kDashLine + kCr + kCr +
           QStringLiteral(" Oggetto : ") + subject + kCr + body;
}

QString deliveryFailureMessage(const QString& senderAddress) {
    // The sender address follows "da" with no space in between.
    return QStringLiteral("ATTENZIONE !!!! PROBLEMA INVIO MAIL  da") + senderAddress + kCr +
           kDashLine + kCr + QStringLiteral(" INVIO RICHIESTA NON ANDATA A BUON FINE") + kCr +
           QStringLiteral(" RIPROVARE ") + kCr + kDashLine;
}

} // namespace HelpZelvanni
