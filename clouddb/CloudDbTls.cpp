/*
 * Prepares TLS for the transport's connections and explains a failed TLS handshake.
 * MakeTlsClientContext builds the client context once. ExpectTlsPeer sets, on each stream before
 * its handshake, the name or address the certificate must carry. DescribeTlsFailure runs after a
 * failed handshake and turns the verification result or error into an Italian message naming the
 * server.
 */
#include "CloudDbTls.h"

#include "CloudDbClasses.h"
#include "CloudDbTcpIp.h"

#include <openssl/x509v3.h>

namespace Kestova::CloudDb {

std::unique_ptr<asio::ssl::context> MakeTlsClientContext(const TlsSettings& settings) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    // With verify_peer set, the handshake fails whenever the chain does not verify against the
    // loaded authorities.
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_verify_mode(asio::ssl::verify_peer);
    asio::error_code error;
    // An empty caFile selects the system's default paths, and the message then names them "di
    // sistema".
    if (settings.caFile.empty()) {
        context->set_default_verify_paths(error);
    } else {
        context->load_verify_file(settings.caFile, error);
    }
    if (error) {
        throw EXCloudDatabaseException(
            Format(Msg::kTlsCaFileUnusable,
                   settings.caFile.empty() ? std::string("di sistema") : settings.caFile,
                   error.message()));
    }
    return context;
}

void ExpectTlsPeer(asio::ssl::stream<asio::ip::tcp::socket&>& stream, const std::string& host) {
    SSL* ssl = stream.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    asio::error_code notAddress;
    // If the host parses as an address, only the certificate's IP entry is checked, and no server
    // name is sent.
    asio::ip::make_address(host, notAddress);
    if (!notAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        return;
    }
    // A DNS host is matched without partial wildcards and is also sent as the server name.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(ssl, host.c_str());
}

std::string DescribeTlsFailure(asio::ssl::stream<asio::ip::tcp::socket&>& stream,
                               const asio::error_code& error, const std::string& where) {
    // The certificate verdict is consulted first, so a refused certificate is reported with its
    // reason rather than with the bare handshake error.
    const long verify = SSL_get_verify_result(stream.native_handle());
    if (verify != X509_V_OK) {
        std::string reason;
        switch (verify) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            reason = "non è firmato da un'autorità attendibile";
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            reason = "è intestato a un altro nome";
            break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            reason = "è scaduto";
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            reason = "non è ancora valido";
            break;
        default:
            reason = std::string("non è valido (") + X509_verify_cert_error_string(verify) + ")";
        }
        return Format(Msg::kTlsCertificateRefused, where, reason);
    }
    // Anything else, a plain server's greeting read as a TLS record included.
    return Format(Msg::kTlsHandshakeFailed, where, error.message());
}

} // namespace Kestova::CloudDb
