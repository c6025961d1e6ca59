#include "CurlFtpLink.h"

#include "CurlHandle.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

Q_LOGGING_CATEGORY(lcFtp, "hz.update.ftp")

namespace HelpZelvanni {
namespace {

// How long one wait for socket activity may last. libcurl 7.88 sometimes starts the passive
// data connection without waking its own loop; a blocking transfer then sleeps a whole second.
constexpr int kPollMs = 10;

// Server replies reach the header callback one line at a time; the last one explains a refusal.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* lastReply = static_cast<QString*>(user);
    const size_t length = size * count;
    const QString line = QString::fromLatin1(data, static_cast<qsizetype>(length)).trimmed();
    if (line.size() >= 3 && line[0].isDigit())
        *lastReply = line;
    return length;
}

size_t toSaveFile(char* data, size_t size, size_t count, void* user) {
    auto* file = static_cast<QSaveFile*>(user);
    const size_t length = size * count;
    const auto bytes = static_cast<qint64>(length);
    return file->write(data, bytes) == bytes ? length : 0;
}

size_t toBuffer(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(length));
    return length;
}

// libcurl's trace of the control connection, for the run's record: commands and replies, the
// password never.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    const char* mark = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        mark = "* ";
        break;
    case CURLINFO_HEADER_OUT:
        mark = "> ";
        break;
    case CURLINFO_HEADER_IN:
        mark = "< ";
        break;
    default:
        return 0; // file contents and TLS records are not diagnostics
    }
    const auto* record = static_cast<const Transfers::TraceSink*>(user);
    for (QByteArray line : QByteArray(data, static_cast<qsizetype>(size)).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (type == CURLINFO_HEADER_OUT && line.left(5).toUpper() == "PASS ")
            line = line.left(5) + "****";
        (*record)(QLatin1String(mark) + QString::fromUtf8(line));
    }
    return 0;
}

struct BoundedBuffer {
    QByteArray bytes;
    qint64 maxBytes;
};

size_t toBoundedBuffer(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<BoundedBuffer*>(user);
    const size_t length = size * count;
    if (buffer->bytes.size() + static_cast<qint64>(length) > buffer->maxBytes)
        return 0;
    buffer->bytes.append(data, static_cast<qsizetype>(length));
    return length;
}

} // namespace

// The easy handle runs inside a multi handle of its own, whose connection pool keeps the
// control connection between operations; the multi handle goes first when the session ends.
struct CurlFtpLink::Handles {
    Curl::Easy easy;
    Curl::Multi multi;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString lastReply;
};

CurlFtpLink::CurlFtpLink(FtpAccount account, Transfers::TraceSink record)
    : m_account(std::move(account)), m_record(std::move(record)) {
    Curl::globalInit();
}

CurlFtpLink::~CurlFtpLink() = default;

