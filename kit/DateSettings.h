// The process date settings: short date format (day, month, four-digit year with the regional
// separator) and the two-digit-year century window. Every date conversion of the kit goes
// through them, never through the locale's own parsing.
#pragma once

#include <QChar>
#include <QDate>
#include <QString>
#include <functional>

namespace Kit {

class DateSettings {
public:
    DateSettings();

    // The separator of the user's regional short date format ("/" when it has none).
    static QChar regionalSeparator();

    QChar DateSeparator;
    // Day, month and year letters ("DD", "MM", "YY"/"YYYY") around the separator.
    QString ShortDateFormat;
    int TwoDigitYearCenturyWindow = 60;
    // The clock of the conversions (current year, missing year); tests fix it.
    std::function<QDate()> Today;

    // Short date format "DD", separator, "MM", separator, "YYYY" with the given window.
    void setStartValues(int centuryWindow);

    // Day, month and optional year (current year when missing) separated by DateSeparator;
    // a year of one or two digits is placed by the century window. Throws Kit::Error otherwise.
    QDate toDate(const QString& text) const;
    // Formats with a format of day, month and year letters (ShortDateFormat when empty).
    QString toString(const QDate& date, const QString& format = {}) const;
    // The year for a year of at most two digits under the century window.
    int expandYear(int twoDigitYear) const;

    QString longFormat() const;
    QString shortYearFormat() const;
};

// The process-wide settings.
DateSettings& dateSettings();

} // namespace Kit
