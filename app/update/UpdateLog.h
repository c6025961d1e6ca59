// The logging category of the update pass ("hz.update"); its FTP link logs as "hz.update.ftp".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
