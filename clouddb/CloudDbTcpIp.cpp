/*
 * Runs the client side of a line-and-stream protocol over a TCP socket, optionally wrapped in TLS,
 * with each blocking step built as an asio asynchronous operation that Link::Run drives under a
 * time-out. Connect resolves, connects, handshakes TLS when required, then exchanges version,
 * encryption type and compression threshold lines and builds the TCloudDbCrypt from the key line
 * the server sends. Commands send a text line and framed streams, then read either an OK line or
 * STREAMREADY, a four-byte length and the bytes. A time-out, I/O failure or unusable reply drops
 * the whole link, so the next Connect starts afresh; observers hear each step through Notify.
 */
#include "CloudDbTcpIp.h"

#include "CloudDbClasses.h"
#include "CloudDbPayloads.h"
#include "CloudDbValues.h"

#include <asio.hpp>
#ifdef HZ_CLOUDDB_TLS
#include "CloudDbTls.h"
#endif

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Kestova::CloudDb {

namespace {

// Size of each socket read, and the consumed prefix of the input buffer that Compact lets build up
// before erasing it.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Leading spaces and one plus sign are skipped, then the whole rest must be a number: " +105"
// gives 105, while "105 " or "" gives 0 because from_chars must end exactly at the line's end.
std::int32_t ParseVersion(const std::string& line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ')
        ++start;
    if (start < line.size() && line[start] == '+')
        ++start;
    std::int32_t value = 0;
    const char* end = line.data() + line.size();
    auto [p, ec] = std::from_chars(line.data() + start, end, value);
    return ec == std::errc() && p == end ? value : 0;
}

// A TLS peer that closes without its close_notify ends the stream the same way.
bool EndOfStream(const asio::error_code& ec) {
#ifdef HZ_CLOUDDB_TLS
    if (ec == asio::ssl::error::stream_truncated)
        return true;
#endif
    return ec == asio::error::eof;
}

// Whole seconds when at least one: 1500 ms gives "1 secondo", 3000 ms "3 secondi", 250 ms "250
// millisecondi".
std::string Seconds(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000;
    if (s >= 1)
        return std::to_string(s) + (s == 1 ? " secondo" : " secondi");
    return std::to_string(ms.count()) + " millisecondi";
}

} // namespace

// The socket, TLS over it when required, and the read buffer; lives only while the link is up.
struct TXCloudTcpIp::Link {
    // Each link has its own io_context, so Run only ever waits for this link's operations.
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
#ifdef HZ_CLOUDDB_TLS
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls;
#endif
    // Bytes before inPos are consumed; keeping them avoids moving the buffer on every line until
    // Compact decides to.
    std::string in; // received, not yet consumed
    std::size_t inPos = 0;

    // Runs the started asynchronous operation to its end or to the time-out; on time-out the
    // socket is closed so the handler runs with operation_aborted, and false is returned.
    bool Run(std::chrono::milliseconds timeout) {
        // restart is needed because an io_context that ran out of work stays stopped and would not
        // run the new operation.
        io.restart();
        io.run_for(timeout);
        // stopped means the operation's handler has already run, so its error code and byte count
        // are set.
        if (io.stopped())
            return true;
        asio::error_code ignored;
        socket.close(ignored);
        io.restart();
        // The handlers capture the caller's locals by reference, so they must finish, with
        // operation_aborted, before the caller's frame returns.
        io.run();
        return false;
    }

    // Starts an operation on whatever carries the protocol bytes.
    template <typename Operation> void Start(Operation operation) {
#ifdef HZ_CLOUDDB_TLS
        // Once a TLS stream exists, every protocol byte goes through it rather than the raw socket
        // beneath.
        if (tls) {
            operation(*tls);
            return;
        }
#endif
        operation(socket);
    }

    std::size_t Buffered() const {
        return in.size() - inPos;
    }

    // Fully consumed: reset for free. Otherwise the consumed prefix is erased only past 64 KiB,
    // e.g. after 70 KiB of lines with 1 KiB left the 70 KiB go in one move.
    void Compact() {
        if (inPos > 0 && inPos == in.size()) {
            in.clear();
            inPos = 0;
        } else if (inPos > kReadChunk) {
            in.erase(0, inPos);
            inPos = 0;
        }
    }
};

TXCloudTcpIp::TXCloudTcpIp() = default;

TXCloudTcpIp::~TXCloudTcpIp() {
    DropLink();
}

// May drop the link as a side effect when the peer turns out to have closed it.
bool TXCloudTcpIp::IsConnected() {
    if (!m_link || !m_link->socket.is_open())
        return false;
    // Unread buffered bytes prove the link delivered data, so no probe is needed.
    if (m_link->Buffered() > 0)
        return true;
    // A peer that closed the link shows up as a readable socket with nothing to read.
    asio::error_code ec;
    // The probe must not block, and the socket is put back in blocking mode whatever the probe
    // returned.
    m_link->socket.non_blocking(true, ec);
    char probe = 0;
    const std::size_t n =
        m_link->socket.receive(asio::buffer(&probe, 1), asio::socket_base::message_peek, ec);
    asio::error_code ignored;
    m_link->socket.non_blocking(false, ignored);
    // No data yet, or data waiting to be read, both mean the peer is still there; any other
    // outcome counts as closed.
    if (ec == asio::error::would_block || ec == asio::error::try_again || (!ec && n > 0))
        return true;
    DropLink();
    return false;
}

void TXCloudTcpIp::CheckConnected() {
    if (!IsConnected())
        throw EXCloudDatabaseException(Msg::kTcpNotActive);
}

// Connection settings are ignored while a link is up; they take effect at the next Connect.
void TXCloudTcpIp::SetHost(const std::string& value) {
    if (!IsConnected())
        m_host = value;
}
void TXCloudTcpIp::SetPort(std::int32_t value) {
    if (!IsConnected())
        m_port = value;
}
void TXCloudTcpIp::SetDatabaseName(const std::string& value) {
    if (!IsConnected())
        m_databaseName = value;
}
void TXCloudTcpIp::SetUserName(const std::string& value) {
    if (!IsConnected())
        m_userName = value;
}
void TXCloudTcpIp::SetPassword(const std::string& value) {
    if (!IsConnected())
        m_password = value;
}
void TXCloudTcpIp::SetEncryptionType(TCloudDbTcpIpEncryptionType value) {
    if (!IsConnected())
        m_encryptionType = value;
}
void TXCloudTcpIp::SetMinCompressSize(std::int32_t value) {
    if (!IsConnected())
        m_minCompressSize = value;
}
void TXCloudTcpIp::SetTls(const TlsSettings& value) {
    if (!IsConnected())
        m_tls = value;
}

void TXCloudTcpIp::Notify(LinkEvent event, std::string_view text) const {
    if (m_observer)
        m_observer(event, text);
}

// Reports the failure text to the observer and rethrows the same exception, so callers still see
// it.
template <typename Operation> void TXCloudTcpIp::Observed(Operation operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        Notify(LinkEvent::Failed, e.what());
        throw;
    }
}

