/*
 * Parses JSON text into a tree of Node values, reads typed fields out of the nodes, and writes
 * values as JSON text through Out. ParseFirst and ParseAll run a Parser, which moves one position
 * over the input and gives either a Node or a ParseFailure. The Decode overloads then test the
 * kind of a node and fill their destination; what they refuse becomes a 400 error, mostly through
 * TypeError. In the other direction the Encode overloads hand their text to Out, which quotes and
 * escapes strings.
 */
#include "api/runtime/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "api/runtime/exchange.h"

namespace zevu::api::wire {

void Out::Int(int64_t v) {
  Sep();
  // The longest value, -9223372036854775808, takes 20 characters. std::to_chars writes no
  // terminating NUL, so the end comes from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

namespace {

// Writes the shortest digits that read back as the same F, in fixed form for middling sizes and
// with an exponent for very small or large ones. JSON has no NaN or infinity, so these return an
// error and append nothing here.
template <class F>
Status AppendFloat(std::string& out, F v) {
  if (std::isnan(v) || std::isinf(v)) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    std::string text(buf, r.ptr);
    if (text == "nan" || text == "-nan") text = "NaN";
    if (text == "inf") text = "+Inf";
    if (text == "-inf") text = "-Inf";
    return std::unexpected(Error("json: unsupported value: " + text));
  }
  F a = std::fabs(v);
  // Zero is kept out of the exponent form by its own test. The limits are converted to F, so a
  // float is compared at float precision.
  bool exp = a != 0 && (a < F(1e-6) || a >= F(1e21));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (exp) {
    size_t n = text.size();
    // std::to_chars writes at least two exponent digits. The leading zero of a negative exponent
    // is dropped: "1e-07" becomes "1e-7", while "1e-10" and "1e+21" stay.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out += text;
  return {};
}

// Length of a valid UTF-8 sequence at s[i], or 0 when invalid.
size_t Utf8Len(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = s[i];
  size_t n;
  if (c < 0x80) { cp = c; return 1; }
  // 0xC0 and 0xC1 are left out because they could start only overlong forms. The mask keeps the
  // payload bits of the lead byte; the loop below adds six more for each continuation byte.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Refuses what the byte patterns alone let through: overlong forms such as E0 80 80, code points
  // above 0x10FFFF, and surrogates such as ED A0 80 (0xD800).
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

Status Out::Double(double v) {
  Sep();
  return AppendFloat(out_, v);
}
// Stays in float instead of widening to double, so that 0.1f is written as 0.1 and not with the
// extra digits its double value would show.
Status Out::Float(float v) {
  Sep();
  return AppendFloat(out_, v);
}
void Out::String(std::string_view s) {
  Sep();
  AppendQuoted(s);
}
void Out::AppendQuoted(std::string_view s) {
  out_ += '"';
  AppendEscaped(out_, s);
  out_ += '"';
}

// Appends s as the inside of a JSON string, without the quotes. The output is valid UTF-8 for any
// input, because each byte that starts no valid sequence is replaced by an escape.
void Out::AppendEscaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    uint32_t cp;
    size_t n = Utf8Len(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      // Only one byte is skipped, so a valid character right after a broken one is still kept.
      ++i;
      continue;
    }
    // These two separators are legal in JSON strings but ended a line in older JavaScript, so they
    // are written as escapes.
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
}

// ---------------------------------------------------------------- parser

namespace {

// Recursive descent parser over one text. pos_ is the next byte to read, and after a failure it
// stands where the fault was met, which gives the offset of the ParseFailure. The viewed text must
// outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // Reads one value, with blanks before it skipped and whatever follows it left unread. The top
  // value has depth 0, and each array element or member value is one deeper.
  std::expected<Node, ParseFailure> Value(int depth) {
    SkipWs();
    if (pos_ >= in_.size()) return Eof();
    // Bounds the recursion, and with it the stack: a value at depth 10000 is still read, one at
    // 10001 is refused.
    if (depth > 10000) return Syntax("exceeded max depth");
    size_t start = pos_;
    char c = in_[pos_];
    Node n;
    if (c == '{') {
      n.kind = Node::kObject;
      ++pos_;
      SkipWs();
      if (pos_ >= in_.size()) return Eof();
      if (in_[pos_] == '}') {
        ++pos_;
      } else {
        for (;;) {
          // After a comma the loop comes back here and insists on a quote, so {"a":1,} is refused
          // at the closing brace.
          SkipWs();
          if (pos_ >= in_.size()) return Eof();
          if (in_[pos_] != '"') return Bad("looking for beginning of object key string");
          std::string key;
          if (auto e = String(key); !e) return std::unexpected(e.error());
          SkipWs();
          if (pos_ >= in_.size()) return Eof();
          if (in_[pos_] != ':') return Bad("after object key");
          ++pos_;
          auto v = Value(depth + 1);
          if (!v) return v;
          // Members are appended in the order of the text without a search for the key, so a
          // repeated key gives two entries.
          n.members.emplace_back(std::move(key), std::move(*v));
          SkipWs();
          if (pos_ >= in_.size()) return Eof();
          if (in_[pos_] == ',') { ++pos_; continue; }
          if (in_[pos_] == '}') { ++pos_; break; }
          return Bad("after object key:value pair");
        }
      }
    } else if (c == '[') {
      n.kind = Node::kArray;
      ++pos_;
      SkipWs();
      if (pos_ >= in_.size()) return Eof();
      if (in_[pos_] == ']') {
        ++pos_;
      } else {
        for (;;) {
          // After a comma another value is required, so [1,] fails inside this call at the "]".
          auto v = Value(depth + 1);
          if (!v) return v;
          n.items.push_back(std::move(*v));
          SkipWs();
          if (pos_ >= in_.size()) return Eof();
          if (in_[pos_] == ',') { ++pos_; continue; }
          if (in_[pos_] == ']') { ++pos_; break; }
          return Bad("after array element");
        }
      }
    } else if (c == '"') {
      n.kind = Node::kString;
      if (auto e = String(n.text); !e) return std::unexpected(e.error());
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      n.kind = Node::kNumber;
      if (auto e = Number(); !e) return std::unexpected(e.error());
      // The number is kept as its source text; the Decode overloads convert it, so no precision is
      // lost here.
      n.text.assign(in_.substr(start, pos_ - start));
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      // pos_ advances with k, so a fault points at the first wrong letter: "trux" fails at x,
      // while "tru" at the end of input is an unexpected EOF.
      for (size_t k = 0; k < word.size(); ++k, ++pos_) {
        if (pos_ >= in_.size()) return Eof();
        if (in_[pos_] != word[k]) return Bad("in literal " + std::string(word) + " (expecting '" + word[k] + "')");
      }
      n.kind = c == 'n' ? Node::kNull : Node::kBool;
      n.boolean = c == 't';
    } else {
      return Bad("looking for beginning of value");
    }
    // raw spans the value without the blanks around it, and end is the offset just past it.
    // TypeError reports end as its offset.
    n.raw = in_.substr(start, pos_ - start);
    n.end = pos_;
    started_ = true;
    return n;
  }

  void SkipWs() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' ||
                                 in_[pos_] == '\r')) {
      ++pos_;
    }
  }
  size_t pos() const { return pos_; }
  bool begun() const { return begun_; }

