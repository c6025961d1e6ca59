/*
 * Renders a request message into the bytes sent over SMTP and reads header values back from such
 * bytes. renderMail builds a multipart/mixed message: the headers, one UTF-8 text part in 8bit or
 * base64, then each readable attachment in base64. The envelope addresses and Message-ID are kept
 * beside the bytes. headerOf looks up one header in rendered bytes.
 */
#include "MailWire.h"

#include "MimeText.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

namespace HelpZelvanni {

namespace {

// A body line may hold at most 998 bytes, not counting the CRLF. Base64 output is cut into lines
// of 76 characters.
constexpr qsizetype kMaxBodyLine = 998;
constexpr qsizetype kBase64Line = 76;

QByteArray domainOf(const QString& address) {
    const QByteArray clean = cleanAddress(address);
    // The last "@" gives the domain used in the Message-ID. With no "@", or nothing after it,
    // "localhost" is used instead.
    const qsizetype at = clean.lastIndexOf('@');
    return at >= 0 && at + 1 < clean.size() ? clean.mid(at + 1) : QByteArray("localhost");
}

bool needsEncoding(const QString& body) {
    // A line over 998 UTF-8 bytes, or a lone CR or LF outside a CRLF pair, forces base64. For
    // example, "a\nb" is a single line containing an LF, so it is encoded.
    for (const QString& line : body.split(QStringLiteral("\r\n"))) {
        if (line.toUtf8().size() > kMaxBodyLine || line.contains(u'\r') || line.contains(u'\n'))
            return true;
    }
    return false;
}

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Reserves room for the encoding plus one CRLF per full line and two spare bytes. For example,
    // 200 characters become lines of 76, 76 and 48 with three CRLFs, 206 bytes, which fits the
    // reservation of 200 + 2*2 + 2.
    out.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += kBase64Line)
        out += encoded.mid(i, kBase64Line) + "\r\n";
    return out;
}

} // namespace

WireMail renderMail(const SmtpMessage& message, const QDateTime& now, QStringList* missing) {
    WireMail w;
    w.envelopeFrom = QString::fromLatin1(cleanAddress(message.fromAddress));
    w.envelopeTo = {QString::fromLatin1(cleanAddress(message.to))};
    w.subject = message.subject;
    const QByteArray unique = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    w.messageId = unique + '@' + domainOf(message.fromAddress);
    // The boundary is the UUID with its hyphens removed, placed after "=_hz_". "_" never occurs in
    // base64, so no encoded part can contain the boundary.
    const QByteArray boundary = "=_hz_" + QByteArray(unique).replace('-', "");

    QByteArray& b = w.bytes;
    b += "Date: " + now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    b += "From: " + mailboxHeader(message.fromName, message.fromAddress) + "\r\n";
    b += "To: <" + cleanAddress(message.to) + ">\r\n";
    b += "Reply-To: <" + cleanAddress(message.replyTo) + ">\r\n";
    b += "Subject: " + encodeHeaderText(message.subject) + "\r\n";
    b += "Message-ID: <" + w.messageId + ">\r\n";
    b += "MIME-Version: 1.0\r\n";
    b += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";

    const QByteArray body = message.body.toUtf8();
    b += "--" + boundary + "\r\n";
    b += "Content-Type: text/plain; charset=UTF-8\r\n";
    if (needsEncoding(message.body)) {
        b += "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(body);
    } else {
        // The line break before a boundary belongs to the boundary, not to the text.
        b += "Content-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
    }

    // The MIME database is built once and reused by every call.
    static const QMimeDatabase mimeTypes;
    for (const QString& path : message.attachments) {
        // Read now, so a file that vanishes from here on cannot break the message.
        QFile file(path);
        // An empty, non-regular or unreadable path is added to `missing` when that list is given,
        // and the attachment is left out; the message is still rendered without it.
        if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            if (missing)
                *missing << path;
            continue;
        }
        b += "--" + boundary + "\r\n";
        b += "Content-Type: " + mimeTypes.mimeTypeForFile(path).name().toLatin1() + "\r\n";
        b += "Content-Disposition: " + attachmentDisposition(QFileInfo(path).fileName()) + "\r\n";
        b += "Content-Transfer-Encoding: base64\r\n\r\n";
        b += base64Lines(file.readAll());
    }
    // The closing boundary, with its trailing "--", ends the message.
    b += "--" + boundary + "--\r\n";
    return w;
}

// Searches only the header block up to the first blank line and matches the name
// case-insensitively. The first match wins. Its folded continuation lines, which start with a
// space or tab, are appended without the line break, so "Subject: a\r\n b" yields "a b". A header
// that is absent gives an empty array.
QByteArray headerOf(const QByteArray& bytes, const QByteArray& name) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? bytes : bytes.left(end);
    QByteArray value;
    bool inside = false;
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (inside && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        if (inside)
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            value = line.mid(colon + 1).trimmed();
            inside = true;
        }
    }
    return value;
}

} // namespace HelpZelvanni