// The crypt goes even when there is no link, since its key belongs to the session; Closed is
// reported only when a link existed.
void TXCloudTcpIp::DropLink() {
    m_crypt.reset();
    if (m_link) {
        Notify(LinkEvent::Closed, Address());
        asio::error_code ignored;
        m_link->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_link->socket.close(ignored);
        m_link.reset();
    }
}

std::string TXCloudTcpIp::Address() const {
    return m_host + ":" + std::to_string(m_port);
}

void TXCloudTcpIp::Connect() {
    if (IsConnected())
        return;
    Notify(LinkEvent::Connecting, Address() + (m_tls.required ? " (TLS)" : ""));
    Observed([this] { ConnectLink(); });
}

// The new link stays local until TCP and TLS are up, so a failure there destroys it and leaves
// m_link untouched.
void TXCloudTcpIp::ConnectLink() {
    if (m_port < 1 || m_port > 65535)
        throw ESocketError(Format(Msg::kInvalidPort, std::to_string(m_port)));
    auto link = std::make_unique<Link>();
    const std::string where = Address();
#ifndef HZ_CLOUDDB_TLS
    if (m_tls.required) // said before anything goes out in clear
        throw EXCloudDatabaseException(Format(Msg::kTlsUnavailable, where));
#endif

    asio::ip::tcp::resolver resolver(link->io);
    // would_block is a marker that the handler has not run; Run returning true guarantees it was
    // overwritten.
    asio::error_code ec = asio::error::would_block;
    asio::ip::tcp::resolver::results_type endpoints;
    resolver.async_resolve(m_host, std::to_string(m_port),
                           [&](const asio::error_code& e, asio::ip::tcp::resolver::results_type r) {
                               ec = e;
                               endpoints = std::move(r);
                           });
    // resolve and connect each get the full connect time-out.
    if (!link->Run(m_connectTimeout)) {
        resolver.cancel();
        throw EXCloudDatabaseException(
            Format(Msg::kConnectTimedOut, where, Seconds(m_connectTimeout)));
    }
    if (ec)
        throw ESocketError(Format(Msg::kHostNotFound, where, ec.message()));

    ec = asio::error::would_block;
    asio::async_connect(link->socket, endpoints,
                        [&](const asio::error_code& e, const asio::ip::tcp::endpoint&) { ec = e; });
    if (!link->Run(m_connectTimeout))
        throw EXCloudDatabaseException(
            Format(Msg::kConnectTimedOut, where, Seconds(m_connectTimeout)));
    if (ec)
        throw ESocketError(Format(Msg::kConnectFailed, where, ec.message()));
    link->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    if (m_tls.required)
        StartTls(*link, where);
    m_link = std::move(link);

    // A handshake that fails leaves no half-open link behind, so the next Open starts afresh.
    m_greetingFrom = where;
    try {
        m_serverVersion = ParseVersion(ReceiveLine());
        // The lower version wins: a server at 100 and a client at 105 make the client send 100.
        if (m_serverVersion < m_clientVersion)
            m_clientVersion = m_serverVersion;
        SendLine(std::to_string(m_clientVersion));
        SendLine(std::to_string(static_cast<std::int32_t>(m_encryptionType)));
        SendLine(std::to_string(m_minCompressSize));
        // ReadLine rather than ReceiveLine, so the key is never passed to the observer, which sees
        // only asterisks.
        const std::string key = ReadLine();
        Notify(LinkEvent::LineReceived, "****");
        auto crypt = std::make_unique<TCloudDbCrypt>(key);
        crypt->EncryptionType = m_encryptionType;
        crypt->MinCompressSize = m_minCompressSize;
        crypt->MaxDecodedSize = m_maxStreamSize;
        m_crypt = std::move(crypt);
    } catch (...) {
        m_greetingFrom.clear();
        DropLink();
        throw;
    }
    m_greetingFrom.clear();
}

