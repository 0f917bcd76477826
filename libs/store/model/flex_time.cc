/*
 * Reads times stored as text in any of five layouts and writes them back in one fixed form.
 * FlexTime::Scan hands the column text to ParseStoreTime, which tidies it and tries the layouts in
 * turn; ParseLayout walks a layout's pieces, eating the text from the front, and returns a UTC
 * time point. FlexTime::ToValue goes the other way through FormatStoreTime, whose UTC output
 * matches the first layout, so a written time can be read again. The layout table is the only
 * shared state and does not change once built.
 */
#include "libs/store/model/flex_time.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "libs/common/base/quote.h"

namespace zevu::store::model {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Returns a view into the argument; a text of only whitespace gives an empty view.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// One accepted layout, read element by element. The element names are the
// reference-time pieces the error texts show ("2006", "01", "-0700", ...).
enum class Elem {
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kFraction,
  kNumOffset,
  kColonOffset,
  kZOrOffset,
  kZoneName,
  kLiteral
};

// For a literal, text is what the input must contain. For the other elements it serves only the
// error message, and elem decides how the input is read.
struct Piece {
  Elem elem;
  std::string_view text;  // the element as it stands in the layout
};

// The pieces drive the parsing and name appears only in errors, so a change to one needs the same
// change in the other.
struct Layout {
  std::string_view name;
  std::vector<Piece> pieces;
};

// Builds the date and time part that the layouts share; the zone pieces are appended by Layouts. A
// separator other than 'T' gives a space.
std::vector<Piece> DateTime(char sep) {
  static constexpr std::string_view kSpace = " ", kT = "T";
  return {{Elem::kYear, "2006"}, {Elem::kLiteral, "-"}, {Elem::kMonth, "01"},
          {Elem::kLiteral, "-"}, {Elem::kDay, "02"},    {Elem::kLiteral, sep == 'T' ? kT : kSpace},
          {Elem::kHour, "15"},   {Elem::kLiteral, ":"}, {Elem::kMinute, "04"},
          {Elem::kLiteral, ":"}, {Elem::kSecond, "05"}, {Elem::kFraction, ".999999999"}};
}

// Built once, on the first call. The order decides which layout's error ParseStoreTime reports,
// namely that of the last entry.
const std::array<Layout, 5>& Layouts() {
  static const std::array<Layout, 5> kLayouts = [] {
    std::array<Layout, 5> l;
    l[0] = {"2006-01-02 15:04:05.999999999 -0700 MST", DateTime(' ')};
    l[0].pieces.insert(
        l[0].pieces.end(),
        {{Elem::kLiteral, " "}, {Elem::kNumOffset, "-0700"}, {Elem::kLiteral, " "}, {Elem::kZoneName, "MST"}});
    l[1] = {"2006-01-02 15:04:05.999999999 -07:00", DateTime(' ')};
    l[1].pieces.insert(l[1].pieces.end(), {{Elem::kLiteral, " "}, {Elem::kColonOffset, "-07:00"}});
    l[2] = {"2006-01-02T15:04:05.999999999Z07:00", DateTime('T')};
    l[2].pieces.push_back({Elem::kZOrOffset, "Z07:00"});
    l[3] = {"2006-01-02 15:04:05.999999999", DateTime(' ')};
    l[4] = {"2006-01-02T15:04:05.999999999", DateTime('T')};
    return l;
  }();
  return kLayouts;
}

// Takes exactly n digits off the front of s: with n = 2, "0742" gives 7 and leaves "42". On
// failure both s and out keep their values, so the error text can still show the unread part.
bool Digits(std::string_view& s, size_t n, int& out) {
  if (s.size() < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  s.remove_prefix(n);
  return true;
}

Result<TimePoint> ParseLayout(const Layout& layout, std::string_view value) {
  // The part not read yet. The pieces shorten it from the front, and cannot quotes it to show
  // where parsing stopped.
  std::string_view s = value;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
  int64_t frac_ns = 0;
  auto cannot = [&](const Piece& p) {
    return Fail("parsing time " + Quote(value) + " as " + Quote(layout.name) + ": cannot parse " + Quote(s) + " as " +
                Quote(p.text));
  };
  // Works on a copy and moves s forward only when the whole offset has been read, so a failure
  // quotes the offset from its sign.
  auto offset_from = [&](bool colon) -> bool {
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
    std::string_view rest = s.substr(1);
    int hh = 0, mm = 0;
    if (!Digits(rest, 2, hh)) return false;
    if (colon) {
      if (rest.empty() || rest[0] != ':') return false;
      rest.remove_prefix(1);
    }
    if (!Digits(rest, 2, mm)) return false;
    // Seconds east of UTC: "-0530" gives -(5 * 3600 + 30 * 60) = -19800. The sign is read from s
    // before s is advanced.
    offset = (hh * 3600 + mm * 60) * (s[0] == '-' ? -1 : 1);
    s = rest;
    return true;
  };
  for (const Piece& p : layout.pieces) {
    switch (p.elem) {
      case Elem::kLiteral:
        // When less text is left than the literal needs, substr returns a shorter view and the
        // comparison fails, so remove_prefix never runs past the end.
        if (s.substr(0, p.text.size()) != p.text) return cannot(p);
        s.remove_prefix(p.text.size());
        break;
      case Elem::kYear:
        if (!Digits(s, 4, year)) return cannot(p);
        // The sum below is in nanoseconds, and a signed 64-bit count of them from 1970 reaches
        // from September 1677 to April 2262. These are the whole years inside that span, with room
        // left for the offset.
        if (year < 1678 || year > 2261) return Fail("parsing time " + Quote(value) + ": year out of range");
        break;
      case Elem::kMonth:
        if (!Digits(s, 2, month)) return cannot(p);
        if (month < 1 || month > 12) return Fail("parsing time " + Quote(value) + ": month out of range");
        break;
      case Elem::kDay:
        // The range is not checked here because it depends on the month and year; ymd.ok() does it
        // after the loop.
        if (!Digits(s, 2, day)) return cannot(p);
        break;
      case Elem::kHour:
        if (!Digits(s, 2, hour)) return cannot(p);
        if (hour > 23) return Fail("parsing time " + Quote(value) + ": hour out of range");
        break;
      case Elem::kMinute:
        if (!Digits(s, 2, minute)) return cannot(p);
        if (minute > 59) return Fail("parsing time " + Quote(value) + ": minute out of range");
        break;
      case Elem::kSecond:
        if (!Digits(s, 2, second)) return cannot(p);
        if (second > 59) return Fail("parsing time " + Quote(value) + ": second out of range");
        break;
      case Elem::kFraction:
        // Optional: a point and at least one digit; the first nine count.
        if (s.size() >= 2 && (s[0] == '.' || s[0] == ',') && std::isdigit(static_cast<unsigned char>(s[1]))) {
          s.remove_prefix(1);
          // Weight of the first digit in nanoseconds, so ".5" adds 500000000. After nine digits
          // the division brings it to 0, and further digits are consumed without adding anything.
          int64_t scale = 100000000;
          while (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) {
            frac_ns += (s[0] - '0') * scale;
            scale /= 10;
            s.remove_prefix(1);
          }
        }
        break;
      case Elem::kNumOffset:
        if (!offset_from(false)) return cannot(p);
        break;
      case Elem::kColonOffset:
        if (!offset_from(true)) return cannot(p);
        break;
      case Elem::kZOrOffset:
        if (!s.empty() && s[0] == 'Z') {
          s.remove_prefix(1);
        } else if (!offset_from(true)) {
          return cannot(p);
        }
        break;
      case Elem::kZoneName: {
        // An abbreviation of three or more upper-case letters (an optional
        // final T after them), or a numeric one such as "+03".
        size_t n = 0;
        while (n < s.size() && std::isupper(static_cast<unsigned char>(s[n]))) ++n;
        // Too few capitals for an abbreviation, so the count starts over and a sign followed by
        // digits is tried. A sign alone does not count.
        if (n < 3) {
          n = 0;
          if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            n = 1;
            while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
            if (n == 1) n = 0;
          }
        }
        if (n == 0) return cannot(p);
        // The name is skipped, not looked up; the numeric offset before it alone fixes the
        // instant.
        s.remove_prefix(n);
        break;
      }
    }
  }
  if (!s.empty()) return Fail("parsing time " + Quote(value) + ": extra text: " + Quote(s));
  std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{static_cast<unsigned>(day)}};
  // Rejects dates that do not exist: 2023-02-29 fails while 2024-02-29 passes.
  if (!ymd.ok()) return Fail("parsing time " + Quote(value) + ": day out of range");
  TimePoint t = std::chrono::sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} + seconds{second} +
                nanoseconds{frac_ns};
  // The fields are local time, so the offset is subtracted: 12:00:00 at +0200 becomes 10:00:00
  // UTC. Layouts without a zone leave the offset at 0 and are read as UTC.
  return t - seconds{offset};
}

