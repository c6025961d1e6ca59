/*
 * Builds the new-request dialog from stacked panels laid out by a small grid helper, then fills it
 * in two stages. initform reads the company-data file and the company's per-company ini section
 * into rParametri and keeps the caller's parameters. FormActivate, run on the first show, fills
 * the reference combo from those lists, and each combo change runs Refresh_Campi to copy the
 * chosen reference into the edits. The send button checks the required fields, composes and
 * delivers the message through F_InviaMail with an outbox slot and a diagnostic log, and closes
 * through the hidden Button3 on success. A DiscardGuard records the form after filling and again
 * when a failed send was queued.
 */
#include "TFSend_Mail.h"

#include "ActiveInterventionNotice.h"
#include "AttachmentsPanel.h"
#include "CompanyDataFile.h"
#include "DiscardGuard.h"
#include "FormParts.h"
#include "FormsLog.h"
#include "IniFile.h"
#include "ReferenceBox.h"
#include "RequestMessage.h"
#include "ScreenshotAttacher.h"
#include "SendingStatus.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"
#include "TXZRKPanel.h"
#include "TextTrim.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRequestForm, "hz.forms.request")

namespace HelpZelvanni {
namespace {

constexpr int kLabelWidth = 230;
constexpr int kFieldWidth = 540;

// A grid of rows: label, the required mark (or nothing), the field.
class Rows {
public:
    // Column 0 holds the labels, column 1 is a slot at least 12 pixels wide for the required mark,
    // and column 2 holds the field. Each add uses the next row.
    explicit Rows(QWidget* panel) : m_panel(panel), m_grid(new QGridLayout(panel)) {
        m_grid->setContentsMargins(0, 2, 0, 2);
        m_grid->setHorizontalSpacing(4);
        m_grid->setVerticalSpacing(3);
        m_grid->setColumnMinimumWidth(1, 12);
    }
    // Fixes the label at 230 and the field at 540 pixels. The label is right-aligned with the
    // given vertical alignment, which also places the mark. The label is returned so callers can
    // keep it and change its caption later.
    Kit::TKLabel* add(const QString& caption, bool required, QWidget* field,
                      Qt::Alignment labelAlign = Qt::AlignVCenter) {
        Kit::TKLabel* l = FormParts::label(m_panel, caption);
        l->setFixedWidth(kLabelWidth);
        l->setAlignment(Qt::AlignRight | labelAlign);
        l->setBuddy(field);
        m_grid->addWidget(l, m_row, 0, labelAlign);
        if (required)
            m_grid->addWidget(FormParts::requiredMark(m_panel), m_row, 1, labelAlign);
        field->setFixedWidth(kFieldWidth);
        m_grid->addWidget(field, m_row, 2, Qt::AlignLeft);
        ++m_row;
        return l;
    }

private:
    QWidget* m_panel;
    QGridLayout* m_grid;
    int m_row = 0;
};

} // namespace

// Offered as the last combo item when no reference was passed. Its index is m_RecArr + 1, which
// Refresh_Campi treats as the free-entry case.
const QString TFSend_Mail::kAltro = QStringLiteral("# # #   A L T R O   # # # ");

TFSend_Mail::TFSend_Mail(const QString& programFolder, const ServerConfig& servers,
                         const Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_programFolder(programFolder), m_services(services), m_rSMTP(newSmtpSettings(servers)) {
    setObjectName(QStringLiteral("FSend_Mail"));
    FormParts::applyFormFont(this);
    const QColor face = palette().color(QPalette::Window);

    m_notice = new ActiveInterventionNotice(this);
    auto* titlePanel = FormParts::panel(this, "PanelTitolo", face);
    KEdit6 = FormParts::edit(titlePanel, "KEdit6");
    // Rows is a throwaway helper: the QGridLayout it creates is parented to the panel, so the
    // layout outlives the temporary.
    KLabel7 = Rows(titlePanel).add(QStringLiteral("Titolo Richiesta:"), true, KEdit6);
    KLabel7->setObjectName(QStringLiteral("KLabel7"));

    Panel1 = FormParts::panel(this, "Panel1", face);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMaxVisibleItems(24);
    KEditF = FormParts::edit(Panel1, "KEditF", true);
    KEditA = FormParts::edit(Panel1, "KEditA", true);
    KEditB = FormParts::edit(Panel1, "KEditB", true);
    KEditC = FormParts::edit(Panel1, "KEditC", true);
    KEditE = FormParts::edit(Panel1, "KEditE", true);
    KEditD = FormParts::edit(Panel1, "KEditD", true);
    KEditI = FormParts::edit(Panel1, "KEditI", true);
    {
        Rows rows(Panel1);
        rows.add(QStringLiteral("Rif./Matr./Descrizione:"), false, ComboBox1);
        rows.add(QStringLiteral("Riferimento:"), false, KEditF);
        rows.add(QStringLiteral("Categoria:"), false, KEditA);
        rows.add(QStringLiteral("Matricola:"), false, KEditB);
        rows.add(QStringLiteral("Descrizione Prodotto:"), false, KEditC);
        rows.add(QStringLiteral("Mac Address:"), false, KEditE);
        rows.add(QStringLiteral("Progetto:"), false, KEditD);
        rows.add(QStringLiteral("Nome:"), false, KEditI);
    }

    auto* descriptionPanel = FormParts::panel(this, "PanelDescrizione", face);
    Memo3 = new QPlainTextEdit(descriptionPanel);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setTabChangesFocus(true);
    Memo3->setFixedHeight(130);
    KLabel13 = Rows(descriptionPanel)
                   .add(QStringLiteral("Descrizione Richiesta:"), true, Memo3, Qt::AlignTop);
    KLabel13->setObjectName(QStringLiteral("KLabel13"));

    XPAllegati = new AttachmentsPanel(*services.fileDialog, *services.shell, this);
    // Its caption lines up with the other labels, its list with the other fields.
    XPAllegati->alignCaption(kLabelWidth + 16, 16);
    XPAllegati->setListWidth(kFieldWidth - 30);
    // A screenshot attacher is added to the attachments panel only when a screen-capture service
    // exists; the pointer is not kept.
    if (services.screenCapture)
        new ScreenshotAttacher(XPAllegati, *services.screenCapture);

    auto* contactPanel = FormParts::panel(this, "PanelContatto", face);
    KEmail = FormParts::edit(contactPanel, "KEmail");
    KEdit4 = FormParts::edit(contactPanel, "KEdit4");
    KEdit5 = FormParts::edit(contactPanel, "KEdit5");
    KEdit3 = FormParts::edit(contactPanel, "KEdit3");
    {
        Rows rows(contactPanel);
        rows.add(QStringLiteral("Indirizzo Mail Mittente:"), true, KEmail);
        rows.add(QStringLiteral("Richiesto da:"), true, KEdit4);
        rows.add(QStringLiteral("Recapito telefonico:"), true, KEdit5);
        rows.add(QStringLiteral("Preferenza orario contatto:"), false, KEdit3);
    }

    auto* buttonBar = FormParts::panel(this, "PanelBottoni", face);
    Button2 = FormParts::button(buttonBar, "Button2", QStringLiteral("&INVIO RICHIESTA "));
    Button1 = FormParts::button(buttonBar, "Button1", QStringLiteral("&ANNULLA"));
    Button3 = FormParts::button(buttonBar, "Button3", QStringLiteral("Invia &E-MAIL"));
    // Never shown; Button2Click clicks it to close the form with OK after a successful delivery.
    Button3->hide();
    for (QPushButton* b : {Button2, Button1})
        b->setMinimumSize(130, 30);
    {
        auto* bar = new QHBoxLayout(buttonBar);
        bar->setContentsMargins(8, 6, 0, 2);
        bar->addWidget(FormParts::requiredMark(buttonBar));
        Kit::TKLabel* legend = FormParts::label(buttonBar, QStringLiteral("Campo Obbligatorio"));
        legend->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        bar->addWidget(legend);
        bar->addStretch(1);
        LStatoInvio = newSendingStatusLine(buttonBar);
        bar->addWidget(LStatoInvio);
        bar->addWidget(Button2);
        bar->addWidget(Button1);
    }

    // Never shown: the company identifier the request carries, and the delivery's log.
    KEditg = FormParts::edit(this, "KEditg", true);
    KEditg->hide();
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->hide();
    // The diagnostic log writes into the hidden Memo1, and diagnosticLog() exposes it after a
    // send.
    m_log = std::make_unique<DiagnosticLog>(Memo1);

    auto* form = new QVBoxLayout(this);
    form->setSizeConstraint(QLayout::SetFixedSize); // the window is as big as what it shows
    form->setContentsMargins(10, 10, 10, 8);
    form->setSpacing(6);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_notice, titlePanel, Panel1, descriptionPanel, XPAllegati, contactPanel, buttonBar})
        form->addWidget(w);

