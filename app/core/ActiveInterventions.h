// The company's active interventions as the request forms ask for them: a look-up that runs away
// from the user-interface thread, and the way into a further communication about one of them.
// The interventions module implements it; the forms only hold the interface.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace HelpZelvanni {

struct ActiveIntervention {
    QString number;
    QString title;
    QString assignedTo;
    QString state;
    QString description;
    QString project;
    QString commission;
    QString shortTitle; // as the interventions grid shows it (long titles end in " ...")
};

class IActiveInterventions {
public:
    virtual ~IActiveInterventions() = default;
    using Job = std::function<std::vector<ActiveIntervention>()>;
    // The reading of the active interventions of the company with `vatNumber`, newest first, as
    // a job that holds copies of all it needs and runs on a worker thread, which may outlive
    // this object. The job throws when the server cannot be reached or answers with an error.
    virtual Job listJob(const QString& vatNumber) const = 0;
    // On the user-interface thread: the communication form for `intervention`, modal.
    virtual void openCommunication(QWidget* parent, const ActiveIntervention& intervention) = 0;
};

// The first intervention whose title, description or project data names `reference` or
// `category` as a whole word, case aside; an empty needle names nothing.
std::optional<ActiveIntervention>
findNamingIntervention(const std::vector<ActiveIntervention>& interventions,
                       const QString& reference, const QString& category);

} // namespace HelpZelvanni
