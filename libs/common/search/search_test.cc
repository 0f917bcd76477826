#include "libs/common/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zevu::search {
namespace {

struct MatchCase {
  const char* query;
  const char* text;
  bool want;
};

// Readable, ASCII-only test names.
void PrintTo(const MatchCase& c, std::ostream* os) {
  auto put = [os](const char* s) {
    for (; *s != 0; ++s) {
      unsigned char b = static_cast<unsigned char>(*s);
      if (b >= 0x20 && b < 0x7f) {
        *os << *s;
      } else {
        static const char* hex = "0123456789abcdef";
        *os << "\\x" << hex[b >> 4] << hex[b & 15];
      }
    }
  };
  *os << "[";
  put(c.query);
  *os << "] vs [";
  put(c.text);
  *os << "] " << (c.want ? "match" : "no match");
}

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, Matches) {
  const MatchCase& c = GetParam();
  Query q = Compile(c.query);
  EXPECT_EQ(q.Match(c.text), c.want) << "query '" << c.query << "' (" << q.Describe()
                                     << ") against '" << c.text << "'";
}

// Texts without any term compile to the empty query, which matches all.
INSTANTIATE_TEST_SUITE_P(EmptyQuery, MatchTable, ::testing::Values(
    MatchCase{"", "anything", true},
    MatchCase{"", "", true},
    MatchCase{"   ", "", true},
    MatchCase{"!!!", "", true},
    MatchCase{"&", "", true},
    MatchCase{"| && |", "!!!", true},
    MatchCase{"\"\"", "", true},
    MatchCase{"\" !? \"", "", true}));

INSTANTIATE_TEST_SUITE_P(Operators, MatchTable, ::testing::Values(
    MatchCase{"kafka redis", "we use kafka", true},
    MatchCase{"kafka redis", "we use Redis", true},
    MatchCase{"kafka redis", "we use nats", false},
    MatchCase{"kafka | redis", "REDIS only", true},
    MatchCase{"kafka || redis", "REDIS only", true},
    MatchCase{"kafka & redis", "kafka only", false},
    MatchCase{"kafka & redis", "redis and kafka", true},
    MatchCase{"kafka && redis", "kafka only", false},
    MatchCase{"kafka && redis", "redis, kafka", true},
    MatchCase{"kafka&&&redis", "redis, kafka", true},
    MatchCase{"kafka&&&redis", "kafka", false},
    MatchCase{"a & & b", "a b", true},
    MatchCase{"& kafka", "kafka", true},
    MatchCase{"kafka &", "kafka", true},
    MatchCase{"kafka & | redis", "redis", true},
    // AND binds tighter than OR.
    MatchCase{"paid | failed & retry", "order paid", true},
    MatchCase{"paid | failed & retry", "failed, will retry", true},
    MatchCase{"paid | failed & retry", "failed for good", false},
    MatchCase{"paid | failed & retry", "retry later", false}));

INSTANTIATE_TEST_SUITE_P(Phrases, MatchTable, ::testing::Values(
    MatchCase{"\"Hello World\"", "hello, world!", true},
    MatchCase{"\"Hello World\"", "say hello world now", true},
    MatchCase{"\"Hello World\"", "world hello", false},
    MatchCase{"\"ello wor\"", "hello world", true},
    MatchCase{"\"a b", "x a b y", true},
    MatchCase{"\"a b", "x a c b y", false},
    MatchCase{"\"hello-world\" & id", "Hello world, id=5", true},
    // A phrase is never matched with typing errors.
    MatchCase{"\"messge\"", "message", false},
    MatchCase{"\"order_id\"", "order id", true}));

INSTANTIATE_TEST_SUITE_P(Substrings, MatchTable, ::testing::Values(
    MatchCase{"ka", "Kafka", true},
    MatchCase{"1", "15", true},
    MatchCase{"ab", "ba", false},
    MatchCase{"ab", "a b", false},
    MatchCase{"KAFKA", "kafka", true},
    MatchCase{"kafka", "!!! ... ---", false},
    MatchCase{"kafka", "", false},
    // Underscores, dashes and dots split words.
    MatchCase{"order", "order_id=5", true},
    MatchCase{"id", "order-id.x", true}));

