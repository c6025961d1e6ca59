// The libcurl wrapper: a refused option throws instead of being ignored, and the error text
// prefers the handle's own explanation to the code's generic one.
#include "CurlHandle.h"

#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// Checks that setOption turns a libcurl refusal into a thrown Curl::Error that carries the
// CURLcode. CURLOPT_SSLVERSION with an out-of-range value is used because libcurl rejects it with
// CURLE_BAD_FUNCTION_ARGUMENT without any network access. No error buffer is involved, so the
// message must equal curl_easy_strerror's text for that code.
TEST(CurlHandle, aRefusedOptionThrowsWithItsCode) {
    const Curl::Easy handle = Curl::newEasy();
    ASSERT_TRUE(handle);
    Curl::setOption(handle.get(), CURLOPT_NOSIGNAL, 1L); // accepted: nothing thrown
    try {
        Curl::setOption(handle.get(), CURLOPT_SSLVERSION, 12345L);
        // Reached only when no exception was thrown; FAIL() ends the test here, so the catch
        // block's checks never run on an accepted option.
        FAIL() << "an unknown TLS version was accepted";
    } catch (const Curl::Error& error) {
        EXPECT_EQ(error.code(), CURLE_BAD_FUNCTION_ARGUMENT);
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QString::fromUtf8(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT)));
    }
}

// errorText falls back to the generic code text when the buffer is absent or empty. Otherwise it
// uses the buffer's own text with the trailing newline removed, which libcurl's error buffer
// usually ends with.
TEST(CurlHandle, errorTextTakesTheHandlesBufferBeforeTheCodesText) {
    const QString generic = QString::fromUtf8(curl_easy_strerror(CURLE_COULDNT_CONNECT));
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT), generic);
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT, ""), generic);
    EXPECT_EQ(Curl::errorText(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9\n"),
              QStringLiteral("Failed to connect to 127.0.0.1 port 9"));
}

// One row of the sentence table. buffer may be null, empty or the contents of libcurl's error
// buffer. target names the service, host, port, remote path and a server response code.
struct SentenceCase {
    CURLcode code;
    const char* buffer;
    Curl::Target target;
    const char* expected;
};

// Each common failure: which server and file, what to do, then libcurl's own text unchanged.
TEST(CurlHandle, errorTextPutsAnItalianSentenceBeforeLibcurlsText) {
    using S = Curl::Target::Service;
    // The mail target has no path and response 0. The update target carries the remote path, which
    // appears only in sentences about that file (partial transfer, file not found), and it is
    // expected verbatim with its double slash.
    const Curl::Target mail{S::Mail, QStringLiteral("posta.example"), 587, {}, 0};
    const Curl::Target update{S::Update, QStringLiteral("ftp.example"), 21,
                              QStringLiteral("/HelpZelvanni//relsrv.txt"), 0};
    // A null or empty buffer makes the Dettaglio part fall back to curl_easy_strerror's text, as
    // in "Couldn't connect to server" and "Login denied". A non-zero response code in the target
    // (550) turns CURLE_SEND_ERROR's sentence into a refused recipient. A code outside the list,
    // CURLE_BAD_CONTENT_ENCODING, gets the generic communication-error sentence.
    const SentenceCase cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: posta.example", mail,
         "Impossibile trovare il server di posta posta.example:587: verificare la connessione e "
         "il nome del server. Dettaglio: Could not resolve host: posta.example"},
        {CURLE_COULDNT_CONNECT, nullptr, update,
         "Impossibile collegarsi al server degli aggiornamenti ftp.example:21 (connessione "
         "rifiutata o server non raggiungibile): verificare la connessione e riprovare. "
         "Dettaglio: Couldn't connect to server"},
        {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 1000 milliseconds", update,
         "Il server degli aggiornamenti ftp.example:21 non ha risposto in tempo: verificare la "
         "connessione e riprovare. Dettaglio: Operation timed out after 1000 milliseconds"},
        {CURLE_SEND_ERROR, "Send failure: Broken pipe", mail,
         "La connessione con il server di posta posta.example:587 si è interrotta: verificare la "
         "connessione e riprovare. Dettaglio: Send failure: Broken pipe"},
        {CURLE_PARTIAL_FILE, "transfer closed with 62 bytes remaining to read", update,
         "Il trasferimento del file /HelpZelvanni//relsrv.txt dal server degli aggiornamenti "
         "ftp.example:21 si è interrotto prima della fine: verificare la connessione e riprovare. "
         "Dettaglio: transfer closed with 62 bytes remaining to read"},
        {CURLE_LOGIN_DENIED, "", mail,
         "Il server di posta posta.example:587 ha rifiutato l'accesso: segnalare il problema "
         "all'assistenza. Dettaglio: Login denied"},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate", mail,
         "Il certificato del server di posta posta.example:587 non è attendibile e la "
         "connessione è stata interrotta: verificare la data e l'ora del computer, poi segnalare "
         "il problema all'assistenza. Dettaglio: SSL certificate problem: self-signed "
         "certificate"},
        {CURLE_REMOTE_FILE_NOT_FOUND, nullptr, update,
         "Il file /HelpZelvanni//relsrv.txt non è disponibile sul server degli aggiornamenti "
         "ftp.example:21. Dettaglio: Remote file not found"},
        {CURLE_SEND_ERROR, "RCPT failed: 550", Curl::Target{S::Mail, mail.host, 587, {}, 550},
         "Il server di posta posta.example:587 ha rifiutato il destinatario (risposta 550): "
         "segnalare il problema all'assistenza. Dettaglio: RCPT failed: 550"},
        {CURLE_BAD_CONTENT_ENCODING, nullptr, mail,
         "Errore di comunicazione con il server di posta posta.example:587: verificare la "
         "connessione e riprovare. Dettaglio: Unrecognized or bad HTTP Content or "
         "Transfer-Encoding"},
    };
    for (const SentenceCase& c : cases) {
        // Tags any failure with the numeric CURLcode, so the failing row can be found among the
        // ten.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Curl::errorText(c.code, c.buffer, c.target), QString::fromUtf8(c.expected));
    }
}

// append adds at the tail of the curl_slist chain that Slist holds. The head therefore stays
// "first", the nodes keep insertion order, and the last next is null.
TEST(CurlHandle, aListGrowsLineByLine) {
    Curl::Slist list;
    Curl::append(list, "first");
    Curl::append(list, "second");
    ASSERT_TRUE(list);
    EXPECT_STREQ(list->data, "first");
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->data, "second");
    EXPECT_EQ(list->next->next, nullptr);
}

} // namespace
