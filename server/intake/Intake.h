// Turns received request messages into interventions and activities of the help desk's
// database: one transaction per message, each Message-ID once, a refusal when anything is amiss.
#pragma once

#include "ImapMailbox.h"
#include "IntakeStore.h"
#include "MimeMessage.h"
#include "Request.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace HelpZelvanni::Intake {

struct IntakeSettings {
    std::filesystem::path attachmentsDir = "allegati"; // one folder per intervention inside
    std::uintmax_t maxMessageBytes = 25u << 20;
    std::optional<std::int64_t> technician; // assigned to new interventions; default: first active
    // "yyyy-mm-dd hh:mi:ss"; the local clock unless a test gives its own.
    std::function<std::string()> now;
};

struct Outcome {
    enum class Kind { Created, ActivityAdded, AlreadyProcessed, Refused, Failed } kind;
    std::int64_t intervention = 0;
    std::string reason; // Refused and Failed: why, in Italian
    std::string describe() const;
};

class Intake {
public:
    Intake(IntakeStore& store, IntakeSettings settings);

    // One received message, whole. A database fault is Failed: the message may be tried again.
    Outcome process(std::string_view raw);

    struct Totals {
        int created = 0;
        int activities = 0;
        int alreadyProcessed = 0;
        int refused = 0;
        int failed = 0;
    };
    // Every "*.eml" of dir, by name: processed ones to dir/elaborati, refused ones to
    // dir/scartati with a ".motivo" file beside; failed ones stay for the next pass. One line
    // per message on log.
    Totals processMaildir(const std::filesystem::path& dir, std::ostream& log);
    // Every message of the mailbox not yet marked: processed ones get ImapMailbox::kProcessed,
    // refused ones ImapMailbox::kRefused (the reason goes to log); failed ones stay unmarked.
    Totals processImap(ImapMailbox& mailbox, std::ostream& log);

private:
    Outcome record(const MimeMessage& message, const Request& request);
    std::string now() const;

    IntakeStore& m_store;
    IntakeSettings m_settings;
};

} // namespace HelpZelvanni::Intake
