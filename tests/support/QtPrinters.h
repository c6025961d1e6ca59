// Readable Qt strings, lists and bytes in GoogleTest failure messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// The printers live in Qt's namespace so that GoogleTest's argument-dependent lookup finds them
// for QString, QStringList and QByteArray values in failed expectations.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// Items are joined inside one pair of quotes, so an empty list prints as {""}, the same as a list
// holding one empty string.
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << "{\"" << list.join(QStringLiteral("\", \"")).toStdString() << "\"}";
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE
