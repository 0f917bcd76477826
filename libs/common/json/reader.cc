/*
 * Decodes JSON in two passes: a validator first checks the whole value, then a cursor moves over
 * the same text and relies on that check instead of testing bounds and syntax again. Start (or
 * StartValid, which takes the text as already valid) sets the window from pos_ to end_, and the
 * typed reads peek at the next byte, consume one value and store it. A value of the wrong kind is
 * usually skipped and remembered in saved_, the first one winning, so reading goes on and Finish
 * reports it at the end. Errors returned directly as a Status, such as a failed charge or a bad
 * time, end the decode at once. The ReadValue overloads at the end build on these reads for times,
 * ids, bytes, raw values and untyped trees.
 */
#include "libs/common/json/reader.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "libs/common/base/quote.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/nesting.h"
#include "libs/common/json/utf8.h"

namespace zevu::json {
namespace {

// Deeper documents are refused ("exceeded max depth"), so that the readers
// that recurse (any values, merges, nested records) stay well inside a
// thread's stack.
constexpr std::size_t kMaxDepth = kMaxNesting;

// Exactly the four white space bytes JSON allows. std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text is needed twice, as the message and inside the payload, so it is copied before
// description is moved away.
Error SyntaxError(std::string description, std::size_t offset) {
  std::string msg = description;
  return Error(std::move(msg)).WithPayload(
      SyntaxErrorInfo{std::move(description), static_cast<std::int64_t>(offset)});
}

// The byte shows as the character of that number: 'x', '"', '\'', '\n',
// '\x01', '\u00a0', 'é'.
Error InvalidChar(std::string_view text, std::size_t at, std::string_view context) {
  // The cast keeps bytes of 0x80 and up from becoming negative where char is signed.
  std::string d = "invalid character " + QuoteRune(static_cast<unsigned char>(text[at])) + " " +
                  std::string(context);
  // Offsets count the bytes read up to and including the bad one: for the text 1 2 the stray 2 is
  // at index 2 and is reported at offset 3.
  return SyntaxError(std::move(d), at + 1);
}

// Validation of one value starting at `pos` (after white space). On
// success *end is just past the value. `eof` is set when the text ended
// inside the value.
class Validator {
 public:
  explicit Validator(std::string_view t) : t_(t) {}

  // A state machine built on goto with its own stack of containers, so deep nesting costs one bit
  // a level and no C++ recursion. For {"a":[1]} the object is pushed, the key and colon pass, the
  // array is pushed, and 1 leads to end_value; there ']' pops the array and '}' the object, and
  // the empty stack ends the value with *end at 9.
  Status Value(std::size_t pos, std::size_t* end, bool* eof) {
    std::size_t i = pos;
    // Stack of open containers: true = object, false = array.
    std::vector<bool> stack;
    auto at_end = [&]() -> Status {
      *eof = true;
      return std::unexpected(Error(kErrUnexpectedEnd).WithPayload(
          SyntaxErrorInfo{std::string(kErrUnexpectedEnd.text), static_cast<std::int64_t>(t_.size())}));
    };
    auto skip = [&]() {
      while (i < t_.size() && IsSpace(t_[i])) ++i;
    };
  begin_value:
    skip();
    if (i >= t_.size()) return at_end();
    switch (t_[i]) {
      case '{':
        // Tested before the push, so exactly kMaxDepth open containers are accepted and the next
        // one is refused. Arrays make the same test.
        if (stack.size() >= kMaxDepth) return std::unexpected(SyntaxError("exceeded max depth", i + 1));
        stack.push_back(true);
        ++i;
        skip();
        if (i >= t_.size()) return at_end();
        // The empty object is accepted here alone. After a comma control goes straight to
        // object_key, which wants a quote, so {"a":1,} fails at the closing brace.
        if (t_[i] == '}') {
          ++i;
          stack.pop_back();
          goto end_value;
        }
        goto object_key;
      case '[':
        if (stack.size() >= kMaxDepth) return std::unexpected(SyntaxError("exceeded max depth", i + 1));
        stack.push_back(false);
        ++i;
        skip();
        if (i >= t_.size()) return at_end();
        if (t_[i] == ']') {
          ++i;
          stack.pop_back();
          goto end_value;
        }
        // The check for ']' above is not repeated after a comma, so [] passes while [1,] fails in
        // begin_value, where ']' starts no value.
        goto begin_value;
      case '"': {
        ++i;
        Status st = String(&i, eof);
        if (!st) return st;
        goto end_value;
      }
      case 't':
        if (Status st = Literal(&i, "true", eof); !st) return st;
        goto end_value;
      case 'f':
        if (Status st = Literal(&i, "false", eof); !st) return st;
        goto end_value;
      case 'n':
        if (Status st = Literal(&i, "null", eof); !st) return st;
        goto end_value;
      default:
        if (t_[i] == '-' || IsDigit(t_[i])) {
          if (Status st = Number(&i, eof); !st) return st;
          goto end_value;
        }
        // Also catches a '}' or ',' where a value should stand, as in {"a":}.
        return std::unexpected(InvalidChar(t_, i, "looking for beginning of value"));
    }
  object_key:
    // at the first character of a key (white space skipped)
    if (i >= t_.size()) return at_end();
    if (t_[i] != '"') {
      return std::unexpected(InvalidChar(t_, i, "looking for beginning of object key string"));
    }
    ++i;
    if (Status st = String(&i, eof); !st) return st;
    skip();
    if (i >= t_.size()) return at_end();
    if (t_[i] != ':') return std::unexpected(InvalidChar(t_, i, "after object key"));
    ++i;
    goto begin_value;
  end_value:
    // No container is open, so the outermost value is complete. Text behind it is not looked at
    // here: Validate and Start decide whether more may follow.
    if (stack.empty()) {
      *end = i;
      return {};
    }
    skip();
    if (i >= t_.size()) return at_end();
    // The innermost open container decides which closing bracket fits, so [1} is refused as a bad
    // byte after an array element.
    if (stack.back()) {
      if (t_[i] == ',') {
        ++i;
        skip();
        goto object_key;
      }
      if (t_[i] == '}') {
        ++i;
        stack.pop_back();
        goto end_value;
      }
      return std::unexpected(InvalidChar(t_, i, "after object key:value pair"));
    }
    if (t_[i] == ',') {
      ++i;
      goto begin_value;
    }
    if (t_[i] == ']') {
      ++i;
      stack.pop_back();
      goto end_value;
    }
    return std::unexpected(InvalidChar(t_, i, "after array element"));
  }

