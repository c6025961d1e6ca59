/*
 * Tests the keyboard, look and dialog behaviour of the kit's edit controls. The covered areas are
 * the function-key table, the read-only look, which keys the kit consumes before OnKeyDown, the F1
 * mini help, the Ctrl+W maintenance entry, Ctrl+D navigation, the hint, keys and highlight
 * reported on enter and exit, and the search form and calendar opened by F9, double-click or host
 * events. Clienti answers the search form with two fixed rows and records the filter it receives.
 * Host records the keys the edit passes on to its parent. The KitEdit fixture clears the
 * process-wide hooks and control settings after each test, so no test sees another's handlers.
 */
#include "KitError.h"
#include "KitSettings.h"
#include "KitTestSupport.h"
#include "TDataEdit.h"
#include "TKCustomEdit.h"
#include "TXNavigation.h"
#include "XVKey.h"

#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kit;

namespace {

// A source of rows for the search form.
class Clienti : public IRicercaDataBase {
public:
    // The descriptor argument is ignored, and the same two fields come back for any search.
    QStringList Campi(const QString&) const override {
        return {QStringLiteral("CODICE"), QStringLiteral("NOME")};
    }
    QList<QStringList> Righe(const QString&, const QString& where) const override {
        // Righe is const, so the filter is kept in a mutable field. The F9 test reads it to see
        // the where clause that OnRicerca set.
        lastWhere = where;
        return {{QStringLiteral("C01"), QStringLiteral("Rossi")},
                {QStringLiteral("C02"), QStringLiteral("Bianchi")}};
    }
    mutable QString lastWhere;
};

// An edit inside a parent that records the key presses that reach it.
class Host : public QWidget {
public:
    Host() { edit = new TKEdit(this); }
    TKEdit* edit;
    QList<int> keysAtParent;

protected:
    // Qt passes a key event the edit ignores on to its parent, so this list holds exactly the keys
    // the edit did not consume.
    void keyPressEvent(QKeyEvent* e) override { keysAtParent << e->key(); }
};

class KitEdit : public ::testing::Test {
protected:
    // TearDown runs after each TEST_F even when an expectation fails, so the global hooks never
    // leak into the next test.
    void TearDown() override {
        settings().resetControlSettings();
        settings().OnSceltaMenu = {};
        settings().OnShowKHint = {};
        settings().OnKeysAvailable = {};
    }
};

} // namespace

// Lookups need the exact modifier set: F9 and Ctrl+F9 have codes, while Shift+F9 and Ctrl+Shift+F9
// give 0. F1 and key 0 have no entry either.
TEST(XVKeyTable, looksUpKeyAndModifiersExactly) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int code;
    } cases[] = {
        {Qt::Key_F2, Qt::NoModifier, 1},
        {Qt::Key_F9, Qt::NoModifier, 8},
        {Qt::Key_F9, Qt::ControlModifier, 9},
        {Qt::Key_F12, Qt::NoModifier, 12},
        {Qt::Key_F12, Qt::ControlModifier, 14},
        {Qt::Key_F9, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_F9, Qt::ShiftModifier, 0},
        {Qt::Key_F1, Qt::NoModifier, 0},
        {0, Qt::NoModifier, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyTable().Codice(c.key, c.mods), c.code) << c.key << " " << c.mods.toInt();
    EXPECT_EQ(keyTable().Testo(13), QStringLiteral("Ctrl+F11"));
}

// After Loaded, the read-only state shows as silver with no tab stop. kSetReadOnly(false) then
// brings back the earlier color and tab stop.
TEST_F(KitEdit, loadedReadOnlyShowsSilverWithoutTabStopAndRestoresOnRelease) {
    TKEdit edit;
    edit.setColor(QColor(200, 230, 255));
    edit.setReadOnly(true);
    edit.Loaded();
    EXPECT_EQ(edit.Color(), QColor(192, 192, 192));
    EXPECT_FALSE(edit.TabStop());
    EXPECT_TRUE(edit.isReadOnly());

    edit.kSetReadOnly(false);
    EXPECT_EQ(edit.Color(), QColor(200, 230, 255));
    EXPECT_TRUE(edit.TabStop());
    EXPECT_FALSE(edit.isReadOnly());

    // The plain property changes the state only, not the look.
    edit.setReadOnly(true);
    EXPECT_EQ(edit.Color(), QColor(200, 230, 255));
    EXPECT_TRUE(edit.TabStop());
}