INSTANTIATE_TEST_SUITE_P(Typos, MatchTable, ::testing::Values(
    MatchCase{"ordr", "New Order placed", true},
    MatchCase{"bafka", "kafka", false},  // first letters differ, both > 3
    MatchCase{"kfak", "kafka", false},   // distance 2 over the limit of 1
    MatchCase{"messge", "one message", true},
    MatchCase{"mesage", "one message", true},
    MatchCase{"mssge", "one message", false},    // 5 code points: one edit only
    MatchCase{"massaga", "one message", true},   // 7 code points: two edits
    MatchCase{"massxgx", "one message", false},  // three edits
    MatchCase{"kafak", "kafka", true},           // a transposition is one edit
    MatchCase{"abd", "xbc", false},              // 3 code points, distance 2
    MatchCase{"abd", "abc", true},
    MatchCase{"abc", "bac", true},   // short words skip the first-letter rule
    MatchCase{"bcd", "abcd", true},  // substring first
    MatchCase{"xyz", "xyza", true},  // substring
    MatchCase{"xyzw", "xyz", true},  // deletion, 3-letter word: no first-letter rule
    MatchCase{"abcd", "Xbcd", false},  // 4 code points each: the first letters must agree
    MatchCase{"abcd", "x.Abce", true},
    MatchCase{"ordr & paymnt", "order payment", true},
    MatchCase{"ordr & paymnt", "order refund", false}));

INSTANTIATE_TEST_SUITE_P(Unicode, MatchTable, ::testing::Values(
    MatchCase{"заказ", "Заказ №42 ОПЛАЧЕН", true},
    MatchCase{"ОПЛАЧЕН", "заказ оплачен", true},
    MatchCase{"закз", "ЗАКАЗ", true},          // one deletion
    MatchCase{"сообщенте", "новое сообщение", true},
    MatchCase{"cообщение", "сообщение", false},  // Latin c first: first letters differ
    MatchCase{"бакза", "заказ", false},
    MatchCase{"\"заказ оплачен\"", "Заказ, оплачен!", true},
    MatchCase{"заказ & доставлен", "заказ оплачен", false},
    MatchCase{"ß", "SS", false},  // simple case mapping, no folding
    MatchCase{"straße", "STRASSE", true},  // two edits on a 6-letter term
    MatchCase{"über", "ÜBER alles", true},
    MatchCase{"東京", "東京タワー", true},
    MatchCase{"٣", "رقم ٣٤", true},         // Arabic-Indic digits are digits
    MatchCase{"zwölf", "zwolf", true},     // one substitution
    MatchCase{"x", "x\xff" "y", true},     // invalid bytes separate words
    MatchCase{"xy", "x\xff" "y", false}));

TEST(MatchAny, JoinsTextsWithOneSpace) {
  Query q = Compile("\"hello world\"");
  EXPECT_TRUE(q.MatchAny({"hello", "world"}));
  EXPECT_FALSE(q.MatchAny({"world", "hello"}));
  EXPECT_FALSE(q.MatchAny({"hel", "lo world"}));  // no word across texts
  EXPECT_TRUE(Compile("").MatchAny({}));
  EXPECT_FALSE(q.MatchAny({}));
  std::vector<std::string> owned{"key-1", "Hello", "World"};
  EXPECT_TRUE(q.MatchAny(std::span<const std::string>(owned)));
}

TEST(Compile, Structure) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"", "<empty>"},
      {"&", "<empty>"},
      {"kafka", "w:kafka~1"},
      {"ab abc abcdef", "OR(w:ab~0 w:abc~1 w:abcdef~2)"},
      {"a & b | c", "OR(AND(w:a~0 w:b~0) w:c~0)"},
      {"a | b & c d", "OR(w:a~0 AND(w:b~0 w:c~0) w:d~0)"},
      {"a && b &&& c", "AND(w:a~0 w:b~0 w:c~0)"},
      {"\"Hello,  World\" x", "OR(p:\"hello world\" w:x~0)"},
      {"\"unterminated Phrase", "p:\"unterminated phrase\""},
      {"\"\" & a", "w:a~0"},
      {"Заказ", "w:заказ~1"},
      {"foo_bar", "OR(w:foo~1 w:bar~1)"},
      {"|a||b|", "OR(w:a~0 w:b~0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(c.text).Describe(), c.tree) << c.text;
  }
}

