/*
 * Writes run variables into texts with one left-to-right scan that both substitutions share; they
 * hand it different lookups, one into a ready map of texts and one that builds JSON literals on
 * demand. The size is tested before a piece is appended, so a refused result does not grow past
 * the limit first. A text without "%{", or a call without variables, returns early as a plain copy
 * to which the limit is not applied.
 */
#include "libs/workflow/engine/placeholders.h"

#include <algorithm>

#include "libs/common/json/writer.h"
#include "libs/workflow/engine/graph.h"

namespace zevu::workflow::engine {
namespace {

// A limit of whole MiB is shown as such, 16 << 20 as "16 MiB", and another in bytes, 6 as "6
// bytes". The sentinel goes along as the inner error, so callers can test for it with Is whatever
// the text says.
Error TooLarge(std::size_t limit) {
  const std::string bound = limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                    : std::to_string(limit) + " bytes";
  return Error(std::string(kErrSubstitutionTooLarge.text) + ": more than " + bound, Error(kErrSubstitutionTooLarge));
}

// Scans `text` for placeholders left to right; `lookup(name)` gives the
// replacement or null. Fails as soon as the result would pass `limit`.
template <class Lookup>
Result<std::string> Substitute(std::string_view text, std::size_t limit, Lookup&& lookup) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  auto append = [&](std::string_view piece) {
    // A result of exactly the limit still passes.
    if (out.size() + piece.size() > limit) return false;
    out.append(piece);
    return true;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find("%{", i);
    if (open == std::string_view::npos) break;
    // The first "}" closes the placeholder whatever stands before it: "%{x%{name}}" looks up
    // "x%{name" and leaves the last "}" as ordinary text.
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    // "%{ }" does not come this way; it is looked up under the empty name.
    if (close == open + 2) {  // "%{}" is no placeholder
      if (!append(text.substr(i, close + 1 - i))) return Fail(TooLarge(limit));
      i = close + 1;
      continue;
    }
    if (!append(text.substr(i, open - i))) return Fail(TooLarge(limit));
    const std::string* value = lookup(Trimmed(text.substr(open + 2, close - open - 2)));
    if (!append(value != nullptr ? std::string_view(*value) : text.substr(open, close + 1 - open))) {
      return Fail(TooLarge(limit));
    }
    i = close + 1;
  }
  if (!append(text.substr(i))) return Fail(TooLarge(limit));
  return out;
}

}  // namespace

std::string NormalizePropertyRef(std::string_view ref) {
  std::string_view r = Trimmed(ref);
  // "%{}" is the shortest wrapped form: its inner length is 3 - 3 = 0, which gives an empty name.
  // For "%{ total }" it is 10 - 3 = 7, and trimming leaves "total".
  if (r.size() >= 3 && r.substr(0, 2) == "%{" && r.back() == '}')
    return std::string(Trimmed(r.substr(2, r.size() - 3)));
  return std::string(r);
}

Result<std::string> ReplacePercentBraces(std::string_view text, const TextVariables* vars, std::size_t limit) {
  if (vars == nullptr || vars->empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  return Substitute(text, limit, [vars](std::string_view name) -> const std::string* {
    auto it = vars->find(name);
    return it == vars->end() ? nullptr : &it->second;
  });
}

std::optional<TextVariables> VariablesToStringMap(const vars::Variables* vars) {
  if (vars == nullptr || vars->empty()) return std::nullopt;
  TextVariables out;
  for (const auto& [name, v] : *vars) {
    if (!v.is_null()) out.emplace(name, vars::TextForm(v));
  }
  return out;
}

Result<std::string> SubstitutePercentBracesJSONLiterals(std::string_view text, const vars::Variables& vars,
                                                        std::size_t limit) {
  if (vars.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  // Literals are made only for the names the text uses, once each.
  std::map<std::string, std::string, std::less<>> literals;
  return Substitute(text, limit, [&](std::string_view name) -> const std::string* {
    auto done = literals.find(name);
    if (done != literals.end()) return &done->second;
    auto it = vars.find(name);
    if (it == vars.end() || it->second.is_null()) return nullptr;
    Result<std::string> j = vars::ToJson(it->second);
    std::string lit;
    if (j) {
      lit = std::move(*j);
    } else {
      // Reached for a value such as infinity, which JSON cannot express as a number; it becomes
      // the quoted text "+Inf".
      json::AppendQuoted(lit, vars::PlainForm(it->second));
    }
    // The returned pointer stays good while later names are added, because std::map does not move
    // its elements.
    return &literals.emplace(std::string(name), std::move(lit)).first->second;
  });
}

}  // namespace zevu::workflow::engine
