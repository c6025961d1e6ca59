// The way the program opens the active-interventions window.
#pragma once

#include "InterventionsContext.h"

#include <QString>

class QWidget;

namespace HelpZelvanni {

// Creates the window, runs its initForm with `maininipath` and shows it modally. When the
// connection cannot be opened the failure propagates (to the error box) and nothing is shown.
void showInterventions(QWidget* parent, const QString& maininipath,
                       const InterventionsContext& context);

} // namespace HelpZelvanni
