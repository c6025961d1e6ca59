#include "Application.h"
#include "KitError.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

TEST(ApplicationErrorBox, addsFullStopOnlyAfterLetterOrDigit) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Campo Telefono Obbligatorio", "Campo Telefono Obbligatorio."},
        {"Errore 42", "Errore 42."},
        {"Indirizzo Mail non Valido  ", "Indirizzo Mail non Valido  "},
        {"File non esite!", "File non esite!"},
        {"Fine.", "Fine."},
        {"", ""},
        {"perché è", "perché è."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Kit::errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown))
            << c.message;
}

TEST(ApplicationErrorBox, exceptionFromClickHandlerReachesTheSinkOnce) {
    auto* app = Kit::Application::instance();
    ASSERT_NE(app, nullptr);
    QStringList shown;
    app->setErrorSink([&](const QString& text) { shown << text; });
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw Kit::Error(QStringLiteral("Campo Partita Iva Obbligatorio")); });
    button.show();
    // A click delivered as an event goes through notify, as a user's click does.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), button.mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                        button.mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    QApplication::sendEvent(&button, &release);
    app->setErrorSink({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("Campo Partita Iva Obbligatorio.")});
}

// Qt's own texts were English with any system language; the test runs with whatever language
// the machine has (CI has none set).
TEST(ApplicationTexts, qtOwnButtonsAndContextMenusAreItalian) {
    auto* app = Kit::Application::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->qtTextsInItalian());
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::Close);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
    EXPECT_EQ(box.button(QDialogButtonBox::Close)->text(), QStringLiteral("Chiudi"));

    QLineEdit edit(QStringLiteral("testo"));
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Incolla"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Seleziona tutto")))
        << texts.join(u'|').toStdString();
}

namespace {

QString activeName() {
    const QWidget* active = QApplication::activeWindow();
    return active ? active->objectName() : QStringLiteral("(nessuna)");
}

// Activation comes as an event of its own: waits, a second at most, for `window` to have it, or
// any window when none is named. (A dialog counts as active beside its parent for
// QWidget::isActiveWindow, so Qt's own wait does not tell.)
void waitForActive(const QWidget* window = nullptr) {
    (void)QTest::qWaitFor(
        [window] {
            return window ? QApplication::activeWindow() == window
                          : QApplication::activeWindow() != nullptr;
        },
        1000);
}

} // namespace

// Without a window manager nothing gives the activation back when a dialog closes, and the
// keyboard stops working until a click: the window the dialog belonged to gets it back, or the
// dialog still waiting for an answer when one is open.
TEST(ApplicationActivation, aClosedDialogHandsTheActivationBack) {
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    main.resize(300, 200);
    main.show();
    main.activateWindow();
    waitForActive(&main);
    ASSERT_EQ(activeName(), QStringLiteral("main"));

    QDialog outer(&main);
    outer.setObjectName(QStringLiteral("outer"));
    QStringList seen;
    QTimer::singleShot(0, &outer, [&] {
        waitForActive(&outer);
        seen << activeName();
        QDialog inner(&main); // a second modal, not a child of the first
        inner.setObjectName(QStringLiteral("inner"));
        QTimer::singleShot(0, &inner, [&] {
            waitForActive(&inner);
            seen << activeName();
            inner.accept();
        });
        inner.exec();
        waitForActive();
        seen << activeName(); // the one still waiting for an answer
        outer.accept();
    });
    outer.exec();
    waitForActive();
    seen << activeName();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("outer"), QStringLiteral("inner"),
                                 QStringLiteral("outer"), QStringLiteral("main")}));

    // A window shown right after a dialog closed keeps the activation its showing gave it.
    QDialog first(&main);
    first.setObjectName(QStringLiteral("first"));
    QWidget next(&main, Qt::Window);
    next.setObjectName(QStringLiteral("next"));
    next.resize(100, 100);
    QTimer::singleShot(0, &first, [&] {
        waitForActive(&first);
        first.accept();
        next.show();
        next.activateWindow();
    });
    first.exec();
    waitForActive(&next);
    QTest::qWait(50); // time for a wrong hand-back to show
    EXPECT_EQ(activeName(), QStringLiteral("next"));
}