// Without Loaded, kSetReadOnly still stores the current look. Restoring brings back white and the
// tab stop the edit had before, which here is off.
TEST_F(KitEdit, readOnlyOnAnEditNeverLoadedRestoresItsFormerLook) {
    TKEdit edit;
    edit.setColor(Qt::white);
    edit.setTabStop(false);
    edit.kSetReadOnly(true);
    EXPECT_EQ(edit.Color(), QColor(192, 192, 192));
    edit.kSetReadOnly(false);
    EXPECT_EQ(edit.Color(), QColor(Qt::white));
    EXPECT_FALSE(edit.TabStop());
}

// Ctrl+D is consumed, but Ctrl+Shift+D is not, because the modifiers must match exactly. F9
// without a search, Ctrl+F9, Ctrl+W without a maintenance entry and a plain letter all reach the
// handler.
TEST_F(KitEdit, keysReachTheFormOnlyWhenTheKitDoesNotConsumeThem) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool reachesKeyDown;
    } cases[] = {
        {Qt::Key_D, Qt::ControlModifier, false},
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::Key_F9, Qt::NoModifier, true}, // no search descriptor
        {Qt::Key_F9, Qt::ControlModifier, true},
        {Qt::Key_W, Qt::ControlModifier, true}, // no maintenance link
        {Qt::Key_A, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        TKEdit edit;
        QList<int> seen;
        // The test tool presses the modifier keys first: only the key itself counts.
        edit.setOnKeyDown([&](TKCustomEdit*, int key, Qt::KeyboardModifiers) {
            if (key == c.key)
                seen << key;
        });
        QTest::keyClick(&edit, static_cast<Qt::Key>(c.key), c.mods);
        EXPECT_EQ(!seen.isEmpty(), c.reachesKeyDown) << c.key << " " << c.mods.toInt();
    }
}

// The help context is read from the parent's dynamic property.
TEST_F(KitEdit, f1WithoutHelpTextGoesToTheDefaultHandlingAndWithTextShowsTheMiniHelp) {
    Host host;
    host.setProperty("HelpContext", 77);
    QTest::keyClick(host.edit, Qt::Key_F1);
    // With no help text, F1 is ignored by the edit and arrives at the parent, and no mini help
    // exists.
    EXPECT_EQ(host.keysAtParent, QList<int>{Qt::Key_F1});
    EXPECT_EQ(host.edit->miniHelp(), nullptr);

    host.edit->setAiuto(QStringLiteral("Codice fiscale del cliente"));
    // The second press happens with the host shown, so the mini help's position can be compared
    // with the edit's screen position.
    host.show();
    QTest::keyClick(host.edit, Qt::Key_F1);
    // The parent still holds only the first F1, so with help text the key is consumed.
    EXPECT_EQ(host.keysAtParent.size(), 1);
    ASSERT_NE(host.edit->miniHelp(), nullptr);
    EXPECT_EQ(host.edit->miniHelp()->testo(), QStringLiteral("Codice fiscale del cliente"));
    EXPECT_EQ(host.edit->miniHelp()->helpContext(), 77);
    EXPECT_GE(host.edit->miniHelp()->y(), host.edit->mapToGlobal(QPoint(0, 0)).y());
    // Closing the popup keeps it from outliving the test.
    host.edit->miniHelp()->close();
}

