// The JSON reader every part of the backend reads through.
//
// A Reader works on one complete text. Start() checks the syntax of the
// whole value first (so a malformed text changes nothing), then the value
// is pulled piece by piece:
//
//   zevu::json::Reader r(text);
//   ZEVU_RETURN_IF_ERROR(r.Start());
//   ZEVU_RETURN_IF_ERROR(ReadValue(r, record));   // codec.h
//   return r.Finish();                            // first type mismatch, if any
//
// Reading rules (those of the interface model):
//   - an object member is matched to a field by its key exactly or, failing
//     that, without regard to letter case (MatchKey); unknown members are
//     skipped; of repeated members the last one counts;
//   - JSON null leaves a plain value unchanged, makes an optional absent and
//     empties a list or map;
//   - a value of the wrong JSON type is skipped and remembered as a type
//     error ("json: cannot unmarshal string into Go struct field Foo.id of
//     type int64"); reading goes on, and Finish() returns the first one;
//   - integers must be whole decimal numbers inside the type's range
//     ("json: cannot unmarshal number 1.5 into Go value of type int64");
//   - bytes are standard Base64 with padding.
// An error returned by a read call (rather than remembered) stops reading:
// that is how a union's own reading failure ends the whole decode.
//
// Errors carry payloads for the HTTP binder: SyntaxErrorInfo (offset and the
// fault's description) or TypeErrorInfo (expected type, JSON kind found,
// field path, offset). End of input carries a sentinel:
//   - Start(kDocument): "unexpected end of JSON input" (kErrUnexpectedEnd);
//   - Start(kStream), nothing but white space: "EOF" (kErrEof);
//   - Start(kStream), a value cut short: "unexpected EOF" (kErrUnexpectedEof).
//
// A Reader is a plain value used by one thread; the text must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::json {

inline constexpr Sentinel kErrUnexpectedEnd{"unexpected end of JSON input"};
inline constexpr Sentinel kErrEof{"EOF"};
inline constexpr Sentinel kErrUnexpectedEof{"unexpected EOF"};
// Decoding would allocate more than the reader's budget (set_budget).
inline constexpr Sentinel kErrTooLarge{"json: value too large to decode"};

// Payload of a syntax error (message "invalid character 'x' looking for
// beginning of value" and the like).
struct SyntaxErrorInfo {
  std::string description;
  std::int64_t offset = 0;
};

// Payload of a type mismatch.
struct TypeErrorInfo {
  std::string value;        // "string", "number", "number 1.5", "bool", "array", "object"
  std::string type;         // the expected type: "int64", "string", "[]string", "Foo"
  std::string struct_name;  // the innermost record being read, or ""
  std::string field;        // dotted path of keys from the outermost record, or ""
  std::int64_t offset = 0;  // byte offset just after the value
};

// The JSON kind of the next value.
enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject, kEnd };

// "string", "number", "bool", "array", "object" (for type errors).
std::string_view KindName(Kind k);

// The field index for `key`: the first exact match, else the first match
// without regard to case (ASCII letters, plus the Kelvin sign for 'k' and
// the long s for 's'), else -1.
int MatchKey(std::string_view key, std::span<const std::string_view> fields);
bool EqualFold(std::string_view a, std::string_view b);

// Checks that `text` is exactly one JSON value (white space around it
// allowed). Returns the syntax error otherwise.
Status Validate(std::string_view text);
inline bool Valid(std::string_view text) { return Validate(text).has_value(); }

class Reader {
 public:
  enum class Mode : std::uint8_t {
    kDocument,  // the text is one value, nothing but white space after it
    kStream,    // the first value is read; what follows it is ignored
  };

  explicit Reader(std::string_view text) : text_(text) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Checks the syntax of the (first) value. Must be called once, first.
  Status Start(Mode mode = Mode::kDocument);
  // Start() for a text known to be exactly one valid JSON value (a value
  // taken from a document that was checked already): no second check.
  void StartValid();
  // The first remembered type error, if any.
  Status Finish();
  // Bytes of the text taken by the value (and, for kDocument, the white
  // space after it).
  std::size_t consumed() const { return end_; }

  // --- pulling (valid only after Start() succeeded) ---
  Kind Peek();
  // Consumes a null and returns true, or returns false and consumes nothing.
  bool TryNull();
  // Consumes the next value and returns its text exactly as it stands.
  std::string_view Raw();
  void Skip() { (void)Raw(); }
  // Reads an object member by member: `member(std::string_view key)` is
  // called for each and must consume the member's value (by a read call or
  // Skip()) and return Status. The key is valid until the next call. null
  // consumes nothing more and calls nothing. Another kind is a type error
  // against `type_name`.
  template <class F>
  Status ReadObject(std::string_view type_name, F&& member);
  // Reads an array element by element: `element()` consumes one value and
  // returns Status. null calls nothing. Another kind is a type error.
  template <class F>
  Status ReadArray(std::string_view type_name, F&& element);

