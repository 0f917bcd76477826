/*
 * Pins down how gateway conditions are evaluated and how they pick a node's outgoing edges.
 * Variables are first flattened so that hyphenated names can be read, then one Conditions object
 * turns each text into a boolean through its cache of compiled expressions. The exclusive and
 * inclusive choices build on that boolean: they return target ids, fall back to a default flow, or
 * hand back an error naming the edge. The last test runs one Conditions object from many threads.
 */
#include "libs/workflow/engine/conditions.h"

#include <gtest/gtest.h>

#include <thread>

namespace zevu::workflow::engine {
namespace {

using vars::Value;

// Leaving out `cond` gives a plain edge, which the choices treat differently from an edge with a
// condition.
OutgoingEdge E(const char* target, std::optional<std::string> cond = std::nullopt) {
  return OutgoingEdge{target, std::move(cond)};
}

vars::Variables X(double x) { return vars::Variables{{"x", Value(x)}}; }

TEST(ConditionsTest, ConditionTexts) {
  Conditions c;
  // The kinds are mixed on purpose: "False " has a trailing blank, and 5.0 is a double compared
  // with the integer literal 5 below.
  vars::Variables v{{"flag", Value(false)},       {"word", Value("False ")}, {"no", Value("no")},
                    {"zero", Value(0.0)},         {"order-id", Value(5.0)},  {"s", Value("x")},
                    {"n", Value(std::int64_t{2})}};
  struct Case {
    const char* cond;
    bool want;
  };
  const Case cases[] = {
      {"", true},
      {"  ;  ", true},  // blanks and one ";" count as empty
      {"TRUE;", true},  // true in any case, without evaluation
      {"False", false},
      {"%{flag}", false},            // the placeholder's literal becomes "false"
      {"\xEF\xBB\xBFn == 2", true},  // a byte-order mark is dropped
      {"n == 2;", true},
      {"word", false},          // a text value: "False " is false
      {"no", true},             // "no" is a true text
      {"zero", false},          // the number 0 is false
      {"order_id == 5", true},  // a hyphenated name read with "_"
      {"%{s} == 'x'", true},    // a text literal keeps its quotes
      {"missing", false},       // nil is false
      {"[]", true},             // a list is true
  };
  // Flattened once for all the cases; without this step order_id would be an unknown name, hence
  // nil, and `order_id == 5` would be false.
  vars::Variables flat = FlattenVarsForEval(&v);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cond);
    Result<bool> r = c.EvalConditionBool(k.cond, flat);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, k.want);
  }
}

TEST(ConditionsTest, FlattenKeepsTheHyphenatedNameAndAnExistingUnderscoreName) {
  vars::Variables v{{"order-id", Value(1.0)}, {"a-b", Value(2.0)}, {"a_b", Value(3.0)}};
  vars::Variables f = FlattenVarsForEval(&v);
  EXPECT_EQ(f.at("order-id"), Value(1.0));
  EXPECT_EQ(f.at("order_id"), Value(1.0));
  EXPECT_EQ(f.at("a_b"), Value(3.0));  // a name already written with "_" keeps its value
  EXPECT_TRUE(FlattenVarsForEval(nullptr).empty());
}

