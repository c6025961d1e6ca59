// The active interventions read through the interventions data module on a connection of the
// look-up's own, and the communication form opened for one of them.
#pragma once

#include "ActiveInterventions.h"
#include "InterventionsContext.h"

#include <chrono>

namespace HelpZelvanni {

class TFDM_QN7Zelvanni;

class CloudActiveInterventions : public IActiveInterventions {
public:
    explicit CloudActiveInterventions(InterventionsContext context);

    Job listJob(const QString& vatNumber) const override;
    void openCommunication(QWidget* parent, const ActiveIntervention& intervention) override;

    // A notice that comes late is of no use.
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds readTimeout{15000};

private:
    InterventionsContext m_context;
};

} // namespace HelpZelvanni
