/*
 * Converts dates between text and QDate under process-wide settings: a separator taken from the
 * system short date format, a short format built from it, and a century window for two-digit
 * years. toDate splits the text on the separator, accepts only digit parts, takes a missing year
 * from Today and places one- or two-digit years with expandYear. toString walks a format in runs
 * of one letter. Today is the single clock for both the current year and the window, so replacing
 * it fixes every conversion.
 */
#include "DateSettings.h"

#include "KitError.h"

#include <QLocale>
#include <QStringList>

namespace Kit {

DateSettings::DateSettings() : DateSeparator(regionalSeparator()) {
    Today = [] { return QDate::currentDate(); };
    setStartValues(60);
}

// Returns the first character that is not a letter, a space or a quote, so "dd.MM.yy" gives '.'.
QChar DateSettings::regionalSeparator() {
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
            return c;
    }
    return QLatin1Char('/');
}

void DateSettings::setStartValues(int centuryWindow) {
    ShortDateFormat = longFormat();
    TwoDigitYearCenturyWindow = centuryWindow;
}

QString DateSettings::longFormat() const {
    return QStringLiteral("DD") + DateSeparator + QStringLiteral("MM") + DateSeparator +
           QStringLiteral("YYYY");
}

QString DateSettings::shortYearFormat() const {
    return QStringLiteral("DD") + DateSeparator + QStringLiteral("MM") + DateSeparator +
           QStringLiteral("YY");
}

// Example with window 60 in 2025: base is 1965 and y starts as year + 1900, so 70 gives 1970 and 5
// gives 1905, which is below base and becomes 2005. A window of zero or less uses the current
// century: 5 gives 2005.
int DateSettings::expandYear(int year) const {
    const int current = Today().year();
    if (TwoDigitYearCenturyWindow <= 0)
        return current / 100 * 100 + year;
    const int base = current - TwoDigitYearCenturyWindow;
    int y = year + base / 100 * 100;
    if (y < base)
        y += 100;
    return y;
}

namespace {
Error notADate(const QString& text) {
    return Error(QStringLiteral("'%1' non è una data valida").arg(text));
}

bool allDigits(const QString& s) {
    // More than four characters is refused, and so is an empty part: "12//2024" splits into an
    // empty middle part and fails.
    if (s.isEmpty() || s.size() > 4)
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

QDate DateSettings::toDate(const QString& text) const {
    const QStringList parts = text.trimmed().split(DateSeparator);
    if (parts.size() < 2 || parts.size() > 3)
        throw notADate(text);
    for (const QString& p : parts) {
        if (!allDigits(p))
            throw notADate(text);
    }
    const int day = parts[0].toInt();
    const int month = parts[1].toInt();
    int year = Today().year();
    if (parts.size() == 3) {
        year = parts[2].toInt();
        // Only one or two digits are expanded; "024" or "0024" is kept as the year 24.
        if (parts[2].size() <= 2)
            year = expandYear(year);
    }
    // QDate rejects impossible dates such as 31/02 or month 13, which gives the same error as
    // malformed text.
    const QDate date(year, month, day);
    if (!date.isValid())
        throw notADate(text);
    return date;
}

QString DateSettings::toString(const QDate& date, const QString& format) const {
    const QString f = format.isEmpty() ? ShortDateFormat : format;
    QString out;
    // Reads the format in runs of one letter, ignoring case: "DD/MM/YYYY" gives a zero-padded day
    // and month and a four-digit year, while a run of one or two Y gives the last two digits. Each
    // '/' becomes DateSeparator, and any other character is copied as it stands.
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toUpper();
        qsizetype run = 1;
        while (i + run < f.size() && f[i + run].toUpper() == c)
            ++run;
        if (c == QLatin1Char('D'))
            out += run >= 2 ? QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'))
                            : QString::number(date.day());
        else if (c == QLatin1Char('M'))
            out += run >= 2 ? QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
                            : QString::number(date.month());
        else if (c == QLatin1Char('Y'))
            out += run >= 3 ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                            : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
        else if (c == QLatin1Char('/'))
            out += QString(run, DateSeparator);
        else
            out += f.mid(i, run);
        i += run;
    }
    return out;
}

DateSettings& dateSettings() {
    // Built on first call and shared by the whole process afterwards.
    static DateSettings s;
    return s;
}

} // namespace Kit
