/*
 * Each window entry point shows the same not-yet-available notice through the given messages
 * object and returns as if the user had cancelled.
 */
#include "Forms.h"

#include "Seams.h"

namespace HelpZelvanni {
namespace {
const char* const kNotYet = "Funzione non ancora disponibile in questa versione";
}

RequestOutcome PendingForms::newRequest(QWidget* parent, const RequestArgs& args) {
    m_messages.information(parent, QString::fromUtf8(kNotYet));
    // Returns the caller's subject unchanged and no contact data, so the caller sees a cancelled
    // form.
    return RequestOutcome{args._EmailOggetto, std::nullopt};
}

std::optional<CompanyData> PendingForms::companyData(QWidget* parent, const CompanyData&) {
    m_messages.information(parent, QString::fromUtf8(kNotYet));
    return std::nullopt;
}

void PendingForms::offerRequest(QWidget* parent) {
    m_messages.information(parent, QString::fromUtf8(kNotYet));
}

void PendingForms::interventions(QWidget* parent, const QString&) {
    m_messages.information(parent, QString::fromUtf8(kNotYet));
}

} // namespace HelpZelvanni
