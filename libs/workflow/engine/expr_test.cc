// The condition language: what each expression gives, written down as
// tables. The decisions the language makes (how integers and doubles mix,
// what a missing variable is, what `in` accepts, how dates compare, what
// nil does) are the rows below; expr.h says them in words.
#include "libs/workflow/engine/expr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zevu::workflow::engine {
namespace {

using vars::Value;

json::Time Utc(std::int64_t secs) {
  json::Time t;
  t.seconds = secs;
  return t;
}

vars::Variables TestVars() {
  vars::Variables v = *vars::VariablesFromJson(R"({
    "three": 3, "half": 0.5, "name": "Ann", "empty": "", "nothing": null, "yes": true,
    "order": {"id": "A-1", "total": 120.5, "lines": [{"sku": "x"}, {"sku": "y"}]},
    "items": [10, 20, 30], "pattern": "^A-\\d+$", "badPattern": "(",
    "code": "A-17", "status": "PAID"
  })");
  v["count"] = Value(std::int64_t{7});
  v["big"] = Value(std::int64_t{9223372036854775807});
  v["created"] = Value::Time(Utc(1714557600));  // 2024-05-01T10:00:00Z, as a database gives it
  v["blob"] = Value::Bytes("\x01\x02\x03");
  return v;
}

struct ExprRow {
  const char* expr;
  const char* want;  // the result as JSON (kind checked where `kind` is set), or "error: <part of the text>"
  int kind = -1;     // Value::Kind of the result, -1: not checked
};

constexpr int kInt = static_cast<int>(Value::Kind::kInt);
constexpr int kFloat = static_cast<int>(Value::Kind::kFloat);

void RunTable(const std::vector<ExprRow>& rows) {
  vars::Variables vars = TestVars();
  for (const ExprRow& r : rows) {
    SCOPED_TRACE(r.expr);
    std::string want = r.want;
    Result<Expression> e = Expression::Compile(r.expr);
    Result<Value> got = e ? e->Eval(vars) : Result<Value>(std::unexpected(e.error()));
    if (want.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(got.has_value()) << "gave " << vars::ToJson(*got).value_or("?");
      EXPECT_NE(got.error().message().find(want.substr(7)), std::string::npos) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    Result<std::string> j = vars::ToJson(*got);
    ASSERT_TRUE(j.has_value());
    EXPECT_EQ(*j, want);
    if (r.kind >= 0) {
      EXPECT_EQ(static_cast<int>(got->kind()), r.kind);
    }
  }
}

TEST(ExpressionTest, IntegersAndDoubles) {
  RunTable({
      {"1 + 2", "3", kInt},        // integers stay integers
      {"1 + 2.0", "3", kFloat},    // any double makes a double
      {"three + 1", "4", kFloat},  // numbers from JSON are doubles
      {"count * 2", "14", kInt},   // an integer variable (from a database) stays one
      {"7 / 2", "3.5", kFloat},    // / always divides exactly
      {"6 / 3", "2", kFloat},
      {"7 % 3", "1", kInt},
      {"7.0 % 3", "1", kInt},  // a double with a whole value counts as whole
      {"three % 2", "1", kInt},
      {"7.5 % 2", "error: needs whole numbers"},
      {"-7 % 3", "-1", kInt},  // the sign of the dividend
      {"2 ** 10", "1024", kFloat},
      {"-2 ** 2", "-4"},       // ** binds tighter than unary minus
      {"2 ** 3 ** 2", "512"},  // and groups to the right
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"10 - 2 - 3", "5"},   // left to right
      {"1 == 1.0", "true"},  // numbers compare by value
      {"three == 3", "true"},
      {"9007199254740993 == 9007199254740992.0", "false"},  // exactly, not through doubles
      {"0.1 + 0.2 == 0.3", "false"},                        // doubles are doubles
      {"big + 1", "error: integer overflow"},
      {"-big - 2", "error: integer overflow"},
      {"1 / 0", "error: division by zero"},
      {"1 % 0", "error: division by zero"},
      {"1.5 / 0.0", "error: division by zero"},
      {"5 & 3", "1"},
      {"5 | 3", "7"},
      {"5 ^ 3", "6"},
      {"~0", "-1"},
      {"1 << 3", "8"},
      {"-16 >> 2", "-4"},
      {"1 << 64", "error: shift count out of range"},
      {"1.5 & 1", "error: needs whole numbers"},
      {"1.5e3", "1500", kFloat},
      {"99999999999999999999", "error: integer out of range"},
  });
}

