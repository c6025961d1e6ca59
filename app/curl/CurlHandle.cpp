/*
 * Holds the program's libcurl set-up and error texts. `globalInit` runs libcurl's global set-up
 * once per process, and the handle factories call it before making each handle. `append` grows a
 * header list held in a `unique_ptr`. `check` turns a failing code into an `Error` that carries
 * libcurl's text. `errorText` either returns libcurl's own text or puts an Italian sentence in
 * front of it, naming the server and file from a `Target`.
 */
#include "CurlHandle.h"

#include <mutex>

namespace HelpZelvanni::Curl {
namespace {

QString serverName(const Target& target) {
    // A port is shown only when set: host "smtp.x" with port 587 gives "smtp.x:587", and port 0
    // gives just "smtp.x".
    const QString address =
        target.port > 0 ? QStringLiteral("%1:%2").arg(target.host).arg(target.port) : target.host;
    // Every service that is not Mail is named as the update server.
    return (target.service == Target::Service::Mail
                ? QStringLiteral("server di posta ")
                : QStringLiteral("server degli aggiornamenti ")) +
           address;
}

// The Italian sentence put before libcurl's text: the common failures by name, the rest as a
// communication error with the server.
QString contextSentence(CURLcode code, const char* errorBuffer, const Target& target) {
    const QString server = serverName(target);
    const QString check = QStringLiteral(": verificare la connessione e riprovare.");
    // A mail server's refusal after the login: libcurl reports it as a send error.
    if (target.service == Target::Service::Mail && target.lastReply >= 400 &&
        code == CURLE_SEND_ERROR) {
        const QByteArray stage = errorBuffer ? QByteArray(errorBuffer) : QByteArray();
        // The error buffer's opening SMTP command tells which step was refused: "RCPT…" names the
        // recipient, "MAIL…" the sender, and anything else the message.
        const QString what = stage.startsWith("RCPT")   ? QStringLiteral("il destinatario")
                             : stage.startsWith("MAIL") ? QStringLiteral("il mittente")
                                                        : QStringLiteral("il messaggio");
        return QStringLiteral("Il %1 ha rifiutato %2 (risposta %3): segnalare il problema "
                              "all'assistenza.")
            .arg(server, what)
            .arg(target.lastReply);
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Impossibile trovare il %1: verificare la connessione e il nome del "
                              "server.")
            .arg(server);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Impossibile collegarsi al %1 (connessione rifiutata o server non "
                              "raggiungibile)")
                   .arg(server) +
               check;
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Il %1 non ha risposto in tempo").arg(server) + check;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("La connessione con il %1 si è interrotta").arg(server) + check;
    case CURLE_PARTIAL_FILE:
        // Without a file name the sentence names only the server.
        if (!target.file.isEmpty())
            return QStringLiteral("Il trasferimento del file %1 dal %2 si è interrotto prima della "
                                  "fine")
                       .arg(target.file, server) +
                   check;
        return QStringLiteral("Il trasferimento con il %1 si è interrotto prima della fine")
                   .arg(server) +
               check;
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Il %1 ha rifiutato l'accesso: segnalare il problema all'assistenza.")
            .arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Il certificato del %1 non è attendibile e la connessione è stata "
                              "interrotta: verificare la data e l'ora del computer, poi segnalare "
                              "il problema all'assistenza.")
            .arg(server);
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("La connessione protetta con il %1 non è riuscita").arg(server) +
               check;
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Il %1 non offre una connessione protetta: per sicurezza non è stato "
                              "inviato nulla; segnalare il problema all'assistenza.")
            .arg(server);
    // These codes get a sentence only when a file is known; otherwise `break` falls to the generic
    // communication error.
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
        if (!target.file.isEmpty())
            return QStringLiteral("Il file %1 non è disponibile sul %2.").arg(target.file, server);
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Il %1 ha chiuso la connessione o ha risposto in modo inatteso")
                   .arg(server) +
               check;
    default:
        break;
    }
    return QStringLiteral("Errore di comunicazione con il %1").arg(server) + check;
}

QString libraryText(CURLcode code, const char* errorBuffer) {
    // The handle's error buffer wins when it holds text after trimming. A null or blank buffer
    // falls back to libcurl's description of the code.
    QString text = errorBuffer ? QString::fromUtf8(errorBuffer).trimmed() : QString();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

} // namespace

void globalInit() {
    static std::once_flag once;
    // `call_once` makes concurrent first callers wait, so the global set-up runs exactly once,
    // before any handle is made.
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
    // `curl_slist_append` returns the head of the list, or a new list when `list` was empty. On
    // failure it returns null and the old list stays owned by `list`.
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    (void)list.release(); // `grown` is the same list, one line longer
    list.reset(grown);
}

// `what()` has no error buffer to use, so it carries libcurl's generic text for the code.
Error::Error(CURLcode code) : std::runtime_error(errorText(code).toStdString()), m_code(code) {}

void check(CURLcode code) {
    if (code != CURLE_OK)
        throw Error(code);
}

QString errorText(CURLcode code, const char* errorBuffer) {
    return libraryText(code, errorBuffer);
}

QString errorText(CURLcode code, const char* errorBuffer, const Target& target) {
    // Example: a timeout on the update server gives "Il server degli aggiornamenti host non ha
    // risposto in tempo: verificare…", then " Dettaglio: " and libcurl's text.
    return contextSentence(code, errorBuffer, target) + QStringLiteral(" Dettaglio: ") +
           libraryText(code, errorBuffer);
}

} // namespace HelpZelvanni::Curl