// The TLS handshake, within the connect time-out: a plain server answers it with its greeting,
// which fails at once, and a server that says nothing is given up at the time-out.
void TXCloudTcpIp::StartTls(Link& link, const std::string& where) {
#ifndef HZ_CLOUDDB_TLS
    (void)link; // Connect has refused already
    throw EXCloudDatabaseException(Format(Msg::kTlsUnavailable, where));
#else
    link.tlsContext = MakeTlsClientContext(m_tls);
    link.tls =
        std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(link.socket, *link.tlsContext);
    // Given the host name the certificate is expected to match, before the handshake starts.
    ExpectTlsPeer(*link.tls, m_host);
    asio::error_code ec = asio::error::would_block;
    link.tls->async_handshake(asio::ssl::stream_base::client,
                              [&](const asio::error_code& e) { ec = e; });
    if (!link.Run(m_connectTimeout))
        throw EXCloudDatabaseException(Format(Msg::kTlsTimedOut, where, Seconds(m_connectTimeout)));
    if (ec)
        throw ESocketError(DescribeTlsFailure(*link.tls, ec, where));
#endif
}

void TXCloudTcpIp::Disconnect() {
    DropLink();
}

// CONNECTDB is followed by the credentials as one stream, and only an OK line counts as success.
void TXCloudTcpIp::OpenDatabase() {
    CheckConnected();
    Observed([this] {
        SendLine("CONNECTDB");
        Bytes stream;
        TXCloudValueWriter writer(stream);
        TXCloudCredentials{m_userName, m_password, m_databaseName}.WriteTo(writer);
        SendStream(stream);
        ExpectOk();
    });
}

