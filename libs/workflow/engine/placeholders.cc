#include "libs/workflow/engine/placeholders.h"

#include "libs/common/json/writer.h"
#include "libs/workflow/engine/graph.h"

namespace zevu::workflow::engine {
namespace {

// Scans `text` for placeholders left to right; `lookup(name)` gives the
// replacement or null.
template <class Lookup>
std::string Substitute(std::string_view text, Lookup&& lookup) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find("%{", i);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    if (close == open + 2) {  // "%{}" is no placeholder
      out.append(text.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    const std::string* value = lookup(Trimmed(text.substr(open + 2, close - open - 2)));
    if (value != nullptr) {
      out.append(*value);
    } else {
      out.append(text.substr(open, close + 1 - open));
    }
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string NormalizePropertyRef(std::string_view ref) {
  std::string_view r = Trimmed(ref);
  if (r.size() >= 3 && r.substr(0, 2) == "%{" && r.back() == '}')
    return std::string(Trimmed(r.substr(2, r.size() - 3)));
  return std::string(r);
}

std::string ReplacePercentBraces(std::string_view text, const TextVariables* vars) {
  if (vars == nullptr || vars->empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  return Substitute(text, [vars](std::string_view name) -> const std::string* {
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

std::string SubstitutePercentBracesJSONLiterals(std::string_view text, const vars::Variables& vars) {
  if (vars.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  // Literals are made only for the names the text uses, once each.
  std::map<std::string, std::string, std::less<>> literals;
  return Substitute(text, [&](std::string_view name) -> const std::string* {
    auto done = literals.find(name);
    if (done != literals.end()) return &done->second;
    auto it = vars.find(name);
    if (it == vars.end() || it->second.is_null()) return nullptr;
    Result<std::string> j = vars::ToJson(it->second);
    std::string lit;
    if (j) {
      lit = std::move(*j);
    } else {
      json::AppendQuoted(lit, vars::PlainForm(it->second));
    }
    return &literals.emplace(std::string(name), std::move(lit)).first->second;
  });
}

}  // namespace zevu::workflow::engine
