/*
 * Tests date handling in the kit. DateSettings turns text into dates using a two-digit-year
 * century window and a separator. TDataEdit completes typed digits when the focus leaves it, drops
 * keys that are not digits or the separator, rewrites its text when its format changes and opens a
 * calendar on F9. FloatingPoint raises FloatingPointError only for exceptions left unmasked.
 * DateForm gives the widget tests an active window with a second field for Tab to reach, and
 * RecordedErrors catches shown errors for one scope. Tests that change a process-wide hook or mask
 * save it first and put it back at the end.
 */
#include "Application.h"
#include "DateSettings.h"
#include "FloatingPoint.h"
#include "KitSettings.h"
#include "KitTestSupport.h"
#include "TDataEdit.h"

#include <QCalendarWidget>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace Kit;

namespace {

// A date text written with "/" for the process date separator.
QString sep(const char* text, QChar separator = dateSettings().DateSeparator) {
    // Every '/' is replaced, so sep("15/3", '.') gives "15.3". The default argument is read on
    // each call, so it follows the process settings current at that moment.
    return QString::fromLatin1(text).replace(QLatin1Char('/'), separator);
}

// Arguments run day, month, year while QDate takes the year first. The text comes from the process
// DateSettings, so expectations follow whatever long format and separator are active.
QString dmy(int d, int m, int y) {
    return dateSettings().toString(QDate(y, m, d));
}

// A date edit and a second field to move the focus to, in an active window.
struct DateForm {
    // Both edits are children of form, which deletes them. The wait for an active window matters
    // because the later hasFocus() checks only report focus inside the active window.
    DateForm() {
        date = new TDataEdit(&form);
        other = new TKEdit(&form);
        date->setGeometry(10, 10, 90, 22);
        other->setGeometry(10, 50, 90, 22);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Enters the text and leaves the edit with Tab, as the user does.
    void leaveWith(const QString& text) {
        date->setFocus();
        date->setText(text);
        // The key goes to the date edit itself. Callers then check whether the focus reached other
        // or stayed on the date.
        QTest::keyClick(date, Qt::Key_Tab);
    }
    QWidget form;
    TDataEdit* date;
    TKEdit* other;
};

class RecordedErrors {
public:
    // While this object lives, each error the application would show is appended to shown instead.
    RecordedErrors() {
        Application::instance()->setErrorSink([this](const QString& t) { shown << t; });
    }
    // Passing an empty function removes the sink, so an instance must not outlive the code that
    // reads its list.
    ~RecordedErrors() { Application::instance()->setErrorSink({}); }
    QStringList shown;
};

} // namespace

// The expected dates fit a base of today's year minus the window. With 2025 and 60 the base is
// 1965, so "64" lands in 2064 and "65" in 1965. With 50 the base is 1975, so "65" moves to 2065
// while "75" stays 1975. A four-digit "0064" is taken literally as year 64.
TEST(KitDateSettings, centuryWindowPlacesTwoDigitYears) {
    DateSettings ds;
    // Fixing Today makes the window results independent of the real date. It also gives the year
    // for "15/3", which has no year.
    ds.Today = [] { return QDate(2025, 6, 1); };
    const QChar s = ds.DateSeparator;
    const struct {
        int window;
        QString text;
        QDate date;
    } cases[] = {
        {60, sep("1/1/64", s), QDate(2064, 1, 1)},     {60, sep("1/1/65", s), QDate(1965, 1, 1)},
        {50, sep("1/1/65", s), QDate(2065, 1, 1)},     {50, sep("1/1/75", s), QDate(1975, 1, 1)},
        {60, sep("31/12/00", s), QDate(2000, 12, 31)}, {60, sep("15/3", s), QDate(2025, 3, 15)},
        {60, sep("15/3/0064", s), QDate(64, 3, 15)},
    };
    for (const auto& c : cases) {
        ds.TwoDigitYearCenturyWindow = c.window;
        EXPECT_EQ(ds.toDate(c.text), c.date) << c.text.toStdString() << " window " << c.window;
    }
}

// The list includes a bare "1503", which DateSettings refuses because digit completion belongs to
// TDataEdit. Also refused are an impossible day, a trailing separator, month 13, a letter month,
// an empty part and a five-digit year. The message quotes the text unchanged and ends without a
// period.
TEST(KitDateSettings, textsThatAreNoDateRaiseTheConversionError) {
    DateSettings ds;
    const QChar s = ds.DateSeparator;
    for (const QString& text : {QString(), QStringLiteral("abc"), QStringLiteral("1503"),
                                sep("31/2/2024", s), sep("30/12/2024/", s), sep("1/13/2024", s),
                                sep("1/x/2024", s), sep("1//2024", s), sep("1/1/12345", s)}) {
        try {
            ds.toDate(text);
            ADD_FAILURE() << "accepted " << text.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' non è una data valida").arg(text));
        }
    }
}

TEST(KitDateSettings, shortDateFormatHasFourYearDigitsAndTheRegionalSeparator) {
    DateSettings ds;
    ds.DateSeparator = QLatin1Char('.');
    // Rebuilding the start values from the '.' separator is what makes ShortDateFormat use it.
    // "24" then resolves through the window of 60.
    ds.setStartValues(60);
    EXPECT_EQ(ds.ShortDateFormat, QStringLiteral("DD.MM.YYYY"));
    EXPECT_EQ(ds.toString(QDate(2024, 3, 5)), QStringLiteral("05.03.2024"));
    EXPECT_EQ(ds.toDate(QStringLiteral("5.3.24")), QDate(2024, 3, 5));
    EXPECT_EQ(ds.toString(QDate(2024, 3, 5), ds.shortYearFormat()), QStringLiteral("05.03.24"));
}

// Four digits are day and month in the current year, six add a two-digit year, and eight give a
// full year. The same DateForm serves every case, and leaveWith gives the focus back to the date
// each time.
TEST(KitDataEdit, leavingCompletesFourSixAndEightDigits) {
    const int year = QDate::currentDate().year();
    const QChar s = dateSettings().DateSeparator;
    const struct {
        QString typed;
        QString shown;
    } cases[] = {
        {QStringLiteral("1503"), dmy(15, 3, year)},
        {QStringLiteral("150324"), dmy(15, 3, 2024)},
        {QStringLiteral("15032024"), dmy(15, 3, 2024)},
        {sep("1/3/24", s), dmy(1, 3, 2024)},
        {sep("15/3", s), dmy(15, 3, year)},
    };
    DateForm f;
    for (const auto& c : cases) {
        f.leaveWith(c.typed);
        EXPECT_EQ(f.date->text(), c.shown) << c.typed.toStdString();
        // A completed date lets the focus move on to the next field.
        EXPECT_TRUE(f.other->hasFocus());
    }
}

TEST(KitDataEdit, leavingWithNoDateKeepsTheFocusWithTheTextSelected) {
    const struct {
        QString typed;
        bool accettaNulla;
        bool error;
    } cases[] = {
        {QStringLiteral("15324"), false, true}, // five digits are not completed
        {QStringLiteral("3102"), false, true},
        {QString(), false, true},
        {QString(), true, false},
    };
    DateForm f;
    for (const auto& c : cases) {
        RecordedErrors errors;
        // The edit is shared across the cases, so the flag is set on every pass. Only with it on
        // is an empty text accepted without an error.
        f.date->setAccettaNulla(c.accettaNulla);
        f.leaveWith(c.typed);
        if (c.error) {
            // The expected message quotes the completed text, not the typed one, so it is rebuilt
            // with completa and the same separator. Unlike the message from toDate, this one ends
            // with a period.
            const QString converted = TDataEdit::completa(c.typed, dateSettings().DateSeparator);
            EXPECT_EQ(errors.shown,
                      QStringList{QStringLiteral("'%1' non è una data valida.").arg(converted)});
            EXPECT_TRUE(f.date->hasFocus()) << c.typed.toStdString();
            // The selection equals the typed text, so the edit kept what the user wrote rather
            // than the completed form.
            EXPECT_EQ(f.date->selectedText(), c.typed);
        } else {
            EXPECT_TRUE(errors.shown.isEmpty());
            EXPECT_TRUE(f.other->hasFocus());
            EXPECT_EQ(f.date->text(), QString());
            // An accepted empty text reads back as a null QDate.
            EXPECT_EQ(f.date->AsDateTime(), QDate());
        }
    }
}

TEST(KitDataEdit, typingDropsLettersWithABeepAndKeepsDigitsAndSeparator) {
    int beeps = 0;
    auto saved = settings().Beep;
    // The hook is swapped so beeps can be counted without sound.
    settings().Beep = [&] { ++beeps; };
    TDataEdit edit;
    // A new edit shows today's date, so clear() is needed before typing.
    EXPECT_EQ(edit.text(), dateSettings().toString(QDate::currentDate()))
        << "a new edit shows today";
    edit.clear();
    // Three keys are dropped with one beep each: 'a', 'x' and '-'. That accounts for the expected
    // count of 3.
    QTest::keyClicks(&edit, QStringLiteral("1a5") + dateSettings().DateSeparator + "x0-3");
    EXPECT_EQ(edit.text(), QStringLiteral("15") + dateSettings().DateSeparator + "03");
    EXPECT_EQ(beeps, 3);
    // A failed EXPECT does not stop the test, so the saved hook is put back on every run.
    settings().Beep = saved;
}

TEST(KitDataEdit, formatRewritesTheTextAndFailsOnNoDate) {
    TDataEdit edit;
    edit.setText(dmy(15, 3, 2024));
    edit.setFormato(TDataEditFormat::deCorto);
    EXPECT_EQ(edit.text(), sep("15/03/24"));
    edit.setFormato(TDataEditFormat::deLungo);
    EXPECT_EQ(edit.text(), dmy(15, 3, 2024));

    edit.setText(QStringLiteral("abc"));
    // The failed conversion still leaves the new format set, and reading the date afterwards fails
    // the same way.
    EXPECT_THROW(edit.setFormato(TDataEditFormat::deCorto), Error);
    EXPECT_EQ(edit.Formato(), TDataEditFormat::deCorto);
    EXPECT_THROW(edit.AsDateTime(), Error);
}

TEST(KitDataEdit, f9OpensTheCalendarAndTheConfirmedDateIsWrittenInTheFormat) {
    DateForm f;
    f.date->setFormato(TDataEditFormat::deCorto);
    f.date->setText(QStringLiteral("zz"));
    QString caption;
    QDate start;
    // The callback runs on the next modal dialog. It reads the caption and the starting date,
    // picks another date and accepts, so the test never blocks on the dialog.
    const KitTest::OnNextModal modal([&](QWidget* w) {
        caption = w->windowTitle();
        auto* calendar = w->findChild<QCalendarWidget*>();
        start = calendar->selectedDate();
        calendar->setSelectedDate(QDate(2023, 12, 24));
        static_cast<QDialog*>(w)->accept();
    });
    f.date->setFocus();
    QTest::keyClick(f.date, Qt::Key_F9);
    EXPECT_EQ(caption, QStringLiteral("Calendario"));
    EXPECT_EQ(start, QDate::currentDate()) << "a text that is no date starts from today";
    // The chosen date is written in the short format set above, with a two-digit year.
    EXPECT_EQ(f.date->text(), sep("24/12/23"));
}

TEST(KitDataEdit, rightAlignedTextIsDrawnAtTheRightWhenNotFocused) {
    QWidget host;
    auto* edit = new TDataEdit(&host);
    edit->setGeometry(0, 0, 160, 24);
    edit->setColor(Qt::white);
    edit->setAlignment(Qt::AlignRight);
    // grab() paints the edit without showing it, so the edit has no focus while its text is drawn.
    const QImage image = edit->grab().toImage();
    // A pixel counts as ink when its lightness is below 128, over rows 4 to 19. On the white
    // background only the text is that dark.
    const auto inkIn = [&](int x0, int x1) {
        int ink = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 4; y < 20; ++y)
                ink += image.pixelColor(x, y).lightness() < 128;
        return ink;
    };
    EXPECT_GT(inkIn(100, 158), 0);
    // Text shows only in the right part, from x 100 to 157, and none in the left band.
    EXPECT_EQ(inkIn(2, 40), 0);
}

