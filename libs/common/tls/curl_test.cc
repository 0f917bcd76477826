// The OpenSSL adapter as libcurl takes it: an HTTPS request to a loopback
// server through CURLOPT_SSL_CTX_FUNCTION.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "libs/common/tls/client_tls.h"
#include "libs/common/tls/openssl_context.h"
#include "libs/common/tls/tls_server.h"

namespace zevu::tls {
namespace {

// Passes through libcurl's single user pointer to the context callback. The config is borrowed, so
// it must outlive the transfer.
struct CtxData {
  const ClientTLSConfig* config;
  std::string host;
};

// libcurl runs this after applying its own TLS options to the context, so what is set here wins.
// Failure returns a code other than CURLE_PEER_FAILED_VERIFICATION, so a broken setup cannot pass
// for a refused certificate.
CURLcode ConfigureCurlContext(CURL*, void* ssl_ctx, void* user) {
  auto* data = static_cast<CtxData*>(user);
  Status st = ConfigureOpenSslContext(static_cast<ssl_ctx_st*>(ssl_ctx), *data->config, data->host);
  return st ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// A body may arrive in several pieces, hence the append. Returning any count but size * n would
// make libcurl abort the transfer.
size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// The curl result and body of GET https://localhost:port/.
std::pair<CURLcode, std::string> Get(const ClientTLSConfig& config, uint16_t port) {
  CURL* curl = curl_easy_init();
  std::string url = "https://localhost:" + std::to_string(port) + "/";
  std::string resolve_entry = "localhost:" + std::to_string(port) + ":127.0.0.1";
  curl_slist* resolve = curl_slist_append(nullptr, resolve_entry.c_str());
  CtxData data{&config, "localhost"};
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, ConfigureCurlContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &data);
  // libcurl also does checks of its own beside those set in the context, so both must follow the
  // same config.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, CurlVerifyPeer(config));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, CurlVerifyHost(config));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  // libcurl does not copy the list, so it is freed only once the transfer is over.
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return {rc, body};
}

TEST(CurlAdapterTest, TrustStoreAndHostNameCheckReachLibcurl) {
  const std::string http = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  testing::TlsServer matching({testing::IssueServerCert({"localhost"}), false, http});
  testing::TlsServer other({testing::IssueServerCert({"other.example"}), false, http});
  // The matching server must answer in both rounds; the other one only when the name check is
  // skipped.
  for (bool skip : {false, true}) {
    ClientTLSSettings s;
    s.TruststoreLocation = testing::TestData("trust.jks");
    s.TruststorePassword = "trustpass";
    s.SkipHostnameVerification = skip;
    auto config = BuildClientTLSConfig(s);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    auto [rc, body] = Get(*config, matching.port());
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(body, "ok");
    auto [rc2, body2] = Get(*config, other.port());
    if (skip) {
      EXPECT_EQ(rc2, CURLE_OK) << curl_easy_strerror(rc2);
    } else {
      EXPECT_EQ(rc2, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(rc2);
    }
  }
  // Without the trust store the test CA is not trusted.
  auto system = BuildClientTLSConfig({});
  ASSERT_TRUE(system.has_value());
  // The server whose name matches is used here, so only the missing trust can cause the failure.
  EXPECT_EQ(Get(*system, matching.port()).first, CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
}  // namespace zevu::tls