 private:
  // Sets the eof flag along with the error, which lets Start tell a text that was cut short from
  // one that is wrong. The offset is the full text length.
  Status EndOfInput(bool* eof) {
    *eof = true;
    return std::unexpected(Error(kErrUnexpectedEnd).WithPayload(
        SyntaxErrorInfo{std::string(kErrUnexpectedEnd.text), static_cast<std::int64_t>(t_.size())}));
  }
  // After the opening quote; leaves *i after the closing quote.
  Status String(std::size_t* pi, bool* eof) {
    std::size_t i = *pi;
    const std::size_t n = t_.size();
    while (true) {
      // fast run over ordinary bytes, eight at a time first
      while (i + 8 <= n) {
        const std::uint64_t w = internal::Word8(t_.data() + i);
        // The word test only says that a quote, backslash or control byte may be among these
        // eight; the byte loop below finds which one and where. That loop also handles the last
        // bytes when fewer than eight are left.
        if (internal::AnyByteIs(w, '"') || internal::AnyByteIs(w, '\\') || internal::AnyByteBelow(w, 0x20)) break;
        i += 8;
      }
      while (i < n) {
        const auto c = static_cast<unsigned char>(t_[i]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i;
      }
      if (i >= n) return EndOfInput(eof);
      const auto c = static_cast<unsigned char>(t_[i]);
      if (c == '"') {
        *pi = i + 1;
        return {};
      }
      // Control bytes must be escaped in JSON. Bytes of 0x80 and up pass without a UTF-8 check;
      // AppendUnquoted puts the replacement character in place of malformed ones when the string
      // is decoded.
      if (c < 0x20) return std::unexpected(InvalidChar(t_, i, "in string literal"));
      // backslash
      ++i;
      if (i >= n) return EndOfInput(eof);
      switch (t_[i]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++i;
          break;
        case 'u':
          ++i;
          // Checks four hex digits and nothing more. Whether surrogates pair up is not an error
          // here but is settled in AppendUnquoted.
          for (int k = 0; k < 4; ++k, ++i) {
            if (i >= n) return EndOfInput(eof);
            if (!IsHex(t_[i])) {
              return std::unexpected(InvalidChar(t_, i, "in \\u hexadecimal character escape"));
            }
          }
          break;
        default:
          return std::unexpected(InvalidChar(t_, i, "in string escape code"));
      }
    }
  }
  Status Literal(std::size_t* pi, std::string_view word, bool* eof) {
    // The switch in Value has already matched the first letter. A text ending at nul counts as cut
    // short, while nulx is a syntax error at the x. Whatever follows the full word is left to the
    // caller.
    std::size_t i = *pi + 1;
    for (std::size_t k = 1; k < word.size(); ++k, ++i) {
      if (i >= t_.size()) return EndOfInput(eof);
      if (t_[i] != word[k]) {
        std::string ctx = "in literal " + std::string(word) + " (expecting " +
                          QuoteRune(static_cast<unsigned char>(word[k])) + ")";
        return std::unexpected(InvalidChar(t_, i, ctx));
      }
    }
    *pi = i;
    return {};
  }
  Status Number(std::size_t* pi, bool* eof) {
    std::size_t i = *pi;
    const std::size_t n = t_.size();
    if (t_[i] == '-') {
      ++i;
      if (i >= n) return EndOfInput(eof);
      if (!IsDigit(t_[i])) return std::unexpected(InvalidChar(t_, i, "in numeric literal"));
    }
    // A leading zero stands alone: for 01 the number ends after 0, and the 1 is then refused by
    // whoever checks what follows the value.
    if (t_[i] == '0') {
      ++i;
    } else {
      while (i < n && IsDigit(t_[i])) ++i;
    }
    if (i < n && t_[i] == '.') {
      ++i;
      // A number may end the text only where it is complete: 1 passes, while 1. and 1e+ and a lone
      // minus set eof as unfinished input.
      if (i >= n) return EndOfInput(eof);
      if (!IsDigit(t_[i])) {
        return std::unexpected(InvalidChar(t_, i, "after decimal point in numeric literal"));
      }
      while (i < n && IsDigit(t_[i])) ++i;
    }
    if (i < n && (t_[i] == 'e' || t_[i] == 'E')) {
      ++i;
      if (i < n && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (i >= n) return EndOfInput(eof);
      if (!IsDigit(t_[i])) {
        return std::unexpected(InvalidChar(t_, i, "in exponent of numeric literal"));
      }
      while (i < n && IsDigit(t_[i])) ++i;
    }
    *pi = i;
    return {};
  }

  std::string_view t_;
};

// Builds the message from the parts in info, then moves info into the payload, so the message has
// to be finished first. With value number, struct T and field a.b it reads "json: cannot unmarshal
// number into Go struct field T.a.b of type ...".
Error TypeErrorFrom(TypeErrorInfo info) {
  std::string msg = "json: cannot unmarshal " + info.value;
  if (!info.struct_name.empty() || !info.field.empty()) {
    msg += " into Go struct field " + info.struct_name + "." + info.field;
  } else {
    msg += " into Go value";
  }
  msg += " of type " + info.type;
  return Error(std::move(msg)).WithPayload(std::move(info));
}

// Value of the four hex digits at i, or -1 when one is no hex digit. It does not check the length,
// so callers make sure that i + 4 lies within s.
int Hex4(std::string_view s, std::size_t i) {
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = s[i + k];
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// Folds one key for case-insensitive comparison: ASCII letters to upper
// case, the Kelvin sign to 'K' and the long s to 'S'.
void Fold(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Subtracting 32 maps a to z onto A to Z in ASCII.
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
      ++i;
      continue;
    }
    std::size_t size = 0;
    const char32_t r = internal::DecodeRune(s, i, &size);
    if (r == 0x212A) {
      out.push_back('K');
    } else if (r == 0x017F) {
      out.push_back('S');
    } else {
      // Other non-ASCII characters are copied unchanged, so letters such as é and É stay
      // different.
      out.append(s.substr(i, size));
    }
    i += size;
  }
}

}  // namespace

// These words appear as the value part of type errors, so changing one changes messages that
// callers see.
std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
    case Kind::kEnd: break;
  }
  return "end";
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Fast path: both ASCII.
  bool ascii = true;
  for (char c : a) ascii &= static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // Unequal byte lengths rule out a match only among ASCII texts. The Kelvin sign takes three
    // bytes and still equals a one-byte k, which is why other texts are folded first and compared
    // after.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i];
      char y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
      if (x != y) return false;
    }
    return true;
  }
  std::string fa;
  std::string fb;
  Fold(a, fa);
  Fold(b, fb);
  return fa == fb;
}

