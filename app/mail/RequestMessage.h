// The three kinds of request message (new request, offer request, further communication on an
// open intervention): subject, body with its keyed block, addresses, and the texts that tell the
// user how the delivery went. Pure functions of the form's field values, used as typed.
#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QTextEdit;

namespace HelpZelvanni {

// One message ready for delivery.
struct SmtpMessage {
    QString fromAddress; // always the help-desk mailbox
    QString fromName;
    QString to;
    QString replyTo;
    QString subject;
    QString body; // every line ended by CR LF
    QStringList attachments;
};

inline const QString kMailTypeRequest = QStringLiteral("RA");
inline const QString kMailTypeOffer = QStringLiteral("OF");

// Field values of the new-request form, for both "RA" and "OF".
struct RequestFields {
    QString mailType; // "OF" for an offer; anything else is a support request
    QString title;
    QStringList descriptionLines; // as the description box shows them (displayedLines)
    QString contactTime;
    QString requester;
    QString telephone;
    QString vatNumber;
    QString senderAddress;  // the user's own address
    QString reference;      // empty for the ALTRO entry
    QString category;       // the category shown in the form
    QString buttonCategory; // the clicked button's category, named in an offer's subject
    QString recipient;      // the address the command file gives for the button
};

// Field values of the further-communication form.
struct CommunicationFields {
    QString interventionNumber;
    QString title;
    QStringList textLines;
    QString contactTime;
    QString requester;
    QString telephone;
    QString vatNumber;
    QString senderAddress;
};

SmtpMessage composeRequest(const RequestFields& fields, const QString& helpDeskMailbox);
SmtpMessage composeCommunication(const CommunicationFields& fields, const QString& helpDeskMailbox);

// The lines the box displays, wrapped at its current width; a last empty line (text that ends
// with a line break) is not a line. Joined, the lines of one paragraph give its text back.
QStringList displayedLines(const QPlainTextEdit* box);
QStringList displayedLines(const QTextEdit* box);

// The entries of the form's attachment list that are not empty and name an existing file.
QStringList attachmentList(const QStringList& entries);

QString requestSuccessMessage(const QString& senderAddress, const QString& body);
QString communicationSuccessMessage(const QString& senderAddress, const QString& subject,
                                    const QString& body);
QString deliveryFailureMessage(const QString& senderAddress);

} // namespace HelpZelvanni