// Without an OnSceltaMenu handler the maintenance call throws. RecordCTRLK is left cleared, so no
// stale record remains for a later call.
TEST_F(KitEdit, maintenanceWithoutMenuEventFailsAndLeavesTheRecordUntouched) {
    TKEdit edit;
    edit.setManutenzioneS(QStringLiteral("CLI1Clienti"));
    edit.setText(QStringLiteral("C01"));
    try {
        edit.EseguiManutenzione();
        FAIL() << "no error";
    } catch (const Kit::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Evento 'OnSceltaMenu' non assegnato!"));
    }
    EXPECT_FALSE(settings().RecordCTRLK.Flag);
    EXPECT_FALSE(settings().RecordCTRLK.Id.isValid());
}

// The handler gets "CLI1" and the whole entry text. While it runs, RecordCTRLK holds the edit text
// with its flag set, and both are cleared afterwards. The key is consumed, so OnKeyDown never sees
// it.
TEST_F(KitEdit, ctrlWRunsTheMenuEntryWithTheFieldValueInTheRecord) {
    TKEdit edit;
    edit.setManutenzioneS(QStringLiteral("CLI1Clienti"));
    edit.setText(QStringLiteral("C01"));
    QStringList calls;
    QVariant idDuring;
    bool flagDuring = false;
    settings().OnSceltaMenu = [&](const QString& codice, const QString& voce) {
        calls << codice << voce;
        idDuring = settings().RecordCTRLK.Id;
        flagDuring = settings().RecordCTRLK.Flag;
    };
    QList<int> seen;
    edit.setOnKeyDown([&](TKCustomEdit*, int key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_W)
            seen << key;
    });
    QTest::keyClick(&edit, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("CLI1"), QStringLiteral("CLI1Clienti")}));
    EXPECT_EQ(idDuring.toString(), QStringLiteral("C01"));
    EXPECT_TRUE(flagDuring);
    EXPECT_FALSE(settings().RecordCTRLK.Flag);
    EXPECT_FALSE(settings().RecordCTRLK.Id.isValid());
    EXPECT_TRUE(seen.isEmpty());

    // A menu item wins over the entry text.
    QAction item;
    int triggered = 0;
    QObject::connect(&item, &QAction::triggered, [&] { ++triggered; });
    edit.setManutenzione(&item);
    // Here EventiInterni(3) causes one trigger of the action and no new OnSceltaMenu call, so
    // calls keeps its two entries.
    edit.EventiInterni(3);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(KitEdit, ctrlDNavigatesOnlyWhenTheRegistryKnowsTheSearch) {
    TXNavigation registry;
    // The registry is a local, so setting the global navigation back to null at the end stops
    // later code from reaching it after it is destroyed.
    setNavigation(&registry);
    QStringList opened;
    registry.RegisterForm(QStringLiteral("CLIENTI"), [&](const QString& id) { opened << id; });

    TKEdit edit;
    edit.setText(QStringLiteral("C02"));
    QTest::keyClick(&edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(opened.isEmpty()) << "no search descriptor";

    TRicerca r;
    r.Tipo = TTipoRicerca::trLookUp;
    r.Descrittore = QStringLiteral("FORNITORI");
    edit.setRicerca(r);
    QTest::keyClick(&edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(opened.isEmpty()) << "search not registered";

    // The third press sees the changed descriptor without a new setRicerca call. Only then does
    // the registered form open, with the edit text.
    edit.Ricerca().Descrittore = QStringLiteral("CLIENTI");
    QTest::keyClick(&edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(opened, QStringList{QStringLiteral("C02")});
    setNavigation(nullptr);
}

TEST_F(KitEdit, enterAndExitReportHintAndKeysAndHighlight) {
    // Declared before the form: the edits report to them until they are destroyed.
    QStringList hints;
    QList<QList<bool>> keys;
    QWidget form;
    auto* edit = new TKEdit(&form);
    auto* other = new TKEdit(&form);
    edit->setGeometry(10, 10, 100, 22);
    other->setGeometry(10, 50, 100, 22);
    edit->setKHint(QStringLiteral("%SF1%: storico, %SF4%: note"));
    edit->setAiuto(QStringLiteral("aiuto"));
    edit->setColor(Qt::white);
    edit->Loaded();
    // The hooks are set after Loaded, so the lists hold only what enter and exit report.
    settings().OnShowKHint = [&](QWidget*, const QString& h) { hints << h; };
    settings().OnKeysAvailable = [&](bool r, bool m, bool a, bool n) {
        keys << QList<bool>{r, m, a, n};
    };
    settings().FocusHighlightMode = 1;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    edit->setFocus();
    // In mode 1 the edit turns yellow on entry and gets its own color back on exit.
    EXPECT_EQ(edit->Color(), QColor(255, 255, 0));
    other->setFocus();
    EXPECT_EQ(edit->Color(), QColor(Qt::white));
    // The hint placeholders arrive replaced by key names. Exit reports an empty hint.
    EXPECT_EQ(hints.value(0), QStringLiteral("F11: storico, Ctrl+F12: note"));
    EXPECT_EQ(hints.value(1), QString());
    ASSERT_GE(keys.size(), 2);
    // On entry only the third flag is true, and exit reports all false.
    EXPECT_EQ(keys[0], (QList<bool>{false, false, true, false}));
    EXPECT_EQ(keys[1], (QList<bool>{false, false, false, false}));

    // Mode 2: a frame one pixel outside the edit, hidden again on exit.
    settings().FocusHighlightMode = 2;
    edit->setFocus();
    ASSERT_NE(edit->focusFrame(), nullptr);
    EXPECT_TRUE(edit->focusFrame()->isVisible());
    EXPECT_EQ(edit->focusFrame()->geometry(), edit->geometry().adjusted(-1, -1, 1, 1));
    // Column 9 lies just left of the edit at x 10, inside the frame's one-pixel border.
    EXPECT_EQ(KitTest::pixel(form, 9, 20), QColor(255, 255, 0));
    other->setFocus();
    EXPECT_FALSE(edit->focusFrame()->isVisible());
}

TEST_F(KitEdit, f9OpensTheSearchFormAndTheChosenRowFillsTheEdit) {
    Clienti db;
    TKEdit edit;
    TRicerca r;
    r.DataBase = &db;
    r.Tipo = TTipoRicerca::trPosizione;
    r.Descrittore = QStringLiteral("CLIENTI");
    edit.setRicerca(r);
    edit.setRicercaCampo(QStringLiteral("CODICE"));
    edit.setText(QStringLiteral("C0"));
    edit.setOnRicerca([](TKCustomEdit*, QString& where) { where = QStringLiteral("ATTIVO=1"); });
    int ended = 0;
    edit.setOnEndRicerca([&](TKCustomEdit*) { ++ended; });

    const struct {
        Qt::KeyboardModifiers mods;
        bool pass;
        int tipo;
    } cases[] = {
        {Qt::NoModifier, false, -1},
        {Qt::NoModifier, true, 0},
        {Qt::ControlModifier, true, 1},
    };
    // With PassSearchType off, the form gets type -1. With it on, a plain F9 gives 0 and Ctrl+F9
    // gives 1. Row 1 is the second row, so every accepted search writes "C02".
    for (const auto& c : cases) {
        settings().PassSearchType = c.pass;
        QString caption, start;
        int tipo = -99;
        const KitTest::OnNextModal modal([&](QWidget* w) {
            auto* form = dynamic_cast<TFRicerca*>(w);
            ASSERT_NE(form, nullptr);
            caption = form->windowTitle();
            tipo = form->tipo();
            start = form->filtro()->text();
            form->griglia()->selectRow(1);
            form->accept();
        });
        // The text is reset each pass because the previous accept replaced it. The form's filter
        // therefore always starts from "C0".
        edit.setText(QStringLiteral("C0"));
        QTest::keyClick(&edit, Qt::Key_F9, c.mods);
        EXPECT_EQ(caption, QStringLiteral("Ricerca"));
        EXPECT_EQ(start, QStringLiteral("C0"));
        EXPECT_EQ(tipo, c.tipo);
        EXPECT_EQ(edit.text(), QStringLiteral("C02"));
    }
    // OnEndRicerca fires once for each accepted search. The where clause set by OnRicerca reaches
    // Righe, and RetRicerca holds field=value pairs of the chosen row.
    EXPECT_EQ(ended, 3);
    EXPECT_EQ(db.lastWhere, QStringLiteral("ATTIVO=1"));
    EXPECT_EQ(edit.RetRicerca(),
              (QStringList{QStringLiteral("CODICE=C02"), QStringLiteral("NOME=Bianchi")}));

    // Cancelled with Alt+A, the letter of "Annulla": the text stays.
    bool byLetter = true;
    const KitTest::OnNextModal modal([&](QWidget* w) {
        // The letter clicks the way a mouse would, after a short press.
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::ALT | Qt::Key_A));
        // If the letter does not close the dialog within one second, it is rejected directly so
        // the test cannot hang, and the failure is recorded in byLetter.
        if (!QTest::qWaitFor([w] { return !w->isVisible(); }, 1000)) {
            byLetter = false;
            static_cast<QDialog*>(w)->reject();
        }
    });
    edit.setText(QStringLiteral("X"));
    edit.EseguiRicerca(0);
    EXPECT_TRUE(byLetter);
    EXPECT_EQ(edit.text(), QStringLiteral("X"));
    // The cancelled search keeps the text and does not fire OnEndRicerca.
    EXPECT_EQ(ended, 3);
}

// A date edit opens the calendar on double-click or EventiInterni(2). A plain edit with a search
// set opens the search form. Without a search, or with EventiInterni(7), nothing opens.
TEST_F(KitEdit, doubleClickAndHostEventsOpenTheCalendarOrTheSearch) {
    Clienti db;
    TRicerca r;
    r.DataBase = &db;
    r.Tipo = TTipoRicerca::trPosizione;
    const struct {
        bool dateEdit;
        bool descriptor;
        std::function<void(TKCustomEdit*)> action;
        QString dialog; // empty: nothing opens
    } cases[] = {
        {true, false, [](TKCustomEdit* e) { QTest::mouseDClick(e, Qt::LeftButton); },
         QStringLiteral("Calendario")},
        {true, false, [](TKCustomEdit* e) { e->EventiInterni(2); }, QStringLiteral("Calendario")},
        {false, true, [](TKCustomEdit* e) { QTest::mouseDClick(e, Qt::LeftButton); },
         QStringLiteral("Ricerca")},
        {false, true, [](TKCustomEdit* e) { e->EventiInterni(2); }, QStringLiteral("Ricerca")},
        {false, false, [](TKCustomEdit* e) { QTest::mouseDClick(e, Qt::LeftButton); }, QString()},
        {false, true, [](TKCustomEdit* e) { e->EventiInterni(7); }, QString()},
    };
    for (const auto& c : cases) {
        // Each case builds its own edit, which is destroyed at the end of its iteration, so the
        // search and the modal hook never carry over.
        std::unique_ptr<TKCustomEdit> edit;
        if (c.dateEdit)
            edit = std::make_unique<TDataEdit>();
        else
            edit = std::make_unique<TKEdit>();
        if (c.descriptor)
            edit->setRicerca(r);
        QString opened;
        // The dialog is rejected, so only its caption is recorded and the edit stays unchanged.
        const KitTest::OnNextModal modal([&](QWidget* w) {
            opened = w->windowTitle();
            static_cast<QDialog*>(w)->reject();
        });
        c.action(edit.get());
        if (c.dialog.isEmpty()) {
            // Give a dialog that should not exist the time to show up.
            QTest::qWait(60);
        }
        EXPECT_EQ(opened, c.dialog);
    }
}
