/*
 * Turns the stored forms of an HTTP method into one upper-case name. Numbers, whether stored as
 * integer, real, text or JSON, end in scanInt, which looks up the ordinal and falls back to GET.
 * Names go through NormalizeHTTPMethod, which accepts any word, so an unknown one such as "custom"
 * is kept as "CUSTOM".
 */
#include "libs/store/model/rest/http_method.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "libs/common/json/reader.h"

namespace zevu::store::model::rest {
namespace {

// The position in this list is the stored ordinal. Adding a name is possible only at the end;
// moving one would change the meaning of existing rows.
constexpr std::string_view kOrdinals[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "QUERY"};

std::string scanInt(int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(std::size(kOrdinals))) return "GET";
  return std::string(kOrdinals[n]);
}

// An optional sign and at least one digit, nothing else.
bool IsDecimalInteger(std::string_view t) {
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

}  // namespace

std::string NormalizeHTTPMethod(std::string_view t) {
  if (t.empty()) return "";
  if (IsDecimalInteger(t)) {
    // std::from_chars accepts a leading minus but not a plus, so the plus is cut off first.
    std::string_view digits = t[0] == '+' ? t.substr(1) : t;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || p != digits.data() + digits.size()) return "GET";  // out of range
    return scanInt(n);
  }
  std::string out(t);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Status HTTPMethodDB::Scan(const store::Value& v) {
  // The cases follow the order of the variant's alternatives: null, integer, real, then text or
  // bytes.
  switch (v.index()) {
    case 0:
      method_.clear();
      return {};
    case 1:
      method_ = scanInt(std::get<int64_t>(v));
      return {};
    case 2: {
      double d = std::trunc(std::get<double>(v));
      // The range is checked before the cast, since casting a double that does not fit is
      // undefined. NaN fails both comparisons and gives GET.
      method_ = (d >= 0 && d < static_cast<double>(std::size(kOrdinals))) ? scanInt(static_cast<int64_t>(d)) : "GET";
      return {};
    }
    default: {
      std::string_view t;
      if (const auto* s = std::get_if<std::string>(&v)) {
        t = *s;
      } else {
        const Bytes& b = std::get<Bytes>(v);
        t = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      }
      size_t b = 0, e = t.size();
      while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
      while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
      method_ = NormalizeHTTPMethod(t.substr(b, e - b));
      return {};
    }
  }
}

std::string ParseHTTPMethodJSON(std::string_view raw) {
  if (raw.empty()) return "GET";
  {
    json::Reader r(raw);
    if (r.Start()) {
      json::Kind k = r.Peek();
      if (k == json::Kind::kNull) return "";
      if (k == json::Kind::kString) {
        std::string s;
        if (r.ReadString(s) && r.Finish()) return NormalizeHTTPMethod(s);
        return "GET";
      }
      if (k == json::Kind::kNumber) {
        int64_t n = 0;
        // A number that is no integer, such as 2.5, fails here and falls through to GET.
        if (r.ReadInt64(n) && r.Finish()) return scanInt(n);
      }
    }
  }
  return "GET";
}

}  // namespace zevu::store::model::rest
