// The logging category of the interventions window ("hz.interventions"), defined in
// TFincident.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcInterventions)
