/*
 * Signs an outgoing HTTP request in place with AWS Signature Version 4. SignV4 puts its X-Amz
 * headers on the request, reduces method, path, query, headers and body hash to one canonical
 * text, and signs a digest of that text with a key derived through a chain of HMACs. The canonical
 * query replaces the request's own, so the query that is signed is the one that goes out. The
 * helpers fix the escaping, blank handling and host form that the receiver has to reproduce, so a
 * change in one of them changes signatures.
 */
#include "libs/common/base/text.h"
#include "libs/requests/http/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <map>
#include <vector>

#include "libs/requests/http/url.h"

namespace zevu::http_run {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";

std::string Hex(const unsigned char* p, size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHexLower[p[i] >> 4];
    out += kHexLower[p[i] & 15];
  }
  return out;
}

// The result is the raw 32-byte MAC, not hex, because SignV4 passes it on as the next key. It may
// hold zero bytes, hence the explicit length.
Result<std::string> Hmac(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), mac, &len) == nullptr) {
    return Fail("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(mac), len);
}


// Unreserved characters stay, every other byte %XX (upper case); "/" too
// unless `keep_slash`.
std::string AwsEscape(std::string_view s, bool keep_slash) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += ch;
    } else {
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
  }
  return out;
}

// Header values with the outer blanks dropped and inner runs of blanks
// made one.
std::string TrimAll(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    // A blank is held back until another character follows, so trailing blanks vanish and the
    // empty check drops leading ones: "  two   words " becomes "two words".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The comparison is exact, so the name must already be in lower case.
bool Unsigned(std::string_view lower) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "authorization", "user-agent", "expect", "x-amzn-trace-id", "connection", "keep-alive",
      "proxy-connection", "transfer-encoding", "upgrade", "te", "content-length"};
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

std::string DefaultPortless(const Url& u) {
  std::string host = ToLower(u.host);
  std::string port = u.Port();
  if ((u.scheme == "http" && port == "80") || (u.scheme == "https" && port == "443")) {
    // The host still carries its port here; the digits and the colon are cut, so "example.com:443"
    // under https loses four characters.
    host.resize(host.size() - port.size() - 1);
  }
  return host;
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return Hex(digest, sizeof digest);
}

Status SignV4(OutgoingRequest& out, const AwsSigning& s, std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string amz_date = stamp;
  const std::string day = amz_date.substr(0, 8);
  const std::string payload_hash = Sha256Hex(out.body ? std::string_view(*out.body) : std::string_view());

  // These changes come before the headers are collected below, so that the X-Amz headers are
  // covered by the signature.
  out.Erase("Authorization");
  out.Set("X-Amz-Date", amz_date);
  if (!s.session_token.empty()) out.Set("X-Amz-Security-Token", s.session_token);
  if (s.service == "s3") out.Set("X-Amz-Content-Sha256", payload_hash);

  // The canonical query, written back as it is signed.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (out.url.query) {
    for (auto& [k, v] : ParseQuery(*out.url.query)) pairs.emplace_back(AwsEscape(k, false), AwsEscape(v, false));
  }
  // Pairs are sorted after escaping, by name and then by value: "list-type=2&prefix=a
  // b&max-keys=5" becomes "list-type=2&max-keys=5&prefix=a%20b".
  std::sort(pairs.begin(), pairs.end());
  std::string canonical_query;
  for (const auto& [k, v] : pairs) {
    if (!canonical_query.empty()) canonical_query += '&';
    canonical_query += k + "=" + v;
  }
  if (out.url.query || !canonical_query.empty()) out.url.query = canonical_query;

  std::string path = out.url.path.empty() ? "/" : out.url.path;
  std::string canonical_uri = s.service == "s3" ? path : AwsEscape(path, true);

  // The map yields the names sorted, and names that differ only in case share one entry, so values
  // 1 and 2 are signed as "x-custom:1,2". The header block and the list of signed names come from
  // the same walk and therefore agree in order.
  std::map<std::string, std::vector<std::string>> headers;
  for (const auto& [name, value] : out.headers) {
    std::string lower = ToLower(name);
    if (Unsigned(lower)) continue;
    headers[lower].push_back(TrimAll(value));
  }
  if (!headers.contains("host")) headers["host"].push_back(DefaultPortless(out.url));
  std::string canonical_headers, signed_headers;
  for (const auto& [name, values] : headers) {
    canonical_headers += name + ":";
    for (size_t i = 0; i < values.size(); ++i) canonical_headers += (i ? "," : "") + values[i];
    canonical_headers += "\n";
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }

  std::string canonical_request = out.method + "\n" + canonical_uri + "\n" + canonical_query + "\n" +
                                  canonical_headers + "\n" + signed_headers + "\n" + payload_hash;
  std::string scope = day + "/" + s.region + "/" + s.service + "/aws4_request";
  std::string to_sign = "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + Sha256Hex(canonical_request);

  // Each MAC is the key of the next, which binds the signing key to the day, region and service
  // named in the scope. If one fails, the request gets no Authorization but keeps the changes made
  // above.
  ZEVU_ASSIGN_OR_RETURN(std::string k_date, Hmac("AWS4" + s.secret_key, day));
  ZEVU_ASSIGN_OR_RETURN(std::string k_region, Hmac(k_date, s.region));
  ZEVU_ASSIGN_OR_RETURN(std::string k_service, Hmac(k_region, s.service));
  ZEVU_ASSIGN_OR_RETURN(std::string k_signing, Hmac(k_service, "aws4_request"));
  ZEVU_ASSIGN_OR_RETURN(std::string sig, Hmac(k_signing, to_sign));
  out.Set("Authorization", "AWS4-HMAC-SHA256 Credential=" + s.access_key + "/" + scope +
                               ", SignedHeaders=" + signed_headers +
                               ", Signature=" + Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size()));
  return {};
}

}  // namespace zevu::http_run
