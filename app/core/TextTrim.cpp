/*
 * Strips every code unit up to 32, and DEL, from both ends of a string, leaving the inside
 * untouched.
 */
#include "TextTrim.h"

namespace HelpZelvanni {
namespace {

bool isBlankOrControl(QChar c) {
    // Only ASCII blanks and controls count, so a no-break space (160) is kept.
    return c.unicode() <= 32 || c.unicode() == 127;
}

} // namespace

QString trimBlanksAndControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace HelpZelvanni
