// Every window operable without a mouse and by a screen reader: each interactive control, as
// Qt's accessibility interface reports it, has an Italian name and is reached by Tab, and each
// push button has its own Alt+letter.
#include "AttachmentsPanel.h"
#include "DiagnosticsWindow.h"
#include "FindControl.h"
#include "FocusRing.h"
#include "Forms.h"
#include "OutboxWindow.h"
#include "ScreenFit.h"
#include "ScreenshotPreview.h"
#include "TFDati_Azienda.h"
#include "TFSend_Incident.h"
#include "TFSend_Mail.h"
#include "TFSend_Offerta.h"
#include "TFincident.h"
#include "TForm1.h"
#include "TrayIcon.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

bool interactive(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w);
}

QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

QString describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName());
}

struct TabWalk {
    QList<QWidget*> round; // the first round of Tab, in the order visited
    QSet<QWidget*> reached;
    QStringList outOfSight; // focused, yet not in the window's visible part
};

QRect boxInWindow(QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// A focused control shows at least its top left corner (8 pixels square, or all of a smaller
// one): a window cut to the screen scrolls it into sight.
bool inSight(QWidget& window, QWidget* control) {
    const QRect box = boxInWindow(control);
    const QRect corner(box.topLeft(), QSize(std::min(box.width(), 8), std::min(box.height(), 8)));
    return window.rect().contains(corner);
}

// Shows the window and walks Tab from where the focus starts.
TabWalk walkTab(QWidget& window) {
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QApplication::processEvents();

    TabWalk walk;
    QWidget* start = window.focusWidget();
    if (!start) {
        QTest::keyClick(&window, Qt::Key_Tab);
        start = QApplication::focusWidget();
    }
    // Twice round: a key can enable a control further on (the interventions' search button).
    QWidget* w = start;
    for (int i = 0, rounds = 0; w && i < 800 && rounds < 2; ++i) {
        walk.reached << w;
        if (rounds == 0) {
            walk.round << w;
            if (!inSight(window, w))
                walk.outOfSight << describe(w) + QStringLiteral(" is focused out of sight");
        }
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == start)
            ++rounds;
    }
    return walk;
}

// The controls a user can work, that neither a name nor Tab reaches. A picture button that
// repeats the text button beside it ("hz_mouseTwin") is a mouse shortcut and is left out.
QStringList unreachable(QWidget& window, const QSet<QWidget*>& reached) {
    QStringList faults;
    for (QWidget* c : window.findChildren<QWidget*>()) {
        if (!interactive(c) || !c->isVisibleTo(&window) || !c->isEnabled() ||
            c->property("hz_mouseTwin").toBool())
            continue;
        QWidget* owner = c->parentWidget();
        if (c->focusProxy() || qobject_cast<QAbstractSpinBox*>(owner) ||
            qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractItemView*>(owner))
            continue; // parts of a control that is checked itself
        if (accessibleName(c).isEmpty())
            faults << describe(c) + QStringLiteral(" has no name");
        // A read-only field is read through its name; the kit keeps Tab to what can be changed.
        const auto* line = qobject_cast<QLineEdit*>(c);
        if (line && line->isReadOnly())
            continue;
        if (!reached.contains(c))
            faults << describe(c) + QStringLiteral(" is not reached by Tab");
    }
    return faults;
}

// Push buttons: QPushButton, and the tool buttons that show a caption under a picture (the top
// bars' commands). Category buttons carry captions from the settings and are left out.
bool pushButton(QWidget* w) {
    if (qobject_cast<QPushButton*>(w))
        return true;
    const auto* tool = qobject_cast<QToolButton*>(w);
    return tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}

// Buttons without an Alt+letter, and letters two buttons of the window share (Alt then only
// moves the focus between them).
QStringList mnemonicFaults(QWidget& window) {
    QStringList faults;
    QMap<QKeySequence, QString> owners;
    for (auto* b : window.findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(&window))
            continue;
        const QKeySequence key = QKeySequence::mnemonic(b->text());
        if (key.isEmpty()) {
            if (pushButton(b) && !b->text().isEmpty())
                faults << describe(b) + QStringLiteral(" has no mnemonic");
            continue;
        }
        if (owners.contains(key))
            faults << describe(b) + QStringLiteral(" shares ") + key.toString() +
                          QStringLiteral(" with ") + owners[key];
        owners.insert(key, describe(b));
    }
    return faults;
}

