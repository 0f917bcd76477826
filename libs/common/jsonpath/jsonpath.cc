/*
 * Reads JSON text into a tree of Nodes and picks nodes out of it with JSONPath expressions.
 * Compiler turns a path into a list of segments, with filters as shared expression trees, and
 * evaluation then works from those without the text. A path that can name at most one node goes
 * through Walk, which reports why nothing was found; the others go through Select, which returns
 * however many match, none included. Results are pointers into the tree, so the Document must
 * outlive a Selection and stay unchanged under it.
 */
#include "libs/common/jsonpath/jsonpath.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "libs/common/base/quote.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::jsonpath {

// ---- documents ---------------------------------------------------------

class Parser {
 public:
  // Builds the tree by recursion, one call for each value. The reference to back() stays valid
  // during the inner call because the vector it lives in grows only between calls; the callee adds
  // to its own node's vectors. n must be fresh, since children are appended to what is there.
  static Status Fill(json::Reader& r, Node& n) {
    switch (r.Peek()) {
      case json::Kind::kNull:
        (void)r.TryNull();
        n.kind_ = Node::Kind::kNull;
        return {};
      case json::Kind::kBool:
        n.kind_ = Node::Kind::kBool;
        return r.ReadBool(n.flag_);
      case json::Kind::kNumber: {
        n.kind_ = Node::Kind::kNumber;
        ZEVU_RETURN_IF_ERROR(r.ReadNumberText(n.text_));
        // The text is kept next to the double: AppendJson writes the number as it was spelled,
        // while comparisons use the double.
        n.number_ = ToDouble(n.text_);
        return {};
      }
      case json::Kind::kString:
        n.kind_ = Node::Kind::kString;
        return r.ReadString(n.text_);
      case json::Kind::kArray:
        n.kind_ = Node::Kind::kArray;
        return r.ReadArray("array", [&]() -> Status {
          n.elements_.emplace_back();
          return Fill(r, n.elements_.back());
        });
      case json::Kind::kObject:
        n.kind_ = Node::Kind::kObject;
        return r.ReadObject("object", [&](std::string_view key) -> Status {
          n.members_.emplace_back(std::string(key), Node());
          return Fill(r, n.members_.back().second);
        });
      case json::Kind::kEnd:
        break;
    }
    return Fail(Error(json::kErrUnexpectedEnd));
  }

  static Node Literal(Node::Kind kind, std::string text = {}, bool flag = false) {
    Node n;
    n.kind_ = kind;
    n.flag_ = flag;
    // Must come before the move below, which takes the text away.
    if (kind == Node::Kind::kNumber) n.number_ = ToDouble(text);
    n.text_ = std::move(text);
    return n;
  }

  static double ToDouble(const std::string& literal) {
    double v = 0;
    auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
    // from_chars leaves v at 0 when the number is out of range, so strtod supplies the answer
    // instead: infinity for 1e400, a value at or near zero for 1e-400.
    if (ec == std::errc::result_out_of_range) return std::strtod(literal.c_str(), nullptr);
    return v;
  }
};

const Node* Node::Find(std::string_view key) const {
  // Searches from the back so that the last of several equal keys wins: {"a":1,"a":2} gives 2.
  // Null when the key is absent.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// Recurses with one shared buffer. Members come out in the order read, repeated keys included, and
// numbers as spelled, so a parsed value keeps its shape and loses only its spacing and its choice
// of escapes.
void Node::AppendJson(std::string& out) const {
  switch (kind_) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += flag_ ? "true" : "false";
      return;
    case Kind::kNumber:
      out += text_;
      return;
    case Kind::kString:
      json::AppendQuoted(out, text_);
      return;
    case Kind::kArray:
      out.push_back('[');
      for (size_t i = 0; i < elements_.size(); ++i) {
        if (i > 0) out.push_back(',');
        elements_[i].AppendJson(out);
      }
      out.push_back(']');
      return;
    case Kind::kObject:
      out.push_back('{');
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) out.push_back(',');
        json::AppendQuoted(out, members_[i].first);
        out.push_back(':');
        members_[i].second.AppendJson(out);
      }
      out.push_back('}');
      return;
  }
}

