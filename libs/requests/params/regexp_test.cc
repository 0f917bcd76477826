#include "libs/requests/params/regexp.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "libs/requests/params/generators.h"
#include "libs/requests/params/testing/scripted_random.h"

namespace zevu::params::regexp_test {
namespace {

using testing::kTop;
using testing::ScriptedRandom;

std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

struct Shape {
  std::string_view pattern;
  std::string_view matches;  // an ECMAScript expression every text must match whole
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.pattern; }

class ShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ShapeTest, EveryTextMatches) {
  auto re = Regexp::Parse(GetParam().pattern);
  ASSERT_TRUE(re) << re.error().message();
  const std::regex check{std::string(GetParam().matches)};
  ScriptedRandom r;
  for (int i = 0; i < 300; ++i) {
    std::string s = re->Generate(r);
    ASSERT_TRUE(std::regex_match(s, check)) << GetParam().pattern << " made " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ShapeTest,
    ::testing::Values(Shape{"[a-z]{3}-\\d{2,4}", "[a-z]{3}-[0-9]{2,4}"}, Shape{"x{2,}", "x{2,10}"},
                      Shape{"x{15}", "x{15}"}, Shape{"x{3,20}", "x{3,10}"}, Shape{"x{0}y", "y"},
                      Shape{"a*b+c?", "a{0,4}b{1,5}c?"}, Shape{"a*?b+?c??", "a{0,4}b{1,5}c?"},
                      Shape{"(ab|cd)+", "(ab|cd){1,5}"}, Shape{"(?:ab|)z", "(ab)?z"},
                      Shape{"\\w\\s\\d", "[0-9A-Za-z_][\\t\\n\\f\\r ][0-9]"},
                      Shape{"[[:upper:]][[:digit:]][[:xdigit:]]", "[A-Z][0-9][0-9A-Fa-f]"},
                      Shape{"(?i)[a-c]", "[a-cA-C]"}, Shape{"^foo$\\b\\B\\A\\z", "foo"}, Shape{".", "[a-z]"},
                      Shape{"\\C", "[a-z]"}, Shape{"[]a]", "[\\]a]"}, Shape{"[a-]", "[-a]"}, Shape{"a|", "a?"},
                      Shape{"(?P<year>\\d{4})-(?<m>\\d\\d)", "[0-9]{4}-[0-9]{2}"},
                      Shape{"\\Qa.b*\\E", "a\\.b\\*"}, Shape{"\\Qab\\E{2}", "abb"}, Shape{"x{,3}", "x\\{,3\\}"},
                      Shape{"a{2}?", "aa"}, Shape{"[\\-.]", "[-.]"}, Shape{"\\.\\*\\ ", "\\.\\* "},
                      Shape{"((a|b)(c|d)){2}", "([ab][cd]){2}"}));

TEST(RegexpTest, ExactTexts) {
  struct Case {
    std::string_view pattern, want;
  } cases[] = {
      {"(?i)abc", "ABC"},         {"(?i:k)x", "Kx"},       {"a(?i)b|c", "aB"},        {"(?i)(?-i)a", "a"},
      {"\\x41\\x{263a}\\101", "A☺A"}, {"\\0\\07", std::string_view("\0\a", 2)}, {"\\t\\n\\f\\r\\v\\a", "\t\n\f\r\v\a"},
      {"(?i)ж", "Ж"},             {"(?i)\\x{212a}", "K"},  {"(?s).", "a"},            {"", ""},
  };
  for (const auto& c : cases) {
    auto re = Regexp::Parse(c.pattern);
    ASSERT_TRUE(re) << c.pattern << ": " << re.error().message();
    ScriptedRandom r(std::deque<uint64_t>(8, 0));
    EXPECT_EQ(re->Generate(r), c.want) << c.pattern;
  }
}

TEST(RegexpTest, ClassesPickARangeThenACharacter) {
  // Ranges in order: 0-1, a-c. The first draw picks the range, the second
  // the character in it.
  struct Case {
    std::string_view pattern;
    uint64_t range, ch;
    std::u32string want;
  } cases[] = {
      {"[c-a0-1]", 0, 0, U""},  // refused below
      {"[a-c0-1]", 0, kTop, U"1"},
      {"[a-c0-1]", kTop, kTop, U"c"},
      {"[a-c0-1]", 1, 0, U"a"},
      {"[^\\x00-\\x{D7FF}\\x{E000}-\\x{10FFFF}]", 0, 0, U"\uFFFD"},  // only surrogates remain
      {"[^\\x00-\\x{10FFFF}]", 0, 0, U"a"},                          // an empty class
      {"[^a]", kTop, kTop, U"\U0010FFFF"},
      {"[^a]", 0, 0, std::u32string(1, U'\0')},
      {"\\P{Any}", 0, 0, U"a"},
  };
  for (const auto& c : cases) {
    auto re = Regexp::Parse(c.pattern);
    if (c.want.empty()) {
      EXPECT_FALSE(re) << c.pattern;
      continue;
    }
    ASSERT_TRUE(re) << c.pattern << ": " << re.error().message();
    ScriptedRandom r({c.range, c.ch});
    EXPECT_EQ(CodePoints(re->Generate(r)), c.want) << c.pattern;
  }
}

TEST(RegexpTest, UnicodeAndNegatedClasses) {
  struct Case {
    std::string_view pattern;
    const char* set;  // an ICU set every character must be in
  } cases[] = {{"\\p{Greek}", "[\\p{Greek}]"},   {"\\pN", "[\\p{N}]"},          {"\\p{^L}", "[\\P{L}]"},
               {"\\PL", "[\\P{L}]"},             {"[\\p{Cyrillic}\\d]", "[\\p{Cyrillic}0-9]"},
               {"(?i)\\p{Lu}", "[\\p{Lu}\\p{Ll}\\p{Lt}\\p{Lm}\\p{Lo}\\p{M}\\p{So}\\p{Nl}]"},
               // Negated classes: any code point outside.
               {"[\\D]", "[^0-9]"},           {"\\W", "[^0-9A-Za-z_]"},     {"[[:^alpha:]]", "[^A-Za-z]"},
               {"[^\\n]", "[^\\n]"},          {"(?i)[^k]", "[^kK\\u212a]"}};
  for (const auto& c : cases) {
    auto re = Regexp::Parse(c.pattern);
    ASSERT_TRUE(re) << c.pattern << ": " << re.error().message();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet want(icu::UnicodeString(c.set, -1, US_INV), status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.set;
    ScriptedRandom r;
    for (int i = 0; i < 200; ++i) {
      for (char32_t cp : CodePoints(re->Generate(r))) {
        ASSERT_TRUE(want.contains(static_cast<UChar32>(cp)) || cp == 0xFFFD) << c.pattern << " made U+" << std::hex
                                                                            << static_cast<uint32_t>(cp);
      }
    }
  }
}

TEST(RegexpTest, ChancesAndCounts) {
  // Each alternative and each count of a repetition comes out.
  struct Case {
    std::string_view pattern;
    std::set<std::string> all;
  } cases[] = {
      {"a|b|c", {"a", "b", "c"}},
      {"x{2,4}", {"xx", "xxx", "xxxx"}},
      {"x?", {"", "x"}},
      {"x*", {"", "x", "xx", "xxx", "xxxx"}},
      {"x+", {"x", "xx", "xxx", "xxxx", "xxxxx"}},
  };
  for (const auto& c : cases) {
    auto re = Regexp::Parse(c.pattern);
    ASSERT_TRUE(re);
    ScriptedRandom r;
    std::map<std::string, int> seen;
    const int n = 3000;
    for (int i = 0; i < n; ++i) ++seen[re->Generate(r)];
    std::set<std::string> keys;
    for (const auto& [k, count] : seen) {
      keys.insert(k);
      // Equal chances: each within a fifth of its share.
      const double share = static_cast<double>(n) / static_cast<double>(c.all.size());
      EXPECT_NEAR(count, share, share / 5) << c.pattern << " made " << k;
    }
    EXPECT_EQ(keys, c.all) << c.pattern;
  }
}

TEST(RegexpTest, MalformedPatternsAreRefused) {
  struct Case {
    std::string_view pattern, error;
  } cases[] = {
      {"(", "missing closing ) at byte 0"},
      {"(ab", "missing closing ) at byte 0"},
      {"ab)", "unexpected ) at byte 2"},
      {"*a", "missing argument to repetition operator at byte 0"},
      {"a|*", "missing argument to repetition operator at byte 2"},
      {"(?i)*", "missing argument to repetition operator at byte 4"},
      {"a**", "invalid nested repetition operator at byte 2"},
      {"a{2}{3}", "invalid nested repetition operator at byte 4"},
      {"a{1001}", "invalid repeat count at byte 1"},
      {"a{3,2}", "invalid repeat count at byte 1"},
      {"a{2,99999999999}", "invalid repeat count at byte 1"},
      {"[a", "missing closing ] at byte 0"},
      {"[]", "missing closing ] at byte 0"},
      {"[z-a]", "invalid character class range at byte 1"},
      {"[a-\\d]", "invalid character class range at byte 1"},
      {"[[:word2:]]", "invalid character class range at byte 1"},
      {"\\1", "invalid escape sequence at byte 0"},
      {"\\12", "invalid escape sequence at byte 0"},
      {"\\8", "invalid escape sequence at byte 0"},
      {"\\Z", "invalid escape sequence at byte 0"},
      {"\\xZ1", "invalid escape sequence at byte 0"},
      {"\\x{110000}", "invalid escape sequence at byte 0"},
      {"\\x{}", "invalid escape sequence at byte 0"},
      {"a\\", "trailing backslash at end of expression at byte 2"},
      {"(?=a)", "invalid or unsupported Perl syntax at byte 0"},
      {"(?!a)", "invalid or unsupported Perl syntax at byte 0"},
      {"(?<=a)", "invalid or unsupported Perl syntax at byte 0"},
      {"(?P=n)", "invalid or unsupported Perl syntax at byte 0"},
      {"(?i-)", "invalid or unsupported Perl syntax at byte 0"},
      {"(?P<>a)", "invalid named capture at byte 0"},
      {"(?<n", "invalid named capture at byte 0"},
      {"\\p{Nope}", "invalid character class range at byte 0"},
      {"\\p{L}x\\p{}", "invalid character class range at byte 6"},
      {"\\p{L}[\\p{Greek] }]", "invalid character class range at byte 6"},
      {"a\xff", "invalid UTF-8 at byte 1"},
      {"\xed\xa0\x80", "invalid UTF-8 at byte 0"},
  };
  for (const auto& c : cases) {
    auto re = Regexp::Parse(c.pattern);
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error().message(), "invalid regular expression: " + std::string(c.error)) << c.pattern;
  }
}

TEST(RegexpTest, NestingAndSizeAreBounded) {
  EXPECT_TRUE(Regexp::Parse(std::string(999, '(') + "a" + std::string(999, ')')));
  auto deep = Regexp::Parse(std::string(1001, '(') + "a" + std::string(1001, ')'));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message().find("expression nests too deeply"), std::string::npos);

  struct Case {
    std::string_view pattern;
    uint64_t max_bytes;
  } cases[] = {{"a{2,}", 10}, {"[a-z]{5}", 5}, {"ж{3}|x", 6}, {"[а-я]", 2}, {"[^a]", 4},
               {"(x{1000}){1000}", 1000000}, {"((x{1000}){1000}){1000}", 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(Regexp::Parse(c.pattern)->max_bytes(), c.max_bytes) << c.pattern;

  ScriptedRandom r;
  EXPECT_EQ(RandomRegexp(r, "(x{1000}){1000}")->size(), 1000000u);
  auto huge = RandomRegexp(r, "((x{1000}){1000}){1000}");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(),
            "the regular expression makes texts of up to 1000000000 bytes, above the limit of 16777216");
  auto none = RandomRegexp(r, "");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no regular expression is set");
  EXPECT_FALSE(RandomRegexp(r, "("));
}

}  // namespace
}  // namespace zevu::params::regexp_test
