// The main window's construction, its two layouts and the activation pass that applies the
// command file, the completeness test and the company's references.
#include "TForm1.h"

#include "AppLog.h"
#include "CategoryGrid.h"
#include "ClickLabel.h"
#include "IniFile.h"
#include "ReferenceBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <utility>

Q_LOGGING_CATEGORY(lcApp, "hz.app")

namespace HelpZelvanni {
namespace {

using namespace CategoryGrid;

constexpr int kCompactHeight = 250;
constexpr int kFullHeight = 720;

} // namespace

TForm1::TForm1(const QString& programFolder, const ServerConfig& config, const Services& services,
               IForms& forms, QWidget* parent)
    // A fixed-size window with a title bar and a close box, as a dialog border gives.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_config(config), m_services(services), m_forms(forms), m_programFolder(programFolder) {
    setObjectName(QStringLiteral("Form1"));
    setFont(pixelFont(11, false));
    setWindowIcon(artworkIcon(QStringLiteral("icon")));
    m_endRequest = [] { QCoreApplication::exit(0); };
    buildTopBar();
    buildColumns();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildTopBar() {
    PanelT1 = makePanel(this, QStringLiteral("PanelT1"), QRect(0, 0, kWidth, kTopBarHeight), kGrey);

    Image1 = new ClickLabel(PanelT1);
    showLogo(Image1);
    Image1->setCursor(Qt::PointingHandCursor);

    auto whiteLabel = [&](const char* name, const QString& text, int y) {
        QLabel* label = makeWhiteLabel(PanelT1, text, 16, 68, y);
        label->setObjectName(QLatin1String(name));
        return label;
    };
    Label4 = whiteLabel("Label4", QStringLiteral("apertura richiesta per "), 6);
    Label5 = whiteLabel("Label5", QStringLiteral("riferimento:"), 35);

    ComboBox1 = makeReferenceBox(PanelT1, Label5, SBRicerca);

    SB_T7 = makeTopButton(PanelT1, "SB_T7", QStringLiteral("&Preventivo"), nullptr,
                          QRect(300, 4, 80, 57));
    SB_T6 =
        makeTopButton(PanelT1, "SB_T6", QStringLiteral("P&ORTALE"), nullptr, QRect(300, 4, 80, 57));
    SB_Update = makeTopButton(PanelT1, "SB_Update", QStringLiteral("&UPDATE"), nullptr,
                              QRect(300, 4, 80, 57));
    for (QToolButton* hidden : {SB_T7, SB_T6, SB_Update})
        hidden->hide();
    LB_NewRel = new QListWidget(PanelT1);
    LB_NewRel->setObjectName(QStringLiteral("LB_NewRel"));
    LB_NewRel->hide();
    LB_AttRel = new QListWidget(PanelT1);
    LB_AttRel->setObjectName(QStringLiteral("LB_AttRel"));
    LB_AttRel->hide();

    // From the right end: Exit, Config., the three command buttons, then the interventions.
    const int exitX = kWidth - 82;
    SB_T5 =
        makeTopButton(PanelT1, "SB_T5", QStringLiteral("E&xit"), "exit", QRect(exitX, 4, 80, 57));
    SB_T4 = makeTopButton(PanelT1, "SB_T4", QStringLiteral("&Config."), "config",
                          QRect(exitX - 82, 3, 80, 58));
    SB_T3 = makeTopButton(PanelT1, "SB_T3", QStringLiteral("&Feed - News"), "news",
                          QRect(exitX - 164, 4, 80, 57));
    SB_T2 = makeTopButton(PanelT1, "SB_T2", QStringLiteral("&GDPR"), "gdpr",
                          QRect(exitX - 246, 4, 80, 57));
    SB_T1 = makeTopButton(PanelT1, "SB_T1", QStringLiteral("&I S L"), "isl",
                          QRect(exitX - 328, 4, 80, 57));
    SB_T8 = makeButton(PanelT1, QStringLiteral("SB_T8"), QRect(exitX - 497, 4, 167, 57));
    SB_T8->setIcon(artworkIcon(QStringLiteral("interventions")));
    SB_T8->setIconSize(QSize(163, 53));
    SB_T8->setToolTip(QStringLiteral("Interventi attivi"));
    SB_T8->setAccessibleName(QStringLiteral("Interventi attivi"));
    for (QToolButton* b : {SB_T1, SB_T2, SB_T3, SB_T4, SB_T5})
        setTextColour(b, Qt::white);
    // Built from the right end; Tab goes along the bar as it reads, left to right.
    QWidget* previous = SBRicerca;
    for (QToolButton* b : {SB_T8, SB_T1, SB_T2, SB_T3, SB_T4, SB_T5})
        setTabOrder(std::exchange(previous, b), b);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry((kWidth - 844) / 2, kTopBarHeight + 8, 844, 42);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    LabelOutbox = new ClickLabel(this);
    LabelOutbox->setObjectName(QStringLiteral("LabelOutbox"));
    LabelOutbox->move(8, kTopBarHeight + 3);
    // Dark red on a pale badge, sized to its text: red straight on the grey bar could hardly be
    // read.
    setTextColour(LabelOutbox, QColor(0xa0, 0x00, 0x00));
    QPalette badge = LabelOutbox->palette();
    badge.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xcc));
    LabelOutbox->setPalette(badge);
    LabelOutbox->setAutoFillBackground(true);
    LabelOutbox->setContentsMargins(6, 1, 6, 1);
    QFont link = LabelOutbox->font();
    link.setUnderline(true);
    LabelOutbox->setFont(link);
    LabelOutbox->setCursor(Qt::PointingHandCursor);
    LabelOutbox->hide();
    connect(LabelOutbox, &ClickLabel::clicked, this, [this] {
        if (m_openOutbox)
            m_openOutbox();
    });
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")), this),
            &QShortcut::activated, this, [this] {
                if (m_openDiagnostics)
                    m_openDiagnostics();
            });
}

