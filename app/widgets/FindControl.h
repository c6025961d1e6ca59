// A window's controls found by their object names, for the tools and tests that drive windows
// from outside: the windows keep their control pointers to themselves.
#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace HelpZelvanni {

// The control named `name` of type T inside `window`; throws when there is none.
template <class T> T* control(const QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found)
        throw std::runtime_error("no control named " + name.toStdString());
    return found;
}

// The control of a numbered row, `index` counted from 0 ("SB_S", 0 is SB_S1).
template <class T> T* control(const QObject& window, const char* row, int index) {
    return control<T>(window, QLatin1String(row) + QString::number(index + 1));
}

// A caption as the user reads it: the mnemonic marker "&" that only underlines the next letter
// is dropped, "&&" stands for one "&", and a lone "&" at the end is dropped, as Qt draws it.
inline QString withoutMnemonic(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && ++i == caption.size())
            break;
        plain += caption[i];
    }
    return plain;
}

} // namespace HelpZelvanni
