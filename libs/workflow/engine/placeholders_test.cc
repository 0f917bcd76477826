/*
 * Runs both substitutions over tables of texts and expected results, and checks the reference
 * form, the text of times and bytes, and the size limit. For the plain form the variables first go
 * through VariablesToStringMap; the JSON form reads them directly. A mismatch in a table prints
 * the input that caused it. The limit test uses small limits that can be counted by hand and then
 * the default one.
 */
#include "libs/workflow/engine/placeholders.h"

#include <gtest/gtest.h>

#include <limits>

namespace zevu::workflow::engine {
namespace {

using vars::Value;

TEST(PlaceholdersTest, NormalizePropertyRef) {
  // An opening "%{" without its "}", or braces without the percent sign, is no wrapped reference
  // and comes back as it was.
  const std::pair<const char*, const char*> cases[] = {
      {"total", "total"}, {"  %{ total }  ", "total"}, {"%{total", "%{total"}, {"{total}", "{total}"}, {"%{}", ""},
      {"  ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizePropertyRef(in), want) << in;
}

TEST(PlaceholdersTest, PlainTextSubstitution) {
  // The object is given with b before a, but its text is expected with a first. One key holds "%{"
  // and another a dot, to show that such characters are taken as part of the name.
  vars::Variables run{{"name", Value("Ann")},
                      {"n", Value(3.0)},
                      {"half", Value(0.5)},
                      {"yes", Value(true)},
                      {"obj", Value(vars::Object{{"b", Value(1)}, {"a", Value("x")}})},
                      {"tag", Value("<tag>")},
                      {"wrapped", Value(vars::Object{{"t", Value("<tag>")}})},
                      {"loop", Value("%{name}")},
                      {"gone", Value()},
                      {"a%{b", Value("no")},
                      {"order.id", Value("A-1")},
                      {"nan", Value(std::numeric_limits<double>::quiet_NaN())}};
  std::optional<TextVariables> text = VariablesToStringMap(&run);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->count("gone"), 0u);  // null values are left out
  struct Case {
    const char* in;
    const char* want;
  };
  // In "%{a%{b}}" the name read is "a%{b", which gives "no", and the second "}" follows as text. A
  // null variable is missing from the map, so its placeholder stays just like that of an unknown
  // name.
  const Case cases[] = {
      {"Hello %{ name }!", "Hello Ann!"},
      {"%{missing} stays", "%{missing} stays"},
      {"%{n}/%{half}/%{yes}", "3/0.5/true"},
      {"%{obj}", R"({"a":"x","b":1})"},
      {"%{tag}", "<tag>"},                           // plain text is never escaped
      {"%{wrapped}", R"({"t":"\u003ctag\u003e"})"},  // inside JSON it is
      {"%{loop}", "%{name}"},                        // replaced text is not scanned again
      {"%{gone}", "%{gone}"},
      {"%{a%{b}}", "no}"},             // the match ends at the first "}"
      {"%{x%{name}}", "%{x%{name}}"},  // a placeholder inside another is not resolved
      {"%{order.id}", "A-1"},          // a dot is part of the name
      {"%{}", "%{}"},
      {"%{ name", "%{ name"},
      {"%{nan}", "NaN"},
      {"a %{name} b %{name}", "a Ann b Ann"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplacePercentBraces(c.in, *text), c.want) << c.in;
  // The null pointer picks the pointer overload and the empty map below the reference overload;
  // both end in the same early return.
  EXPECT_EQ(ReplacePercentBraces("%{name}", nullptr), "%{name}");
  EXPECT_EQ(ReplacePercentBraces("%{name}", TextVariables{}), "%{name}");
  // No variables and an empty set both give no map at all, not an empty one.
  EXPECT_FALSE(VariablesToStringMap(nullptr).has_value());
  vars::Variables none;
  EXPECT_FALSE(VariablesToStringMap(&none).has_value());
}

TEST(PlaceholdersTest, DateTimesAndBytesAsText) {
  json::Time t;
  // These seconds are 10:00:00 UTC on 2024-05-01. The offset of 3 * 3600 = 10800 seconds moves the
  // clock to 13:00:00, and the 120000000 nanoseconds show as .12 without trailing zeros.
  t.seconds = 1714557600;
  t.nanos = 120000000;
  t.offset = 3 * 3600;
  vars::Variables run{{"at", Value::Time(t, "MSK")}, {"raw", Value::Bytes("a\x01")}};
  std::optional<TextVariables> text = VariablesToStringMap(&run);
  EXPECT_EQ(text->at("at"), "2024-05-01 13:00:00.12 +0300 MSK");
  // The plain form passes the bytes through unchanged; the JSON form writes bytes as Base64, as
  // "aGk=" for "hi" in the next test.
  EXPECT_EQ(text->at("raw"), "a\x01");
}

TEST(PlaceholdersTest, JsonLiteralSubstitution) {
  vars::Variables run{{"s", Value("a\"b")},
                      {"o", Value(vars::Object{{"k", Value(1)}})},
                      {"l", Value(vars::List{Value(1), Value("x")})},
                      {"gone", Value()},
                      {"inf", Value(std::numeric_limits<double>::infinity())},
                      {"raw", Value::Bytes("hi")}};
  struct Case {
    const char* in;
    const char* want;
  };
  // The text around a placeholder is copied and not evaluated, so "%{o}.k" becomes the object's
  // JSON followed by ".k". The quote inside the text value is escaped, which keeps the literal
  // whole.
  const Case cases[] = {
      {"%{s} == x", R"("a\"b" == x)"}, {"%{o}.k", R"({"k":1}.k)"},
      {"%{l}", R"([1,"x"])"},          {"%{gone} == nil", "%{gone} == nil"},
      {"%{inf}", R"("+Inf")"},         {"%{raw}", R"("aGk=")"},
      {"%{nope}", "%{nope}"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstitutePercentBracesJSONLiterals(c.in, run), c.want) << c.in;
  EXPECT_EQ(SubstitutePercentBracesJSONLiterals("%{s}", {}), "%{s}");
}

// One substitution makes at most its bound, in both forms: the exact bound
// passes, a byte more is refused with the bound's text, and a refusal is
// made before the text is built.
TEST(PlaceholdersTest, ASubstitutionIsBounded) {
  const TextVariables text{{"v", "12345"}};
  // One byte, five and one make 7. Under a limit of 6 the first two pieces still fit, and the
  // closing "b" is refused.
  EXPECT_EQ(ReplacePercentBraces("a%{v}b", text, 7).value_or("?"), "a12345b");
  Result<std::string> over = ReplacePercentBraces("a%{v}b", text, 6);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(kErrSubstitutionTooLarge));
  EXPECT_EQ(over.error().message(), "run variable placeholders would make the text too large: more than 6 bytes");
  const vars::Variables run{{"v", vars::Value("12345")}};
  // The literal's two quotes count towards the limit: 5 + 2 = 7.
  EXPECT_EQ(SubstitutePercentBracesJSONLiterals("%{v}", run, 7).value_or("?"), R"("12345")");
  EXPECT_FALSE(SubstitutePercentBracesJSONLiterals("%{v}", run, 6));
  // 40 times a variable of 1 MiB passes the default bound of 16 MiB.
  const TextVariables big{{"v", std::string(1u << 20, 'x')}};
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "%{v}";
  // Sixteen copies fill the 16 MiB exactly, so the seventeenth is refused and the rest are not
  // looked at.
  Result<std::string> refused = ReplacePercentBraces(forty, big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "run variable placeholders would make the text too large: more than 16 MiB");
  // A placeholder is 4 characters long, so this keeps 16 of them, which is the exact limit.
  EXPECT_TRUE(ReplacePercentBraces(forty.substr(0, 16 * 4), big)) << "16 MiB fits";
}

}  // namespace
}  // namespace zevu::workflow::engine