// Gives the index of the field that a key names, or -1. All fields are tried for an exact match
// before any is tried without regard to case: with fields ID and id, the key id gives 1, although
// ID would fold to it earlier.
int MatchKey(std::string_view key, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == key) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (EqualFold(fields[i], key)) return static_cast<int>(i);
  }
  return -1;
}

// One value with white space around it is valid; a second value after it is an error. An empty
// text fails as unexpected end.
Status Validate(std::string_view text) {
  Validator v(text);
  std::size_t end = 0;
  bool eof = false;
  ZEVU_RETURN_IF_ERROR(v.Value(0, &end, &eof));
  while (end < text.size() && IsSpace(text[end])) ++end;
  if (end < text.size()) return std::unexpected(InvalidChar(text, end, "after top-level value"));
  return {};
}

// Appends the decoded form of the inside of a string, without its quotes. Nothing is cleared
// first, so AssignUnquoted can put the plain start in front.
void AppendUnquoted(std::string& out, std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < n) {
      const char e = s[i + 1];
      switch (e) {
        case '"': case '\\': case '/': out.push_back(e); i += 2; continue;
        case 'b': out.push_back('\b'); i += 2; continue;
        case 'f': out.push_back('\f'); i += 2; continue;
        case 'n': out.push_back('\n'); i += 2; continue;
        case 'r': out.push_back('\r'); i += 2; continue;
        case 't': out.push_back('\t'); i += 2; continue;
        case 'u': {
          if (i + 6 > n) break;
          int r = Hex4(s, i + 2);
          if (r < 0) break;
          i += 6;
          // A high surrogate followed by a low one makes one character: D83D and DE00 give 0x10000
          // + (0x3D << 10) + 0x200 = 0x1F600.
          if (r >= 0xD800 && r < 0xE000) {
            // a surrogate: valid only as a high one followed by a low one
            if (r < 0xDC00 && i + 6 <= n && s[i] == '\\' && s[i + 1] == 'u') {
              const int r2 = Hex4(s, i + 2);
              if (r2 >= 0xDC00 && r2 < 0xE000) {
                internal::AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00));
                i += 6;
                continue;
              }
            }
            // Just the first escape has been consumed here, so a valid escape after a lone
            // surrogate is still decoded on its own in the next round.
            internal::AppendRune(out, internal::kReplacement);
            continue;
          }
          internal::AppendRune(out, static_cast<char32_t>(r));
          continue;
        }
        default:
          break;
      }
      // not reached for validated text; keep the byte
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      // run of plain ASCII
      std::size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(s[j]) < 0x80 && s[j] != '\\') ++j;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    std::size_t size = 0;
    const char32_t r = internal::DecodeRune(s, i, &size);
    // The size tells a malformed byte from a real U+FFFD in the text: the real one is three bytes
    // long and is copied below like any other character.
    if (r == internal::kReplacement && size == 1) {
      internal::AppendRune(out, internal::kReplacement);
    } else {
      out.append(s.data() + i, size);
    }
    i += size;
  }
}

