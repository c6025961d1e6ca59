#include "Application.h"
#include "KitError.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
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
