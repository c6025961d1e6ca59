// Exception classes of the cloud database client and the fixed texts it raises.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Kestova::CloudDb {

// Base of every error the client raises; what() is UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Errors the client itself detects, and error texts sent by the server.
class EXCloudDatabaseException : public Exception {
public:
    using Exception::Exception;
};

// A payload that does not follow its layout.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// zlib refused to compress or inflate.
class EZLibError : public Exception {
public:
    using Exception::Exception;
};

// Checked arithmetic of the key derivation overflowed.
class EIntOverflow : public Exception {
public:
    using Exception::Exception;
};

// A block too large for a 32-bit signed count.
class ERangeError : public Exception {
public:
    using Exception::Exception;
};

// The TCP link failed (connect, read, write, over-long line, closed by the peer).
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

// Errors of the in-memory table (field lookup, read-only, state).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

namespace Msg {
inline constexpr const char* kInvalidPropertyValue = "Invalid property value";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kIntOverflow = "Integer overflow";
inline constexpr const char* kMaxLineLength = "Max line length exceeded.";
inline constexpr const char* kConnectionClosedGracefully = "Connection Closed Gracefully.";
inline constexpr const char* kTcpNotActive =
    "La connessione TcpIp con il server non è attiva oppure il client è stato disconnesso.";
// The transport's failures; "%s" in order: address or time, then the system's reason.
inline constexpr const char* kInvalidPort = "Porta del server non valida: %s.";
inline constexpr const char* kConnectTimedOut = "Il server %s non ha risposto entro %s.";
inline constexpr const char* kHostNotFound = "Impossibile trovare il server %s: %s.";
inline constexpr const char* kConnectFailed = "Impossibile connettersi al server %s: %s.";
inline constexpr const char* kReadTimedOut =
    "Nessuna risposta dal server entro %s: connessione interrotta.";
inline constexpr const char* kWriteTimedOut =
    "Il server non accetta dati da %s: connessione interrotta.";
inline constexpr const char* kClosedByServer = "Il server ha chiuso la connessione.";
inline constexpr const char* kClosedDuringData =
    "Il server ha chiuso la connessione durante la ricezione dei dati.";
inline constexpr const char* kReceiveFailed = "Errore di ricezione dal server: %s.";
inline constexpr const char* kSendFailed = "Errore di invio al server: %s.";
// TLS under the protocol, and a server that does not greet (it may be waiting for TLS).
inline constexpr const char* kNoGreeting =
    "Il server %s non si è presentato entro %s: potrebbe richiedere un collegamento TLS.";
inline constexpr const char* kClosedBeforeGreeting =
    "Il server %s ha chiuso la connessione senza presentarsi: potrebbe richiedere un "
    "collegamento TLS.";
inline constexpr const char* kTlsUnavailable =
    "Questa versione del programma è priva di TLS: impossibile collegarsi in modo sicuro al "
    "server %s.";
inline constexpr const char* kTlsCaFileUnusable =
    "Impossibile usare le autorità di certificazione %s per TLS: %s.";
inline constexpr const char* kTlsTimedOut =
    "Il server %s non ha completato il collegamento TLS entro %s: potrebbe non usare TLS.";
inline constexpr const char* kTlsHandshakeFailed =
    "Collegamento TLS con il server %s non riuscito, il server potrebbe non usare TLS: %s.";
inline constexpr const char* kTlsCertificateRefused =
    "Il certificato del server %s è stato rifiutato: %s.";
inline constexpr const char* kInvalidStreamLength =
    "Il server ha annunciato un blocco di dati di lunghezza non valida (%s byte).";
inline constexpr const char* kConnectionClosed = "La connessione \"%s\" è ancora chiusa.";
inline constexpr const char* kConnectionOpen = "La connessione \"%s\" è già aperta.";
inline constexpr const char* kPropertyNotSet = "La proprietà \"%s\" non è stata impostata.";
inline constexpr const char* kUnsupportedColumn = "La colonna %s è ti un tipo non supportato.";
inline constexpr const char* kNoRefresh = "Impossibile eseguire il refresh su un TXCloudDataset.";
inline constexpr const char* kNoParamDataset =
    "Il dataset per l'acquisizione dei parametri non è assegnato.";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
} // namespace Msg

// Replaces the first "%s" of a fixed text. Both forms build by appending: replace() in place
// trips a false -Wrestrict of g++ 12 at -O3.
inline std::string Format(const char* pattern, const std::string& arg) {
    const std::string_view text(pattern);
    const auto pos = text.find("%s");
    if (pos == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, pos));
    out.append(arg).append(text.substr(pos + 2));
    return out;
}

// Replaces the first two "%s" of a fixed text, in order; the first argument is not searched.
inline std::string Format(const char* pattern, const std::string& first,
                          const std::string& second) {
    const std::string_view text(pattern);
    const auto pos = text.find("%s");
    if (pos == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, pos));
    out.append(first);
    const std::string_view rest = text.substr(pos + 2);
    const auto next = rest.find("%s");
    if (next == std::string_view::npos)
        return out.append(rest);
    out.append(rest.substr(0, next)).append(second).append(rest.substr(next + 2));
    return out;
}

} // namespace Kestova::CloudDb