// ---- Reader ----

Status Reader::Start(Mode mode) {
  assert(!started_);
  started_ = true;
  Validator v(text_);
  std::size_t end = 0;
  bool eof = false;
  std::size_t first = 0;
  while (first < text_.size() && IsSpace(text_[first])) ++first;
  Status st = v.Value(first, &end, &eof);
  if (!st) {
    // In stream mode an input that runs out gets other errors: kErrEof when there was nothing but
    // white space, kErrUnexpectedEof when a value had begun. A syntax error is returned as it is
    // in either mode.
    if (mode == Mode::kStream && eof) {
      if (first >= text_.size()) return Fail(kErrEof);
      return Fail(kErrUnexpectedEof);
    }
    return st;
  }
  if (mode == Mode::kDocument) {
    std::size_t e = end;
    while (e < text_.size() && IsSpace(text_[e])) ++e;
    if (e < text_.size()) return std::unexpected(InvalidChar(text_, e, "after top-level value"));
    end_ = e;
  } else {
    // Bytes after the value are neither checked nor readable through this reader, as end_ stops
    // right behind it.
    end_ = end;
  }
  pos_ = first;
  return {};
}

// Skips the validator, so the caller must pass text already known to be valid JSON: the reads
// below index and advance without checks of their own.
void Reader::StartValid() {
  assert(!started_);
  started_ = true;
  pos_ = 0;
  end_ = text_.size();
}

// Reads that met a wrong type returned success, so a caller that leaves out Finish would not hear
// of it.
Status Reader::Finish() {
  if (saved_) return std::unexpected(*saved_);
  return {};
}

// Moves past white space as well as looking, and leaves pos_ on the first byte of the value. The
// reads below count on that when they step over null with pos_ += 4.
Kind Reader::Peek() {
  SkipSpace();
  if (pos_ >= end_) return Kind::kEnd;
  switch (text_[pos_]) {
    case 'n': return Kind::kNull;
    case 't':
    case 'f': return Kind::kBool;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    // After validation a value that starts with none of the bytes above can only be a number.
    default: return Kind::kNumber;
  }
}

bool Reader::TryNull() {
  if (Peek() != Kind::kNull) return false;
  pos_ += 4;
  return true;
}

std::string_view Reader::ScanString() {
  // at '"'
  const std::size_t start = ++pos_;
  const char* p = text_.data();
  while (true) {
    const char* q = static_cast<const char*>(std::memchr(p + pos_, '"', end_ - pos_));
    // validated text always has the closing quote
    std::size_t at = static_cast<std::size_t>(q - p);
    // count preceding backslashes
    std::size_t bs = 0;
    while (at - bs > start && p[at - bs - 1] == '\\') ++bs;
    pos_ = at + 1;
    // An even number of backslashes are all escaped pairs, so the quote is real; an odd one
    // escapes the quote and the search goes on. In "a\\" there are two and the string ends; in
    // "a\"b" the first quote has one before it and is passed over.
    if (bs % 2 == 0) return text_.substr(start, at - start);
  }
}