    m_discardGuard = new DiscardGuard(this, *m_services.messages);

    // FormActivate blocks this signal while it refills the combo and then calls Refresh_Campi once
    // itself. Only user changes afterwards arrive through this connection.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { Refresh_Campi(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
}

TFSend_Mail::~TFSend_Mail() = default;

// Must run before the form is shown, because FormActivate and Refresh_Campi use the parameters and
// lists stored here. The subject comes back unchanged, and DesktopForms and the offer form both
// use the returned value.
QString TFSend_Mail::initform(int a_NumMsg, const QString& a_EmailOggetto,
                              const QString& a_Categoria, const QString& a_Riferimento,
                              const QString& a_CmdInvio, const QString& a_TipoMail) {
    m_P_Categoria = a_Categoria;
    m_P_Riferimento = a_Riferimento;
    m_P_TipoMail = a_TipoMail;
    m_P_CmdInvio = a_CmdInvio;

    const QDir folder(m_programFolder);
    const CompanyData company = CompanyDataFile::inFolder(m_programFolder).read();
    KEdit3->setText(company.IndicazioniOrari);
    KEdit4->setText(company.RichiestoDa);
    KEdit5->setText(company.Telefono);
    KEditg->setText(company.IdAzienda);
    KEmail->setText(company.Email);

    // The hidden edit keeps the untrimmed identifier, and F_InviaMail sends that as the VAT
    // number. Only the ini lookup uses the trimmed value.
    const QString id = trimBlanksAndControls(KEditg->text());
    // Reset first, so that a blank or refused identifier leaves no references; Panel1 then stays
    // hidden and the combo stays empty apart from kAltro.
    m_RecArr = -1;
    // The file is "<id>.ini" in the program folder, and the section is the message number. For
    // example, id 12345 with a_NumMsg 3 reads section "3" of 12345.ini, and each key is split into
    // a list.
    if (!id.isEmpty() && isPlainFileName(id + QStringLiteral(".ini"))) {
        const IniFile perCompany(folder.filePath(id + QStringLiteral(".ini")));
        const QString section = QString::number(a_NumMsg);
        const auto list = [&](const char* key) {
            return splitDelimited(perCompany.readString(section, QLatin1String(key)));
        };
        m_rParametri.A_Categoria = list("Categoria");
        m_rParametri.A_Riferimento = list("Riferimento");
        m_rParametri.A_Matricola = list("Matricola");
        m_rParametri.A_Descrizione = list("Descrizione");
        m_rParametri.A_Mac = list("Mac");
        m_rParametri.A_progetto = list("progetto");
        m_rParametri.A_c_name = list("c_name");
        // The count comes from the c_name list alone: 3 names give m_RecArr 2. Shorter lists for
        // the other keys yield empty strings through value(i).
        m_RecArr = static_cast<int>(m_rParametri.A_c_name.size()) - 1;
        if (!a_Riferimento.isEmpty())
            ComboBox1->setEnabled(false);
    } else if (!id.isEmpty()) {
        qCWarning(lcRequestForm) << "company code refused as a file name:" << id;
    }

    setWindowTitle(QStringLiteral("NUOVA RICHIERSTA DI INTERVENTO PER LA CATEGORIA [") +
                   a_EmailOggetto + QLatin1Char(']'));
    XPAllegati->show();
    XPAllegati->clear();
    // The notice is looked up with the untrimmed identifier read from the file, not the trimmed
    // one used for the ini name.
    m_notice->lookUp(m_services.activeInterventions, company.IdAzienda, a_Riferimento, a_Categoria);
    return a_EmailOggetto;
}

ContactData TFSend_Mail::contactData() const {
    return ContactData{KEdit3->text(), KEdit4->text(), KEdit5->text(), KEmail->text()};
}

void TFSend_Mail::setOfferCaptions() {
    Button2->setText(QStringLiteral("&INVIO OFFERTA"));
    KLabel7->setText(QStringLiteral("Titolo Offeta:"));
    KLabel13->setText(QStringLiteral("Descrizione Offeta:"));
}

void TFSend_Mail::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog or message box opened over the form gives the focus back without a new pass.
    if (!m_activated)
        FormActivate();
}

// The flag is set first, so a later show does not rebuild the combo. The signal blocker keeps
// clear and addItem from running Refresh_Campi for every intermediate index.
void TFSend_Mail::FormActivate() {
    m_activated = true;
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    int toSelect = 0;
    const rParametri& r = m_rParametri;
    // Each item reads "reference | serial | description | name", with each part trimmed. toSelect
    // keeps the last index whose untrimmed reference equals the passed one and stays 0 when none
    // matches.
    for (int i = 0; i <= m_RecArr; ++i) {
        const QString sep = QStringLiteral(" | ");
        ComboBox1->addItem(
            r.A_Riferimento.value(i).trimmed() + sep + r.A_Matricola.value(i).trimmed() + sep +
            r.A_Descrizione.value(i).trimmed() + sep + r.A_c_name.value(i).trimmed());
        if (m_P_Riferimento == r.A_Riferimento.value(i))
            toSelect = i;
    }
    // With no passed reference, kAltro is appended at index m_RecArr + 1 and index 0 is selected.
    // When there are no references (m_RecArr −1), kAltro is the only item and sits at index 0.
    if (m_P_Riferimento.isEmpty()) {
        ComboBox1->addItem(kAltro);
        ComboBox1->setCurrentIndex(0);
        ComboBox1->setEnabled(true);
    } else {
        // The test fails only when the combo is empty: m_RecArr −1 makes toSelect 0 and the count
        // 0, so nothing is selected.
        ComboBox1->setCurrentIndex(toSelect < ComboBox1->count() ? toSelect : -1);
        ComboBox1->setEnabled(false);
    }
    fitPopupToItems(ComboBox1);
    Refresh_Campi();
    m_discardGuard->remember(); // the form as the program filled it
}

