/*
 * A dialog that lists the outbox in a four-column table, with buttons to send now, delete, save a
 * copy or open the selected message. m_entries holds the entries in row order, so a row index maps
 * straight to an entry; refresh reloads the list from disk, rebuilds the rows and restores the
 * selection by id. Questions and file choices go through IOutboxChoices, so the desktop dialogs of
 * DesktopChoices can be replaced by another implementation passed to the constructor.
 */
#include "OutboxWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace HelpZelvanni {

namespace {

class DesktopChoices : public IOutboxChoices {
public:
    // Returns true only for Yes; No is the default button, so pressing Enter alone does not
    // confirm.
    bool confirm(QWidget* parent, const QString& question) override {
        return QMessageBox::question(parent, QStringLiteral("Help_Zelvanni"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    // Returns the chosen path, or an empty string when the dialog is cancelled.
    QString saveAs(QWidget* parent, const QString& suggested) override {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Salva come"), suggested,
                                            QStringLiteral("Messaggi di posta (*.eml)"));
    }
};

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    // The object name lets the button be found with findChild.
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

IOutboxChoices& desktopOutboxChoices() {
    // One shared instance, created on first use.
    static DesktopChoices choices;
    return choices;
}

OutboxWindow::OutboxWindow(const QString& programFolder, const Services& services,
                           IOutboxChoices& choices, std::function<void()> sendNow, QWidget* parent)
    : QDialog(parent), m_outbox(programFolder), m_services(services), m_choices(choices),
      m_sendNow(std::move(sendNow)) {
    setObjectName(QStringLiteral("OutboxWindow"));
    setWindowTitle(QStringLiteral("Richieste in uscita"));
    resize(760, 320);

    Grid = new QTableWidget(0, 4, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setAccessibleName(QStringLiteral("Richieste in uscita"));
    Grid->setTabKeyNavigation(false); // arrows move between cells; Tab leaves the list
    Grid->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Oggetto"),
                                     QStringLiteral("Tentativi"), QStringLiteral("Ultimo errore")});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);

    BtnInvia = button(this, "BtnInvia", QStringLiteral("&Invia ora"));
    BtnElimina = button(this, "BtnElimina", QStringLiteral("&Elimina"));
    BtnSalva = button(this, "BtnSalva", QStringLiteral("&Salva come..."));
    BtnApri = button(this, "BtnApri", QStringLiteral("&Apri con il programma di posta"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BtnInvia, BtnElimina, BtnSalva, BtnApri})
        buttons->addWidget(b);
    buttons->addStretch();
    BtnDiagnostica = button(this, "BtnDiagnostica", QStringLiteral("&Diagnostica"));
    // Hidden until setDiagnosticsOpener gives the button something to do.
    BtnDiagnostica->hide();
    BtnChiudi = button(this, "BtnChiudi", QStringLiteral("&Chiudi"));
    buttons->addWidget(BtnDiagnostica);
    buttons->addWidget(BtnChiudi);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Grid);
    layout->addLayout(buttons);

    connect(BtnInvia, &QPushButton::clicked, this, &OutboxWindow::sendNow);
    connect(BtnElimina, &QPushButton::clicked, this, &OutboxWindow::deleteSelected);
    connect(BtnSalva, &QPushButton::clicked, this, &OutboxWindow::saveSelected);
    connect(BtnApri, &QPushButton::clicked, this, &OutboxWindow::openSelected);
    connect(BtnChiudi, &QPushButton::clicked, this, &QDialog::accept);
    // The buttons that act on one message follow the selection; Invia ora depends only on the list
    // being non-empty and is set in refresh.
    connect(Grid, &QTableWidget::itemSelectionChanged, this, [this] {
        const OutboxEntry* e = selected();
        for (QPushButton* b : {BtnElimina, BtnSalva, BtnApri})
            b->setEnabled(e != nullptr);
    });
    refresh();
}

