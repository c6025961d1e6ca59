/*
 * Builds the company-data dialog at a fixed size from three coloured panels stacked top to bottom.
 * Each row is a label ending at a fixed x, an optional required mark and an edit, all placed at
 * absolute coordinates. load copies a CompanyData into the six edits and the hidden delivery
 * checkbox, and data reads them back in the same order. "Salva" runs Button5Click, which validates
 * and then closes through the hidden Button3, wired to accept; "ANNULLA" rejects.
 */
#include "TFDati_Azienda.h"

#include "FormParts.h"
#include "MailAddress.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"
#include "TXZRKPanel.h"

#include <QCheckBox>
#include <QPushButton>

namespace HelpZelvanni {
namespace {

constexpr int kWidth = 789;
constexpr int kHeight = 346;
constexpr int kTopHeight = 101;
constexpr int kBottomHeight = 52;
// Label column, the required mark beside it, then the edits; sized for the widest caption.
constexpr int kLabelRight = 330;
constexpr int kMarkX = 334;
constexpr int kEditX = 350;
constexpr int kRowHeight = 24;

const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);
const QColor kActiveCaption(0x99, 0xB4, 0xD1);

} // namespace

TFDati_Azienda::TFDati_Azienda(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FDati_Azienda"));
    setWindowTitle(QStringLiteral("Dati Azienda "));
    FormParts::applyFormFont(this);
    setFixedSize(kWidth, kHeight);

    PanelTop = FormParts::panel(this, "PanelTop", kMoneyGreen);
    PanelTop->setGeometry(0, 0, kWidth, kTopHeight);
    PanelMiddle = FormParts::panel(this, "PanelMiddle", kActiveCaption);
    // The middle panel takes what the other two leave: 346 − 101 − 52 = 193 pixels high, starting
    // at y 101.
    PanelMiddle->setGeometry(0, kTopHeight, kWidth, kHeight - kTopHeight - kBottomHeight);
    PanelBottom = FormParts::panel(this, "PanelBottom", palette().color(QPalette::Window));
    // The bottom panel starts at 346 − 52 = 294, so the three panels cover the whole height
    // without overlap.
    PanelBottom->setGeometry(0, kHeight - kBottomHeight, kWidth, kBottomHeight);

    // Each row puts the label from x 0 to 330, the mark at 334 when required, and the edit at 350
    // with the given width. setBuddy ties the label's mnemonic to the edit. The y values are
    // relative to the panel: 20 and 58 in the top one, then 16, 56, 96 and 136 in the middle one.
    const auto row = [](QWidget* panel, const QString& caption, bool required, const char* name,
                        int y, int editWidth) {
        Kit::TKLabel* l = FormParts::label(panel, caption);
        l->setGeometry(0, y, kLabelRight, kRowHeight);
        if (required)
            FormParts::requiredMark(panel)->setGeometry(kMarkX, y, 14, kRowHeight);
        Kit::TKEdit* e = FormParts::edit(panel, name);
        e->setGeometry(kEditX, y, editWidth, kRowHeight);
        l->setBuddy(e);
        return e;
    };
    KIdAzienda = row(PanelTop, QStringLiteral("Partita Iva :"), true, "KIdAzienda", 20, 420);
    KRagioneSociale =
        row(PanelTop, QStringLiteral("Ragione Sociale:"), true, "KRagioneSociale", 58, 420);
    KIndicazioniOrari = row(PanelMiddle, QStringLiteral("Indicazioni Preferenza orario contatto:"),
                            false, "KIndicazioniOrari", 16, 420);
    KRichiestoDa = row(PanelMiddle, QStringLiteral("Richiesto da:"), true, "KRichiestoDa", 56, 300);
    KTelefono =
        row(PanelMiddle, QStringLiteral("Recapito telefonico:"), true, "KTelefono", 96, 300);
    KEmail = row(PanelMiddle, QStringLiteral("Indirizzo Mail Mittente:"), true, "KEmail", 136, 300);
    attachEmailKeyFilter(KEmail);

    // The delivery flag can only be changed in the file; the form carries it through.
    CBSMTP = new QCheckBox(QStringLiteral("INVIO TRAMITE SMTP E NON OUTLOOK "), PanelMiddle);
    CBSMTP->setObjectName(QStringLiteral("CBSMTP"));
    CBSMTP->hide();

    FormParts::requiredMark(PanelBottom)->setGeometry(12, 14, 14, kRowHeight);
    Kit::TKLabel* legend = FormParts::label(PanelBottom, QStringLiteral("Campo Obbligatorio"));
    legend->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    legend->setGeometry(28, 14, 200, kRowHeight);

    // ANNULLA spans x 539 to 649 and Salva spans 659 to 769, which leaves 20 pixels before the
    // right edge of the 789-pixel form.
    Button4 = FormParts::button(PanelBottom, "Button4", QStringLiteral("&ANNULLA"));
    Button4->setGeometry(kWidth - 250, 11, 110, 30);
    Button5 = FormParts::button(PanelBottom, "Button5", QStringLiteral("&Salva"));
    Button5->setGeometry(kWidth - 130, 11, 110, 30);
    Button3 = FormParts::button(PanelBottom, "Button3", QString());
    Button3->hide();

    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    // Only the hidden Button3 accepts, and Button5Click clicks it after its checks, so Salva
    // cannot close the form without passing through validation.
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
}

void TFDati_Azienda::load(const CompanyData& data) {
    KIdAzienda->setText(data.IdAzienda);
    KRagioneSociale->setText(data.RagioneSociale);
    KIndicazioniOrari->setText(data.IndicazioniOrari);
    KRichiestoDa->setText(data.RichiestoDa);
    KTelefono->setText(data.Telefono);
    KEmail->setText(data.Email);
    CBSMTP->setChecked(data.SMTP);
}

// The braces fill CompanyData by position, so this order must follow its declaration; swapping two
// members there would swap the values silently.
CompanyData TFDati_Azienda::data() const {
    return CompanyData{KIdAzienda->text(),   KRagioneSociale->text(), KIndicazioniOrari->text(),
                       KRichiestoDa->text(), KTelefono->text(),       KEmail->text(),
                       CBSMTP->isChecked()};
}

// The five emptiness checks cover exactly the fields drawn with a required mark. The contact-time
// field has no mark and no check.
void TFDati_Azienda::Button5Click() {
    using FormParts::refuse;
    // Blanks count as content: only a field without a single character is empty.
    if (KIdAzienda->text().isEmpty())
        refuse(KIdAzienda, QStringLiteral("Campo Partita Iva Obbligatorio"));
    if (KRagioneSociale->text().isEmpty())
        refuse(KRagioneSociale, QStringLiteral("Campo Ragione Sociale Obbligatorio"));
    if (KRichiestoDa->text().isEmpty())
        refuse(KRichiestoDa, QStringLiteral("Campo Richiesto Da Obbligatorio"));
    if (KTelefono->text().isEmpty())
        refuse(KTelefono, QStringLiteral("Campo Telefono Obbligatorio"));
    if (KEmail->text().isEmpty())
        refuse(KEmail, QStringLiteral("Indirizzo Mail Mittente Obbligatorio"));
    // The format test runs whenever the method gets this far; F_VerificaMail alone decides whether
    // the address is valid.
    if (!F_VerificaMail(KEmail->text()))
        refuse(KEmail, QStringLiteral("Indirizzo Mail non Valido  "));
    // The method reaches this click only if none of the refuse calls above ended it.
    Button3->click();
}

} // namespace HelpZelvanni