std::string Node::Json() const {
  std::string out;
  AppendJson(out);
  return out;
}

Result<Document> Document::Parse(std::string_view text) {
  json::Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  Document doc;
  // On the heap, so the root keeps its address when the Document is moved and pointers in a
  // Selection stay good.
  doc.root_ = std::make_unique<Node>();
  ZEVU_RETURN_IF_ERROR(Parser::Fill(r, *doc.root_));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return doc;
}

std::string Selection::Json() const {
  // A definite path gives a bare value, the others an array even for one match: on {"a":1}, $.a
  // gives 1 and $.* gives [1]. The size test also guards nodes[0].
  if (definite && nodes.size() == 1) return nodes[0]->Json();
  std::string out = "[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out.push_back(',');
    nodes[i]->AppendJson(out);
  }
  out.push_back(']');
  return out;
}

// ---- compiled paths ----------------------------------------------------

// Types of the compiled form; internal to this file.
namespace internal {

struct Expr;

// One entry of a bracket list, or what follows a dot. kind says which of the other fields count:
// name for kName, index for kIndex, start, end and step for kSlice, filter for kFilter.
struct Selector {
  enum class Kind : std::uint8_t { kName, kIndex, kWildcard, kSlice, kFilter };
  Kind kind = Kind::kName;
  std::string name;
  int64_t index = 0;
  std::optional<int64_t> start, end;
  int64_t step = 1;
  std::shared_ptr<const Expr> filter;
};

}  // namespace internal

using internal::Expr;
using internal::Selector;

struct Path::Segment {
  bool descendant = false;  // ".." in front
  // Applied to a node in this order, their results appended one after another, so ['b','a'] gives
  // b first. Compiling leaves at least one.
  std::vector<Selector> selectors;
};

using Segments = std::vector<Path::Segment>;

namespace internal {

struct Expr {
  enum class Kind : std::uint8_t { kOr, kAnd, kNot, kCompare, kLiteral, kPath };
  Kind kind = Kind::kLiteral;
  std::string op;  // kCompare: == != < <= > >=
  // Two for kOr, kAnd and kCompare, one for kNot, none for the rest. Truthy indexes them without a
  // check.
  std::vector<std::shared_ptr<const Expr>> args;
  Node literal;            // kLiteral
  bool from_root = false;  // kPath: "$" rather than "@"
  Segments segments;       // kPath
};

}  // namespace internal

namespace {

// True when the path can name at most one node: no ".." and a single name or index in each
// segment. The empty path, a plain $, counts too and means the root. Walk relies on this to read
// only selectors[0].
bool IsDefinite(const Segments& segs) {
  for (const auto& s : segs) {
    if (s.descendant || s.selectors.size() != 1) return false;
    auto k = s.selectors[0].kind;
    if (k != Selector::Kind::kName && k != Selector::Kind::kIndex) return false;
  }
  return true;
}

// Bounds the compiler's recursion, so that a long run of "(" or "!" can't use up the stack.
// Brackets, Or and each ! take a level: [?(@.a)] uses three, for the bracket, the filter and the
// group.
constexpr int kMaxNesting = 64;

// A recursive descent parser over s_, which must outlive it. pos_ never passes the end, and Peek
// needs that because substr throws beyond it. depth_ is given back only on success; an error ends
// the whole compilation, so one Compiler serves one path.
class Compiler {
 public:
  explicit Compiler(std::string_view text) : s_(text) {}

