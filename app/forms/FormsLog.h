// The logging categories of the request forms ("hz.forms.*"), defined with their forms.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRequestForm)
Q_DECLARE_LOGGING_CATEGORY(lcOfferForm)
Q_DECLARE_LOGGING_CATEGORY(lcActiveNotice)
