/*
 * Sends the queued pairs one by one under an exclusive flock on Outbox/.lock, removing each pair
 * the server accepted and recording the attempt count and error on the others. OutboxScheduler
 * runs flushOutbox on a worker thread and brings the report back to its own thread through a
 * queued call. It then plans the next run from a growing list of pauses. A file-system watcher,
 * debounced by m_settle, notices messages added between runs. m_running and m_again keep runs from
 * overlapping: a request made during a run is held and started when that run reports.
 */
#include "OutboxDelivery.h"

#include "MailLog.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace HelpZelvanni {

namespace {

const QString kLockName = QStringLiteral(".lock");

// An advisory lock on a file of the folder. The system drops it when the holder ends, however it
// ends, so a program killed half-way never leaves the outbox locked; the file itself stays.
class FolderLock {
public:
    explicit FolderLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // LOCK_NB makes the call return at once instead of waiting for the other holder.
    bool tryLock() { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }

private:
    int m_fd;
};

} // namespace

FlushReport flushOutbox(const Outbox& outbox, const rSMTP& settings, DiagnosticLog* log,
                        const std::atomic<bool>* stop) {
    FlushReport report;
    QDir().mkpath(outbox.folder());
    FolderLock lock(QDir(outbox.folder()).filePath(kLockName));
    // When another process holds the lock, nothing is sent, and left gives the whole count, broken
    // entries included.
    if (!lock.tryLock()) {
        report.busy = true;
        report.left = static_cast<int>(outbox.entries().size());
        return report;
    }
    // entry is a copy, so raising its attempt count below changes only what record writes.
    for (OutboxEntry entry : outbox.entries()) {
        if (stop && *stop)
            break;
        FlushOutcome outcome{entry.id, entry.subject, false, entry.problem};
        if (entry.problem.isEmpty()) {
            WireMail mail;
            mail.envelopeFrom = entry.from;
            mail.envelopeTo = entry.to;
            mail.subject = entry.subject;
            mail.bytes = outbox.bytes(entry.id);
            // An empty .eml is reported but not counted as an attempt, since record runs only when
            // bytes were read.
            outcome.error = mail.bytes.isEmpty()
                                ? QStringLiteral("il file %1.eml è vuoto").arg(entry.id)
                                : sendMail(mail, settings, log);
            if (outcome.error.isEmpty()) {
                // A message the server accepted but that could not be removed is reported with the
                // error below rather than as sent.
                outcome.sent = outbox.remove(entry.id);
                if (!outcome.sent)
                    outcome.error =
                        QStringLiteral("inviata, ma non si può togliere dalla cartella");
            } else if (!mail.bytes.isEmpty()) {
                ++entry.attempts;
                entry.lastError = outcome.error;
                // A failure to write the state is not reported; the message stays queued with its
                // old count.
                outbox.record(entry);
            }
        }
        qCDebug(lcMail).noquote() << "outbox" << entry.id << outcomeLine(outcome);
        report.outcomes << outcome;
    }
    // Counted again at the end, so pairs removed or finished during the run are left out.
    report.left = static_cast<int>(outbox.entries().size());
    return report;
}

QString outcomeLine(const FlushOutcome& outcome) {
    const QString subject =
        outcome.subject.isEmpty() ? QStringLiteral("(senza oggetto)") : outcome.subject;
    if (outcome.sent)
        return subject + QStringLiteral(": inviata");
    return subject + QStringLiteral(": non inviata (") + outcome.error + u')';
}

OutboxScheduler::OutboxScheduler(const QString& programFolder, const rSMTP& settings,
                                 QObject* parent)
    : QObject(parent), m_outbox(programFolder), m_programFolder(programFolder),
      m_settings(settings) {
    // m_timer carries the next scheduled run. m_settle waits 200 ms after the last folder change,
    // so a pair written as several files is looked at once.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &OutboxScheduler::flushNow);
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &OutboxScheduler::outboxChanged);
    // watchFolder runs on every change, so the watch moves to the Outbox folder as soon as it is
    // created.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchFolder();
        m_settle.start();
    });
    watchFolder();
}

// The outbox folder once it exists; the program folder until then, to see it made.
void OutboxScheduler::watchFolder() {
    const QString outbox = m_outbox.folder();
    const QStringList watched = m_watcher.directories();
    if (watched.contains(outbox))
        return;
    // Once the Outbox folder can be watched, the program folder is dropped from the watch. Until
    // then, the program folder is watched for the Outbox folder's creation.
    if (QDir(outbox).exists() && m_watcher.addPath(outbox))
        m_watcher.removePath(m_programFolder);
    else if (!watched.contains(m_programFolder))
        m_watcher.addPath(m_programFolder);
}

void OutboxScheduler::outboxChanged() {
    if (m_running)
        return; // the run under way reports when it ends
    const int now = waiting();
    if (now != m_reported) {
        m_reported = now;
        emit waitingChanged(now);
    }
    // As after a run: only messages that can be sent call for one.
    if (!m_timer.isActive() && m_outbox.waiting() > 0)
        scheduleNext();
}

void OutboxScheduler::scheduleNext() {
    // The index stops at the last pause: m_pause values 0, 1, 2 and 3 give 1, 2, 5 and 10 minutes,
    // and 4 or more give 30.
    m_timer.start(pauses().at(std::min<qsizetype>(m_pause, pauses().size() - 1)));
    ++m_pause;
}

std::optional<std::chrono::milliseconds> OutboxScheduler::nextRun() const {
    if (!m_timer.isActive())
        return std::nullopt;
    return m_timer.remainingTimeAsDuration();
}

OutboxScheduler::~OutboxScheduler() {
    m_stopping = true;
    // m_stopping makes flushOutbox end before its next message, and wait then joins the worker.
    if (m_thread)
        m_thread->wait(); // the message under way at most: it ends within the delivery's time-outs
}

const QList<std::chrono::minutes>& OutboxScheduler::pauses() {
    using namespace std::chrono_literals;
    static const QList<std::chrono::minutes> list{1min, 2min, 5min, 10min, 30min};
    return list;
}

void OutboxScheduler::start() {
    m_pause = 0;
    flushNow();
}

void OutboxScheduler::flushNow() {
    if (m_running) {
        m_again = true;
        return;
    }
    m_timer.stop();
    m_running = true;
    // The previous worker has already posted its report by now; wait only joins it before reset
    // drops it.
    if (m_thread)
        m_thread->wait();
    m_thread.reset(QThread::create([this] {
        const FlushReport report = flushOutbox(m_outbox, m_settings, nullptr, &m_stopping);
        // The report is copied into the lambda, so finished runs on this object's thread and not
        // on the worker's.
        QMetaObject::invokeMethod(
            this, [this, report] { finished(report); }, Qt::QueuedConnection);
    }));
    m_thread->start();
}

void OutboxScheduler::finished(const FlushReport& report) {
    m_running = false;
    bool anySent = false;
    for (const FlushOutcome& o : report.outcomes)
        anySent = anySent || o.sent;
    if (anySent)
        m_pause = 0; // the server is back: the next message need not wait long
    emit flushed(report);
    m_reported = waiting();
    emit waitingChanged(m_reported);
    // A flushNow that arrived during the run starts a new run right away, bypassing the schedule.
    if (m_again) {
        m_again = false;
        flushNow();
        return;
    }
    // Only sendable entries schedule another run. The pauses keep growing until a message goes out
    // or start resets them.
    if (m_outbox.waiting() > 0)
        scheduleNext();
}

} // namespace HelpZelvanni
