// OpenSSL adapter of the neutral TLS description: an SSL_CTX for libcurl
// (CURLOPT_SSL_CTX_FUNCTION) and Boost.Asio (asio::ssl::context over a
// native handle).
//
// The context checks the server's certificate as the description says:
// kFull verifies the chain and the host name given here (a DNS name or an
// IP address literal), kChainOnly the chain alone, kNone nothing. Give the
// same host to the connection's SNI (SSL_set_tlsext_host_name); libcurl
// callers keep CURLOPT_SSL_VERIFYPEER on and set CURLOPT_SSL_VERIFYHOST
// to 2 for kFull and 0 otherwise (see CurlVerifyHost).
#pragma once

#include <memory>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/tls/client_tls.h"

struct ssl_ctx_st;

namespace zevu::tls {

struct SslCtxFree {
  void operator()(ssl_ctx_st* ctx) const;
};
using SslCtxPtr = std::unique_ptr<ssl_ctx_st, SslCtxFree>;

// A new client context for connections to `host`. Fails when a cipher list
// matches nothing OpenSSL offers, when the client key does not fit its
// certificate, or when kFull is asked for without a host.
Result<SslCtxPtr> NewOpenSslContext(const ClientTLSConfig& config, std::string_view host);

// Applies the description to an existing context (one made by Asio, or the
// one libcurl hands to its SSL_CTX callback).
Status ConfigureOpenSslContext(ssl_ctx_st* ctx, const ClientTLSConfig& config, std::string_view host);

// The value of CURLOPT_SSL_VERIFYHOST for the description.
long CurlVerifyHost(const ClientTLSConfig& config);
// The value of CURLOPT_SSL_VERIFYPEER for the description.
long CurlVerifyPeer(const ClientTLSConfig& config);

}  // namespace zevu::tls
