// Search expressions: the small query language with which users filter
// browsed messages.
//
// Words, quoted phrases, "&" (all of) and "|" or plain juxtaposition (any
// of), matched case-insensitively against the words of a message. Terms of
// three or more code points tolerate typing errors: one edit for 3 to 5 code
// points, two edits for 6 and more (Optimal String Alignment distance), and
// words longer than 3 code points must start with the term's first letter.
//
//   search::Query q = search::Compile(R"(paid | failed & "retry later")");
//   for (const Message& m : page)
//     if (q.MatchAny({m.key, m.body})) ...
//
// A Query is compiled once per read request, is never changed afterwards and
// may be shared by any number of threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevu::search {

// A word can be compared fuzzily only against the first this many distinct
// words of a text; substring matching still sees every word.
inline constexpr size_t kMaxDistinctWords = 512;

class node;

class Query {
 public:
  // The empty query: matches every text.
  Query() = default;

  // Whether `text` matches. The empty query matches every text, even an
  // empty one; any other query never matches a text without letters or
  // digits.
  bool Match(std::string_view text) const;

  // Match of the texts joined with one space (so a phrase may span two of
  // them). The empty query gives true.
  bool MatchAny(std::span<const std::string_view> texts) const;
  bool MatchAny(std::initializer_list<std::string_view> texts) const;
  bool MatchAny(std::span<const std::string> texts) const;

  // True for a search text without any term.
  bool empty() const { return root_ == nullptr; }

  // The compiled tree in a readable form, for tests and debug logs:
  // words as w:text~maxDist, phrases as p:"text", AND(...), OR(...).
  std::string Describe() const;

 private:
  friend Query Compile(std::string_view text);
  std::shared_ptr<const node> root_;
  bool ascii_ = false;  // every term can be matched in ASCII texts as they are
};

// Compiles a search text. Never fails: a text without any term (empty,
// blanks, only punctuation or operators) gives the empty query. The text is
// read as UTF-8; invalid bytes separate words.
Query Compile(std::string_view text);

namespace detail {

// The words of `text` in order, lower-cased, duplicates kept: runs of
// Unicode letters and decimal digits.
std::vector<std::string> splitWords(std::string_view text);

// Optimal String Alignment distance of two code point sequences: the
// distance when it is at most `max`, otherwise a value above `max`.
int osaDistance(std::span<const char32_t> a, std::span<const char32_t> b, int max);

}  // namespace detail
}  // namespace zevu::search
