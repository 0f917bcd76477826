/*
 * Parses a regular expression into a tree of nodes, then walks the tree to write a random text.
 * The parser is recursive descent: Alternation calls Sequence, which calls ReadAtom, which returns
 * to Alternation for a group. While the tree is built, each node records the longest text it can
 * make, so RandomRegexp can compare the root's figure with the limit before a byte is generated.
 * Flags travel by reference, which lets (?i) act on the rest of its own group. Finished nodes are
 * const and keep no view of the pattern, so one Regexp can generate many times.
 */
#include "libs/requests/params/regexp.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <limits>
#include <utility>
#include <vector>

#include "libs/requests/params/generators.h"

namespace zevu::params {

// `kind` decides which fields mean something; the others keep their defaults. max_bytes must be
// right for each node, because parents compute theirs from it.
struct Regexp::Node {
  enum class Kind : uint8_t { kEmpty, kLiteral, kClass, kAny, kConcat, kAlternate, kRepeat };
  Kind kind = Kind::kEmpty;
  std::string literal;                              // kLiteral: UTF-8
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kClass: sorted, apart
  std::vector<std::shared_ptr<const Node>> subs;      // kConcat, kAlternate; kRepeat: one
  int min = 0, max = 0;                              // kRepeat: the counts drawn from
  uint64_t max_bytes = 0;                            // the longest text it makes
};

namespace {

using Node = Regexp::Node;
using NodePtr = std::shared_ptr<const Node>;

// This limits the count as written, while kCountMax limits how far above the minimum the generator
// goes: x{3,1000} is accepted but repeats 3 to 10 times.
constexpr int kMaxRepeat = 1000;
// Bounds the recursion of the parser, and with it the depth of the tree that Generate walks.
constexpr int kMaxNesting = 1000;
constexpr int kStarMax = 4;
constexpr int kPlusMax = 5;
constexpr int kCountMax = 10;
constexpr char32_t kMaxRune = 0x10FFFF;

// Sums and products stop at the largest value instead of wrapping. Seven nested {1000} make 10^21,
// beyond 64 bits; a wrapped figure could look small and pass the limit in RandomRegexp.
uint64_t SatAdd(uint64_t a, uint64_t b) { return a > std::numeric_limits<uint64_t>::max() - b ? UINT64_MAX : a + b; }
uint64_t SatMul(uint64_t a, uint64_t b) {
  // x{0} arrives here with b = 0, which must not reach the division below.
  if (a == 0 || b == 0) return 0;
  return a > std::numeric_limits<uint64_t>::max() / b ? UINT64_MAX : a * b;
}

size_t Utf8Len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

void AppendUtf8(std::string& out, char32_t c) {
  // UTF-8 has no form for surrogates, yet \x{D800} or a class that spans them can yield one, so
  // U+FFFD is written instead. For an ordinary case, U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the
  // bytes C3 A9.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > kMaxRune) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::shared_ptr<Node> Make(Node::Kind kind) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  return n;
}

NodePtr Empty() { return Make(Node::Kind::kEmpty); }

NodePtr Literal(char32_t c) {
  auto n = Make(Node::Kind::kLiteral);
  AppendUtf8(n->literal, c);
  n->max_bytes = n->literal.size();
  return n;
}

NodePtr Any() {
  auto n = Make(Node::Kind::kAny);
  // Generate writes a letter from a to z for this node, so one byte is exact.
  n->max_bytes = 1;
  return n;
}

NodePtr ClassOf(const icu::UnicodeSet& set) {
  auto n = Make(Node::Kind::kClass);
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    n->ranges.emplace_back(static_cast<char32_t>(set.getRangeStart(i)), static_cast<char32_t>(set.getRangeEnd(i)));
  }
  // A range over the surrogates reaches 0xD800 or beyond: three bytes at
  // least, as its U+FFFD takes.
  n->max_bytes = n->ranges.empty() ? 1 : Utf8Len(n->ranges.back().second);
  return n;
}

NodePtr Repeat(NodePtr sub, int min, int max) {
  auto n = Make(Node::Kind::kRepeat);
  n->min = min;
  n->max = max;
  // Must come before the move below, which leaves `sub` null.
  n->max_bytes = SatMul(sub->max_bytes, static_cast<uint64_t>(max));
  n->subs = {std::move(sub)};
  return n;
}

NodePtr Concat(std::vector<NodePtr> items) {
  if (items.size() == 1) return items[0];
  auto n = Make(Node::Kind::kConcat);
  // Parts follow one another, so their lengths add up; Alternate takes the largest instead, as
  // only one branch is written.
  for (const auto& i : items) n->max_bytes = SatAdd(n->max_bytes, i->max_bytes);
  n->subs = std::move(items);
  return n;
}

NodePtr Alternate(std::vector<NodePtr> alts) {
  if (alts.size() == 1) return alts[0];
  auto n = Make(Node::Kind::kAlternate);
  for (const auto& a : alts) n->max_bytes = std::max(n->max_bytes, a->max_bytes);
  n->subs = std::move(alts);
  return n;
}

// The smallest character of `c`'s case (capital for A to Z, 'K' for the
// Kelvin sign).
char32_t SmallestCase(char32_t c) {
  icu::UnicodeSet set(static_cast<UChar32>(c), static_cast<UChar32>(c));
  set.closeOver(USET_CASE_INSENSITIVE);
  // Closing over case can add whole strings, such as "ss" for the German sharp s; only single
  // characters are wanted. What is left is sorted, so its first character is the smallest.
  set.removeAllStrings();
  return set.isEmpty() ? c : static_cast<char32_t>(set.charAt(0));
}

// Only case folding changes the generated text; Group accepts the flags m, s and U but stores
// nothing for them.
struct Flags {
  bool fold = false;
};

// `repeatable` is false for items that give a repetition nothing to act on, such as (?i) or an
// empty \Q\E.
struct Atom {
  NodePtr node;
  bool repeatable = true;
  std::vector<NodePtr> before{};  // items that come first (\Q…\E: all but its last character)
};

// Reads the pattern from left to right. pos_ is a byte offset, and a method that succeeds leaves
// it just past what it read. The view is not copied, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<NodePtr> Whole() {
    Flags flags;
    ZEVU_ASSIGN_OR_RETURN(NodePtr n, Alternation(flags, false));
    if (pos_ < s_.size()) return Fault("unexpected )");
    return n;
  }

 private:
  std::unexpected<Error> Fault(std::string_view what) const { return FaultAt(what, pos_); }
  std::unexpected<Error> FaultAt(std::string_view what, size_t at) const {
    return Fail(Error("invalid regular expression: " + std::string(what) + " at byte " + std::to_string(at)));
  }

  bool More() const { return pos_ < s_.size(); }
  // Has no bounds check: More() must be true first. The same holds for Rune, ReadQuantifier and
  // ReadAtom.
  char Cur() const { return s_[pos_]; }
  bool Peek(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }

  Result<char32_t> Rune() {
    const auto b = static_cast<unsigned char>(s_[pos_]);
    if (b < 0x80) {
      ++pos_;
      return b;
    }
    int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || pos_ + static_cast<size_t>(len) > s_.size()) return Fault("invalid UTF-8");
    // Keeps the payload bits of the lead byte: five for a length of 2, four for 3, three for 4.
    char32_t c = b & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
      const auto cont = static_cast<unsigned char>(s_[pos_ + static_cast<size_t>(i)]);
      if ((cont & 0xC0) != 0x80) return Fault("invalid UTF-8");
      c = (c << 6) | (cont & 0x3F);
    }
    // Refuses longer forms than needed, such as E0 80 80 for zero, as well as surrogates and
    // values past the last code point.
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > kMaxRune)) || (c >= 0xD800 && c <= 0xDFFF)) {
      return Fault("invalid UTF-8");
    }
    // Moves only once the whole character has passed, so that Fault names its first byte.
    pos_ += static_cast<size_t>(len);
    return c;
  }

  Result<NodePtr> Alternation(Flags& flags, bool in_group) {
    // The whole pattern counts as the first level, so 999 nested groups still fit. Error paths
    // leave the count raised, which does no harm because an error ends the parse.
    if (++depth_ > kMaxNesting) return Fault("expression nests too deeply");
    std::vector<NodePtr> alts;
    for (;;) {
      // The same flags go to each branch in turn, so in a(?i)b|c the c is folded too. An empty
      // branch, as in a||b, becomes an empty node and keeps its share of the chances.
      ZEVU_ASSIGN_OR_RETURN(NodePtr c, Sequence(flags));
      alts.push_back(std::move(c));
      if (More() && Cur() == '|') {
        ++pos_;
        continue;
      }
      break;
    }
    if (More() && Cur() == ')' && !in_group) return Fault("unexpected )");
    --depth_;
    return Alternate(std::move(alts));
  }

  // A repetition at the position, if one is written there: its counts as
  // written (max -1: none) and the length it takes.
  struct Quantifier {
    int min = 0, max = 0;
    size_t length = 0;
  };
  std::optional<Quantifier> ReadQuantifier() const {
    char c = Cur();
    // A negative max marks the form: -2, -3 and -4 for *, + and ?, and -1 for an open {n,}.
    // Written numbers are never negative, so they cannot be mistaken for a marker.
    if (c == '*') return Quantifier{0, -2, 1};
    if (c == '+') return Quantifier{1, -3, 1};
    if (c == '?') return Quantifier{0, -4, 1};
    if (c != '{') return std::nullopt;
    // {n}, {n,}, {n,m}; anything else is a literal "{".
    size_t i = pos_ + 1;
    auto number = [&](int& out) {
      size_t b = i;
      int64_t v = 0;
      while (i < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i]))) {
        // Capped at each digit, so a long row of digits cannot overflow. The final cap at the
        // largest int is still far above kMaxRepeat, so Sequence refuses such a count.
        v = std::min<int64_t>(v * 10 + (s_[i] - '0'), int64_t{1} << 40);
        ++i;
      }
      out = static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
      return i > b;
    };
    Quantifier q;
    if (!number(q.min)) return std::nullopt;
    q.max = q.min;
    if (i < s_.size() && s_[i] == ',') {
      ++i;
      if (i < s_.size() && s_[i] == '}') {
        q.max = -1;
      } else if (!number(q.max)) {
        return std::nullopt;
      }
    }
    if (i >= s_.size() || s_[i] != '}') return std::nullopt;
    // Counts both braces: {2,5} takes 5 bytes. pos_ itself is untouched, which lets a failed match
    // be read again as a literal "{".
    q.length = i + 1 - pos_;
    return q;
  }

  Result<NodePtr> Sequence(Flags& flags) {
    std::vector<NodePtr> items;
    bool repeatable = false;
    bool repeated = false;
    while (More() && Cur() != '|' && Cur() != ')') {
      // A repetition needs an item before it and may not follow another: *a fails on `repeatable`,
      // a** on `repeated`. Both are set anew after each atom.
      if (auto q = ReadQuantifier()) {
        const size_t at = pos_;
        if (!repeatable) return FaultAt("missing argument to repetition operator", at);
        if (repeated) return FaultAt("invalid nested repetition operator", at);
        pos_ += q->length;
        // Without this step the "?" in a+? would be read as a second repetition and refused.
        if (More() && Cur() == '?') ++pos_;  // not greedy: the same here
        int min = 0, max = 0;
        switch (q->max) {
          case -2: max = kStarMax; break;
          case -3: min = 1, max = kPlusMax; break;
          case -4: max = 1; break;
          default: {
            // Tests the counts as written, before they are cut to kCountMax, so {5,2} and {1001}
            // fail.
            if (q->min > kMaxRepeat || q->max > kMaxRepeat || (q->max >= 0 && q->max < q->min)) {
              return FaultAt("invalid repeat count", at);
            }
            min = q->min;
            // {3} gives 3 to 3, and both {2,} and {2,50} give 2 to 10. In {20,} the minimum is
            // above the cap, so it gives exactly 20.
            const int top = q->max < 0 ? kCountMax : std::min(q->max, kCountMax);
            max = min < top ? top : min;
          }
        }
        // Only the last item is wrapped: in abc* the star takes just the c.
        items.back() = Repeat(items.back(), min, max);
        repeated = true;
        continue;
      }
      ZEVU_ASSIGN_OR_RETURN(Atom a, ReadAtom(flags));
      for (auto& b : a.before) items.push_back(std::move(b));
      items.push_back(std::move(a.node));
      repeatable = a.repeatable;
      repeated = false;
    }
    if (items.empty()) return Empty();
    return Concat(std::move(items));
  }

  Result<Atom> ReadAtom(Flags& flags) {
    switch (Cur()) {
      case '(':
        return Group(flags);
      case '[': {
        ZEVU_ASSIGN_OR_RETURN(NodePtr n, Class(flags));
        return Atom{n};
      }
      case '.':
        ++pos_;
        return Atom{Any()};
      case '^':
      // Anchors add no text, and whether they could hold at their place is not checked: a$b gives
      // "ab".
      case '$':
        ++pos_;
        return Atom{Empty()};
      case '\\':
        return Escape(flags);
      default: {
        ZEVU_ASSIGN_OR_RETURN(char32_t c, Rune());
        return Atom{Literal(flags.fold ? SmallestCase(c) : c)};
      }
    }
  }

  Result<Atom> Group(Flags& flags) {
    const size_t open = pos_;
    ++pos_;  // '('
    // Works on a copy, so a flag set inside ends with the group: in (a(?i)b)c the b is folded and
    // the c is not.
    Flags inner = flags;
    if (Peek("?")) {
      ++pos_;
      // (?<= and (?<! are kept out of the named form; they reach the flag loop, which refuses the
      // "<".
      if (Peek("P<") || (Peek("<") && !Peek("<=") && !Peek("<!"))) {
        pos_ += Peek("P<") ? 2 : 1;
        size_t b = pos_;
        while (More() && (std::isalnum(static_cast<unsigned char>(Cur())) || Cur() == '_')) ++pos_;
        if (pos_ == b || !More() || Cur() != '>') return FaultAt("invalid named capture", open);
        ++pos_;
      } else if (Peek(":")) {
        ++pos_;
      } else {
        // Flags: (?i) for the rest of the group, (?i:…) for the group.
        bool negate = false, any = false;
        Flags changed = flags;
        for (;;) {
          if (!More()) return FaultAt("missing closing )", open);
          char c = Cur();
          if (c == 'i' || c == 'm' || c == 's' || c == 'U') {
            if (c == 'i') changed.fold = !negate;
            any = true;
            ++pos_;
          } else if (c == '-' && !negate) {
            negate = true;
            // Starting over demands a flag letter after the minus, so (?i-) is refused.
            any = false;
            ++pos_;
          } else if ((c == ')' || c == ':') && any) {
            ++pos_;
            if (c == ')') {
              // Writes to the caller's flags, which Sequence passes to the atoms that follow; this
              // is how (?i) reaches the rest of the enclosing group.
              flags = changed;
              return Atom{Empty(), false};
            }
            inner = changed;
            break;
          } else {
            return FaultAt("invalid or unsupported Perl syntax", open);
          }
        }
      }
    }
    ZEVU_ASSIGN_OR_RETURN(NodePtr n, Alternation(inner, true));
    if (!More() || Cur() != ')') return FaultAt("missing closing )", open);
    ++pos_;
    return Atom{n};
  }

  // ---- escapes ----

  // A class named by an escape (\d \s \w and their capitals, \p…, \P…).
  Result<std::optional<icu::UnicodeSet>> ClassEscape() {
    char c = Cur();
    icu::UnicodeSet set;
    switch (c) {
      case 'd': case 'D': set.add('0', '9'); break;
      case 's': case 'S':
        set.add('\t').add('\n').add('\f').add('\r').add(' ');
        break;
      case 'w': case 'W':
        set.add('0', '9').add('A', 'Z').add('a', 'z').add('_');
        break;
      case 'p': case 'P': {
        const size_t at = pos_ - 1;
        ++pos_;
        if (!More()) return FaultAt("invalid character class range", at);
        bool negate = c == 'P';
        std::string name;
        if (Cur() == '{') {
          size_t close = s_.find('}', pos_);
          if (close == std::string_view::npos) return FaultAt("invalid character class range", at);
          name = std::string(s_.substr(pos_ + 1, close - pos_ - 1));
          pos_ = close + 1;
          if (!name.empty() && name[0] == '^') {
            negate = !negate;
            name.erase(0, 1);
          }
        } else {
          name = std::string(1, Cur());
          ++pos_;
        }
        // The name goes into an ICU set pattern below, where brackets, braces or other signs would
        // be read as syntax. Only letters, digits and "_" are let through.
        bool plain = !name.empty();
        for (char n : name) plain = plain && (std::isalnum(static_cast<unsigned char>(n)) || n == '_');
        if (!plain) return FaultAt("invalid character class range", at);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet named(icu::UnicodeString::fromUTF8("[\\p{" + name + "}]"), status);
        if (U_FAILURE(status)) return FaultAt("invalid character class range", at);
        // The two ways to negate cancel out: \P{^L} is the same as \p{L}.
        if (negate) named.complement();
        return std::optional<icu::UnicodeSet>(named);
      }
      default:
        // No class: pos_ has not moved, so the caller can hand the same character to CharEscape.
        return std::optional<icu::UnicodeSet>();
    }
    ++pos_;
    if (std::isupper(static_cast<unsigned char>(c))) set.complement();
    return std::optional<icu::UnicodeSet>(set);
  }

  // One character written as an escape (after the backslash).
  Result<char32_t> CharEscape() {
    const size_t at = pos_ - 1;
    char c = Cur();
    switch (c) {
      case 'a': ++pos_; return 0x07;
      case 'f': ++pos_; return '\f';
      case 't': ++pos_; return '\t';
      case 'n': ++pos_; return '\n';
      case 'r': ++pos_; return '\r';
      case 'v': ++pos_; return '\v';
      case 'x': {
        ++pos_;
        auto hex = [](char h) {
          return std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10;
        };
        auto is_hex = [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; };
        char32_t v = 0;
        if (More() && Cur() == '{') {
          ++pos_;
          size_t b = pos_;
          while (More() && is_hex(Cur())) {
            v = v * 16 + static_cast<char32_t>(hex(Cur()));
            // Checked after each digit, which keeps v far from overflowing 32 bits however many
            // digits follow.
            if (v > kMaxRune) return FaultAt("invalid escape sequence", at);
            ++pos_;
          }
          if (pos_ == b || !More() || Cur() != '}') return FaultAt("invalid escape sequence", at);
          ++pos_;
          return v;
        }
        for (int i = 0; i < 2; ++i) {
          if (!More() || !is_hex(Cur())) return FaultAt("invalid escape sequence", at);
          v = v * 16 + static_cast<char32_t>(hex(Cur()));
          ++pos_;
        }
        return v;
      }
      default:
        break;
    }
    if (c >= '0' && c <= '7') {
      // \0, \0o, \0oo, or \ooo of three octal digits (one or two digits
      // after 1-7 would be a back reference).
      size_t b = pos_;
      char32_t v = 0;
      // Takes at most three digits: \101 is 1 * 64 + 0 * 8 + 1 = 65, an "A". In \08 the run stops
      // before the 8, which then stands for itself.
      while (More() && pos_ - b < 3 && Cur() >= '0' && Cur() <= '7') {
        v = v * 8 + static_cast<char32_t>(Cur() - '0');
        ++pos_;
      }
      if (c != '0' && pos_ - b < 3) return FaultAt("invalid escape sequence", at);
      return v;
    }
    const auto u = static_cast<unsigned char>(c);
    // ASCII characters other than letters and digits stand for themselves, as in \. or \[. A
    // letter with no meaning here, such as \y, is an error.
    if (u < 0x80 && !std::isalnum(u)) {
      ++pos_;
      return static_cast<char32_t>(c);
    }
    return FaultAt("invalid escape sequence", at);
  }

  Result<Atom> Escape(Flags& flags) {
    ++pos_;  // '\'
    if (!More()) return Fault("trailing backslash at end of expression");
    char c = Cur();
    // Position tests write nothing, just like ^ and $.
    if (c == 'A' || c == 'z' || c == 'b' || c == 'B') {
      ++pos_;
      return Atom{Empty()};
    }
    if (c == 'C') {
      ++pos_;
      return Atom{Any()};
    }
    if (c == 'Q') {
      ++pos_;
      size_t end = s_.find("\\E", pos_);
      std::string_view text = s_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
      std::vector<NodePtr> items;
      Parser inner(text);
      while (inner.More()) {
        ZEVU_ASSIGN_OR_RETURN(char32_t r, inner.Rune());
        items.push_back(Literal(flags.fold ? SmallestCase(r) : r));
      }
      // Without a closing \E the quoted text runs to the end of the pattern.
      pos_ = end == std::string_view::npos ? s_.size() : end + 2;
      if (items.empty()) return Atom{Empty(), false};
      // A repetition after \Q…\E repeats its last character, as a literal.
      NodePtr last = items.back();
      items.pop_back();
      return Atom{last, true, std::move(items)};
    }
    ZEVU_ASSIGN_OR_RETURN(auto set, ClassEscape());
    if (set) {
      if (flags.fold) {
        set->closeOver(USET_CASE_INSENSITIVE);
        set->removeAllStrings();
      }
      return Atom{ClassOf(*set)};
    }
    ZEVU_ASSIGN_OR_RETURN(char32_t r, CharEscape());
    return Atom{Literal(flags.fold ? SmallestCase(r) : r)};
  }

  // ---- classes ----

  Result<NodePtr> Class(const Flags& flags) {
    const size_t open = pos_;
    ++pos_;  // '['
    bool negate = false;
    if (More() && Cur() == '^') {
      negate = true;
      ++pos_;
    }
    icu::UnicodeSet set;
    bool first = true;
    for (;;) {
      if (!More()) return FaultAt("missing closing ]", open);
      // A "]" right after "[" or "[^" is an ordinary member, so []a] holds "]" and "a".
      if (Cur() == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      if (Peek("[:")) {
        size_t close = s_.find(":]", pos_ + 2);
        // Without a later ":]" the "[" is read below as an ordinary character.
        if (close != std::string_view::npos) {
          std::string_view name = s_.substr(pos_ + 2, close - pos_ - 2);
          const size_t at = pos_;
          pos_ = close + 2;
          bool neg = !name.empty() && name[0] == '^';
          if (neg) name.remove_prefix(1);
          auto posix = Posix(name);
          if (!posix) return FaultAt("invalid character class range", at);
          if (neg) posix->complement();
          set.addAll(*posix);
          continue;
        }
      }
      const size_t at = pos_;
      ZEVU_ASSIGN_OR_RETURN(auto lo, ClassItem());
      // A named class cannot begin a range: in [\d-z] the "-" and the z are then read as members
      // of their own. As the end of a range, in [a-\d], it is an error.
      if (lo.second) {
        set.addAll(*lo.second);
        continue;
      }
      char32_t hi = lo.first;
      // A "-" just before the closing bracket is a member, not a range: [a-] holds "a" and "-".
      if (More() && Cur() == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] != ']') {
        ++pos_;
        ZEVU_ASSIGN_OR_RETURN(auto up, ClassItem());
        if (up.second || up.first < lo.first) return FaultAt("invalid character class range", at);
        hi = up.first;
      }
      set.add(static_cast<UChar32>(lo.first), static_cast<UChar32>(hi));
    }
    // Folding must come before the complement. In (?i)[^k] the set grows to k, K and the Kelvin
    // sign, and all three are then left out; the other way round, K would bring k back.
    if (flags.fold) {
      set.closeOver(USET_CASE_INSENSITIVE);
      set.removeAllStrings();
    }
    if (negate) set.complement();
    return ClassOf(set);
  }

  // One character of a class, or a class named by an escape.
  Result<std::pair<char32_t, std::optional<icu::UnicodeSet>>> ClassItem() {
    if (Cur() != '\\') {
      ZEVU_ASSIGN_OR_RETURN(char32_t c, Rune());
      return std::pair{c, std::optional<icu::UnicodeSet>()};
    }
    ++pos_;
    if (!More()) return Fault("trailing backslash at end of expression");
    ZEVU_ASSIGN_OR_RETURN(auto set, ClassEscape());
    if (set) return std::pair{char32_t{0}, std::move(set)};
    ZEVU_ASSIGN_OR_RETURN(char32_t c, CharEscape());
    return std::pair{c, std::optional<icu::UnicodeSet>()};
  }

  static std::optional<icu::UnicodeSet> Posix(std::string_view name) {
    icu::UnicodeSet s;
    if (name == "alnum") return s.add('0', '9').add('A', 'Z').add('a', 'z');
    if (name == "alpha") return s.add('A', 'Z').add('a', 'z');
    if (name == "ascii") return s.add(0, 0x7F);
    if (name == "blank") return s.add('\t').add(' ');
    if (name == "cntrl") return s.add(0, 0x1F).add(0x7F);
    if (name == "digit") return s.add('0', '9');
    if (name == "graph") return s.add('!', '~');
    if (name == "lower") return s.add('a', 'z');
    if (name == "print") return s.add(' ', '~');
    if (name == "punct") return s.add('!', '/').add(':', '@').add('[', '`').add('{', '~');
    // The range from \t to \r includes \v, which \s leaves out.
    if (name == "space") return s.add('\t', '\r').add(' ');
    if (name == "upper") return s.add('A', 'Z');
    if (name == "word") return s.add('0', '9').add('A', 'Z').add('a', 'z').add('_');
    if (name == "xdigit") return s.add('0', '9').add('A', 'F').add('a', 'f');
    return std::nullopt;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
};

