// The condition language of gateway edges: a small expression language
// compiled once into an expression that any number of threads evaluate at the
// same time against run variables.
//
//   auto p = Expression::Compile(R"(status == "PAID" && amount >= 100)");
//   if (!p) ...                                   // a syntax error, with its column
//   Result<vars::Value> v = p->Eval(variables);   // an evaluation error, or the value
//
// The language:
//   literals     42  -7  1.5  2e3  "text"  'text'  true  false  nil (or null)
//                [1, "a", x]   {name: 1, "other key": y}
//   variables    by name (letters, digits, "_", and any non-ASCII letters)
//   access       a.b   a["b"]   list[0]
//   arithmetic   + - * / % **        bitwise  & | ^ << >> ~
//   comparison   == != < <= > >=     logic    && || !
//   regex        text =~ "pattern"   text !~ "pattern"   (RE2 syntax, unanchored)
//   membership   x in [1, 2]   "key" in map   "sub" in "text"
//   nil          a ?? b   (b when a is nil)
//   choice       c ? a : b
//   functions    len(x)   date(x)
//
// Precedence, loosest first: ?: ; || ; && ; comparison, =~ !~ and in ;
// ?? ; | ; ^ ; & ; << >> ; + - ; * / % ; unary ! - ~ ; ** ; access and
// calls. ?: ?? and ** group to the right, the rest to the left.
//
// Semantics (the tests hold the tables):
//   - Numbers are 64-bit integers or doubles. An integer literal is an
//     integer; a literal with a point or an exponent is a double; numbers
//     read from JSON are doubles. + - * of two integers give an integer (an
//     overflow is an error), of any double a double; / always gives a
//     double; % and the bitwise operators take integers, doubles with a
//     whole value included, and give integers; ** gives a double. Division
//     or % by zero is an error. Numbers compare by value: 1 == 1.0.
//   - A name that is not among the variables is nil, a missing member of a
//     map is nil, and a member of nil is nil; an index outside a list is an
//     error. nil equals only nil; ordering nil (nil < 1) is an error.
//   - == and != compare any two values (different kinds are unequal,
//     lists and maps element by element); < <= > >= order numbers, texts
//     (by bytes) and date-times (by instant), and fail for anything else.
//   - && || ! and the condition of ?: take booleans only; && and || stop
//     at the first operand that decides.
//   - + joins two texts or two lists; - of two date-times gives seconds.
//   - in: an element of a list (by ==), a key of a map, a part of a text;
//     anything in nil is false.
//   - len(x): the elements of a list, the members of a map, the characters
//     (code points) of a text, the bytes of a byte string, 0 for nil, else
//     the characters of its plain form (len(12) is 2, len(true) is 4); a
//     double.
//   - date(x): a date-time from an RFC 3339 text, from "2006-01-02" or
//     "2006-01-02 15:04:05" (UTC), from Unix seconds, or a date-time itself.
//
// Bounds, so that no condition can take the backend down: the source text,
// the number of nodes, the nesting depth, the length of texts and lists
// built while evaluating and the size of a pattern are limited (`ExpressionLimits`);
// the language has no loops, and its regular expressions run in linear
// time. Past a bound, compiling or evaluating fails with an error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

struct ExpressionLimits {
  std::size_t max_source = 1 << 20;        // bytes of source text
  std::size_t max_nodes = 100000;          // nodes of the compiled program
  int max_nesting = 64;                    // brackets, unary operators and ?: inside each other
  std::size_t max_built = 1 << 20;         // bytes of a text, elements of a list made while evaluating
  std::size_t max_pattern = 4096;          // bytes of a regular expression
  std::size_t max_regex_memory = 8 << 20;  // memory of one compiled regular expression
};

class Expression {
 public:
  // Compiles `source`. Errors: "syntax error: ... (at column N)", the
  // bounds ("expression nested too deeply", "expression too long" ...),
  // unknown functions, wrong argument counts, bad constant patterns.
  static Result<Expression> Compile(std::string_view source, const ExpressionLimits& limits = {});

  // Evaluates the expression against `vars`; safe from any number of threads
  // at once. Errors name the operation and the column of the operator.
  Result<vars::Value> Eval(const vars::Variables& vars) const;

  const std::string& source() const;

  struct Impl;

 private:
  explicit Expression(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace zevu::workflow::engine
