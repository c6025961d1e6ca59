/*
 * Turns one raw message into database rows and attachment files, and drives that work over a
 * folder of .eml files or an IMAP mailbox. process checks the size, parses the MIME message and
 * the request, then hands both to record. record does all of its writes in one store transaction:
 * a Message-ID already in GATMessaggi stops it, the customer is found by VAT number, and then
 * either an activity is added to that customer's intervention or a new intervention is created.
 * The message row and any attachments are written before the commit. processMaildir and
 * processImap turn each Outcome into a log line, a count in Totals, and a move or a keyword, so
 * that only Failed messages come back on the next pass.
 */
#include "Intake.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>
#include <vector>

namespace HelpZelvanni::Intake {

namespace fs = std::filesystem;

namespace {

// The first `count` characters of UTF-8 text: the schema's lengths count characters.
std::string firstCharacters(const std::string& text, std::size_t count) {
    // Counts lead bytes only, meaning bytes not of the form 10xxxxxx, and cuts just before the
    // lead byte of character number count+1. For "àbc" with count 1, the two bytes of à bring
    // characters to 1; the lead byte of b then finds characters == 1, and the result is the two
    // bytes of "à". Text with count characters or fewer comes back whole.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Gives the current time in the local zone as "yyyy-mm-dd hh:mi:ss", the same form
// IntakeSettings::now must return. localtime_r is the POSIX thread-safe call, and the 19
// characters plus the terminator fit in the 32-byte buffer.
std::string localNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    localtime_r(&t, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

// A file name of the sender's that stays inside the intervention's folder.
std::string safeFileName(const std::string& name, std::size_t index) {
    // Replaces path separators and control characters with '_', so "../x" becomes ".._x" and
    // cannot leave the folder. A name left empty, "." or ".." becomes allegato-N, with N counting
    // from 1: the first attachment, at index 0, gets "allegato-1".
    std::string out;
    for (const char c : name) {
        out += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..") {
        out = "allegato-" + std::to_string(index + 1);
    }
    return out;
}

// Never overwrites a file. If folder/name exists it tries "2-name", then "3-name" and so on, and
// returns the first path that does not exist; for example "2-offerta.pdf" when "offerta.pdf" is
// already there.
fs::path freeName(const fs::path& folder, const std::string& name) {
    fs::path target = folder / name;
    for (int n = 2; fs::exists(target); ++n) {
        target = folder / (std::to_string(n) + "-" + name);
    }
    return target;
}

// Creates the folder if needed and renames the file into it under a free name. With a reason, it
// writes that reason to the moved file's name plus ".motivo", so a refused "a.eml" that landed as
// "2-a.eml" gets "2-a.eml.motivo". fs::rename throws filesystem_error on failure, and
// processMaildir does not catch it.
void moveInto(const fs::path& file, const fs::path& folder, const std::string* reason) {
    fs::create_directories(folder);
    const fs::path target = freeName(folder, file.filename().string());
    fs::rename(file, target);
    if (reason != nullptr) {
        std::ofstream(target.string() + ".motivo") << *reason << '\n';
    }
}

// Adds one to the Totals counter that matches the outcome's kind; each Kind has its own counter.
void tally(Intake::Totals& totals, const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Created:
        ++totals.created;
        break;
    case Outcome::Kind::ActivityAdded:
        ++totals.activities;
        break;
    case Outcome::Kind::AlreadyProcessed:
        ++totals.alreadyProcessed;
        break;
    case Outcome::Kind::Refused:
        ++totals.refused;
        break;
    case Outcome::Kind::Failed:
        ++totals.failed;
        break;
    }
}

} // namespace

std::string Outcome::describe() const {
    switch (kind) {
    case Kind::Created:
        return "elaborato: creato l'intervento " + std::to_string(intervention);
    case Kind::ActivityAdded:
        return "elaborato: aggiunta un'attività all'intervento " + std::to_string(intervention);
    case Kind::AlreadyProcessed:
        return "già elaborato in precedenza (stesso Message-ID): nulla di nuovo";
    case Kind::Refused:
        return "scartato: " + reason;
    case Kind::Failed:
        return "errore, da ritentare: " + reason;
    }
    // Reached only if kind holds a value outside the enumerators, since every case above returns.
    return {};
}

Intake::Intake(IntakeStore& store, IntakeSettings settings)
    : m_store(store), m_settings(std::move(settings)) {}

// Uses a test's clock when the settings provide one, otherwise the local clock. record takes the
// time once per message, so all rows of one message share the same timestamp.
std::string Intake::now() const {
    return m_settings.now ? m_settings.now() : localNow();
}

// An oversized message is refused before any parsing. MalformedMessage from the MIME reader and
// Refusal from readRequest become Refused with their text; record turns database and file errors
// into Failed by itself.
Outcome Intake::process(std::string_view raw) {
    if (raw.size() > m_settings.maxMessageBytes) {
        return {Outcome::Kind::Refused, 0,
                "messaggio di " + std::to_string(raw.size()) + " byte, oltre il limite di " +
                    std::to_string(m_settings.maxMessageBytes)};
    }
    try {
        const MimeMessage message = parseMimeMessage(raw);
        const Request request = readRequest(message.subject, message.text);
        return record(message, request);
    } catch (const MalformedMessage& e) {
        return {Outcome::Kind::Refused, 0, std::string("messaggio non valido: ") + e.what()};
    } catch (const Refusal& e) {
        return {Outcome::Kind::Refused, 0, e.what()};
    }
}

Outcome Intake::record(const MimeMessage& message, const Request& request) {
    std::vector<fs::path> written;
    try {
        // The duplicate check runs inside the transaction, so the Message-ID is looked up and
        // recorded under the same transaction. A Message-ID that is already stored rolls back with
        // nothing written.
        m_store.begin();
        if (!m_store.run("SELECT 1 FROM GATMessaggi WHERE message_id = ?", {message.messageId})
                 .empty()) {
            m_store.rollback();
            return {Outcome::Kind::AlreadyProcessed, 0, {}};
        }

        // The company: its open account with this VAT number (the lowest, if it has several).
        const auto accounts = m_store.run(
            "SELECT idconto, idstato FROM Clienti WHERE partitaiva = ? ORDER BY idconto",
            {request.vatNumber});
        std::optional<std::string> account;
        for (const Row& row : accounts) {
            // Takes the first row in idconto order whose idconto and idstato are both present and
            // whose idstato is below 10, the value this code treats as open. A non-numeric idstato
            // makes std::stol throw, which ends as Failed rather than Refused.
            if (row[0] && row[1] && std::stol(*row[1]) < 10) {
                account = row[0];
                break;
            }
        }
        // Checked after the loop so that two cases are told apart: no account at all with this VAT
        // number, or only accounts whose idstato is 10 or more or whose fields are NULL.
        if (accounts.empty()) {
            throw Refusal("Partita IVA " + request.vatNumber + " di nessun cliente");
        }
        if (!account) {
            throw Refusal("il conto del cliente con Partita IVA " + request.vatNumber +
                          " è chiuso o bloccato");
        }

        const std::string when = now();
        Outcome outcome{Outcome::Kind::Created, 0, {}};
        if (request.kind == RequestKind::Communication) {
            const std::string number = std::to_string(request.interventionNumber);
            // SQL substr counts from 1, so this takes 8 characters after the leading letter of
            // request_user_qn7. For a value C12345678.00, as the creation branch below writes it,
            // the result is the account 12345678.
            const auto found = m_store.run(
                "SELECT substr(request_user_qn7, 2, 8), sr_cust_tecnico FROM GATInterventi "
                "WHERE id = ?",
                {number});
            if (found.empty()) {
                throw Refusal("l'intervento " + number + " non esiste");
            }
            // The intervention must belong to an open account with the requester's VAT number. A
            // NULL account or an account of another customer is refused.
            if (!found[0][0] || m_store
                                    .run("SELECT 1 FROM Clienti WHERE idconto = ? AND "
                                         "partitaiva = ? AND idstato < 10",
                                         {found[0][0], request.vatNumber})
                                    .empty()) {
                throw Refusal("l'intervento " + number + " non è del cliente con Partita IVA " +
                              request.vatNumber);
            }
            // The next id is the highest id plus one, or 1 on an empty table. The aggregate always
            // yields one non-NULL row, and the transaction opened by begin is what keeps a second
            // intake from taking the same number.
            const std::string id =
                *m_store.run("SELECT COALESCE(MAX(id), 0) + 1 FROM GATattivita")[0][0];
            // The customer's message is work for the intervention's technician, planned at its
            // arrival, so the interventions window shows it as the next activity.
            m_store.run("INSERT INTO GATattivita (id, service_req_id_qn7, idtecnico, stato, "
                        "from_time, descrizione) VALUES (?, ?, ?, 2, ?, ?)",
                        {id, number, found[0][1], when,
                         firstCharacters("Comunicazione del cliente: " + request.title, 200)});
            m_store.run("UPDATE GATInterventi SET updated_at = ? WHERE id = ?", {when, number});
            outcome = {Outcome::Kind::ActivityAdded, request.interventionNumber, {}};
        } else {
            // A missing "Nuova" state, like a missing active technician below, is a
            // std::runtime_error and so Failed. The message stays, to be retried once the tables
            // are set up.
            const auto state = m_store.run("SELECT idstato FROM GATStati WHERE dsstato = 'Nuova'");
            if (state.empty()) {
                throw std::runtime_error("manca lo stato \"Nuova\" in GATStati");
            }
            std::optional<std::string> technician;
            if (m_settings.technician) {
                technician = std::to_string(*m_settings.technician);
            } else {
                // MIN over no rows still returns one row holding NULL; it arrives as nullopt and
                // triggers the error below.
                technician =
                    m_store.run("SELECT MIN(idtecnico) FROM GATTecnici WHERE attivo = 1")[0][0];
            }
            if (!technician) {
                throw std::runtime_error("nessun tecnico attivo in GATTecnici");
            }
            const std::string id =
                *m_store.run("SELECT COALESCE(MAX(id), 0) + 1 FROM GATInterventi")[0][0];
            // request_user_qn7 stores the account as "C" + account + ".00", the form the
            // communication branch reads back. firstCharacters cuts the title to 200 characters
            // and the category to 40.
            m_store.run("INSERT INTO GATInterventi (id, title, description, status, "
                        "sr_cust_tecnico, request_user_qn7, categoria, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {id, firstCharacters(request.title, 200), request.description, state[0][0],
                         technician, "C" + *account + ".00", firstCharacters(request.category, 40),
                         when, when});
            outcome = {Outcome::Kind::Created, std::stoll(id), {}};
        }

        // Recorded for both kinds, with the intervention number and the attachment count. This row
        // is what makes a second delivery of the same Message-ID AlreadyProcessed.
        m_store.run("INSERT INTO GATMessaggi (message_id, intervento, tipo, richiedente, "
                    "mittente, telefono, orario_contatto, riferimento, testo, allegati, "
                    "ricevuto_il) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {message.messageId, std::to_string(outcome.intervention),
                     kindCode(request.kind), request.requester, request.senderAddress,
                     request.telephone, request.contactPreference, request.reference,
                     request.description, std::to_string(message.attachments.size()), when});

        if (!message.attachments.empty()) {
            const fs::path folder =
                m_settings.attachmentsDir / std::to_string(outcome.intervention);
            // Files are written before the commit, into one folder per intervention number; with
            // the default attachmentsDir, intervention 57 uses allegati/57.
            fs::create_directories(folder);
            for (std::size_t k = 0; k < message.attachments.size(); ++k) {
                const fs::path target =
                    freeName(folder, safeFileName(message.attachments[k].fileName, k));
                std::ofstream out(target, std::ios::binary);
                // The path is remembered before writing, so a half-written file is deleted too if
                // the write or a later step throws.
                written.push_back(target);
                out.write(message.attachments[k].content.data(),
                          static_cast<std::streamsize>(message.attachments[k].content.size()));
                if (!out.flush()) {
                    throw std::runtime_error("impossibile scrivere l'allegato " + target.string());
                }
            }
        }
        // A commit that throws lands in the std::exception handler, which also deletes the
        // attachments just written.
        m_store.commit();
        return outcome;
    } catch (const Refusal& e) {
        // Every Refusal is thrown before any attachment is written, so there are no files to
        // remove here.
        m_store.rollback();
        return {Outcome::Kind::Refused, 0, e.what()};
    } catch (const std::exception& e) {
        m_store.rollback();
        // Removal errors are ignored, so the remaining files are still removed and the Failed
        // outcome is still returned.
        for (const fs::path& file : written) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        return {Outcome::Kind::Failed, 0, e.what()};
    }
}

Intake::Totals Intake::processMaildir(const fs::path& dir, std::ostream& log) {
    std::vector<fs::path> files;
    // Only regular .eml files directly inside dir are taken; the elaborati and scartati folders
    // are directories and are skipped. Listing everything before moving anything keeps the renames
    // out of the iteration.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".eml") {
            files.push_back(entry.path());
        }
    }
    // Paths sort by name, so messages are handled in file-name order.
    std::sort(files.begin(), files.end());

    Totals totals;
    for (const fs::path& file : files) {
        // Starts as Failed, so a size error only sets the reason and leaves the file in place for
        // the next pass.
        Outcome outcome{Outcome::Kind::Failed, 0, {}};
        std::error_code sizeError;
        const std::uintmax_t size = fs::file_size(file, sizeError);
        if (sizeError) {
            outcome.reason = "impossibile leggere il file: " + sizeError.message();
        } else if (size > m_settings.maxMessageBytes) {
            // Not even read: the limit is what protects the intake from a huge file.
            outcome = {Outcome::Kind::Refused, 0,
                       "messaggio di " + std::to_string(size) + " byte, oltre il limite di " +
                           std::to_string(m_settings.maxMessageBytes)};
        } else {
            std::ifstream in(file, std::ios::binary);
            const std::string raw{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
            // The whole file is read as bytes; bad() marks a read error, and only a clean read is
            // passed to process.
            outcome = in.bad() ? Outcome{Outcome::Kind::Failed, 0, "lettura del file non riuscita"}
                               : process(raw);
        }
        log << file.filename().string() << ": " << outcome.describe() << '\n';
        tally(totals, outcome);
        // Refused files go to scartati with their reason, while Created, ActivityAdded and
        // AlreadyProcessed files go to elaborati. Failed files stay where they are and are read
        // again next time.
        if (outcome.kind == Outcome::Kind::Refused) {
            moveInto(file, dir / "scartati", &outcome.reason);
        } else if (outcome.kind != Outcome::Kind::Failed) {
            moveInto(file, dir / "elaborati", nullptr);
        }
    }
    return totals;
}

Intake::Totals Intake::processImap(ImapMailbox& mailbox, std::ostream& log) {
    Totals totals;
    // The list of UIDs is taken once, before the loop. Each message is fetched, processed and then
    // marked, so a Failed one stays unmarked and is listed again by the next unmarked() call.
    for (const std::uint64_t uid : mailbox.unmarked()) {
        const Outcome outcome = process(mailbox.fetch(uid));
        log << "UID " << uid << ": " << outcome.describe() << '\n';
        tally(totals, outcome);
        if (outcome.kind == Outcome::Kind::Refused) {
            mailbox.mark(uid, ImapMailbox::kRefused);
        } else if (outcome.kind != Outcome::Kind::Failed) {
            mailbox.mark(uid, ImapMailbox::kProcessed);
        }
    }
    return totals;
}

} // namespace HelpZelvanni::Intake
