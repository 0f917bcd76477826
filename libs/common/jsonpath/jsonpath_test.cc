/*
 * Compiles paths, runs them over parsed JSON and compares the selection's JSON text, or the exact
 * error message, with what is expected. The table of paths and the missing-step test share one
 * store document, so a change to a book can alter many expected values at once. Further tests need
 * no document: they compile paths to check the fault's wording and byte offset, the nesting limit
 * and which paths count as definite. The last one parses small texts to see what a document keeps
 * of its literals.
 */
#include "libs/common/jsonpath/jsonpath.h"

#include <gtest/gtest.h>

#include <string>

namespace zevu::jsonpath {
namespace {

// Several members are chosen to catch a lossy writer. The id is 2^53 + 1, which a 64-bit float
// cannot hold: printed from as_number() it would end in 992 instead of 993. "big" and "million"
// are one number in two spellings, so both come back right only if the literal is kept. "dup" is
// repeated so that $.dup shows which one wins, the last.
constexpr std::string_view kStore = R"({
  "store": {
    "book": [
      {"category": "reference", "author": "Rees", "title": "Sayings", "price": 8.95},
      {"category": "fiction", "author": "Waugh", "title": "Sword", "price": 12.99},
      {"category": "fiction", "author": "Melville", "title": "Moby", "isbn": "0-553", "price": 8.99},
      {"category": "fiction", "author": "Tolkien", "title": "Rings", "isbn": "0-395", "price": 22.99}
    ],
    "bicycle": {"color": "red", "price": 19.95}
  },
  "id": 9007199254740993,
  "big": 1e+06,
  "million": 1000000,
  "flag": true,
  "none": null,
  "text": "a<b",
  "dup": 1, "dup": 2
})";

struct Case {
  std::string_view path;
  std::string_view want;  // the selection as JSON
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Case. It makes a failing case show its path instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.path; }

class EvaluateTest : public ::testing::TestWithParam<Case> {};

// Each stage is asserted before its result is dereferenced, so a path that does not compile ends
// the case with its error message. A missing isbn counts as unequal to '0-553', which is why
// Sayings and Sword pass that filter, while a price compared with 'x' by < never matches.
TEST_P(EvaluateTest, SelectsWhatThePathNames) {
  auto doc = Document::Parse(kStore);
  ASSERT_TRUE(doc) << doc.error().message();
  auto path = Path::Compile(GetParam().path);
  ASSERT_TRUE(path) << path.error().message();
  auto sel = path->Evaluate(*doc);
  ASSERT_TRUE(sel) << sel.error().message();
  EXPECT_EQ(sel->Json(), GetParam().want) << GetParam().path;
}