 private:
  std::unexpected<ParseFailure> Eof() {
    // End of input: before any value at all is plain EOF.
    bool any = false;
    // Looks for any byte other than a blank before pos_. Input such as "  " gives plain EOF, which
    // lets a caller tell a missing value from a cut one; "[" gives unexpected EOF.
    for (char ch : in_.substr(0, pos_)) any = any || !(ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r');
    return std::unexpected(ParseFailure{any ? ParseFailure::kUnexpectedEof : ParseFailure::kEof,
                                        pos_, any ? "unexpected EOF" : "EOF"});
  }
  std::unexpected<ParseFailure> Syntax(std::string msg) {
    // Offsets of syntax faults count the offending byte itself, so a fault at the first byte has
    // offset 1.
    return std::unexpected(ParseFailure{ParseFailure::kSyntax, pos_ + 1, std::move(msg)});
  }
  // Reads in_[pos_], so the end of input must be ruled out before the call.
  std::unexpected<ParseFailure> Bad(const std::string& context) {
    return Syntax("invalid character " + Describe(in_[pos_]) + " " + context);
  }
  static std::string Describe(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "'\\x%02x'", static_cast<unsigned char>(c));
      return buf;
    }
    return std::string("'") + c + "'";
  }

  // Checks the JSON number grammar and moves pos_ past the number without computing a value. It
  // expects pos_ on a "-" or a digit.
  std::expected<void, ParseFailure> Number() {
    if (in_[pos_] == '-') {
      ++pos_;
      if (pos_ >= in_.size()) return Eof();
      if (!(in_[pos_] >= '0' && in_[pos_] <= '9')) return Bad("in numeric literal");
    }
    // A leading 0 ends the integer part. In "[01]" the number is 0, and the array loop then
    // refuses the 1.
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (pos_ >= in_.size()) return Eof();
      if (!(in_[pos_] >= '0' && in_[pos_] <= '9')) return Bad("after decimal point in numeric literal");
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (pos_ >= in_.size()) return Eof();
      if (!(in_[pos_] >= '0' && in_[pos_] <= '9')) return Bad("in exponent of numeric literal");
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
    }
    return {};
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) { out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else { out += static_cast<char>(0xF0 | (cp >> 18)); out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)); out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  }
  std::expected<uint32_t, ParseFailure> Hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k, ++pos_) {
      if (pos_ >= in_.size()) return Eof();
      int h = Hex(in_[pos_]);
      if (h < 0) return Bad("in \\u hexadecimal character escape");
      v = v * 16 + h;
    }
    return v;
  }

  // Expects pos_ on the opening quote and appends the decoded text to out, leaving pos_ after the
  // closing quote. On failure out may hold the part decoded so far.
  std::expected<void, ParseFailure> String(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= in_.size()) return Eof();
      unsigned char c = in_[pos_];
      if (c == '"') { ++pos_; return {}; }
      // Control characters must be escaped in JSON, so a bare line break inside a string is
      // refused.
      if (c < 0x20) return Bad("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= in_.size()) return Eof();
        char e = in_[pos_];
        switch (e) {
          case '"': out += '"'; ++pos_; break;
          case '\\': out += '\\'; ++pos_; break;
          case '/': out += '/'; ++pos_; break;
          case 'b': out += '\b'; ++pos_; break;
          case 'f': out += '\f'; ++pos_; break;
          case 'n': out += '\n'; ++pos_; break;
          case 'r': out += '\r'; ++pos_; break;
          case 't': out += '\t'; ++pos_; break;
          case 'u': {
            ++pos_;
            auto cp = Hex4();
            if (!cp) return std::unexpected(cp.error());
            uint32_t v = *cp;
            if (v >= 0xD800 && v < 0xDC00) {
              // A high surrogate pairs with a following low one.
              if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
                size_t save = pos_;
                pos_ += 2;
                auto lo = Hex4();
                if (!lo) return std::unexpected(lo.error());
                if (*lo >= 0xDC00 && *lo < 0xE000) {
                  v = 0x10000 + ((v - 0xD800) << 10) + (*lo - 0xDC00);
                } else {
                  pos_ = save;
                  v = 0xFFFD;
                }
              } else {
                v = 0xFFFD;
              }
            } else if (v >= 0xDC00 && v < 0xE000) {
              v = 0xFFFD;
            }
            PutUtf8(out, v);
            break;
          }
          default:
            return Bad("in string escape code");
        }
        continue;
      }
      if (c < 0x80) { out += static_cast<char>(c); ++pos_; continue; }
      uint32_t cp;
      size_t n = Utf8Len(in_, pos_, cp);
      // A byte that starts no valid sequence becomes U+FFFD in UTF-8, so the decoded text is valid
      // whatever was sent.
      if (n == 0) { out += "\xEF\xBF\xBD"; ++pos_; continue; }
      out.append(in_.substr(pos_, n));
      pos_ += n;
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool started_ = false;
  bool begun_ = false;
};

}  // namespace

