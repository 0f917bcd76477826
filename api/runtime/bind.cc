/*
 * Turns the text of path, query and header parameters into typed values and words what goes wrong.
 * The templates of the header pick a Convert overload by the type of the destination; an empty
 * Cause means success. Path values pass through UnescapePath before they are converted. Invalid,
 * HeaderCount and HeaderMissing build whole 400 errors, while the other functions return bare
 * cause text for the caller to wrap.
 */
#include "api/runtime/bind.h"

#include <charconv>

namespace zevu::api {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `plus_blank` reads "+" as a blank. Returns the bad
// escape (the "%" and at most two bytes after it) on failure.
std::optional<std::string> Unescape(std::string_view in, bool plus_blank, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the text, so "%4" at the end fails and is returned as it
      // stands. "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded bytes are not looked at again:
      // "%2541" becomes "%41".
      if (i + 2 >= in.size() || HexValue(in[i + 1]) < 0 || HexValue(in[i + 2]) < 0) {
        return std::string(in.substr(i, 3));
      }
      out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else if (c == '+' && plus_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace bind {

Error Invalid(std::string_view name, std::string_view cause) {
  return HttpError(400, "Invalid format for parameter " + std::string(name) + ": " +
                            std::string(cause));
}

Cause Convert(std::string_view text, std::string& out) {
  out.assign(text);
  return std::nullopt;
}

Cause Convert(std::string_view text, int64_t& out) {
  std::string_view digits = text;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool ok = !digits.empty();
  // The whole text is checked before any arithmetic, so a long number with a stray letter is a
  // syntax error and not a range error.
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  const std::string quoted = "strconv.ParseInt: parsing \"" + std::string(text) + "\": ";
  if (!ok) return quoted + "invalid syntax";
  // Accumulate negatively so the smallest value fits.
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    // Tests whether v * 10 - d would pass INT64_MIN before computing it, since signed overflow is
    // undefined. With v = -922337203685477580, d = 8 still fits and gives exactly INT64_MIN; d = 9
    // makes the limit -922337203685477579 and is refused.
    if (v < (INT64_MIN + d) / 10) return quoted + "value out of range";
    v = v * 10 - d;
  }
  if (!neg) {
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is out of
    // range.
    if (v == INT64_MIN) return quoted + "value out of range";
    v = -v;
  }
  out = v;
  return std::nullopt;
}

Cause Convert(std::string_view text, bool& out) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    out = true;
    return std::nullopt;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    out = false;
    return std::nullopt;
  }
  return "strconv.ParseBool: parsing \"" + std::string(text) + "\": invalid syntax";
}

Cause Convert(std::string_view text, Timestamp& out) {
  if (!ParseRfc3339(text, out)) return std::nullopt;
  // Tried only after RFC 3339 has failed; if both fail, the cause reported is the one from the
  // date form.
  auto date_err = ParsePlainDate(text, out);
  if (!date_err) return std::nullopt;
  return "error parsing '" + std::string(text) + "' as RFC3339 or 2006-01-02 time: " + *date_err;
}

Cause UnescapePath(std::string_view name, std::string_view raw, std::string& out) {
  if (auto bad = Unescape(raw, false, out)) {
    return "error unescaping path parameter '" + std::string(name) +
           "': invalid URL escape \"" + *bad + "\"";
  }
  return std::nullopt;
}

Cause RequiredMissing(std::string_view key) {
  return "query parameter '" + std::string(key) + "' is required";
}

Cause MultipleValues(std::string_view key) {
  return "multiple values for single value parameter '" + std::string(key) + "'";
}

Error HeaderCount(std::string_view name, size_t count) {
  return HttpError(400, "Expected one value for " + std::string(name) + ", got " + std::to_string(count));
}

Error HeaderMissing(std::string_view name) {
  return HttpError(400, "Header parameter " + std::string(name) + " is required, but not found");
}

// Being no template, this overload wins over the one for std::optional<T>, so a timestamp skips
// the MultipleValues check. An absent key leaves out as it was.
Cause Query(const http::Query& q, std::string_view key, std::optional<Timestamp>& out) {
  const auto* v = q.Find(key);
  if (v == nullptr) return std::nullopt;
  Timestamp t;
  if (!(*v)[0].empty()) {
    // The timestamp cause is not wrapped by "error binding string parameter".
    if (auto c = Convert((*v)[0], t)) return c;
  }
  out = t;
  return std::nullopt;
}

}  // namespace bind
}  // namespace zevu::api