// Slices over the four books: [-2:] starts at 4 - 2 = 2, and [3:1:-1] takes 3 and 2 and stops
// before 1. A step of 0 selects nothing. The step -9223372036854775808 starts at the last book and
// leaves the array with its first move, so one title remains; it is the smallest 64-bit value,
// whose negation would overflow. A filter on an object tests its member values:
// $.store[?(@.color)] keeps the bicycle and passes over the book array.
INSTANTIATE_TEST_SUITE_P(
    Paths, EvaluateTest,
    ::testing::Values(
        // Definite paths: one value, numbers exactly as written.
        Case{"$.id", "9007199254740993"}, Case{"$.big", "1e+06"}, Case{"$.million", "1000000"},
        Case{"id", "9007199254740993"}, Case{"$['store']['bicycle'].color", R"("red")"},
        Case{R"($["store"]["bicycle"]["price"])", "19.95"}, Case{"$.store.book[0].author", R"("Rees")"},
        Case{"$.store.book[-1].title", R"("Rings")"}, Case{"$.flag", "true"}, Case{"$.none", "null"},
        Case{"$.text", R"("a\u003cb")"}, Case{"$.dup", "2"},
        Case{" $.store.bicycle ", R"({"color":"red","price":19.95})"},
        // Wildcards, unions, slices: lists in document order.
        Case{"$.store.bicycle.*", R"(["red",19.95])"},
        Case{"$.store.book[*].author", R"(["Rees","Waugh","Melville","Tolkien"])"},
        Case{"$.store.book[0,2].title", R"(["Sayings","Moby"])"},
        Case{"$.store.bicycle['color','price']", R"(["red",19.95])"},
        Case{"$.store.book[1:3].title", R"(["Sword","Moby"])"},
        Case{"$.store.book[:2].title", R"(["Sayings","Sword"])"},
        Case{"$.store.book[-2:].title", R"(["Moby","Rings"])"},
        Case{"$.store.book[::2].title", R"(["Sayings","Moby"])"},
        Case{"$.store.book[::-1].title", R"(["Rings","Moby","Sword","Sayings"])"},
        Case{"$.store.book[3:1:-1].title", R"(["Rings","Moby"])"},
        Case{"$.store.book[0:4:0].title", "[]"}, Case{"$.store.book[10:].title", "[]"},
        Case{"$.store.book[::-9223372036854775808].title", R"(["Rings"])"},
        // Recursive descent.
        Case{"$..author", R"(["Rees","Waugh","Melville","Tolkien"])"},
        Case{"$.store..price", R"([8.95,12.99,8.99,22.99,19.95])"},
        Case{"$..book[2].isbn", R"(["0-553"])"}, Case{"$..missing", "[]"},
        // Filters.
        Case{"$.store.book[?(@.price < 10)].title", R"(["Sayings","Moby"])"},
        Case{"$.store.book[?@.price >= 12.99].title", R"(["Sword","Rings"])"},
        Case{"$.store.book[?(@.isbn)].title", R"(["Moby","Rings"])"},
        Case{"$.store.book[?(!@.isbn)].title", R"(["Sayings","Sword"])"},
        Case{"$.store.book[?(@.category == 'fiction' && @.price > 20)].author", R"(["Tolkien"])"},
        Case{R"($.store.book[?(@.author == "Rees" || @.author == 'Waugh')].price)", "[8.95,12.99]"},
        Case{"$.store.book[?(@.isbn != '0-553')].title", R"(["Sayings","Sword","Rings"])"},
        Case{"$.store.book[?(@.price > $.store.bicycle.price)].title", R"(["Rings"])"},
        Case{"$.store.book[?(@.price == 8.950)].title", R"(["Sayings"])"},
        Case{"$.store.book[?(@.title > 'Roo')].title", R"(["Sayings","Sword"])"},
        Case{"$.store.book[?(@.price < 'x')].title", "[]"},
        Case{"$.store[?(@.color)].price", "[19.95]"},
        Case{"$..[?(@.price > 20)].title", R"(["Rings"])"},
        Case{"$.store.book[?((@.price < 9 || @.price > 20) && !(@.author == 'Rees'))].title",
             R"(["Moby","Rings"])"}));

// The outer brackets expected here are the document's own array, not a list of matches: "$" has no
// steps, so it is definite and its value is written bare.
TEST(EvaluateTest, RootIsTheWholeDocument) {
  auto doc = Document::Parse(R"( [1, {"a": "x"}] )");
  ASSERT_TRUE(doc);
  auto sel = Path::Compile("$")->Evaluate(*doc);
  ASSERT_TRUE(sel);
  EXPECT_TRUE(sel->definite);
  EXPECT_EQ(sel->Json(), R"([1,{"a":"x"}])");
}

// The location in a message is the last value reached, not the step that failed: $.store.book[7]
// reports the book array and its size. An index is quoted as the path wrote it, so -5 stays -5
// although it resolves to 4 - 5 = -1.
TEST(EvaluateTest, DefinitePathsFailWithTheMissingStep) {
  auto doc = Document::Parse(kStore);
  ASSERT_TRUE(doc);
  struct Missing {
    std::string_view path, error;
  } cases[] = {
      {"$.nope", R"(jsonpath: key "nope" not found at $)"},
      {"$.store.book[7]", R"(jsonpath: index 7 out of range at $["store"]["book"] (4 elements))"},
      {"$.store.book[-5]", R"(jsonpath: index -5 out of range at $["store"]["book"] (4 elements))"},
      {"$.id.x", R"(jsonpath: no key "x" in the number at $["id"])"},
      {"$.store[0]", R"(jsonpath: no index 0 in the object at $["store"])"},
      {"$.none.a", R"(jsonpath: no key "a" in the null at $["none"])"},
  };
  for (const auto& c : cases) {
    auto path = Path::Compile(c.path);
    ASSERT_TRUE(path) << c.path;
    // Only a definite path turns a missing value into an error; $..missing in the table above
    // gives an empty list instead.
    EXPECT_TRUE(path->definite()) << c.path;
    auto sel = path->Evaluate(*doc);
    ASSERT_FALSE(sel) << c.path;
    EXPECT_EQ(sel.error().message(), c.error);
  }
}