  // The leading sign is optional: $.a, @.a, .a and a compile to the same segments. Anything left
  // over after the last segment is an error.
  Result<Segments> Whole() {
    SkipSpace();
    if (pos_ == s_.size()) return Fault("empty path");
    if (s_[pos_] == '$') {
      ++pos_;
    } else if (s_[pos_] == '@') {
      ++pos_;
    } else if (s_[pos_] != '[' && s_[pos_] != '.') {
      // A bare first name: read from the document.
      ZEVU_ASSIGN_OR_RETURN(std::string name, DotName(false));
      Path::Segment seg;
      seg.selectors.push_back(Selector{.kind = Selector::Kind::kName, .name = std::move(name)});
      segs_first_.push_back(std::move(seg));
    }
    Segments segs = std::move(segs_first_);
    ZEVU_RETURN_IF_ERROR(ReadSegments(segs, false));
    SkipSpace();
    if (pos_ != s_.size()) return Fault("unexpected " + QuoteRune(static_cast<unsigned char>(s_[pos_])));
    return segs;
  }

 private:
  std::unexpected<Error> Fault(std::string what) const {
    return Fail(Error("jsonpath: " + what + " at offset " + std::to_string(pos_)));
  }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool Peek(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }

  // In a filter a name ends at an operator, so @.a<1 reads a and then <. Outside one, only
  // separators, spaces and parentheses end it, so .a:b is one name. A minus belongs to the name in
  // both, which makes @.a-b a single key. Bytes from 0x80 up are accepted, which keeps UTF-8 names
  // whole.
  static bool NameChar(unsigned char c, bool in_filter) {
    if (c >= 0x80 || std::isalnum(c) || c == '_' || c == '-' || c == '$') return true;
    if (in_filter) return false;
    return !(c == '.' || c == '[' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' ||
             c == '(' || c == ')');
  }

  Result<std::string> DotName(bool in_filter) {
    size_t b = pos_;
    while (pos_ < s_.size() && NameChar(static_cast<unsigned char>(s_[pos_]), in_filter)) ++pos_;
    if (pos_ == b) return Fault("expected a name");
    return std::string(s_.substr(b, pos_ - b));
  }

  // Segments until something that starts none.
  Status ReadSegments(Segments& segs, bool in_filter) {
    for (;;) {
      // Tested before the single dot, which would match the first half of "..".
      if (Peek("..")) {
        pos_ += 2;
        Path::Segment seg;
        seg.descendant = true;
        if (pos_ < s_.size() && s_[pos_] == '[') {
          ZEVU_RETURN_IF_ERROR(Bracket(seg));
        } else if (pos_ < s_.size() && s_[pos_] == '*') {
          ++pos_;
          seg.selectors.push_back(Selector{.kind = Selector::Kind::kWildcard});
        } else {
          ZEVU_ASSIGN_OR_RETURN(std::string name, DotName(in_filter));
          seg.selectors.push_back(Selector{.kind = Selector::Kind::kName, .name = std::move(name)});
        }
        segs.push_back(std::move(seg));
      } else if (Peek(".")) {
        ++pos_;
        Path::Segment seg;
        if (pos_ < s_.size() && s_[pos_] == '*') {
          ++pos_;
          seg.selectors.push_back(Selector{.kind = Selector::Kind::kWildcard});
        } else {
          ZEVU_ASSIGN_OR_RETURN(std::string name, DotName(in_filter));
          seg.selectors.push_back(Selector{.kind = Selector::Kind::kName, .name = std::move(name)});
        }
        segs.push_back(std::move(seg));
      } else if (Peek("[")) {
        Path::Segment seg;
        ZEVU_RETURN_IF_ERROR(Bracket(seg));
        segs.push_back(std::move(seg));
      } else {
        // Not an error here, because the caller knows what may follow: the end of the text in
        // Whole, an operator or a bracket in a filter.
        return {};
      }
    }
  }

  Result<std::string> Quoted() {
    char q = s_[pos_++];
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != q) {
      char c = s_[pos_++];
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        switch (e) {
          case 'n': out.push_back('\n'); break;
          case 't': out.push_back('\t'); break;
          case 'r': out.push_back('\r'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'u': {
            if (pos_ + 4 > s_.size()) return Fault("short \\u escape");
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
            if (ec != std::errc() || p != s_.data() + pos_ + 4) return Fault("bad \\u escape");
            pos_ += 4;
            AppendUtf8(out, v);
            break;
          }
          default: out.push_back(e);  // \' \" \\ \/ and anything else as itself
        }
      } else {
        out.push_back(c);
      }
    }
    if (pos_ >= s_.size()) return Fault("unterminated text");
    ++pos_;
    return out;
  }

