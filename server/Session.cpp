#include "Session.h"

#include "CloudDbClasses.h"
#include "CloudDbCrypt.h"
#include "CloudDbFieldTypes.h"
#include "CloudDbPayloads.h"
#include "Database.h"
#include "LinkStream.h"
#include "ResultEncoding.h"
#include "ServerError.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace Kestova::CloudDb::Server {

namespace {

// Counted as the client counts it: without the LF and a CR right before it.
constexpr std::size_t kMaxLineBytes = 16384;
constexpr std::size_t kMaxCachedStatements = 64;
constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kStreamChunk = 64 * 1024;
// A refused link only has to carry the credentials.
constexpr std::size_t kRefusedStreamBytes = 64 * 1024;
// Below this a statement is not even started: the budget is taken by others.
constexpr std::size_t kMinStatementBytes = std::size_t{1} << 20;
constexpr auto kDrainTime = std::chrono::seconds(1);

const char* const kBudgetExhausted =
    "Memoria del server esaurita: riprovare più tardi o ridurre la richiesta.";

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

std::string mebibytes(std::size_t bytes) {
    return std::to_string((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

// The echo of an unknown command keeps the word whole unless the answer would pass the line
// limit, which the client would take for a broken link.
std::string unknownCommand(const std::string& word) {
    std::string echo = "Comando sconosciuto: \"" + word + "\".";
    if (echo.size() <= kMaxLineBytes) {
        return echo;
    }
    std::string head = word.substr(0, 200);
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) {
        head.pop_back(); // no UTF-8 sequence cut in half
    }
    if (!head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0) {
        head.pop_back();
    }
    return "Comando sconosciuto di " + std::to_string(word.size()) + " byte: \"" + head + "...\".";
}

// Bytes the data payload of these rows takes at most, so they are accounted before they exist.
std::size_t encodedDataBound(const ResultSet& rows, const TXCloudFieldMetaDataCollection& fields) {
    std::size_t perRow = 1;
    std::size_t fixed = 1024;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const TXCloudFieldMetaData& f = fields[c];
        fixed += 2 * f.Name.size() + 8;
        if (IsBlobType(f.DataType)) {
            perRow += 6;
            // A memo may travel as UTF-16: two bytes for each byte of its UTF-8 text at most.
            for (std::size_t r = 0; r < rows.rowCount(); ++r) {
                fixed += 2 * rows.bytes(r, c).size();
            }
        } else {
            perRow += static_cast<std::size_t>(FieldDataSize(f.DataType, f.Size)) + 6;
        }
    }
    return perRow * rows.rowCount() + fixed;
}

// What the rows of a result hold: a cell each, and the bytes of its texts and blobs.
std::size_t rowMemory(const ResultSet& rows) {
    const std::size_t columns = rows.columns().size();
    std::size_t bytes = rows.rowCount() * columns * 16;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            bytes += rows.bytes(r, c).size();
        }
    }
    return bytes;
}

class Link final : public Session, public std::enable_shared_from_this<Link> {
public:
    Link(asio::ip::tcp::socket socket, std::shared_ptr<const SessionOptions> options,
         std::string peer, std::string refusal, std::function<void()> onEnd)
        : m_link(options->tls ? makeTlsStream(std::move(socket), options->tls)
                              : makePlainStream(std::move(socket))),
          m_timer(m_link->socket().get_executor()), m_options(std::move(options)),
          m_peer(std::move(peer)), m_refusal(std::move(refusal)), m_onEnd(std::move(onEnd)),
          m_inLease(*m_options->budget), m_outLease(*m_options->budget) {}

    ~Link() override {
        if (m_onEnd) {
            m_onEnd();
        }
    }

    void start() override {
        asio::post(executor(), [self = shared_from_this()] {
            // The handshake's time covers the TLS handshake too: a client that does not speak
            // TLS to a TLS server waits for a greeting that never comes, and is dropped.
            self->arm(self->m_options->handshakeTimeout, "handshake non completato in tempo");
            self->m_link->open([self](const asio::error_code& error) {
                if (self->m_closed) {
                    return;
                }
                if (error) {
                    self->log("handshake TLS non riuscito: " + error.message());
                    self->closeNow();
                    return;
                }
                self->sendLine(std::to_string(self->m_options->protocolVersion),
                               [self] { self->handshake(); });
            });
        });
    }

    void close() override {
        asio::post(executor(), [self = shared_from_this()] { self->closeNow(); });
    }

private:
    using Step = std::function<void()>;

    asio::any_io_executor executor() { return m_link->socket().get_executor(); }

    // --- time-outs -------------------------------------------------------------------------

