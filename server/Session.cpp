#include "Session.h"

#include "CloudDbClasses.h"
#include "CloudDbCrypt.h"
#include "CloudDbPayloads.h"
#include "Database.h"
#include "ResultEncoding.h"
#include "ServerError.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <charconv>
#include <map>
#include <optional>
#include <random>

namespace Kestova::CloudDb::Server {

namespace {

constexpr std::size_t kMaxLineBytes = 16384;
constexpr std::size_t kMaxCachedStatements = 64;

std::optional<std::int32_t> parseInt(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end) {
        return std::nullopt;
    }
    return value;
}

std::string newKeyText() {
    static constexpr char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string key;
    for (int k = 0; k < 16; ++k) {
        key += kAlphabet[pick(generator)];
    }
    return key;
}

class Session {
public:
    Session(asio::ip::tcp::socket& socket, const SessionOptions& options)
        : m_socket(socket), m_options(options) {}

    void run() {
        sendLine(std::to_string(m_options.protocolVersion));
        if (!handshake()) {
            return;
        }
        while (true) {
            std::optional<std::string> command;
            try {
                command = readLine();
            } catch (const LinkError& e) {
                log(std::string("collegamento chiuso: ") + e.what());
                sendLine(e.what());
                drainAndClose();
                return;
            }
            if (!command || !handle(*command)) {
                return;
            }
        }
    }

private:
    bool handshake() {
        try {
            const auto clientVersion = readLine();
            const auto mode = readLine();
            const auto threshold = readLine();
            if (!clientVersion || !mode || !threshold) {
                return false;
            }
            const auto modeValue = parseInt(*mode);
            if (!modeValue || *modeValue < 0 || *modeValue > 3) {
                throw LinkError("Modalità di codifica non valida: \"" + *mode + "\".");
            }
            const auto thresholdValue = parseInt(*threshold);
            if (!thresholdValue) {
                throw LinkError("Soglia di compressione non valida: \"" + *threshold + "\".");
            }
            const std::string key = newKeyText();
            m_crypt.emplace(key);
            m_crypt->EncryptionType = static_cast<TCloudDbTcpIpEncryptionType>(*modeValue);
            m_crypt->MinCompressSize = *thresholdValue;
            m_crypt->MaxDecodedSize = m_options.maxStreamBytes;
            sendLine(key);
            return true;
        } catch (const ServerError& e) {
            // Nothing after a broken handshake can be understood: report and drop.
            log(std::string("handshake rifiutato: ") + e.what());
            sendLine(e.what());
            drainAndClose();
            return false;
        }
    }

    // Returns false when the link must be dropped.
    bool handle(const std::string& command) {
        try {
            if (command == "CONNECTDB") {
                const Bytes payload = readStream();
                connect(decode(payload));
                sendLine("OK");
            } else if (command == "DISCONNECTDB") {
                m_db.reset();
                m_fieldsBySql.clear();
                releaseBuffers();
                sendLine("OK");
            } else if (command == "METADATA" || command == "SELECT") {
                const Bytes payload = readStream();
                answerStatement(command == "METADATA", decode(payload));
            } else {
                throw ServerError("Comando sconosciuto: \"" + command + "\".");
            }
            return true;
        } catch (const LinkError& e) {
            log(std::string("collegamento chiuso: ") + e.what());
            sendLine(e.what());
            drainAndClose();
            return false;
        } catch (const std::bad_alloc&) {
            sendLine("Memoria insufficiente sul server per eseguire il comando.");
            return true;
        } catch (const asio::system_error&) {
            throw; // the link itself failed
        } catch (const std::exception& e) {
            log(command + ": " + e.what());
            sendLine(e.what());
            return true;
        }
    }

    void connect(const Bytes& payload) {
        TXCloudValueReader reader(payload);
        const TXCloudCredentials credentials = TXCloudCredentials::ReadFrom(reader);
        m_db.reset();
        m_fieldsBySql.clear();
        const auto account = m_options.accounts->find(credentials.UserName, credentials.Password,
                                                      credentials.DatabaseName);
        if (!account) {
            log("accesso rifiutato all'utente \"" + credentials.UserName + "\" sul database \"" +
                credentials.DatabaseName + "\"");
            throw ServerError("Utente, password o database non validi.");
        }
        m_db.emplace(Database::open(*account));
        log("utente \"" + credentials.UserName + "\" collegato al database \"" + account->database +
            "\"");
    }

