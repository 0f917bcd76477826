/*
 * Checks the JSON, text and plain forms of run values, the decoding of JSON into them, and the
 * sharing of contents between copies. One table drives ToJson and TextForm over the same values,
 * so that the places where the two differ stand side by side. The remaining tests build values
 * directly or through FromJson and compare exact texts, kinds and addresses.
 */
#include "libs/workflow/vars/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zevu::workflow::vars {
namespace {

// The offset, in seconds, changes only how the instant is shown: 1714557600 prints as 10:00:00
// with offset 0, as 11:00:00 with 3600 and as 05:00:00 with -5 * 3600.
json::Time At(std::int64_t secs, std::int32_t nanos, std::int32_t offset) {
  json::Time t;
  t.seconds = secs;
  t.nanos = nanos;
  t.offset = offset;
  return t;
}

TEST(ValueTest, JsonAndTextForms) {
  struct Case {
    const char* name;
    Value v;
    const char* json;  // nullptr: no JSON form
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"int", Value(std::int64_t{12}), "12", "12"},
      {"float whole", Value(3.0), "3", "3"},
      {"float half", Value(0.5), "0.5", "0.5"},
      {"float big", Value(1e21), "1e+21", "1e+21"},
      {"float small", Value(1e-7), "1e-7", "1e-7"},
      {"bool", Value(true), "true", "true"},
      {"text kept plain", Value("<tag>"), "\"\\u003ctag\\u003e\"", "<tag>"},
      {"bytes", Value::Bytes("hi"), "\"aGk=\"", "hi"},
      {"object sorted", Value(Object{{"b", Value(1)}, {"a", Value("x")}}), R"({"a":"x","b":1})", R"({"a":"x","b":1})"},
      {"text in object escaped", Value(Object{{"t", Value("<tag>")}}), R"({"t":"\u003ctag\u003e"})",
       R"({"t":"\u003ctag\u003e"})"},
      {"list", Value(List{Value(1), Value(nullptr)}), "[1,null]", "[1,null]"},
      {"nan", Value(nan), nullptr, "NaN"},
      {"list with inf", Value(List{Value(1.5), Value(std::numeric_limits<double>::infinity())}), nullptr, "[1.5 +Inf]"},
      {"time utc", Value::Time(At(1714557600, 500000000, 0)), "\"2024-05-01T10:00:00.5Z\"",
       "2024-05-01 10:00:00.5 +0000 UTC"},
      {"time zone named", Value::Time(At(1714557600, 0, 3600), "CET"), "\"2024-05-01T11:00:00+01:00\"",
       "2024-05-01 11:00:00 +0100 CET"},
      {"time zone unnamed", Value::Time(At(1714557600, 120000000, -5 * 3600)), "\"2024-05-01T05:00:00.12-05:00\"",
       "2024-05-01 05:00:00.12 -0500 -0500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> j = ToJson(c.v);
    // A case without a JSON form must make ToJson fail, yet its text is still compared below: one
    // infinity in a list moves the whole list to the plain form, "[1.5 +Inf]".
    if (c.json == nullptr) {
      EXPECT_FALSE(j.has_value());
    } else {
      // Stops the whole test, not just this case, because *j may not be read without a value.
      ASSERT_TRUE(j.has_value()) << j.error().message();
      EXPECT_EQ(*j, c.json);
    }
    EXPECT_EQ(TextForm(c.v), c.text);
  }
}

TEST(ValueTest, PlainFormOfNumbersFollowsShortestTexts) {
  // 1e6 is the first power of ten written with an exponent. The exponent has two digits here,
  // unlike the "1e-7" that the JSON form gives above.
  EXPECT_EQ(PlainForm(Value(1e6)), "1e+06");
  EXPECT_EQ(PlainForm(Value(123456.0)), "123456");
  EXPECT_EQ(PlainForm(Value(0.0001)), "0.0001");
  EXPECT_EQ(PlainForm(Value(0.00001)), "1e-05");
  EXPECT_EQ(PlainForm(Value(-2.5)), "-2.5");
  EXPECT_EQ(PlainForm(Value(nullptr)), "<nil>");
  EXPECT_EQ(PlainForm(Value(Object{{"a", Value(1)}, {"b", Value(List{Value("x")})}})), "map[a:1 b:[x]]");
}

TEST(ValueTest, JsonDecodingGivesDoublesAndSharesNothingWithTheText) {
  Result<Value> v = FromJson(R"({"n":3,"l":[true,null,"s"],"o":{"k":1.5}})");
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->kind(), Value::Kind::kObject);
  // The 3 is held as a double, and line "n":3 of the round trip below shows that it is still
  // written without a fraction.
  EXPECT_EQ(v->Find("n")->kind(), Value::Kind::kFloat);
  EXPECT_EQ(v->Find("l")->as_list().size(), 3u);
  EXPECT_EQ(*v->Find("o")->Find("k"), Value(1.5));
  EXPECT_EQ(*ToJson(*v), R"({"l":[true,null,"s"],"n":3,"o":{"k":1.5}})");

  // A JSON null counts as no variables rather than as a wrong kind; an array is refused.
  EXPECT_TRUE(VariablesFromJson("null")->empty());
  Result<Variables> bad = VariablesFromJson("[1]");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "json: cannot unmarshal array into Go value of type map[string]interface {}");
}

TEST(ValueTest, CopiesShareContents) {
  Value a(List{Value("x"), Value("y")});
  Value b = a;
  // Equal addresses prove that the list itself is shared; equal contents alone would also hold for
  // a deep copy.
  EXPECT_EQ(&a.as_list(), &b.as_list());
  EXPECT_EQ(a, b);
  EXPECT_FALSE(Value(1) == Value(1.0));  // kinds differ here; the condition language compares by value
}

}  // namespace
}  // namespace zevu::workflow::vars
