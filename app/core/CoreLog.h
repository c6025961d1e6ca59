// The logging category of the settings files ("hz.settings"), defined in IniFile.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
