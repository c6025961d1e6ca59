#include "DesktopForms.h"

#include "TFDati_Azienda.h"
#include "TFSend_Mail.h"
#include "TFSend_Offerta.h"
#include "TKCustomEdit.h"

namespace HelpZelvanni {

DesktopForms::DesktopForms(QString programFolder, ServerConfig servers, Services services)
    : m_programFolder(std::move(programFolder)), m_servers(std::move(servers)),
      m_services(services), m_pending(*services.messages) {}

RequestOutcome DesktopForms::newRequest(QWidget* parent, const RequestArgs& args) {
    TFSend_Mail form(m_programFolder, m_servers, m_services, parent);
    RequestOutcome outcome;
    outcome.emailOggetto = form.initform(args._NumMsg, args._EmailOggetto, args._Categoria,
                                         args._Riferimento, args._CmdInvio, args._TipoMail);
    if (form.exec() == QDialog::Accepted)
        outcome.confirmed = ContactData{form.KEdit3->text(), form.KEdit4->text(),
                                        form.KEdit5->text(), form.KEmail->text()};
    return outcome;
}

std::optional<CompanyData> DesktopForms::companyData(QWidget* parent, const CompanyData& loaded) {
    TFDati_Azienda form(parent);
    form.load(loaded);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.data();
}

void DesktopForms::offerRequest(QWidget* parent) {
    TFSend_Offerta form(m_programFolder, m_servers, m_services, parent);
    form.exec();
}

void DesktopForms::interventions(QWidget* parent, const QString& maininipath) {
    if (m_interventions)
        m_interventions(parent, maininipath);
    else
        m_pending.interventions(parent, maininipath);
}

} // namespace HelpZelvanni
