#include "Application.h"
#include "KitError.h"
#include "KitSettings.h"
#include "KitTestSupport.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"
#include "TKPulsante.h"
#include "TXZRKPanel.h"

#include <QEnterEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kit;

namespace {

QWidget* coloredParent(QWidget& host, const QColor& color) {
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, color);
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    host.resize(200, 100);
    return &host;
}

void hover(QWidget* w, bool inside) {
    if (inside) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

TEST(KitLabel, linkLookAndHintAtLoad) {
    const QString own = QStringLiteral("Cliente|Codice del cliente");
    const struct {
        bool click;
        bool maintenance;
        QString hint;
        bool link;
        QString hintAfter;
    } cases[] = {
        {true, false, {}, true, TKLabel::kHintManutenzione},
        {true, false, own, true, own},
        {false, true, {}, true, TKLabel::kHintManutenzione},
        {false, false, {}, false, {}},
    };
    for (const auto& c : cases) {
        TKLabel label(QStringLiteral("Cliente"));
        TKEdit edit;
        QFont bold = label.font();
        bold.setBold(true);
        label.setFont(bold);
        label.setHint(c.hint);
        if (c.click)
            label.setOnClick([](TKLabel*) {});
        if (c.maintenance) {
            edit.setManutenzioneS(QStringLiteral("CLI1Clienti"));
            label.setFocusControl(&edit);
        }
        label.Loaded();
        EXPECT_EQ(label.isLink(), c.link);
        EXPECT_EQ(label.Hint(), c.hintAfter);
        // A link replaces the form's style (bold included); a plain label keeps it.
        EXPECT_EQ(label.font().bold(), !c.link);
        if (c.link) {
            EXPECT_EQ(label.toolTip(), c.hintAfter.section(QLatin1Char('|'), 0, 0));
            EXPECT_EQ(label.palette().color(QPalette::WindowText), settings().LinkColor);
            EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
        }
    }
}

TEST(KitLabel, linkUnderlinedOnlyWhileHovered) {
    TKLabel label(QStringLiteral("Cliente"));
    label.setOnClick([](TKLabel*) {});
    label.Loaded();
    EXPECT_FALSE(label.font().underline());
    hover(&label, true);
    EXPECT_TRUE(label.font().underline());
    hover(&label, false);
    EXPECT_FALSE(label.font().underline());

    TKLabel plain(QStringLiteral("Nome"));
    plain.Loaded();
    hover(&plain, true);
    EXPECT_FALSE(plain.font().underline());
}

TEST(KitLabel, automaticColourMakesTransparentAndTurningItOffKeepsIt) {
    TKLabel label;
    EXPECT_FALSE(label.isOpaque());
    label.setXColoreAutomatico(false);
    EXPECT_FALSE(label.isOpaque());

    QWidget host;
    coloredParent(host, QColor(255, 0, 0));
    auto* onRed = new TKLabel(QStringLiteral(" "), &host);
    onRed->setGeometry(10, 10, 50, 20);
    QPalette pal = onRed->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    onRed->setPalette(pal);
    onRed->Loaded();
    EXPECT_EQ(KitTest::pixel(host, 30, 20), QColor(255, 0, 0));
}

TEST(KitLabel, releaseRunsTheFocusControlsMaintenanceOnlyInsideTheLabel) {
    TKEdit edit;
    edit.setManutenzioneS(QStringLiteral("ART1Articoli"));
    edit.setText(QStringLiteral("A-77"));
    TKLabel label(QStringLiteral("Articolo"));
    label.resize(60, 16);
    label.setFocusControl(&edit);
    label.Loaded();

    // No menu event: the error reaches the application's error box.
    QStringList shown;
    Application::instance()->setErrorSink([&](const QString& t) { shown << t; });
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Evento 'OnSceltaMenu' non assegnato!")});
    Application::instance()->setErrorSink({});

    QStringList calls;
    settings().OnSceltaMenu = [&](const QString& codice, const QString&) {
        calls << codice << settings().RecordCTRLK.Id.toString();
    };
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_TRUE(calls.isEmpty()) << "release outside the client area";
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(59, 15));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("ART1"), QStringLiteral("A-77")}));
    settings().OnSceltaMenu = {};
}

