// A request message as the bytes that go on the wire: headers (Date and Message-ID fixed once),
// a multipart/mixed body with the text and every attachment that exists. What is sent, what is
// kept in the outbox and what a later resend uses are the same bytes.
#pragma once

#include "RequestMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace HelpZelvanni {

struct WireMail {
    QString envelopeFrom;
    QStringList envelopeTo;
    QString subject;
    QByteArray messageId; // without the angle brackets
    QByteArray bytes;     // CR LF lines, not dot-stuffed
};

// Renders `message` as of `now`; attachments that cannot be read are left out and named in
// `missing`, when given.
WireMail renderMail(const SmtpMessage& message, const QDateTime& now,
                    QStringList* missing = nullptr);

// The value of the first header `name` of raw message bytes, unfolded; empty when absent.
QByteArray headerOf(const QByteArray& bytes, const QByteArray& name);

} // namespace HelpZelvanni
