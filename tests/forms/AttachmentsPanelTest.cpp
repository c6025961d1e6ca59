// The attachments list shared by the request forms: adding through the file dialog, the four
// context-menu entries and the double click.
#include "AttachmentsPanel.h"
#include "FindControl.h"
#include "KitError.h"
#include "Seams.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// The panel refuses paths that do not exist, so each test starts with two real one-byte files in a
// temporary folder. The panel gets a scripted file dialog and a shell that only records what it is
// asked to open.
class AttachmentsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_a = makeFile(QStringLiteral("offerta.pdf"));
        m_b = makeFile(QStringLiteral("foto guasto.jpg"));
        m_panel.resize(500, 100);
        m_panel.show();
    }
    // Returns the path with native separators, because the panel's entries are compared against
    // these strings.
    QString makeFile(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return QDir::toNativeSeparators(path);
    }
    // Queues `path` as the dialog's next answer, then presses the dots button that opens the
    // dialog.
    void add(const QString& path) {
        m_files.answers.push_back(path);
        control<QToolButton>(m_panel, "SBAllegato")->click();
    }
    // Sets both the current item and the selection. The tests that expect "nothing selected" clear
    // both of them.
    void select(int row) {
        QTreeWidgetItem* item = control<QTreeWidget>(m_panel, "TvAllegati")->topLevelItem(row);
        control<QTreeWidget>(m_panel, "TvAllegati")->setCurrentItem(item);
        item->setSelected(true);
    }

    QTemporaryDir m_dir;
    QString m_a, m_b;
    ScriptedFileDialog m_files;
    RecordingShell m_shell;
    // Declared after m_files and m_shell, so those members are constructed before the panel uses
    // them and destroyed after it.
    AttachmentsPanel m_panel{m_files, m_shell};
};

TEST_F(AttachmentsPanelTest, dotsButtonAsksForAnyFileAndAppendsItsFullPathEvenTwice) {
    add(m_a);
    EXPECT_EQ(m_files.lastFilter,
              QStringLiteral("PDF|*.PDF|Word|*.DOC*|Excel|*.XLS*|Tutti i File|*.*"));
    // Index 4 counts the filter pairs from one, so the dialog opens on "Tutti i File".
    EXPECT_EQ(m_files.lastSelectedFilter, 4);
    add(m_b);
    add(m_a);
    control<QAction>(m_panel, "InserisciAllegato")->trigger(); // cancelled: no answer left
    EXPECT_EQ(m_panel.entries(), (QStringList{m_a, m_b, m_a}));
    // Top-level entries only.
    for (int i = 0; i < control<QTreeWidget>(m_panel, "TvAllegati")->topLevelItemCount(); ++i)
        EXPECT_EQ(control<QTreeWidget>(m_panel, "TvAllegati")->topLevelItem(i)->childCount(), 0);
}

TEST_F(AttachmentsPanelTest, aFileThatIsNotThereIsRefusedAndNothingIsAdded) {
    add(m_a);
    // A missing file and a folder are refused alike, with the same message. The list keeps only
    // the entry added before.
    for (const QString& bad : {m_dir.filePath(QStringLiteral("sparito.pdf")), m_dir.path()}) {
        m_files.answers.push_back(bad);
        try {
            control<QAction>(m_panel, "InserisciAllegato")->trigger();
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const Kit::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("File non esite"));
        }
    }
    EXPECT_EQ(m_panel.entries(), QStringList{m_a});
}

TEST_F(AttachmentsPanelTest, contextMenuCarriesTheFourEntriesInOrder) {
    QStringList captions;
    for (QAction* a : control<QMenu>(m_panel, "PopupMenu")->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Cancella Allegato", "Cacella Tutti gli allegati",
                                     "Inserisci Allegato", "Visualizza Allegato"}));
    EXPECT_EQ(control<QTreeWidget>(m_panel, "TvAllegati")->contextMenuPolicy(),
              Qt::CustomContextMenu);
}

TEST_F(AttachmentsPanelTest, deleteRemovesTheSelectedEntryOnlyAndDeleteAllEmptiesTheList) {
    add(m_a);
    add(m_b);
    add(m_a);
    control<QTreeWidget>(m_panel, "TvAllegati")->setCurrentItem(nullptr);
    control<QTreeWidget>(m_panel, "TvAllegati")->clearSelection();
    // Both the current item and the selection are cleared, so the entry has no target and the list
    // keeps all three rows.
    control<QAction>(m_panel, "CancellaAllegato")->trigger(); // nothing selected: nothing goes
    EXPECT_EQ(m_panel.entries().size(), 3);
    select(1);
    control<QAction>(m_panel, "CancellaAllegato")->trigger();
    EXPECT_EQ(m_panel.entries(), (QStringList{m_a, m_a}));
    control<QAction>(m_panel, "CancellaTutti")->trigger();
    EXPECT_TRUE(m_panel.entries().isEmpty());
    // On an empty list, both delete entries do nothing and throw nothing.
    control<QAction>(m_panel, "CancellaAllegato")->trigger(); // empty list: no failure
    control<QAction>(m_panel, "CancellaTutti")->trigger();
    EXPECT_TRUE(m_panel.entries().isEmpty());
}

TEST_F(AttachmentsPanelTest, viewAndDoubleClickOpenTheSelectedFileThroughTheShell) {
    // With nothing in the list, viewing opens nothing.
    control<QAction>(m_panel, "VisualizzaAllegato")->trigger(); // empty list
    add(m_a);
    add(m_b);
    control<QTreeWidget>(m_panel, "TvAllegati")->setCurrentItem(nullptr);
    control<QTreeWidget>(m_panel, "TvAllegati")->clearSelection();
    control<QAction>(m_panel, "VisualizzaAllegato")->trigger(); // nothing selected
    EXPECT_TRUE(m_shell.opened.isEmpty());

    select(1);
    control<QAction>(m_panel, "VisualizzaAllegato")->trigger();
    EXPECT_EQ(m_shell.opened, QStringList{m_b});

    // The single click first makes row 0 the current row, so the double click that follows opens
    // m_a rather than the m_b selected earlier.
    const QRect row0 =
        control<QTreeWidget>(m_panel, "TvAllegati")
            ->visualItemRect(control<QTreeWidget>(m_panel, "TvAllegati")->topLevelItem(0));
    QTest::mouseClick(control<QTreeWidget>(m_panel, "TvAllegati")->viewport(), Qt::LeftButton, {},
                      row0.center());
    QTest::mouseDClick(control<QTreeWidget>(m_panel, "TvAllegati")->viewport(), Qt::LeftButton, {},
                       row0.center());
    EXPECT_EQ(m_shell.opened, (QStringList{m_b, m_a}));
    EXPECT_EQ(m_panel.entries(), (QStringList{m_a, m_b})); // opening changes nothing
}

} // namespace