// The reading order of two controls by their boxes in the window: they share a row when the
// vertical centre of either lies inside the other's height (a small button beside a list, a
// box beside the top bar's tall buttons), and then go left to right; rows go top to bottom.
bool readBefore(const QRect& a, const QRect& b) {
    const auto inside = [](const QRect& box, int y) { return y > box.top() && y < box.bottom(); };
    if (inside(a, b.center().y()) || inside(b, a.center().y()))
        return a.left() < b.left();
    return a.center().y() < b.center().y();
}

// Tab should visit the controls in reading order: round the cycle, order drops back exactly once
// (from the last control to the first); every other drop is a control out of place.
QStringList tabOrderFaults(const QList<QWidget*>& round) {
    QStringList drops;
    for (qsizetype i = 0; i < round.size(); ++i) {
        QWidget* from = round[i];
        QWidget* to = round[(i + 1) % round.size()];
        if (readBefore(boxInWindow(to), boxInWindow(from)))
            drops << describe(from) + QStringLiteral(" then ") + describe(to);
    }
    if (drops.size() <= 1)
        return {};
    return QStringList{QStringLiteral("Tab goes back against the reading order:")} + drops;
}

// Whether the focus shows on a control: its frame, from 3 pixels outside to 3 inside, drawn
// without and then with the keyboard focus, must change. Inside the frame a text cursor alone
// would change it, and that is no focus indication to someone looking for it.
bool focusShows(QWidget& window, QWidget* control) {
    // Where the window is cut to the screen, the control is brought into sight as Tab brings it.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(control);
    QApplication::processEvents();
    const QRect box = boxInWindow(control);
    const QRect outer = box.adjusted(-3, -3, 3, 3) & window.rect();
    const QRect inner = box.adjusted(3, 3, -3, -3);
    const auto frame = [&] {
        QApplication::processEvents();
        return window.grab(outer).toImage().convertToFormat(QImage::Format_RGB32);
    };
    if (QWidget* current = QApplication::focusWidget())
        current->clearFocus();
    const QImage without = frame();
    control->setFocus(Qt::TabFocusReason);
    const QImage with = frame();
    const qreal scale = without.devicePixelRatio();
    for (int y = 0; y < without.height(); ++y)
        for (int x = 0; x < without.width(); ++x) {
            const QPoint at = outer.topLeft() + QPoint(int(x / scale), int(y / scale));
            if (!inner.contains(at) && without.pixel(x, y) != with.pixel(x, y))
                return true;
        }
    return false;
}

// Alt and the button's underlined letter, typed where the focus is, click the button.
bool altClicks(QWidget& window, const char* name) {
    auto* button = control<QAbstractButton>(window, QLatin1String(name));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keySequence(target, QKeySequence::mnemonic(button->text()));
    return clicked.count() > 0 || clicked.wait(1000);
}

class NoChoices : public IOutboxChoices {
public:
    bool confirm(QWidget*, const QString&) override { return false; }
    QString saveAs(QWidget*, const QString&) override { return {}; }
};

