/*
 * Turns release text into three numbers and a list of pre-release identifiers, and ranks two such
 * results. Parsing peels the text from the outside in: the leading v, the build part, the
 * pre-release, then the three numbers; a failure returns an error that quotes the text as given.
 * Comparison stops at the first difference, so the numbers outrank the identifiers.
 */
#include "apps/zevu-desktop/src/services/version.h"

#include <charconv>

#include <fmt/format.h>

namespace zevu::desktop {

namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Zero itself passes but 05 does not; from_chars catches a value too large for the type.
bool Number(std::string_view s, unsigned long long* out) {
  if (!AllDigits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::expected<ReleaseVersion, std::string> ParseReleaseVersion(std::string_view text) {
  auto bad = [&] { return std::unexpected(fmt::format("invalid version \"{}\"", text)); };
  std::string_view s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Cut before the dash is looked for, so a dash inside the build part starts no pre-release.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::string_view pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return bad();
  }
  ReleaseVersion v;
  unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = s.find('.');
    std::string_view n = i < 2 ? s.substr(0, dot) : s;
    if ((i < 2 && dot == std::string_view::npos) || !Number(n, parts[i])) return bad();
    if (i < 2) s.remove_prefix(dot + 1);
  }
  while (!pre.empty()) {
    auto dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                          std::string_view::npos) {
      return bad();
    }
    v.pre.emplace_back(id);
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
    if (pre.empty()) return bad();
  }
  return v;
}

int CompareVersions(const ReleaseVersion& a, const ReleaseVersion& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // An empty list counts as 1 against 0, so a release beats its pre-release and two releases tie.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool xn = AllDigits(x), yn = AllDigits(y);
    if (xn && yn) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = cmp(x, y)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers are older than alphanumeric ones
    } else if (int c = cmp(x, y)) {
      return c;
    }
  }
  // After equal shared identifiers the shorter list is older: alpha comes before alpha.1.
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace zevu::desktop
