/*
 * Converts between date texts and a Timestamp, which holds UTC seconds since 1970, nanoseconds and
 * the zone offset in seconds. Both parsers read the date through ReadDate, then check what
 * follows, and turn the result into a day count; formatting runs the same calendar arithmetic
 * backwards. The parsers return a failure message, or nullopt on success, and write their output
 * only when the whole text has been accepted.
 */
#include "api/runtime/values.h"

#include <cstdio>

namespace zevu::api {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last, so it shifts no other month. January 1970
  // thus belongs to year 1969.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 rounds down for negative years: -1 gives
  // era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2000-03-01, era is 5 and doe is 0, which gives 730485 - 719468 = 11017 days.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this leaves
  // 145999 and so year 399; without the last term it would come to 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Success also proves that the text reaches pos + n, which callers rely on when they take substr
  // at that position.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string CannotParse(std::string_view text, std::string_view layout, std::string_view rest,
                        std::string_view elem) {
  return "parsing time " + Quote(text) + " as " + Quote(layout) + ": cannot parse " +
         Quote(rest) + " as " + Quote(elem);
}

// Reads the date part; returns the failure message or nullopt.
std::optional<std::string> ReadDate(std::string_view text, std::string_view layout, int& y,
                                    int& mo, int& d) {
  // Each check runs only after those before it passed, so no substr starts beyond the end. For
  // "2024-1-05" the month fails, and the message quotes the rest "1-05" against "01".
  if (!Digits(text, 0, 4, y)) return CannotParse(text, layout, text, "2006");
  if (text.size() < 5 || text[4] != '-') return CannotParse(text, layout, text.substr(4), "-");
  if (!Digits(text, 5, 2, mo)) return CannotParse(text, layout, text.substr(5), "01");
  if (text.size() < 8 || text[7] != '-') return CannotParse(text, layout, text.substr(7), "-");
  if (!Digits(text, 8, 2, d)) return CannotParse(text, layout, text.substr(8), "02");
  if (mo < 1 || mo > 12) return "parsing time " + Quote(text) + ": month out of range";
  // The month must be known to be in range by now, because DaysIn indexes its table with it.
  if (d < 1 || d > DaysIn(y, mo)) return "parsing time " + Quote(text) + ": day out of range";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParsePlainDate(std::string_view text, Timestamp& out) {
  constexpr std::string_view kLayout = "2006-01-02";
  int y, mo, d;
  if (auto err = ReadDate(text, kLayout, y, mo, d)) return err;
  if (text.size() > 10) {
    return "parsing time " + Quote(text) + " as " + Quote(kLayout) + ": extra text: " +
           Quote(text.substr(10));
  }
  out = Timestamp{DaysFromCivil(y, mo, d) * 86400, 0, 0};
  return std::nullopt;
}

std::optional<std::string> ParseRfc3339(std::string_view text, Timestamp& out) {
  constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";
  int y, mo, d, h, mi, s;
  if (auto err = ReadDate(text, kLayout, y, mo, d)) return err;
  if (text.size() < 11 || text[10] != 'T') return CannotParse(text, kLayout, text.substr(10), "T");
  if (!Digits(text, 11, 2, h)) return CannotParse(text, kLayout, text.substr(11), "15");
  if (text.size() < 14 || text[13] != ':') return CannotParse(text, kLayout, text.substr(13), ":");
  if (!Digits(text, 14, 2, mi)) return CannotParse(text, kLayout, text.substr(14), "04");
  if (text.size() < 17 || text[16] != ':') return CannotParse(text, kLayout, text.substr(16), ":");
  if (!Digits(text, 17, 2, s)) return CannotParse(text, kLayout, text.substr(17), "05");
  if (h > 23) return "parsing time " + Quote(text) + ": hour out of range";
  if (mi > 59) return "parsing time " + Quote(text) + ": minute out of range";
  if (s > 59) return "parsing time " + Quote(text) + ": second out of range";
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    size_t start = ++pos;
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // The first digit counts 100000000 nanoseconds and each further one a tenth of that, so
      // ".25" gives 250000000. After nine digits scale is 0, and the rest are read but dropped.
      if (scale > 0) nanos += static_cast<int32_t>((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    // A separator without digits is refused, quoting the text from the separator on.
    if (pos == start) return CannotParse(text, kLayout, text.substr(start - 1), "Z07:00");
  }
  int32_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!Digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, om)) {
      return CannotParse(text, kLayout, text.substr(pos), "Z07:00");
    }
    if (oh > 23 || om > 59) return "parsing time " + Quote(text) + ": time zone offset out of range";
    // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return CannotParse(text, kLayout, text.substr(pos), "Z07:00");
  }
  if (pos != text.size()) {
    return "parsing time " + Quote(text) + " as " + Quote(kLayout) + ": extra text: " +
           Quote(text.substr(pos));
  }
  int64_t local = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  // The clock time read is local, so the offset is subtracted to get UTC: 01:00:00+01:00 on
  // 1970-01-01 gives 0 seconds. The offset is kept so that formatting can restore the local time.
  out = Timestamp{local - offset, nanos, offset};
  return std::nullopt;
}

std::string FormatRfc3339(const Timestamp& t) {
  int64_t local = t.seconds + t.offset;
  // Rounds down before 1970, so that secs stays within 0 to 86399: local -1 gives day -1 and
  // 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out = buf;
  // Without this test a zero fraction would lose all its digits and leave a bare point.
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    // Dividing a negative offset would give negative hours and minutes, so the sign is printed
    // separately and the size split: 19800 gives 05:30.
    int32_t off = t.offset < 0 ? -t.offset : t.offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset < 0 ? '-' : '+', off / 3600,
                  off / 60 % 60);
    out += buf;
  }
  return out;
}

}  // namespace zevu::api
