// The one place that holds libcurl for the program: its global set-up, move-only handles, an
// option setter that fails loudly and the text of every libcurl error the user may see.
#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>

namespace HelpZelvanni::Curl {

// curl_global_init, once per process, before the first handle.
void globalInit();

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// A handle, after the global set-up; null when libcurl cannot make one.
Easy newEasy();
Multi newMulti();

// Appends a line; throws std::bad_alloc when libcurl cannot.
void append(Slist& list, const QByteArray& line);

// A libcurl call that refused: what() is the text of errorText.
class Error : public std::runtime_error {
public:
    explicit Error(CURLcode code);
    CURLcode code() const { return m_code; }

private:
    CURLcode m_code;
};

// Throws Error unless `code` is CURLE_OK.
void check(CURLcode code);

// One option, with the C variadic signature pinned to the type of `value`; a refused option
// throws Error instead of leaving the transfer to run without it.
template <class T> void setOption(CURL* handle, CURLoption option, T value) {
    check(curl_easy_setopt(handle, option, value));
}

// The server a transfer went to, for the sentence that tells the user what failed.
struct Target {
    enum class Service { Mail, Update };
    Service service = Service::Mail;
    QString host;
    int port = 0;
    QString file;       // the remote file being fetched, when there is one
    long lastReply = 0; // the server's last reply code, 0 when none came
};

// libcurl's own text: the handle's error buffer when it holds one, else the code's text.
QString errorText(CURLcode code, const char* errorBuffer = nullptr);

// What the user reads for a failed transfer: an Italian sentence that says which server or file
// failed and what to do, then "Dettaglio:" and libcurl's own text for the help desk.
QString errorText(CURLcode code, const char* errorBuffer, const Target& target);

} // namespace HelpZelvanni::Curl
