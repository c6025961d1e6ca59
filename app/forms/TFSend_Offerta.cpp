#include "TFSend_Offerta.h"

#include "CategoryGrid.h"
#include "FormsLog.h"
#include "IniFile.h"
#include "TFSend_Mail.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcOfferForm, "hz.forms.offer")

namespace HelpZelvanni {
namespace {

using namespace CategoryGrid;

const QString kDati = QStringLiteral("Dati");

} // namespace

TFSend_Offerta::TFSend_Offerta(const QString& programFolder, const ServerConfig& servers,
                               const Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      _GetCurrentDir(programFolder), m_servers(servers), m_services(services) {
    registerArtwork();
    setObjectName(QStringLiteral("FSend_Offerta"));
    setWindowTitle(QString());
    setFont(pixelFont(11, false));
    setStyleSheet(toolButtonStyle());

    // Header: logo, reference search, title, Exit.
    QFrame* header = makePanel(this, {}, QRect(0, 0, kWidth, kTopBarHeight), kGrey);
    Image1 = new QLabel(header);
    showLogo(Image1);
    const auto whiteLabel = [&](const QString& text, int pixels, int x, int y) {
        return makeWhiteLabel(header, text, pixels, x, y);
    };
    whiteLabel(QStringLiteral("apertura offerta per "), 16, 68, 6);
    QLabel* riferimento = whiteLabel(QStringLiteral("riferimento:"), 16, 68, 35);
    ComboBox1 = makeReferenceBox(header, riferimento, SBRicerca);
    QLabel* title = whiteLabel(QStringLiteral("Richiesta Offerta"), 30, 0, 14);
    title->move(ComboBox1->x() + 190, (kTopBarHeight - title->height()) / 2);

    SB_T5 = makeTopButton(header, "SB_T5", QStringLiteral("Exit"), "exit",
                          QRect(kWidth - 82, 4, 80, 57));
    SB_T5->setStyleSheet(QStringLiteral("color: white;"));
    BExit = new QPushButton(QStringLiteral("EXIT"), header);
    BExit->setObjectName(QStringLiteral("BExit"));
    BExit->setAutoDefault(false);
    BExit->hide();

    // The bar, the two headings and the two columns of category buttons.
    const Buttons buttons{SB_S, SB_SI, SB_H, SB_HI};
    const Panels panels =
        buildColumns(this, kTopBarHeight, QStringLiteral("per tipologia:"), buttons);
    connectRows(this, buttons, [this](int button) { F_Bottone(button, {}); });
    setFixedSize(kWidth, panels.software->geometry().bottom() + 1);

    connect(SBRicerca, &QToolButton::clicked, this, [this] { SBRicercaClick(); });
    connect(SB_T5, &QToolButton::clicked, BExit, &QPushButton::click);
    connect(BExit, &QPushButton::clicked, this, &QDialog::accept);
}

QString TFSend_Offerta::file(const QString& name) const {
    return QDir(_GetCurrentDir).filePath(name);
}

void TFSend_Offerta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A request form or a message box closed over the window gives the focus back: no new pass.
    if (!m_activated)
        FormActivate();
}

void TFSend_Offerta::FormActivate() {
    m_activated = true;
    applyCommands(IniFile(file(_Help_Comandi)), file(QStringLiteral("Immagini")),
                  Buttons{SB_S, SB_SI, SB_H, SB_HI}, lcOfferForm);

    m_RecArr = -1;
    if (readReferences(_GetCurrentDir, file(_AssDefault), m_rPar, lcOfferForm))
        m_RecArr = static_cast<int>(m_rPar.A_Pulsante.size()) - 1;
    ComboBox1->clear();
    for (int i = 0; i <= m_RecArr; ++i)
        ComboBox1->addItem(m_rPar.A_Riferimento.value(i).trimmed());
    ComboBox1->setCurrentIndex(-1);
}

void TFSend_Offerta::SBRicercaClick() {
    // Text typed that is not one of the items counts as no choice.
    int i = ComboBox1->currentIndex();
    if (i >= 0 && ComboBox1->itemText(i) != ComboBox1->currentText())
        i = -1;
    if (i < 0 || i > m_RecArr) {
        m_services.messages->information(
            this, QStringLiteral("Riferiemento per apertura richiesta non trovata"));
        return;
    }
    F_Bottone(strToInt(m_rPar.A_Pulsante.value(i)), m_rPar.A_Riferimento.value(i));
}

void TFSend_Offerta::F_Bottone(int _Bottone, const QString& _Riferimento) {
    QString offerMailbox;
    CategoryGrid::Command command;
    {
        const IniFile commands(file(_Help_Comandi));
        command = readCommand(commands, _Bottone);
        offerMailbox = commands.readString(QStringLiteral("7"), QStringLiteral("Par1"));
    }
    if (offerMailbox.isEmpty())
        offerMailbox = m_servers.offerMailbox;
    if (command.TC != QLatin1String("E"))
        return; // only e-mail commands lead to an offer
    m_EmailOggetto = command.Par1.replace(QStringLiteral("%20"), QStringLiteral(" "));

    TFSend_Mail form(_GetCurrentDir, m_servers, m_services, this);
    m_EmailOggetto = form.initform(_Bottone, m_EmailOggetto, command.Categoria, _Riferimento,
                                   offerMailbox, QStringLiteral("OF"));
    form.Button2->setText(QStringLiteral("INVIO OFFERTA"));
    form.KLabel7->setText(QStringLiteral("Titolo Offeta:"));
    form.KLabel13->setText(QStringLiteral("Descrizione Offeta:"));
    if (form.exec() != QDialog::Accepted)
        return;
    IniFile ini(file(_AssDefault));
    ini.writeString(kDati, QStringLiteral("IndicazioniOrari"), form.KEdit3->text());
    ini.writeString(kDati, QStringLiteral("RichiestoDa"), form.KEdit4->text());
    ini.writeString(kDati, QStringLiteral("Telefono"), form.KEdit5->text());
    ini.writeString(kDati, QStringLiteral("Email"), form.KEmail->text());
}

} // namespace HelpZelvanni