  // Scalars. On a null they change nothing; on another JSON kind they skip
  // the value and remember a type error against `type_name`.
  Status ReadString(std::string& out, std::string_view type_name = "string");
  Status ReadBool(bool& out, std::string_view type_name = "bool");
  Status ReadInt64(std::int64_t& out, std::string_view type_name = "int64");
  Status ReadInt32(std::int32_t& out, std::string_view type_name = "int32");
  Status ReadUint64(std::uint64_t& out, std::string_view type_name = "uint64");
  Status ReadDouble(double& out, std::string_view type_name = "float64");
  Status ReadFloat(float& out, std::string_view type_name = "float32");
  // The number's text as written (for values kept as written); a type error
  // for any other kind.
  Status ReadNumberText(std::string& out, std::string_view type_name = "json.Number");

  // Skips the next value and remembers a type error against `type_name`
  // (`value` overrides the JSON kind's name, as in "number 1.5").
  void Mismatch(std::string_view type_name, std::string_view value = {});
  // Remembers an error that does not stop reading (the first one counts).
  void Remember(Error err);
  // Remembers a type error for a value that ended at `end_offset`.
  void RememberTypeError(std::string value, std::string_view type_name, std::size_t end_offset);

  // Field context for type errors: the generated readers enter each member
  // they read.
  class FieldScope {
   public:
    FieldScope(Reader& r, std::string_view struct_name, std::string_view key);
    ~FieldScope();
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

   private:
    Reader& r_;
    std::string_view saved_struct_;
  };

  std::size_t offset() const { return pos_; }

  // Bounds what reading may allocate (the decoded lists, maps, strings and
  // generic values, counted by their element sizes as they grow), so that a
  // text of many tiny values ("[0,0,…]" read as a list of records) cannot
  // cost many times its own size. Unbounded unless set.
  void set_budget(std::size_t bytes) { budget_ = bytes; }
  // Counts `bytes` against the budget: kErrTooLarge (which ends the decode)
  // once it is spent.
  Status Charge(std::size_t bytes) {
    if (bytes > budget_) {
      budget_ = 0;
      return Fail(kErrTooLarge);
    }
    budget_ -= bytes;
    return {};
  }
  // Charge() for a list of `size` elements of `element` bytes each that
  // grows by one: its new storage when it has to grow.
  Status ChargeGrowth(std::size_t size, std::size_t capacity, std::size_t element) {
    if (size < capacity) return {};
    return Charge((capacity == 0 ? 1 : capacity) * element);
  }
  // Charge() for a decoded string of `size` bytes (what the heap gives it
  // beyond the short form kept inside the string).
  Status ChargeString(std::size_t size) { return size < 16 ? Status() : Charge(size + 17); }

 private:
  friend class FieldScope;
  void SkipSpace() {
    while (pos_ < end_ && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' ||
                           text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Object/array plumbing used by the templates.
  bool EnterObject(std::string_view type_name, bool* is_null);
  bool NextMember(std::string_view* key);  // false at '}'
  bool EnterArray(std::string_view type_name, bool* is_null);
  bool NextElement();  // false at ']'
  std::string_view ScanString();  // at '"': returns the raw inside, advances
  std::string_view DecodeKey(std::string_view raw_inside);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;  // end of the validated value
  bool started_ = false;
  std::string key_scratch_;
  std::optional<Error> saved_;
  std::string_view struct_name_;
  std::vector<std::string_view> field_path_;
  std::size_t budget_ = static_cast<std::size_t>(-1);
};

// Decodes the raw inside of a JSON string (between the quotes; escapes and
// invalid UTF-8 as Go reads them: invalid bytes and lone surrogates become
// U+FFFD) and appends it to `out`.
void AppendUnquoted(std::string& out, std::string_view raw_inside);

template <class F>
Status Reader::ReadObject(std::string_view type_name, F&& member) {
  bool is_null = false;
  if (!EnterObject(type_name, &is_null)) return {};
  if (is_null) return {};
  std::string_view key;
  while (NextMember(&key)) {
    Status st = member(key);
    if (!st) return st;
  }
  return {};
}

template <class F>
Status Reader::ReadArray(std::string_view type_name, F&& element) {
  bool is_null = false;
  if (!EnterArray(type_name, &is_null)) return {};
  if (is_null) return {};
  while (NextElement()) {
    Status st = element();
    if (!st) return st;
  }
  return {};
}

}  // namespace zevu::json
