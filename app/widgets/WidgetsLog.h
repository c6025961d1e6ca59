// The logging category of the parts the windows share ("hz.widgets"), defined in Picture.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWidgets)
