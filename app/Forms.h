// The windows that the main window opens (new request, company data, offer request, active
// interventions), reached through one narrow interface so the main window can be driven and
// checked without them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace HelpZelvanni {

class IMessages;

// The arguments of the new-request form's initform.
struct RequestArgs {
    int _NumMsg = 0;
    QString _EmailOggetto;
    QString _Categoria;
    QString _Riferimento;
    QString _CmdInvio;
    QString _TipoMail;
};

// The contact fields of a request form as the user left them.
struct ContactData {
    QString IndicazioniOrari;
    QString RichiestoDa;
    QString Telefono;
    QString Email;
};

struct RequestOutcome {
    QString emailOggetto;                 // what initform returned
    std::optional<ContactData> confirmed; // set when the form closed with OK
};

// The company-data form's fields, as loaded from and saved to the company-data file.
struct CompanyData {
    QString IdAzienda;
    QString RagioneSociale;
    QString IndicazioniOrari;
    QString RichiestoDa;
    QString Telefono;
    QString Email;
    bool SMTP = false;
};

class IForms {
public:
    virtual ~IForms() = default;
    // Creates a new-request form, runs initform with `args` and shows it modally.
    virtual RequestOutcome newRequest(QWidget* parent, const RequestArgs& args) = 0;
    // Shows a company-data form holding `loaded`; the edited data when it closes with OK.
    virtual std::optional<CompanyData> companyData(QWidget* parent, const CompanyData& loaded) = 0;
    // Creates the offer-request form and shows it modally.
    virtual void offerRequest(QWidget* parent) = 0;
    // Creates the active-interventions window, runs initForm(maininipath) and shows it modally.
    virtual void interventions(QWidget* parent, const QString& maininipath) = 0;
};

// Until those windows exist: says so in a message box and ends as cancelled.
class PendingForms : public IForms {
public:
    explicit PendingForms(IMessages& messages) : m_messages(messages) {}
    RequestOutcome newRequest(QWidget* parent, const RequestArgs& args) override;
    std::optional<CompanyData> companyData(QWidget* parent, const CompanyData& loaded) override;
    void offerRequest(QWidget* parent) override;
    void interventions(QWidget* parent, const QString& maininipath) override;

private:
    IMessages& m_messages;
};

// Test double: records every request for a window and answers as scripted.
class RecordingForms : public IForms {
public:
    RequestOutcome newRequest(QWidget*, const RequestArgs& args) override {
        requests.push_back(args);
        return RequestOutcome{requestTitle.value_or(args._EmailOggetto), requestAnswer};
    }
    std::optional<CompanyData> companyData(QWidget*, const CompanyData& loaded) override {
        companyForms.push_back(loaded);
        return companyAnswer;
    }
    void offerRequest(QWidget*) override { ++offerForms; }
    void interventions(QWidget*, const QString& maininipath) override {
        interventionWindows << maininipath;
    }

    std::vector<RequestArgs> requests;
    std::vector<CompanyData> companyForms;
    int offerForms = 0;
    QStringList interventionWindows;

    std::optional<QString> requestTitle;      // initform's result; the title passed by default
    std::optional<ContactData> requestAnswer; // empty: the request form is cancelled
    std::optional<CompanyData> companyAnswer; // empty: the company-data form is cancelled
};

} // namespace HelpZelvanni
