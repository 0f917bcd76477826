#include "libs/requests/params/generators.h"

#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <limits>
#include <vector>

#include "libs/common/json/types.h"

namespace zevu::params {
namespace {

constexpr int64_t kDay = 86400;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// ---- the calendar ----

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date; a day past the end
// of its month rolls into the next one (29 February of a common year is
// 1 March).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};

Civil CivilFromLocal(int64_t local) {
  int64_t z = FloorDiv(local, kDay);
  int64_t sod = local - z * kDay;
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yoe + era * 400 + (m <= 2), m, d, static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
               static_cast<int>(sod % 60)};
}

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Local wall-clock seconds in `zone` as an instant: the offset of the
// first guess, then the offset at the instant that guess gives.
int64_t LocalToUnix(int64_t local, const Zone& zone) {
  int64_t guess = local - zone.OffsetAt(local);
  return local - zone.OffsetAt(guess);
}

int64_t LocalOf(int64_t unix_seconds, const Zone& zone) { return unix_seconds + zone.OffsetAt(unix_seconds); }

void AppendPadded(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

// ---- reading bounds ----

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool Digits(int n, int& out) {
    if (pos_ + static_cast<size_t>(n) > s_.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[pos_ + static_cast<size_t>(i)];
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<size_t>(n);
    out = v;
    return true;
  }
  bool Char(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool OneOf(std::string_view cs) {
    if (pos_ < s_.size() && cs.find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  void SkipDigits() {
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool AtEnd() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// "HH:MM" or "HH:MM:SS" and an optional fraction; seconds of the day.
std::optional<int64_t> ReadTimeOfDay(Scanner& s) {
  int h = 0, mi = 0, se = 0;
  if (!s.Digits(2, h) || !s.Char(':') || !s.Digits(2, mi)) return std::nullopt;
  if (s.Char(':')) {
    if (!s.Digits(2, se)) return std::nullopt;
    if (s.Char('.')) s.SkipDigits();
  }
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  return int64_t{h} * 3600 + mi * 60 + se;
}

// A date with an optional wall-clock time: local seconds.
std::optional<int64_t> ReadLocal(std::string_view text) {
  Scanner s(text);
  int y = 0, m = 0, d = 0;
  if (!s.Digits(4, y) || !s.Char('-') || !s.Digits(2, m) || !s.Char('-') || !s.Digits(2, d)) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
  int64_t sod = 0;
  if (!s.AtEnd()) {
    if (!s.OneOf("Tt ")) return std::nullopt;
    auto t = ReadTimeOfDay(s);
    if (!t) return std::nullopt;
    sod = *t;
  }
  if (!s.AtEnd()) return std::nullopt;
  return DaysFromCivil(y, m, d) * kDay + sod;
}

int64_t AddYears(int64_t unix_seconds, int years, const Zone& zone) {
  Civil c = CivilFromLocal(LocalOf(unix_seconds, zone));
  int64_t local = DaysFromCivil(c.year + years, c.month, c.day) * kDay + c.hour * 3600 + c.minute * 60 + c.second;
  return LocalToUnix(local, zone);
}

struct Bounds {
  int64_t lower;
  int64_t upper;
};

Result<Bounds> ReadBounds(const Zone& zone, int64_t now, std::string_view from, std::string_view to) {
  Bounds b{AddYears(now, -1, zone), AddYears(now, 1, zone)};
  if (!from.empty()) {
    auto v = ParseBound(from, zone);
    if (!v) return Fail(Error("\"from\" " + v.error().message()));
    b.lower = *v;
  }
  if (!to.empty()) {
    auto v = ParseBound(to, zone);
    if (!v) return Fail(Error("\"to\" " + v.error().message()));
    b.upper = *v;
  }
  return b;
}

// lower plus a draw of whole seconds below the span (a day when the span
// is empty).
int64_t DrawSecond(Random& r, int64_t lower, int64_t upper) {
  int64_t span = upper > lower ? upper - lower : kDay;
  return lower + static_cast<int64_t>(r.Below(static_cast<uint64_t>(span)));
}

// ---- date patterns ----

enum class Field : uint8_t { kText, kYear4, kYear2, kMonth, kDay, kHour24, kHour12, kMinute, kSecond, kZeros };

struct Token {
  Field field;
  std::string text;  // kText: the characters; kZeros: their count in size()
};

std::vector<Token> TranslateDatePattern(std::string_view p) {
  static constexpr std::pair<std::string_view, Field> kRuns[] = {
      {"yyyy", Field::kYear4}, {"yy", Field::kYear2},  {"MM", Field::kMonth},  {"dd", Field::kDay},
      {"HH", Field::kHour24},  {"hh", Field::kHour12}, {"mm", Field::kMinute}, {"ss", Field::kSecond},
      {"SSS", Field::kZeros},  {"SS", Field::kZeros},  {"S", Field::kZeros},
  };
  std::vector<Token> out;
  size_t i = 0;
  while (i < p.size()) {
    bool matched = false;
    for (const auto& [run, field] : kRuns) {
      if (p.substr(i, run.size()) != run) continue;
      if (field == Field::kZeros && !out.empty() && out.back().field == Field::kZeros) {
        out.back().text.append(run.size(), '0');
      } else {
        out.push_back(Token{field, field == Field::kZeros ? std::string(run.size(), '0') : std::string()});
      }
      i += run.size();
      matched = true;
      break;
    }
    if (matched) continue;
    if (out.empty() || out.back().field != Field::kText) out.push_back(Token{Field::kText, {}});
    out.back().text.push_back(p[i]);
    ++i;
  }
  return out;
}

void AppendFraction(std::string& out, int32_t nanos, size_t digits) {
  std::string ns = std::to_string(nanos);
  ns.insert(0, 9 - ns.size(), '0');
  if (digits <= 9) {
    out += ns.substr(0, digits);
  } else {
    out += ns;
    out.append(digits - 9, '0');
  }
}

}  // namespace

// ---- zones ----

namespace {
class Local final : public Zone {
 public:
  int32_t OffsetAt(int64_t unix_seconds) const override {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
  }
};
}  // namespace

const Zone& LocalZone() {
  static const Local kLocal;
  return kLocal;
}

Moment InZone(int64_t unix_seconds, int32_t nanos, const Zone& zone) {
  return Moment{unix_seconds, nanos, zone.OffsetAt(unix_seconds)};
}

// ---- random texts and numbers ----

Result<std::string> RandomString(Random& r, int64_t n) {
  if (n < 1) n = 10;
  if (n > kMaxGeneratedBytes) {
    return Fail(Error("length " + std::to_string(n) + " is above the limit of " + std::to_string(kMaxGeneratedBytes)));
  }
  std::string out(static_cast<size_t>(n), ' ');
  for (char& c : out) c = kAlphabet[r.Below(kAlphabet.size())];
  return out;
}

namespace {

// A whole decimal 64-bit number, as written ("-12"; no blanks).
Result<int64_t> WholeNumber(std::string_view text, std::string_view key) {
  int64_t v = 0;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || p != e) {
    return Fail(Error(std::string(key) + " is not a whole number in the signed 64-bit range"));
  }
  return v;
}

// The leading decimal number of an older bound: blanks skipped, an
// optional sign, then digits; what follows them is ignored.
Result<int64_t> LeadingNumber(std::string_view text, std::string_view key) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t b = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits) return Fail(Error(std::string(key) + " does not start with a number"));
  return WholeNumber(text.substr(b, i - b), key);
}

}  // namespace

Result<Range> ResolveRange(std::string_view from, std::string_view to, std::string_view min, std::string_view max) {
  Range r;
  if (!from.empty()) {
    ZEVU_ASSIGN_OR_RETURN(r.lower, WholeNumber(from, "\"from\""));
  } else if (!min.empty()) {
    ZEVU_ASSIGN_OR_RETURN(r.lower, LeadingNumber(min, "\"min\""));
  }
  if (!to.empty()) {
    ZEVU_ASSIGN_OR_RETURN(r.upper, WholeNumber(to, "\"to\""));
  } else if (!max.empty()) {
    ZEVU_ASSIGN_OR_RETURN(r.upper, LeadingNumber(max, "\"max\""));
  }
  if (r.upper < r.lower) {
    constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
    r.upper = r.lower > kTop - 100 ? kTop : r.lower + 100;
  }
  return r;
}

std::string RandomLong(Random& r, int64_t lower, int64_t upper) {
  if (lower >= upper) return std::to_string(upper);
  // The span fits an unsigned 64-bit number even from the lowest to the
  // highest signed value; so does lower + draw, taken modulo 2^64.
  const uint64_t span = static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower);
  const uint64_t v = static_cast<uint64_t>(lower) + r.Below(span);
  return std::to_string(static_cast<int64_t>(v));
}

Result<std::string> RandomNumeric(Random& r, int64_t precision, int64_t scale) {
  if (precision <= 0) precision = 10;
  if (scale < 0) scale = 2;
  const int64_t digits = precision > scale ? precision - scale : 1;
  if (digits > kMaxGeneratedBytes || scale > kMaxGeneratedBytes - digits - 1) {
    return Fail(Error("precision " + std::to_string(precision) + " and scale " + std::to_string(scale) +
                      " make a number above the limit of " + std::to_string(kMaxGeneratedBytes) + " digits"));
  }
  // Digit by digit: every integer part from 0 to 10^digits - 1 has the same
  // chance, at any length.
  std::string out;
  out.reserve(static_cast<size_t>(digits + scale + 1));
  for (int64_t i = 0; i < digits; ++i) {
    char c = static_cast<char>('0' + r.Below(10));
    if (!(out.empty() && c == '0')) out.push_back(c);
  }
  if (out.empty()) out.push_back('0');
  if (scale > 0) {
    out.push_back('.');
    for (int64_t i = 0; i < scale; ++i) out.push_back(static_cast<char>('0' + r.Below(10)));
  }
  return out;
}

Result<std::string> RandomUuid(Random& r) {
  std::array<uint8_t, 16> b{};
  ZEVU_RETURN_IF_ERROR(r.SecureBytes(b));
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  json::Uuid u;
  u.bytes = b;
  return u.Format();
}

// ---- dates and times ----

std::string FormatMoment(const Moment& m, std::string_view pattern) {
  Civil c = CivilFromLocal(m.seconds + m.offset);
  std::vector<Token> tokens = TranslateDatePattern(pattern);
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.field) {
      case Field::kText: out += t.text; break;
      case Field::kYear4: AppendPadded(out, c.year, 4); break;
      case Field::kYear2: AppendPadded(out, ((c.year % 100) + 100) % 100, 2); break;
      case Field::kMonth: AppendPadded(out, c.month, 2); break;
      case Field::kDay: AppendPadded(out, c.day, 2); break;
      case Field::kHour24: AppendPadded(out, c.hour, 2); break;
      case Field::kHour12: AppendPadded(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 2); break;
      case Field::kMinute: AppendPadded(out, c.minute, 2); break;
      case Field::kSecond: AppendPadded(out, c.second, 2); break;
      case Field::kZeros: {
        // After a "." or "," and not followed by a digit: the fraction.
        bool after_point = i > 0 && tokens[i - 1].field == Field::kText &&
                           (tokens[i - 1].text.back() == '.' || tokens[i - 1].text.back() == ',');
        bool digit_next = i + 1 < tokens.size() && tokens[i + 1].field == Field::kText &&
                          std::isdigit(static_cast<unsigned char>(tokens[i + 1].text.front()));
        if (after_point && !digit_next) {
          AppendFraction(out, m.nanos, t.text.size());
        } else {
          out += t.text;
        }
        break;
      }
    }
  }
  return out;
}

