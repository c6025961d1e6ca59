/*
 * Looks for the first active intervention that mentions a reference or a category. Each non-blank
 * needle becomes a case-insensitive, whole-word pattern, and the interventions are searched in the
 * order given.
 */
#include "ActiveInterventions.h"

#include <QRegularExpression>

namespace HelpZelvanni {

namespace {

// A code like "PC-01" must not match inside "PC-012": letters and digits around it end a match.
QRegularExpression wholeWord(const QString& needle) {
    // The needle is escaped, so its punctuation matches literally: "PC-01" matches in "guasto
    // pc-01." but not in "PC-012".
    return QRegularExpression(
        QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(needle) +
            QStringLiteral("(?![\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

std::optional<ActiveIntervention>
findNamingIntervention(const std::vector<ActiveIntervention>& interventions,
                       const QString& reference, const QString& category) {
    std::vector<QRegularExpression> needles;
    for (const QString& n : {reference.trimmed(), category.trimmed()})
        if (!n.isEmpty())
            needles.push_back(wholeWord(n));
    // Interventions form the outer loop, so an earlier intervention matched by the category wins
    // over a later one matched by the reference.
    for (const ActiveIntervention& i : interventions)
        for (const QRegularExpression& re : needles)
            for (const QString* text : {&i.title, &i.description, &i.project})
                if (re.match(*text).hasMatch())
                    return i;
    return std::nullopt;
}

} // namespace HelpZelvanni
