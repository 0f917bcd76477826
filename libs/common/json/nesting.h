// How deep a text may nest, checked before anything recursive reads it.
//
//   if (json::NestsDeeperThan(body)) return Fail(json::NestingError());
//
// Readers and writers that recurse (nlohmann's trees and their writer, our
// Any values and merges, a parser of .proto text) stay well inside a
// thread's stack when every text they take has passed this check: request
// bodies and multipart parts at the interface (api/runtime/adapter.h), and
// texts parsed again later (a stored request's raw body) where they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zevu::json {

// The deepest nesting of arrays and objects a text may have; our reader
// refuses deeper ones ("exceeded max depth").
inline constexpr std::size_t kMaxNesting = 1000;

// True when `text` opens brackets ("[" and "{") deeper than `limit`
// outside double-quoted strings (backslash escapes kept inside them). One
// pass, nothing allocated; a text of another kind is read by the same rule
// (flow collections of YAML, the braces of .proto text), and a stray
// closing bracket counts for nothing.
inline bool NestsDeeperThan(std::string_view text, std::size_t limit = kMaxNesting) {
  std::size_t depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The text every refusal of a too deeply nested text carries.
inline std::string NestingError(std::size_t limit = kMaxNesting) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

}  // namespace zevu::json
