/*
 * Keeps each unsent message as a pair of files in an Outbox folder: the wire bytes in <id>.eml,
 * and the envelope with its retry state as JSON in <id>.json. Each file is written through
 * QSaveFile, so a reader sees a file whole or not at all. put writes the .eml before the .json,
 * and remove marks the .json delivered before deleting anything. This lets entries tell a broken
 * pair from a finished one and complete interrupted removals while it scans. OutboxSlot ties one
 * form to one id, so that its resends overwrite the same pair.
 */
#include "Outbox.h"

#include "MailLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>

namespace HelpZelvanni {

namespace {

const QString kFolderName = QStringLiteral("Outbox");
const QString kEml = QStringLiteral(".eml");
const QString kJson = QStringLiteral(".json");

// Written beside the final name, flushed and renamed: the file is either whole or not there.
QString writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // commit renames the temporary file over path only when every step succeeded. Otherwise the
    // temporary file is discarded and any earlier file at path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return file.errorString();
    return {};
}

QByteArray stateJson(const OutboxEntry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("from"), e.from);
    o.insert(QStringLiteral("to"), QJsonArray::fromStringList(e.to));
    o.insert(QStringLiteral("created"), e.created.toString(Qt::ISODate));
    o.insert(QStringLiteral("attempts"), e.attempts);
    o.insert(QStringLiteral("lastError"), e.lastError);
    o.insert(QStringLiteral("subject"), e.subject);
    // The delivered flag is written only when true, so readState reads its absence as false.
    if (e.delivered)
        o.insert(QStringLiteral("delivered"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QString readState(const QByteArray& json, OutboxEntry& e) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Bad JSON or a document that is not an object is reported with the parser's message, and e is
    // left untouched.
    if (!doc.isObject())
        return QStringLiteral("il file .json non è leggibile (%1)").arg(error.errorString());
    const QJsonObject o = doc.object();
    e.from = o.value(QStringLiteral("from")).toString();
    const QJsonValue to = o.value(QStringLiteral("to"));
    // Empty or non-string recipients are dropped, so a "to" holding only such values counts as
    // missing below.
    for (const QJsonValue& v : to.toArray())
        if (!v.toString().isEmpty())
            e.to << v.toString();
    e.created = QDateTime::fromString(o.value(QStringLiteral("created")).toString(), Qt::ISODate);
    e.attempts = o.value(QStringLiteral("attempts")).toInt();
    e.lastError = o.value(QStringLiteral("lastError")).toString();
    e.subject = o.value(QStringLiteral("subject")).toString();
    e.delivered = o.value(QStringLiteral("delivered")).toBool();
    // The other fields are filled in before these checks, so the caller still gets the subject and
    // times of an entry reported as broken.
    if (e.from.isEmpty())
        return QStringLiteral("il file .json non indica il mittente (\"from\")");
    if (e.to.isEmpty())
        return QStringLiteral("il file .json non indica i destinatari (\"to\")");
    return {};
}

} // namespace

Outbox::Outbox(const QString& programFolder)
    : m_folder(QDir(programFolder).filePath(kFolderName)) {}

QString Outbox::emlPath(const QString& id) const {
    return QDir(m_folder).filePath(id + kEml);
}
QString Outbox::jsonPath(const QString& id) const {
    return QDir(m_folder).filePath(id + kJson);
}

QString Outbox::newId(const QDateTime& now) {
    // The id is the UTC time to the second as "yyyyMMdd-HHmmss-", followed by the first eight hex
    // digits of a random UUID. Ids from different seconds therefore sort in creation order, and
    // the suffix tells apart ids made in the same second.
    return now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QUuid::createUuid().toString(QUuid::Id128).left(8);
}

QString Outbox::put(const QString& id, const WireMail& mail, const QDateTime& created, int attempts,
                    const QString& lastError) const {
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("la cartella %1 non si può creare")
            .arg(QDir::toNativeSeparators(m_folder));
    // The .eml is written first, so once the .json exists its message bytes are already complete.
    if (const QString e = writeAtomically(emlPath(id), mail.bytes); !e.isEmpty())
        return e;
    OutboxEntry entry;
    entry.id = id;
    entry.from = mail.envelopeFrom;
    entry.to = mail.envelopeTo;
    entry.created = created;
    entry.attempts = attempts;
    entry.lastError = lastError;
    entry.subject = mail.subject;
    // Calling put again with the same id replaces both files of the earlier pair.
    return record(entry);
}

QString Outbox::record(const OutboxEntry& entry) const {
    return writeAtomically(jsonPath(entry.id), stateJson(entry));
}

QList<OutboxEntry> Outbox::entries() const {
    const QDir dir(m_folder);
    QStringList ids;
    for (const QString& name :
         dir.entryList({QStringLiteral("*.eml"), QStringLiteral("*.json")}, QDir::Files)) {
        // A base name seen under both extensions is listed once, so each id is visited once
        // whichever halves exist.
        const QString id = QFileInfo(name).completeBaseName();
        if (!ids.contains(id))
            ids << id;
    }
    QList<OutboxEntry> list;
    for (const QString& id : ids) {
        OutboxEntry e;
        e.id = id;
        QFile json(jsonPath(id));
        const bool hasEml = QFileInfo(emlPath(id)).isFile();
        if (!json.exists()) {
            e.problem = QStringLiteral("manca il file %1.json con i destinatari").arg(id);
        } else if (!json.open(QIODevice::ReadOnly)) {
            e.problem = QStringLiteral("il file %1.json non si può leggere").arg(id);
        } else {
            e.problem = readState(json.readAll(), e);
            // A state marked delivered means a removal stopped after its first step. The removal
            // is finished here and the entry is not listed.
            if (e.problem.isEmpty() && e.delivered) {
                json.close();
                remove(id);
                continue;
            }
            if (e.problem.isEmpty() && !hasEml)
                e.problem = QStringLiteral("manca il file %1.eml con il messaggio").arg(id);
        }
        // The subject falls back to the raw Subject header of the .eml, as headerOf returns it.
        // This covers half pairs and states without a subject.
        if (hasEml && e.subject.isEmpty())
            e.subject = QString::fromUtf8(headerOf(bytes(id), "Subject"));
        // Without a readable creation time, the file's birth time is used, taken from the .eml
        // when there is one.
        if (!e.created.isValid())
            e.created = QFileInfo(hasEml ? emlPath(id) : jsonPath(id)).birthTime();
        list << e;
    }
    // Oldest first, with the id breaking ties between equal times.
    std::sort(list.begin(), list.end(), [](const OutboxEntry& a, const OutboxEntry& b) {
        return a.created != b.created ? a.created < b.created : a.id < b.id;
    });
    return list;
}

// Counts only entries without a problem. Because it goes through entries, it also completes
// removals that were cut short.
int Outbox::waiting() const {
    const QList<OutboxEntry> all = entries();
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [](const OutboxEntry& e) { return e.problem.isEmpty(); }));
}