// Consumes one value of any kind and returns it as a view into the input, quotes and inner white
// space included. At the end of the window the view is empty.
std::string_view Reader::Raw() {
  SkipSpace();
  const std::size_t start = pos_;
  if (pos_ >= end_) return {};
  const char c = text_[pos_];
  if (c == '"') {
    ScanString();
  } else if (c == '{' || c == '[') {
    // One counter serves both bracket kinds, since validated text closes them in the right order.
    // Strings are jumped over whole, so a bracket inside one is not counted.
    int depth = 0;
    while (pos_ < end_) {
      const char d = text_[pos_];
      if (d == '"') {
        ScanString();
        continue;
      }
      ++pos_;
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) break;
      }
    }
  } else {
    while (pos_ < end_) {
      const char d = text_[pos_];
      // Lower case letters cover true, false and null as well as the exponent e; the upper case
      // exponent is tested separately.
      if (IsDigit(d) || (d >= 'a' && d <= 'z') || d == '-' || d == '+' || d == '.' || d == 'E') {
        ++pos_;
      } else {
        break;
      }
    }
  }
  return text_.substr(start, pos_ - start);
}

void Reader::RememberTypeError(std::string value, std::string_view type_name, std::size_t end_offset) {
  // Later errors are dropped so that Finish reports the first in reading order. Returning early
  // also saves building a message nobody sees.
  if (saved_) return;
  TypeErrorInfo info;
  info.value = std::move(value);
  info.type = std::string(type_name);
  info.struct_name = std::string(struct_name_);
  for (std::size_t i = 0; i < field_path_.size(); ++i) {
    if (i > 0) info.field.push_back('.');
    info.field.append(field_path_[i]);
  }
  info.offset = static_cast<std::int64_t>(end_offset);
  saved_ = TypeErrorFrom(std::move(info));
}

void Reader::Remember(Error err) {
  if (!saved_) saved_ = std::move(err);
}

// Skips the offending value, so the caller can carry on with the next one. It must be called
// before any of the value is consumed, as kind and position are taken here.
void Reader::Mismatch(std::string_view type_name, std::string_view value) {
  const Kind k = Peek();
  const std::size_t start = pos_;
  Skip();
  // Objects and arrays are reported just past their opening bracket, scalars just past their end.
  // At index 5, the array [1,2] gives 6 and the number 12 gives 7.
  const std::size_t off = (k == Kind::kObject || k == Kind::kArray) ? start + 1 : pos_;
  RememberTypeError(value.empty() ? std::string(KindName(k)) : std::string(value), type_name, off);
}

// While a scope lives, type errors name this struct and the path down to this key. The destructor
// pops the last key, so scopes must end in the reverse of the order they began in.
Reader::FieldScope::FieldScope(Reader& r, std::string_view struct_name, std::string_view key)
    : r_(r), saved_struct_(r.struct_name_) {
  r_.struct_name_ = struct_name;
  r_.field_path_.push_back(key);
}

Reader::FieldScope::~FieldScope() {
  r_.field_path_.pop_back();
  r_.struct_name_ = saved_struct_;
}

// True means the value can be used: either *is_null is set and null has been consumed, in which
// case NextMember must not be called, or the cursor is behind the opening brace. False means a
// mismatch was remembered and the value skipped.
bool Reader::EnterObject(std::string_view type_name, bool* is_null) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    *is_null = true;
    return true;
  }
  if (k != Kind::kObject) {
    Mismatch(type_name);
    return false;
  }
  ++pos_;
  *is_null = false;
  return true;
}

// The value of the previous member must have been consumed in full, so that the cursor stands at a
// comma or the closing brace. False consumes the brace and ends the object.
bool Reader::NextMember(std::string_view* key) {
  SkipSpace();
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    return false;
  }
  // The first member has no comma before it; a missing or doubled comma has already been refused
  // by validation.
  if (c == ',') {
    ++pos_;
    SkipSpace();
  }
  std::string_view raw = ScanString();
  *key = DecodeKey(raw);
  SkipSpace();
  ++pos_;  // ':'
  return true;
}

bool Reader::EnterArray(std::string_view type_name, bool* is_null) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    *is_null = true;
    return true;
  }
  if (k != Kind::kArray) {
    Mismatch(type_name);
    return false;
  }
  ++pos_;
  *is_null = false;
  return true;
}

// Works like NextMember: call it again only after the element has been read or skipped, since it
// expects a comma or the closing bracket next.
bool Reader::NextElement() {
  SkipSpace();
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c == ',') {
    ++pos_;
    SkipSpace();
  }
  return true;
}

