// Opening the active-interventions window on 10 000 active interventions of one company, from
// the click to the rows painted, and the heap it holds while open, beside the query alone (the
// data module opening its connection and query, no window). The reference server runs on
// 127.0.0.1 on a database made from the demo schema and the query benchmark's data, cut to
// 10 000 interventions.
#include "FindControl.h"
#include "TFDM_QN7Zelvanni.h"
#include "TFincident.h"

#include "Application.h"
#include "TXZRKPanel.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <stdexcept>

using namespace HelpZelvanni;

namespace {

// This replaces every occurrence of "100000" in the data script.
constexpr int kInterventions = 10000;

class BenchServer {
public:
    // Writes a copy of the data script with the count cut to kInterventions into a temporary
    // folder, then starts the server on a new SQLite file there, initialised from the schema and
    // that copy.
    BenchServer() {
        QFile data(QStringLiteral(HZ_BENCH_DATA));
        if (!data.open(QIODevice::ReadOnly))
            throw std::runtime_error("benchmark data not found");
        QByteArray sql = data.readAll();
        sql.replace("100000", QByteArray::number(kInterventions));
        QFile cut(m_dir.filePath(QStringLiteral("data.sql")));
        // A short write counts as a failure just like a failed open.
        if (!cut.open(QIODevice::WriteOnly) || cut.write(sql) != sql.size())
            throw std::runtime_error("cannot write the benchmark data");
        // The file is closed so its contents are flushed before the server reads it.
        cut.close();
        // With port 0 the server picks a port and reports it on its first line of standard output.
        m_process.start(QStringLiteral(HZ_SERVER_EXE),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                         m_dir.filePath(QStringLiteral("bench.sqlite")),
                         QStringLiteral("--init-sql"), QStringLiteral(HZ_SCHEMA_SQL),
                         QStringLiteral("--init-sql"), cut.fileName()});
        QByteArray line;
        // Output is gathered until a newline arrives or 60 seconds pass with nothing new.
        while (!line.contains('\n') && m_process.waitForReadyRead(60000))
            line += m_process.readAllStandardOutput();
        if (!line.startsWith("LISTENING "))
            throw std::runtime_error("the server did not start");
        // "LISTENING " is 10 characters long, so "LISTENING 41234\n" yields 41234.
        m_port = line.mid(10).trimmed().toInt();
    }
    // The server gets 5 seconds to exit. m_process is destroyed before m_dir, so the folder is
    // removed only after the process object is gone.
    ~BenchServer() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// main sets this only while the benchmarks run; context() dereferences it.
BenchServer* g_server = nullptr;

// glibc's count of heap bytes currently allocated; the benchmarks take the difference around one
// open.
std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Only the program folder and the server host and port are set; everything else keeps its default.
InterventionsContext context(const QString& folder) {
    InterventionsContext c;
    c.programFolder = folder;
    c.servers.cloudDbHost = QStringLiteral("127.0.0.1");
    c.servers.cloudDbPort = g_server->port();
    return c;
}

void BM_QueryAlone(benchmark::State& state) {
    const ServerConfig servers = context({}).servers;
    double held = 0;
    int rows = 0;
    for (auto _ : state) {
        // The heap is measured from before the data module exists to after its query is open. The
        // figure reported is from the last iteration.
        const std::size_t before = heapInUse();
        auto dm = std::make_unique<TFDM_QN7Zelvanni>(servers);
        dm->CDBConnection.Open();
        const QString outcome = dm->getInterventi(QStringLiteral("01234567890"));
        rows = dm->CDBQryInterventi.RecordCount();
        held = static_cast<double>(heapInUse() - before);
        // Checks and teardown are paused, so only creating the module, opening the connection and
        // running the query are timed.
        state.PauseTiming();
        if (!outcome.isEmpty())
            state.SkipWithError(outcome.toStdString().c_str());
        dm->CDBConnection.Close();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["heap_MiB"] = held / (1024.0 * 1024.0);
}

void BM_OpenWindow(benchmark::State& state) {
    QTemporaryDir folder;
    QFile ini(QDir(folder.path()).filePath(QStringLiteral("AssDefault.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write AssDefault.ini");
    // The window reads the company id from this file; the lines end in CRLF.
    ini.write("[Dati]\r\nIdAzienda=01234567890\r\n");
    ini.close();
    double held = 0;
    int rows = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto window = std::make_unique<TFincident>(context(folder.path()));
        window->initForm(ini.fileName());
        window->show();
        // Painting the window draws the grid's visible rows.
        benchmark::DoNotOptimize(window->grab());
        held = static_cast<double>(heapInUse() - before);
        state.PauseTiming();
        // A hidden grid marks a failed open; the panel's caption carries the message reported as
        // the error.
        if (control<QTableView>(*window, "DBGrid")->isHidden())
            state.SkipWithError(
                control<Kit::TXZRKPanel>(*window, "pGrid")->Caption().toStdString().c_str());
        rows = control<QTableView>(*window, "DBGrid")->model()->rowCount();
        window->reject();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["heap_MiB"] = held / (1024.0 * 1024.0);
}

// Neither benchmark calls UseRealTime, so the timings are the main thread's CPU time.
BENCHMARK(BM_QueryAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Qt uses the offscreen platform, needing no display, unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is created before any window, and before benchmark::Initialize takes
    // its own flags.
    Kit::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        // One server serves all benchmarks. If it fails to start, none run and the exit code is 1.
        BenchServer server;
        g_server = &server;
        benchmark::RunSpecifiedBenchmarks();
        // The pointer is cleared before the server is destroyed at the end of the try block.
        g_server = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