void TForm1::showWaitingRequests(int count) {
    LabelOutbox->setText(count == 1 ? QStringLiteral("1 richiesta in attesa di invio")
                                    : QStringLiteral("%1 richieste in attesa di invio").arg(count));
    LabelOutbox->adjustSize();
    LabelOutbox->setVisible(count > 0);
    LabelOutbox->raise();
}

QString TForm1::waitingRequestsText() const {
    return LabelOutbox->isHidden() ? QString() : LabelOutbox->text();
}

void TForm1::buildColumns() {
    const Panels panels = CategoryGrid::buildColumns(
        this, kTopBarHeight, QStringLiteral("apertura richiesta per tipologia:"),
        Buttons{SB_S, SB_SI, SB_H, SB_HI});
    PanelT2 = panels.bar;
    PanelT3 = panels.headings;
    PanelSW = panels.software;
    Panel6 = panels.separator;
    PanelHW = panels.hardware;
    for (auto [panel, name] : {std::pair{PanelT2, "PanelT2"}, std::pair{PanelT3, "PanelT3"},
                               std::pair{PanelSW, "PanelSW"}, std::pair{Panel6, "Panel6"},
                               std::pair{PanelHW, "PanelHW"}})
        panel->setObjectName(QLatin1String(name));

    // The blank, underlined text over the first software picture answers a click as its row.
    StaticText9 = new ClickLabel(PanelSW);
    StaticText9->setObjectName(QStringLiteral("StaticText9"));
    QFont underlined = font();
    underlined.setUnderline(true);
    StaticText9->setFont(underlined);
    StaticText9->setGeometry(SB_SI[0]->geometry());
    StaticText9->setAttribute(Qt::WA_TranslucentBackground);
    StaticText9->setToolTip(SB_SI[0]->toolTip());
}

