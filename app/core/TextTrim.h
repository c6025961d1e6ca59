// The trim of typed and stored values: blanks, control characters and DEL off both ends.
#pragma once

#include <QString>

namespace HelpZelvanni {

QString trimBlanksAndControls(const QString& text);

} // namespace HelpZelvanni
