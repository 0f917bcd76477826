/*
 * Turns the neutral client description into settings on an OpenSSL client context.
 * NewOpenSslContext makes a context and hands it to ConfigureOpenSslContext, which also serves
 * contexts created elsewhere; it applies versions, ciphers, roots, client certificate and
 * verification in that order and stops at the first step that returns an error. The context may
 * then be partly configured, so a caller that gets an error must not connect with it. The two Curl
 * functions derive libcurl's own switches from the same verification mode.
 */
#include "libs/common/tls/openssl_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

#include "libs/common/tls/openssl_util.h"

namespace zevu::tls {

void SslCtxFree::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }

namespace {

// The view need not end in a null byte, hence the copy. A name that is no address may leave an
// error queued, and clearing it keeps a later TakeOpenSslError from reporting that instead of the
// real cause.
bool IsIpLiteral(std::string_view host) {
  std::string h(host);
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(h.c_str());
  ERR_clear_error();
  if (ip == nullptr) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

}  // namespace

Status ConfigureOpenSslContext(ssl_ctx_st* ctx, const ClientTLSConfig& config, std::string_view host) {
  using detail::TakeOpenSslError;
  // An unset maximum becomes 0, which OpenSSL reads as the highest version it supports.
  if (SSL_CTX_set_min_proto_version(ctx, config.min_version) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, config.max_version.value_or(0)) != 1) {
    return Fail("tls: " + TakeOpenSslError("cannot set the protocol versions"));
  }
  if (!config.cipher_suites.empty()) {
    ZEVU_ASSIGN_OR_RETURN(std::string list, detail::OpenSslCipherList(config.cipher_suites));
    if (SSL_CTX_set_cipher_list(ctx, list.c_str()) != 1) {
      ERR_clear_error();
      return Fail("tls: none of the cipher suites is available");
    }
  }

  if (config.trusted_roots.empty()) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) return Fail("tls: " + TakeOpenSslError("no system roots"));
  } else {
    X509_STORE* store = X509_STORE_new();
    for (const std::string& der : config.trusted_roots) {
      detail::X509Ptr cert = detail::ParseDerCertificate(der);
      if (!cert || X509_STORE_add_cert(store, cert.get()) != 1) {
        ERR_clear_error();  // a duplicate root is no error
      }
    }
    // The context takes over the store here, so it is not freed in this function. The store
    // replaces the context's previous one, so the system roots are not added to a configured list.
    SSL_CTX_set_cert_store(ctx, store);
  }

  if (config.has_client_certificate()) {
    detail::X509Ptr leaf = detail::ParseDerCertificate(config.client_chain.front());
    if (!leaf || SSL_CTX_use_certificate(ctx, leaf.get()) != 1) {
      return Fail("tls: " + TakeOpenSslError("cannot use the client certificate"));
    }
    // Entry 0 is the leaf, so the chain starts at 1. OpenSSL attaches chain certificates to the
    // current certificate, so the leaf must be set first; both calls take their own reference,
    // which lets the X509Ptr free its own.
    for (size_t i = 1; i < config.client_chain.size(); ++i) {
      detail::X509Ptr c = detail::ParseDerCertificate(config.client_chain[i]);
      if (!c || SSL_CTX_add1_chain_cert(ctx, c.get()) != 1) {
        return Fail("tls: " + TakeOpenSslError("cannot use the client certificate chain"));
      }
    }
    auto key = detail::ParsePrivateKey(config.client_key.view());
    if (!key) return Fail(key.error());
    if (SSL_CTX_use_PrivateKey(ctx, key->get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
      return Fail("tls: " + TakeOpenSslError("private key does not match public key"));
    }
  }

  switch (config.verification) {
    case PeerVerification::kNone:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
      break;
    case PeerVerification::kChainOnly:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      break;
    case PeerVerification::kFull: {
      // OpenSSL treats an empty name as no name check at all, so going on would quietly turn kFull
      // into kChainOnly.
      if (host.empty()) return Fail("tls: a host name is required to verify the server");
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
      X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
      std::string h(host);
      // Addresses and DNS names are matched against different certificate entries, so an address
      // literal must go through the IP call.
      int ok = IsIpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, h.c_str())
                                 : X509_VERIFY_PARAM_set1_host(param, h.data(), h.size());
      if (ok != 1) return Fail("tls: " + TakeOpenSslError("cannot set the host name to verify"));
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      break;
    }
  }
  return {};
}

Result<SslCtxPtr> NewOpenSslContext(const ClientTLSConfig& config, std::string_view host) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return Fail("tls: " + detail::TakeOpenSslError("cannot create a TLS context"));
  ZEVU_RETURN_IF_ERROR(ConfigureOpenSslContext(ctx.get(), config, host));
  return ctx;
}

long CurlVerifyHost(const ClientTLSConfig& config) {
  return config.verification == PeerVerification::kFull ? 2L : 0L;
}
// For kChainOnly this gives 1 while CurlVerifyHost gives 0: the chain is checked, the name is not.
long CurlVerifyPeer(const ClientTLSConfig& config) {
  return config.verification == PeerVerification::kNone ? 0L : 1L;
}

}  // namespace zevu::tls