// Stops after the first value: for "1 x" it gives 1 and does not look at the x.
std::expected<Node, ParseFailure> ParseFirst(std::string_view in) {
  Parser p(in);
  return p.Value(0);
}

std::expected<Node, ParseFailure> ParseAll(std::string_view in) {
  Parser p(in);
  auto v = p.Value(0);
  if (!v) return v;
  // Trailing blanks are allowed, anything else is not: "{} x" fails with pos 3, reported as offset
  // 4.
  p.SkipWs();
  if (p.pos() != in.size()) {
    return std::unexpected(ParseFailure{ParseFailure::kSyntax, p.pos() + 1,
                                        "invalid character after top-level value"});
  }
  return v;
}

// Only syntax faults carry an offset in the answer; both kinds of end of input answer with their
// bare message.
Error ParseError(const ParseFailure& f) {
  if (f.kind == ParseFailure::kSyntax) {
    return HttpError(400, "Syntax error: offset=" + std::to_string(f.offset) + ", error=" + f.message);
  }
  return HttpError(400, f.message);
}

namespace {
std::string_view KindName(const Node& n) {
  switch (n.kind) {
    case Node::kNull: return "null";
    case Node::kBool: return "bool";
    case Node::kNumber: return "number";
    case Node::kString: return "string";
    case Node::kArray: return "array";
    case Node::kObject: return "object";
  }
  return "value";
}
}  // namespace

