// Evaluation of compiled expressions (the semantics are listed in expr.h).
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "libs/workflow/engine/expr_internal.h"

namespace zevu::workflow::engine::internal {
namespace {

using Kind = Value::Kind;

// The message and the column suffix are joined here, so a caller passes only the bare text. For
// example "integer overflow" with position 7 becomes "integer overflow (at column 7)".
Error OpError(std::string text, std::uint32_t pos) { return Error(text + At(pos)); }

// Gives the spelling used in error messages. The switch has no default case, so a compiler with
// switch warnings on can point out a new operator that lacks a spelling.
std::string_view BinText(BinOp op) {
  switch (op) {
    case BinOp::kAdd:
      return "+";
    case BinOp::kSub:
      return "-";
    case BinOp::kMul:
      return "*";
    case BinOp::kDiv:
      return "/";
    case BinOp::kMod:
      return "%";
    case BinOp::kPow:
      return "**";
    case BinOp::kBitAnd:
      return "&";
    case BinOp::kBitOr:
      return "|";
    case BinOp::kBitXor:
      return "^";
    case BinOp::kShl:
      return "<<";
    case BinOp::kShr:
      return ">>";
    case BinOp::kEq:
      return "==";
    case BinOp::kNe:
      return "!=";
    case BinOp::kLt:
      return "<";
    case BinOp::kLe:
      return "<=";
    case BinOp::kGt:
      return ">";
    case BinOp::kGe:
      return ">=";
    case BinOp::kMatch:
      return "=~";
    case BinOp::kNotMatch:
      return "!~";
    case BinOp::kIn:
      return "in";
  }
  return "?";
}

// Builds the type error from the two kinds and never from the values, so operand contents stay out
// of the message.
Error Invalid(BinOp op, const Value& a, const Value& b, std::uint32_t pos) {
  return OpError("invalid operation: " + std::string(vars::KindName(a.kind())) + " " + std::string(BinText(op)) + " " +
                     std::string(vars::KindName(b.kind())),
                 pos);
}

bool IsNumber(const Value& v) { return v.kind() == Kind::kInt || v.kind() == Kind::kFloat; }

// A whole number: an integer, or a double with a whole value inside the
// integer range.
bool AsWhole(const Value& v, std::int64_t* out) {
  if (v.kind() == Kind::kInt) {
    *out = v.as_int();
    return true;
  }
  if (v.kind() == Kind::kFloat) {
    double d = v.as_float();
    // The range test must come before the cast, because converting an out-of-range double to int64
    // is undefined. The upper bound is exclusive since 2^63 does not fit, while -2^63 does. The
    // negated form also rejects NaN, for which both comparisons are false. So 3.0 gives 3, while
    // 3.5 and 1e300 are refused.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return false;
    *out = static_cast<std::int64_t>(d);
    return true;
  }
  return false;
}

// -1, 0, 1, or 2 when unordered (a NaN).
int NumCompare(const Value& a, const Value& b) {
  if (a.kind() == Kind::kInt && b.kind() == Kind::kInt) {
    return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  }
  // long double holds every int64 exactly.
  long double x = a.kind() == Kind::kInt ? static_cast<long double>(a.as_int()) : a.as_float();
  long double y = b.kind() == Kind::kInt ? static_cast<long double>(b.as_int()) : b.as_float();
  // Without this test a NaN would fail both comparisons below and come out as 0, which callers
  // read as equal.
  if (std::isnan(x) || std::isnan(y)) return 2;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Equality never fails: values of different kinds are simply unequal, so string "1" differs from
// integer 1. Numbers are the exception and compare across int and float, so 1 equals 1.0, also
// when nested in lists or objects. A NaN equals nothing, so a list holding one differs even from
// itself.
bool Equal(const Value& a, const Value& b) {
  if (IsNumber(a) && IsNumber(b)) return NumCompare(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Kind::kString:
    case Kind::kBytes:
      return a.as_string() == b.as_string();
    case Kind::kTime:
      return a.as_time().time.SameInstant(b.as_time().time);
    case Kind::kList: {
      const vars::List& x = a.as_list();
      const vars::List& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::kObject: {
      const vars::Object& x = a.as_object();
      const vars::Object& y = b.as_object();
      if (x.size() != y.size()) return false;
      // Both objects are walked in lockstep, which relies on equal key sets being iterated in the
      // same order. The size check above keeps j from running past the end of y.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !Equal(i->second, j->second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Linear-time substring search (Knuth-Morris-Pratt for long needles, so a
// hostile pair of texts cannot cost their product).
bool Contains(std::string_view hay, std::string_view needle) {
  // With at most 32 bytes of needle the plain search does bounded work per position, so no table
  // is built. An empty needle is found in every text.
  if (needle.size() <= 32) return hay.find(needle) != std::string_view::npos;
  if (needle.size() > hay.size()) return false;
  // fail[i] is the length of the longest proper prefix of the needle that also ends at i. For
  // "aabaa" the table is 0, 1, 0, 1, 2, so after a mismatch the scan resumes from a shorter match
  // and never rereads the text.
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    // Returning at once on a full match also keeps needle[k] in bounds, since k never enters the
    // next round equal to the needle size.
    if (k == needle.size()) return true;
  }
  return false;
}

// Handles the operators that produce new values. The non-numeric pairs (text, lists, times) are
// tried first, then both operands must be numbers, and what remains after the arithmetic cases
// needs whole numbers. Every result is an owned value, so it does not depend on the lifetime of a
// or b.
Result<Ref> Arith(BinOp op, const Value& a, const Value& b, std::uint32_t pos, const ExpressionLimits& lim) {
  if (op == BinOp::kAdd) {
    if (a.kind() == Kind::kString && b.kind() == Kind::kString) {
      // The size is checked before anything is allocated, so an expression that keeps doubling a
      // text stops at max_built. The limit counts bytes here and elements for lists.
      if (a.as_string().size() + b.as_string().size() > lim.max_built) return Fail(OpError("text too long", pos));
      std::string s;
      s.reserve(a.as_string().size() + b.as_string().size());
      s.append(a.as_string()).append(b.as_string());
      return Ref(Value(std::move(s)));
    }
    if (a.kind() == Kind::kList && b.kind() == Kind::kList) {
      if (a.as_list().size() + b.as_list().size() > lim.max_built) return Fail(OpError("list too long", pos));
      vars::List l = a.as_list();
      l.insert(l.end(), b.as_list().begin(), b.as_list().end());
      return Ref(Value(std::move(l)));
    }
  }
  if (op == BinOp::kSub && a.kind() == Kind::kTime && b.kind() == Kind::kTime) {
    const json::Time& x = a.as_time().time;
    const json::Time& y = b.as_time().time;
    // The nanosecond difference may be negative and corrects the whole seconds: 10.25 s minus 9.75
    // s is 1 + (-0.5) = 0.5.
    double secs = static_cast<double>(x.seconds - y.seconds) + (x.nanos - y.nanos) / 1e9;
    return Ref(Value(secs));
  }
  // From here on both operands are numbers. Mixed pairs such as a string plus an integer, or a
  // time minus a number, end here, as nothing is converted implicitly.
  if (!IsNumber(a) || !IsNumber(b)) return Fail(Invalid(op, a, b, pos));
  switch (op) {
    case BinOp::kAdd:
    case BinOp::kSub:
    case BinOp::kMul: {
      if (a.kind() == Kind::kInt && b.kind() == Kind::kInt) {
        std::int64_t r = 0;
        // The builtins report overflow instead of running into undefined signed arithmetic. Two
        // integers therefore give an exact integer or an error, and never turn into a double
        // silently.
        bool over = op == BinOp::kAdd   ? __builtin_add_overflow(a.as_int(), b.as_int(), &r)
                    : op == BinOp::kSub ? __builtin_sub_overflow(a.as_int(), b.as_int(), &r)
                                        : __builtin_mul_overflow(a.as_int(), b.as_int(), &r);
        if (over) return Fail(OpError("integer overflow", pos));
        return Ref(Value(r));
      }
      double x = a.as_double();
      double y = b.as_double();
      return Ref(Value(op == BinOp::kAdd ? x + y : op == BinOp::kSub ? x - y : x * y));
    }
    case BinOp::kDiv: {
      double y = b.as_double();
      // Division works in doubles even for two integers, so 7 / 2 is 3.5 and 6 / 2 is the float 3.
      // The test also catches -0.0, which compares equal to 0.
      if (y == 0) return Fail(OpError("division by zero", pos));
      return Ref(Value(a.as_double() / y));
    }
    case BinOp::kPow:
      // The result is a float even for integer operands: 2 ** 3 gives 8.0. A result too large for
      // a double becomes infinity, not an overflow error.
      return Ref(Value(std::pow(a.as_double(), b.as_double())));
    default:
      break;
  }
  // Integer operators.
  std::int64_t x = 0;
  std::int64_t y = 0;
  // Floats with a whole value are accepted, so 7.0 % 4 works and gives the integer 3.
  if (!AsWhole(a, &x) || !AsWhole(b, &y)) {
    return Fail(OpError("invalid operation: " + std::string(BinText(op)) + " needs whole numbers", pos));
  }
  switch (op) {
    case BinOp::kMod:
      if (y == 0) return Fail(OpError("division by zero", pos));
      // Any integer modulo -1 is 0, but computing the smallest int64 % -1 overflows in C++ and can
      // trap, so the division is skipped. Other remainders take the sign of the left operand: -7 %
      // 3 is -1.
      if (y == -1) return Ref(Value(std::int64_t{0}));
      return Ref(Value(x % y));
    case BinOp::kBitAnd:
      return Ref(Value(x & y));
    case BinOp::kBitOr:
      return Ref(Value(x | y));
    case BinOp::kBitXor:
      return Ref(Value(x ^ y));
    case BinOp::kShl:
    case BinOp::kShr:
      // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++, so such
      // counts are refused first.
      if (y < 0 || y > 63) return Fail(OpError("shift count out of range", pos));
      // Shifting as unsigned drops the high bits without signed overflow. Unlike multiplication, a
      // left shift thus reports no overflow: 1 << 63 gives the smallest int64.
      if (op == BinOp::kShl) return Ref(Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y)));
      return Ref(Value(x >> y));
    default:
      return Fail(Invalid(op, a, b, pos));
  }
}

// Reduces each supported pair to a three-way result c, which the operator then tests against 0.
// Pairs of other kinds are an error here, while Equal just calls them different.
Result<bool> Order(BinOp op, const Value& a, const Value& b, std::uint32_t pos) {
  int c = 0;
  if (IsNumber(a) && IsNumber(b)) {
    c = NumCompare(a, b);
    // All four operators give false for a NaN, so for such operands a >= b is not the negation of
    // a < b.
    if (c == 2) return false;  // NaN: unordered
  } else if (a.kind() == Kind::kString && b.kind() == Kind::kString) {
    // Text is ordered by bytes, not by locale or numeric value: "10" sorts before "9", and "Z"
    // before "a".
    int r = a.as_string().compare(b.as_string());
    c = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else if (a.kind() == Kind::kTime && b.kind() == Kind::kTime) {
    const json::Time& x = a.as_time().time;
    const json::Time& y = b.as_time().time;
    c = x.seconds != y.seconds ? (x.seconds < y.seconds ? -1 : 1)
                               : (x.nanos < y.nanos ? -1 : (x.nanos > y.nanos ? 1 : 0));
  } else {
    return Fail(Invalid(op, a, b, pos));
  }
  switch (op) {
    case BinOp::kLt:
      return c < 0;
    case BinOp::kLe:
      return c <= 0;
    case BinOp::kGt:
      return c > 0;
    default:
      return c >= 0;
  }
}

// The kind of the right side picks the meaning: element of a list, key of an object, or substring
// of a text. A null container holds nothing and gives false for any left operand, without a type
// check.
Result<bool> In(const Value& a, const Value& b, std::uint32_t pos) {
  switch (b.kind()) {
    case Kind::kNull:
      return false;
    case Kind::kList:
      for (const Value& e : b.as_list()) {
        // Elements are compared with Equal, so 1 is found in [1.0], and a left operand of any kind
        // is allowed.
        if (Equal(a, e)) return true;
      }
      return false;
    case Kind::kObject:
      if (a.kind() != Kind::kString) return Fail(Invalid(BinOp::kIn, a, b, pos));
      return b.Find(a.as_string()) != nullptr;
    case Kind::kString:
      if (a.kind() != Kind::kString) return Fail(Invalid(BinOp::kIn, a, b, pos));
      return Contains(b.as_string(), a.as_string());
    default:
      return Fail(Invalid(BinOp::kIn, a, b, pos));
  }
}

// Applies operator k of a chain node to operands that are already evaluated. The index k is shared
// by ops, op_pos and patterns, so these must stay aligned.
Result<Ref> Binary(const Expression::Impl& p, const Node& n, std::size_t k, const Value& a, const Value& b) {
  BinOp op = n.ops[k];
  std::uint32_t pos = n.op_pos[k];
  switch (op) {
    case BinOp::kEq:
      return Ref(Value(Equal(a, b)));
    case BinOp::kNe:
      return Ref(Value(!Equal(a, b)));
    case BinOp::kLt:
    case BinOp::kLe:
    case BinOp::kGt:
    case BinOp::kGe: {
      ZEVU_ASSIGN_OR_RETURN(bool r, Order(op, a, b, pos));
      return Ref(Value(r));
    }
    case BinOp::kIn: {
      ZEVU_ASSIGN_OR_RETURN(bool r, In(a, b, pos));
      return Ref(Value(r));
    }
    case BinOp::kMatch:
    case BinOp::kNotMatch: {
      if (a.kind() != Kind::kString || b.kind() != Kind::kString) return Fail(Invalid(op, a, b, pos));
      // A pattern compiled ahead is used when slot k has one. Otherwise, with no slot or an empty
      // one, the right operand is compiled on each evaluation, and a bad pattern then fails at
      // this point.
      std::shared_ptr<const re2::RE2> re = k < n.patterns.size() ? n.patterns[k] : nullptr;
      if (!re) {
        ZEVU_ASSIGN_OR_RETURN(re, CompilePattern(b.as_string(), p.limits, pos));
      }
      // The match is unanchored: "b" matches "abc" unless the pattern itself uses ^ or $.
      bool m = re2::RE2::PartialMatch(a.as_string(), *re);
      return Ref(Value(op == BinOp::kMatch ? m : !m));
    }
    default:
      return Arith(op, a, b, pos, p.limits);
  }
}

// Characters (code points) of UTF-8 text; an invalid byte counts as one.
std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, and 0 marks a byte that cannot start one. 0xC3
    // announces two bytes, so the pair C3 A9 counts as one character.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length check comes before the continuation bytes are read, so a sequence cut off at the
    // end of the text is not read past it. The loop header still adds one to n on continue.
    if (len == 0 || i + len > s.size()) {
      ++i;
      continue;
    }
    bool ok = true;
    for (std::size_t j = 1; j < len; ++j) {
      if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) ok = false;
    }
    i += ok ? len : 1;
  }
  return n;
}

Result<Ref> Len(const Value& v) {
  std::size_t n = 0;
  switch (v.kind()) {
    case Kind::kNull:
      n = 0;
      break;
    case Kind::kList:
      n = v.as_list().size();
      break;
    case Kind::kObject:
      n = v.as_object().size();
      break;
    case Kind::kString:
      n = CodePoints(v.as_string());
      break;
    case Kind::kBytes:
      n = v.as_string().size();
      break;
    default:
      // Kinds without a size of their own are measured by the number of characters in their plain
      // text form, so this function never fails.
      n = CodePoints(vars::PlainForm(v));
      break;
  }
  // The length is a float. It still equals the matching integer and works as a list index, because
  // Equal and AsWhole accept whole floats, but adding an integer to it gives a float.
  return Ref(Value(static_cast<double>(n)));
}

// Days from 1970-01-01 to a civil date, negative before it. Years are counted from March so that
// the leap day falls at the end of the year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy
// 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds toward zero, so negative years are shifted by 399 first to round down.
  // This keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Result<Ref> DateOf(const Value& v, std::uint32_t pos) {
  switch (v.kind()) {
    case Kind::kTime:
      return Ref(v);
    case Kind::kInt:
    case Kind::kFloat: {
      double s = v.as_double();
      // NaN, infinity and large values must be stopped before the cast to int64 below.
      if (!std::isfinite(s) || std::fabs(s) > 253402300799.0) return Fail(OpError("date: value out of range", pos));
      // Rounding down keeps the nanoseconds non-negative before the epoch: -1.5 becomes second -2
      // plus 500000000 ns.
      double whole = std::floor(s);
      json::Time t;
      t.seconds = static_cast<std::int64_t>(whole);
      t.nanos = static_cast<std::int32_t>(std::lround((s - whole) * 1e9));
      // Rounding can reach a full second: 0.9999999999 gives 1000000000 ns, which is carried so
      // that nanos stays below one second.
      if (t.nanos >= 1000000000) {
        t.seconds += 1;
        t.nanos -= 1000000000;
      }
      return Ref(Value::Time(t));
    }
    case Kind::kString: {
      const std::string& s = v.as_string();
      // The complete form is tried first, so a zone written in the text wins over the UTC
      // fallbacks below.
      if (auto t = json::Time::Parse(s)) return Ref(Value::Time(*t));
      // A date alone, or a date and a time without zone: UTC.
      if (s.size() == 10) {
        if (auto d = json::Date::Parse(s)) {
          json::Time t;
          t.seconds = DaysFromCivil(d->year, static_cast<unsigned>(d->month), static_cast<unsigned>(d->day)) * 86400;
          return Ref(Value::Time(t));
        }
      } else if (s.size() >= 19 && (s[10] == ' ' || s[10] == 'T')) {
        // The text is rewritten into the complete form and parsed again: "2024-05-01 12:30:00"
        // becomes "2024-05-01T12:30:00Z".
        std::string z = s;
        z[10] = 'T';
        z += 'Z';
        if (auto t = json::Time::Parse(z)) return Ref(Value::Time(*t));
      }
      // Only the first 64 bytes are quoted, so a long input does not end up whole in the error.
      return Fail(OpError("date: cannot parse \"" + s.substr(0, 64) + "\"", pos));
    }
    default:
      return Fail(OpError("date: cannot make a date of " + std::string(vars::KindName(v.kind())), pos));
  }
}

// The member or element `key` of `base` as a Ref: borrowed when the base
// is, else a copy (the base's storage goes away with it).
Ref Child(const Ref& base, const Value* child) {
  // A null pointer means the key was not found. It yields the same empty Ref as an unknown
  // variable, not an error.
  if (child == nullptr) return Ref();
  if (base.borrowed()) return Ref::Borrow(child);
  return Ref(*child);
}

}  // namespace