// Needs v from 0 to 99, as it writes exactly two digits.
void AppendTwo(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::string FormatStoreTime(TimePoint t) { return FormatStoreTime(t, 0, "UTC"); }

// Shifts the instant by the offset and prints the shifted fields. The zone text is appended as
// given and is not compared with the offset.
std::string FormatStoreTime(TimePoint t, int offset_seconds, std::string_view zone) {
  TimePoint local = t + seconds{offset_seconds};
  // Rounds down, not toward zero, so the time within the day is never negative. One second before
  // 1970 falls on 1969-12-31 with 86399 seconds, printed as 23:59:59.
  auto day_point = std::chrono::floor<days>(local);
  std::chrono::year_month_day ymd{day_point};
  nanoseconds in_day = local - day_point;
  int64_t secs = std::chrono::duration_cast<seconds>(in_day).count();
  int64_t frac = (in_day - seconds{secs}).count();
  std::string out;
  int y = static_cast<int>(ymd.year());
  char year[16];
  std::snprintf(year, sizeof year, "%04d", y);
  out += year;
  out.push_back('-');
  AppendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.month())));
  out.push_back('-');
  AppendTwo(out, static_cast<int>(static_cast<unsigned>(ymd.day())));
  out.push_back(' ');
  AppendTwo(out, static_cast<int>(secs / 3600));
  out.push_back(':');
  AppendTwo(out, static_cast<int>(secs / 60 % 60));
  out.push_back(':');
  AppendTwo(out, static_cast<int>(secs % 60));
  // Trailing zeros are cut, so 500000000 prints as ".5". The test for 0 also guarantees a non-zero
  // digit at which the loop stops.
  if (frac != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(frac));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out.push_back(' ');
  int off = offset_seconds;
  out.push_back(off < 0 ? '-' : '+');
  // The sign is already written, so the divisions work on a positive number: -19800 gives "-",
  // then 05 and 30.
  if (off < 0) off = -off;
  AppendTwo(out, off / 3600);
  AppendTwo(out, off / 60 % 60);
  out.push_back(' ');
  out += zone;
  return out;
}