  // v comes from four hex digits, so it is at most 0xFFFF and three bytes are enough. Surrogates
  // have no UTF-8 form and become U+FFFD. For 0xE9 the two bytes are 0xC0 | 0x03 = 0xC3 and 0x80 |
  // 0x29 = 0xA9.
  static void AppendUtf8(std::string& out, unsigned v) {
    if (v >= 0xD800 && v <= 0xDFFF) v = 0xFFFD;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }

  // A whole number with an optional sign, or none with pos_ put back, also when the digits don't
  // fit in 64 bits. Putting it back makes the caller's error point at the start of the number.
  std::optional<int64_t> Integer() {
    size_t b = pos_;
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ == b || (pos_ == b + 1 && !std::isdigit(static_cast<unsigned char>(s_[b])))) {
      pos_ = b;
      return std::nullopt;
    }
    int64_t v = 0;
    // from_chars accepts a minus but not a plus.
    const char* first = s_.data() + b + (s_[b] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(first, s_.data() + pos_, v);
    if (ec != std::errc()) {
      pos_ = b;
      return std::nullopt;
    }
    return v;
  }

  // Called on the '['. Reads a comma-separated list in which the kinds may mix, such as
  // [0,'a',2:4]. The first character tells the kind of an entry, with numbers and slices as what
  // is left.
  Status Bracket(Path::Segment& seg) {
    if (++depth_ > kMaxNesting) return Fault("path nests too deeply");
    ++pos_;  // '['
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return Fault("expected ']'");
      char c = s_[pos_];
      Selector sel;
      if (c == '*') {
        ++pos_;
        sel.kind = Selector::Kind::kWildcard;
      } else if (c == '\'' || c == '"') {
        ZEVU_ASSIGN_OR_RETURN(sel.name, Quoted());
        sel.kind = Selector::Kind::kName;
      } else if (c == '?') {
        ++pos_;
        ZEVU_ASSIGN_OR_RETURN(sel.filter, Or());
        sel.kind = Selector::Kind::kFilter;
      } else {
        // None is not wrong yet: in [:3] the start is left out. Only when no colon follows is a
        // missing number an error.
        std::optional<int64_t> first = Integer();
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ':') {
          sel.kind = Selector::Kind::kSlice;
          sel.start = first;
          ++pos_;
          SkipSpace();
          sel.end = Integer();
          SkipSpace();
          if (pos_ < s_.size() && s_[pos_] == ':') {
            ++pos_;
            SkipSpace();
            std::optional<int64_t> step = Integer();
            // [1:4:] is the same as [1:4]. A step of 0 is accepted here and selects nothing in
            // Slice.
            sel.step = step.value_or(1);
          }
        } else if (first) {
          sel.kind = Selector::Kind::kIndex;
          sel.index = *first;
        } else {
          return Fault("unexpected " + QuoteRune(static_cast<unsigned char>(c)) + " in brackets");
        }
      }
      seg.selectors.push_back(std::move(sel));
      SkipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        --depth_;
        return {};
      }
      return Fault("expected ']'");
    }
  }

  // ---- filter expressions ----
  using ExprPtr = std::shared_ptr<const Expr>;

  // Has the lowest precedence: its sides are Ands, and theirs are Unaries, so a || b && c groups
  // as a || (b && c). Runs of one operator group to the left: a || b || c becomes (a || b) || c.
  // Filters and parentheses both enter here, which is why the depth is counted here and not in
  // And.
  Result<ExprPtr> Or() {
    if (++depth_ > kMaxNesting) return Fault("filter nests too deeply");
    ZEVU_ASSIGN_OR_RETURN(ExprPtr left, And());
    for (;;) {
      SkipSpace();
      if (!Peek("||")) break;
      pos_ += 2;
      ZEVU_ASSIGN_OR_RETURN(ExprPtr right, And());
      auto e = std::make_shared<Expr>();
      e->kind = Expr::Kind::kOr;
      e->args = {left, right};
      left = e;
    }
    --depth_;
    return left;
  }

  Result<ExprPtr> And() {
    ZEVU_ASSIGN_OR_RETURN(ExprPtr left, Unary());
    for (;;) {
      SkipSpace();
      if (!Peek("&&")) break;
      pos_ += 2;
      ZEVU_ASSIGN_OR_RETURN(ExprPtr right, Unary());
      auto e = std::make_shared<Expr>();
      e->kind = Expr::Kind::kAnd;
      e->args = {left, right};
      left = e;
    }
    return left;
  }

  Result<ExprPtr> Unary() {
    SkipSpace();
    // A leading != is left for Operand to refuse. The operand of ! is a whole Unary, comparison
    // included, so !@.a == 1 means !(@.a == 1).
    if (Peek("!") && !Peek("!=")) {
      if (++depth_ > kMaxNesting) return Fault("filter nests too deeply");
      ++pos_;
      ZEVU_ASSIGN_OR_RETURN(ExprPtr inner, Unary());
      --depth_;
      auto e = std::make_shared<Expr>();
      e->kind = Expr::Kind::kNot;
      e->args = {inner};
      return ExprPtr(e);
    }
    if (Peek("(")) {
      ++pos_;
      ZEVU_ASSIGN_OR_RETURN(ExprPtr inner, Or());
      SkipSpace();
      if (!Peek(")")) return Fault("expected ')'");
      ++pos_;
      return inner;
    }
    ZEVU_ASSIGN_OR_RETURN(ExprPtr left, Operand());
    SkipSpace();
    // The two-character operators come first: with < ahead of <=, the = would be left for Operand,
    // which would refuse it.
    static constexpr std::string_view kOps[] = {"==", "!=", "<=", ">=", "<", ">"};
    for (std::string_view op : kOps) {
      if (!Peek(op)) continue;
      pos_ += op.size();
      ZEVU_ASSIGN_OR_RETURN(ExprPtr right, Operand());
      auto e = std::make_shared<Expr>();
      e->kind = Expr::Kind::kCompare;
      e->op = std::string(op);
      e->args = {left, right};
      return ExprPtr(e);
    }
    if (Peek("=")) return Fault("unknown operator");
    return left;
  }

  Result<ExprPtr> Operand() {
    SkipSpace();
    if (pos_ >= s_.size()) return Fault("expected a value");
    auto e = std::make_shared<Expr>();
    char c = s_[pos_];
    if (c == '@' || c == '$') {
      ++pos_;
      e->kind = Expr::Kind::kPath;
      e->from_root = c == '$';
      // May read no segments at all: a lone @ is the current node, a lone $ the root.
      ZEVU_RETURN_IF_ERROR(ReadSegments(e->segments, true));
      return ExprPtr(e);
    }
    e->kind = Expr::Kind::kLiteral;
    if (c == '\'' || c == '"') {
      ZEVU_ASSIGN_OR_RETURN(std::string text, Quoted());
      e->literal = Parser::Literal(Node::Kind::kString, std::move(text));
      return ExprPtr(e);
    }
    for (auto [word, kind, flag] : {std::tuple{"true", Node::Kind::kBool, true},
                                    std::tuple{"false", Node::Kind::kBool, false},
                                    std::tuple{"null", Node::Kind::kNull, false}}) {
      if (Peek(word)) {
        pos_ += std::string_view(word).size();
        e->literal = Parser::Literal(kind, {}, flag);
        return ExprPtr(e);
      }
    }
    size_t b = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    // Takes in the characters a number can have, with a sign only after an exponent letter, and
    // leaves the grammar to json::Valid: 1.2.3 is read whole and then refused.
    while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                s_[pos_] == 'e' || s_[pos_] == 'E' ||
                                ((s_[pos_] == '+' || s_[pos_] == '-') && pos_ > b && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E')))) {
      ++pos_;
    }
    std::string literal(s_.substr(b, pos_ - b));
    if (literal.empty() || !json::Valid(literal)) {
      pos_ = b;
      return Fault("expected a value");
    }
    e->literal = Parser::Literal(Node::Kind::kNumber, std::move(literal));
    return ExprPtr(e);
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  Segments segs_first_;
};

