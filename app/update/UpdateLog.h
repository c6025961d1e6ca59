// The logging categories of the update pass ("hz.update") and its FTP session ("hz.update.ftp").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcFtp)