class Accessibility : public ::testing::Test {
protected:
    Accessibility() {
        QFile f(QDir(m_dir.path()).filePath(QStringLiteral("AssDefault.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write("[Dati]\r\nIdAzienda=01234567890\r\nRichiestoDa=Mario Rossi\r\n");
        m_services = Services{&m_messages, &m_shell, &m_files};
    }
    QTemporaryDir m_dir;
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    NoChoices m_choices;
    Services m_services;
    ServerConfig m_servers;
    RecordingForms m_forms; // the main window's own windows stay closed: each is checked on its own
    FocusRing m_focusRing;  // as the program has it
    // A 1366x768 screen at the display scale the test runs with (QT_SCALE_FACTOR).
    QSize m_screen = QSize(1366, 768) / qApp->devicePixelRatio();
    ScreenFit m_screenFit{m_screen};
    InterventionsContext m_context{m_dir.path(), m_servers, m_services};

    // Each window, and a button that Alt+its letter must click (one that only closes or asks
    // through the test's seams).
    struct Window {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        const char* altButton;
    };
    std::vector<Window> windows();
};

std::vector<Accessibility::Window> Accessibility::windows() {
    return {
        {"main window",
         [this] {
             auto f = std::make_unique<TForm1>(m_dir.path(), m_servers, m_services, m_forms);
             f->setEndRequest([] {});
             return f;
         },
         "SB_T4"},
        {"request form",
         [this] {
             auto f = std::make_unique<TFSend_Mail>(m_dir.path(), m_servers, m_services);
             f->initform(52, QStringLiteral("Stampanti"), QStringLiteral("STAMPANTI"), QString(),
                         QStringLiteral("a@b.example"), QStringLiteral("RA"));
             return f;
         },
         "Button1"},
        {"offer form",
         [this] { return std::make_unique<TFSend_Offerta>(m_dir.path(), m_servers, m_services); },
         "SB_T5"},
        {"company data", [] { return std::make_unique<TFDati_Azienda>(); }, "Button4"},
        {"interventions", [this] { return std::make_unique<TFincident>(m_context); }, "SB_T5"},
        {"communication", [this] { return std::make_unique<TFSend_Incident>(m_context); },
         "Button1"},
        {"screenshot preview",
         [] {
             QImage picture(200, 100, QImage::Format_RGB32);
             picture.fill(Qt::gray);
             return std::make_unique<ScreenshotPreview>(picture);
         },
         "BAnnulla"},
        {"identity", [] { return std::make_unique<IdentityDialog>(SystemIdentity{}); }, "BChiudi"},
        {"outbox",
         [this] {
             return std::make_unique<OutboxWindow>(m_dir.path(), m_services, m_choices, [] {});
         },
         "BtnChiudi"},
        {"outbox with its diagnostics button",
         [&] {
             auto w = std::make_unique<OutboxWindow>(m_dir.path(), m_services, m_choices, [] {});
             w->setDiagnosticsOpener([] {});
             return w;
         },
         "BtnDiagnostica"},
        {"diagnostics",
         [&] {
             return std::make_unique<DiagnosticsWindow>(
                 DiagnosticsContext{QStringLiteral("Help_Zelvanni 5.0"), m_dir.path(), m_servers},
                 Diagnostics::run(), m_services);
         },
         "BtnCopia"},
    };
}

TEST(Mnemonic, theCaptionReadsAsQtDrawsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"&Salva", "Salva"},
        {"E&xit", "Exit"},
        {"R&&D", "R&D"},
        {"R&&&D", "R&D"},
        {"fine&", "fine"},
        {"INVIO RICHIESTA ", "INVIO RICHIESTA "},
        {"", ""},
    };
    for (const auto& [caption, shown] : cases)
        EXPECT_EQ(withoutMnemonic(QString::fromUtf8(caption)), QString::fromUtf8(shown)) << caption;
}

TEST_F(Accessibility, everyWindowNamesAndReachesEveryControl) {
    for (const Window& w : windows()) {
        std::unique_ptr<QWidget> window = w.make();
        const TabWalk walk = walkTab(*window);
        QStringList faults = unreachable(*window, walk.reached) + walk.outOfSight;
        faults += tabOrderFaults(walk.round);
        faults += mnemonicFaults(*window);
        EXPECT_TRUE(faults.isEmpty()) << w.name << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(altClicks(*window, w.altButton)) << w.name << ": " << w.altButton;
    }
}

// Captions cut by their control. A label's text, wrapped as the label wraps it, fits inside its
// contents rectangle; a push button or check box is as wide as its style needs for its caption
// (the caption's width from the font plus the style's margins); a tool button's caption line
// fits inside it.
// The font's line height counts a pixel of leading under the descent that a label may cut.
constexpr int kLeading = 1;
QStringList cutCaptions(QWidget& window) {
    QStringList faults;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window))
            continue;
        const QFontMetrics metrics = w->fontMetrics();
        const QRect room = w->contentsRect();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                continue;
            const int wrap = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
            const QSize needed = metrics
                                     .boundingRect(QRect(0, 0, room.width(), 100000),
                                                   int(label->alignment()) | wrap, text)
                                     .size();
            if (needed.width() > room.width() || needed.height() > room.height() + kLeading)
                faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                              .arg(describe(w))
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(room.width())
                              .arg(room.height());
        } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            if (static_cast<QAbstractButton*>(w)->text().isEmpty())
                continue;
            if (w->width() < w->sizeHint().width())
                faults << QStringLiteral("%1 needs %2 wide, has %3")
                              .arg(describe(w))
                              .arg(w->sizeHint().width())
                              .arg(w->width());
        } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
            const QString text = withoutMnemonic(tool->text());
            if (text.isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            const int needed = metrics.horizontalAdvance(text);
            if (needed > room.width())
                faults << QStringLiteral("%1 needs %2 wide, has %3")
                              .arg(describe(w))
                              .arg(needed)
                              .arg(room.width());
        }
    }
    return faults;
}

