/*
 * The additional-communication dialog. The constructor builds a grid with read-only intervention
 * fields, an editable title and text, an attachments panel and the contact fields, plus the button
 * bar. Callers run showIntervention, then initform, then exec. initform loads the contact data and
 * the company id, then records the filled form for the discard guard. Button2Click checks the
 * mandatory fields, delivers through F_InviaMail under a SendingStatus and saves the contact data
 * on success. It then closes through the hidden Button3, which accepts.
 */
#include "TFSend_Incident.h"

#include "AttachmentsPanel.h"
#include "DiscardGuard.h"
#include "FormParts.h"
#include "MailAddress.h"
#include "RequestMessage.h"
#include "ScreenshotAttacher.h"
#include "SendingStatus.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace HelpZelvanni {

namespace {

// The caption is right-aligned and vertically centred before Loaded is called.
Kit::TKLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new Kit::TKLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->Loaded();
    return label;
}

QLabel* mandatoryMark(QWidget* parent) {
    auto* star = new QLabel(QStringLiteral("*"), parent);
    star->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    return star;
}

// Read-only goes through the kit's kSetReadOnly; editable fields are left as created.
Kit::TKEdit* edit(QWidget* parent, bool readOnly) {
    auto* e = new Kit::TKEdit(parent);
    e->Loaded();
    if (readOnly)
        e->kSetReadOnly(true);
    return e;
}

// With bothScrollBars, wrapping is off and both bars stay shown, so long lines scroll sideways
// instead of wrapping.
QPlainTextEdit* memo(QWidget* parent, bool readOnly, bool bothScrollBars) {
    auto* m = new QPlainTextEdit(parent);
    m->setReadOnly(readOnly);
    m->setTabChangesFocus(true);
    if (bothScrollBars) {
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    return m;
}

} // namespace

