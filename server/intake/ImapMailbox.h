// An IMAP mailbox over TLS through libcurl, as the intake reads it: the messages not yet marked,
// each fetched whole, then marked with a keyword of the intake's own. Nothing is ever deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HelpZelvanni::Intake {

struct ImapSettings {
    std::string url; // imaps://host/MAILBOX, or imap://host/MAILBOX (STARTTLS is then required)
    std::string user;
    std::string password;
    std::string caFile; // a private server's authority; empty: the system's trust store
};

class ImapMailbox {
public:
    // Keywords the intake sets on a message it processed or refused.
    static constexpr const char* kProcessed = "$HzElaborato";
    static constexpr const char* kRefused = "$HzScartato";

    explicit ImapMailbox(ImapSettings settings);

    // UIDs of the messages that carry neither keyword. Throws std::runtime_error.
    std::vector<std::uint64_t> unmarked();
    std::string fetch(std::uint64_t uid);
    void mark(std::uint64_t uid, const char* keyword);

private:
    std::string run(const std::string& url, const std::string& command);
    ImapSettings m_settings;
};

} // namespace HelpZelvanni::Intake
