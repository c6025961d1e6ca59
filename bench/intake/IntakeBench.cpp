// The intake's throughput: COUNT request messages of about 20 KiB (a description of many lines
// and a base64 attachment) parsed only, then processed into a fresh demo database, one
// transaction each as in real use.
//   intake_bench sqlite FILE COUNT
//   intake_bench postgres CONNINFO COUNT   (an empty database; the demo tables are made in it)
#include "Database.h"
#include "Intake.h"
#include "IntakeMessages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace HelpZelvanni::Intake;
using Clock = std::chrono::steady_clock;

namespace {

// All messages are built before either timed phase. Each one differs from the others only by its
// number in the id and the subject.
std::vector<std::string> messages(int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    const std::string line =
        "Descrizione del problema riscontrato sulla postazione, riga di testo.";
    // 6000 base64 characters decode to 4500 bytes, 3 bytes for every 4 characters.
    const std::string attachment(6000, 'Q'); // base64 text, 4.5 KB decoded
    for (int n = 0; n < count; ++n) {
        IntakeTest::ClientMessage m;
        m.messageId = "bench-" + std::to_string(n) + "@client.example";
        m.subject = "Zelvanni S.r.l. Help-Desk, richiesta: Problema numero " + std::to_string(n);
        // 200 lines of 69 characters give 13 800 characters. Together with the 6000 of the
        // attachment they make up most of the roughly 20 KiB per message.
        m.description.assign(200, line);
        m.attachments = {{"log.txt", attachment}};
        out.push_back(m.wire());
    }
    return out;
}

// steady_clock is used so that changes to the wall clock cannot bend the timings.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "uso: intake_bench sqlite FILE COUNT | postgres CONNINFO COUNT\n";
        return 2;
    }
    const std::string backend = argv[1];
    const std::string target = argv[2];
    // atoi yields 0 for a count that is not a number, and then no messages are built.
    const int count = std::atoi(argv[3]);
    const char* source = std::getenv("HZ_SOURCE_DIR");
    const std::filesystem::path root = source != nullptr ? source : ".";
    // The schema script is listed before the data script, because the data fills the tables the
    // schema creates.
    const std::vector<std::filesystem::path> scripts = {root / "server/demo/schema.sql",
                                                        root / "server/demo/data.sql"};

    const std::vector<std::string> raw = messages(count);
    std::size_t bytes = 0;
    for (const std::string& m : raw) {
        bytes += m.size();
    }

    // The first phase touches no database: it only parses the MIME text and reads the request
    // block.
    auto start = Clock::now();
    std::size_t checksum = 0;
    for (const std::string& m : raw) {
        const MimeMessage message = parseMimeMessage(m);
        // Summing the description lengths uses each parse result, and the sum is printed as
        // "controllo".
        checksum += readRequest(message.subject, message.text).description.size();
    }
    const double parseSeconds = secondsSince(start);

    std::unique_ptr<IntakeStore> store;
    // Any backend other than "postgres" is treated as a SQLite file path.
    if (backend == "postgres") {
        Kestova::CloudDb::Server::Database::initPostgres(target, scripts);
        store = openPostgresStore(target);
    } else {
        // The old file is deleted so each run processes into a fresh demo database.
        std::filesystem::remove(target);
        Kestova::CloudDb::Server::Database::createFromScripts(target, scripts);
        store = openSqliteStore(target);
    }
    IntakeSettings settings;
    // Attachments are saved under a temporary folder, which is emptied before and after the timed
    // phase.
    settings.attachmentsDir = std::filesystem::temp_directory_path() / "hz-intake-bench-allegati";
    std::filesystem::remove_all(settings.attachmentsDir);
    Intake intake(*store, settings);
    start = Clock::now();
    int created = 0;
    for (const std::string& m : raw) {
        created += intake.process(m).kind == Outcome::Kind::Created ? 1 : 0;
    }
    const double processSeconds = secondsSince(start);
    std::filesystem::remove_all(settings.attachmentsDir);

    std::printf("%s: %d messaggi, %.1f KiB in media (controllo %zu)\n", backend.c_str(), count,
                static_cast<double>(bytes) / count / 1024, checksum);
    std::printf("  solo lettura MIME e blocco: %.3f s, %.0f messaggi/s\n", parseSeconds,
                count / parseSeconds);
    std::printf("  elaborazione nel database:  %.3f s, %.0f messaggi/s (%d interventi creati)\n",
                processSeconds, count / processSeconds, created);
    // The exit code is 0 only when every message created an intervention.
    return created == count ? 0 : 1;
}
