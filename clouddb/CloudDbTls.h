// TLS under the cloud protocol, client side: the context, the name the server's certificate
// must carry, and the Italian text of a handshake that failed. Only the transport includes it.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>

#include <memory>
#include <string>

namespace Kestova::CloudDb {

struct TlsSettings;

// TLS 1.2 or newer, the server's certificate verified against the settings' CA file or, when
// it names none, the system's authorities. Throws EXCloudDatabaseException when the file
// cannot be used.
std::unique_ptr<asio::ssl::context> MakeTlsClientContext(const TlsSettings& settings);

// The certificate must name this host: a DNS name (also sent as the server name) or an
// IP address, as the connection was given it.
void ExpectTlsPeer(asio::ssl::stream<asio::ip::tcp::socket&>& stream, const std::string& host);

// What the user reads when the handshake with the server at `where` failed.
std::string DescribeTlsFailure(asio::ssl::stream<asio::ip::tcp::socket&>& stream,
                               const asio::error_code& error, const std::string& where);

} // namespace Kestova::CloudDb