TFSend_Incident::TFSend_Incident(const InterventionsContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    // FormCreate.
    m_rSMTP = newSmtpSettings(context.servers);

    setWindowTitle(QStringLiteral("COMUNICAZIONE AGGIUNTIVA DA INVIARE A HELP-DESK ZELVANNI "
                                  "(Inerente  Intervento Selezionato)"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // With its title bar and a desktop panel it still fits a 1366x768 screen, buttons included.
    resize(900, 680);

    auto* grid = new QGridLayout;
    int row = 0;
    // Puts the caption in column 0, the field in column 1 and, when mandatory, a red star in
    // column 2, then moves to the next row. labelOut hands back the caption so the mandatory
    // checks can quote its text.
    auto addRow = [&](const QString& label, QWidget* field, bool mandatory = false,
                      Kit::TKLabel** labelOut = nullptr) {
        Kit::TKLabel* l = caption(label, this);
        l->setFocusControl(field);
        if (labelOut)
            *labelOut = l;
        grid->addWidget(l, row, 0);
        grid->addWidget(field, row, 1);
        if (mandatory)
            grid->addWidget(mandatoryMark(this), row, 2);
        ++row;
    };

    Edit1 = edit(this, true);
    Edit2 = edit(this, true);
    Edit3 = edit(this, true);
    Edit4 = edit(this, true);
    // The description keeps its server line breaks, unwrapped, in a box capped at 110 px.
    Memo1 = memo(this, true, true);
    Memo1->setMaximumHeight(110);
    Memo2 = memo(this, true, false);
    Memo2->setMaximumHeight(70);
    Edit5 = edit(this, true);
    addRow(QStringLiteral("Incident #:"), Edit1);
    addRow(QStringLiteral("Titolo:"), Edit2);
    addRow(QStringLiteral("Assegnato A:"), Edit3);
    addRow(QStringLiteral("Stato:"), Edit4);
    addRow(QStringLiteral("Descrizione:"), Memo1);
    addRow(QStringLiteral("Progetto:"), Memo2);
    addRow(QStringLiteral("Commissione:"), Edit5);

    KEdit6 = edit(this, false);
    // Memo3 is created with both bars, then its wrapping is switched back on below.
    Memo3 = memo(this, false, true);
    // Wrapped as the request form's box: the mail body splits the text where the box wraps it.
    Memo3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    addRow(QStringLiteral("Titolo:"), KEdit6, true, &KLabel7);
    addRow(QStringLiteral("Descrizione :"), Memo3, true, &KLabel13);

    // The file dialog and shell services are dereferenced and must be set. Screen capture is
    // optional: without it no screenshot attacher is added.
    XPAllegati = new AttachmentsPanel(*context.services.fileDialog, *context.services.shell, this);
    if (context.services.screenCapture)
        new ScreenshotAttacher(XPAllegati, *context.services.screenCapture);
    // The panel spans all three columns of its own row.
    grid->addWidget(XPAllegati, row++, 0, 1, 3);

    KEmail = edit(this, false);
    attachEmailKeyFilter(KEmail);
    KEdit4 = edit(this, false);
    KEdit5 = edit(this, false);
    KEdit3 = edit(this, false);
    addRow(QStringLiteral("Indirizzo Mail Mittente:"), KEmail, true);
    addRow(QStringLiteral("Richiesto da:"), KEdit4, true);
    addRow(QStringLiteral("Recapito telefonico:"), KEdit5, true);
    addRow(QStringLiteral("Preferenze orario contatto:"), KEdit3);
    grid->setColumnStretch(1, 1);

    Button2 = new QPushButton(QStringLiteral("&INVIO COMUNICAZIONE AGGIUNTIVA"), this);
    Button1 = new QPushButton(QStringLiteral("&ANNULLA"), this);
    Button3 = new QPushButton(QStringLiteral("Invia &E-MAIL"), this);
    // Button3 stays hidden; Button2Click clicks it after a successful send, so the dialog closes
    // through accept.
    Button3->setVisible(false);
    // The hidden KEditg holds the company id from initform, sent as the VAT number.
    KEditg = edit(this, true);
    KEditg->setVisible(false);
    Memo4 = memo(this, true, false);
    Memo4->setVisible(false);
    // The log writes into the hidden Memo4.
    m_log = std::make_unique<DiagnosticLog>(Memo4);
    // With autoDefault off, pressing Enter in a field does not press a button.
    for (QPushButton* b : {Button2, Button1, Button3})
        b->setAutoDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addWidget(mandatoryMark(this));
    bar->addWidget(new QLabel(QStringLiteral("Campo Obbligatorio"), this));
    bar->addStretch(1);
    LStatoInvio = newSendingStatusLine(this);
    bar->addWidget(LStatoInvio);
    bar->addWidget(Button2);
    bar->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(bar);

    // The attachments row lines up with the rows around it: its label in their font, right
    // aligned, and its list starting where their fields start.
    int labelWidth = 0;
    QFont labelFont = font();
    for (int r = 0; r < grid->rowCount(); ++r) {
        QLayoutItem* item = grid->itemAtPosition(r, 0);
        // The panel itself sits in column 0 as well, spanning three columns, so it is skipped.
        if (item && item->widget() && item->widget() != XPAllegati) {
            labelWidth = std::max(labelWidth, item->widget()->sizeHint().width());
            labelFont = item->widget()->font();
        }
    }
    const int panelSpacing = XPAllegati->layout() ? XPAllegati->layout()->spacing() : 0;
    XPAllegati->alignCaption(labelWidth + grid->horizontalSpacing() - panelSpacing -
                                 XPAllegati->frameWidth(),
                             0, labelFont);
    // Column 0 is kept at least as wide as the widest caption, so the panel's alignment holds.
    grid->setColumnMinimumWidth(0, labelWidth);

    FormParts::nameControls(
        {{Edit1, "Edit1"},     {Edit2, "Edit2"},       {Edit3, "Edit3"},   {Edit4, "Edit4"},
         {Memo1, "Memo1"},     {Memo2, "Memo2"},       {Edit5, "Edit5"},   {KLabel7, "KLabel7"},
         {KEdit6, "KEdit6"},   {KLabel13, "KLabel13"}, {Memo3, "Memo3"},   {KEmail, "KEmail"},
         {KEdit4, "KEdit4"},   {KEdit5, "KEdit5"},     {KEdit3, "KEdit3"}, {Button2, "Button2"},
         {Button1, "Button1"}, {Button3, "Button3"},   {KEditg, "KEditg"}, {Memo4, "Memo4"}});

    m_discardGuard = new DiscardGuard(this, *context.services.messages);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Cancel rejects; any check on discarding typed text is left to the DiscardGuard.
    connect(Button1, &QPushButton::clicked, this, [this] { reject(); });
    connect(Button3, &QPushButton::clicked, this, [this] { accept(); });
}

TFSend_Incident::~TFSend_Incident() = default;

CompanyDataFile TFSend_Incident::companyDataFile() const {
    return CompanyDataFile::inFolder(m_context.programFolder);
}

void TFSend_Incident::showIntervention(const InterventionShown& intervention) {
    Edit1->setText(intervention.number);
    Edit2->setText(intervention.title);
    Edit3->setText(intervention.assignedTo);
    Memo1->setPlainText(intervention.description);
    Memo2->setPlainText(intervention.project);
    Edit4->setText(intervention.state);
    Edit5->setText(intervention.commission);
}

void TFSend_Incident::initform() {
    const CompanyData company = companyDataFile().read();
    KEdit3->setText(company.IndicazioniOrari);
    KEdit4->setText(company.RichiestoDa);
    KEdit5->setText(company.Telefono);
    KEditg->setText(company.IdAzienda);
    KEmail->setText(company.Email);
    // Attachments are cleared on each initform, so a reused form starts without any.
    XPAllegati->clear();
    m_discardGuard->remember(); // the form as the program filled it
}

// Gathers the typed fields, with the text split as Memo3 wraps it on screen. It addresses the
// message to the help desk mailbox and attaches the panel's files.
bool TFSend_Incident::F_InviaMail(const AttemptStarted& onAttempt) {
    CommunicationFields fields;
    fields.interventionNumber = Edit1->text();
    fields.title = KEdit6->text();
    fields.textLines = displayedLines(Memo3);
    fields.contactTime = KEdit3->text();
    fields.requester = KEdit4->text();
    fields.telephone = KEdit5->text();
    fields.vatNumber = KEditg->text();
    fields.senderAddress = KEmail->text();
    SmtpMessage message = composeCommunication(fields, m_context.servers.helpDeskMailbox);
    message.attachments = attachmentList(XPAllegati->entries());
    // The outbox slot is made on the first send and kept for the form's life, so Button2Click can
    // check what was queued after a failure.
    if (!m_outbox)
        m_outbox = std::make_unique<OutboxSlot>(m_context.programFolder);
    return HelpZelvanni::F_InviaMail(
        message, m_rSMTP, m_log.get(), *m_context.services.messages, this,
        communicationSuccessMessage(fields.senderAddress, message.subject, message.body),
        deliveryFailureMessage(fields.senderAddress), nullptr, m_outbox.get(), onAttempt);
}

void TFSend_Incident::Button2Click() {
    using FormParts::refuse;
    if (KEdit6->text().isEmpty())
        refuse(KEdit6,
               QStringLiteral("Campo ") + KLabel7->text() + QStringLiteral(" Obbligatorio"));
    if (Memo3->toPlainText().isEmpty())
        refuse(Memo3,
               QStringLiteral("Campo ") + KLabel13->text() + QStringLiteral(" Obbligatorio"));
    // The checks run in screen order: title, text, then the contact fields.
    FormParts::checkContactFields(KEdit4, KEdit5, KEmail);

    bool sent = false;
    {
        // The buttons come back however the delivery or the saving ends.
        const SendingStatus sending(LStatoInvio, {Button1, Button2});
        sent = F_InviaMail(sending.onAttempt());
        // Contact data are written only after a successful send, so the next initform starts from
        // them.
        if (sent)
            companyDataFile().writeContact(
                ContactData{KEdit3->text(), KEdit4->text(), KEdit5->text(), KEmail->text()});
    }
    // On success the hidden button accepts. On failure with a message queued, the guard records
    // the current state so closing does not count as losing typed text.
    if (sent)
        Button3->click();
    else if (m_outbox && !m_outbox->queuedId().isEmpty())
        m_discardGuard->remember(); // kept in the outbox: closing loses nothing typed so far
}

} // namespace HelpZelvanni
