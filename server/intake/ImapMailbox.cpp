/*
 * Reads and flags messages in one IMAP mailbox through libcurl, with a fresh handle and connection
 * for each call. unmarked searches for UIDs that carry neither kProcessed nor kRefused, fetch
 * downloads one message by UID, and mark adds a keyword so that later searches skip the message.
 * Every request passes through run, which insists on TLS and turns any libcurl failure into an
 * exception.
 */
#include "ImapMailbox.h"

#include <curl/curl.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace HelpZelvanni::Intake {

namespace {

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Returning the full byte count tells libcurl that everything was taken; any other value aborts
// the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

} // namespace

// Trailing slashes are trimmed so that fetch's "/;UID=" joins with exactly one slash.
ImapMailbox::ImapMailbox(ImapSettings settings) : m_settings(std::move(settings)) {
    while (!m_settings.url.empty() && m_settings.url.back() == '/') {
        m_settings.url.pop_back();
    }
}

std::string ImapMailbox::run(const std::string& url, const std::string& command) {
    const CurlHandle handle(curl_easy_init());
    if (!handle) {
        throw std::runtime_error("IMAP: libcurl non inizializzato");
    }
    CURL* h = handle.get();
    std::string body;
    // Must outlive curl_easy_perform. It starts zeroed, so an empty message falls back to
    // curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, m_settings.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_settings.password.c_str());
    // Never in clear: imap:// must switch to TLS, imaps:// starts with it.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!m_settings.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // With a command set, libcurl sends it as given and returns the server's untagged reply lines
    // in body.
    if (!command.empty()) {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, command.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        throw std::runtime_error("IMAP: " +
                                 std::string(error[0] != '\0' ? error : curl_easy_strerror(rc)));
    }
    return body;
}

std::vector<std::uint64_t> ImapMailbox::unmarked() {
    const std::string answer = run(m_settings.url, std::string("UID SEARCH NOT KEYWORD ") +
                                                       kProcessed + " NOT KEYWORD " + kRefused);
    std::vector<std::uint64_t> uids;
    std::istringstream lines(answer);
    // Only lines starting "* SEARCH" count: "* SEARCH 4 7 9" yields 4, 7 and 9. Reading stops at
    // the first word that isn't a number.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string star;
        std::string search;
        words >> star >> search;
        if (star != "*" || search != "SEARCH") {
            continue;
        }
        for (std::uint64_t uid = 0; words >> uid;) {
            uids.push_back(uid);
        }
    }
    return uids;
}

std::string ImapMailbox::fetch(std::uint64_t uid) {
    return run(m_settings.url + "/;UID=" + std::to_string(uid), {});
}

void ImapMailbox::mark(std::uint64_t uid, const char* keyword) {
    // +FLAGS adds the keyword and keeps the message's other flags; the server's reply is
    // discarded.
    run(m_settings.url, "UID STORE " + std::to_string(uid) + " +FLAGS (" + keyword + ")");
}

} // namespace HelpZelvanni::Intake
