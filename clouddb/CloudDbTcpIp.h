// TCP transport of one cloud connection: handshake, lines, length-prefixed streams through
// the envelope, and the four commands. Blocking calls, each bounded by a time-out so that a
// silent server cannot freeze the caller.
#pragma once

#include "CloudDbCrypt.h"
#include "CloudDbText.h"
#include "CloudDbValues.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Kestova::CloudDb {

inline constexpr std::int32_t kDefaultPort = 1066;
inline constexpr std::int32_t kClientProtocolVersion = 101;
inline constexpr std::size_t kMaxLineLength = 16384;
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{120000};

// TLS under the protocol. When required, the server's certificate must chain to the
// authorities of caFile (PEM; the system's own when empty) and name the host connected to.
struct TlsSettings {
    bool required = false;
    std::string caFile;
};

// What crosses a link, for a diagnostics view: the address connected to, the lines sent and
// received (the cipher key as "****"), the sizes of streams but never their bytes, the failures
// of the commands and the end of the link. Called on the thread that uses the transport.
enum class LinkEvent {
    Connecting,
    LineSent,
    LineReceived,
    StreamSent,
    StreamReceived,
    Failed,
    Closed
};
using LinkObserver = std::function<void(LinkEvent event, std::string_view text)>;

class TXCloudTcpIp {
public:
    TXCloudTcpIp();
    ~TXCloudTcpIp();
    TXCloudTcpIp(const TXCloudTcpIp&) = delete;
    TXCloudTcpIp& operator=(const TXCloudTcpIp&) = delete;

    bool IsConnected();
    void CheckConnected();

    // Ignored while the link is up.
    void SetHost(const std::string& value);
    void SetPort(std::int32_t value);
    void SetDatabaseName(const std::string& value);
    void SetUserName(const std::string& value);
    void SetPassword(const std::string& value);
    void SetEncryptionType(TCloudDbTcpIpEncryptionType value);
    void SetMinCompressSize(std::int32_t value);
    void SetTls(const TlsSettings& value);
    // Time-outs and the stream bound can be changed at any time.
    void SetConnectTimeout(std::chrono::milliseconds value) { m_connectTimeout = value; }
    void SetReadTimeout(std::chrono::milliseconds value) { m_readTimeout = value; }
    void SetMaxStreamSize(std::size_t value) { m_maxStreamSize = value; }
    void SetObserver(LinkObserver observer) { m_observer = std::move(observer); }

    const std::string& Host() const { return m_host; }
    std::int32_t Port() const { return m_port; }
    TCloudDbTcpIpEncryptionType EncryptionType() const { return m_encryptionType; }
    std::int32_t MinCompressSize() const { return m_minCompressSize; }
    const TlsSettings& Tls() const { return m_tls; }
    std::chrono::milliseconds ConnectTimeout() const { return m_connectTimeout; }
    std::chrono::milliseconds ReadTimeout() const { return m_readTimeout; }
    std::int32_t ServerVersion() const { return m_serverVersion; }
    std::int32_t ClientVersion() const { return m_clientVersion; }
    const TCloudDbCrypt* Crypt() const { return m_crypt.get(); }

    void Connect();
    void Disconnect();
    void OpenDatabase();
    void CloseDatabase();
    void RequestMetaData(Bytes& request, Bytes& metaData, ChunkedBytes& data);
    void RequestSelect(Bytes& request, ChunkedBytes& data);

    void SendLine(std::string_view text);
    std::string ReceiveLine();
    void SendStream(Bytes& stream);
    void ReceiveStream(Bytes& stream);
    // Without an envelope the stream arrives straight into chunks; with one it is decoded whole
    // and kept as one chunk, an inflated payload where it was inflated.
    void ReceiveStream(ChunkedBytes& stream);
    void ExpectOk();

private:
    struct Link;
    void Notify(LinkEvent event, std::string_view text) const;
    // Runs one public operation, telling the observer of a failure before it propagates.
    template <typename Operation> void Observed(Operation operation);
    void ConnectLink();
    std::string ReadLine();
    void DropLink();
    void StartTls(Link& link, const std::string& where);
    std::string Address() const; // host:port, as the messages name the server
    // Writes the whole buffer within the time-out; on failure drops the link and throws.
    void WriteAll(const void* data, std::size_t size);
    // Reads what the socket has, at most `size` bytes, within the time-out; on failure drops
    // the link and throws, with `closedMessage` when the server closed it.
    std::size_t ReadSome(char* into, std::size_t size, const char* closedMessage);
    // The status line and the announced length of a stream.
    std::size_t BeginStream();
    // A stream as it came, envelope and all.
    void ReceiveRawStream(Bytes& stream);
    // Opens a received envelope; one that cannot be opened drops the link.
    template <class Decode> auto DecodeOrDrop(Decode decode);
    // Exactly `count` bytes, from the buffer first, then from the socket, handed to `sink` piece
    // by piece.
    void ReadExact(std::size_t count,
                   const std::function<void(std::span<const std::uint8_t>)>& sink);

    std::unique_ptr<Link> m_link;
    std::unique_ptr<TCloudDbCrypt> m_crypt;
    std::string m_host;
    std::int32_t m_port = kDefaultPort;
    std::string m_databaseName;
    std::string m_userName;
    std::string m_password;
    TCloudDbTcpIpEncryptionType m_encryptionType =
        TCloudDbTcpIpEncryptionType::etEncryptAndCompress;
    std::int32_t m_minCompressSize = 2048;
    TlsSettings m_tls;
    // The server's address while its greeting and key are awaited: those reads are bounded by
    // the connect time-out, and a silent server may be one that expects TLS.
    std::string m_greetingFrom;
    std::int32_t m_serverVersion = 0;
    std::int32_t m_clientVersion = kClientProtocolVersion;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    std::chrono::milliseconds m_readTimeout = kDefaultReadTimeout;
    std::size_t m_maxStreamSize = kDefaultMaxDecodedSize;
    LinkObserver m_observer;
};

} // namespace Kestova::CloudDb
