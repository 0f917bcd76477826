// Addresses as the sender reads and writes them: an http or https URL in
// its parts, and the form encoding of queries and form bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::http_run {

struct Url {
  std::string scheme;                   // "http" or "https", lower case
  std::optional<std::string> userinfo;  // before "@", as written
  std::string host;                     // host with ":port" when the URL names one
  std::string path;                     // escaped; may be empty
  std::optional<std::string> query;     // after "?", as written; none without "?"

  // scheme://[userinfo@]host path [?query]; the fragment is never kept.
  std::string String() const;
  // The host without the port and without IPv6 brackets, and the port
  // (empty when the URL names none).
  std::string Hostname() const;
  std::string Port() const;
};

// Reads an absolute http or https URL. Surrounding white space is
// dropped; characters that may not stand in a path (a blank, quotes,
// bytes beyond ASCII …) are percent-encoded; the fragment is dropped.
// Errors never repeat the URL (it may hold secrets): "unsupported
// protocol scheme \"ftp\"", "no host in request URL", "invalid control
// character in URL".
Result<Url> ParseUrl(std::string_view text);

// The query's pairs in their order; "+" is a blank, %XX a byte. Pairs
// that cannot be decoded are dropped; a pair without "=" has an empty
// value.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);

// Form encoding: letters, digits and "-_.~" stay, a blank is "+", every
// other byte %XX (upper case).
std::string QueryEscape(std::string_view s);

// name=value pairs joined by "&", both QueryEscape'd, in the given order.
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes %XX (and "+" as a blank when `plus_is_blank`); none for a
// malformed escape.
std::optional<std::string> Unescape(std::string_view s, bool plus_is_blank);

}  // namespace zevu::http_run
