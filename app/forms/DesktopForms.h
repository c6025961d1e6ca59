// The windows the main window opens, as real modal forms. The interventions window belongs to
// another module and is reached through a hook that the program sets at start.
#pragma once

#include "Forms.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <functional>

namespace HelpZelvanni {

class DesktopForms : public IForms {
public:
    using InterventionsHook = std::function<void(QWidget* parent, const QString& maininipath)>;

    // `services` and everything they point to outlive this object.
    DesktopForms(QString programFolder, ServerConfig servers, Services services);

    // Opens the active-interventions window; until it is set, a message says it is not there.
    void setInterventions(InterventionsHook hook) { m_interventions = std::move(hook); }

    RequestOutcome newRequest(QWidget* parent, const RequestArgs& args) override;
    std::optional<CompanyData> companyData(QWidget* parent, const CompanyData& loaded) override;
    void offerRequest(QWidget* parent) override;
    void interventions(QWidget* parent, const QString& maininipath) override;

private:
    QString m_programFolder;
    ServerConfig m_servers;
    Services m_services;
    InterventionsHook m_interventions;
};

} // namespace HelpZelvanni
