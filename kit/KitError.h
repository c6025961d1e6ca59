// The base exception of the program: a message in Italian, carried as UTF-8 in what().
#pragma once

#include <QString>
#include <stdexcept>

namespace Kit {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace Kit