TEST(KitFloatingPoint, unmaskedExceptionsRaiseAndMaskedOnesDoNot) {
    const FpExceptions saved = FloatingPoint::mask();
    // Everything masked: the platform's quiet results.
    FloatingPoint::setMask(FloatingPoint::kAll);
    EXPECT_TRUE(std::isinf(FloatingPoint::divide(1.0, 0.0)));

    // Only Denormal, Underflow and Precision stay masked, so division by zero, invalid operations
    // and overflow raise. 1e308 times 10 overflows, 1e-308 over 1e10 underflows quietly, and 1
    // over 3 is only inexact.
    FloatingPoint::setMask(FpException::Denormal | FpException::Underflow | FpException::Precision);
    const struct {
        double a, b;
        bool divide;
        bool raises;
        FpException kind;
    } cases[] = {
        {1.0, 0.0, true, true, FpException::DivByZero},
        {0.0, 0.0, true, true, FpException::Invalid},
        {1e308, 10.0, false, true, FpException::Overflow},
        {1e-308, 1e10, true, false, FpException::Underflow},
        {1.0, 3.0, true, false, FpException::Precision},
    };
    for (const auto& c : cases) {
        try {
            const double r =
                c.divide ? FloatingPoint::divide(c.a, c.b) : FloatingPoint::multiply(c.a, c.b);
            EXPECT_FALSE(c.raises) << c.a << " " << c.b << " gave " << r;
        } catch (const FloatingPointError& e) {
            EXPECT_TRUE(c.raises) << c.a << " " << c.b;
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    FloatingPoint::setMask(saved);
}
