// The strip above a request form's fields that says the company already has an active
// intervention about the reference or category the form was opened for, with "Apri" for a
// further communication about it. It looks the interventions up in the background and stays
// hidden until a match arrives, so the form never waits for the server.
#pragma once

#include "ActiveInterventions.h"

#include <QFrame>
#include <memory>

class QLabel;
class QPushButton;

namespace HelpZelvanni {

class ActiveInterventionNotice : public QFrame {
    Q_OBJECT
public:
    explicit ActiveInterventionNotice(QWidget* parent = nullptr);
    ~ActiveInterventionNotice() override;

    // Starts the look-up; nothing happens without a source or a company code, or when there is
    // neither a reference nor a category to look for.
    void lookUp(IActiveInterventions* source, const QString& vatNumber, const QString& reference,
                const QString& category);

    // The intervention shown, if one matched.
    const std::optional<ActiveIntervention>& intervention() const { return m_intervention; }

signals:
    // The look-up has ended, with or without a match (tests wait on it).
    void lookUpFinished();

private:
    void present(const std::optional<ActiveIntervention>& match);

    QLabel* m_text = nullptr;
    QPushButton* m_open = nullptr;
    IActiveInterventions* m_source = nullptr;
    std::optional<ActiveIntervention> m_intervention;
};

} // namespace HelpZelvanni