namespace {

// The path goes after "%2F" so that the server receives it absolute and verbatim; the URL is
// percent-decoded by libcurl, so everything but unreserved characters and "/" is escaped.
QByteArray urlFor(const FtpAccount& account, const QString& remotePath) {
    QByteArray url =
        "ftp://" + QUrl::toAce(account.host) + ':' + QByteArray::number(account.port) + '/';
    if (remotePath.isEmpty())
        return url;
    QString path = remotePath;
    if (path.startsWith(QLatin1Char('/'))) {
        url += "%2F";
        path.remove(0, 1);
    }
    return url + QUrl::toPercentEncoding(path, "/");
}

// Options of one operation; a refused option is a failed operation, never a transfer run without
// it.
template <class T> void setOption(CURL* easy, CURLoption option, T value) {
    try {
        Curl::setOption(easy, option, value);
    } catch (const Curl::Error& error) {
        throw FtpError(QString::fromUtf8(error.what()));
    }
}

// Each operation starts from clean options on the same handle: curl_easy_reset keeps the live
// connection, so the whole pass runs over one control connection.
CURL* prepare(CURL* easy, const FtpAccount& account, char* errorBuffer, QString* lastReply,
              const Transfers::TraceSink& record, const QByteArray& url) {
    curl_easy_reset(easy);
    errorBuffer[0] = '\0';
    lastReply->clear();
    // libcurl keeps its own copies of strings set as options.
    const QByteArray user = account.username.toUtf8();
    const QByteArray password = account.password.toUtf8();
    setOption(easy, CURLOPT_URL, url.constData());
    setOption(easy, CURLOPT_USERNAME, user.constData());
    setOption(easy, CURLOPT_PASSWORD, password.constData());
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(account.connectTimeoutMs));
    setOption(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_TRANSFERTEXT, 0L);
    setOption(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(lastReply));
    if (record) {
        setOption(easy, CURLOPT_VERBOSE, 1L);
        setOption(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
        setOption(easy, CURLOPT_DEBUGDATA, const_cast<void*>(static_cast<const void*>(&record)));
    }
    if (account.passive)
        setOption(easy, CURLOPT_FTP_USE_EPSV, 0L);
    else
        setOption(easy, CURLOPT_FTPPORT, "-");
    if (account.tls) {
        // Nothing goes out before the handshake: a server without TLS ends the session there.
        setOption(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        setOption(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        setOption(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!account.caFile.isEmpty()) {
            const QByteArray caFile = QFile::encodeName(account.caFile);
            setOption(easy, CURLOPT_CAINFO, caFile.constData());
        }
    }
    return easy;
}

CURLcode perform(CURLM* multi, CURL* easy) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    CURLcode result = CURLE_FAILED_INIT;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    curl_multi_remove_handle(multi, easy);
    return result;
}

// What went wrong with the encrypted link, for the failures only TLS brings.
QString tlsSentence(CURLcode code) {
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Il server FTP non accetta una connessione cifrata (TLS), che "
                              "Server.ini richiede (FtpTls=1): nessuna credenziale è stata "
                              "inviata.");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Il certificato del server FTP non è attendibile: connessione "
                              "cifrata rifiutata.");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Impossibile leggere il certificato dell'autorità indicato in "
                              "Server.ini (FtpCaFile).");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Connessione cifrata (TLS) con il server FTP non riuscita.");
    default:
        return {};
    }
}

Curl::Target targetOf(const FtpAccount& account, const QString& remotePath) {
    return Curl::Target{Curl::Target::Service::Update, account.host, account.port, remotePath};
}

// The Italian sentence and libcurl's text, then the server's last refusal when the text does not
// already hold it; over TLS, first what went wrong with the encrypted link.
QString errorText(CURLcode code, const char* errorBuffer, const QString& lastReply,
                  const Curl::Target& target, bool tls) {
    QString text = Curl::errorText(code, errorBuffer, target);
    if (const QString sentence = tls ? tlsSentence(code) : QString(); !sentence.isEmpty())
        text = sentence + QLatin1Char('\n') + text;
    if (!lastReply.isEmpty() &&
        (lastReply[0] == QLatin1Char('4') || lastReply[0] == QLatin1Char('5')) &&
        !text.contains(lastReply))
        text += QLatin1Char('\n') + lastReply;
    return text;
}

} // namespace

void CurlFtpLink::connect() {
    if (!m_curl) {
        m_curl = std::make_unique<Handles>();
        m_curl->easy = Curl::newEasy();
        m_curl->multi = Curl::newMulti();
        if (!m_curl->easy || !m_curl->multi) {
            m_curl.reset();
            throw FtpError(QStringLiteral("Impossibile inizializzare il client FTP"));
        }
    }
    CURL* easy = prepare(m_curl->easy.get(), m_account, m_curl->errorBuffer, &m_curl->lastReply,
                         m_record, urlFor(m_account, {}));
    // Logging in without fetching anything: the connection then stays open for what follows.
    setOption(easy, CURLOPT_NOBODY, 1L);
    const CURLcode code = perform(m_curl->multi.get(), easy);
    if (code != CURLE_OK) {
        const QString text = errorText(code, m_curl->errorBuffer, m_curl->lastReply,
                                       targetOf(m_account, {}), m_account.tls);
        qCInfo(lcFtp) << "connect to" << m_account.host << m_account.port << "failed:" << text;
        m_curl.reset();
        throw FtpError(text);
    }
}

