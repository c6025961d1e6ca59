/*
 * Keeps what the program exchanged with its servers in memory, under one mutex and within a byte
 * bound. begin stamps a title and opens a Record with a fresh id. The Entry it returns shares one
 * Open among its copies, and the last copy to go calls close(id). add stamps each line, appends it
 * to its record and trims the oldest lines once the total passes the bound. text renders one
 * section in start order.
 */
#include "Diagnostics.h"

#include <algorithm>

namespace HelpZelvanni {

// Copies of an Entry share one Open through shared_ptr, and Open itself cannot be copied, so close
// runs once, when the last handle is destroyed.
struct Diagnostics::Entry::Open {
    Diagnostics* record;
    quint64 id;
    Open(Diagnostics* r, quint64 i) : record(r), id(i) {}
    ~Open() { record->close(id); }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
};

Diagnostics::Entry::Entry(Diagnostics* record, quint64 id)
    : m_record(record), m_open(std::make_shared<Open>(record, id)) {}

// A default Entry has neither record nor Open, so this null check also keeps m_open from being
// dereferenced.
void Diagnostics::Entry::add(const QString& line) const {
    if (m_record)
        m_record->add(m_open->id, line);
}

Diagnostics::Diagnostics(qsizetype maxBytes, Clock clock)
    : m_maxBytes(maxBytes), m_clock(std::move(clock)) {}

Diagnostics& Diagnostics::run() {
    static Diagnostics record;
    return record;
}

Diagnostics::Entry Diagnostics::begin(Section section, const QString& title) {
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QString stamped = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + title;
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and are never reset, not even by clear, so a handle left over from before a
    // clear matches no record.
    const quint64 id = m_nextId++;
    m_records.push_back(Record{id, section, stamped, {}});
    return Entry(this, id);
}

QString Diagnostics::stamp() const {
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("HH:mm:ss.zzz"));
}

void Diagnostics::add(quint64 id, const QString& line) {
    QString text = stamp() + QStringLiteral("   ") + line;
    // Bytes count UTF-16 code units times two: a stamped line of 30 characters counts 60.
    const auto bytes = static_cast<qsizetype>(text.size() * qsizetype{sizeof(QChar)});
    std::lock_guard lock(m_mutex);
    const auto at = std::find_if(m_records.begin(), m_records.end(),
                                 [id](const Record& r) { return r.id == id; });
    if (at == m_records.end())
        return; // cleared meanwhile
    at->lines.push_back(Line{std::move(text), bytes});
    m_bytes += bytes;
    trim();
}

void Diagnostics::close(quint64 id) {
    std::lock_guard lock(m_mutex);
    const auto at = std::find_if(m_records.begin(), m_records.end(),
                                 [id](const Record& r) { return r.id == id; });
    if (at == m_records.end())
        return;
    at->open = false;
    // A closed entry that never had lines stays, so its title still shows in text.
    if (at->lines.empty() && at->dropped > 0)
        m_records.erase(at); // nothing of it is left to read
}

// The oldest entries lose their oldest lines first; an entry still being fed keeps its title, so
// what arrives later is still read under it.
void Diagnostics::trim() {
    // With a 100-byte bound, a 120-byte total and oldest lines of 30 and 40 bytes, only the
    // 30-byte line goes, because 90 fits.
    for (auto r = m_records.begin(); m_bytes > m_maxBytes && r != m_records.end();) {
        while (m_bytes > m_maxBytes && !r->lines.empty()) {
            m_bytes -= r->lines.front().bytes;
            r->lines.pop_front();
            ++r->dropped;
            ++m_dropped;
        }
        if (r->lines.empty() && !r->open)
            r = m_records.erase(r);
        else
            ++r;
    }
}

QString Diagnostics::text(Section section) const {
    std::lock_guard lock(m_mutex);
    QString out;
    for (const Record& r : m_records) {
        if (r.section != section)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += r.title + QLatin1Char('\n');
        if (r.dropped > 0)
            out += QStringLiteral("    (%1 righe precedenti scartate per il limite di memoria)\n")
                       .arg(r.dropped);
        for (const Line& line : r.lines)
            out += QStringLiteral("    ") + line.text + QLatin1Char('\n');
    }
    return out;
}

qint64 Diagnostics::droppedLines() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void Diagnostics::clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_bytes = 0;
    m_dropped = 0;
}

} // namespace HelpZelvanni