TEST(SplitWords, LettersAndDigits) {
  using V = std::vector<std::string>;
  EXPECT_EQ(detail::splitWords("Hello, World! hello"), (V{"hello", "world", "hello"}));
  EXPECT_EQ(detail::splitWords("order_id-5.x"), (V{"order", "id", "5", "x"}));
  EXPECT_EQ(detail::splitWords("Привет, МИР"), (V{"привет", "мир"}));
  EXPECT_EQ(detail::splitWords("  \t\n!!"), V{});
  EXPECT_EQ(detail::splitWords("a\xc3(b"), (V{"a", "b"}));
}

TEST(OsaDistance, Table) {
  struct Case {
    std::u32string a, b;
    int max;
    int want;  // -1: anything above max
  } cases[] = {
      {U"ca", U"abc", 5, 3},  // a transposed pair is not edited again
      {U"ca", U"abc", 1, -1},
      {U"", U"abc", 5, 3},
      {U"", U"abc", 2, 3},
      {U"abc", U"", 1, 2},
      {U"kafak", U"kafka", 1, 1},
      {U"kfak", U"kafka", 1, -1},
      {U"kfak", U"kafka", 2, 2},
      {U"same", U"same", 0, 0},
      {U"abcdef", U"a", 2, 3},
      {U"abcd", U"wxyz", 2, 3},  // a row above max ends the walk
      {U"заказ", U"закаж", 1, 1},
      {std::u32string(40, U'a'), std::u32string(40, U'a') , 0, 0},  // wide rows
      {std::u32string(40, U'a'), std::u32string(39, U'a') + U"b", 1, 1},
  };
  for (const Case& c : cases) {
    int got = detail::osaDistance(c.a, c.b, c.max);
    if (c.want < 0) {
      EXPECT_GT(got, c.max) << c.max;
    } else {
      EXPECT_EQ(got, c.want) << c.max;
    }
  }
}

// Distinct filler words that no test term comes near.
std::string Fillers(int n, int start = 0) {
  std::string out;
  for (int i = start; i < start + n; ++i) out += "n" + std::to_string(100000 + i) + " ";
  return out;
}

TEST(DistinctWordLimit, FuzzyOnlyWithinFirst512) {
  Query fuzzy = Compile("kafkaesqe");
  Query exact = Compile("kafkaesque");
  std::string early = Fillers(100) + "kafkaesque " + Fillers(500, 100);
  std::string late = Fillers(600) + "kafkaesque";
  EXPECT_TRUE(fuzzy.Match(early));
  EXPECT_FALSE(fuzzy.Match(late));
  EXPECT_TRUE(exact.Match(late));

  // Repeats do not count: the target is the 512th distinct word, then the 513th.
  std::string repeats = Fillers(511) + Fillers(300) + "kafkaesque " + Fillers(100, 1000);
  EXPECT_TRUE(fuzzy.Match(repeats));
  std::string over = Fillers(512) + Fillers(300) + "kafkaesque " + Fillers(100, 1000);
  EXPECT_FALSE(fuzzy.Match(over));
}

// Several fuzzy terms walk the words past the first 512 in turn; each sees
// all of them, even after another stopped early.
TEST(DistinctWordLimit, EveryTermSeesTheLaterWords) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += Fillers(10);  // 600 words, 10 distinct
  text += "kafkaesque kubernetes";
  EXPECT_TRUE(Compile("kafkaesqe & kubernetis").Match(text));
  EXPECT_TRUE(Compile("kubernetis & kafkaesqe").Match(text));
  EXPECT_TRUE(Compile("zzzzzzzz | kubernetis").Match(text));
  EXPECT_FALSE(Compile("kafkaesqe & zzzzzzzz").Match(text));
  // And a fresh text on the same thread starts over.
  EXPECT_FALSE(Compile("kubernetis").Match(Fillers(600)));
}

// The matcher against a plain reading of the rules: split, join, the first
// 512 distinct words, and the three tests per word, over random texts in a
// small alphabet so that near misses are common. Texts of ASCII alone are
// read where they are (case folded as they are read), others through the
// joined words: both alphabets are checked, with one text or two, a word
// or a phrase of one word.
struct Alphabet {
  const char* name;
  std::vector<std::string> letters;
  std::vector<std::string> seps;
};

void PrintTo(const Alphabet& a, std::ostream* os) { *os << a.name; }

class AgreesWithPlainRules : public ::testing::TestWithParam<Alphabet> {};

