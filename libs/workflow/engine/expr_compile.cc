// Compiling expressions: a lexer, a precedence-climbing parser and
// constant folding. Every chain of operators of one precedence level, every
// run of accessors (a.b[c].d) and every list of && || ?? operands is one
// node, so that a long flat expression stays a shallow tree; only brackets,
// unary operators, ** and ?: nest, and their depth is bounded.
#include <charconv>
#include <cstring>

#include "libs/workflow/engine/expr_internal.h"

namespace zevu::workflow::engine {
namespace {

using internal::Access;
using internal::BinOp;
using internal::Fn;
using internal::Node;
using internal::Op;
using internal::UnOp;
using vars::Value;

enum class Tok : std::uint8_t { kEnd, kInt, kFloat, kString, kIdent, kPunct };

// The kind decides which field counts: i for kInt, d for kFloat, text for the others except kEnd.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // identifier, decoded string, operator
  std::int64_t i = 0;
  double d = 0;
  std::uint32_t pos = 0;  // 1-based column (byte offset + 1)
};

Error SyntaxError(std::string what, std::uint32_t pos) { return Error("syntax error: " + what + internal::At(pos)); }

// Bytes from 0x80 up count as letters, so a UTF-8 name passes whole without being decoded. The
// unsigned parameter matters, as isalpha is undefined for negative values.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IdentPart(unsigned char c) { return IdentStart(c) || std::isdigit(c); }

// Writes one code point as one to four bytes; U+20AC becomes E2 82 AC. The caller has already
// replaced surrogates, which have no valid UTF-8 form.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Cuts the whole source into tokens before any parsing and stops at the first error. The list ends
// with a kEnd token, also for an empty source, and the parser relies on that to look ahead without
// bounds checks.
Result<std::vector<Token>> Lex(std::string_view s) {
  // Pairs are tried before single characters, so "<=" is not read as "<" and a stray "=". A lone
  // "=" is in neither table, which makes `x = 1` a syntax error.
  static constexpr std::string_view kOps2[] = {"**", "<<", ">>", "==", "!=", "<=", ">=", "&&", "||", "=~", "!~", "??"};
  static constexpr std::string_view kOps1 = "+-*/%&|^~<>!?:()[]{},.";
  std::vector<Token> out;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    Token t;
    t.pos = static_cast<std::uint32_t>(i + 1);
    if (i >= s.size()) {
      out.push_back(t);
      return out;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c)) {
      std::size_t j = i;
      bool is_float = false;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      // A point belongs to the number only when a digit follows it. A sign is never part of it: -7
      // is a unary minus on 7, folded later by the parser.
      if (j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
        is_float = true;
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      // The exponent is taken only with at least one digit. In "2e" the scan stays before the e,
      // and the check below then rejects it as a bad number.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
          is_float = true;
          j = k;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      // Without this, "12ab" would split into 12 and the name ab and give a less helpful error.
      if (j < s.size() && IdentPart(static_cast<unsigned char>(s[j]))) {
        return Fail(SyntaxError("bad number " + std::string(s.substr(i, j - i + 1)), t.pos));
      }
      std::string_view num = s.substr(i, j - i);
      if (is_float) {
        t.kind = Tok::kFloat;
        auto r = std::from_chars(num.data(), num.data() + num.size(), t.d);
        if (r.ec != std::errc()) return Fail(SyntaxError("number out of range " + std::string(num), t.pos));
      } else {
        t.kind = Tok::kInt;
        auto r = std::from_chars(num.data(), num.data() + num.size(), t.i);
        // An integer literal past 9223372036854775807 is refused; it does not turn into a double.
        if (r.ec != std::errc()) return Fail(SyntaxError("integer out of range " + std::string(num), t.pos));
      }
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    // Words such as true, nil and in are plain identifiers here and get their meaning from the
    // parser by position, so `a.in` is still a member access.
    if (IdentStart(c)) {
      std::size_t j = i;
      while (j < s.size() && IdentPart(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = Tok::kIdent;
      t.text = std::string(s.substr(i, j - i));
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      const char q = static_cast<char>(c);
      std::size_t j = i + 1;
      std::string text;
      bool closed = false;
      while (j < s.size()) {
        char ch = s[j];
        if (ch == q) {
          closed = true;
          ++j;
          break;
        }
        // Between backquotes a backslash is an ordinary character. One at the very end of the
        // source escapes nothing, and the text is then reported as not closed.
        if (ch == '\\' && q != '`' && j + 1 < s.size()) {
          char e = s[j + 1];
          j += 2;
          switch (e) {
            case 'n':
              text.push_back('\n');
              break;
            case 't':
              text.push_back('\t');
              break;
            case 'r':
              text.push_back('\r');
              break;
            case 'b':
              text.push_back('\b');
              break;
            case 'f':
              text.push_back('\f');
              break;
            case '0':
              text.push_back('\0');
              break;
            case '\\':
              text.push_back('\\');
              break;
            case '"':
              text.push_back('"');
              break;
            case '\'':
              text.push_back('\'');
              break;
            case '/':
              text.push_back('/');
              break;
            case 'u': {
              auto hex4 = [&](std::size_t at, std::uint32_t* v) {
                if (at + 4 > s.size()) return false;
                auto r = std::from_chars(s.data() + at, s.data() + at + 4, *v, 16);
                // Checking the end pointer demands exactly four hex digits; from_chars alone would
                // accept "12g4" as 0x12.
                return r.ec == std::errc() && r.ptr == s.data() + at + 4;
              };
              std::uint32_t cp = 0;
              // j already stands on the first digit, so j - 1 is the 1-based column of the
              // backslash.
              if (!hex4(j, &cp)) return Fail(SyntaxError("bad \\u escape", static_cast<std::uint32_t>(j - 1)));
              j += 4;
              if (cp >= 0xD800 && cp < 0xDC00 && j + 6 <= s.size() && s[j] == '\\' && s[j + 1] == 'u') {
                std::uint32_t lo = 0;
                if (hex4(j + 2, &lo) && lo >= 0xDC00 && lo < 0xE000) {
                  cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                  j += 6;
                }
              }
              // A half left without its partner becomes the replacement character, so the text
              // remains valid UTF-8.
              if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
              AppendUtf8(text, cp);
              break;
            }
            default:
              // Any other escape stands as written, so that patterns keep
              // their own escapes ("\d+" is the pattern \d+).
              text.push_back('\\');
              text.push_back(e);
              break;
          }
          continue;
        }
        text.push_back(ch);
        ++j;
      }
      // Points at the opening quote, since the end of the source would not show which text was
      // left open.
      if (!closed) return Fail(SyntaxError("text not closed", t.pos));
      t.kind = Tok::kString;
      t.text = std::move(text);
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    t.kind = Tok::kPunct;
    bool found = false;
    if (i + 1 < s.size()) {
      for (std::string_view op : kOps2) {
        if (s.substr(i, 2) == op) {
          t.text = std::string(op);
          found = true;
          break;
        }
      }
    }
    if (!found && kOps1.find(static_cast<char>(c)) != std::string_view::npos) {
      t.text = std::string(1, static_cast<char>(c));
      found = true;
    }
    if (!found) {
      std::string shown = c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
      return Fail(SyntaxError("unexpected character '" + shown + "'", t.pos));
    }
    // The length is read before the token is moved away, because the move may leave its text
    // empty.
    i += t.text.size();
    out.push_back(std::move(t));
  }
}

// The binary levels, loosest first (?: is above them, unary below).
enum Level : int { kOr = 0, kAnd, kCompare, kCoalesce, kBitOr, kBitXor, kBitAnd, kShift, kAdd, kMul, kLevels };

bool LevelOp(int level, const Token& t, BinOp* op) {
  if (t.kind == Tok::kIdent) {
    if (level == kCompare && t.text == "in") {
      *op = BinOp::kIn;
      return true;
    }
    return false;
  }
  // Keeps a text literal such as "==" from passing as an operator, as its token holds the same
  // characters.
  if (t.kind != Tok::kPunct) return false;
  const std::string& s = t.text;
  switch (level) {
    case kOr:
      return s == "||";
    case kAnd:
      return s == "&&";
    case kCoalesce:
      return s == "??";
    case kCompare:
      if (s == "==")
        *op = BinOp::kEq;
      else if (s == "!=")
        *op = BinOp::kNe;
      else if (s == "<")
        *op = BinOp::kLt;
      else if (s == "<=")
        *op = BinOp::kLe;
      else if (s == ">")
        *op = BinOp::kGt;
      else if (s == ">=")
        *op = BinOp::kGe;
      else if (s == "=~")
        *op = BinOp::kMatch;
      else if (s == "!~")
        *op = BinOp::kNotMatch;
      else
        return false;
      return true;
    case kBitOr:
      *op = BinOp::kBitOr;
      return s == "|";
    case kBitXor:
      *op = BinOp::kBitXor;
      return s == "^";
    case kBitAnd:
      *op = BinOp::kBitAnd;
      return s == "&";
    case kShift:
      if (s == "<<")
        *op = BinOp::kShl;
      else if (s == ">>")
        *op = BinOp::kShr;
      else
        return false;
      return true;
    case kAdd:
      if (s == "+")
        *op = BinOp::kAdd;
      else if (s == "-")
        *op = BinOp::kSub;
      else
        return false;
      return true;
    case kMul:
      if (s == "*")
        *op = BinOp::kMul;
      else if (s == "/")
        *op = BinOp::kDiv;
      else if (s == "%")
        *op = BinOp::kMod;
      else
        return false;
      return true;
    default:
      return false;
  }
}

// Recursive descent from Ternary through Binary, Unary, Power and Postfix to Primary, which
// returns to Ternary inside brackets. Each step returns an index into p_.nodes, not a pointer,
// because the vector may move its nodes as it grows. Operands are added before the node that uses
// them.
class Parser {
 public:
  Parser(std::vector<Token> toks, Expression::Impl& p) : toks_(std::move(toks)), p_(p) {}

  Result<std::uint32_t> Parse() {
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t root, Ternary());
    // The whole source must be used up: in `a b` the expression ends after a, and b is reported.
    if (Peek().kind != Tok::kEnd) return Fail(SyntaxError("unexpected " + Shown(Peek()), Peek().pos));
    return root;
  }

 private:
  const Token& Peek() const { return toks_[at_]; }
  // Stays on the closing kEnd token however often it is called, so Peek always has a token to
  // return.
  const Token& Next() { return toks_[at_ < toks_.size() - 1 ? at_++ : at_]; }
  bool IsPunct(std::string_view s) const { return Peek().kind == Tok::kPunct && Peek().text == s; }
  static std::string Shown(const Token& t) {
    switch (t.kind) {
      case Tok::kEnd:
        return "end of expression";
      case Tok::kString:
        return "text";
      case Tok::kInt:
      case Tok::kFloat:
        return "number";
      default:
        return "'" + t.text + "'";
    }
  }
  Status Expect(std::string_view s) {
    if (!IsPunct(s)) {
      return Fail(SyntaxError("expected '" + std::string(s) + "', found " + Shown(Peek()), Peek().pos));
    }
    Next();
    return {};
  }

  // Depth of brackets, unary operators, ** and ?: being parsed.
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) { ++p_.depth_; }
    // Undone on every way out, early error returns included, so brackets side by side do not add
    // up: (a) + (b) reaches depth 1 and ((a)) reaches 2.
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    Status Check(std::uint32_t pos) const {
      if (p_.depth_ > p_.p_.limits.max_nesting) return Fail(Error("expression nested too deeply" + internal::At(pos)));
      return {};
    }

   private:
    Parser& p_;
  };

  Result<std::uint32_t> Add(Node n) {
    // Folded operands remain in the table and count too, so the bound limits compile work as well
    // as the finished program.
    if (p_.nodes.size() >= p_.limits.max_nodes) return Fail(Error("expression too large" + internal::At(n.pos)));
    p_.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(p_.nodes.size() - 1);
  }
  bool IsConst(std::uint32_t i) const { return p_.nodes[i].op == Op::kConst; }

  // Adds `n`; when every operand is a constant and evaluating it succeeds,
  // the node is replaced by its value (a failure is left for run time: an
  // operand that is never reached must not fail the compile).
  Result<std::uint32_t> AddFolded(Node n) {
    bool all_const = true;
    for (std::uint32_t k : n.kids) all_const = all_const && IsConst(k);
    // A member access carries its name in the node itself; only an index has an expression that
    // may vary.
    for (const Access& a : n.path) all_const = all_const && (a.member || IsConst(a.kid));
    std::uint32_t pos = n.pos;
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t id, Add(std::move(n)));
    if (!all_const) return id;
    static const vars::Variables kNone;
    // For 2 + 3 the chain node evaluates to 5 and becomes that constant. 1 / 0 fails here, keeps
    // its node and reports the error when evaluated. No variables are needed, as no operand reads
    // one.
    Result<internal::Ref> r = internal::EvalNode(p_, id, kNone);
    if (!r) return id;
    Value v = std::move(*r).Take();
    // The folded operands stay in the table unused; the node becomes the value.
    Node c;
    c.op = Op::kConst;
    c.pos = pos;
    c.value = std::move(v);
    // Reusing the slot keeps `id` valid and adds no further node.
    p_.nodes[id] = std::move(c);
    return id;
  }