// ---- evaluation --------------------------------------------------------

std::string_view KindName(Node::Kind k) {
  switch (k) {
    case Node::Kind::kNull: return "null";
    case Node::Kind::kBool: return "boolean";
    case Node::Kind::kNumber: return "number";
    case Node::Kind::kString: return "text";
    case Node::Kind::kArray: return "array";
    case Node::Kind::kObject: return "object";
  }
  return "value";
}

// An index from the end when negative; none when outside.
std::optional<size_t> Normalize(int64_t i, size_t n) {
  int64_t size = static_cast<int64_t>(n);
  // With three elements -1 becomes 2, while -4 becomes -1 and is refused below.
  if (i < 0) i += size;
  if (i < 0 || i >= size) return std::nullopt;
  return static_cast<size_t>(i);
}

// Parents come before children and n itself first, so $..a also looks for a in the starting node.
void Visit(const Node* n, const std::function<void(const Node*)>& fn) {
  fn(n);
  if (n->kind() == Node::Kind::kArray) {
    for (const Node& e : n->elements()) Visit(&e, fn);
  } else if (n->kind() == Node::Kind::kObject) {
    for (const auto& [k, v] : n->members()) Visit(&v, fn);
  }
}

std::vector<const Node*> Select(const Segments& segs, const Node* start, const Node* root);