// The offset is the end of the refused value: with {"a":"x"} and a number wanted for a, it is 8.
Error TypeError(std::string_view expected, const Node& n, std::string_view field) {
  return HttpError(400, "Unmarshal type error: expected=" + std::string(expected) +
                            ", got=" + std::string(KindName(n)) + ", field=" + std::string(field) +
                            ", offset=" + std::to_string(n.end));
}

std::string JoinField(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

// Returns the index of key among the n keys, or -1. The exact pass runs over all keys first, so an
// exact match wins even when an earlier key differs only in case.
int MatchKey(std::string_view key, const std::string_view* keys, int n) {
  for (int i = 0; i < n; ++i) {
    if (keys[i] == key) return i;
  }
  for (int i = 0; i < n; ++i) {
    if (keys[i].size() != key.size()) continue;
    bool eq = true;
    for (size_t k = 0; eq && k < key.size(); ++k) {
      char a = key[k], b = keys[i][k];
      // Folds ASCII letters only; other bytes must be equal.
      if (a >= 'A' && a <= 'Z') a += 32;
      if (b >= 'A' && b <= 'Z') b += 32;
      eq = a == b;
    }
    if (eq) return i;
  }
  return -1;
}

// Takes the Result of an encoder directly, so a failed one is passed on before anything reaches o.
Status EncodeNativeText(Out& o, Result<std::string> text) {
  if (!text) return std::unexpected(text.error());
  o.Raw(*text);
  return {};
}

// Uses the first payload Find gives, without the test for an outermost error that BodyError makes.
// Everything ends as a 400, an error with a status of its own included.
Error NativeDecodeError(const Error& err) {
  if (const auto* t = err.Find<::zevu::json::TypeErrorInfo>()) {
    return HttpError(400, "Unmarshal type error: expected=" + t->type + ", got=" + t->value +
                              ", field=" + t->field + ", offset=" + std::to_string(t->offset));
  }
  if (const auto* s = err.Find<::zevu::json::SyntaxErrorInfo>()) {
    return HttpError(400, "Syntax error: offset=" + std::to_string(s->offset) + ", error=" + s->description);
  }
  return HttpError(400, err.message());
}

Status Encode(Out& o, const Timestamp& v) {
  o.String(FormatRfc3339(v));
  return {};
}
Status Encode(Out& o, const Date& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
  o.String(buf);
  return {};
}
Status Encode(Out& o, const RawJson& v) {
  // An empty text would leave no value at all where JSON needs one, so null is written.
  if (v.text.empty()) o.Null();
  else o.Raw(v.text);
  return {};
}
Status Encode(Out& o, const Bytes& v) {
  o.String(Base64Encode(v.data));
  return {};
}

// A JSON null is accepted and leaves v as it was, so a default set beforehand survives. The
// overloads below do the same, except the one for RawJson, which stores the text null.
Status Decode(const Node& n, std::string& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kString) return std::unexpected(TypeError("string", n, field));
  v = n.text;
  return {};
}

