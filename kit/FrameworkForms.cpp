/*
 * Builds three dialogs, the search form, the mini-help popup and the calendar, and placeBelow,
 * which puts a popup or the calendar just under its control. The search form loads field names and
 * rows from its TRicerca database once, reloading them only after "Nuovo" asks for it. riempi
 * refills the grid on every change of the filter text. Esegui runs the form modally and reads the
 * chosen row back from the grid. The mini help deletes itself on close; the calendar shows Italian
 * names and returns the selected date.
 */
#include "FrameworkForms.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace Kit {

void placeBelow(QWidget* window, QWidget* owner) {
    if (!owner)
        return;
    // The owner's bottom-left corner in global coordinates.
    QPoint pos = owner->mapToGlobal(QPoint(0, owner->height()));
    const QSize size = window->sizeHint().expandedTo(window->minimumSize());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the window inside the available area; qMax keeps the upper bound from dropping
        // below the lower one when the window is wider than the area. Example: area right edge
        // 1919, width 300, x 1800 gives 1619.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - size.width())));
        pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() - size.height())));
    }
    window->move(pos);
}

namespace {
// The search filter: "%" stands for any text, the rest matches from the start, any case.
bool matches(const QString& value, const QString& filter) {
    if (filter.isEmpty())
        return true;
    QString pattern;
    // Each piece is escaped and followed by ".*", then anchored: "ab%cd" becomes "ab.*cd.*", so
    // "abXcdY" matches and "xab" does not.
    for (const QString& piece : filter.split(QLatin1Char('%')))
        pattern += QRegularExpression::escape(piece) + QStringLiteral(".*");
    // The expression is rebuilt on each call, so riempi compiles one per row.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(value).hasMatch();
}
} // namespace

TFRicerca::TFRicerca(QWidget* owner, const TRicerca& ricerca, const QString& campo, int tipo,
                     const QString& where, const QString& start)
    : QDialog(owner), m_ricerca(ricerca), m_where(where), m_tipo(tipo),
      m_filter(new QLineEdit(start, this)), m_grid(new QTableWidget(this)) {
    setWindowTitle(QStringLiteral("Ricerca"));
    setObjectName(QStringLiteral("FRicerca"));
    // The copy's CampoRicerca is replaced by campo, and riempi filters on that field.
    m_ricerca.CampoRicerca = campo;
    // With no database, fields and rows stay empty and the grid shows nothing.
    if (m_ricerca.DataBase) {
        m_fields = m_ricerca.DataBase->Campi(m_ricerca.Descrittore);
        m_rows = m_ricerca.DataBase->Righe(m_ricerca.Descrittore, where);
    }
    m_grid->setColumnCount(static_cast<int>(m_fields.size()));
    m_grid->setHorizontalHeaderLabels(m_fields);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    if (m_ricerca.SUNuovo) {
        auto* nuovo = buttons->addButton(QStringLiteral("&Nuovo"), QDialogButtonBox::ActionRole);
        // SUNuovo sets aggiorna to ask for a reload; the rows are read again with the same where
        // clause and the filter reapplied.
        connect(nuovo, &QPushButton::clicked, this, [this] {
            bool aggiorna = false;
            m_ricerca.SUNuovo(this, aggiorna);
            if (aggiorna && m_ricerca.DataBase) {
                m_rows = m_ricerca.DataBase->Righe(m_ricerca.Descrittore, m_where);
                riempi();
            }
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Double-clicking a row makes it current and then accepts, so Esegui reads that row.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    connect(m_filter, &QLineEdit::textChanged, this, [this] { riempi(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_grid);
    layout->addWidget(buttons);
    resize(480, 320);
    riempi();
}

void TFRicerca::riempi() {
    const auto column = m_fields.indexOf(m_ricerca.CampoRicerca);
    // The filter column is the search field's index, or else Colonna capped at the last field;
    // with no fields, or a negative Colonna, key is negative and every row is shown.
    const auto key = column >= 0 ? column : qMin<qsizetype>(m_ricerca.Colonna, m_fields.size() - 1);
    m_grid->setRowCount(0);
    for (const QStringList& row : m_rows) {
        if (key >= 0 && !matches(row.value(key), m_filter->text()))
            continue;
        const int r = m_grid->rowCount();
        m_grid->insertRow(r);
        // Cells beyond the number of field names are dropped.
        for (int c = 0; c < row.size() && c < m_fields.size(); ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(row[c]));
    }
    // Selecting the first match lets OK pick it without a click.
    if (m_grid->rowCount() > 0)
        m_grid->selectRow(0);
}

bool TFRicerca::Esegui(QWidget* owner, const TRicerca& ricerca, const QString& campo, int tipo,
                       QStringList& ret, const QString& where, const QString& start,
                       QString& value) {
    TFRicerca form(owner, ricerca, campo, tipo, where, start);
    if (form.exec() != QDialog::Accepted)
        return false;
    // With no row shown, OK still returns false.
    const int row = form.m_grid->currentRow();
    if (row < 0)
        return false;
    ret.clear();
    value.clear();
    // ret and value are cleared only on a choice; value takes the text of the last field whose
    // name equals campo in any case, and stays empty when none does.
    for (int c = 0; c < form.m_fields.size(); ++c) {
        const QTableWidgetItem* item = form.m_grid->item(row, c);
        const QString text = item ? item->text() : QString();
        ret << form.m_fields[c] + QLatin1Char('=') + text;
        if (form.m_fields[c].compare(campo, Qt::CaseInsensitive) == 0)
            value = text;
    }
    return true;
}

TFKMiniHelp::TFKMiniHelp(QWidget* owner, const QString& testo, int helpContext)
    : QFrame(owner, Qt::Popup), m_label(new QLabel(testo, this)), m_helpContext(helpContext) {
    setObjectName(QStringLiteral("FKMiniHelp"));
    // As a Qt::Popup it closes when the user clicks elsewhere, and this attribute then deletes it,
    // so the pointer from Mostra is valid only while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    QPalette pal = palette();
    // Uses the tooltip colours so the help looks like a hint.
    pal.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
    setPalette(pal);
    setAutoFillBackground(true);
    m_label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_label);
}

QString TFKMiniHelp::testo() const {
    return m_label->text();
}

TFKMiniHelp* TFKMiniHelp::Mostra(QWidget* owner, const QString& testo, int helpContext) {
    auto* popup = new TFKMiniHelp(owner, testo, helpContext);
    // Sizes the popup to its text before it is placed and shown.
    popup->adjustSize();
    placeBelow(popup, owner);
    popup->show();
    return popup;
}

TfkdlgData::TfkdlgData(QWidget* owner, const QDate& data)
    : QDialog(owner), m_calendar(new QCalendarWidget(this)) {
    setWindowTitle(QStringLiteral("Calendario"));
    setObjectName(QStringLiteral("fkdlgData"));
    // Month and day names in the language of the rest of the program, whatever the system's.
    m_calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    m_calendar->setSelectedDate(data);
    m_calendar->setGridVisible(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click or Enter on a date confirms it like OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
}

// data is written only when confirmed; on cancel it keeps the caller's value.
bool TfkdlgData::Esegui(QWidget* owner, QDate& data) {
    TfkdlgData dialog(owner, data);
    dialog.adjustSize();
    placeBelow(&dialog, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    data = dialog.m_calendar->selectedDate();
    return true;
}

} // namespace Kit
