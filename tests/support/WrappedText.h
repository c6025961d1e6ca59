// A line too long for any text box of the forms, and the lines a received body split it into.
#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

inline QString longLine() {
    QStringList words;
    for (int i = 1; i <= 60; ++i)
        words << QStringLiteral("parola%1").arg(i);
    return words.join(u' ');
}

// The body's lines after the line `heading` and before the first line starting with `next`.
inline QStringList linesBetween(const QString& body, const QString& heading, const QString& next) {
    const QStringList all = body.split(QStringLiteral("\r\n"));
    QStringList lines;
    bool inside = false;
    for (const QString& line : all) {
        if (inside && line.startsWith(next))
            break;
        if (inside)
            lines << line;
        if (line == heading)
            inside = true;
    }
    return lines;
}

} // namespace TestSupport