void TForm1::FormCreate() {
    setWindowTitle(
        QStringLiteral("A S S I S T E N Z A     Z E L V A N N I   [ REL 5.0 del 10/11/2021 ]"));
    showCompactLayout();

    m_settings = FixedSettings::forProgram(m_config, m_programFolder);
    m_EmailOggetto.clear();

    // A new executable left by an earlier update has been installed or is stale by now.
    const QString leftover = programFile(m_settings.m_Help_Zelvanni_FTP);
    if (QFileInfo(leftover).isFile() && !QFile::remove(leftover))
        qCWarning(lcApp) << "cannot delete" << leftover;

    m_EsegueVerAgg = true;
}

void TForm1::showCompactLayout() {
    for (QWidget* panel : {PanelT3, PanelT2, PanelSW, Panel6, PanelHW})
        panel->hide();
    setFixedSize(kWidth, kCompactHeight);
    m_fullLayout = false;
}

void TForm1::showFullLayout() {
    setFixedSize(kWidth, kFullHeight);
    ProgressBar1->hide();
    for (QWidget* panel : {PanelT3, PanelT2, PanelHW, Panel6, PanelSW})
        panel->show();
    // From here on the window is as tall as what it holds.
    setFixedSize(kWidth, PanelSW->geometry().bottom() + 1);
    m_fullLayout = true;
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Returning from a modal window activates the main window again: the pass runs once.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        FormActivate();
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Without a window manager that activates new windows (kiosk sessions, remote desktops,
    // automation) the first activation may never come: ask for it, and run the pass from the
    // event loop once the window is on screen in any case.
    activateWindow();
    QTimer::singleShot(0, this, [this] {
        if (!m_activated)
            FormActivate();
    });
}

void TForm1::FormActivate() {
    m_activated = true;
    if (m_EsegueVerAgg)
        SB_Update->click();

    applyCommands(IniFile(programFile(m_settings.m_Help_Comandi)),
                  programFile(m_settings.pictureFolder), Buttons{SB_S, SB_SI, SB_H, SB_HI}, lcApp);
    m_EsegueVerAgg = false;

    if (!F_DatiPresenti())
        SB_T4->click();

    m_RecArr = -1;
    m_rPar = {};
    if (CommandFile::readReferences(m_settings.m_GetCurrentDir,
                                    programFile(m_settings.m_AssDefault), m_rPar, lcApp))
        m_RecArr = static_cast<int>(m_rPar.A_Pulsante.size()) - 1;

    ComboBox1->clear();
    // As many references as PUL_ALL has items, never more than RIF_ALL holds.
    for (int i = 0; i <= m_RecArr && i < m_rPar.A_Riferimento.size(); ++i)
        ComboBox1->addItem(m_rPar.A_Riferimento[i].trimmed());
    ComboBox1->setCurrentIndex(-1);
    fitPopupToItems(ComboBox1);
}

bool TForm1::F_DatiPresenti() const {
    return companyDataFile().complete();
}

CompanyDataFile TForm1::companyDataFile() const {
    return CompanyDataFile(programFile(m_settings.m_AssDefault));
}

void TForm1::setUpdateProgressRange(int minimum, int maximum) {
    ProgressBar1->setRange(minimum, maximum);
}

void TForm1::showUpdateProgress(int position) {
    ProgressBar1->setValue(position);
}

void TForm1::setUpdateProgressVisible(bool visible) {
    ProgressBar1->setVisible(visible);
}

void TForm1::setNewReleaseLines(const QStringList& lines) {
    LB_NewRel->clear();
    LB_NewRel->addItems(lines);
}

void TForm1::setCurrentReleaseLines(const QStringList& lines) {
    LB_AttRel->clear();
    LB_AttRel->addItems(lines);
}

void TForm1::requestEnd() {
    m_endRequested = true;
    if (m_endRequest)
        m_endRequest();
}

} // namespace HelpZelvanni
