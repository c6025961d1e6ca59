// Sending what waits in the outbox: one attempt per message, under a lock on the folder so two
// copies of the program never send the same message; a message leaves the outbox only once the
// server has accepted it. And the background schedule of the running program.
#pragma once

#include "Outbox.h"
#include "SmtpDelivery.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace HelpZelvanni {

struct FlushOutcome {
    QString id;
    QString subject;
    bool sent = false;
    QString error; // the delivery's error text, or why the pair cannot be sent
};

struct FlushReport {
    bool busy = false; // another program holds the outbox
    QList<FlushOutcome> outcomes;
    int left = 0; // entries still in the outbox at the end, broken ones included
};

// Blocks while it sends; run it off the user-interface thread. When `stop` turns true it ends
// after the message under way.
FlushReport flushOutbox(const Outbox& outbox, const rSMTP& settings, DiagnosticLog* log,
                        const std::atomic<bool>* stop = nullptr);

// One line per message for the command line and the log, e.g. "Oggetto: inviata".
QString outcomeLine(const FlushOutcome& outcome);

// Flushes in the background: at `start` (the first run right away), then again after growing
// pauses while messages wait, and at once on `flushNow`. Emits `waitingChanged` after each run,
// and when a message arrives in the outbox between runs (a form kept it, or it was dropped there
// by hand), which also puts a run on the schedule if none is.
class OutboxScheduler : public QObject {
    Q_OBJECT
public:
    OutboxScheduler(const QString& programFolder, const rSMTP& settings, QObject* parent = nullptr);
    ~OutboxScheduler() override;

    void start();
    void flushNow();
    // Every entry, the ones that cannot be sent included: the user must see those too.
    int waiting() const { return static_cast<int>(m_outbox.entries().size()); }
    bool running() const { return m_running; }
    // Time to the next run on the schedule; none when none is.
    std::optional<std::chrono::milliseconds> nextRun() const;

    static const QList<std::chrono::minutes>& pauses();

signals:
    void waitingChanged(int waiting);
    void flushed(const FlushReport& report);

private:
    void finished(const FlushReport& report);
    void scheduleNext();
    void watchFolder();
    void outboxChanged();

    Outbox m_outbox;
    QString m_programFolder;
    rSMTP m_settings;
    QTimer m_timer;
    QFileSystemWatcher m_watcher;
    QTimer m_settle; // a message is several files: one look after they are all in place
    int m_reported = -1;
    int m_pause = 0;
    bool m_running = false;
    bool m_again = false;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace HelpZelvanni
