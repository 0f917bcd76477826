// How run variables are written into texts: the placeholder "%{name}"
// (the name trimmed; any character but "}" may stand inside, a dot is part
// of the name, no escape exists, "%{}" is no placeholder), the property
// reference by which a rule names a variable ("total" or "%{total}"), and
// the two substitutions: plain text (SQL, message templates, stored
// requests) and JSON literals (scripts, gateway conditions).
//
// A placeholder whose name has no value stays exactly as written; replaced
// text is never scanned again. Stateless: safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

// Name to text, as plain-text substitution reads it.
using TextVariables = std::map<std::string, std::string, std::less<>>;

// "%{ total }" -> "total", "%{}" -> "", anything else trimmed as it is.
std::string NormalizePropertyRef(std::string_view ref);

// Replaces each placeholder whose trimmed name is in `vars` by its text.
std::string ReplacePercentBraces(std::string_view text, const TextVariables* vars);
inline std::string ReplacePercentBraces(std::string_view text, const TextVariables& vars) {
  return ReplacePercentBraces(text, &vars);
}

// The text forms of the variables (vars::TextForm), null values left out;
// none for no or empty variables.
std::optional<TextVariables> VariablesToStringMap(const vars::Variables* vars);

// Replaces each placeholder of a variable that is not null by the
// variable's compact JSON (a text with its quotes; a value without a JSON
// form as the JSON text of its plain form).
std::string SubstitutePercentBracesJSONLiterals(std::string_view text, const vars::Variables& vars);

}  // namespace zevu::workflow::engine
