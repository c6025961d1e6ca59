/*
 * The active-interventions window. The constructor builds a header with logo, a search panel (an
 * editable combo of ids and a search button) and exit buttons, then the grid panel and a help
 * line. initForm creates the data module, opens the connection, reads the company code and runs
 * the query. When rows come, it binds the grid to the data source, keeps the grid row and the
 * record number in step both ways, hides the raw columns and lists the ids in the combo. The
 * search button or a double-click opens TFSend_Incident for the current record. done runs
 * FormClose once before the dialog ends.
 */
#include "TFincident.h"

#include "BlockingCall.h"
#include "CategoryGrid.h"
#include "CompanyDataFile.h"
#include "FormParts.h"
#include "InterventionsLog.h"
#include "ReferenceBox.h"
#include "TFSend_Incident.h"
#include "TKCustomEdit.h"
#include "TXZRKPanel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

Q_LOGGING_CATEGORY(lcInterventions, "hz.interventions")

namespace HelpZelvanni {

using namespace Kestova::CloudDb;

namespace {

// The alias of the statement's first column, used to locate the record for a typed id and to read
// the current id.
const char* const kIdColumn = "ID Intervento";
// The statement's last seven columns are the raw fields, read by name but not shown.
constexpr int kHiddenColumns = 7;

// The grid's row indicator: a triangle on the current row, as data grids mark it.
class RowIndicator : public QHeaderView {
public:
    // Rows have a fixed height of the font height plus 6 px; the header is 14 px wide.
    explicit RowIndicator(QTableView* view) : QHeaderView(Qt::Vertical, view), m_view(view) {
        setSectionResizeMode(QHeaderView::Fixed);
        setDefaultSectionSize(fontMetrics().height() + 6);
        setMinimumWidth(14);
    }
    QSize sizeHint() const override { return {14, QHeaderView::sizeHint().height()}; }

protected:
    // Every section is drawn as a button-coloured box. Only the current row also gets a
    // right-pointing triangle, 5 px wide and 8 px tall, around the centre.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().mid().color());
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
        if (m_view->currentIndex().isValid() && m_view->currentIndex().row() == logicalIndex) {
            const QPoint c = rect.center();
            const QPolygon arrow{
                {c.x() - 3, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 3, c.y() + 4}};
            painter->save();
            painter->setBrush(palette().text());
            painter->setPen(Qt::NoPen);
            painter->drawPolygon(arrow);
            painter->restore();
        }
    }

private:
    QTableView* m_view;
};

QString fieldText(TXCloudCustomClientDataset& table, const char* name) {
    return QString::fromStdString(table.FieldByName(name).AsString());
}

// The server's texts break lines with CR LF; a memo shows one line per break.
QString memoText(const QString& text) {
    QString t = text;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The artwork is white, made for the main window's grey bar; on this window's light header the
// same shapes are drawn dark so they can be seen.
QIcon darkIcon(const QString& name) {
    // SourceIn keeps the artwork's alpha and replaces its colour with dark grey. A missing artwork
    // gives an empty icon.
    QPixmap pixmap = CategoryGrid::artworkPixmap(name);
    if (pixmap.isNull())
        return QIcon();
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor(0x40, 0x40, 0x40));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TFincident::TFincident(const InterventionsContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setWindowTitle(QStringLiteral("Richieste Interventi Attive"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    resize(1100, 620);

    auto* header = new QHBoxLayout;
    Image1 = new QLabel(this);
    // The logo is scaled to 64 px high, keeping its proportions; without artwork the label stays
    // empty.
    if (const QPixmap logo = CategoryGrid::artworkPixmap(QStringLiteral("logo")); !logo.isNull())
        Image1->setPixmap(logo.scaledToHeight(64, Qt::SmoothTransformation));
    header->addWidget(Image1);

    pCercaInt = new Kit::TXZRKPanel(this);
    auto* search = new QHBoxLayout(pCercaInt);
    LIncident = new QLabel(QStringLiteral("Incident #:"), pCercaInt);
    CBInterventi = new QComboBox(pCercaInt);
    // Editable, but NoInsert keeps typed text out of the item list.
    CBInterventi->setEditable(true);
    CBInterventi->setInsertPolicy(QComboBox::NoInsert);
    CBInterventi->setMinimumWidth(120);
    SBRicerca = new QToolButton(pCercaInt);
    SBRicerca->setText(QStringLiteral("Cerca"));
    SBRicerca->setToolTip(QStringLiteral("Cerca"));
    SBRicerca->setIcon(darkIcon(QStringLiteral("search")));
    SBRicerca->setAutoRaise(true);
    SBRicerca->setFocusPolicy(Qt::TabFocus);
    LIncident->setBuddy(CBInterventi);
    CBInterventi->setAccessibleName(QStringLiteral("Numero intervento"));
    // The search stays disabled until initForm finds rows.
    SBRicerca->setEnabled(false);
    search->addWidget(LIncident);
    search->addWidget(CBInterventi);
    search->addWidget(SBRicerca);
    pCercaInt->Loaded();
    header->addWidget(pCercaInt);

    LNota = new QLabel(QStringLiteral("Data e Ora indicate sono\nda considerarsi indicative\ne non "
                                      "vincolanti"),
                       this);
    header->addWidget(LNota);
    header->addStretch(1);

    SB_T5 = new QToolButton(this);
    SB_T5->setText(QStringLiteral("E&xit"));
    SB_T5->setIcon(darkIcon(QStringLiteral("exit")));
    SB_T5->setIconSize(QSize(32, 32)); // as the main window's top buttons
    SB_T5->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SB_T5->setAutoRaise(true);
    header->addWidget(SB_T5);
    SBExit = new QToolButton(this);
    SBExit->setText(QStringLiteral("EXIT"));
    SBExit->setVisible(false);

    pGrid = new Kit::TXZRKPanel(this);
    auto* gridLayout = new QVBoxLayout(pGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    DBGrid = new QTableView(pGrid);
    DBGrid->setAccessibleName(QStringLiteral("Interventi attivi"));
    DBGrid->setTabKeyNavigation(false); // arrows move between cells; Tab leaves the grid
    DBGrid->setVerticalHeader(new RowIndicator(DBGrid));
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setTabKeyNavigation(true);
    DBGrid->setShowGrid(true);
    DBGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The project data run up to 128 characters: their column ends at the grid's edge, so its
    // heading stays in view.
    DBGrid->horizontalHeader()->setStretchLastSection(true);
    DBGrid->horizontalHeader()->setSectionsMovable(false);
    DBGrid->setWordWrap(false);
    // Columns fit every row, not only those in view: the server already ends a cut title with
    // " ...", and the grid must not cut it a second time.
    DBGrid->horizontalHeader()->setResizeContentsPrecision(-1);
    DBGrid->verticalHeader()->setResizeContentsPrecision(-1);
    gridLayout->addWidget(DBGrid);
    pGrid->Loaded();

    pHelp = new Kit::TXZRKPanel(this);
    pHelp->setMinimumHeight(24);
    pHelp->setCaption(QStringLiteral(
        "Doppio Click sulla riga per maggiori dettagli o per  inviare ulteriori comunicazioni"));
    pHelp->Loaded();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(pGrid, 1);
    layout->addWidget(pHelp);

    FormParts::nameControls({{Image1, "Image1"},
                             {pCercaInt, "pCercaInt"},
                             {LIncident, "LIncident"},
                             {CBInterventi, "CBInterventi"},
                             {SBRicerca, "SBRicerca"},
                             {LNota, "LNota"},
                             {SB_T5, "SB_T5"},
                             {SBExit, "SBExit"},
                             {pGrid, "pGrid"},
                             {DBGrid, "DBGrid"},
                             {pHelp, "pHelp"}});

    // Each text change, typed or chosen, tries to locate that id in the query.
    connect(CBInterventi, &QComboBox::currentTextChanged, this, [this] { CBInterventiChange(); });
    // The filter catches key releases on the combo; see eventFilter.
    CBInterventi->installEventFilter(this);
    connect(DBGrid, &QTableView::clicked, this, [this] { DBGridCellClick(); });
    connect(DBGrid, &QTableView::doubleClicked, this, [this] { DBGridDblClick(); });
    connect(SBRicerca, &QToolButton::clicked, this, [this] { SBRicercaClick(); });
    connect(SB_T5, &QToolButton::clicked, this, [this] { SB_T5Click(); });
    // SBExit is hidden; SB_T5 clicks it, so leaving closes the dialog with accept.
    connect(SBExit, &QToolButton::clicked, this, [this] { accept(); });
}

TFincident::~TFincident() {
    // Views let go of the data source before the data module that owns it.
    DBGrid->setModel(nullptr);
}

void TFincident::initForm(const QString& maininipath) {
    // A new module replaces any earlier one on each call.
    dm = std::make_unique<TFDM_QN7Zelvanni>(m_context.servers);
    // The hook sees the module before its connection opens.
    if (onDataModuleCreated)
        onDataModuleCreated(*dm);
    // Network work runs while the windows keep painting; input waits until it is over.
    runWhilePainting([this] { dm->CDBConnection.Open(); });

    const QString idAzienda = CompanyDataFile(maininipath).companyCode();
    // Without a company code, the grid is hidden and the panel's caption says so; no query runs.
    if (idAzienda.isEmpty()) {
        DBGrid->setVisible(false);
        pGrid->setCaption(QStringLiteral("ID Azienda non Riconosciuto"));
    } else {
        const QString outcome =
            runWhilePainting([this, &idAzienda] { return dm->getInterventi(idAzienda); });
        // Empty means rows came. Otherwise the "Nessun Intervento Trovato" text or the failure
        // message becomes the panel's caption.
        if (outcome.isEmpty()) {
            TXCloudQuery& query = dm->CDBQryInterventi;
            DBGrid->setVisible(true);
            DBGrid->setModel(&dm->CDBDs);
            // The grid follows the table's cursor, and the table the row the user picks.
            connect(&dm->CDBDs, &TXCloudDataSource::currentRowChanged, DBGrid, [this](int row) {
                // Negative rows and the row already current are ignored, which stops this handler
                // and the one below from feeding each other.
                if (row < 0 || DBGrid->currentIndex().row() == row)
                    return;
                DBGrid->setCurrentIndex(
                    DBGrid->model()->index(row, std::max(0, DBGrid->currentIndex().column())));
            });
            connect(DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this](const QModelIndex& current) {
                        TXCloudQuery& q = dm->CDBQryInterventi;
                        // Record numbers count from 1, so grid row 0 is record 1. The header is
                        // repainted so the arrow moves.
                        if (current.isValid() && q.Active() && q.RecNo() != current.row() + 1)
                            q.SetRecNo(current.row() + 1);
                        DBGrid->verticalHeader()->viewport()->update();
                    });
            const int n = query.FieldCount();
            // E.g. 13 fields hide columns 6 to 12, leaving 6 shown. The max keeps the start at 0
            // when there are fewer than seven fields.
            for (int c = std::max(0, n - kHiddenColumns); c < n; ++c)
                DBGrid->setColumnHidden(c, true);
            {
                // Signals are blocked so adding items does not run a Locate for each one.
                // Afterwards the query goes back to its first record, matching combo item 0.
                const QSignalBlocker quiet(CBInterventi);
                while (!query.Eof()) {
                    CBInterventi->addItem(fieldText(query, "id"));
                    query.Next();
                }
                query.First();
                CBInterventi->setCurrentIndex(0);
            }
            fitPopupToItems(CBInterventi);
            // Selecting row 0 sets record 1 through the handler above.
            DBGrid->setCurrentIndex(DBGrid->model()->index(0, 0));
            DBGrid->resizeColumnsToContents();
        } else {
            DBGrid->setVisible(false);
            pGrid->setCaption(outcome);
        }
    }
    // The help line, the search panel and the search button follow whether pGrid would be shown.
    pHelp->setVisible(pGrid->isVisibleTo(this));
    pCercaInt->setVisible(pGrid->isVisibleTo(this));
    SBRicerca->setEnabled(pGrid->isVisibleTo(this));
}

int TFincident::selectedItemIndex() const {
    // As the grid finds its row: typed text chooses the item it spells out.
    return chosenItem(CBInterventi);
}

void TFincident::CBInterventiChange() {
    // Without a module or an open query there is nothing to locate.
    if (!dm || !dm->CDBQryInterventi.Active())
        return;
    // Locate moves the query's cursor, and through currentRowChanged the grid follows.
    dm->CDBQryInterventi.Locate(kIdColumn, CBInterventi->currentText().toStdString());
    CBInterventiKeyUp(); // the search button follows the row the grid now shows
}

void TFincident::CBInterventiKeyUp() {
    // Combo items are in query order, so item i is record i + 1; e.g. item 2 with record 3 current
    // enables the button. With no open query, recNo 0 matches only when no item is chosen.
    const int recNo = dm && dm->CDBQryInterventi.Active() ? dm->CDBQryInterventi.RecNo() : 0;
    SBRicerca->setEnabled(recNo == selectedItemIndex() + 1);
}

QString TFincident::currentId() {
    TXCloudQuery& query = dm->CDBQryInterventi;
    return QString::fromStdString(query.FieldByName(kIdColumn).AsString());
}

void TFincident::DBGridCellClick() {
    // A click copies the current record's id into the combo, choosing its item, or setting the
    // text when no item matches.
    if (dm && dm->CDBQryInterventi.Active() && dm->CDBQryInterventi.RecNo() > 0) {
        const QString id = currentId();
        const int item = CBInterventi->findText(id, Qt::MatchExactly);
        if (item >= 0)
            CBInterventi->setCurrentIndex(item);
        else
            CBInterventi->setEditText(id);
    }
    SBRicerca->setEnabled(true);
}

void TFincident::DBGridDblClick() {
    // A disabled button ignores click(), so a double-click opens the form only when the search is
    // enabled.
    SBRicerca->click();
}

void TFincident::SBRicercaClick() {
    // With nothing listed there is no intervention to write about.
    if (!dm || !dm->CDBQryInterventi.Active() || dm->CDBQryInterventi.RecNo() < 1)
        return;
    TXCloudQuery& q = dm->CDBQryInterventi;
    TFSend_Incident form(m_context, this);
    // The form gets the current record's raw fields, with CR LF in the description and project
    // turned into LF.
    form.showIntervention(
        InterventionShown{fieldText(q, "id"), fieldText(q, "title"), fieldText(q, "dstecnico"),
                          fieldText(q, "dsstato"), memoText(fieldText(q, "description")),
                          memoText(fieldText(q, "sr_cust_datiprogetto")),
                          fieldText(q, "sr_cust_commissione"), fieldText(q, "Titolo")});
    form.initform();
    form.exec();
}

void TFincident::SB_T5Click() {
    SBExit->click();
}

void TFincident::FormClose() {
    // done can run more than once, but the connection is closed only the first time.
    if (m_closed)
        return;
    m_closed = true;
    if (dm) {
        try {
            // A failure to close is only logged in the interventions category.
            runWhilePainting([this] { dm->CDBConnection.Close(); });
        } catch (const std::exception& e) {
            // The window is going away: a link that cannot be closed cleanly is dropped anyway.
            qCDebug(lcInterventions) << "closing the connection failed:" << e.what();
        }
    }
    // The model goes before the module, because the data source lives in the module.
    DBGrid->setModel(nullptr);
    dm.reset();
}

void TFincident::done(int result) {
    // Accept, reject and the close button all pass through done, so the module is always released.
    FormClose();
    QDialog::done(result);
}

bool TFincident::eventFilter(QObject* watched, QEvent* event) {
    // Key releases on the combo recheck the search button; the event is not consumed.
    if (event->type() == QEvent::KeyRelease && watched == CBInterventi)
        CBInterventiKeyUp();
    return QDialog::eventFilter(watched, event);
}

// Builds the window, loads it from the given ini path and runs it modally.
void showInterventions(QWidget* parent, const QString& maininipath,
                       const InterventionsContext& context) {
    TFincident window(context, parent);
    window.initForm(maininipath);
    window.exec();
}

} // namespace HelpZelvanni