// Has three outcomes: a time, no time for a blank text, or an error when no layout fits.
Result<std::optional<TimePoint>> ParseStoreTime(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::optional<TimePoint>();
  // Cuts off the monotonic clock reading that Go's time.String adds, such as " m=+0.01", since no
  // layout covers it.
  if (size_t m = s.find(" m="); m != std::string_view::npos) s = Trim(s.substr(0, m));
  std::optional<Error> last;
  for (const Layout& layout : Layouts()) {
    Result<TimePoint> t = ParseLayout(layout, s);
    if (t) return std::optional<TimePoint>(*t);
    last = t.error();
  }
  // Reports the last layout's failure, which is the one with a T and no offset, even if an earlier
  // layout matched more of the text. That error is also passed on as the cause.
  return Fail(Error("flextime: parse " + Quote(s) + ": " + last->message(), *last));
}

Status FlexTime::Scan(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    t_.reset();
    return {};
  }
  if (std::holds_alternative<int64_t>(v)) return Fail("flextime: cannot scan int64");
  if (std::holds_alternative<double>(v)) return Fail("flextime: cannot scan float64");
  std::string_view text;
  if (const auto* s = std::get_if<std::string>(&v)) {
    text = *s;
  } else {
    // NULL, numbers and text are handled above, so bytes are the kind left for this std::get.
    const Bytes& b = std::get<Bytes>(v);
    text = std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  }
  // A blank text yields no time, the same state that NULL gives.
  ZEVU_ASSIGN_OR_RETURN(t_, ParseStoreTime(text));
  return {};
}

Value FlexTime::ToValue() const {
  // Tested before t_ is dereferenced; a zero time is stored as NULL.
  if (IsZero()) return std::monostate{};
  return FormatStoreTime(*t_);
}

}  // namespace zevu::store::model
