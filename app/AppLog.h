// The logging category of the program's windows ("hz.app"), defined in TForm1.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