TEST_F(Accessibility, everyWindowFitsTheScreenAndCutsNoCaption) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) { // the scale really applies
        EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(),
                         qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    for (const Window& w : windows()) {
        std::unique_ptr<QWidget> window = w.make();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
        EXPECT_LE(window->width(), m_screen.width()) << w.name;
        EXPECT_LE(window->height(), m_screen.height()) << w.name;
        const QStringList faults = cutCaptions(*window);
        EXPECT_TRUE(faults.isEmpty()) << w.name << " at " << qApp->devicePixelRatio() << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// A window placed by hand that fixes its size again once shown (as the main window does when its
// categories appear) stays on the screen, and all of it can be scrolled to.
TEST(ScreenFit, aWindowThatGrowsAfterItWasFittedStaysOnTheScreen) {
    ScreenFit fit(QSize(800, 600));
    QWidget window;
    auto* last = new QLineEdit(&window);
    last->setGeometry(10, 850, 100, 22);
    last->hide();
    window.setFixedSize(1000, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(800, 300));

    last->show();
    window.setFixedSize(1000, 900);
    QTRY_COMPARE(window.size(), QSize(800, 600));
    auto* area = window.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    area->ensureWidgetVisible(last);
    QApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(boxInWindow(last))) << boxInWindow(last).y();
}

// A dialog with a layout taller than the screen keeps its Tab order and its fields when they
// move into the scroll area; one that fits is left as it is.
TEST(ScreenFit, aLaidOutDialogKeepsItsTabOrderAndASmallOneIsLeftAlone) {
    ScreenFit fit(QSize(800, 300));
    QDialog tall;
    auto* rows = new QVBoxLayout(&tall);
    QList<QLineEdit*> fields;
    for (int i = 0; i < 20; ++i)
        rows->addWidget(fields.emplace_back(new QLineEdit(&tall)));
    QWidget::setTabOrder(fields[5], fields[2]); // an order of the dialog's own
    const auto chain = [](QWidget* from, int steps) {
        QList<QWidget*> order;
        for (QWidget* w = from; order.size() < steps; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
        return order;
    };
    const QList<QWidget*> before = chain(fields[0], 20);
    tall.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tall));
    EXPECT_LE(tall.height(), 300);
    EXPECT_NE(tall.findChild<QScrollArea*>(), nullptr);
    EXPECT_EQ(chain(fields[0], 20), before);

    QDialog small;
    new QVBoxLayout(&small);
    small.layout()->addWidget(new QLineEdit(&small));
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    EXPECT_EQ(small.findChild<QScrollArea*>(), nullptr);
}

TEST_F(Accessibility, theFocusedControlShowsItsFocus) {
    for (const Window& w : windows()) {
        std::unique_ptr<QWidget> window = w.make();
        QStringList hidden;
        for (QWidget* control : walkTab(*window).round)
            if (!focusShows(*window, control))
                hidden << describe(control);
        EXPECT_TRUE(hidden.isEmpty())
            << w.name << ": no focus shown on " << hidden.join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace
