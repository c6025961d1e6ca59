// The company-data form: who the company is and how to reach the person who makes requests.
// The main window loads the company-data file into it and saves what it confirms.
#pragma once

#include "Forms.h"

#include <QDialog>

class QCheckBox;
class QPushButton;

namespace Kit {
class TKEdit;
class TKLabel;
class TXZRKPanel;
} // namespace Kit

namespace HelpZelvanni {

class TFDati_Azienda : public QDialog {
public:
    explicit TFDati_Azienda(QWidget* parent = nullptr);

    // The six edits and the delivery flag, as loaded and as the user left them.
    void load(const CompanyData& data);
    CompanyData data() const;

    // "Salva": the six checks in order (focus on the field, then Kit::Error), then closes with OK.
    void Button5Click();

private:
    Kit::TXZRKPanel* PanelTop = nullptr;
    Kit::TXZRKPanel* PanelMiddle = nullptr;
    Kit::TXZRKPanel* PanelBottom = nullptr;
    Kit::TKEdit* KIdAzienda = nullptr;
    Kit::TKEdit* KRagioneSociale = nullptr;
    Kit::TKEdit* KIndicazioniOrari = nullptr;
    Kit::TKEdit* KRichiestoDa = nullptr;
    Kit::TKEdit* KTelefono = nullptr;
    Kit::TKEdit* KEmail = nullptr;
    QCheckBox* CBSMTP = nullptr;
    QPushButton* Button3 = nullptr; // hidden, closes with OK
    QPushButton* Button4 = nullptr; // "ANNULLA"
    QPushButton* Button5 = nullptr; // "Salva"
};

} // namespace HelpZelvanni