void CurlFtpLink::download(const QString& remotePath, const QString& localPath) {
    if (!m_curl)
        connect();
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw FtpError(QStringLiteral("Impossibile scrivere il file %1: %2")
                           .arg(QDir::toNativeSeparators(localPath), file.errorString()));
    CURL* easy = prepare(m_curl->easy.get(), m_account, m_curl->errorBuffer, &m_curl->lastReply,
                         m_record, urlFor(m_account, remotePath));
    setOption(easy, CURLOPT_WRITEFUNCTION, &toSaveFile);
    setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&file));
    const CURLcode code = perform(m_curl->multi.get(), easy);
    if (code != CURLE_OK) {
        file.cancelWriting();
        QString text = errorText(code, m_curl->errorBuffer, m_curl->lastReply,
                                 targetOf(m_account, remotePath), m_account.tls);
        if (code == CURLE_WRITE_ERROR)
            text = QStringLiteral("Impossibile scrivere il file %1: %2")
                       .arg(QDir::toNativeSeparators(localPath), file.errorString());
        qCInfo(lcFtp) << "RETR" << remotePath << "failed:" << text;
        throw FtpError(text);
    }
    if (!file.commit())
        throw FtpError(QStringLiteral("Impossibile scrivere il file %1: %2")
                           .arg(QDir::toNativeSeparators(localPath), file.errorString()));
}

QByteArray CurlFtpLink::fetch(const QString& remotePath, qint64 maxBytes) {
    if (!m_curl)
        connect();
    CURL* easy = prepare(m_curl->easy.get(), m_account, m_curl->errorBuffer, &m_curl->lastReply,
                         m_record, urlFor(m_account, remotePath));
    BoundedBuffer received{{}, maxBytes};
    setOption(easy, CURLOPT_WRITEFUNCTION, &toBoundedBuffer);
    setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&received));
    const CURLcode code = perform(m_curl->multi.get(), easy);
    if (code == CURLE_WRITE_ERROR)
        throw FtpError(
            QStringLiteral("Il file %1 sul server supera %2 byte").arg(remotePath).arg(maxBytes));
    if (code != CURLE_OK) {
        const QString text = errorText(code, m_curl->errorBuffer, m_curl->lastReply,
                                       targetOf(m_account, remotePath), m_account.tls);
        qCInfo(lcFtp) << "RETR" << remotePath << "failed:" << text;
        throw FtpError(text);
    }
    return received.bytes;
}

QStringList CurlFtpLink::list(const QString& remotePath) {
    if (!m_curl)
        connect();
    CURL* easy = prepare(m_curl->easy.get(), m_account, m_curl->errorBuffer, &m_curl->lastReply,
                         m_record, urlFor(m_account, {}));
    const QByteArray command = "LIST " + remotePath.toUtf8();
    QByteArray received;
    setOption(easy, CURLOPT_CUSTOMREQUEST, command.constData());
    setOption(easy, CURLOPT_WRITEFUNCTION, &toBuffer);
    setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&received));
    const CURLcode code = perform(m_curl->multi.get(), easy);
    if (code != CURLE_OK)
        throw FtpError(errorText(code, m_curl->errorBuffer, m_curl->lastReply,
                                 targetOf(m_account, remotePath), m_account.tls));
    QStringList lines;
    for (const QByteArray& line : received.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << QString::fromUtf8(trimmed);
    }
    return lines;
}

bool CurlFtpLink::exists(const QString& remotePath) {
    try {
        return !list(remotePath).isEmpty();
    } catch (const FtpError& error) {
        qCDebug(lcFtp) << "listing of" << remotePath << "refused:" << error.message();
        return false;
    }
}

void CurlFtpLink::disconnect() {
    m_curl.reset();
}

} // namespace HelpZelvanni
