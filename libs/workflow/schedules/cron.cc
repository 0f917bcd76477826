/*
 * Turns cron text into bit masks and finds the instants they select. ParseCron strips an optional
 * zone prefix, then either stores a fixed delay or expands the text to six fields, each of which
 * Field and Range reduce to one 64-bit mask. Next searches forward through local time, jumping
 * over whole months, days, hours and minutes that cannot match, and converts the hit to an
 * instant; LastDue is built on Next. A delay above zero makes both ignore the masks and the zone.
 * Faults travel up as Result texts.
 */
#include "libs/workflow/schedules/cron.h"

#include <date/date.h>
#include <date/tz.h>

#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <vector>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"

namespace zevu::workflow::schedules {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Both ends are inclusive. No max may reach 63, the bit that marks a star field.
struct Bounds {
  unsigned min;
  unsigned max;
  const std::array<std::string_view, 12>* names;  // names[i] is value min+i; may be null
};

constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
// Seven names in an array of twelve, so that both name tables fit the one pointer type in Bounds;
// the other five entries are empty and IntOrName skips them.
constexpr std::array<std::string_view, 12> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

constexpr Bounds kSeconds{0, 59, nullptr};
constexpr Bounds kMinutes{0, 59, nullptr};
constexpr Bounds kHours{0, 23, nullptr};
constexpr Bounds kDom{1, 31, nullptr};
constexpr Bounds kMonths{1, 12, &kMonthNames};
// Sunday is 0 and the largest value is 6, so a 7 is refused as above the maximum.
constexpr Bounds kDow{0, 6, &kDayNames};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Runs of blanks count as one separator and give no empty fields, unlike Split, which keeps empty
// parts.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !IsBlank(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Empty parts are kept so that "1,,2" fails later as a number instead of passing as "1,2". The
// result has at least one element, which Range relies on when it reads index 0. The views point
// into `s`, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// A whole number with an optional sign, as the integer reader of the
// expressions' first home wrote its faults.
Result<long long> Atoi(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto syntax = [&] { return Fail("strconv.Atoi: parsing " + Quote(s) + ": invalid syntax"); };
  if (digits.empty()) return syntax();
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return Fail("strconv.Atoi: parsing " + Quote(s) + ": value out of range");
  // Reading must consume all the text: "5x" stops after the 5 and is a syntax fault.
  if (ec != std::errc() || end != digits.data() + digits.size()) return syntax();
  if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
    return Fail("strconv.Atoi: parsing " + Quote(s) + ": value out of range");
  }
  return negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

Result<unsigned> MustParseInt(std::string_view expr) {
  auto n = Atoi(expr);
  if (!n) return Fail("failed to parse int from " + std::string(expr) + ": " + n.error().message());
  if (*n < 0) return Fail("negative number (" + std::to_string(*n) + ") not allowed: " + std::string(expr));
  // Checked before narrowing; otherwise 4294967296 would turn into 0.
  if (*n > std::numeric_limits<unsigned>::max()) {
    return Fail("failed to parse int from " + std::string(expr) + ": strconv.Atoi: parsing " + Quote(expr) +
                ": value out of range");
  }
  return static_cast<unsigned>(*n);
}

Result<unsigned> IntOrName(std::string_view expr, const Bounds& b) {
  if (b.names != nullptr) {
    std::string lower = ToLower(expr);
    for (std::size_t i = 0; i < b.names->size(); ++i) {
      // Names start at the field's minimum: "mar" is index 2 and gives 1 + 2 = 3, "wed" is index 3
      // and gives 0 + 3 = 3. Without the test for empty entries, an empty text would match one of
      // the unused day slots.
      if (!(*b.names)[i].empty() && (*b.names)[i] == lower) return b.min + static_cast<unsigned>(i);
    }
  }
  return MustParseInt(expr);
}

// The same bit as CronSchedule::kStar, and the two must stay equal: Range sets it here and Next
// tests it there.
constexpr std::uint64_t kStarBit = std::uint64_t{1} << 63;

// One element of a list: "*", "?", "n", "a-b", each with an optional "/step".
Result<std::uint64_t> Range(std::string_view expr, const Bounds& b) {
  std::vector<std::string_view> range_and_step = Split(expr, '/');
  std::vector<std::string_view> low_and_high = Split(range_and_step[0], '-');
  bool single = low_and_high.size() == 1;
  unsigned start = 0, end = 0, step = 1;
  std::uint64_t extra = 0;
  if (low_and_high[0] == "*" || low_and_high[0] == "?") {
    if (!single) return Fail("too many hyphens: " + std::string(expr));
    start = b.min;
    end = b.max;
    extra = kStarBit;
  } else {
    ZEVU_ASSIGN_OR_RETURN(start, IntOrName(low_and_high[0], b));
    if (low_and_high.size() == 1) {
      end = start;
    } else if (low_and_high.size() == 2) {
      ZEVU_ASSIGN_OR_RETURN(end, IntOrName(low_and_high[1], b));
    } else {
      return Fail("too many hyphens: " + std::string(expr));
    }
  }
  if (range_and_step.size() == 2) {
    ZEVU_ASSIGN_OR_RETURN(step, MustParseInt(range_and_step[1]));
    // In minutes "5/15" becomes 5 to 59 in steps of 15, so 5, 20, 35 and 50. A written range keeps
    // its end: "10-20/5" gives 10, 15 and 20.
    if (single) end = b.max;  // "n/step" runs from n to the end
    if (step > 1) extra = 0;  // "*/2" restricts the field
  } else if (range_and_step.size() > 2) {
    return Fail("too many slashes: " + std::string(expr));
  }
  auto text = [](unsigned v) { return std::to_string(v); };
  if (start < b.min) {
    return Fail("beginning of range (" + text(start) + ") below minimum (" + text(b.min) + "): " + std::string(expr));
  }
  if (end > b.max) {
    return Fail("end of range (" + text(end) + ") above maximum (" + text(b.max) + "): " + std::string(expr));
  }
  // Ranges do not wrap around: "22-2" for hours or "fri-mon" is refused and has to be written as a
  // list.
  if (start > end) {
    return Fail("beginning of range (" + text(start) + ") beyond end of range (" + text(end) +
                "): " + std::string(expr));
  }
  // Must stand before the loop, which would not end with a step of zero.
  if (step == 0) return Fail("step of range should be a positive number: " + std::string(expr));
  std::uint64_t bits = 0;
  for (unsigned v = start; v <= end; v += step) bits |= std::uint64_t{1} << v;
  return bits | extra;
}

Result<std::uint64_t> Field(std::string_view field, const Bounds& b) {
  std::uint64_t bits = 0;
  for (std::string_view part : Split(field, ',')) {
    ZEVU_ASSIGN_OR_RETURN(std::uint64_t r, Range(part, b));
    // The star mark of one part survives the union, so "*,5" still counts as a star field.
    bits |= r;
  }
  return bits;
}

// A duration as "1h30m", "1.5s", "250ms": a sequence of decimal numbers,
// each with a unit, with an optional sign before the first.
Result<nanoseconds> ParseDuration(std::string_view s) {
  const std::string orig = Quote(s);
  auto invalid = [&] { return Fail("time: invalid duration " + orig); };
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare zero is the one number accepted without a unit.
  if (s == "0") return nanoseconds{0};
  if (s.empty()) return invalid();
  long double total = 0;
  // Each pass takes one number with its unit and adds it in nanoseconds: "1h30m" adds 3600e9 and
  // then 30 * 60e9, 5400 seconds in all.
  while (!s.empty()) {
    std::size_t i = 0;
    long double whole = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') whole = whole * 10 + (s[i++] - '0'), digits = true;
    long double frac = 0, scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') frac = frac * 10 + (s[i++] - '0'), scale *= 10, digits = true;
    }
    if (!digits) return invalid();
    std::size_t u = i;
    while (u < s.size() && s[u] != '.' && (s[u] < '0' || s[u] > '9')) ++u;
    std::string_view unit = s.substr(i, u - i);
    if (unit.empty()) return Fail("time: missing unit in duration " + orig);
    long double per = 0;
    if (unit == "ns") per = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") per = 1e3;
    else if (unit == "ms") per = 1e6;
    else if (unit == "s") per = 1e9;
    else if (unit == "m") per = 60e9;
    else if (unit == "h") per = 3600e9;
    else return Fail("time: unknown unit " + Quote(unit) + " in duration " + orig);
    // For "1.5s" whole is 1, frac 5 and scale 10, giving 1.5 * 1e9.
    total += (whole + frac / scale) * per;
    if (total > static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return invalid();
    s.remove_prefix(u);
  }
  auto ns = nanoseconds{static_cast<std::int64_t>(total)};
  return negative ? -ns : ns;
}

// Zone names are looked up in the system's zone database; a name that could
// reach outside it is refused before the lookup.
bool PlausibleZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

Result<const date::time_zone*> Zone(std::string_view name) {
  // Null stands for UTC, so these schedules need no zone database.
  if (name.empty() || name == "UTC") return static_cast<const date::time_zone*>(nullptr);
  try {
    if (name == "Local") return date::current_zone();
    // Thrown so that a refused name ends in the same catch, with the same text, as a name the
    // database does not know.
    if (!PlausibleZoneName(name)) throw std::runtime_error("invalid");
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return Fail("provided bad location " + std::string(name) + ": unknown time zone " + std::string(name));
  }
}

bool Has(std::uint64_t bits, unsigned v) { return (bits >> v) & 1U; }

}  // namespace