TEST(ConditionsTest, AsBool) {
  EXPECT_FALSE(AsBool(Value()));
  // NaN is not equal to zero, so it counts as true like any other non-zero number.
  EXPECT_TRUE(AsBool(Value(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(AsBool(Value(std::int64_t{0})));
  EXPECT_TRUE(AsBool(Value(-1.0)));
  // Blanks around the text and its case are ignored, so " FALSE " is read as "false".
  for (const char* f : {"", " ", "0", "false", " FALSE "}) EXPECT_FALSE(AsBool(Value(f))) << f;
  for (const char* t : {"no", "off", "null", "1", "x"}) EXPECT_TRUE(AsBool(Value(t))) << t;
  // An empty map is true, unlike an empty text.
  EXPECT_TRUE(AsBool(Value(vars::Object{})));
}

TEST(ConditionsTest, ExclusiveChoice) {
  Conditions c;
  std::vector<OutgoingEdge> edges = {E("c1", "x > 1"), E("c2"), E("c3", "x < 0")};
  // With x = 5 the first condition holds, so neither the plain edge nor x < 0 matters.
  EXPECT_EQ(*c.ChooseExclusiveOutgoing(edges, X(5), std::nullopt), "c1");
  EXPECT_EQ(*c.ChooseExclusiveOutgoing(edges, X(-1), std::nullopt), "c3");  // every condition before any plain edge
  // At x = 0 both conditions fail, which leaves the plain edge.
  EXPECT_EQ(*c.ChooseExclusiveOutgoing(edges, X(0), std::nullopt), "c2");
  EXPECT_EQ(*c.ChooseExclusiveOutgoing({E("c2", "  "), E("c1", "x > 1")}, X(0), std::nullopt), "c2");

  std::vector<OutgoingEdge> one = {E("c1", "x > 1")};
  EXPECT_EQ(*c.ChooseExclusiveOutgoing(one, X(0), std::string("c1")), "c1");  // the default flow
  // The default flow must be the target of one of the edges; "elsewhere" is not, so the choice
  // fails although a default was given.
  Result<std::string> none = c.ChooseExclusiveOutgoing(one, X(0), std::string("elsewhere"));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Is(kErrNoBranchMatched));
  // rfind from position 0 tests the start of the message only, leaving its tail free to change.
  EXPECT_EQ(none.error().message().rfind("no branch matched", 0), 0u);

  // Having no edges at all is reported with its own message, apart from the case where no branch
  // matched.
  Result<std::string> empty = c.ChooseExclusiveOutgoing({}, X(0), std::nullopt);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "no outgoing edges");
}

TEST(ConditionsTest, FailingConditionStopsTheChoice) {
  Conditions c;
  // The second edge would match, so this shows that a broken condition is an error and is not
  // skipped as false.
  std::vector<OutgoingEdge> edges = {E("a", "x >"), E("b", "true")};
  Result<std::string> r = c.ChooseExclusiveOutgoing(edges, X(1), std::nullopt);
  ASSERT_FALSE(r.has_value());
  const ConditionEvalError* info = r.error().Find<ConditionEvalError>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->edge.target_uuid, "a");
  // "x >" has three bytes, so the end of the expression is reported at column 4.
  EXPECT_EQ(r.error().message(), "edge -> a: syntax error: unexpected end of expression (at column 4)");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "syntax error: unexpected end of expression (at column 4)");

  // The plain edge to a does not save the result: an error in b gives no partial list.
  Result<std::vector<std::string>> inc = c.ChooseInclusiveOutgoing({E("a"), E("b", "len(1, 2)")}, X(1), std::nullopt);
  ASSERT_FALSE(inc.has_value());
  EXPECT_EQ(inc.error().message(), "edge -> b: len: expected 1 argument, got 2");
}

TEST(ConditionsTest, InclusiveChoice) {
  Conditions c;
  // a qualifies twice, through "true" and through x == 1, and is returned once; the plain edge b
  // is taken beside it.
  Result<std::vector<std::string>> r =
      c.ChooseInclusiveOutgoing({E("a", "true"), E("b"), E("c", "false"), E("a", "x == 1")}, X(1), std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<std::string>{"a", "b"}));  // each target once, in order

  // b is returned as the default flow although its own condition, 1 > 6, is false.
  EXPECT_EQ(*c.ChooseInclusiveOutgoing({E("a", "x > 5"), E("b", "x > 6")}, X(1), std::string("b")),
            std::vector<std::string>{"b"});
  Result<std::vector<std::string>> none = c.ChooseInclusiveOutgoing({E("a", "x > 5")}, X(1), std::string("z"));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Is(kErrNoBranchMatched));
}

TEST(ConditionsTest, CompiledOnceAndSharedAcrossThreads) {
  Conditions::Options opts;
  opts.cache_entries = 8;
  Conditions c(opts);
  Result<Expression> a = c.Compiled("x > 1");
  Result<Expression> b = c.Compiled("x > 1");
  ASSERT_TRUE(a && b);
  // Equal addresses prove that both results share one compiled program, where equal texts would
  // not.
  EXPECT_EQ(&a->source(), &b->source());  // the same compiled condition

  // A full cache starts over and keeps working.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c.Compiled("x > " + std::to_string(i)).has_value());

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // The texts come in just three forms, so the threads keep meeting on the same cached
        // expressions with different values of x. For t = 2 and i = 4, x is 1004, 1004 % 3 is 2
        // and i % 3 is 1, so false is expected.
        Result<bool> r = c.EvalConditionBool("x % 3 == " + std::to_string(i % 3), X(t * 500 + i));
        if (!r || *r != ((t * 500 + i) % 3 == i % 3)) ++wrong;
      }
    });
  }
  // The threads hold references to c and wrong, so they are joined before the count is read and
  // the locals go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zevu::workflow::engine