// Nothing is sent when no link is up, so closing an unconnected client does not throw.
void TXCloudTcpIp::CloseDatabase() {
    if (!IsConnected())
        return;
    Observed([this] {
        SendLine("DISCONNECTDB");
        ExpectOk();
    });
}

void TXCloudTcpIp::RequestMetaData(Bytes& request, Bytes& metaData, ChunkedBytes& data) {
    CheckConnected();
    Observed([&] {
        SendLine("METADATA");
        SendStream(request);
        ReceiveStream(metaData);
        // Only a server newer than version 100 sends the second, data stream after the metadata.
        if (m_serverVersion > 100)
            ReceiveStream(data);
    });
}

void TXCloudTcpIp::RequestSelect(Bytes& request, ChunkedBytes& data) {
    CheckConnected();
    Observed([&] {
        SendLine("SELECT");
        SendStream(request);
        ReceiveStream(data);
    });
}

void TXCloudTcpIp::SendLine(std::string_view text) {
    if (!m_link || !m_link->socket.is_open())
        throw EXCloudDatabaseException(Msg::kTcpNotActive);
    // The observer hears the text without the line framing.
    const std::string line = FormatLine(text);
    WriteAll(line.data(), line.size());
    Notify(LinkEvent::LineSent, text);
}

std::string TXCloudTcpIp::ReceiveLine() {
    std::string line = ReadLine();
    Notify(LinkEvent::LineReceived, line);
    return line;
}

std::string TXCloudTcpIp::ReadLine() {
    if (!m_link || !m_link->socket.is_open())
        throw EXCloudDatabaseException(Msg::kTcpNotActive);
    Link& l = *m_link;
    // Scanning resumes where the last search stopped, so a long partial line is not searched from
    // its start on each read.
    std::size_t scanFrom = l.inPos;
    for (;;) {
        const std::size_t lf = l.in.find('\n', scanFrom);
        if (lf != std::string::npos) {
            std::size_t len = lf - l.inPos;
            // A CR before the LF is not counted against the limit, though ParseReceivedLine still
            // receives it.
            if (len > 0 && l.in[lf - 1] == '\r')
                --len;
            if (len > kMaxLineLength)
                break;
            std::string line =
                ParseReceivedLine(std::string_view(l.in).substr(l.inPos, lf - l.inPos));
            l.inPos = lf + 1;
            l.Compact();
            return line;
        }
        // CR plus the longest line may still be waiting for its LF; anything longer cannot.
        if (l.Buffered() > kMaxLineLength + 1)
            break;
        // Compact may erase the consumed prefix and move the bytes, so scanFrom is recomputed from
        // the new size afterwards.
        l.Compact();
        scanFrom = l.in.size();
        const std::size_t old = l.in.size();
        // Room for a whole chunk is made, then trimmed to what was actually read.
        l.in.resize(old + kReadChunk);
        const std::size_t got = ReadSome(l.in.data() + old, kReadChunk, Msg::kClosedByServer);
        l.in.resize(old + got);
    }
    // The rest of the over-long line is still on its way: the link cannot be in step again.
    DropLink();
    throw ESocketError(Msg::kMaxLineLength);
}

