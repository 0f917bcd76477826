// Texts made to match a regular expression (the RANDOM_REGEXP values).
//
//   auto re = params::Regexp::Parse("[a-z]{3}-\\d{2,4}");
//   std::string s = re->Generate(random);                // "kqz-0381"
//
// The syntax is the Perl-like one of RE2: literals and escapes (\n, \x41,
// \x{263a}, \123, \Q…\E), ".", classes ([a-z], [^…], [[:alpha:]], \d \w \s
// and their negations, Unicode classes \pL, \p{Greek}, \P{…}), groups
// ((…), (?:…), (?P<name>…), (?<name>…)), flags ((?i), (?i:…); i, m, s, U),
// alternation, the repetitions * + ? {n} {n,} {n,m} (greedy or not, the
// same here) and the anchors ^ $ \A \z \b \B. Look-arounds and back
// references are refused, as are repeat counts above 1000 and a nesting
// deeper than 1000.
//
// What a node makes:
//   literal          its characters; under (?i) a letter in the smallest form
//                    of its case (capital for A to Z)
//   class            one of its ranges, each with the same chance, then one
//                    character of it; a character that is no valid one (a
//                    surrogate) comes out as U+FFFD; an empty class gives "a"
//   .                a lower-case letter a to z
//   alternation      one alternative, each with the same chance
//   *  +  ?          0 to 4, 1 to 5, 0 or 1 times
//   {n,m}            a count from n to the smaller of m and 10 (no m: 10),
//                    exactly n when that is not above n
//   anchors          nothing
//
// A Regexp is immutable once parsed: safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/requests/params/random.h"

namespace zevu::params {

class Regexp {
 public:
  // Fails with "invalid regular expression: <reason> at byte N"; the
  // pattern itself is not repeated in the text.
  static Result<Regexp> Parse(std::string_view pattern);

  std::string Generate(Random& r) const;
  // The longest text Generate can make, in bytes.
  uint64_t max_bytes() const;

  struct Node;  // regexp.cc

 private:
  std::shared_ptr<const Node> root_;
};

// A text for `pattern`: Parse, then Generate. An empty pattern, a malformed
// one, or one whose texts could exceed kMaxGeneratedBytes fails.
Result<std::string> RandomRegexp(Random& r, std::string_view pattern);

}  // namespace zevu::params
