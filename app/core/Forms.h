// The windows that the main window opens (new request, company data, offer request, active
// interventions), reached through one narrow interface so the main window can be driven and
// checked without them.
#pragma once

#include "CompanyDataFile.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace HelpZelvanni {

// The arguments of the new-request form's initform.
struct RequestArgs {
    int m_NumMsg = 0;
    QString m_EmailOggetto;
    QString m_Categoria;
    QString m_Riferimento;
    QString m_CmdInvio;
    QString m_TipoMail;
};

struct RequestOutcome {
    QString emailOggetto;                 // what initform returned
    std::optional<ContactData> confirmed; // set when the form closed with OK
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

// Test double: records every request for a window and answers as scripted.
class RecordingForms : public IForms {
public:
    RequestOutcome newRequest(QWidget*, const RequestArgs& args) override {
        requests.push_back(args);
        return RequestOutcome{requestTitle.value_or(args.m_EmailOggetto), requestAnswer};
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
