// Kept so that tests which include the SMTP peer by its former place still build; the peer
// lives in tests/support/SmtpTestPeer.h.
#pragma once

#include "../support/SmtpTestPeer.h"