bool Truthy(const Expr& e, const Node* current, const Node* root);

std::vector<const Node*> Operand(const Expr& e, const Node* current, const Node* root) {
  if (e.kind == Expr::Kind::kPath) return Select(e.segments, e.from_root ? root : current, root);
  if (e.kind == Expr::Kind::kLiteral) return {&e.literal};
  static const Node kTrue = Parser::Literal(Node::Kind::kBool, {}, true);
  static const Node kFalse = Parser::Literal(Node::Kind::kBool, {}, false);
  return {Truthy(e, current, root) ? &kTrue : &kFalse};
}

bool Singular(const Expr& e) { return e.kind != Expr::Kind::kPath || IsDefinite(e.segments); }

// Different kinds are never equal, so 1 == '1' is false. Numbers compare as doubles, which makes 1
// equal to 1.0, but arrays and objects compare by their text: [1] differs from [1.0], and the
// order of members counts.
bool Equal(const Node* a, const Node* b) {
  if (a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case Node::Kind::kNull: return true;
    case Node::Kind::kBool: return a->as_bool() == b->as_bool();
    case Node::Kind::kNumber: return a->as_number() == b->as_number();
    case Node::Kind::kString: return a->text() == b->text();
    default: return a->Json() == b->Json();
  }
}

bool Less(const Node* a, const Node* b) {
  if (a->kind() == Node::Kind::kNumber && b->kind() == Node::Kind::kNumber) return a->as_number() < b->as_number();
  if (a->kind() == Node::Kind::kString && b->kind() == Node::Kind::kString) return a->text() < b->text();
  return false;
}

bool Ordered(const Node* a, const Node* b) {
  return (a->kind() == Node::Kind::kNumber && b->kind() == Node::Kind::kNumber) ||
         (a->kind() == Node::Kind::kString && b->kind() == Node::Kind::kString);
}

// == and != take any kinds, the order operators only two numbers or two strings. For other pairs
// they give false both ways: neither null < 1 nor null >= 1 holds.
bool Compare(const std::string& op, const Node* a, const Node* b) {
  if (op == "==") return Equal(a, b);
  if (op == "!=") return !Equal(a, b);
  if (!Ordered(a, b)) return false;
  if (op == "<") return Less(a, b);
  if (op == ">") return Less(b, a);
  if (op == "<=") return Less(a, b) || Equal(a, b);
  return Less(b, a) || Equal(a, b);  // ">="
}