std::string FormatDate(const Moment& m, std::string_view pattern) {
  return FormatMoment(m, pattern.empty() ? std::string_view("yyyy-MM-dd") : pattern);
}

std::string FormatDateTime(const Moment& m, std::string_view pattern) {
  if (!pattern.empty()) return FormatMoment(m, pattern);
  std::string out = FormatMoment(m, "yyyy-MM-ddTHH:mm:ss");
  if (m.offset == 0) {
    out.push_back('Z');
  } else {
    int32_t off = m.offset;
    out.push_back(off < 0 ? '-' : '+');
    if (off < 0) off = -off;
    AppendPadded(out, off / 3600, 2);
    out.push_back(':');
    AppendPadded(out, off / 60 % 60, 2);
  }
  return out;
}

Result<int64_t> ParseBound(std::string_view text, const Zone& zone) {
  if (auto local = ReadLocal(text)) return LocalToUnix(*local, zone);
  if (auto t = json::Time::Parse(text)) return t->seconds;
  return Fail(Error("is not a date, a date and time or an RFC 3339 time"));
}

Result<std::string> RandomDate(Random& r, const Zone& zone, int64_t now, std::string_view from, std::string_view to,
                               std::string_view pattern) {
  ZEVU_ASSIGN_OR_RETURN(Bounds b, ReadBounds(zone, now, from, to));
  // Whole days: from the start of the first day to the end of the last.
  auto day_start = [&zone](int64_t unix_seconds, int64_t days_after) {
    int64_t day = FloorDiv(LocalOf(unix_seconds, zone), kDay) + days_after;
    return LocalToUnix(day * kDay, zone);
  };
  int64_t lower = day_start(b.lower, 0);
  int64_t upper = day_start(b.upper, 1);
  int64_t s = DrawSecond(r, lower, upper);
  return FormatDate(InZone(s, 0, zone), pattern);
}

