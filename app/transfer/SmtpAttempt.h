// One SMTP delivery on libcurl, inside the transfer module.
#pragma once

#include "Transfers.h"

namespace HelpZelvanni {

// Empty when the server accepted the message, else the user's sentence and libcurl's text.
QString runSmtpAttempt(const SmtpAttempt& attempt, const Transfers::TraceSink& sink,
                       const Transfers::TraceSink& record);

} // namespace HelpZelvanni
