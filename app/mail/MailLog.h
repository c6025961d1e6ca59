// The logging category of the request messages and their delivery ("hz.mail"), defined in
// SmtpDelivery.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMail)
