// The request about to go on the wire: method, address, headers (names in
// canonical form, one entry a name), body. The build steps (build.h) fill
// it; the client (client.h) sends it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/requests/http/url.h"

namespace zevu::http_run {

// "content-type" -> "Content-Type": the first letter and each letter after
// "-" in capitals, the others in lower case. A name with a character that
// may not stand in a header name is returned as it is.
std::string CanonicalHeaderName(std::string_view name);
// A token of RFC 9110 (header names, methods).
bool IsToken(std::string_view s);
// No CR, LF, NUL or other control character but the tab.
bool IsHeaderValue(std::string_view s);

struct OutgoingRequest {
  std::string method;
  Url url;
  // In the order first set; names compare ignoring case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;

  // Sets `name` (canonical form), replacing a value under the same name in
  // any letter case.
  void Set(std::string_view name, std::string value);
  void Erase(std::string_view name);
  const std::string* Find(std::string_view name) const;
};

}  // namespace zevu::http_run
