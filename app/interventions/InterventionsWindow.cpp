/*
 * Opens the active-interventions window: builds it, loads it from the given ini path and runs it
 * modally. A failure thrown by initForm leaves before exec.
 */
#include "InterventionsWindow.h"

#include "TFincident.h"

namespace HelpZelvanni {

void showInterventions(QWidget* parent, const QString& maininipath,
                       const InterventionsContext& context) {
    TFincident window(context, parent);
    window.initForm(maininipath);
    window.exec();
}

} // namespace HelpZelvanni