TEST(KitPanel, automaticColourShowsTheParentWhateverTheFormStored) {
    const struct {
        bool automatic;
        QColor seen;
    } cases[] = {
        {true, QColor(255, 0, 0)},
        {false, QColor(0, 0, 255)},
    };
    for (const auto& c : cases) {
        QWidget host;
        coloredParent(host, QColor(255, 0, 0));
        auto* panel = new TXZRKPanel(&host);
        EXPECT_TRUE(panel->ParentBackground()) << "a new panel ends with the parent's background";
        panel->setGeometry(20, 20, 100, 50);
        panel->setColor(QColor(0, 0, 255));
        // What a form stores, then its loading step.
        panel->setXColoreAutomatico(c.automatic);
        panel->setParentBackground(false);
        panel->Loaded();
        EXPECT_EQ(panel->ParentBackground(), c.automatic);
        EXPECT_EQ(KitTest::pixel(host, 70, 45), c.seen);
    }

    TXZRKPanel panel;
    panel.setXColoreAutomatico(false);
    EXPECT_TRUE(panel.ParentBackground()) << "switching off keeps the current background";
}

TEST(KitPulsante, outlineBlackOnSilverAndSilverElsewhereWithFaceInParentColour) {
    const struct {
        QColor parent;
        QColor outline;
    } cases[] = {
        {QColor(192, 192, 192), QColor(0, 0, 0)},
        {QColor(255, 255, 255), QColor(192, 192, 192)},
        {QColor(0, 128, 0), QColor(192, 192, 192)},
    };
    for (const auto& c : cases) {
        QWidget host;
        coloredParent(host, c.parent);
        auto* button = new TKPulsante(&host);
        EXPECT_EQ(button->size(), QSize(85, 25));
        EXPECT_TRUE(button->TabStop());
        const QImage image = button->grab().toImage();
        EXPECT_EQ(image.pixelColor(1, 12), c.outline);
        EXPECT_EQ(image.pixelColor(83, 12), c.outline);
        EXPECT_EQ(image.pixelColor(42, 1), c.outline);
        EXPECT_EQ(image.pixelColor(5, 12), c.parent) << "face";
        EXPECT_EQ(image.pixelColor(0, 0), c.parent) << "outside the rounded corner";
    }
}

TEST(KitPulsante, pressedWhileHoveredDrawsTheOutlineOnePixelIn) {
    QWidget host;
    coloredParent(host, QColor(255, 255, 255));
    auto* button = new TKPulsante(&host);
    hover(button, true);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 12));
    // The two-pixel outline starts at 2 when pressed, at 1 when only hovered.
    const QImage pressed = button->grab().toImage();
    EXPECT_EQ(pressed.pixelColor(0, 12), QColor(255, 255, 255));
    EXPECT_EQ(pressed.pixelColor(2, 12), QColor(192, 192, 192));
    hover(button, false);
    const QImage outside = button->grab().toImage();
    EXPECT_EQ(outside.pixelColor(1, 12), QColor(192, 192, 192))
        << "pressed look only while hovered";
    EXPECT_EQ(outside.pixelColor(2, 12), QColor(255, 255, 255));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 12));
}

TEST(KitPulsante, clickHandlerThatDeletesTheButtonDoesNotCrash) {
    QPointer<TKPulsante> button = new TKPulsante;
    int clicks = 0;
    button->setOnClick([&](TKPulsante* b) {
        ++clicks;
        delete b;
    });
    QTest::mouseRelease(button.data(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.isNull());
}

TEST(KitPulsante, releaseClicksOnlyInsideTheClientAreaWithAnyButton) {
    TKPulsante button;
    int clicks = 0;
    button.setOnClick([&](TKPulsante*) { ++clicks; });
    const struct {
        Qt::MouseButton button;
        QPoint at;
        int clicks;
    } cases[] = {
        {Qt::LeftButton, {0, 0}, 1},   {Qt::LeftButton, {84, 24}, 1},
        {Qt::LeftButton, {85, 10}, 0}, {Qt::LeftButton, {10, 25}, 0},
        {Qt::LeftButton, {-1, 10}, 0}, {Qt::RightButton, {40, 12}, 1},
    };
    for (const auto& c : cases) {
        clicks = 0;
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 12));
        EXPECT_TRUE(button.mouseGiu());
        QTest::mouseRelease(&button, c.button, {}, c.at);
        EXPECT_FALSE(button.mouseGiu());
        EXPECT_EQ(clicks, c.clicks) << c.at.x() << "," << c.at.y();
    }
}

TEST(KitPulsante, keysAndAcceleratorClick) {
    QWidget form;
    auto* button = new TKPulsante(&form);
    button->setCaption(QStringLiteral("&Chiudi"));
    int clicks = 0;
    button->setOnClick([&](TKPulsante*) { ++clicks; });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_X);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks, 3);
    button->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks, 3);
}