bool Truthy(const Expr& e, const Node* current, const Node* root) {
  switch (e.kind) {
    case Expr::Kind::kOr: return Truthy(*e.args[0], current, root) || Truthy(*e.args[1], current, root);
    case Expr::Kind::kAnd: return Truthy(*e.args[0], current, root) && Truthy(*e.args[1], current, root);
    case Expr::Kind::kNot: return !Truthy(*e.args[0], current, root);
    // Asks only whether something is there: a member that holds false or null still passes.
    case Expr::Kind::kPath: return !Select(e.segments, e.from_root ? root : current, root).empty();
    case Expr::Kind::kLiteral:
      return !(e.literal.is_null() || (e.literal.kind() == Node::Kind::kBool && !e.literal.as_bool()));
    case Expr::Kind::kCompare: {
      const Expr& l = *e.args[0];
      const Expr& r = *e.args[1];
      auto a = Operand(l, current, root);
      auto b = Operand(r, current, root);
      // Two single values compare directly, and a[0] is all there is. Otherwise a path may give
      // many nodes, and one matching pair is enough: @.tags[*] != 'x' holds as soon as one tag
      // differs, and is false when there are no tags.
      if (Singular(l) && Singular(r)) {
        // A missing value equals only another missing value.
        if (a.empty() || b.empty()) {
          bool eq = a.empty() && b.empty();
          if (e.op == "==") return eq;
          if (e.op == "!=") return !eq;
          return false;
        }
        return Compare(e.op, a[0], b[0]);
      }
      for (const Node* x : a) {
        for (const Node* y : b) {
          if (Compare(e.op, x, y)) return true;
        }
      }
      return false;
    }
  }
  return false;
}

void Slice(const Selector& s, const Node* n, std::vector<const Node*>& out) {
  const auto& el = n->elements();
  const int64_t len = static_cast<int64_t>(el.size());
  // The most negative step would not negate.
  const int64_t step = std::max(s.step, -std::numeric_limits<int64_t>::max());
  if (step == 0) return;
  auto norm = [len](int64_t i) { return i >= 0 ? i : len + i; };
  if (step > 0) {
    int64_t lo = std::clamp<int64_t>(s.start ? norm(*s.start) : 0, 0, len);
    int64_t hi = std::clamp<int64_t>(s.end ? norm(*s.end) : len, 0, len);
    for (int64_t i = lo; i < hi; i += step) {
      out.push_back(&el[static_cast<size_t>(i)]);
      // Leaves before i + step could overflow, as it would with a step near the int64 maximum.
      if (step > hi - i) break;
    }
  } else {
    // Going down, the range runs from hi to just above lo, so lo must be able to reach -1 to take
    // in element 0. For [::-1] on three elements hi is 2 and lo is -4 clamped to -1, which gives
    // 2, 1, 0. The default end skips norm, where a -1 would mean the last element.
    int64_t hi = std::clamp<int64_t>(s.start ? norm(*s.start) : len - 1, -1, len - 1);
    int64_t lo = std::clamp<int64_t>(s.end ? norm(*s.end) : -len - 1, -1, len - 1);
    for (int64_t i = hi; i > lo; i += step) {
      out.push_back(&el[static_cast<size_t>(i)]);
      if (-step > i - lo) break;
    }
  }
}