QByteArray Outbox::bytes(const QString& id) const {
    QFile file(emlPath(id));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Outbox::remove(const QString& id) const {
    QFile state(jsonPath(id));
    // The delivered flag is set only when the state parses; a missing or unreadable .json skips
    // this step and the files are deleted directly. If writing the flag fails, nothing is deleted
    // and false is returned.
    if (state.open(QIODevice::ReadOnly)) {
        OutboxEntry e;
        e.id = id;
        if (readState(state.readAll(), e).isEmpty() && !e.delivered) {
            e.delivered = true;
            if (!record(e).isEmpty())
                return false;
        }
    }
    // A file already gone counts as removed, so calling remove again on a partial removal
    // succeeds.
    const bool eml = !QFile::exists(emlPath(id)) || QFile::remove(emlPath(id));
    const bool json = !QFile::exists(jsonPath(id)) || QFile::remove(jsonPath(id));
    return json && eml;
}

QString OutboxSlot::settle(const WireMail& mail, const QString& error, int attempts) {
    if (error.isEmpty()) {
        // On success the form's earlier queued copy is removed and the slot forgets its id; the
        // result of remove is not checked.
        if (!m_id.isEmpty())
            m_outbox.remove(m_id);
        m_id.clear();
        return {};
    }
    // Reusing the slot's id makes put overwrite the earlier pair, so one form keeps at most one
    // queued message. Each save also sets created to the current time.
    const QString id = m_id.isEmpty() ? Outbox::newId(QDateTime::currentDateTime()) : m_id;
    const QString problem = m_outbox.put(id, mail, QDateTime::currentDateTime(), attempts, error);
    // When the pair cannot be written, m_id keeps its earlier value and the report asks the user
    // to keep the window open.
    if (!problem.isEmpty()) {
        qCWarning(lcMail) << "message not kept in the outbox:" << problem;
        return QStringLiteral("\n\nAttenzione: la richiesta non è stata conservata (%1). Non "
                              "chiuda questa finestra e la invii di nuovo più tardi.")
            .arg(problem);
    }
    m_id = id;
    return outboxKeptSentence();
}

QString outboxKeptSentence() {
    return QStringLiteral(
        "\n\nLa richiesta è stata conservata e verrà inviata automaticamente appena il server di "
        "posta la accetta: può chiudere questa finestra. Se la invia di nuovo da qui, sostituisce "
        "quella conservata.");
}

} // namespace HelpZelvanni
