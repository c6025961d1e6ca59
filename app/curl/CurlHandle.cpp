#include "CurlHandle.h"

#include <mutex>

namespace HelpZelvanni::Curl {
namespace {

// The Italian sentence put before libcurl's text for `code`; none yet, so the user reads
// libcurl's text alone, as before this unit existed.
QString contextSentence(CURLcode code) {
    (void)code;
    return {};
}

QString libraryText(CURLcode code, const char* errorBuffer) {
    QString text = errorBuffer ? QString::fromUtf8(errorBuffer).trimmed() : QString();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

} // namespace

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy newEasy() {
    globalInit();
    return Easy(curl_easy_init());
}

Multi newMulti() {
    globalInit();
    return Multi(curl_multi_init());
}

void append(Slist& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    (void)list.release(); // `grown` is the same list, one line longer
    list.reset(grown);
}

Error::Error(CURLcode code) : std::runtime_error(errorText(code).toStdString()), m_code(code) {}

void check(CURLcode code) {
    if (code != CURLE_OK)
        throw Error(code);
}

QString errorText(CURLcode code, const char* errorBuffer) {
    const QString context = contextSentence(code);
    const QString library = libraryText(code, errorBuffer);
    return context.isEmpty() ? library : context + QLatin1Char(' ') + library;
}

} // namespace HelpZelvanni::Curl