// Appends what one selector finds in n. A kind that doesn't fit, such as a name on an array, adds
// nothing rather than failing, since a wildcard or ".." brings nodes of mixed kinds here.
void Apply(const Selector& s, const Node* n, const Node* root, std::vector<const Node*>& out) {
  switch (s.kind) {
    case Selector::Kind::kName:
      if (n->kind() == Node::Kind::kObject) {
        if (const Node* v = n->Find(s.name)) out.push_back(v);
      }
      return;
    case Selector::Kind::kIndex:
      if (n->kind() == Node::Kind::kArray) {
        if (auto i = Normalize(s.index, n->elements().size())) out.push_back(&n->elements()[*i]);
      }
      return;
    case Selector::Kind::kWildcard:
      if (n->kind() == Node::Kind::kArray) {
        for (const Node& e : n->elements()) out.push_back(&e);
      } else if (n->kind() == Node::Kind::kObject) {
        for (const auto& [k, v] : n->members()) out.push_back(&v);
      }
      return;
    case Selector::Kind::kSlice:
      if (n->kind() == Node::Kind::kArray) Slice(s, n, out);
      return;
    case Selector::Kind::kFilter:
      if (n->kind() == Node::Kind::kArray) {
        for (const Node& e : n->elements()) {
          if (Truthy(*s.filter, &e, root)) out.push_back(&e);
        }
      } else if (n->kind() == Node::Kind::kObject) {
        for (const auto& [k, v] : n->members()) {
          if (Truthy(*s.filter, &v, root)) out.push_back(&v);
        }
      }
      return;
  }
}

// Each segment turns the whole current list into the next one, keeping its order. Repeats stay:
// [0,0] gives the element twice, and $..a..b can meet the same b through two nested a. The empty
// path returns start itself.
std::vector<const Node*> Select(const Segments& segs, const Node* start, const Node* root) {
  std::vector<const Node*> cur{start};
  for (const auto& seg : segs) {
    std::vector<const Node*> next;
    for (const Node* n : cur) {
      if (seg.descendant) {
        Visit(n, [&](const Node* d) {
          for (const auto& sel : seg.selectors) Apply(sel, d, root, next);
        });
      } else {
        for (const auto& sel : seg.selectors) Apply(sel, n, root, next);
      }
    }
    cur = std::move(next);
    if (cur.empty()) break;
  }
  return cur;
}

// A definite path: one value, or the reason there is none.
Result<const Node*> Walk(const Segments& segs, const Node* root) {
  const Node* n = root;
  // The path walked so far, for the messages. An index is added after Normalize, so -1 in an array
  // of three shows as [2].
  std::string at = "$";
  for (const auto& seg : segs) {
    const Selector& s = seg.selectors[0];
    if (s.kind == Selector::Kind::kName) {
      if (n->kind() != Node::Kind::kObject) {
        return Fail(Error("jsonpath: no key " + Quote(s.name) + " in the " + std::string(KindName(n->kind())) +
                          " at " + at));
      }
      const Node* v = n->Find(s.name);
      if (v == nullptr) return Fail(Error("jsonpath: key " + Quote(s.name) + " not found at " + at));
      n = v;
      at += "[" + Quote(s.name) + "]";
    } else {
      if (n->kind() != Node::Kind::kArray) {
        return Fail(Error("jsonpath: no index " + std::to_string(s.index) + " in the " +
                          std::string(KindName(n->kind())) + " at " + at));
      }
      auto i = Normalize(s.index, n->elements().size());
      if (!i) {
        return Fail(Error("jsonpath: index " + std::to_string(s.index) + " out of range at " + at + " (" +
                          std::to_string(n->elements().size()) + " elements)"));
      }
      n = &n->elements()[*i];
      at += "[" + std::to_string(*i) + "]";
    }
  }
  return n;
}

}  // namespace

Result<Path> Path::Compile(std::string_view text) {
  Compiler c(text);
  ZEVU_ASSIGN_OR_RETURN(Segments segs, c.Whole());
  Path p;
  p.segments_ = std::make_shared<const Segments>(std::move(segs));
  return p;
}

bool Path::definite() const { return IsDefinite(*segments_); }

Result<Selection> Path::Evaluate(const Document& doc) const { return Evaluate(doc.root()); }

Result<Selection> Path::Evaluate(const Node& root) const {
  Selection sel;
  // On this branch a missing value is an error, whereas an empty list from Select below is a
  // normal result. Either way the nodes point into root, which must outlive the Selection.
  if (definite()) {
    ZEVU_ASSIGN_OR_RETURN(const Node* n, Walk(*segments_, &root));
    sel.definite = true;
    sel.nodes.push_back(n);
    return sel;
  }
  sel.nodes = Select(*segments_, &root, &root);
  return sel;
}

}  // namespace zevu::jsonpath