namespace {
// How much of a string's text (inside its quotes) is its value as it
// stands: the bytes before its first escape or non-ASCII byte.
std::size_t PlainPrefix(std::string_view raw) {
  std::size_t i = 0;
  for (; i + 8 <= raw.size(); i += 8) {
    const std::uint64_t w = internal::Word8(raw.data() + i);
    // The word that holds the first special byte is searched byte by byte below, so for hello\n
    // the result is 5. The cut never falls inside an escape or a multi-byte character.
    if (internal::AnyByteIs(w, '\\') || internal::AnyByteHigh(w)) break;
  }
  while (i < raw.size() && raw[i] != '\\' && static_cast<unsigned char>(raw[i]) < 0x80) ++i;
  return i;
}

// The value of a string's text into `out`: its plain start copied, the
// rest (from an escape or a non-ASCII byte on) decoded.
void AssignUnquoted(std::string& out, std::string_view raw, std::size_t plain) {
  out.assign(raw.substr(0, plain));
  AppendUnquoted(out, raw.substr(plain));
}
}  // namespace

// A key without escapes or non-ASCII bytes is a view into the input. Otherwise the view is into
// key_scratch_, which the next such key overwrites, nested objects included, so copy a key that
// must last longer.
std::string_view Reader::DecodeKey(std::string_view raw) {
  const std::size_t plain = PlainPrefix(raw);
  if (plain == raw.size()) return raw;
  AssignUnquoted(key_scratch_, raw, plain);
  return key_scratch_;
}

// A null leaves out as it was, and so does a wrong type, which is remembered while the call still
// returns success. The other scalar reads below follow the same rule.
Status Reader::ReadString(std::string& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kString) {
    Mismatch(type_name);
    return {};
  }
  std::string_view raw = ScanString();
  // Decoded text is never longer than its escaped form.
  ZEVU_RETURN_IF_ERROR(ChargeString(raw.size()));
  const std::size_t plain = PlainPrefix(raw);
  if (plain == raw.size()) {
    out.assign(raw);
  } else {
    AssignUnquoted(out, raw, plain);
  }
  return {};
}

Status Reader::ReadBool(bool& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kBool) {
    Mismatch(type_name);
    return {};
  }
  if (text_[pos_] == 't') {
    out = true;
    pos_ += 4;
  } else {
    out = false;
    pos_ += 5;
  }
  return {};
}

namespace {
// The end pointer must be reached as well: for 5.5 the parse stops at the dot with 5 already
// stored in *out, so callers parse into a local and assign it after success.
template <class Int>
bool ParseInt(std::string_view s, Int* out) {
  // Whole decimal numbers only: no fraction, no exponent, no '+'.
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto res = std::from_chars(b, e, *out, 10);
  return res.ec == std::errc() && res.ptr == e;
}
}  // namespace

Status Reader::ReadInt64(std::int64_t& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  std::int64_t v = 0;
  if (!ParseInt(num, &v)) {
    RememberTypeError("number " + std::string(num), type_name, pos_);
    return {};
  }
  out = v;
  return {};
}

Status Reader::ReadInt32(std::int32_t& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  std::int64_t v = 0;
  // Parsed with 64 bits and then checked against the range: 2147483648 parses but is one too
  // large, and is remembered as a type error that quotes the number.
  if (!ParseInt(num, &v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    RememberTypeError("number " + std::string(num), type_name, pos_);
    return {};
  }
  out = static_cast<std::int32_t>(v);
  return {};
}

Status Reader::ReadUint64(std::uint64_t& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  std::uint64_t v = 0;
  // A minus sign is refused for an unsigned type, so -1 is remembered as a type error instead of
  // wrapping round.
  if (!ParseInt(num, &v)) {
    RememberTypeError("number " + std::string(num), type_name, pos_);
    return {};
  }
  out = v;
  return {};
}

namespace {
// Go's ParseFloat: an overflow is an error, an underflow gives zero (or the
// nearest denormal).
template <class F>
bool ParseFloat(std::string_view s, F* out) {
  F v{};
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec == std::errc() && res.ptr == s.data() + s.size()) {
    *out = v;
    return true;
  }
  // from_chars reports overflow and underflow alike. strtod and strtof tell them apart: 1e400
  // becomes infinite and fails, 1e-400 becomes zero and is accepted. They need a terminated
  // string, hence the copy.
  if (res.ec != std::errc::result_out_of_range) return false;
  std::string z(s);
  errno = 0;
  char* endp = nullptr;
  F w{};
  if constexpr (std::is_same_v<F, float>) {
    w = std::strtof(z.c_str(), &endp);
  } else {
    w = std::strtod(z.c_str(), &endp);
  }
  if (std::isinf(w)) return false;
  *out = w;
  return true;
}
}  // namespace