// Offsets count bytes from 0 and point at the first thing that cannot be read. In "$[?(@.a = 1)]"
// the lone = is byte 8. A text that ends too early reports its length, as "$['a'" does with 5, and
// leading blanks are passed over first, so three blanks give 3. The number 01 is refused at its
// first digit.
TEST(CompileTest, MalformedPathsNameTheFault) {
  struct Bad {
    std::string_view path, error;
  } cases[] = {
      {"", "jsonpath: empty path at offset 0"},
      {"   ", "jsonpath: empty path at offset 3"},
      {"$.", "jsonpath: expected a name at offset 2"},
      {"$[", "jsonpath: expected ']' at offset 2"},
      {"$['a'", "jsonpath: expected ']' at offset 5"},
      {"$['a", "jsonpath: unterminated text at offset 4"},
      {"$[a]", "jsonpath: unexpected 'a' in brackets at offset 2"},
      {"$.a b", "jsonpath: unexpected 'b' at offset 4"},
      {"$[?(@.a = 1)]", "jsonpath: unknown operator at offset 8"},
      {"$[?(@.a == )]", "jsonpath: expected a value at offset 11"},
      {"$[?(@.a == 1]", "jsonpath: expected ')' at offset 12"},
      {"$[?(@.a == 01)]", "jsonpath: expected a value at offset 11"},
  };
  for (const auto& c : cases) {
    auto path = Path::Compile(c.path);
    ASSERT_FALSE(path) << c.path;
    EXPECT_EQ(path.error().message(), c.error) << c.path;
  }
}

TEST(CompileTest, NestingIsBounded) {
  std::string deep = "$";
  for (int i = 0; i < 100; ++i) deep += "[?(@";
  EXPECT_FALSE(Path::Compile(deep));
  // Prefix operators count towards the depth as filters do. This path is otherwise well formed, so
  // the message can be checked to prove that the limit stopped it.
  std::string not_deep = "$[?(" + std::string(100, '!') + "@.a)]";
  auto p = Path::Compile(not_deep);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message().find("nests too deeply"), std::string::npos);
}

// Definiteness follows from how the path is written, not from how many values it finds: $[0:1] can
// match one element at most and still yields a list.
TEST(CompileTest, DefiniteOnlyForNamesAndIndexes) {
  struct D {
    std::string_view path;
    bool definite;
  } cases[] = {{"$", true},       {"$.a[0].b", true}, {"$['a']", true},   {"$.*", false},  {"$..a", false},
               {"$['a','b']", false}, {"$[0:1]", false}, {"$[?(@.a)]", false}, {"$[*]", false}};
  for (const auto& c : cases) EXPECT_EQ(Path::Compile(c.path)->definite(), c.definite) << c.path;
}

// An escaped é is decoded on reading and written back as plain UTF-8, while the quotes are escaped
// again. The number shows both sides of a node: text() and Json() keep -0.5e-3 as written,
// as_number() gives -0.0005.
TEST(DocumentTest, KeepsTextsAndEscapes) {
  auto doc = Document::Parse(R"({"s":"caf\u00e9 \"q\"","n":-0.5e-3,"e":[],"o":{}})");
  ASSERT_TRUE(doc);
  const Node& root = doc->root();
  EXPECT_EQ(root.Find("s")->text(), "café \"q\"");
  EXPECT_EQ(root.Find("n")->text(), "-0.5e-3");
  EXPECT_DOUBLE_EQ(root.Find("n")->as_number(), -0.0005);
  EXPECT_EQ(root.Json(), R"({"s":"café \"q\"","n":-0.5e-3,"e":[],"o":{}})");
  // A cut-off object, a second value after the first and an empty text are all errors, not partial
  // documents.
  EXPECT_FALSE(Document::Parse("{\"a\":1"));
  EXPECT_FALSE(Document::Parse("[1] 2"));
  EXPECT_FALSE(Document::Parse(""));
}

}  // namespace
}  // namespace zevu::jsonpath