void Generate(const Node& n, Random& r, std::string& out) {
  switch (n.kind) {
    case Node::Kind::kEmpty:
      return;
    case Node::Kind::kLiteral:
      out += n.literal;
      return;
    case Node::Kind::kAny:
      out.push_back(static_cast<char>('a' + r.Below(26)));
      return;
    case Node::Kind::kClass: {
      if (n.ranges.empty()) {
        out.push_back('a');
        return;
      }
      // Ranges are equally likely whatever their size, not their characters: [a-z0] gives "0" half
      // of the time.
      const auto& [lo, hi] = n.ranges[r.Below(n.ranges.size())];
      AppendUtf8(out, lo + static_cast<char32_t>(r.Below(uint64_t{hi} - lo + 1)));
      return;
    }
    case Node::Kind::kConcat:
      for (const auto& s : n.subs) Generate(*s, r, out);
      return;
    case Node::Kind::kAlternate:
      Generate(*n.subs[r.Below(n.subs.size())], r, out);
      return;
    case Node::Kind::kRepeat: {
      // The + 1 makes max reachable and keeps the span at 1 or more when min equals max. It relies
      // on Sequence never building a repeat with max below min.
      const int count = n.min + static_cast<int>(r.Below(static_cast<uint64_t>(n.max - n.min) + 1));
      for (int i = 0; i < count; ++i) Generate(*n.subs[0], r, out);
      return;
    }
  }
}

}  // namespace