// Panel1 is visible only when references were loaded. Index m_RecArr + 1 is the kAltro item, which
// shows the button's category and clears the rest. For example, with m_RecArr −1, kAltro at index
// 0 equals −1 + 1, so the category is still filled even though the panel is hidden.
void TFSend_Mail::Refresh_Campi() {
    Panel1->setVisible(m_RecArr >= 0);
    const int i = ComboBox1->currentIndex();
    if (i == m_RecArr + 1) {
        KEditA->setText(m_P_Categoria);
        for (Kit::TKEdit* e : {KEditB, KEditC, KEditE, KEditD, KEditF, KEditI})
            e->clear();
        return;
    }
    // An index past a shorter list, or no index at all, shows empty values.
    const rParametri& r = m_rParametri;
    KEditA->setText(r.A_Categoria.value(i));
    KEditB->setText(r.A_Matricola.value(i));
    KEditC->setText(r.A_Descrizione.value(i));
    KEditE->setText(r.A_Mac.value(i));
    KEditD->setText(r.A_progetto.value(i));
    KEditF->setText(r.A_Riferimento.value(i));
    KEditI->setText(r.A_c_name.value(i));
}

void TFSend_Mail::Button2Click() {
    using FormParts::refuse;
    // Blanks count as content: only a field without a single character is empty.
    if (KEdit6->text().isEmpty())
        refuse(KEdit6, QStringLiteral("Campo ") + KLabel7->text() +
                           QStringLiteral("Richiesta Obbligatorio"));
    if (Memo3->toPlainText().isEmpty())
        refuse(Memo3,
               QStringLiteral("Campo ") + KLabel13->text() + QStringLiteral(" Obbligatorio"));
    // The requester, telephone and address checks go through a shared helper, the same one used by
    // the company-data form's rules.
    FormParts::checkContactFields(KEdit4, KEdit5, KEmail);

    bool sent = false;
    {
        // The buttons come back however the delivery ends.
        const SendingStatus sending(LStatoInvio, {Button1, Button2});
        sent = F_InviaMail(sending.onAttempt());
    }
    // After a failed send whose message was queued, the current state becomes the one the guard
    // remembers. Without a queued id, the snapshot from FormActivate stays.
    if (sent)
        Button3->click();
    else if (m_outbox && !m_outbox->queuedId().isEmpty())
        m_discardGuard->remember(); // kept in the outbox: closing loses nothing typed so far
}

// Reference and category come from the visible edits that Refresh_Campi filled, while
// buttonCategory and recipient come from initform's parameters. The outbox slot is created on the
// first attempt and reused by later attempts in the same form.
bool TFSend_Mail::F_InviaMail(const AttemptStarted& onAttempt) {
    RequestFields f;
    f.mailType = m_P_TipoMail;
    f.title = KEdit6->text();
    f.descriptionLines = displayedLines(Memo3);
    f.contactTime = KEdit3->text();
    f.requester = KEdit4->text();
    f.telephone = KEdit5->text();
    f.vatNumber = KEditg->text();
    f.senderAddress = KEmail->text();
    f.reference = KEditF->text();
    f.category = KEditA->text();
    f.buttonCategory = m_P_Categoria;
    f.recipient = m_P_CmdInvio;
    SmtpMessage message = composeRequest(f, m_rSMTP.FromAddress);
    message.attachments = attachmentList(XPAllegati->entries());
    if (!m_outbox)
        m_outbox = std::make_unique<OutboxSlot>(m_programFolder);
    // The namespace qualification is needed to reach the free delivery function. Inside this
    // member, an unqualified F_InviaMail would name the member itself and recurse.
    return HelpZelvanni::F_InviaMail(message, m_rSMTP, m_log.get(), *m_services.messages, this,
                                     requestSuccessMessage(f.senderAddress, message.body),
                                     deliveryFailureMessage(f.senderAddress), nullptr,
                                     m_outbox.get(), onAttempt);
}

} // namespace HelpZelvanni
