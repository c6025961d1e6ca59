/*
 * Builds a link observer that writes one cloud connection's traffic into a diagnostics record. The
 * returned lambda keeps its entry in a shared_ptr, so every copy of the observer writes to the
 * same entry. A Connecting event starts a new entry titled with the host text and `who`. Lines and
 * streams are then appended with direction marks, and Closed ends the entry.
 */
#include "CloudDbTrace.h"

#include <memory>

namespace HelpZelvanni {

using Kestova::CloudDb::LinkEvent;

Kestova::CloudDb::LinkObserver cloudDbTrace(const QString& who, Diagnostics& record) {
    // Each connection starts an entry of its own; the transport calls on one thread at a time.
    auto entry = std::make_shared<Diagnostics::Entry>();
    // `record` is captured by reference, so it must outlive every copy of the observer.
    return [entry, who, &record](LinkEvent event, std::string_view text) {
        const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        switch (event) {
        // A reconnection through the same observer replaces the entry, so each connection gets an
        // entry of its own.
        case LinkEvent::Connecting:
            *entry = record.begin(Diagnostics::Section::CloudDb,
                                  QStringLiteral("Database cloud %1, %2").arg(line, who));
            entry->add(QStringLiteral("* connessione a ") + line);
            break;
        case LinkEvent::LineSent:
            entry->add(QStringLiteral("> ") + line);
            break;
        case LinkEvent::LineReceived:
            entry->add(QStringLiteral("< ") + line);
            break;
        // For streams, only the text the transport passes is written, in brackets after "dati:".
        case LinkEvent::StreamSent:
            entry->add(QStringLiteral("> [dati: ") + line + QLatin1Char(']'));
            break;
        case LinkEvent::StreamReceived:
            entry->add(QStringLiteral("< [dati: ") + line + QLatin1Char(']'));
            break;
        case LinkEvent::Failed:
            entry->add(QStringLiteral("Errore: ") + line);
            break;
        // After the closing line the entry is reset to a default one, so the next Connecting
        // starts fresh.
        case LinkEvent::Closed:
            entry->add(QStringLiteral("* connessione chiusa"));
            *entry = {};
            break;
        }
    };
}

} // namespace HelpZelvanni
