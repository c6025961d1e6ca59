/*
 * Implements the forms interface by building each dialog on the stack, running it modally with
 * exec and turning its result into the return value. The new-request form returns its subject and,
 * on OK, the contact data. The company-data form returns its data only on OK, and the offer form
 * returns nothing. The interventions call goes to the hook when one is set and otherwise shows an
 * information message.
 */
#include "DesktopForms.h"

#include "TFDati_Azienda.h"
#include "TFSend_Mail.h"
#include "TFSend_Offerta.h"

namespace HelpZelvanni {

DesktopForms::DesktopForms(QString programFolder, ServerConfig servers, Services services)
    : m_programFolder(std::move(programFolder)), m_servers(std::move(servers)),
      m_services(services) {}

RequestOutcome DesktopForms::newRequest(QWidget* parent, const RequestArgs& args) {
    TFSend_Mail form(m_programFolder, m_servers, m_services, parent);
    RequestOutcome outcome;
    // emailOggetto is filled before exec, so it is returned even when the user cancels; confirmed
    // is assigned only when the form ends with Accepted.
    outcome.emailOggetto = form.initform(args.m_NumMsg, args.m_EmailOggetto, args.m_Categoria,
                                         args.m_Riferimento, args.m_CmdInvio, args.m_TipoMail);
    if (form.exec() == QDialog::Accepted)
        outcome.confirmed = form.contactData();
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
        m_services.messages->information(
            parent, QStringLiteral("Funzione non ancora disponibile in questa versione"));
}

} // namespace HelpZelvanni
