/*
 * Builds the offer window: a grey header with logo, a reference combo with its search button and
 * Exit, above two columns of category buttons. On the first show, FormActivate applies the command
 * file to the buttons and fills the combo from the reference list. A category button passes no
 * reference, while a found reference passes its button number and reference, and both lead to
 * F_Bottone. F_Bottone reads that button's command and opens a TFSend_Mail as an offer ("OF"). On
 * OK, it writes the confirmed contact data back to the company-data file.
 */
#include "TFSend_Offerta.h"

#include "CategoryGrid.h"
#include "CompanyDataFile.h"
#include "FormsLog.h"
#include "IniFile.h"
#include "ReferenceBox.h"
#include "TFSend_Mail.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcOfferForm, "hz.forms.offer")

namespace HelpZelvanni {
namespace {

using namespace CategoryGrid;
using namespace CommandFile;

} // namespace

TFSend_Offerta::TFSend_Offerta(const QString& programFolder, const ServerConfig& servers,
                               const Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_servers(servers), m_settings(FixedSettings::forProgram(servers, programFolder)),
      m_services(services) {
    setObjectName(QStringLiteral("FSend_Offerta"));
    setWindowTitle(QString());
    setFont(pixelFont(11, false));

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
    // The title sits 190 pixels right of the combo and is centred vertically: y = (kTopBarHeight −
    // title height) / 2.
    title->move(ComboBox1->x() + 190, (kTopBarHeight - title->height()) / 2);

    SB_T5 = makeTopButton(header, "SB_T5", QStringLiteral("E&xit"), "exit",
                          QRect(kWidth - 82, 4, 80, 57));
    setTextColour(SB_T5, Qt::white);
    BExit = new QPushButton(QStringLiteral("EXIT"), header);
    BExit->setObjectName(QStringLiteral("BExit"));
    BExit->setAutoDefault(false);
    BExit->hide();

    // The bar, the two headings and the two columns of category buttons.
    const Buttons buttons{SB_S, SB_SI, SB_H, SB_HI};
    const Panels panels =
        buildColumns(this, kTopBarHeight, QStringLiteral("per tipologia:"), buttons);
    connectRows(this, buttons, [this](int button) { F_Bottone(button, {}); });
    // QRect::bottom is top + height − 1, so adding 1 makes the window end exactly at the software
    // column's last pixel row.
    setFixedSize(kWidth, panels.software->geometry().bottom() + 1);

    connect(SBRicerca, &QToolButton::clicked, this, [this] { SBRicercaClick(); });
    // The visible tool button only forwards to the hidden BExit, whose click accepts the dialog.
    connect(SB_T5, &QToolButton::clicked, BExit, &QPushButton::click);
    connect(BExit, &QPushButton::clicked, this, &QDialog::accept);
}

void TFSend_Offerta::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A request form or a message box closed over the window gives the focus back: no new pass.
    if (!m_activated)
        FormActivate();
}

void TFSend_Offerta::FormActivate() {
    m_activated = true;
    applyCommands(IniFile(m_settings.programFile(m_settings.m_Help_Comandi)),
                  m_settings.programFile(m_settings.pictureFolder),
                  Buttons{SB_S, SB_SI, SB_H, SB_HI}, lcOfferForm);

    // m_RecArr stays −1 when readReferences fails; otherwise it is the count of button numbers
    // minus one, so 4 entries give 3.
    m_RecArr = -1;
    if (readReferences(m_settings.m_GetCurrentDir, m_settings.programFile(m_settings.m_AssDefault),
                       m_rPar, lcOfferForm))
        m_RecArr = static_cast<int>(m_rPar.A_Pulsante.size()) - 1;
    ComboBox1->clear();
    for (int i = 0; i <= m_RecArr; ++i)
        ComboBox1->addItem(m_rPar.A_Riferimento.value(i).trimmed());
    // No item is selected initially, so a search with untouched text finds no choice and shows the
    // message.
    ComboBox1->setCurrentIndex(-1);
    fitPopupToItems(ComboBox1);
}

void TFSend_Offerta::SBRicercaClick() {
    // Typed text chooses the item it spells out; any other text is no choice.
    const int i = chosenItem(ComboBox1);
    // Indexes outside 0..m_RecArr, including −1 for no choice, open nothing.
    if (i < 0 || i > m_RecArr) {
        m_services.messages->information(
            this, QStringLiteral("Riferiemento per apertura richiesta non trovata"));
        return;
    }
    F_Bottone(strToInt(m_rPar.A_Pulsante.value(i)), m_rPar.A_Riferimento.value(i));
}

void TFSend_Offerta::F_Bottone(int a_Bottone, const QString& a_Riferimento) {
    QString offerMailbox;
    Command command;
    {
        const IniFile commands(m_settings.programFile(m_settings.m_Help_Comandi));
        command = readCommand(commands, a_Bottone);
        // The offer mailbox is read from section "7", key Par1, of the same command file, and the
        // server configuration is used when that entry is empty.
        offerMailbox = commands.readString(QStringLiteral("7"), QStringLiteral("Par1"));
    }
    if (offerMailbox.isEmpty())
        offerMailbox = m_servers.offerMailbox;
    // Commands of any other type return here, before any request form is built.
    if (command.TC != QLatin1String("E"))
        return; // only e-mail commands lead to an offer
    // replace changes command.Par1 in place; for example, "Offerta%20Stampe" becomes the subject
    // "Offerta Stampe".
    m_EmailOggetto = command.Par1.replace(QStringLiteral("%20"), QStringLiteral(" "));

    TFSend_Mail form(m_settings.m_GetCurrentDir, m_servers, m_services, this);
    m_EmailOggetto = form.initform(a_Bottone, m_EmailOggetto, command.Categoria, a_Riferimento,
                                   offerMailbox, QStringLiteral("OF"));
    // This runs after initform, so the request form keeps its title and only the send button and
    // the two labels change to offer wording.
    form.setOfferCaptions();
    if (form.exec() != QDialog::Accepted)
        return;
    // The contact data reaches the company-data file only when the request form ended with
    // Accepted.
    CompanyDataFile(m_settings.programFile(m_settings.m_AssDefault))
        .writeContact(form.contactData());
}

} // namespace HelpZelvanni
