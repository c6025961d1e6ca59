// What the program said to its servers during this run, for the "Diagnostica" window: each mail
// attempt, each update pass and each cloud database link, one entry each, a time stamp on every
// line. Kept in memory only and bounded: past the limit the oldest lines go first. Fed from any
// thread. The feeders mask credentials before a line arrives here; nothing is written to disk.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace HelpZelvanni {

class Diagnostics {
public:
    enum class Section { Mail, Update, CloudDb };

    // A few MiB of text: a long run with a retrying outbox stays well inside it.
    static constexpr qsizetype kDefaultMaxBytes = qsizetype{4} << 20;

    using Clock = std::function<QDateTime()>;
    explicit Diagnostics(qsizetype maxBytes = kDefaultMaxBytes, Clock clock = {});
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // The record of this run, which the mail, the update pass and the cloud links feed.
    static Diagnostics& run();

    // One exchange (an attempt, a pass, a link); lines go to it until the handle is dropped.
    // Handles may be copied across threads; the record must outlive them.
    class Entry {
    public:
        Entry() = default;
        void add(const QString& line) const;
        explicit operator bool() const { return m_record != nullptr; }

    private:
        friend class Diagnostics;
        struct Open;
        Entry(Diagnostics* record, quint64 id);
        Diagnostics* m_record = nullptr;
        std::shared_ptr<Open> m_open; // the last copy closes the entry
    };

    Entry begin(Section section, const QString& title);

    // The section's entries, each a title line and its lines "hh:mm:ss.zzz text"; empty when
    // nothing happened.
    QString text(Section section) const;
    // Lines dropped to keep within the bound since the run started.
    qint64 droppedLines() const;
    qsizetype maxBytes() const { return m_maxBytes; }
    void clear();

private:
    struct Line {
        QString text;
        qsizetype bytes;
    };
    struct Record {
        quint64 id;
        Section section;
        QString title;
        std::deque<Line> lines;
        qint64 dropped = 0;
        bool open = true;
    };

    void add(quint64 id, const QString& line);
    void close(quint64 id);
    void trim(); // under m_mutex
    QString stamp() const;

    const qsizetype m_maxBytes;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    std::deque<Record> m_records; // in order of their start
    quint64 m_nextId = 1;
    qsizetype m_bytes = 0;
    qint64 m_dropped = 0;
};

} // namespace HelpZelvanni