namespace {
template <class I>
Status DecodeInt(const Node& n, I& v, std::string_view field, std::string_view name) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kNumber) return std::unexpected(TypeError(name, n, field));
  I out{};
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), out);
  // from_chars stops at the first character that is no digit, so the end test refuses 1.5 and 1e3.
  // A number too large for I, such as 3000000000 for int32, fails through r.ec. v is written only
  // after both tests.
  if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size()) {
    return std::unexpected(TypeError(name, n, field));
  }
  v = out;
  return {};
}
}  // namespace

Status Decode(const Node& n, int64_t& v, std::string_view field) { return DecodeInt(n, v, field, "int64"); }
Status Decode(const Node& n, int32_t& v, std::string_view field) { return DecodeInt(n, v, field, "int32"); }

Status Decode(const Node& n, bool& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kBool) return std::unexpected(TypeError("bool", n, field));
  v = n.boolean;
  return {};
}

Status Decode(const Node& n, double& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kNumber) return std::unexpected(TypeError("float64", n, field));
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  // A number outside the range of double is answered as a type error. The end needs no test here,
  // since the parser has already checked the grammar of the whole number.
  if (r.ec != std::errc()) return std::unexpected(TypeError("float64", n, field));
  return {};
}
Status Decode(const Node& n, float& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kNumber) return std::unexpected(TypeError("float32", n, field));
  auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  if (r.ec != std::errc()) return std::unexpected(TypeError("float32", n, field));
  return {};
}

Status Decode(const Node& n, Timestamp& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kString) return std::unexpected(TypeError("time.Time", n, field));
  // A string that is no timestamp answers with the text of the time parser, without the field
  // name.
  if (auto err = ParseRfc3339(n.text, v)) return std::unexpected(HttpError(400, *err));
  return {};
}

Status Decode(const Node& n, Date& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kString) return std::unexpected(TypeError("date", n, field));
  Timestamp t;
  if (auto err = ParsePlainDate(n.text, t)) return std::unexpected(HttpError(400, *err));
  // Relies on the check above: the fixed positions hold digits only once the text is known to be a
  // date. "2024-03-09" gives 2024, 3 and 9; on a short text substr would throw.
  v = Date{std::stoi(n.text.substr(0, 4)), std::stoi(n.text.substr(5, 2)), std::stoi(n.text.substr(8, 2))};
  return {};
}

Status Decode(const Node& n, RawJson& v, std::string_view field) {
  // Takes the source text of a value of any kind, so numbers and escapes stay as they were sent.
  v.text.assign(n.raw);
  return {};
}

Status Decode(const Node& n, Bytes& v, std::string_view field) {
  if (n.kind == Node::kNull) return {};
  if (n.kind != Node::kString) return std::unexpected(TypeError("[]uint8", n, field));
  // Decoded into a local first, so v.data keeps its earlier content when the text is refused.
  auto d = Base64Decode(n.text);
  if (!d) return std::unexpected(HttpError(400, "illegal base64 data at input byte 0"));
  v.data = std::move(*d);
  return {};
}

}  // namespace zevu::api::wire