Result<std::string> RandomDateTime(Random& r, const Zone& zone, int64_t now, std::string_view from,
                                   std::string_view to, std::string_view pattern) {
  ZEVU_ASSIGN_OR_RETURN(Bounds b, ReadBounds(zone, now, from, to));
  int64_t s = DrawSecond(r, b.lower, b.upper);
  return FormatDateTime(InZone(s, 0, zone), pattern);
}

namespace {

// A time-of-day bound: a plain time, or the time of day of a bound.
Result<int64_t> SecondOfDay(std::string_view text, const Zone& zone, std::string_view key) {
  Scanner s(text);
  if (auto t = ReadTimeOfDay(s); t && s.AtEnd()) return *t;
  auto v = ParseBound(text, zone);
  if (!v) return Fail(Error(std::string(key) + " is not a time, a date and time or an RFC 3339 time"));
  int64_t local = LocalOf(*v, zone);
  return local - FloorDiv(local, kDay) * kDay;
}

}  // namespace

Result<std::string> RandomTime(Random& r, const Zone& zone, std::string_view from, std::string_view to,
                               std::string_view pattern) {
  int64_t lo = 0, hi = kDay;
  if (!from.empty()) {
    ZEVU_ASSIGN_OR_RETURN(lo, SecondOfDay(from, zone, "\"from\""));
  }
  if (!to.empty()) {
    ZEVU_ASSIGN_OR_RETURN(hi, SecondOfDay(to, zone, "\"to\""));
  }
  int64_t span = hi - lo;
  if (span < 0) span += kDay;  // past midnight
  int64_t sod = span == 0 ? lo : (lo + static_cast<int64_t>(r.Below(static_cast<uint64_t>(span)))) % kDay;
  const int64_t local = DaysFromCivil(2000, 1, 1) * kDay + sod;
  const int64_t s = LocalToUnix(local, zone);
  // Shown at the wall-clock time drawn, whatever the zone's offset then.
  return FormatMoment(Moment{s, 0, static_cast<int32_t>(local - s)},
                      pattern.empty() ? std::string_view("HH:mm:ss") : pattern);
}

}  // namespace zevu::params
