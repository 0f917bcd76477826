#include "libs/common/duration/iso8601.h"

#include <array>
#include <optional>
#include <utility>
#include <limits>

#include "libs/common/base/quote.h"

namespace zevu::duration {
namespace {

constexpr char kParseError[] = "could not parse duration string";
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 24 * kHour;

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The designators in the order they may appear, with their length in
// nanoseconds. Index 4 ("T") separates the date part from the time part.
struct Unit {
  char letter;
  int64_t nanos;
};
constexpr std::array<Unit, 4> kDateUnits{{
    {'Y', 365 * kDay},
    {'M', 30 * kDay},
    {'W', 7 * kDay},
    {'D', kDay},
}};
constexpr std::array<Unit, 3> kTimeUnits{{
    {'H', kHour},
    {'M', 60 * kSecond},
    {'S', kSecond},
}};

Error OutOfRange(std::string_view text) {
  return Error("duration " + Quote(text) + " is out of range: at most 292 years fit",
               Error(kErrDurationOutOfRange));
}

// Reads "digits letter" items from text[*pos] whose letters appear in
// `units` in order, each at most once, adding to *total. Stops before the
// first character that does not start such an item.
template <size_t N>
Status ReadItems(std::string_view text, size_t* pos, const std::array<Unit, N>& units,
                 int64_t* total) {
  size_t next_unit = 0;
  while (*pos < text.size() && IsDigit(text[*pos])) {
    size_t start = *pos;
    size_t end = start;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end == text.size()) return Fail(kParseError);
    char letter = Upper(text[end]);
    size_t u = next_unit;
    while (u < units.size() && units[u].letter != letter) ++u;
    if (u == units.size()) return Fail(kParseError);

    // The number must fit a signed 64-bit integer.
    std::string_view digits = text.substr(start, end - start);
    int64_t value = 0;
    for (char c : digits) {
      if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
          __builtin_add_overflow(value, int64_t{c - '0'}, &value)) {
        return Fail(Error("strconv.ParseInt: parsing " + Quote(digits) + ": value out of range",
                          Error(kErrDurationOutOfRange)));
      }
    }
    int64_t nanos = 0;
    if (__builtin_mul_overflow(value, units[u].nanos, &nanos) ||
        __builtin_add_overflow(*total, nanos, total)) {
      return Fail(OutOfRange(text));
    }
    next_unit = u + 1;
    *pos = end + 1;
  }
  return {};
}

// An interval whose seconds carry a decimal fraction ("PT0.25S", "PT1M0,5S":
// ISO 8601 lets the last element have one, with a point or a comma): the
// text without the fraction, and the fraction in nanoseconds (digits past
// the ninth dropped). None when the text has no such seconds.
std::optional<std::pair<std::string, int64_t>> SplitSecondsFraction(std::string_view text) {
  if (text.size() < 4 || Upper(text.back()) != 'S') return std::nullopt;
  size_t end = text.size() - 1;  // the "S"
  size_t start = end;
  while (start > 0 && IsDigit(text[start - 1])) --start;
  if (start == end || start < 2 || (text[start - 1] != '.' && text[start - 1] != ',')) return std::nullopt;
  const size_t sep = start - 1;
  if (!IsDigit(text[sep - 1])) return std::nullopt;
  int64_t nanos = 0;
  for (size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (start + i < end ? text[start + i] - '0' : 0);
  std::string whole(text.substr(0, sep));
  whole.push_back(text.back());
  return std::pair(std::move(whole), nanos);
}

}  // namespace

Result<std::chrono::nanoseconds> ParseISO8601(std::string_view text) {
  if (text.empty() || Upper(text[0]) != 'P') return Fail(kParseError);
  size_t pos = 1;
  int64_t total = 0;
  ZEVU_RETURN_IF_ERROR(ReadItems(text, &pos, kDateUnits, &total));
  if (pos < text.size() && Upper(text[pos]) == 'T') {
    ++pos;
    ZEVU_RETURN_IF_ERROR(ReadItems(text, &pos, kTimeUnits, &total));
  }
  if (pos != text.size()) return Fail(kParseError);
  return std::chrono::nanoseconds(total);
}

std::string FormatISO8601(std::chrono::nanoseconds d) {
  // The magnitude in unsigned arithmetic: the most negative value has no
  // signed absolute value.
  int64_t v = d.count();
  uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (mag == 0) return "P0D";
  uint64_t secs = mag / static_cast<uint64_t>(kSecond);
  if (secs == 0) secs = 1;
  uint64_t days = secs / 86400;
  uint64_t hours = secs % 86400 / 3600;
  uint64_t minutes = secs % 3600 / 60;
  uint64_t seconds = secs % 60;

  std::string out = "P";
  if (days != 0) out += std::to_string(days) + "D";
  if (hours != 0 || minutes != 0 || seconds != 0) {
    out += "T";
    if (hours != 0) out += std::to_string(hours) + "H";
    if (minutes != 0) out += std::to_string(minutes) + "M";
    if (seconds != 0) out += std::to_string(seconds) + "S";
  }
  return out;
}

Result<std::chrono::nanoseconds> ParseFlexibleInterval(std::optional<std::string_view> text) {
  if (!text.has_value() || text->empty()) return std::chrono::nanoseconds(0);
  std::string_view date_part = *text;
  for (size_t i = 0; i < text->size(); ++i) {
    if (Upper((*text)[i]) == 'T') {
      date_part = text->substr(0, i);
      break;
    }
  }
  for (char c : date_part) {
    char u = Upper(c);
    if (u == 'Y' || u == 'M') return Fail("calendar-based ISO-8601 intervals are not supported");
  }
  auto parsed = ParseISO8601(*text);
  if (!parsed) {
    // A pause may be shorter than a second: fractional seconds are read
    // here, though not in durations at large.
    if (auto split = SplitSecondsFraction(*text)) {
      auto whole = ParseISO8601(split->first);
      int64_t total = 0;
      if (whole && !__builtin_add_overflow(whole->count(), split->second, &total)) {
        return std::chrono::nanoseconds(total);
      }
      if (whole) parsed = Fail(OutOfRange(*text));
    }
    return Fail(Error("unsupported interval format: " + Quote(*text), std::move(parsed).error()));
  }
  return parsed->count() > 0 ? *parsed : std::chrono::nanoseconds(0);
}

}  // namespace zevu::duration
