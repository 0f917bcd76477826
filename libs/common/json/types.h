// Value types of the interface model that JSON carries as text: timestamps,
// plain dates, UUIDs, byte strings and "any" values.
//
// Each has its JSON form here (Format/Parse); writer.h and reader.h put them
// on the wire.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::json {

// An instant with the zone offset it was given in. The default value is the
// zero time, 0001-01-01T00:00:00Z, which is what an unset required timestamp
// writes.
struct Time {
  static constexpr std::int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  std::int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;               // 0 .. 999999999
  std::int32_t offset = 0;              // zone offset, seconds east of UTC

  bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }

  static Time FromSys(std::chrono::sys_time<std::chrono::nanoseconds> t, std::int32_t offset = 0);
  // The instant on the nanosecond clock, which spans 1677-09-21 to
  // 2262-04-11: an instant before it (the zero time among them) gives the
  // clock's earliest point, one after it the latest, so that comparisons
  // keep their order.
  std::chrono::sys_time<std::chrono::nanoseconds> ToSys() const;
  static Time Now();  // system clock, UTC

  // RFC 3339 with only the fraction digits needed ("2024-05-01T10:00:00.5Z",
  // "2024-05-01T12:00:00+02:00"). Fails for years outside 0..9999.
  Result<std::string> Format() const;
  // Appends the same text to `out`; on failure `out` is unchanged.
  Status AppendTo(std::string& out) const;
  // RFC 3339 date-time with an optional fraction of any length and "Z" or
  // a "+hh:mm"/"-hh:mm" offset.
  static Result<Time> Parse(std::string_view text);

  // Same instant (offsets may differ).
  bool SameInstant(const Time& o) const { return seconds == o.seconds && nanos == o.nanos; }
  friend bool operator==(const Time&, const Time&) = default;
};

// A calendar date written "2006-01-02".
struct Date {
  int year = 1;
  int month = 1;
  int day = 1;

  std::string Format() const;
  static Result<Date> Parse(std::string_view text);
  friend bool operator==(const Date&, const Date&) = default;
};

// A UUID written in its canonical lower-case 36-character form.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  std::string Format() const;
  // Accepts the canonical form (any case), "urn:uuid:" + canonical,
  // "{canonical}" and 32 hex digits.
  static Result<Uuid> Parse(std::string_view text);
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// A byte string, written as standard Base64 with padding. `null` tells a
// never-set value (written null) from an empty one (written "").
struct Bytes {
  std::string data;
  bool null = true;

  Bytes() = default;
  explicit Bytes(std::string d) : data(std::move(d)), null(false) {}
  bool is_null() const { return null; }
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// Standard Base64 with padding.
std::string Base64Encode(std::string_view data);
// Standard Base64 with padding; carriage returns and line feeds are skipped.
// Fails with "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text);

// Any JSON value, held as decoded: numbers as 64-bit floats, objects with
// their members in ascending byte order of key (the last of duplicate keys
// counts), strings as UTF-8 text.
class Any {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<Any>;
  // Sorted by key, keys unique.
  using Object = std::vector<std::pair<std::string, Any>>;

  Any() = default;  // null
  Any(std::nullptr_t) {}                                   // NOLINT
  Any(bool b) : v_(b) {}                                   // NOLINT
  Any(double d) : v_(d) {}                                 // NOLINT
  Any(int i) : v_(static_cast<double>(i)) {}               // NOLINT
  Any(std::int64_t i) : v_(static_cast<double>(i)) {}      // NOLINT
  Any(std::string s) : v_(std::move(s)) {}                 // NOLINT
  Any(const char* s) : v_(std::string(s)) {}               // NOLINT
  Any(Array a) : v_(std::move(a)) {}                       // NOLINT
  static Any MakeObject(Object members);  // sorts and removes duplicates (last wins)

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool as_bool() const { return std::get<bool>(v_); }
  double as_number() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  // The member under `key`, or null.
  const Any* Find(std::string_view key) const;
  // Sets (or replaces) a member, keeping the order; *this must be an object.
  void Set(std::string key, Any value);

  // For a reader filling a value where it stands: makes *this an empty
  // string, list or member list and gives it to be filled. Members so
  // filled are put in order and made unique by SortMembers() (as
  // MakeObject does) before the value is used.
  std::string& FillString() { return v_.emplace<std::string>(); }
  Array& FillArray() { return v_.emplace<Array>(); }
  Object& FillObject() { return v_.emplace<Object>(); }
  void SortMembers();

  friend bool operator==(const Any&, const Any&) = default;

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Object> v_;
};

}  // namespace zevu::json