Result<CronSchedule> ParseCron(std::string_view expression) {
  std::string spec = TrimSpace(expression);
  if (spec.empty()) return Fail(std::string("empty spec string"));
  CronSchedule c;
  for (std::string_view prefix : {std::string_view("TZ="), std::string_view("CRON_TZ=")}) {
    if (!std::string_view(spec).starts_with(prefix)) continue;
    std::size_t blank = spec.find(' ');
    // The zone ends at the first space, so "TZ=UTC" with nothing behind it is a fault and not an
    // empty schedule.
    if (blank == std::string::npos) return Fail("missing blank after the time zone: " + spec);
    ZEVU_ASSIGN_OR_RETURN(c.zone_, Zone(std::string_view(spec).substr(prefix.size(), blank - prefix.size())));
    spec = TrimSpace(std::string_view(spec).substr(blank));
    // One prefix is taken; a second one would be left in the text and fail as a field.
    break;
  }

  std::string fields_text = spec;
  if (spec.starts_with('@')) {
    if (spec.starts_with("@every ")) {
      // 7 is the length of "@every " with its blank. The text is trimmed beforehand, so "@every"
      // without a duration does not match here and ends as an unrecognized descriptor.
      auto d = ParseDuration(std::string_view(spec).substr(7));
      if (!d) return Fail("failed to parse duration " + spec + ": " + d.error().message());
      seconds delay = floor<seconds>(*d);
      // Tested on the uncut duration, so "500ms" and negative durations also become one second.
      // The delay must stay above zero, as a zero every_ means a field schedule.
      if (*d < seconds{1}) delay = seconds{1};
      c.every_ = delay;
      return c;
    }
    if (spec == "@yearly" || spec == "@annually") fields_text = "0 0 0 1 1 *";
    else if (spec == "@monthly") fields_text = "0 0 0 1 * *";
    else if (spec == "@weekly") fields_text = "0 0 0 * * 0";
    else if (spec == "@daily" || spec == "@midnight") fields_text = "0 0 0 * * *";
    else if (spec == "@hourly") fields_text = "0 0 * * * *";
    else return Fail("unrecognized descriptor: " + spec);
  }

  std::vector<std::string> fields = Fields(fields_text);
  if (fields.size() < 5 || fields.size() > 6) {
    std::string list;
    for (std::size_t i = 0; i < fields.size(); ++i) list += (i > 0 ? " " : "") + fields[i];
    return Fail("expected 5 to 6 fields, found " + std::to_string(fields.size()) + ": [" + list + "]");
  }
  // A leading 0 for the second turns five fields into six, so the positions below hold for both
  // forms.
  if (fields.size() == 5) fields.insert(fields.begin(), "0");
  ZEVU_ASSIGN_OR_RETURN(c.second_, Field(fields[0], kSeconds));
  ZEVU_ASSIGN_OR_RETURN(c.minute_, Field(fields[1], kMinutes));
  ZEVU_ASSIGN_OR_RETURN(c.hour_, Field(fields[2], kHours));
  ZEVU_ASSIGN_OR_RETURN(c.dom_, Field(fields[3], kDom));
  ZEVU_ASSIGN_OR_RETURN(c.month_, Field(fields[4], kMonths));
  ZEVU_ASSIGN_OR_RETURN(c.dow_, Field(fields[5], kDow));
  return c;
}