void OutboxWindow::refresh() {
    // The id is taken before m_entries is replaced, since the pointer that selected returns points
    // into the old list.
    const QString keep = selected() ? selected()->id : QString();
    m_entries = m_outbox.entries();
    Grid->setRowCount(static_cast<int>(m_entries.size()));
    for (int row = 0; row < m_entries.size(); ++row) {
        const OutboxEntry& e = m_entries.at(row);
        // The last column shows the delivery error or, prefixed to tell the two apart, why the
        // entry cannot be sent.
        const QString state =
            e.problem.isEmpty() ? e.lastError : QStringLiteral("non si può inviare: ") + e.problem;
        const QStringList texts{
            e.created.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")), e.subject,
            QString::number(e.attempts), state};
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            // The tooltip repeats the text, so a cell cut short by the column width can still be
            // read in full.
            item->setToolTip(texts.at(column));
            Grid->setItem(row, column, item);
        }
    }
    Grid->resizeColumnsToContents();
    // The row whose id matches is selected again. If that entry is gone, nothing stays selected
    // and the per-message buttons are disabled below.
    Grid->clearSelection();
    for (int row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).id == keep)
            Grid->selectRow(row);
    for (QPushButton* b : {BtnElimina, BtnSalva, BtnApri})
        b->setEnabled(selected() != nullptr);
    // Enabled when any entry is listed, broken ones included.
    BtnInvia->setEnabled(!m_entries.isEmpty());
}

int OutboxWindow::rows() const {
    return Grid->rowCount();
}

QStringList OutboxWindow::rowTexts(int row) const {
    QStringList texts;
    for (int column = 0; column < Grid->columnCount(); ++column)
        texts << (Grid->item(row, column) ? Grid->item(row, column)->text() : QString());
    return texts;
}

void OutboxWindow::selectRow(int row) {
    Grid->selectRow(row);
}

const OutboxEntry* OutboxWindow::selected() const {
    const QList<QTableWidgetItem*> items = Grid->selectedItems();
    // The first selected cell gives the row, and a row beyond m_entries yields null. The pointer
    // stays valid only until the next refresh.
    if (items.isEmpty() || items.front()->row() >= m_entries.size())
        return nullptr;
    return &m_entries.at(items.front()->row());
}

void OutboxWindow::sendNow() {
    if (m_sendNow)
        m_sendNow();
    refresh();
}

void OutboxWindow::deleteSelected() {
    const OutboxEntry* e = selected();
    if (!e)
        return;
    const QString question =
        QStringLiteral("Eliminare la richiesta \"%1\"? Non sarà più inviata.").arg(e->subject);
    if (!m_choices.confirm(this, question))
        return;
    // e->id is used here, before refresh replaces the list that e points into.
    if (!m_outbox.remove(e->id))
        m_services.messages->information(
            this, QStringLiteral("La richiesta non si può eliminare dalla cartella Outbox."));
    refresh();
}

void OutboxWindow::saveSelected() {
    const OutboxEntry* e = selected();
    if (!e)
        return;
    const QString target = m_choices.saveAs(this, e->id + QStringLiteral(".eml"));
    if (target.isEmpty())
        return;
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    QFile::remove(target);
    if (!QFile::copy(m_outbox.emlPath(e->id), target))
        m_services.messages->information(
            this, QStringLiteral("Il messaggio non si può salvare in %1.").arg(target));
}

void OutboxWindow::setDiagnosticsOpener(std::function<void()> open) {
    // Dropping earlier connections keeps a second call from running two openers on one click.
    disconnect(BtnDiagnostica, &QPushButton::clicked, nullptr, nullptr);
    connect(BtnDiagnostica, &QPushButton::clicked, this, std::move(open));
    BtnDiagnostica->show();
}

void OutboxWindow::openSelected() {
    // Opens the .eml through the shell service; without a selection nothing happens.
    if (const OutboxEntry* e = selected())
        m_services.shell->open(m_outbox.emlPath(e->id));
}

} // namespace HelpZelvanni
