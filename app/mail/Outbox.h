// The outbox: messages the mail server has not accepted yet, kept in the program folder as
// pairs `Outbox/<id>.eml` (the bytes as they go on the wire) and `Outbox/<id>.json` (envelope
// and state). Each file is written beside its final name and renamed into place, the .eml
// first: a pair is complete once its .json exists.
#pragma once

#include "MailWire.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace HelpZelvanni {

struct OutboxEntry {
    QString id;
    QString from;
    QStringList to;
    QDateTime created;
    int attempts = 0;
    QString lastError;
    QString subject;
    QString problem;        // why the pair cannot be sent (in Italian); empty when it can
    bool delivered = false; // accepted by the server; only the removal was left to do
};

class Outbox {
public:
    explicit Outbox(const QString& programFolder);

    QString folder() const { return m_folder; }
    QString emlPath(const QString& id) const;
    QString jsonPath(const QString& id) const;

    static QString newId(const QDateTime& now);

    // Writes the pair; returns the reason in Italian when it could not, empty on success.
    QString put(const QString& id, const WireMail& mail, const QDateTime& created, int attempts,
                const QString& lastError) const;
    // Rewrites the state of an entry after another attempt.
    QString record(const OutboxEntry& entry) const;

    // Every pair and every half pair, oldest first; broken ones carry their `problem`.
    QList<OutboxEntry> entries() const;
    // The complete, sendable entries.
    int waiting() const;

    QByteArray bytes(const QString& id) const;
    // Removes the pair: first its .json says "delivered" (one atomic step, after which the message
    // is no longer queued), then both files go. A removal cut short is finished by `entries`.
    bool remove(const QString& id) const;

private:
    QString m_folder;
};

// The sentence a form's failure report ends with once the message is kept.
QString outboxKeptSentence();

// What a request form keeps of its own queued message, so that sending again from the same form
// replaces it instead of adding a second one.
class OutboxSlot {
public:
    explicit OutboxSlot(const QString& programFolder) : m_outbox(programFolder) {}

    // After the attempts of one send: keeps the message when `error` is not empty, drops the
    // form's earlier copy when it is. Returns the sentence to add to the report.
    QString settle(const WireMail& mail, const QString& error, int attempts);
    QString queuedId() const { return m_id; }

private:
    Outbox m_outbox;
    QString m_id;
};

} // namespace HelpZelvanni
