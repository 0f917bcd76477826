/*
 * Turns the text on a gateway's edges into a choice of targets. Both choosers send each non-blank
 * condition through EvalConditionBool, which cleans the text, fills in placeholders, answers plain
 * true or false itself and leaves the rest to Compiled and AsBool. The mutex-guarded cache is the
 * one state that changes between calls, so concurrent runs can share an object. Variables are used
 * as passed in: a caller that wants the "_" aliases calls FlattenVarsForEval first.
 */
#include "libs/workflow/engine/conditions.h"

#include <cmath>
#include <mutex>

#include "libs/workflow/engine/placeholders.h"

namespace zevu::workflow::engine {
namespace {

bool EqualsFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The result is a view into the caller's text, which must stay alive. One semicolon goes per call:
// "a;;" becomes "a;".
std::string_view DropSemicolon(std::string_view s) {
  if (!s.empty() && s.back() == ';') s.remove_suffix(1);
  return Trimmed(s);
}

Error EdgeError(const OutgoingEdge& edge, Error cause) {
  std::string text = "edge -> " + edge.target_uuid + ": " + cause.message();
  return Error(std::move(text), std::move(cause)).WithPayload(ConditionEvalError{edge});
}

// Text that is blank after normalising counts as no condition, but ";" counts as one and evaluates
// to true.
bool HasCondition(const OutgoingEdge& e) {
  return e.condition_expression && !NormalizeGatewayExpr(*e.condition_expression).empty();
}

bool LeadsTo(const std::vector<OutgoingEdge>& edges, const std::string& target) {
  for (const OutgoingEdge& e : edges) {
    if (e.target_uuid == target) return true;
  }
  return false;
}

}  // namespace

vars::Variables FlattenVarsForEval(const vars::Variables* vars) {
  vars::Variables out;
  if (vars == nullptr) return out;
  for (const auto& [name, v] : *vars) {
    out.insert_or_assign(name, v);
    // The alias is looked up in the input, not in the map being built, so iteration order can't
    // let it replace a real variable: "order-id" adds "order_id" only if the input has none.
    if (name.find('-') != std::string::npos) {
      std::string alias = name;
      for (char& c : alias) {
        if (c == '-') c = '_';
      }
      // A variable already written with "_" keeps its own value.
      if (vars->find(alias) == vars->end()) out.insert_or_assign(std::move(alias), v);
    }
  }
  return out;
}

std::string NormalizeGatewayExpr(std::string_view text) {
  std::string_view s = Trimmed(text);
  if (s.size() > 2 && s.substr(0, 3) == "\xEF\xBB\xBF") s = Trimmed(s.substr(3));
  return std::string(s);
}

bool AsBool(const vars::Value& v) {
  using Kind = vars::Value::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return v.as_bool();
    case Kind::kInt:
      return v.as_int() != 0;
    case Kind::kFloat:
      return v.as_float() != 0 || std::isnan(v.as_float());
    // Text isn't read as a number: "0.0" is true, while the number 0.0 is false.
    case Kind::kString: {
      std::string_view s = Trimmed(v.as_string());
      return !(s.empty() || s == "0" || EqualsFoldAscii(s, "false"));
    }
    default:
      return true;
  }
}

Result<Expression> Conditions::Compiled(std::string_view text) const {
  {
    ReaderLock lock(mu_);
    auto it = cache_.find(text);
    if (it != cache_.end()) return it->second;
  }
  // Compiling happens with no lock held, so a slow one doesn't stall other branches. Two threads
  // may compile the same text; the first to store it wins, and its bytes are counted once.
  ZEVU_ASSIGN_OR_RETURN(Expression e, Expression::Compile(text, opts_.limits));
  WriterLock lock(mu_);
  // A full cache starts over: conditions with substituted values can be
  // many, the ones written on edges are few and come back at once.
  if (cache_.size() >= opts_.cache_entries || cache_bytes_ + text.size() > opts_.cache_bytes) {
    cache_.clear();
    cache_bytes_ = 0;
  }
  // A text larger than the whole byte budget is compiled and returned but not kept.
  if (text.size() <= opts_.cache_bytes) {
    auto [it, added] = cache_.emplace(std::string(text), e);
    if (added) cache_bytes_ += text.size();
  }
  return e;
}

Result<bool> Conditions::EvalConditionBool(std::string_view condition, const vars::Variables& vars) const {
  std::string norm = NormalizeGatewayExpr(condition);
  std::string_view s = DropSemicolon(norm);
  if (s.empty()) return true;
  // Declared outside the block because s may point into it until the end.
  std::string substituted;
  if (s.find("%{") != std::string_view::npos) {
    ZEVU_ASSIGN_OR_RETURN(substituted, SubstitutePercentBracesJSONLiterals(s, vars));
    s = DropSemicolon(Trimmed(substituted));
  }
  // With ok set to true, "%{ok};" becomes "true" and returns here, with nothing compiled or
  // cached.
  if (s.empty() || EqualsFoldAscii(s, "true")) return true;
  if (EqualsFoldAscii(s, "false")) return false;
  ZEVU_ASSIGN_OR_RETURN(Expression e, Compiled(s));
  ZEVU_ASSIGN_OR_RETURN(vars::Value v, e.Eval(vars));
  return AsBool(v);
}

Result<std::string> Conditions::ChooseExclusiveOutgoing(const std::vector<OutgoingEdge>& edges,
                                                        const vars::Variables& vars,
                                                        const std::optional<std::string>& default_target) const {
  if (edges.empty()) return Fail(kErrNoOutgoingEdges);
  for (const OutgoingEdge& e : edges) {
    if (!HasCondition(e)) continue;
    Result<bool> r = EvalConditionBool(*e.condition_expression, vars);
    if (!r) return Fail(EdgeError(e, r.error()));
    if (*r) return e.target_uuid;
  }
  // Unconditioned edges wait for this second pass, wherever they stand. For A (x > 5), B (no
  // condition), C (x > 1), x = 3 takes C and x = 1 takes B.
  for (const OutgoingEdge& e : edges) {
    if (!HasCondition(e)) return e.target_uuid;
  }
  if (default_target && !default_target->empty() && LeadsTo(edges, *default_target)) return *default_target;
  return Fail(kErrNoBranchMatched);
}

Result<std::vector<std::string>> Conditions::ChooseInclusiveOutgoing(
    const std::vector<OutgoingEdge>& edges, const vars::Variables& vars,
    const std::optional<std::string>& default_target) const {
  if (edges.empty()) return Fail(kErrNoOutgoingEdges);
  std::vector<std::string> taken;
  for (const OutgoingEdge& e : edges) {
    bool take = true;
    if (HasCondition(e)) {
      Result<bool> r = EvalConditionBool(*e.condition_expression, vars);
      if (!r) return Fail(EdgeError(e, r.error()));
      take = *r;
    }
    // A repeated target is dropped only after its condition ran, so a failing duplicate edge still
    // fails the whole choice.
    if (take && std::find(taken.begin(), taken.end(), e.target_uuid) == taken.end()) taken.push_back(e.target_uuid);
  }
  if (!taken.empty()) return taken;
  // Reached only when every edge has a condition and all were false; the default's own false
  // condition doesn't bar it.
  if (default_target && !default_target->empty() && LeadsTo(edges, *default_target)) {
    return std::vector<std::string>{*default_target};
  }
  return Fail(kErrNoBranchMatched);
}

}  // namespace zevu::workflow::engine