std::string At(std::uint32_t pos) { return " (at column " + std::to_string(pos) + ")"; }

// Compiles under the given limits and reports failures as an Error at pos. The length is checked
// before RE2 sees the text, and its memory budget is capped as well.
Result<std::shared_ptr<const re2::RE2>> CompilePattern(std::string_view pattern, const ExpressionLimits& limits,
                                                       std::uint32_t pos) {
  if (pattern.size() > limits.max_pattern) return Fail(OpError("pattern too long", pos));
  re2::RE2::Options opts;
  // RE2 would otherwise write a bad pattern to the log. The caller gets the reason through
  // re->error() instead.
  opts.set_log_errors(false);
  opts.set_max_mem(static_cast<int64_t>(limits.max_regex_memory));
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  // RE2 does not throw on a bad pattern, so ok() has to be checked before the object is handed out
  // for matching.
  if (!re->ok()) return Fail(OpError("invalid pattern: " + re->error(), pos));
  return re;
}

// Evaluates node i by recursing into its children, which are indexes into p.nodes. Constants and
// variables are borrowed to avoid copies, so p and vars must outlive the returned Ref and stay
// unchanged meanwhile. Computed results are owned. The first error ends the whole evaluation.
Result<Ref> EvalNode(const Expression::Impl& p, std::uint32_t i, const vars::Variables& vars) {
  const Node& n = p.nodes[i];
  switch (n.op) {
    case Op::kConst:
      return Ref::Borrow(&n.value);
    case Op::kVar: {
      auto it = vars.find(n.name);
      if (it == vars.end()) return Ref();
      return Ref::Borrow(&it->second);
    }
    case Op::kPath: {
      ZEVU_ASSIGN_OR_RETURN(Ref cur, EvalNode(p, n.kids[0], vars));
      for (const Access& a : n.path) {
        const Value& base = cur.get();
        if (a.member) {
          // Null passes through: cur stays null for the remaining steps, so a.b.c gives null when
          // b is missing. Reading a member of any other non-object is an error.
          if (base.is_null()) continue;
          if (base.kind() != Kind::kObject) {
            return Fail(
                OpError("cannot read member " + a.name + " of " + std::string(vars::KindName(base.kind())), a.pos));
          }
          // base points into cur, so Child must finish its copy or borrow before cur is
          // overwritten. It does, since the new Ref is built before the assignment.
          cur = Child(cur, base.Find(a.name));
          continue;
        }
        // The key is evaluated before the null check, so an error inside the brackets is reported
        // even when the base is null.
        ZEVU_ASSIGN_OR_RETURN(Ref key, EvalNode(p, a.kid, vars));
        const Value& k = key.get();
        if (base.is_null()) continue;
        if (base.kind() == Kind::kObject) {
          if (k.kind() != Kind::kString) {
            return Fail(OpError("cannot index map with " + std::string(vars::KindName(k.kind())), a.pos));
          }
          cur = Child(cur, base.Find(k.as_string()));
          continue;
        }
        if (base.kind() == Kind::kList) {
          std::int64_t idx = 0;
          if (!AsWhole(k, &idx)) {
            return Fail(OpError("cannot index list with " + std::string(vars::KindName(k.kind())), a.pos));
          }
          const vars::List& l = base.as_list();
          // A list index outside the range is an error, whereas a missing map key gives null.
          // Negative indexes do not count from the end. The sign is tested first, because the
          // unsigned cast would turn -1 into a huge number.
          if (idx < 0 || static_cast<std::uint64_t>(idx) >= l.size()) {
            return Fail(
                OpError("index " + std::to_string(idx) + " out of range [0, " + std::to_string(l.size()) + ")", a.pos));
          }
          cur = Child(cur, &l[static_cast<std::size_t>(idx)]);
          continue;
        }
        return Fail(OpError("cannot index " + std::string(vars::KindName(base.kind())), a.pos));
      }
      return cur;
    }
    case Op::kList: {
      vars::List l;
      l.reserve(n.kids.size());
      for (std::uint32_t k : n.kids) {
        ZEVU_ASSIGN_OR_RETURN(Ref e, EvalNode(p, k, vars));
        l.push_back(std::move(e).Take());
      }
      return Ref(Value(std::move(l)));
    }
    case Op::kObject: {
      vars::Object o;
      for (std::size_t k = 0; k < n.kids.size(); ++k) {
        ZEVU_ASSIGN_OR_RETURN(Ref e, EvalNode(p, n.kids[k], vars));
        // Values are evaluated in order and a repeated key keeps the last one, though the earlier
        // value is still evaluated and may fail.
        o.insert_or_assign(n.keys[k], std::move(e).Take());
      }
      return Ref(Value(std::move(o)));
    }
    case Op::kCall: {
      ZEVU_ASSIGN_OR_RETURN(Ref a, EvalNode(p, n.kids[0], vars));
      if (n.fn == Fn::kLen) return Len(a.get());
      return DateOf(a.get(), n.pos);
    }
    case Op::kUnary: {
      ZEVU_ASSIGN_OR_RETURN(Ref a, EvalNode(p, n.kids[0], vars));
      const Value& v = a.get();
      switch (n.un) {
        case UnOp::kNot:
          // There is no truthiness: 0, null and an empty text are errors here, as in the
          // conditions of &&, || and ?: below.
          if (v.kind() != Kind::kBool)
            return Fail(OpError("invalid operation: ! " + std::string(vars::KindName(v.kind())), n.pos));
          return Ref(Value(!v.as_bool()));
        case UnOp::kNeg:
          if (v.kind() == Kind::kInt) {
            // The smallest int64 has no positive counterpart, so negating it would overflow.
            if (v.as_int() == std::numeric_limits<std::int64_t>::min()) return Fail(OpError("integer overflow", n.pos));
            return Ref(Value(-v.as_int()));
          }
          if (v.kind() == Kind::kFloat) return Ref(Value(-v.as_float()));
          return Fail(OpError("invalid operation: - " + std::string(vars::KindName(v.kind())), n.pos));
        case UnOp::kBitNot: {
          std::int64_t x = 0;
          if (!AsWhole(v, &x))
            return Fail(OpError("invalid operation: ~ " + std::string(vars::KindName(v.kind())), n.pos));
          return Ref(Value(~x));
        }
      }
      return Ref();
    }
    // Folds operators from left to right, with one operand more than there are operators: 10 - 3 -
    // 2 becomes 7 and then 5. Both sides are evaluated before Binary runs, so there is no
    // short-circuit here.
    case Op::kChain: {
      ZEVU_ASSIGN_OR_RETURN(Ref acc, EvalNode(p, n.kids[0], vars));
      for (std::size_t k = 0; k < n.ops.size(); ++k) {
        ZEVU_ASSIGN_OR_RETURN(Ref rhs, EvalNode(p, n.kids[k + 1], vars));
        ZEVU_ASSIGN_OR_RETURN(acc, Binary(p, n, k, acc.get(), rhs.get()));
      }
      return acc;
    }
    case Op::kPow: {
      ZEVU_ASSIGN_OR_RETURN(Ref a, EvalNode(p, n.kids[0], vars));
      ZEVU_ASSIGN_OR_RETURN(Ref b, EvalNode(p, n.kids[1], vars));
      return Arith(BinOp::kPow, a.get(), b.get(), n.pos, p.limits);
    }
    case Op::kAnd:
    case Op::kOr: {
      // One loop serves both operators: || stops at the first true and && at the first false.
      // Operands after the stop are neither evaluated nor type-checked, so false && 3 is false
      // while true && 3 is an error.
      const bool stop_on = n.op == Op::kOr;
      for (std::size_t k = 0; k < n.kids.size(); ++k) {
        ZEVU_ASSIGN_OR_RETURN(Ref a, EvalNode(p, n.kids[k], vars));
        const Value& v = a.get();
        if (v.kind() != Kind::kBool) {
          // There is one operator position fewer than operands. The first operand is reported at
          // the first operator and operand k at the one before it, so k = 2 uses op_pos[1].
          std::uint32_t pos = k == 0 ? n.op_pos[0] : n.op_pos[k - 1];
          return Fail(OpError("invalid operation: " + std::string(stop_on ? "||" : "&&") + " needs booleans, got " +
                                  std::string(vars::KindName(v.kind())),
                              pos));
        }
        if (v.as_bool() == stop_on) return Ref(Value(stop_on));
      }
      return Ref(Value(!stop_on));
    }
    case Op::kCoalesce: {
      for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
        ZEVU_ASSIGN_OR_RETURN(Ref a, EvalNode(p, n.kids[k], vars));
        // Only null moves on to the next operand; false, 0 and empty text are kept. An error in an
        // operand is returned and does not count as null.
        if (!a.get().is_null()) return a;
      }
      // The last operand is returned as it is, so the result is null when all operands are null.
      return EvalNode(p, n.kids.back(), vars);
    }
    case Op::kTernary: {
      ZEVU_ASSIGN_OR_RETURN(Ref c, EvalNode(p, n.kids[0], vars));
      if (c.get().kind() != Kind::kBool) {
        return Fail(OpError(
            "invalid operation: ?: needs a boolean condition, got " + std::string(vars::KindName(c.get().kind())),
            n.pos));
      }
      // Only the chosen branch is evaluated, so an error in the other one never shows.
      return EvalNode(p, c.get().as_bool() ? n.kids[1] : n.kids[2], vars);
    }
  }
  return Ref();
}

}  // namespace zevu::workflow::engine::internal

namespace zevu::workflow::engine {

Result<vars::Value> Expression::Eval(const vars::Variables& vars) const {
  // The Ref may still point into vars or into the compiled nodes. Take turns it into a Value,
  // which is what the caller receives.
  ZEVU_ASSIGN_OR_RETURN(internal::Ref r, internal::EvalNode(*impl_, impl_->root, vars));
  return std::move(r).Take();
}

// Returns a reference into the shared implementation, valid only as long as that object lives.
const std::string& Expression::source() const { return impl_->source; }

}  // namespace zevu::workflow::engine