Status Reader::ReadDouble(double& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  double v = 0;
  if (!ParseFloat(num, &v)) {
    RememberTypeError("number " + std::string(num), type_name, pos_);
    return {};
  }
  out = v;
  return {};
}

Status Reader::ReadFloat(float& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  float v = 0;
  // Parsed directly as float, so 1e39 fails although it fits a double, and the value is rounded
  // once instead of twice.
  if (!ParseFloat(num, &v)) {
    RememberTypeError("number " + std::string(num), type_name, pos_);
    return {};
  }
  out = v;
  return {};
}

Status Reader::ReadNumberText(std::string& out, std::string_view type_name) {
  const Kind k = Peek();
  if (k == Kind::kNull) {
    pos_ += 4;
    return {};
  }
  if (k != Kind::kNumber) {
    Mismatch(type_name);
    return {};
  }
  std::string_view num = Raw();
  ZEVU_RETURN_IF_ERROR(ChargeString(num.size()));
  out.assign(num);
  return {};
}

// ---- codec.h: values with their own reading rules ----

namespace {
// The raw inside of a string value (no unescaping), or a type error.
bool RawStringInside(Reader& r, std::string_view type_name, std::string_view* inside) {
  // Raw includes the quotes, and one byte is cut off at each end unseen, so the caller must have
  // peeked a string first.
  std::string_view raw = r.Raw();
  (void)type_name;
  *inside = raw.substr(1, raw.size() - 2);
  return true;
}
}  // namespace

Status ReadValue(Reader& r, Time& v) {
  // A time reads itself: a non-string value is an error of its own that
  // ends the decode, as is a text that is no RFC 3339 time.
  const Kind k = r.Peek();
  if (k == Kind::kNull) {
    r.Skip();
    return {};
  }
  if (k != Kind::kString) {
    r.Skip();
    return Fail("Time.UnmarshalJSON: input is not a JSON string");
  }
  std::string_view inside;
  RawStringInside(r, "time.Time", &inside);
  // The text is handed over without unescaping, unlike the date and id reads, which go through
  // ReadString.
  auto t = Time::Parse(inside);
  if (!t) return std::unexpected(std::move(t).error());
  v = *t;
  return {};
}

Status ReadValue(Reader& r, Date& v) {
  const Kind k = r.Peek();
  if (k == Kind::kNull) {
    r.Skip();
    return {};
  }
  std::string text;
  if (k != Kind::kString) {
    // a date reads itself: a value that is no text ends the decode
    TypeErrorInfo info;
    info.value = std::string(KindName(k));
    info.type = "string";
    // Skipped before the offset is taken, so the error points past the value, also for objects and
    // arrays, which Mismatch reports by their start.
    r.Skip();
    info.offset = static_cast<std::int64_t>(r.offset());
    return std::unexpected(TypeErrorFrom(std::move(info)));
  }
  ZEVU_RETURN_IF_ERROR(r.ReadString(text));
  auto d = Date::Parse(text);
  if (!d) return std::unexpected(std::move(d).error());
  v = *d;
  return {};
}

Status ReadValue(Reader& r, Uuid& v) {
  const Kind k = r.Peek();
  if (k == Kind::kNull) {
    r.Skip();
    return {};
  }
  if (k != Kind::kString) {
    // A wrong kind is remembered and reading goes on, but a string that does not parse as an id is
    // returned below and ends the decode.
    r.Mismatch("uuid.UUID");
    return {};
  }
  std::string text;
  ZEVU_RETURN_IF_ERROR(r.ReadString(text));
  auto u = Uuid::Parse(text);
  if (!u) return std::unexpected(std::move(u).error());
  v = *u;
  return {};
}

Status ReadValue(Reader& r, Bytes& v) {
  const Kind k = r.Peek();
  if (k == Kind::kNull) {
    r.Skip();
    // Here null clears the value, whereas the time, date and id reads keep what v held.
    v = Bytes();
    return {};
  }
  if (k != Kind::kString) {
    r.Mismatch("[]uint8");
    return {};
  }
  std::string text;
  ZEVU_RETURN_IF_ERROR(r.ReadString(text));
  auto d = Base64Decode(text);
  if (!d) {
    // remembered like a type error: reading goes on
    r.Remember(std::move(d).error());
    return {};
  }
  v = Bytes(std::move(*d));
  return {};
}