Result<Regexp> Regexp::Parse(std::string_view pattern) {
  Parser p(pattern);
  ZEVU_ASSIGN_OR_RETURN(NodePtr root, p.Whole());
  Regexp re;
  re.root_ = std::move(root);
  return re;
}

std::string Regexp::Generate(Random& r) const {
  // Needs the root set by Parse, as the pointer is followed unchecked.
  std::string out;
  params::Generate(*root_, r, out);
  return out;
}

uint64_t Regexp::max_bytes() const { return root_->max_bytes; }

Result<std::string> RandomRegexp(Random& r, std::string_view pattern) {
  // Parse would accept an empty pattern and make an empty text; here it is an error instead.
  if (pattern.empty()) return Fail(Error("no regular expression is set"));
  ZEVU_ASSIGN_OR_RETURN(Regexp re, Regexp::Parse(pattern));
  // Compares the longest possible text, not the likely one. ((a{1000}){1000}){16} reaches 16000000
  // bytes and passes, while {17} makes 17000000 and is refused.
  if (re.max_bytes() > static_cast<uint64_t>(kMaxGeneratedBytes)) {
    return Fail(Error("the regular expression makes texts of up to " + std::to_string(re.max_bytes()) +
                      " bytes, above the limit of " + std::to_string(kMaxGeneratedBytes)));
  }
  return re.Generate(r);
}

}  // namespace zevu::params
