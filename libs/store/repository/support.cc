/*
 * Converts entity values to statement arguments and back, and builds the placeholders, ranges and
 * patterns that statements need. A zero time goes out as a null argument, and ReadTime answers a
 * zero time when the column holds none.
 */
#include "libs/store/repository/support.h"

#include <algorithm>
#include <cctype>

#include "libs/store/model/flex_time.h"

namespace zevu::store::repository::internal {

json::Time Now() { return json::Time::Now(); }

Arg TimeArg(const json::Time& t) {
  if (t.IsZero()) return nullptr;
  return model::FormatStoreTime(t.ToSys());
}

Arg ValueArg(const Value& v) {
  Arg a(nullptr);
  a.value = v;
  return a;
}

Result<json::Time> ReadTime(const Row& row, size_t i) {
  model::FlexTime t;
  ZEVU_RETURN_IF_ERROR(t.Scan(row.at(i)));
  if (!t.time()) return json::Time{};
  return json::Time::FromSys(*t.time());
}

// Example: "Ab%" becomes "%ab\%%". The LIKE using it must name the backslash as its escape.
std::string ContainsPattern(std::string_view text) {
  std::string out = "%";
  out.reserve(text.size() + 2);
  for (char c : text) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l == '\\' || l == '%' || l == '_') out.push_back('\\');
    out.push_back(l);
  }
  out.push_back('%');
  return out;
}

std::string Placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

std::vector<std::pair<size_t, size_t>> Chunks(size_t n, size_t chunk) {
  std::vector<std::pair<size_t, size_t>> out;
  // Half-open ranges: 5 items in chunks of 2 give (0,2), (2,4), (4,5). A chunk of 0 would never
  // end.
  for (size_t b = 0; b < n; b += chunk) out.emplace_back(b, std::min(n, b + chunk));
  return out;
}

Status InTx(const DB& db, const Context& ctx, const std::function<Status(Tx&)>& body) {
  ZEVU_ASSIGN_OR_RETURN(Tx tx, db.Begin(ctx));
  // The caller gets the body's own error, whatever the rollback answers.
  if (auto st = body(tx); !st) {
    (void)tx.Rollback();
    return st;
  }
  return tx.Commit();
}

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

}  // namespace zevu::store::repository::internal