TEST(ExpressionTest, MissingVariablesAndNil) {
  RunTable({
      {"missing", "null"},  // a name that is not set is nil
      {"missing == nil", "true"},
      {"nothing == nil", "true"},  // a variable holding null too
      {"missing ?? 5", "5"},
      {"nothing ?? 'none'", "\"none\""},
      {"false ?? 1", "false"},  // only nil is replaced
      {"empty ?? 1", "\"\""},
      {"missing ?? nothing ?? 3", "3"},
      {"missing ?? 1 + 1", "2"},      // ?? binds looser than arithmetic
      {"missing ?? 0 > 1", "false"},  // and tighter than comparison
      {"missing.field", "null"},      // a member of nil is nil
      {"missing.a.b.c ?? 'deep'", "\"deep\""},
      {"order.missing", "null"},                               // a missing member is nil
      {"missing > 1", "error: invalid operation: nil > int"},  // nil has no order
      {"missing + 1", "error: invalid operation: nil + int"},
      {"nil == 0", "false"},
      {"nil == ''", "false"},
      {"nil != false", "true"},
      {"null == nil", "true"},
      {"missing[0]", "null"},
  });
}

TEST(ExpressionTest, AccessAndIndexing) {
  RunTable({
      {"order.id", "\"A-1\""},
      {"order['id']", "\"A-1\""},
      {"order.lines[1].sku", "\"y\""},
      {"order.lines[1.0].sku", "\"y\""},
      {"items[0] + items[2]", "40"},
      {"items[3]", "error: index 3 out of range [0, 3)"},  // outside a list is an error, not nil
      {"items[-1]", "error: out of range"},
      {"items['a']", "error: cannot index list with string"},
      {"order[1]", "error: cannot index map with int"},
      {"name.first", "error: cannot read member first of string"},
      {"name[0]", "error: cannot index string"},
      {"[1, 2, 3][1]", "2"},
      {"{a: {b: 7}}.a.b", "7"},
      {"{a: 1, 'b c': 2, a: 3}", R"({"a":3,"b c":2})"},  // the last of repeated members
      {"[three, name, nothing]", R"([3,"Ann",null])"},
  });
}

TEST(ExpressionTest, ComparisonLogicAndChoice) {
  RunTable({
      {"'a' < 'b'", "true"},
      {"'B' < 'a'", "true"},                                   // texts order by bytes
      {"'10' > 9", "error: invalid operation: string > int"},  // no conversion
      {"'1' == 1", "false"},                                   // different kinds are unequal
      {"{a: 1} == {a: 1.0}", "true"},                          // element by element, numbers by value
      {"[1, [2]] == [1, [2.0]]", "true"},
      {"[1] == [1, 2]", "false"},
      {"blob == blob", "true"},
      {"status == 'PAID' && order.total >= 100", "true"},
      {"yes || missing > 1", "true"},  // the right side is not evaluated
      {"!yes && missing > 1", "false"},
      {"1 && true", "error: && needs booleans, got int"},
      {"yes && 'x'", "error: && needs booleans, got string"},
      {"!1", "error: invalid operation: ! int"},
      {"three > 1 ? 'big' : 'small'", "\"big\""},
      {"three > 5 ? 'big' : three > 2 ? 'mid' : 'small'", "\"mid\""},
      {"1 ? 2 : 3", "error: ?: needs a boolean condition, got int"},
      {"1 < 2 < 3", "error: invalid operation: bool < int"},
  });
}

TEST(ExpressionTest, TextsRegularExpressionsAndMembership) {
  RunTable({
      {"'a' + \"b\"", "\"ab\""},
      {"'a' + 1", "error: invalid operation: string + int"},
      {"[1] + [2, 3]", "[1,2,3]"},
      {"\"tab\\there\"", "\"tab\\there\""},
      {"`raw \\d`", "\"raw \\\\d\""},  // backquotes take the text as written
      {"'\\u00e9'", "\"é\""},
      {"code =~ '^A-\\d+$'", "true"},  // an unknown escape stays for the pattern
      {"code =~ pattern", "true"},     // a pattern from a variable
      {"code =~ 'b'", "false"},
      {"code !~ '^B'", "true"},
      {"code =~ '(?i)a-1'", "true"},
      {"count =~ '7'", "error: invalid operation: int =~ string"},
      {"code =~ badPattern", "error: invalid pattern"},
      {"2 in [1, 2, 3]", "true"},  // an element of a list, by ==
      {"2.0 in [1, 2]", "true"},
      {"[1] in [[1], 2]", "true"},
      {"'c' in ['a', 'b']", "false"},
      {"'id' in order", "true"},  // a key of a map
      {"'zz' in order", "false"},
      {"'nn' in 'Ann'", "true"},  // a part of a text
      {"'' in 'Ann'", "true"},
      {"1 in missing", "false"},  // anything in nil is false
      {"1 in 'abc'", "error: invalid operation: int in string"},
      {"1 in 5", "error: invalid operation: int in int"},
      {"1 in order", "error: invalid operation: int in map"},
  });
}