namespace {
// Elements or members a list read as Any has room for at its first.
constexpr std::size_t kFirstRoom = 4;

// Recurses once for each level of nesting, which the depth limit bounds for text checked by Start.
// Memory is charged before it is taken, so a large document fails on the budget before the
// allocation is made.
Status ReadAny(Reader& r, Any& v) {
  // Each value is made where it stands (v is null: a list's new element,
  // a member's new value), not made apart and moved there.
  switch (r.Peek()) {
    case Kind::kNull:
      r.Skip();
      v = Any();
      return {};
    case Kind::kBool: {
      bool b = false;
      ZEVU_RETURN_IF_ERROR(r.ReadBool(b));
      v = Any(b);
      return {};
    }
    case Kind::kNumber: {
      double d = 0;
      std::string_view num = r.Raw();
      if (!ParseFloat(num, &d)) {
        // A number too large for a double leaves null in its place, and the rest of the tree is
        // still read.
        r.RememberTypeError("number " + std::string(num), "float64", r.offset());
        v = Any();
        return {};
      }
      v = Any(d);
      return {};
    }
    case Kind::kString:
      return r.ReadString(v.FillString());
    case Kind::kArray: {
      Any::Array& arr = v.FillArray();
      return r.ReadArray("", [&]() -> Status {
        // Runs inside the callback, at the first element, so an empty list neither reserves nor is
        // charged for this room.
        if (arr.capacity() == 0) {
          // Room for a few at once: most lists are short.
          ZEVU_RETURN_IF_ERROR(r.Charge(kFirstRoom * sizeof(Any)));
          arr.reserve(kFirstRoom);
        }
        ZEVU_RETURN_IF_ERROR(r.ChargeGrowth(arr.size(), arr.capacity(), sizeof(Any)));
        arr.emplace_back();
        // The reference to the new element stays valid through the recursion, because nested reads
        // grow their own lists and not this one.
        return ReadAny(r, arr.back());
      });
    }
    case Kind::kObject: {
      Any::Object& obj = v.FillObject();
      ZEVU_RETURN_IF_ERROR(r.ReadObject("", [&](std::string_view key) -> Status {
        if (obj.capacity() == 0) {
          ZEVU_RETURN_IF_ERROR(r.Charge(kFirstRoom * sizeof(Any::Object::value_type)));
          obj.reserve(kFirstRoom);
        }
        ZEVU_RETURN_IF_ERROR(r.ChargeGrowth(obj.size(), obj.capacity(), sizeof(Any::Object::value_type)));
        ZEVU_RETURN_IF_ERROR(r.ChargeString(key.size()));
        // The key is copied before the value is read: nested keys may overwrite the scratch buffer
        // that it points into.
        obj.emplace_back(std::string(key), Any());
        return ReadAny(r, obj.back().second);
      }));
      // Put in order: what a sorted list of its own would take.
      ZEVU_RETURN_IF_ERROR(r.Charge(obj.size() * sizeof(Any::Object::value_type)));
      v.SortMembers();
      return {};
    }
    case Kind::kEnd:
      break;
  }
  return {};
}
}  // namespace

Status ReadValue(Reader& r, Any& v) {
  // A read cut short (over its budget) leaves v as it was.
  Any read;
  ZEVU_RETURN_IF_ERROR(ReadAny(r, read));
  v = std::move(read);
  return {};
}

Status ReadValue(Reader& r, RawValue& v) {
  std::string_view raw = r.Raw();
  ZEVU_RETURN_IF_ERROR(r.ChargeString(raw.size()));
  v.text().assign(raw);
  return {};
}

Status ReadValue(Reader& r, EncodedValue& v) {
  std::string_view raw = r.Raw();
  ZEVU_RETURN_IF_ERROR(r.ChargeString(raw.size()));
  // Cleared first so that nothing of an earlier value can stay in front of the new text.
  v.text().clear();
  Writer w(v.text());
  w.RawValid(raw);
  return {};
}

Status ReadValue(Reader& r, RawObject& v) {
  if (r.Peek() == Kind::kObject) {
    // Read here, against this reader's budget.
    std::vector<RawObject::Member> all;
    ZEVU_RETURN_IF_ERROR(r.ReadObject("", [&](std::string_view key) -> Status {
      ZEVU_RETURN_IF_ERROR(r.ChargeGrowth(all.size(), all.capacity(), sizeof(RawObject::Member)));
      ZEVU_RETURN_IF_ERROR(r.ChargeString(key.size()));
      std::string k(key);
      std::string_view raw = r.Raw();
      ZEVU_RETURN_IF_ERROR(r.ChargeString(raw.size()));
      all.push_back(RawObject::Member{std::move(k), std::string(raw)});
      return {};
    }));
    ZEVU_RETURN_IF_ERROR(r.Charge(all.size() * sizeof(RawObject::Member)));
    v = RawObject::FromMembers(std::move(all));
    return {};
  }
  // A null gives an object without members; any other kind comes back from Parse as an error that
  // ends the decode, not as one remembered for Finish.
  auto parsed = RawObject::Parse(r.Raw());
  if (!parsed) return std::unexpected(std::move(parsed).error());
  v = std::move(*parsed);
  return {};
}

}  // namespace zevu::json
