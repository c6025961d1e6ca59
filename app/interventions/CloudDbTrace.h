// The cloud links' part of the run's diagnostics record: one entry per link, with the commands
// and status lines and the sizes of the streams, never their bytes.
#pragma once

#include "CloudDbTcpIp.h"
#include "Diagnostics.h"

#include <QString>

namespace HelpZelvanni {

// An observer for a transport; `who` names the database and user in each entry's title.
Kestova::CloudDb::LinkObserver cloudDbTrace(const QString& who,
                                            Diagnostics& record = Diagnostics::run());

} // namespace HelpZelvanni
