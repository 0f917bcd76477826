/*
 * Turns timestamps, dates, UUIDs and base64 into text and back, and keeps the members of JSON
 * objects in key order. Time and Date parse through one cursor that stores the error text at the
 * step that fails, so a chain of checks stops there and the caller returns that text. A Time is
 * whole UTC seconds, nanoseconds counted forward from them and an offset that shifts just the
 * written form. Objects are sorted vectors: MakeObject establishes sorted, unique keys, and Find
 * and Set rely on that for their binary searches.
 */
#include "libs/common/json/types.h"

#include <algorithm>

#include "libs/common/base/text.h"

namespace zevu::json {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, hence the shift for negative years: -1 gives era -1 and,
  // below, year 399 of that era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March; the fraction 153/5 yields the uneven month lengths. 1 April gives (153 +
  // 2) / 5 = 31, 1 January (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe 135080, together
  // 719468 days, which the subtraction brings to 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the era's last day, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March, 0 to 11; 10 and 11 are January and February, which is why the year
  // goes up by one for them at the end.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(1, 1, 1) * 86400 == Time::kZeroSeconds);

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Rounds down where plain division rounds toward zero: -1 by 86400 gives 0 and then -1, so the
  // remainder the callers compute is never negative.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table; ParseDate checks the month before calling.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void Put2(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}
void Put4(std::string& out, unsigned v) {
  Put2(out, v / 100);
  Put2(out, v % 100);
}

// Go-style quoting of a value inside a time parse error.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A small element-wise parser giving Go-like parse error texts.
class TimeText {
 public:
  TimeText(std::string_view value, std::string_view layout) : value_(value), layout_(layout) {}