INSTANTIATE_TEST_SUITE_P(
    Match, AgreesWithPlainRules,
    ::testing::Values(Alphabet{"Unicode", {"a", "b", "c", "A", "\xc3\xa9", "\xd0\xb6", "\xd0\x96"}, {" ", "-", ". ", "_"}},
                      // Digits, and separators one bit from a letter or a
                      // digit ('@' | 0x20 is '`', 0x10 | 0x20 is '0').
                      Alphabet{"Ascii", {"a", "b", "z", "A", "Z", "0", "9"}, {" ", "-", "@", "[", "\x10", "`", "{", ":"}}),
    [](const ::testing::TestParamInfo<Alphabet>& info) { return std::string(info.param.name); });

TEST_P(AgreesWithPlainRules, OnRandomTexts) {
  const std::vector<std::string>& letters = GetParam().letters;
  const std::vector<std::string>& seps = GetParam().seps;
  uint64_t rng = 12345;
  auto next = [&rng](uint64_t n) {
    rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
    return (rng >> 33) % n;
  };
  auto word = [&](size_t max_len) {
    std::string w;
    for (size_t k = 0, len = 1 + next(max_len); k < len; ++k) w += letters[next(letters.size())];
    return w;
  };
  auto runes = [](const std::string& w) {
    std::u32string out;
    for (size_t i = 0; i < w.size();) {
      unsigned char b = static_cast<unsigned char>(w[i]);
      if (b < 0x80) {
        out += static_cast<char32_t>(b);
        i += 1;
      } else {
        out += static_cast<char32_t>(((b & 0x1f) << 6) | (static_cast<unsigned char>(w[i + 1]) & 0x3f));
        i += 2;
      }
    }
    return out;
  };
  auto plain = [&](const std::string& term_text, bool phrase, const std::string& text) {
    std::vector<std::string> words = detail::splitWords(text);
    if (words.empty()) return false;
    std::string term = detail::splitWords(term_text).front();
    std::string joined;
    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
    if (joined.find(term) != std::string::npos) return true;
    if (phrase) return false;
    std::u32string t = runes(term);
    int max = t.size() <= 2 ? 0 : t.size() <= 5 ? 1 : 2;
    if (max == 0) return false;
    std::vector<std::string> distinct;
    for (const auto& w : words) {
      if (std::find(distinct.begin(), distinct.end(), w) != distinct.end()) continue;
      if (distinct.size() == kMaxDistinctWords) break;
      distinct.push_back(w);
    }
    for (const auto& w : distinct) {
      std::u32string r = runes(w);
      if (std::abs(static_cast<int>(t.size()) - static_cast<int>(r.size())) > max) continue;
      if (t.size() > 3 && r.size() > 3 && t[0] != r[0]) continue;
      if (detail::osaDistance(t, r, max) <= max) return true;
    }
    return false;
  };
  int matched = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    // Mostly short texts; some past the distinct-word limit.
    size_t n_words = iter % 50 == 0 ? 520 + next(200) : next(12);
    size_t vocab = iter % 100 == 0 ? 1000 : 1 + next(600);
    std::vector<std::string> pool;
    for (size_t k = 0; k < std::min<size_t>(vocab, n_words + 1); ++k) pool.push_back(word(iter % 50 == 0 ? 9 : 7));
    std::string text;
    for (size_t k = 0; k < n_words; ++k) text += pool[next(pool.size())] + seps[next(seps.size())];
    std::string term = word(8);
    const bool phrase = iter % 3 == 0;
    const Query q = Compile(phrase ? "\"" + term + "\"" : term);
    if (iter % 2 == 0) {
      bool want = plain(term, phrase, text);
      matched += want ? 1 : 0;
      ASSERT_EQ(q.Match(text), want) << "term '" << term << "' text '" << text << "'";
    } else {
      // Two texts, cut anywhere: they match as if joined with a space.
      const size_t cut = next(text.size() + 1);
      const std::string a = text.substr(0, cut), b = text.substr(cut);
      bool want = plain(term, phrase, a + " " + b);
      matched += want ? 1 : 0;
      ASSERT_EQ(q.MatchAny({a, b}), want) << "term '" << term << "' texts '" << a << "' '" << b << "'";
    }
  }
  EXPECT_GT(matched, 100);  // the table exercises matches, not only misses
}

TEST(Query, SharedAcrossThreads) {
  Query q = Compile("ordr & paymnt | refund");
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) hits += q.Match("order payment accepted") ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 8000);
}

}  // namespace
}  // namespace zevu::search
