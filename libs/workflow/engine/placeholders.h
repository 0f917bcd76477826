// How run variables are written into texts: the placeholder "%{name}"
// (the name trimmed; any character but "}" may stand inside, a dot is part
// of the name, no escape exists, "%{}" is no placeholder), the property
// reference by which a rule names a variable ("total" or "%{total}"), and
// the two substitutions: plain text (SQL, message templates, stored
// requests) and JSON literals (scripts, gateway conditions).
//
// A placeholder whose name has no value stays exactly as written; replaced
// text is never scanned again. One substitution produces at most
// kMaxSubstitutedBytes: past that it fails with kErrSubstitutionTooLarge
// (a run variable of 10 MB written 40 times would make a text of 400 MB),
// and the step that asked fails with that error. Stateless: safe from any
// thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

// What one substitution may produce at most.
inline constexpr std::size_t kMaxSubstitutedBytes = std::size_t{16} << 20;
inline constexpr Sentinel kErrSubstitutionTooLarge{"run variable placeholders would make the text too large"};

// Name to text, as plain-text substitution reads it.
using TextVariables = std::map<std::string, std::string, std::less<>>;

// "%{ total }" -> "total", "%{}" -> "", anything else trimmed as it is.
std::string NormalizePropertyRef(std::string_view ref);

// Replaces each placeholder whose trimmed name is in `vars` by its text;
// "run variable placeholders would make the text too large: more than
// 16 MiB" (kErrSubstitutionTooLarge) past `limit`.
Result<std::string> ReplacePercentBraces(std::string_view text, const TextVariables* vars,
                                         std::size_t limit = kMaxSubstitutedBytes);
inline Result<std::string> ReplacePercentBraces(std::string_view text, const TextVariables& vars,
                                                std::size_t limit = kMaxSubstitutedBytes) {
  return ReplacePercentBraces(text, &vars, limit);
}

// The text forms of the variables (vars::TextForm), null values left out;
// none for no or empty variables.
std::optional<TextVariables> VariablesToStringMap(const vars::Variables* vars);

// Replaces each placeholder of a variable that is not null by the
// variable's compact JSON (a text with its quotes; a value without a JSON
// form as the JSON text of its plain form); bounded as above.
Result<std::string> SubstitutePercentBracesJSONLiterals(std::string_view text, const vars::Variables& vars,
                                                        std::size_t limit = kMaxSubstitutedBytes);

}  // namespace zevu::workflow::engine