  bool Digits(int n, std::string_view elem, int* out) {
    if (rest().size() < static_cast<std::size_t>(n)) return Cannot(elem);
    int v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = value_[pos_ + i];
      if (c < '0' || c > '9') return Cannot(elem);
      v = v * 10 + (c - '0');
    }
    // Moves past the element after all n digits have passed, so that on failure the error quotes
    // the text from the element's start and *out is unchanged.
    pos_ += n;
    *out = v;
    return true;
  }
  bool Lit(char c) {
    if (pos_ >= value_.size() || value_[pos_] != c) return Cannot(std::string_view(&c, 1));
    ++pos_;
    return true;
  }
  bool Peek(char c) const { return pos_ < value_.size() && value_[pos_] == c; }
  bool PeekDigitAt(std::size_t k) const {
    return pos_ + k < value_.size() && value_[pos_ + k] >= '0' && value_[pos_ + k] <= '9';
  }
  void Advance(std::size_t n) { pos_ += n; }
  // No bounds check: call it after Peek or PeekDigitAt has returned true for that position.
  char At(std::size_t k) const { return value_[pos_ + k]; }
  std::string_view rest() const { return value_.substr(pos_); }
  bool Cannot(std::string_view elem) {
    error_ = "parsing time " + Quote(value_) + " as " + Quote(layout_) + ": cannot parse " +
             Quote(rest()) + " as " + Quote(elem);
    return false;
  }
  bool Range(std::string_view what) {
    error_ = "parsing time " + Quote(value_) + ": " + std::string(what) + " out of range";
    return false;
  }
  bool Extra() {
    error_ = "parsing time " + Quote(value_) + ": extra text: " + Quote(rest());
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::string_view value_;
  std::string_view layout_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool ParseDate(TimeText& t, int* y, int* m, int* d) {
  if (!t.Digits(4, "2006", y) || !t.Lit('-') || !t.Digits(2, "01", m) || !t.Lit('-') ||
      !t.Digits(2, "02", d)) {
    return false;
  }
  // The month comes first since DaysIn indexes by it. The day depends on the year too: 2023-02-29
  // is refused, 2024-02-29 accepted.
  if (*m < 1 || *m > 12) return t.Range("month");
  if (*d < 1 || *d > DaysIn(*y, *m)) return t.Range("day");
  return true;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> MakeB64Map() {
  std::array<std::uint8_t, 256> m{};
  // 0xFF marks bytes outside the alphabet, "=" and line breaks among them; Base64Decode sorts
  // those out itself.
  for (auto& v : m) v = 0xFF;
  for (int i = 0; i < 64; ++i) m[static_cast<unsigned char>(kB64[i])] = static_cast<std::uint8_t>(i);
  return m;
}
constexpr auto kB64Map = MakeB64Map();

Error CorruptInput(std::size_t at) {
  return Error("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

// ---- Time ----

Time Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds> t, std::int32_t offset) {
  const std::int64_t ns = t.time_since_epoch().count();
  Time out;
  // Rounding down keeps nanos in 0 to 999999999 before the epoch as well: -1 ns becomes seconds -1
  // and nanos 999999999.
  out.seconds = FloorDiv(ns, 1'000'000'000);
  out.nanos = static_cast<std::int32_t>(ns - out.seconds * 1'000'000'000);
  out.offset = offset;
  return out;
}

std::chrono::sys_time<std::chrono::nanoseconds> Time::ToSys() const {
  using Point = std::chrono::sys_time<std::chrono::nanoseconds>;
  // Before the epoch the fraction is taken from the next whole second, so
  // that an instant just inside the clock's earliest second still fits.
  const bool borrow = seconds < 0 && nanos > 0;
  // For seconds -9223372037 and nanos 200000000 the plain product would overflow, but -9223372036
  // and -800000000 stay in range.
  const std::int64_t whole = borrow ? seconds + 1 : seconds;
  const std::int64_t part = borrow ? std::int64_t{nanos} - 1'000'000'000 : std::int64_t{nanos};
  std::int64_t ns = 0;
  // An instant the 64-bit nanosecond count can't hold becomes the nearest end of its range instead
  // of wrapping.
  if (__builtin_mul_overflow(whole, std::int64_t{1'000'000'000}, &ns) || __builtin_add_overflow(ns, part, &ns)) {
    return seconds < 0 ? Point::min() : Point::max();
  }
  return Point(std::chrono::nanoseconds(ns));
}

Time Time::Now() {
  return FromSys(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now()));
}

Result<std::string> Time::Format() const {
  std::string out;
  ZEVU_RETURN_IF_ERROR(AppendTo(out));
  return out;
}

Status Time::AppendTo(std::string& out) const {
  const std::int64_t local = seconds + offset;
  // Rounds down so that the second of day is 0 to 86399: local -1 is day -1, second 86399, or
  // 1969-12-31T23:59:59.
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t sod = local - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, &y, &m, &d);
  // Both checks come before anything is appended, so a failure leaves out unchanged.
  if (y < 0 || y > 9999) return Fail("Time.MarshalJSON: year outside of range [0,9999]");
  const std::int32_t off_min = offset / 60;
  if (off_min / 60 >= 24 || off_min / 60 <= -24) {
    return Fail("Time.MarshalJSON: timezone hour outside of range [0,23]");
  }
  // The longest text is 19 characters of date and time, 10 of fraction and 6 of offset, 35 in all.
  char buf[40];
  char* p = buf;
  auto put2 = [&](unsigned v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  put2(static_cast<unsigned>(y / 100));
  put2(static_cast<unsigned>(y % 100));
  *p++ = '-';
  put2(m);
  *p++ = '-';
  put2(d);
  *p++ = 'T';
  put2(static_cast<unsigned>(sod / 3600));
  *p++ = ':';
  put2(static_cast<unsigned>(sod / 60 % 60));
  *p++ = ':';
  put2(static_cast<unsigned>(sod % 60));
  if (nanos != 0) {
    *p++ = '.';
    std::int32_t ns = nanos;
    char frac[9];
    // Fills from the right so leading zeros stay, then trailing ones are cut: 1000 becomes
    // 000001000 and is written as .000001.
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    int len = 9;
    while (len > 0 && frac[len - 1] == '0') --len;
    for (int i = 0; i < len; ++i) *p++ = frac[i];
  }
  if (off_min == 0) {
    *p++ = 'Z';
  } else {
    // put2 takes an unsigned value, so the sign is split off first: -12600 seconds is -210
    // minutes, written -03:30.
    const int a = off_min < 0 ? -off_min : off_min;
    *p++ = off_min < 0 ? '-' : '+';
    put2(static_cast<unsigned>(a / 60));
    *p++ = ':';
    put2(static_cast<unsigned>(a % 60));
  }
  out.append(buf, p);
  return {};
}

Result<Time> Time::Parse(std::string_view text) {
  TimeText t(text, "2006-01-02T15:04:05Z07:00");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!ParseDate(t, &y, &mo, &d) || !t.Lit('T') || !t.Digits(2, "15", &h) || !t.Lit(':') ||
      !t.Digits(2, "04", &mi) || !t.Lit(':') || !t.Digits(2, "05", &s)) {
    return Fail(t.error());
  }
  // The comma operator runs Range first, so error() already holds its text when Fail reads it.
  if (h > 23) return Fail((t.Range("hour"), t.error()));
  if (mi > 59) return Fail((t.Range("minute"), t.error()));
  if (s > 59) return Fail((t.Range("second"), t.error()));
  std::int32_t nanos = 0;
  // A dot with no digit after it is not consumed and fails at the zone check below.
  if (t.Peek('.') && t.PeekDigitAt(1)) {
    t.Advance(1);
    int digits = 0;
    while (t.PeekDigitAt(0)) {
      if (digits < 9) nanos = nanos * 10 + (t.At(0) - '0');
      ++digits;
      t.Advance(1);
    }
    // Scales a short fraction to nanoseconds: .25 is 25 after two digits, and seven more factors
    // of ten make 250000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  std::int32_t offset = 0;
  if (t.Peek('Z')) {
    t.Advance(1);
  } else if (t.Peek('+') || t.Peek('-')) {
    const bool neg = t.At(0) == '-';
    t.Advance(1);
    int oh = 0, om = 0;
    if (!t.Digits(2, "07", &oh) || !t.Lit(':') || !t.Digits(2, "00", &om)) return Fail(t.error());
    if (oh > 23 || om > 59) return Fail((t.Range("time zone offset"), t.error()));
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    t.Cannot("Z07:00");
    return Fail(t.error());
  }
  if (!t.rest().empty()) {
    t.Extra();
    return Fail(t.error());
  }
  Time out;
  // The text gives local time, so the offset is subtracted to get UTC: 1970-01-01T02:00:00+02:00
  // is 7200 - 7200 = 0. AppendTo adds it back.
  out.seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                h * 3600 + mi * 60 + s - offset;
  out.nanos = nanos;
  out.offset = offset;
  return out;
}

// ---- Date ----

std::string Date::Format() const {
  std::string out;
  out.reserve(10);
  Put4(out, static_cast<unsigned>(std::clamp(year, 0, 9999)));
  out.push_back('-');
  Put2(out, static_cast<unsigned>(month));
  out.push_back('-');
  Put2(out, static_cast<unsigned>(day));
  return out;
}

Result<Date> Date::Parse(std::string_view text) {
  TimeText t(text, "2006-01-02");
  Date out;
  if (!ParseDate(t, &out.year, &out.month, &out.day)) return Fail(t.error());
  if (!t.rest().empty()) {
    t.Extra();
    return Fail(t.error());
  }
  return out;
}

// ---- Uuid ----

std::string Uuid::Format() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

Result<Uuid> Uuid::Parse(std::string_view s) {
  Uuid out;
  auto hex_pairs = [&](std::string_view h, const int* at) -> bool {
    for (int i = 0; i < 16; ++i) {
      const int a = HexDigitValue(h[at[i]]);
      const int b = HexDigitValue(h[at[i] + 1]);
      if (a < 0 || b < 0) return false;
      out.bytes[i] = static_cast<std::uint8_t>(a << 4 | b);
    }
    return true;
  };
  // The length alone picks the form, and it is settled before any character is indexed, so the
  // fixed positions in the tables stay inside the text.
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9: {
      std::string_view p = s.substr(0, 9);
      std::string lower(p);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != "urn:uuid:") return Fail("invalid urn prefix: " + Quote(p));
      s.remove_prefix(9);
      break;
    }
    case 36 + 2:
      s.remove_prefix(1);
      break;
    case 32: {
      static constexpr int kAt[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
      if (!hex_pairs(s, kAt)) return Fail("invalid UUID format");
      return out;
    }
    default:
      return Fail("invalid UUID length: " + std::to_string(s.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return Fail("invalid UUID format");
  // Positions of the 16 digit pairs with the dashes stepped over: after 6 comes 9, as 8 is a dash.
  static constexpr int kAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  if (!hex_pairs(s, kAt)) return Fail("invalid UUID format");
  return out;
}

// ---- Base64 ----

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back(kB64[v & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    // One byte fills the first character and two bits of the second: 77 gives indexes 19 and 16,
    // so the text is "TQ==".
    const std::uint32_t v = p[i] << 16;
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kB64[v >> 18]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 4 * 3);
  std::size_t si = 0;
  const std::size_t n = src.size();
  auto is_nl = [](char c) { return c == '\n' || c == '\r'; };
  while (true) {
    std::uint8_t dbuf[4] = {0, 0, 0, 0};
    int dlen = 4;
    bool end = false;
    for (int j = 0; j < 4; ++j) {
      if (si == n) {
        if (j == 0) return out;
        // padding is required: a short final quantum is corrupt
        return std::unexpected(CorruptInput(si - j));
      }
      const char in = src[si];
      ++si;
      const std::uint8_t v = kB64Map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        dbuf[j] = v;
        continue;
      }
      if (is_nl(in)) {
        // Undoes the loop's step, so a line break takes no place in the quantum.
        --j;
        continue;
      }
      if (in != '=') return std::unexpected(CorruptInput(si - 1));
      switch (j) {
        // Fewer than two characters carry under eight bits, so padding can't come this early.
        case 0:
        case 1:
          return std::unexpected(CorruptInput(si - 1));
        case 2:
          while (si < n && is_nl(src[si])) ++si;
          if (si == n) return std::unexpected(CorruptInput(n));
          if (src[si] != '=') return std::unexpected(CorruptInput(si - 1));
          ++si;
          break;
        default:
          break;
      }
      while (si < n && is_nl(src[si])) ++si;
      if (si < n) return std::unexpected(CorruptInput(si));
      // The count of characters before the padding sets the bytes kept: "TQ==" has 2, so one byte,
      // 77.
      dlen = j;
      end = true;
      break;
    }
    const std::uint32_t v = (dbuf[0] << 18) | (dbuf[1] << 12) | (dbuf[2] << 6) | dbuf[3];
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    switch (dlen) {
      case 4:
        out.append(bytes, 3);
        break;
      case 3:
        out.append(bytes, 2);
        break;
      case 2:
        out.append(bytes, 1);
        break;
      default:
        break;
    }
    if (end) return out;
  }
}

// ---- Any ----

void Any::SortMembers() {
  Object& members = std::get<Object>(v_);
  const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Most objects come sorted or small: those are put in order where they
  // are, without the buffer a stable sort takes or a second list.
  if (!std::is_sorted(members.begin(), members.end(), before)) {
    if (members.size() <= 16) {
      // Insertion sort: stable, so that of equal keys the later stays later.
      for (auto it = members.begin() + 1; it != members.end(); ++it) {
        if (!before(*it, *(it - 1))) continue;
        auto m = std::move(*it);
        auto hole = it;
        for (; hole != members.begin() && before(m, *(hole - 1)); --hole) *hole = std::move(*(hole - 1));
        *hole = std::move(m);
      }
    } else {
      std::stable_sort(members.begin(), members.end(), before);
    }
  }
  // Keys unique, the later of equal ones counting.
  size_t kept = 0;
  // Compacts in place: a:1, a:3, b:2 becomes a:3, b:2. This counts on the sort having kept equal
  // keys in input order.
  for (size_t i = 0; i < members.size(); ++i) {
    if (kept > 0 && members[kept - 1].first == members[i].first) {
      members[kept - 1].second = std::move(members[i].second);
    } else {
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  // Held at its size, as a list made for it would be: what a read grew it
  // by is given back, and the members lie together after their values
  // (writing a large value out again was a tenth slower without).
  members.shrink_to_fit();
}

Any Any::MakeObject(Object members) {
  Any a;
  a.v_ = std::move(members);
  a.SortMembers();
  return a;
}

const Any* Any::Find(std::string_view key) const {
  if (kind() != Kind::kObject) return nullptr;
  const auto& obj = std::get<Object>(v_);
  auto it = std::lower_bound(obj.begin(), obj.end(), key,
                             [](const auto& m, std::string_view k) { return m.first < k; });
  // lower_bound gives the first key not less than the one sought, which may be a greater one.
  if (it == obj.end() || it->first != key) return nullptr;
  // Points into the member list, so a later Set that inserts can leave it dangling.
  return &it->second;
}

void Any::Set(std::string key, Any value) {
  // std::get throws when the value is no object, where Find returns null.
  auto& obj = std::get<Object>(v_);
  auto it = std::lower_bound(obj.begin(), obj.end(), key,
                             [](const auto& m, const std::string& k) { return m.first < k; });
  if (it != obj.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    obj.insert(it, {std::move(key), std::move(value)});
  }
}

}  // namespace zevu::json
