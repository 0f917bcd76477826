#include "libs/requests/exchange/credentials.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "libs/common/base/text.h"

namespace zevu::requests::exchange {
namespace {

void Blank(Doc& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string() && !it->get<std::string>().empty()) *it = "";
}

void MaskAuthorization(Doc& auth) {
  if (!auth.is_object()) return;
  for (const char* k : {"password", "token", "secretKey", "SessionToken"}) Blank(auth, k);
}

void MaskList(Doc& list) {
  if (!list.is_array()) return;
  for (auto& e : list) {
    if (!e.is_object()) continue;
    if (IsCredentialName(Text(e, "key"))) Blank(e, "value");
  }
}

// `text` (JSON) passed through `mask`; unchanged when it is not JSON.
template <class F>
void InText(std::string& text, F mask) {
  if (text.empty()) return;
  Doc d = ParseDoc(text);
  if (d.is_discarded()) return;
  mask(d);
  text = Compact(d);
}

}  // namespace

bool IsCredentialName(std::string_view name) {
  const std::string n = ToLower(name);
  static constexpr std::array<std::string_view, 4> kExact = {"authorization", "proxy-authorization", "cookie",
                                                             "set-cookie"};
  for (auto e : kExact) {
    if (n == e) return true;
  }
  static constexpr std::array<std::string_view, 9> kParts = {"token",   "secret",  "password", "passwd",    "apikey",
                                                             "api-key", "api_key", "x-auth",   "credential"};
  for (auto p : kParts) {
    if (n.find(p) != std::string::npos) return true;
  }
  return false;
}

std::string MaskURL(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string_view info = authority.substr(0, at);
  const size_t colon = info.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += info.substr(0, colon);
  out += url.substr(start + at);
  return out;
}

void MaskRequestDoc(Doc& request) {
  if (!request.is_object()) return;
  for (const char* k : {"authorization", "auth"}) {
    auto it = request.find(k);
    if (it != request.end()) MaskAuthorization(*it);
  }
  for (const char* k : {"headers", "metadata", "httpParams", "http_params"}) {
    auto it = request.find(k);
    if (it != request.end()) MaskList(*it);
  }
  auto url = request.find("url");
  if (url != request.end() && url->is_string()) *url = MaskURL(url->get<std::string>());
}

void MaskLegacy(LegacyRequestEntity& request) {
  InText(request.Authorization, MaskAuthorization);
  InText(request.Headers, MaskList);
  InText(request.HttpParams, MaskList);
  request.Url = MaskURL(request.Url);
}

}  // namespace zevu::requests::exchange