void TXCloudTcpIp::SendStream(Bytes& stream) {
    if (!m_link || !m_link->socket.is_open())
        throw EXCloudDatabaseException(Msg::kTcpNotActive);
    if (m_encryptionType != TCloudDbTcpIpEncryptionType::etNone) {
        if (!m_crypt)
            throw EXCloudDatabaseException(Msg::kTcpNotActive);
        // The caller's buffer is replaced by the encoded bytes, and the size reported below is the
        // encoded one.
        stream = m_crypt->Encode(stream);
    }
    // Length and message leave in one write.
    const Bytes framed = FrameStream(stream);
    WriteAll(framed.data(), framed.size());
    Notify(LinkEvent::StreamSent, std::to_string(stream.size()) + " byte");
}

void TXCloudTcpIp::WriteAll(const void* data, std::size_t size) {
    Link& l = *m_link;
    asio::error_code ec = asio::error::would_block;
    l.Start([&](auto& stream) {
        asio::async_write(stream, asio::buffer(data, size),
                          [&](const asio::error_code& e, std::size_t) { ec = e; });
    });
    // Writes share the read time-out; failing either way drops the link, since a partial write
    // leaves the peer out of step.
    if (!l.Run(m_readTimeout)) {
        DropLink();
        throw EXCloudDatabaseException(
            Format(Msg::kWriteTimedOut, Address(), Seconds(m_readTimeout)));
    }
    if (ec) {
        DropLink();
        throw ESocketError(Format(Msg::kSendFailed, Address(), ec.message()));
    }
}

// Returns as soon as any bytes arrive, possibly fewer than size; closedMessage is the text used
// when the peer ends the stream.
std::size_t TXCloudTcpIp::ReadSome(char* into, std::size_t size, const char* closedMessage) {
    Link& l = *m_link;
    asio::error_code ec = asio::error::would_block;
    std::size_t got = 0;
    l.Start([&](auto& stream) {
        stream.async_read_some(asio::buffer(into, size),
                               [&](const asio::error_code& e, std::size_t n) {
                                   ec = e;
                                   got = n;
                               });
    });
    // A non-empty value means the server greeting is awaited during Connect, which changes the
    // time-out and the wording of errors.
    const std::string greetingFrom = m_greetingFrom;
    // The greeting belongs to connecting: it may take neither time-out's time.
    const auto timeout =
        greetingFrom.empty() ? m_readTimeout : std::min(m_readTimeout, m_connectTimeout);
    // Without TLS a server that never greets is most likely waiting for a TLS handshake.
    const bool mayWantTls = !greetingFrom.empty() && !m_tls.required;
    if (!l.Run(timeout)) {
        DropLink();
        if (greetingFrom.empty())
            throw EXCloudDatabaseException(Format(Msg::kReadTimedOut, Address(), Seconds(timeout)));
        // Without TLS, silence is reported as a server that never greeted; with TLS required it is
        // a plain connect time-out.
        throw EXCloudDatabaseException(Format(mayWantTls ? Msg::kNoGreeting : Msg::kConnectTimedOut,
                                              greetingFrom, Seconds(timeout)));
    }
    if (ec) {
        DropLink();
        // An end of stream while awaiting the greeting without TLS gets its own message; otherwise
        // the caller's text is used.
        if (EndOfStream(ec))
            throw ESocketError(mayWantTls ? Format(Msg::kClosedBeforeGreeting, greetingFrom)
                                          : std::string(closedMessage));
        throw ESocketError(Format(Msg::kReceiveFailed, Address(), ec.message()));
    }
    return got;
}

std::size_t TXCloudTcpIp::BeginStream() {
    // Any line other than STREAMREADY is the server's error text and becomes the exception
    // message.
    const std::string status = ReceiveLine();
    if (status != "STREAMREADY")
        throw EXCloudDatabaseException(status);
    std::uint8_t header[4];
    std::size_t have = 0;
    // The four header bytes may arrive split across reads, so each piece is copied after the ones
    // already held.
    ReadExact(4, [&](std::span<const std::uint8_t> piece) {
        std::memcpy(header + have, piece.data(), piece.size());
        have += piece.size();
    });
    const std::int32_t length = DecodeStreamLength(header);
    // An unusable length drops the link, since the bytes that follow cannot be skipped and would
    // be read as the next answer.
    if (length < 0 || static_cast<std::size_t>(length) > m_maxStreamSize) {
        DropLink();
        throw EXCloudDatabaseException(Format(Msg::kInvalidStreamLength, std::to_string(length)));
    }
    Notify(LinkEvent::StreamReceived, std::to_string(length) + " byte");
    return static_cast<std::size_t>(length);
}