TEST(ExpressionTest, LenAndDates) {
  RunTable({
      {"len('héllo')", "5", kFloat},  // characters, not bytes
      {"len(items)", "3"},
      {"len(12)", "2"},  // the plain form's characters
      {"len(true)", "4"},
      {"len(1.5)", "3"},
      {"len(nil)", "0"},
      {"len(order)", "3"},     // the members of a map
      {"len(blob)", "3"},      // the bytes of a byte string
      {"len(created)", "29"},  // "2024-05-01 10:00:00 +0000 UTC"
      {"len()", "error: len: expected 1 argument, got 0"},
      {"len(1, 2)", "error: len: expected 1 argument, got 2"},
      {"size(items)", "error: unknown function size"},
      {"date('2024-05-01T10:00:00Z') < date('2024-05-02')", "true"},
      {"date('2024-05-01T12:00:00+02:00') == date('2024-05-01T10:00:00Z')", "true"},  // the same instant
      {"date('2024-05-01 10:00:00') == date('2024-05-01T10:00:00Z')", "true"},        // no zone: UTC
      {"date('2024-05-01T10:00:00Z') - date('2024-05-01T09:59:30Z')", "30"},          // seconds
      {"date(0) == date('1970-01-01')", "true"},                                      // Unix seconds
      {"created == date('2024-05-01T10:00:00Z')", "true"},                            // a date-time variable
      {"date(created) >= date('2024-05-01')", "true"},
      {"date('2024-05-01T10:00:00.25Z')", "\"2024-05-01T10:00:00.25Z\""},
      {"date('yesterday')", "error: date: cannot parse \"yesterday\""},
      {"date([1])", "error: date: cannot make a date of list"},
      {"date('2024-05-01') < '2024-05-02'", "error: invalid operation: time < string"},
  });
}

TEST(ExpressionTest, SyntaxErrorsNameTheirColumn) {
  struct Case {
    const char* expr;
    const char* error;
  };
  const Case cases[] = {
      {"1 +", "syntax error: unexpected end of expression (at column 4)"},
      {"(1", "syntax error: expected ')', found end of expression (at column 3)"},
      {"a b", "syntax error: unexpected 'b' (at column 3)"},
      {"'open", "syntax error: text not closed (at column 1)"},
      {"a # b", "syntax error: unexpected character '#' (at column 3)"},
      {"a.1", "syntax error: expected a member name after '.' (at column 3)"},
      {"12abc", "syntax error: bad number 12a (at column 1)"},
      {"a(1)", "unknown function a (at column 1)"},
      {"(a)(1)", "syntax error: only len and date can be called (at column 4)"},
      {"x =~ '('", "invalid pattern: missing ): ( (at column 3)"},
      {"{1: 2}", "syntax error: expected a member name, found number (at column 2)"},
      {"", "syntax error: unexpected end of expression (at column 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Result<Expression> e = Expression::Compile(c.expr);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), c.error);
  }
}

TEST(ExpressionTest, ConstantPartsAreFoldedButFailuresWaitForEvaluation) {
  // A constant failure in a branch that is never taken does not fail.
  Result<Expression> e = Expression::Compile("yes || 1 / 0 > 1");
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(*e->Eval(TestVars()), Value(true));
  // A constant list is made once; evaluating twice gives equal values.
  Result<Expression> l = Expression::Compile("status in ['NEW', 'PAID']");
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l->Eval(TestVars()), Value(true));
  EXPECT_EQ(*l->Eval({}), Value(false));
}

