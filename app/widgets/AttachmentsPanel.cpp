/*
 * Keeps a list of attached file paths in a one-column tree widget, one top-level item per path,
 * with the path in column 0 in native separators. Both the "..." button and the menu's insert
 * entry go through SBAllegatoClick, which asks the injected file dialog; files the program makes
 * itself come in through appendFile without that check. Removing and opening act on the current
 * item only when it is also selected, and a double click on the list's viewport is turned into the
 * open action by the event filter. addPictureControls relies on the side column the constructor
 * builds, so it must come after construction.
 */
#include "AttachmentsPanel.h"

#include "FormParts.h"
#include "KitError.h"
#include "Seams.h"
#include "TKLabel.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace HelpZelvanni {

// Caption and pattern pairs separated by '|', giving four filters; kFilterAllFiles picks the
// fourth, "Tutti i File", counting from 1.
const QString AttachmentsPanel::kFilter =
    QStringLiteral("PDF|*.PDF|Word|*.DOC*|Excel|*.XLS*|Tutti i File|*.*");

AttachmentsPanel::AttachmentsPanel(IFileDialog& files, IShell& shell, QWidget* parent)
    : Kit::TXZRKPanel(parent), m_files(files), m_shell(shell) {
    setObjectName(QStringLiteral("XPAllegati"));

    KLabelAllegati = new Kit::TKLabel(QStringLiteral("Allegati:"), this);
    QFont bold = KLabelAllegati->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    KLabelAllegati->setFont(bold);
    KLabelAllegati->setAlignment(Qt::AlignRight | Qt::AlignTop);

    TvAllegati = new QTreeWidget(this);
    TvAllegati->setObjectName(QStringLiteral("TvAllegati"));
    // The tree acts as a flat list: no header, no root decoration, no editing, and no expanding on
    // a double click, since the event filter gives the double click its own meaning.
    TvAllegati->setHeaderHidden(true);
    TvAllegati->setRootIsDecorated(false);
    TvAllegati->setExpandsOnDoubleClick(false);
    TvAllegati->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TvAllegati->setSelectionMode(QAbstractItemView::SingleSelection);
    TvAllegati->setContextMenuPolicy(Qt::CustomContextMenu);
    TvAllegati->setMinimumHeight(70);
    TvAllegati->setMaximumHeight(90);
    // The filter goes on the viewport because an item view's mouse events, double clicks included,
    // are delivered to its viewport and not to the view itself.
    TvAllegati->viewport()->installEventFilter(this);
    KLabelAllegati->setBuddy(TvAllegati);
    TvAllegati->setAccessibleName(QStringLiteral("Allegati"));

    SBAllegato = new QToolButton(this);
    SBAllegato->setObjectName(QStringLiteral("SBAllegato"));
    SBAllegato->setText(QStringLiteral("..."));
    SBAllegato->setToolTip(QStringLiteral("Inserisci Allegato"));

    PopupMenu = new QMenu(this);
    CancellaAllegato = PopupMenu->addAction(QStringLiteral("Cancella Allegato"));
    CancellaTutti = PopupMenu->addAction(QStringLiteral("Cacella Tutti gli allegati"));
    InserisciAllegato = PopupMenu->addAction(QStringLiteral("Inserisci Allegato"));
    VisualizzaAllegato = PopupMenu->addAction(QStringLiteral("Visualizza Allegato"));

    FormParts::nameControls({{KLabelAllegati, "KLabelAllegati"},
                             {PopupMenu, "PopupMenu"},
                             {CancellaAllegato, "CancellaAllegato"},
                             {CancellaTutti, "CancellaTutti"},
                             {InserisciAllegato, "InserisciAllegato"},
                             {VisualizzaAllegato, "VisualizzaAllegato"}});

    connect(SBAllegato, &QToolButton::clicked, this, [this] { SBAllegatoClick(); });
    connect(CancellaAllegato, &QAction::triggered, this, [this] { CancellaAllegatoClick(); });
    connect(CancellaTutti, &QAction::triggered, this, [this] { CancellaTuttiClick(); });
    // The menu entry reuses the button's handler, so both ways of adding check the chosen file the
    // same way.
    connect(InserisciAllegato, &QAction::triggered, this, [this] { SBAllegatoClick(); });
    connect(VisualizzaAllegato, &QAction::triggered, this, [this] { VisualizzaAllegatoClick(); });
    connect(TvAllegati, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // An item view reports the context-menu position in viewport coordinates, so it is mapped
        // from the viewport, not from the tree widget.
        PopupMenu->popup(TvAllegati->viewport()->mapToGlobal(at));
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(4);
    // Under the caption: room for the buttons that make an attachment (a screenshot).
    m_side = new QVBoxLayout;
    m_side->addWidget(KLabelAllegati);
    m_side->addStretch(1);
    row->addLayout(m_side);
    row->addWidget(TvAllegati, 1);
    row->addWidget(SBAllegato, 0, Qt::AlignTop);
    // Runs only after every child widget and the layout exist.
    Loaded();
}

void AttachmentsPanel::alignCaption(int width, int rightMargin) {
    KLabelAllegati->setFixedWidth(width);
    KLabelAllegati->setContentsMargins(0, 0, rightMargin, 0);
}

// The font is applied after the width and margin, on the same caption.
void AttachmentsPanel::alignCaption(int width, int rightMargin, const QFont& font) {
    alignCaption(width, rightMargin);
    KLabelAllegati->setFont(font);
}

void AttachmentsPanel::setListWidth(int width) {
    TvAllegati->setFixedWidth(width);
}

QStringList AttachmentsPanel::entries() const {
    QStringList paths;
    for (int i = 0; i < TvAllegati->topLevelItemCount(); ++i)
        paths << TvAllegati->topLevelItem(i)->text(0);
    return paths;
}

void AttachmentsPanel::clear() {
    TvAllegati->clear();
}

void AttachmentsPanel::appendFile(const QString& path) {
    // The file's existence is not checked here; only the separators are converted, as
    // SBAllegatoClick does for files chosen in the dialog.
    TvAllegati->addTopLevelItem(new QTreeWidgetItem(QStringList{QDir::toNativeSeparators(path)}));
}

void AttachmentsPanel::addPictureControls(QAbstractButton* button, QAction* paste) {
    // Index 1 sits between the caption and the stretch, so the button lands right under the
    // caption; a second call would insert above the first one.
    m_side->insertWidget(1, button, 0, Qt::AlignRight);
    PopupMenu->addAction(paste);
    // The paste action is added to the list as well, so its shortcut works without the menu being
    // open; WidgetShortcut limits it to when the list has focus.
    paste->setShortcutContext(Qt::WidgetShortcut);
    TvAllegati->addAction(paste);
}

void AttachmentsPanel::SBAllegatoClick() {
    // An empty result means the dialog was cancelled; the dialog is parented to the panel's
    // top-level window.
    const QString chosen = m_files.openFile(window(), kFilter, kFilterAllFiles);
    if (chosen.isEmpty())
        return; // cancelled
    const QFileInfo file(chosen);
    // isFile() is false both for a missing path and for a folder; the throw leaves the list
    // unchanged.
    if (!file.isFile())
        throw Kit::Error(QStringLiteral("File non esite"));
    auto* item =
        new QTreeWidgetItem(QStringList{QDir::toNativeSeparators(file.absoluteFilePath())});
    TvAllegati->addTopLevelItem(item);
}

void AttachmentsPanel::CancellaAllegatoClick() {
    // A current item can exist while nothing is selected, so both are checked; deleting a tree
    // item also removes it from the tree.
    if (QTreeWidgetItem* selected = TvAllegati->currentItem(); selected && selected->isSelected())
        delete selected;
}

void AttachmentsPanel::CancellaTuttiClick() {
    TvAllegati->clear();
}

void AttachmentsPanel::VisualizzaAllegatoClick() {
    if (QTreeWidgetItem* selected = TvAllegati->currentItem(); selected && selected->isSelected())
        m_shell.open(selected->text(0));
}

bool AttachmentsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TvAllegati->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        VisualizzaAllegatoClick();
        // Returning true consumes the double click, so the viewport's default double-click
        // handling does not run as well.
        return true;
    }
    return Kit::TXZRKPanel::eventFilter(watched, event);
}

} // namespace HelpZelvanni