std::optional<CronTime> CronSchedule::Next(CronTime after) const {
  const date::sys_seconds ref = floor<seconds>(after);
  // The whole delay is added to the cut reference: every 10 s after 12:00:03.7 gives 12:00:13.
  if (every_ > seconds{0}) return CronTime(ref + every_);

  auto to_local = [this](date::sys_seconds s) {
    if (zone_ == nullptr) return date::local_seconds{s.time_since_epoch()};
    return zone_->to_local(s);
  };
  // A local time as an instant: skipped by a spring change, the moment of
  // the change; repeated by an autumn change, its first occurrence.
  auto to_sys = [this](date::local_seconds l) {
    if (zone_ == nullptr) return date::sys_seconds{l.time_since_epoch()};
    date::local_info info = zone_->get_info(l);
    if (info.result == date::local_info::nonexistent) return info.second.begin;
    // For a repeated time `first` holds the offset before the change, which yields the earlier of
    // the two instants; for an ordinary time it is the one offset in force.
    return date::sys_seconds{l.time_since_epoch()} - info.first.offset;
  };

  // Starting one second on is what makes the result strictly later than the reference.
  date::local_seconds t = to_local(ref) + seconds{1};
  const int year_limit = static_cast<int>(date::year_month_day(floor<days>(t)).year()) + 5;
  for (;;) {
    const date::local_days day = floor<days>(t);
    const date::year_month_day ymd(day);
    // Ends the search for dates that do not occur, such as 30 February, and for gaps that are too
    // long: after 29 February 2096 the next one is in 2104, beyond 2101, so there is none.
    if (static_cast<int>(ymd.year()) > year_limit) return std::nullopt;
    if (!Has(month_, static_cast<unsigned>(ymd.month()))) {
      // Jumps to midnight on the first of the next month; December 2026 leads to January 2027.
      // Each jump resets the finer units to zero and starts the checks again from the year,
      // because it may cross any larger boundary.
      t = date::local_days((ymd.year() / ymd.month() + date::months{1}) / 1);
      continue;
    }
    const bool dom = Has(dom_, static_cast<unsigned>(ymd.day()));
    const bool dow = Has(dow_, date::weekday(day).c_encoding());
    const bool day_ok = ((dom_ & kStar) != 0 || (dow_ & kStar) != 0) ? (dom && dow) : (dom || dow);
    if (!day_ok) {
      t = day + days{1};
      continue;
    }
    const auto since_midnight = t - day;
    if (!Has(hour_, static_cast<unsigned>(floor<hours>(since_midnight).count()))) {
      // From 09:41:07 this goes to 10:00:00; from 23:xx it reaches the next day, whose date must
      // be checked anew.
      t = floor<hours>(t) + hours{1};
      continue;
    }
    if (!Has(minute_, static_cast<unsigned>((floor<minutes>(since_midnight) % hours{1}).count()))) {
      t = floor<minutes>(t) + minutes{1};
      continue;
    }
    if (!Has(second_, static_cast<unsigned>((since_midnight % minutes{1}).count()))) {
      t += seconds{1};
      continue;
    }
    const date::sys_seconds at = to_sys(t);
    // In Berlin on 25 October 2026 a reference of 01:10 UTC is the second 02:10. A match at 02:30
    // maps to its first occurrence, 00:30 UTC, which has passed, so the search moves on.
    if (at > ref) return CronTime(at);
    t += seconds{1};  // already passed: in a repeated hour or a skipped one
  }
}