// Hands exactly count bytes to sink in one or more pieces, buffered bytes first; anything read
// beyond count stays buffered for the next line or stream.
void TXCloudTcpIp::ReadExact(std::size_t count,
                             const std::function<void(std::span<const std::uint8_t>)>& sink) {
    Link& l = *m_link;
    std::size_t have = 0;
    while (have < count) {
        const std::size_t take = std::min(l.Buffered(), count - have);
        if (take > 0) {
            sink({reinterpret_cast<const std::uint8_t*>(l.in.data()) + l.inPos, take});
            l.inPos += take;
            have += take;
            l.Compact();
            continue;
        }
        // The buffer is empty here, so it can be reused from position 0 without losing anything.
        l.in.resize(kReadChunk);
        l.inPos = 0;
        l.in.resize(ReadSome(l.in.data(), kReadChunk, Msg::kClosedDuringData));
    }
}

// Returns whatever decode returns; a decoder that throws drops the link before the exception goes
// on.
template <class Decode> auto TXCloudTcpIp::DecodeOrDrop(Decode decode) {
    if (!m_crypt)
        throw EXCloudDatabaseException(Msg::kTcpNotActive);
    // After a stream that cannot be opened, what the server sends next (the data stream of
    // METADATA) would be read as the answer to the next command: the link cannot be in step
    // again, so it goes, and the next Open connects afresh.
    try {
        return decode();
    } catch (...) {
        DropLink();
        throw;
    }
}

// Decoded in place, so the caller's buffer ends up holding the plain bytes.
void TXCloudTcpIp::ReceiveStream(Bytes& stream) {
    ReceiveRawStream(stream);
    if (m_encryptionType != TCloudDbTcpIpEncryptionType::etNone)
        DecodeOrDrop([&] {
            m_crypt->DecodeInPlace(stream);
            return 0;
        });
}

void TXCloudTcpIp::ReceiveRawStream(Bytes& stream) {
    const std::size_t length = BeginStream();
    stream.clear();
    // Grown as bytes arrive: a forged length costs no memory that was never sent. Past the first
    // reserve the sender has proved it is sending: one step to the announced length instead of
    // doubling, which would copy the payload each time.
    stream.reserve(std::min<std::size_t>(length, 16u << 20));
    ReadExact(length, [&](std::span<const std::uint8_t> piece) {
        if (stream.capacity() - stream.size() < piece.size())
            stream.reserve(length);
        stream.insert(stream.end(), piece.begin(), piece.end());
    });
}

void TXCloudTcpIp::ReceiveStream(ChunkedBytes& stream) {
    // Encoded streams must be decoded whole, so they are read into one contiguous buffer before
    // being split into chunks.
    if (m_encryptionType != TCloudDbTcpIpEncryptionType::etNone) {
        Bytes whole;
        ReceiveRawStream(whole);
        stream = DecodeOrDrop([&] { return m_crypt->DecodeChunked(std::move(whole)); });
        return;
    }
    const std::size_t length = BeginStream();
    stream.clear();
    // A chunk is only reserved once bytes for it have arrived.
    ReadExact(length, [&](std::span<const std::uint8_t> piece) { stream.Append(piece); });
}

// Any other line is the server's error text and becomes the exception message.
void TXCloudTcpIp::ExpectOk() {
    const std::string status = ReceiveLine();
    if (status != "OK")
        throw EXCloudDatabaseException(status);
}

} // namespace Kestova::CloudDb