    // why: what the log says when the time runs out; nothing when it is null.
    void arm(std::chrono::steady_clock::duration after, const char* why) {
        const unsigned generation = ++m_timerGeneration;
        m_timer.expires_after(after);
        m_timer.async_wait([self = shared_from_this(), generation, why](asio::error_code error) {
            if (error || generation != self->m_timerGeneration || self->m_closed) {
                return;
            }
            if (why != nullptr) {
                self->log(std::string("collegamento chiuso: ") + why);
            }
            self->closeNow();
        });
    }

    void disarm() {
        ++m_timerGeneration;
        m_timer.cancel();
    }

    void closeNow() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        asio::error_code ignored;
        m_timer.cancel();
        m_link->socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_link->socket().close(ignored);
    }

    // A failure after which the link cannot be kept in step: the reason goes out as a line,
    // then the sending side is ended and what still arrives is dropped for a moment, since
    // closing with unread input would reset the link and could destroy the line.
    void dropLink(const std::string& reason) {
        log("collegamento chiuso: " + reason);
        sendLine(reason, [self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        asio::error_code ignored;
        m_link->socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        arm(kDrainTime, nullptr);
        drainMore();
    }

    void drainMore() {
        m_in.resize(kReadChunk);
        m_inPos = 0;
        m_link->readSome(asio::buffer(m_in.data(), m_in.size()),
                         [self = shared_from_this()](asio::error_code error, std::size_t) {
                             if (error || self->m_closed) {
                                 self->closeNow();
                                 return;
                             }
                             self->drainMore();
                         });
    }

    // --- reading -----------------------------------------------------------------------------

    std::size_t buffered() const { return m_in.size() - m_inPos; }

    void compact() {
        if (m_inPos == m_in.size()) {
            m_in.clear();
            m_inPos = 0;
        } else if (m_inPos > kReadChunk) {
            m_in.erase(0, m_inPos);
            m_inPos = 0;
        }
    }

    // Appends what arrives next to the input buffer, then runs next. The end of the link ends
    // the session quietly: the client has gone.
    // The buffer is sized only once bytes are there, so a link that waits costs no buffer.
    void readMore(Step next) {
        compact();
        m_link->readAvailable(
            m_in, kReadChunk,
            [self = shared_from_this(), next = std::move(next)](const asio::error_code& error) {
                if (self->m_closed) {
                    return;
                }
                if (error) {
                    if (error != asio::error::eof) {
                        self->log("collegamento interrotto: " + error.message());
                    }
                    self->closeNow();
                    return;
                }
                next();
            });
    }

    void readLine(std::function<void(std::string)> then) {
        const std::size_t lf = m_in.find('\n', m_inPos);
        if (lf != std::string::npos) {
            std::size_t length = lf - m_inPos;
            if (length > 0 && m_in[lf - 1] == '\r') {
                --length;
            }
            if (length > kMaxLineBytes) {
                dropLink("Riga troppo lunga.");
                return;
            }
            std::string line =
                ParseReceivedLine(std::string_view(m_in).substr(m_inPos, lf - m_inPos));
            m_inPos = lf + 1;
            compact();
            then(std::move(line));
            return;
        }
        // The longest line plus its CR may still be waiting for the LF; anything longer cannot.
        if (buffered() > kMaxLineBytes + 1) {
            dropLink("Riga troppo lunga.");
            return;
        }
        readMore([self = shared_from_this(), then = std::move(then)]() mutable {
            self->readLine(std::move(then));
        });
    }

    // Reads one stream into m_stream. Its body is kept as it arrives, never reserved from the
    // announced length, and every growth is taken from the memory budget first.
    void readStream(std::size_t limit, Step then) {
        if (buffered() < 4) {
            readMore([self = shared_from_this(), limit, then = std::move(then)]() mutable {
                self->readStream(limit, std::move(then));
            });
            return;
        }
        const std::int32_t length =
            DecodeStreamLength(reinterpret_cast<const std::uint8_t*>(m_in.data() + m_inPos));
        m_inPos += 4;
        if (length < 0 || static_cast<std::size_t>(length) > limit) {
            dropLink("Lunghezza dello stream non valida: " + std::to_string(length) + ".");
            return;
        }
        m_stream.clear();
        m_streamLength = static_cast<std::size_t>(length);
        m_streamReceived = 0;
        m_streamDiscarded = false;
        readBody(std::move(then));
    }

    bool makeRoom(std::size_t wanted) {
        if (wanted <= m_stream.capacity()) {
            return true;
        }
        const std::size_t capacity =
            std::min(m_streamLength, std::max(wanted, 2 * m_stream.capacity()));
        if (!m_inLease.growTo(capacity)) {
            return false;
        }
        m_stream.reserve(capacity);
        return true;
    }

    // A stream the budget cannot hold is still read to its end, into a scratch buffer, so the
    // link stays in step and the command can be answered with an error line.
    void readBody(Step then) {
        const std::size_t take = std::min(buffered(), m_streamLength - m_streamReceived);
        if (take > 0) {
            if (!m_streamDiscarded && !makeRoom(m_stream.size() + take)) {
                discardStream();
            }
            if (!m_streamDiscarded) {
                const auto* from = reinterpret_cast<const std::uint8_t*>(m_in.data() + m_inPos);
                m_stream.insert(m_stream.end(), from, from + take);
            }
            m_inPos += take;
            m_streamReceived += take;
            compact();
        }
        if (m_streamReceived == m_streamLength) {
            then();
            return;
        }
        std::size_t room = std::min(kStreamChunk, m_streamLength - m_streamReceived);
        if (!m_streamDiscarded && !makeRoom(m_stream.size() + room)) {
            discardStream();
        }
        std::uint8_t* into = nullptr;
        const std::size_t old = m_stream.size();
        if (m_streamDiscarded) {
            m_scratch.resize(kReadChunk);
            room = std::min(room, m_scratch.size());
            into = m_scratch.data();
        } else {
            m_stream.resize(old + room);
            into = m_stream.data() + old;
        }
        m_link->readSome(asio::buffer(into, room), [self = shared_from_this(), old,
                                                    then = std::move(then)](asio::error_code error,
                                                                            std::size_t n) mutable {
            if (!self->m_streamDiscarded) {
                self->m_stream.resize(old + n);
            }
            self->m_streamReceived += n;
            if (self->m_closed) {
                return;
            }
            if (error) {
                self->log("collegamento interrotto durante la ricezione di uno stream: " +
                          error.message());
                self->closeNow();
                return;
            }
            self->readBody(std::move(then));
        });
    }

    void discardStream() {
        releaseStream();
        m_streamDiscarded = true;
        log("stream di " + std::to_string(m_streamLength) +
            " byte scartato: memoria del server esaurita");
    }

    void releaseStream() {
        m_stream = Bytes();
        m_scratch = Bytes();
        m_inLease.reset();
    }

    // --- writing -----------------------------------------------------------------------------

    void sendLine(const std::string& text, Step then) {
        m_outLine = FormatLine(text);
        write({asio::buffer(m_outLine)}, std::move(then));
    }

    // A client that stops reading its answer holds memory: it gets the idle time to take it.
    void write(std::vector<asio::const_buffer> buffers, Step then) {
        if (m_closed) {
            return;
        }
        if (!m_underHandshakeTime) {
            arm(m_options->idleTimeout, "il client non ha ricevuto la risposta in tempo");
        }
        m_link->write(std::move(buffers), [self = shared_from_this(), then = std::move(then)](
                                              asio::error_code error, std::size_t) {
            if (self->m_closed) {
                return;
            }
            if (error) {
                self->log("invio non riuscito: " + error.message());
                self->closeNow();
                return;
            }
            then();
        });
    }

    // --- the protocol ------------------------------------------------------------------------

    void handshake() {
        readLine([self = shared_from_this()](std::string version) {
            self->readLine([self, version](std::string mode) {
                self->readLine([self, mode](std::string threshold) {
                    self->answerHandshake(mode, threshold);
                });
            });
        });
    }

    void answerHandshake(const std::string& mode, const std::string& threshold) {
        const auto modeValue = parseInt(mode);
        if (!modeValue || *modeValue < 0 || *modeValue > 3) {
            dropLink("Modalità di codifica non valida: \"" + mode + "\".");
            return;
        }
        const auto thresholdValue = parseInt(threshold);
        if (!thresholdValue) {
            dropLink("Soglia di compressione non valida: \"" + threshold + "\".");
            return;
        }
        const std::string key = newKeyText();
        m_crypt.emplace(key);
        m_crypt->EncryptionType = static_cast<TCloudDbTcpIpEncryptionType>(*modeValue);
        m_crypt->MinCompressSize = *thresholdValue;
        m_crypt->MaxDecodedSize = m_options->maxStreamBytes;
        sendLine(key, [self = shared_from_this()] {
            if (self->m_refusal.empty()) {
                self->nextCommand();
            } else {
                self->refuse(); // still under the handshake's time-out
            }
        });
    }

    void refuse() {
        readLine([self = shared_from_this()](std::string command) {
            const bool withStream =
                command == "CONNECTDB" || command == "METADATA" || command == "SELECT";
            if (!withStream) {
                self->dropLink(self->m_refusal);
                return;
            }
            self->readStream(kRefusedStreamBytes, [self] {
                self->releaseStream();
                self->dropLink(self->m_refusal);
            });
        });
    }

    void nextCommand() {
        m_underHandshakeTime = false;
        releaseAnswer();
        if (m_inPos == m_in.size() && m_in.capacity() > kReadChunk) {
            m_in = std::string(); // a long line's buffer is not kept by a waiting link
        }
        arm(m_options->idleTimeout, "client inattivo oltre il tempo massimo");
        readLine([self = shared_from_this()](std::string command) { self->dispatch(command); });
    }

    void dispatch(const std::string& command) {
        if (command == "CONNECTDB" || command == "METADATA" || command == "SELECT") {
            // The whole stream must come within the idle time counted from its command.
            arm(m_options->idleTimeout, "stream del client non ricevuto in tempo");
            readStream(m_options->maxStreamBytes, [self = shared_from_this(), command] {
                if (self->m_streamDiscarded) {
                    self->sendLine(kBudgetExhausted, [self] { self->nextCommand(); });
                    return;
                }
                self->onWorker(
                    [self, command] {
                        if (command == "CONNECTDB") {
                            self->connect();
                        } else {
                            self->answerStatement(command == "METADATA");
                        }
                    },
                    [self] { self->sendAnswer(); });
            });
        } else if (command == "DISCONNECTDB") {
            m_db.reset();
            m_fieldsBySql.clear();
            m_user.clear();
            sendLine("OK", [self = shared_from_this()] { self->nextCommand(); });
        } else {
            sendLine(unknownCommand(command), [self = shared_from_this()] { self->nextCommand(); });
        }
    }

    // Runs work on a worker thread and then continues on the session's own strand. The work
    // guard keeps the I/O threads from ending before the continuation is back.
    void onWorker(Step work, Step then) {
        disarm();
        asio::post(*m_options->workers,
                   [self = shared_from_this(), guard = asio::make_work_guard(executor()),
                    work = std::move(work), then = std::move(then)]() mutable {
                       self->runCommand(work);
                       asio::post(self->executor(), std::move(then));
                   });
    }

    // Fills m_pieces with the answer: an error line for any failure of the command.
    void runCommand(const Step& work) {
        m_pieces.clear();
        m_error.reset();
        try {
            work();
        } catch (const std::bad_alloc&) {
            m_error = "Memoria insufficiente sul server per eseguire il comando.";
        } catch (const std::exception& e) {
            m_error = e.what();
        }
        if (m_error) {
            releaseAnswer();
            log("comando non riuscito" +
                std::string(m_user.empty() ? "" : " (utente \"" + m_user + "\")") + ": " +
                *m_error);
        }
    }

    void sendAnswer() {
        if (m_closed) {
            return;
        }
        std::vector<asio::const_buffer> buffers;
        if (m_error) {
            m_outLine = FormatLine(*m_error);
            buffers.push_back(asio::buffer(m_outLine));
        } else {
            for (const Bytes& piece : m_pieces) {
                buffers.push_back(asio::buffer(piece));
            }
        }
        write(std::move(buffers), [self = shared_from_this()] { self->nextCommand(); });
    }

    void releaseAnswer() {
        m_pieces.clear();
        m_pieces.shrink_to_fit();
        m_outLease.reset();
    }

    Bytes decodedStream() {
        Bytes payload;
        if (m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone) {
            payload = std::move(m_stream);
        } else {
            payload = m_crypt->Decode(m_stream);
        }
        releaseStream();
        if (!m_outLease.growTo(payload.capacity())) {
            throw ServerError(kBudgetExhausted);
        }
        return payload;
    }

    // --- commands, on a worker ------------------------------------------------------------

    void connect() {
        const Bytes payload = decodedStream();
        TXCloudValueReader reader(payload);
        const TXCloudCredentials credentials = TXCloudCredentials::ReadFrom(reader);
        m_db.reset();
        m_fieldsBySql.clear();
        m_user.clear();
        const auto account = m_options->accounts->find(credentials.UserName, credentials.Password,
                                                       credentials.DatabaseName);
        if (!account) {
            log("accesso rifiutato all'utente \"" + credentials.UserName + "\" sul database \"" +
                credentials.DatabaseName + "\"");
            throw ServerError("Utente, password o database non validi.");
        }
        m_db.emplace(Database::open(*account));
        m_user = credentials.UserName;
        log("utente \"" + credentials.UserName + "\" collegato al database \"" + account->database +
            "\"");
        pushLine("OK");
    }

    void answerStatement(bool withMetaData) {
        TXCloudSqlCommand command;
        {
            const Bytes payload = decodedStream();
            TXCloudValueReader reader(payload);
            command = TXCloudSqlCommand::ReadFrom(reader);
        }
        m_outLease.reset();
        if (!m_db) {
            throw ServerError("Nessun database aperto: il comando richiede prima CONNECTDB.");
        }
        // The rows may take the statement's share of the budget, or what is left of it.
        std::size_t rowBytes = std::min(m_options->maxResultBytes, m_options->statementShare);
        while (!m_outLease.growTo(rowBytes)) {
            rowBytes /= 2;
            if (rowBytes < kMinStatementBytes) {
                throw ServerError(kBudgetExhausted);
            }
        }
        ResultSet rows;
        m_db->query(rows, command.SQL, boundParameters(command.Parameters), rowBytes);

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

        const bool sendsData = !withMetaData || m_options->protocolVersion > 100;
        const bool plain = m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone;
        // The answer is accounted before it is built: payload, and its envelope beside it.
        const std::size_t dataBytes = sendsData ? encodedDataBound(rows, fields) : 0;
        const std::size_t envelopeBytes = plain ? 0 : dataBytes + dataBytes / 256 + 1024;
        m_outLease.shrinkTo(rowMemory(rows));
        if (!m_outLease.growTo(m_outLease.held() + dataBytes + envelopeBytes)) {
            throw ServerError("La risposta all'istruzione (circa " + mebibytes(dataBytes) +
                              ") supera la memoria che il server può dedicarle ora: restringere "
                              "la ricerca o riprovare più tardi.");
        }
        // Everything is encoded before the first byte leaves, so a failure is still an error
        // line and never half an answer.
        if (withMetaData) {
            frame(encodeMetaData(fields));
        }
        if (sendsData) {
            Bytes data;
            data.reserve(dataBytes);
            encodeData(rows, fields, data);
            rows = ResultSet();
            frame(std::move(data));
        }
        std::size_t held = 0;
        for (const Bytes& piece : m_pieces) {
            held += piece.capacity();
        }
        m_outLease.shrinkTo(held);
    }

    // "STREAMREADY" and the framed, encoded payload, as pieces of one gathered write.
    void frame(Bytes payload) {
        const bool plain = m_crypt->EncryptionType == TCloudDbTcpIpEncryptionType::etNone;
        if (!plain) {
            Bytes encoded = m_crypt->Encode(payload);
            payload = std::move(encoded);
        }
        if (payload.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            throw ServerError("Il risultato è troppo grande per essere inviato.");
        }
        const std::string ready = FormatLine("STREAMREADY");
        Bytes head(ready.begin(), ready.end());
        AppendStreamLength(head, static_cast<std::int32_t>(payload.size()));
        m_pieces.push_back(std::move(head));
        m_pieces.push_back(std::move(payload));
    }

    void pushLine(const std::string& text) {
        const std::string line = FormatLine(text);
        m_pieces.emplace_back(line.begin(), line.end());
    }

    void log(const std::string& text) const {
        if (m_options->log) {
            m_options->log(m_peer + " " + text);
        }
    }

    std::unique_ptr<LinkStream> m_link;
    asio::steady_timer m_timer;
    std::shared_ptr<const SessionOptions> m_options;
    const std::string m_peer;
    const std::string m_refusal;
    std::function<void()> m_onEnd;
    unsigned m_timerGeneration = 0;
    bool m_closed = false;
    // Until the first command, everything (the refusal of a full server included) must be done
    // within the handshake time.
    bool m_underHandshakeTime = true;

    std::string m_in;
    std::size_t m_inPos = 0;
    Bytes m_stream;
    std::size_t m_streamLength = 0;
    std::size_t m_streamReceived = 0;
    bool m_streamDiscarded = false;
    Bytes m_scratch;
    MemoryLease m_inLease;
    std::string m_outLine;
    std::vector<Bytes> m_pieces;
    std::optional<std::string> m_error;
    MemoryLease m_outLease;

    std::optional<TCloudDbCrypt> m_crypt;
    std::optional<Database> m_db;
    std::string m_user;
    std::map<std::string, TXCloudFieldMetaDataCollection> m_fieldsBySql;
};

} // namespace

std::shared_ptr<Session> Session::create(asio::ip::tcp::socket socket,
                                         std::shared_ptr<const SessionOptions> options,
                                         std::string peer, std::string refusal,
                                         std::function<void()> onEnd) {
    return std::make_shared<Link>(std::move(socket), std::move(options), std::move(peer),
                                  std::move(refusal), std::move(onEnd));
}

} // namespace Kestova::CloudDb::Server