CronTime CronSchedule::LastDue(CronTime first, CronTime now) const {
  if (now <= first) return first;
  // Whole delays are counted from `first`, which keeps its rhythm: first 10:00:00, delay 60 s and
  // now 10:05:30 give 330 / 60 = 5 delays, so 10:05:00.
  if (every_ > seconds{0}) return first + (now - first) / every_ * every_;
  // Look back from `now` over a window that doubles while it holds no
  // activation, then walk that window: the walk is bounded by the
  // activations of one window, however long the pause.
  for (nanoseconds window = hours{1};; window *= 2) {
    const CronTime from = window >= now - first ? first : now - window;
    // Next looks strictly after its argument and would miss `first` itself, so `first` is taken as
    // it stands once the window reaches back to it.
    std::optional<CronTime> at = from == first ? std::optional<CronTime>(first) : Next(from);
    if (!at || *at > now) {
      if (from == first) return first;
      continue;
    }
    CronTime last = *at;
    // With a schedule for every minute and now at 12:34:30, the one-hour window begins at 11:34:30
    // and the walk goes from 11:35 to 12:34, even after a pause of months.
    for (std::optional<CronTime> n = Next(last); n && *n <= now; n = Next(last)) last = *n;
    return last;
  }
}

}  // namespace zevu::workflow::schedules
