/*
 * Turns user text into header bytes: printable ASCII passes through as it stands (quoted when it
 * is a display name or file name), and anything else becomes UTF-8 base64 encoded words. The
 * public functions share isPrintableAscii to choose the form and encodedWords to produce it.
 */
#include "MimeText.h"

#include <QList>

namespace HelpZelvanni {

namespace {

// 45 bytes of UTF-8 make 60 base64 characters: with "=?UTF-8?B?" and "?=" 72 in all.
constexpr qsizetype kWordPayload = 45;
// Longer plain text is still encoded, because encodedWords folds its output into several lines
// where raw text would stay one long line.
constexpr qsizetype kMaxRawHeader = 900;

bool isPrintableAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray encodedWords(const QString& text) {
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Each word after the first goes on a continuation line: CR LF, then a blank.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Whole code points only, so no word ends inside a UTF-8 sequence.
    for (const char32_t cp : text.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(&cp, 1).toUtf8();
        // A code point that would push the chunk past 45 bytes starts a new word. For example,
        // twenty 3-byte characters give one word of 15 characters (45 bytes) and one of 5.
        if (chunk.size() + bytes.size() > kWordPayload)
            flush();
        chunk += bytes;
    }
    flush();
    return out;
}

// A printable ASCII name as a quoted parameter value.
QByteArray quotedName(const QString& fileName) {
    QByteArray quoted = fileName.toLatin1();
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + quoted + '"';
}

} // namespace

QByteArray encodeHeaderText(const QString& text) {
    // Plain text containing "=?" is encoded too, since a reader could otherwise take it for an
    // encoded word. Empty text passes the ASCII test and returns empty bytes.
    if (isPrintableAscii(text) && !text.contains(QStringLiteral("=?")) &&
        text.size() <= kMaxRawHeader)
        return text.toLatin1();
    return encodedWords(text);
}

QByteArray cleanAddress(const QString& address) {
    QByteArray out;
    for (char c : address.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up, which are the UTF-8 of non-ASCII characters, are kept. Only blanks,
        // control bytes, DEL and angle brackets are dropped, so the address cannot close the <...>
        // early.
        if (u > 0x20 && u != 0x7f && c != '<' && c != '>')
            out += c;
    }
    return out;
}

QByteArray mailboxHeader(const QString& displayName, const QString& address) {
    QByteArray name;
    if (isPrintableAscii(displayName) && !displayName.contains(QStringLiteral("=?"))) {
        QByteArray quoted = displayName.toLatin1();
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        name = '"' + quoted + '"';
    } else {
        name = encodedWords(displayName);
    }
    return name + " <" + cleanAddress(address) + '>';
}

QByteArray attachmentContentType(const QByteArray& mimeType, const QString& fileName) {
    if (isPrintableAscii(fileName))
        return mimeType + "; name=" + quotedName(fileName);
    // Here the whole name becomes a single encoded word inside the quotes, however long it is, and
    // it is not folded.
    return mimeType + "; name=\"=?UTF-8?B?" + fileName.toUtf8().toBase64() + "?=\"";
}

QByteArray attachmentDisposition(const QString& fileName) {
    if (isPrintableAscii(fileName))
        return "attachment; filename=" + quotedName(fileName);
    // RFC 2231: letters, digits and "-._~" as they stand, every other byte as %XX.
    return "attachment; filename*=UTF-8''" + fileName.toUtf8().toPercentEncoding();
}

} // namespace HelpZelvanni