  Result<std::uint32_t> Ternary() {
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t cond, Binary(0));
    if (!IsPunct("?")) return cond;
    std::uint32_t pos = Peek().pos;
    Next();
    // Held while both branches are parsed. In a ? b : c ? d : e the second choice lies inside the
    // else branch, one level deeper, so long chains meet the nesting bound.
    Nest nest(*this);
    ZEVU_RETURN_IF_ERROR(nest.Check(pos));
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t yes, Ternary());
    ZEVU_RETURN_IF_ERROR(Expect(":"));
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t no, Ternary());
    // Both branches have been parsed by now, so a syntax error in the dropped one still fails the
    // compile. A constant that is not a boolean keeps its node, leaving the error to evaluation.
    if (IsConst(cond) && p_.nodes[cond].value.kind() == Value::Kind::kBool) {
      return p_.nodes[cond].value.as_bool() ? yes : no;
    }
    Node n;
    n.op = Op::kTernary;
    n.pos = pos;
    n.kids = {cond, yes, no};
    // Plain Add is enough: a constant boolean condition was settled above, and no other condition
    // can yield a constant.
    return Add(std::move(n));
  }

  // Reads one operand from the next tighter level, then gathers every operator of its own level.
  // In 1 + 2 * 3 the right side of + comes from the kMul level as 6, giving 7.
  Result<std::uint32_t> Binary(int level) {
    if (level == kLevels) return Unary();
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t first, Binary(level + 1));
    BinOp op{};
    // Without an operator the operand goes up unwrapped, so passing through all the levels adds no
    // nodes.
    if (!LevelOp(level, Peek(), &op)) return first;
    Node n;
    n.kids.push_back(first);
    n.pos = Peek().pos;
    // a - b + c becomes kids {a, b, c} with ops {-, +}: there is one kid more than operators, and
    // ops[k] stands between kids[k] and kids[k + 1].
    while (LevelOp(level, Peek(), &op)) {
      n.ops.push_back(op);
      n.op_pos.push_back(Peek().pos);
      Next();
      ZEVU_ASSIGN_OR_RETURN(std::uint32_t rhs, Binary(level + 1));
      n.kids.push_back(rhs);
    }
    switch (level) {
      case kOr:
        n.op = Op::kOr;
        break;
      case kAnd:
        n.op = Op::kAnd;
        break;
      case kCoalesce:
        n.op = Op::kCoalesce;
        break;
      default:
        n.op = Op::kChain;
        break;
    }
    if (n.op == Op::kChain) {
      // Constant patterns are compiled now, once.
      n.patterns.resize(n.ops.size());
      for (std::size_t k = 0; k < n.ops.size(); ++k) {
        if (n.ops[k] != BinOp::kMatch && n.ops[k] != BinOp::kNotMatch) continue;
        const Node& rhs = p_.nodes[n.kids[k + 1]];
        // A pattern that is not a constant text cannot be compiled yet, and its slot keeps its
        // default.
        if (rhs.op != Op::kConst || rhs.value.kind() != Value::Kind::kString) continue;
        // A bad constant pattern fails the compile even where evaluation would never reach it,
        // unlike a failed folding.
        ZEVU_ASSIGN_OR_RETURN(n.patterns[k], internal::CompilePattern(rhs.value.as_string(), p_.limits, n.op_pos[k]));
      }
    }
    // Folding takes the whole chain or nothing: 1 + 2 + x keeps its three operands.
    return AddFolded(std::move(n));
  }

  Result<std::uint32_t> Unary() {
    const Token& t = Peek();
    if (t.kind == Tok::kPunct && (t.text == "!" || t.text == "-" || t.text == "~")) {
      std::uint32_t pos = t.pos;
      UnOp op = t.text == "!" ? UnOp::kNot : t.text == "-" ? UnOp::kNeg : UnOp::kBitNot;
      Next();
      Nest nest(*this);
      ZEVU_RETURN_IF_ERROR(nest.Check(pos));
      // The operand includes any **, so -2 ** 2 is -(2 ** 2), or -4. Repeated operators such as
      // !!a recurse here, each one level deeper.
      ZEVU_ASSIGN_OR_RETURN(std::uint32_t operand, Unary());
      Node n;
      n.op = Op::kUnary;
      n.un = op;
      n.pos = pos;
      n.kids = {operand};
      return AddFolded(std::move(n));
    }
    return Power();
  }

  Result<std::uint32_t> Power() {
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t base, Postfix());
    if (!IsPunct("**")) return base;
    std::uint32_t pos = Peek().pos;
    Next();
    Nest nest(*this);
    ZEVU_RETURN_IF_ERROR(nest.Check(pos));
    // Going through Unary leads back to Power, so 2 ** 3 ** 2 computes 3 ** 2 = 9 first and then 2
    // ** 9 = 512.
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t exp, Unary());  // right to left: 2 ** -1, 2 ** 3 ** 2
    Node n;
    n.op = Op::kPow;
    n.pos = pos;
    n.kids = {base, exp};
    return AddFolded(std::move(n));
  }

  Result<std::uint32_t> Postfix() {
    ZEVU_ASSIGN_OR_RETURN(std::uint32_t base, Primary());
    std::vector<Access> path;
    while (true) {
      if (IsPunct(".")) {
        Access a;
        a.pos = Peek().pos;
        Next();
        // Any identifier token will do, reserved words included; a number after the point is
        // refused.
        if (Peek().kind != Tok::kIdent) return Fail(SyntaxError("expected a member name after '.'", Peek().pos));
        a.name = Next().text;
        path.push_back(std::move(a));
        continue;
      }
      if (IsPunct("[")) {
        Access a;
        a.member = false;
        a.pos = Peek().pos;
        Next();
        // Lives for one index only, so a[0][1] stays at depth 1 while a[b[0]] reaches 2.
        Nest nest(*this);
        ZEVU_RETURN_IF_ERROR(nest.Check(a.pos));
        ZEVU_ASSIGN_OR_RETURN(a.kid, Ternary());
        ZEVU_RETURN_IF_ERROR(Expect("]"));
        path.push_back(std::move(a));
        continue;
      }
      // Primary has already consumed the calls to len and date, so a bracket here follows a
      // finished operand, as in a.b(1).
      if (IsPunct("(")) return Fail(SyntaxError("only len and date can be called", Peek().pos));
      break;
    }
    if (path.empty()) return base;
    Node n;
    n.op = Op::kPath;
    n.pos = path.front().pos;
    n.kids = {base};
    n.path = std::move(path);
    // The whole run of accesses is one node, so a.b["c"].d adds a path of three entries and no
    // depth.
    return AddFolded(std::move(n));
  }

  Result<std::uint32_t> Primary() {
    // A copy, so its text can be moved into the node while the token list stays intact.
    Token t = Next();
    Node n;
    n.pos = t.pos;
    switch (t.kind) {
      case Tok::kEnd:
        return Fail(SyntaxError("unexpected end of expression", t.pos));
      case Tok::kInt:
        n.value = Value(t.i);
        return Add(std::move(n));
      case Tok::kFloat:
        n.value = Value(t.d);
        return Add(std::move(n));
      case Tok::kString:
        n.value = Value(std::move(t.text));
        return Add(std::move(n));
      case Tok::kIdent: {
        if (t.text == "true" || t.text == "false") {
          n.value = Value(t.text == "true");
          return Add(std::move(n));
        }
        // Literals set at most the value, so a new Node has to start out as a constant holding
        // nil.
        if (t.text == "nil" || t.text == "null") return Add(std::move(n));
        if (t.text == "in") return Fail(SyntaxError("unexpected 'in'", t.pos));
        // Must come before the name is taken as a variable; the bracket itself is left for Call to
        // consume.
        if (IsPunct("(")) return Call(t);
        n.op = Op::kVar;
        n.name = std::move(t.text);
        return Add(std::move(n));
      }
      case Tok::kPunct:
        break;
    }
    Nest nest(*this);
    ZEVU_RETURN_IF_ERROR(nest.Check(t.pos));
    if (t.text == "(") {
      ZEVU_ASSIGN_OR_RETURN(std::uint32_t inner, Ternary());
      ZEVU_RETURN_IF_ERROR(Expect(")"));
      // Round brackets leave no node behind: the shape of the tree already holds the grouping.
      return inner;
    }
    if (t.text == "[") {
      n.op = Op::kList;
      // The test for "]" after each comma allows a trailing one, as in [1, 2,]. A comma with no
      // element before it fails in Ternary.
      while (!IsPunct("]")) {
        ZEVU_ASSIGN_OR_RETURN(std::uint32_t e, Ternary());
        n.kids.push_back(e);
        if (!IsPunct(",")) break;
        Next();
      }
      ZEVU_RETURN_IF_ERROR(Expect("]"));
      return AddFolded(std::move(n));
    }
    if (t.text == "{") {
      n.op = Op::kObject;
      while (!IsPunct("}")) {
        const Token& k = Peek();
        if (k.kind != Tok::kIdent && k.kind != Tok::kString) {
          return Fail(SyntaxError("expected a member name, found " + Shown(k), k.pos));
        }
        // keys and kids grow in step, so the value of keys[k] is kids[k]. A repeated name is not
        // refused here.
        n.keys.push_back(Next().text);
        ZEVU_RETURN_IF_ERROR(Expect(":"));
        ZEVU_ASSIGN_OR_RETURN(std::uint32_t e, Ternary());
        n.kids.push_back(e);
        if (!IsPunct(",")) break;
        Next();
      }
      ZEVU_RETURN_IF_ERROR(Expect("}"));
      return AddFolded(std::move(n));
    }
    return Fail(SyntaxError("unexpected " + Shown(t), t.pos));
  }

  Result<std::uint32_t> Call(const Token& name) {
    Node n;
    n.op = Op::kCall;
    n.pos = name.pos;
    if (name.text == "len") {
      n.fn = Fn::kLen;
    } else if (name.text == "date") {
      n.fn = Fn::kDate;
    } else {
      return Fail(Error("unknown function " + name.text + internal::At(name.pos)));
    }
    Next();  // (
    Nest nest(*this);
    ZEVU_RETURN_IF_ERROR(nest.Check(name.pos));
    while (!IsPunct(")")) {
      ZEVU_ASSIGN_OR_RETURN(std::uint32_t a, Ternary());
      n.kids.push_back(a);
      if (!IsPunct(",")) break;
      Next();
    }
    ZEVU_RETURN_IF_ERROR(Expect(")"));
    // Counted after all arguments are parsed, so that the message can give their number: len()
    // reports 0 and len(1, 2) reports 2.
    if (n.kids.size() != 1) {
      return Fail(Error(name.text + ": expected 1 argument, got " + std::to_string(n.kids.size())));
    }
    // A call on a constant disappears: len("abc") is stored as the number 3.
    return AddFolded(std::move(n));
  }

  std::vector<Token> toks_;
  std::size_t at_ = 0;
  int depth_ = 0;
  // Borrowed from Compile, which must keep it alive and unshared while parsing adds nodes.
  Expression::Impl& p_;
};

}  // namespace

Result<Expression> Expression::Compile(std::string_view source, const ExpressionLimits& limits) {
  // Tested before any copying or lexing, so an oversized source costs nothing; a source of exactly
  // max_source bytes is accepted.
  if (source.size() > limits.max_source) return Fail("expression too long");
  auto impl = std::make_shared<Impl>();
  impl->source = std::string(source);
  // Set before parsing starts, because the parser reads its node, depth and pattern bounds from
  // here.
  impl->limits = limits;
  ZEVU_ASSIGN_OR_RETURN(std::vector<Token> toks, Lex(source));
  Parser parser(std::move(toks), *impl);
  ZEVU_ASSIGN_OR_RETURN(impl->root, parser.Parse());
  // From here on the program is reachable only as const, which is what lets copies of the
  // Expression share it between threads. After an error above, the half-built program is simply
  // dropped.
  return Expression(std::move(impl));
}

}  // namespace zevu::workflow::engine
