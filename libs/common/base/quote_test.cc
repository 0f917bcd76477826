#include "libs/common/base/quote.h"

#include <gtest/gtest.h>

namespace zevu {
namespace {

TEST(Quote, Escapes) {
  struct Case {
    std::string_view in;
    const char* want;
  } cases[] = {
      {"", "\"\""},
      {"5s", "\"5s\""},
      {"a\"b\\c'", "\"a\\\"b\\\\c'\""},
      {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {std::string_view("\0\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"заказ", "\"заказ\""},
      {"\xff", "\"\\xff\""},
      {"a\xc3", "\"a\\xc3\""},
      {"\xe2\x82z", "\"\\xe2\\x82z\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\""},          // overlong "/"
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
      {"\u00a0\u2028\u00ad", "\"\\u00a0\\u2028\\u00ad\""},
      {"\U000e0001", "\"\\U000e0001\""},
      {"e\u0301 \U0001F600", "\"e\u0301 \U0001F600\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(QuoteRune, EscapesTheSingleQuoteOnly) {
  struct Case {
    char32_t in;
    const char* want;
  } cases[] = {
      {U'x', "'x'"},
      {U'\'', "'\\''"},
      {U'"', "'\"'"},
      {U'\\', "'\\\\'"},
      {U'\n', "'\\n'"},
      {0x01, "'\\x01'"},
      {0x7F, "'\\x7f'"},
      {0x80, "'\\u0080'"},
      {0xA0, "'\\u00a0'"},
      {0xAD, "'\\u00ad'"},
      {0xE9, "'é'"},
      {0xD800, "'\uFFFD'"},
      {0x110000, "'\uFFFD'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteRune(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace zevu
