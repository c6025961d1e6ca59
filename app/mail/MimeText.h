// Header text for outgoing mail: non-ASCII text as RFC 2047 encoded words, attachment names as
// RFC 2231 parameters, and addresses cleaned so no user text can start a header of its own.
#pragma once

#include <QByteArray>
#include <QString>

namespace HelpZelvanni {

// A header value: printable ASCII as it stands, anything else as UTF-8 "B" encoded words of at
// most 75 characters, folded with CR LF and a blank, never splitting a character.
QByteArray encodeHeaderText(const QString& text);

// The address with blanks and control characters removed (they are never part of an address
// and would break the header).
QByteArray cleanAddress(const QString& address);

// `"Display Name" <address>`, the name encoded when it is not plain ASCII.
QByteArray mailboxHeader(const QString& displayName, const QString& address);

// `attachment; filename="name"`, or `filename*=UTF-8''...` when the name is not plain ASCII.
QByteArray attachmentDisposition(const QString& fileName);

// `type/subtype; name="name"` for mail readers that look for the name in the Content-Type only;
// a name that is not plain ASCII goes there as one RFC 2047 encoded word, as they expect.
QByteArray attachmentContentType(const QByteArray& mimeType, const QString& fileName);

} // namespace HelpZelvanni
