// The logging category of the kit ("hz.kit"), defined in Startup.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKit)