// Hostile expressions: each is answered, with an error, without taking
// the process down (no stack exhaustion, no runaway memory or time).
TEST(ExpressionTest, HostileExpressionsAreRefused) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  vars::Variables vars = TestVars();
  vars["huge"] = Value(std::string(600 * 1024, 'x'));
  vars["hugePattern"] = Value(std::string("((a{100}){100}){100}"));
  struct Case {
    std::string name;
    std::string expr;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"deep brackets", repeat("(", 100000) + "1" + repeat(")", 100000), "expression nested too deeply"},
      {"deep lists", repeat("[", 100000) + repeat("]", 100000), "expression nested too deeply"},
      {"deep unary", repeat("!", 100000) + "true", "expression nested too deeply"},
      {"deep minus", repeat("- ", 100000) + "1", "expression nested too deeply"},
      {"deep power", repeat("2 ** ", 100000) + "1", "expression nested too deeply"},
      {"deep choice", repeat("yes ? ", 50000) + "1" + repeat(" : 0", 50000), "expression nested too deeply"},
      {"deep index", repeat("items[", 50000) + "0" + repeat("]", 50000), "expression nested too deeply"},
      {"deep calls", repeat("len(", 50000) + "1" + repeat(")", 50000), "expression nested too deeply"},
      {"too many nodes", "1" + repeat(" + 1", 200000), "expression too large"},
      {"too long", std::string(2 << 20, ' ') + "1", "expression too long"},
      {"back reference", "code =~ '(a)\\\\1'", "invalid pattern"},
      {"pattern too big to compile", "code =~ '((a{100}){100}){100}'", "invalid pattern"},
      {"pattern too long", "code =~ '" + std::string(5000, 'a') + "'", "pattern too long"},
      {"pattern from a variable too big", "code =~ hugePattern", "invalid pattern"},
      {"text built too long", "huge + huge", "text too long"},
      {"shift too far", "1 << 100000", "shift count out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Expression> e = Expression::Compile(c.expr);
    Result<Value> got = e ? e->Eval(vars) : Result<Value>(std::unexpected(e.error()));
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
  }
}

// Patterns that make a backtracking matcher take exponential time are
// answered in time linear in the text.
TEST(ExpressionTest, RegularExpressionsRunInLinearTime) {
  vars::Variables vars;
  vars["text"] = Value(std::string(100000, 'a') + "!");
  for (const char* pattern : {"^(a+)+$", "^(a|a)*$", "^(a|aa)+$", "^(a*)*b", "(x+x+)+y"}) {
    SCOPED_TRACE(pattern);
    Result<Expression> e = Expression::Compile(std::string("text =~ `") + pattern + "`");
    ASSERT_TRUE(e.has_value()) << e.error().message();
    EXPECT_EQ(*e->Eval(vars), Value(false));
  }
}

// Long flat expressions are not deep: a chain of 50,000 operators or
// accessors compiles and evaluates.
TEST(ExpressionTest, LongFlatExpressionsWork) {
  std::string sum = "0";
  for (int i = 0; i < 50000; ++i) sum += " + count";
  Result<Expression> e = Expression::Compile(sum);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(*e->Eval(TestVars()), Value(std::int64_t{350000}));

  std::string path = "missing";
  for (int i = 0; i < 50000; ++i) path += ".a";
  e = Expression::Compile(path + " ?? 'end'");
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(*e->Eval(TestVars()), Value("end"));

  std::string ors = "false";
  for (int i = 0; i < 20000; ++i) ors += " || count == " + std::to_string(i);
  e = Expression::Compile(ors);
  ASSERT_TRUE(e.has_value()) << e.error().message();
  EXPECT_EQ(*e->Eval(TestVars()), Value(true));
}

// One compiled expression, evaluated by many threads at once, each with
// its own variables.
TEST(ExpressionTest, OneExpressionEvaluatedConcurrently) {
  Result<Expression> e = Expression::Compile("(n % 2 == 0 ? 'even' : 'odd') + ':' + tag");
  ASSERT_TRUE(e.has_value());
  constexpr int kThreads = 16;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      vars::Variables v;
      v["tag"] = Value("t" + std::to_string(t));
      for (int i = 0; i < 2000; ++i) {
        v["n"] = Value(std::int64_t{i});
        Result<Value> r = e->Eval(v);
        std::string want = std::string(i % 2 == 0 ? "even" : "odd") + ":t" + std::to_string(t);
        if (!r || r->kind() != Value::Kind::kString || r->as_string() != want) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zevu::workflow::engine