    void answerStatement(bool withMetaData, const Bytes& payload) {
        TXCloudValueReader reader(payload);
        const TXCloudSqlCommand command = TXCloudSqlCommand::ReadFrom(reader);
        if (!m_db) {
            throw ServerError("Nessun database aperto: il comando richiede prima CONNECTDB.");
        }
        // Rows and payload go into the session's own buffers: a client that asks again gets
        // the memory of its former answer, not fresh pages to fault in.
        try {
            m_db->query(m_rows, command.SQL, boundParameters(command.Parameters),
                        m_options.maxResultBytes);
        } catch (...) {
            releaseBuffers(); // a statement stopped at the size limit leaves no large buffer kept
            throw;
        }
        const ResultSet& rows = m_rows;
        // A SELECT after a METADATA of the same text must fit the fields the client built then.
        const std::string key = command.TableName + '\0' + command.SQL;
        TXCloudFieldMetaDataCollection fields;
        const auto cached = m_fieldsBySql.find(key);
        if (!withMetaData && cached != m_fieldsBySql.end() &&
            cached->second.size() == rows.columns().size()) {
            fields = cached->second;
        } else {
            fields = describeColumns(rows);
            if (m_fieldsBySql.size() >= kMaxCachedStatements) {
                m_fieldsBySql.clear();
            }
            m_fieldsBySql[key] = fields;
        }
        // Everything is encoded before the first byte leaves, so a failure is still an error
        // line and never half an answer.
        std::vector<Bytes> pieces;
        pieces.reserve(6);
        std::vector<std::pair<std::size_t, const Bytes*>> order; // index into pieces, or a buffer
        if (withMetaData) {
            pieces.push_back(encodeMetaData(fields));
            frame(pieces, order, pieces.size() - 1, nullptr);
        }
        if (!withMetaData || m_options.protocolVersion > 100) {
            encodeData(rows, fields, m_data);
            frame(pieces, order, 0, &m_data);
        }
        std::vector<asio::const_buffer> buffers;
        for (const auto& [index, buffer] : order) {
            buffers.push_back(asio::buffer(buffer != nullptr ? *buffer : pieces[index]));
        }
        asio::write(m_socket, buffers);
    }

    void releaseBuffers() {
        m_rows = ResultSet();
        m_data = Bytes();
    }

    // Closing with unread input makes the kernel reset the link, which can destroy the error
    // line before the client reads it: end the sending side first and drop what still arrives,
    // for a second at most.
    void drainAndClose() {
        asio::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        timeval timeout{0, 200000};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char chunk[4096];
        for (int k = 0; k < 5 * 256; ++k) {
            asio::error_code error;
            m_socket.read_some(asio::buffer(chunk), error);
            if (error) {
                break;
            }
        }
    }

    Bytes decode(const Bytes& message) const {
        if (m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone) {
            return message;
        }
        return m_crypt->Decode(message);
    }

    std::optional<std::string> readLine() {
        while (true) {
            const auto lf = m_in.find('\n');
            if (lf != std::string::npos) {
                if (lf > kMaxLineBytes) {
                    throw LinkError("Riga troppo lunga.");
                }
                std::string line = ParseReceivedLine(std::string_view(m_in).substr(0, lf));
                m_in.erase(0, lf + 1);
                return line;
            }
            if (m_in.size() > kMaxLineBytes) {
                throw LinkError("Riga troppo lunga.");
            }
            char chunk[4096];
            asio::error_code error;
            const std::size_t n = m_socket.read_some(asio::buffer(chunk), error);
            if (error == asio::error::eof) {
                return std::nullopt;
            }
            if (error) {
                throw asio::system_error(error);
            }
            m_in.append(chunk, n);
        }
    }

    void readExact(std::uint8_t* out, std::size_t count) {
        const std::size_t buffered = std::min(count, m_in.size());
        std::copy_n(m_in.data(), buffered, out);
        m_in.erase(0, buffered);
        if (count > buffered) {
            asio::read(m_socket, asio::buffer(out + buffered, count - buffered));
        }
    }

    Bytes readStream() {
        std::uint8_t header[4];
        readExact(header, sizeof header);
        const std::int32_t length = DecodeStreamLength(header);
        if (length < 0 || static_cast<std::size_t>(length) > m_options.maxStreamBytes) {
            throw LinkError("Lunghezza dello stream non valida: " + std::to_string(length) + ".");
        }
        Bytes message(static_cast<std::size_t>(length));
        readExact(message.data(), message.size());
        return message;
    }

    void sendLine(const std::string& text) {
        const std::string line = FormatLine(text);
        asio::write(m_socket, asio::buffer(line));
    }

    // "STREAMREADY" and the framed, encoded payload, as pieces of one gathered write. A plain
    // payload is sent from where it lies (the session's buffer), never copied to be framed.
    void frame(std::vector<Bytes>& pieces, std::vector<std::pair<std::size_t, const Bytes*>>& order,
               std::size_t index, const Bytes* buffer) const {
        const Bytes& payload = buffer != nullptr ? *buffer : pieces[index];
        const bool plain = m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone;
        Bytes encoded = plain ? Bytes() : m_crypt->Encode(payload);
        const std::size_t size = plain ? payload.size() : encoded.size();
        if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw ServerError("Il risultato è troppo grande per essere inviato.");
        }
        const std::string ready = FormatLine("STREAMREADY");
        Bytes head(ready.begin(), ready.end());
        AppendStreamLength(head, static_cast<std::int32_t>(size));
        pieces.push_back(std::move(head));
        order.emplace_back(pieces.size() - 1, nullptr);
        if (plain) {
            order.emplace_back(index, buffer);
        } else {
            pieces.push_back(std::move(encoded));
            order.emplace_back(pieces.size() - 1, nullptr);
        }
    }

    void log(const std::string& text) const {
        if (m_options.log) {
            m_options.log(text);
        }
    }

    asio::ip::tcp::socket& m_socket;
    const SessionOptions& m_options;
    std::string m_in;
    std::optional<TCloudDbCrypt> m_crypt;
    std::optional<Database> m_db;
    std::map<std::string, TXCloudFieldMetaDataCollection> m_fieldsBySql;
    ResultSet m_rows;
    Bytes m_data;
};

} // namespace

void runSession(asio::ip::tcp::socket& socket, const SessionOptions& options) {
    try {
        Session(socket, options).run();
    } catch (const std::exception& e) {
        if (options.log) {
            options.log(std::string("collegamento interrotto: ") + e.what());
        }
    }
}

} // namespace Kestova::CloudDb::Server
