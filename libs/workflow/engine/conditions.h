// Gateway decisions: which outgoing edges an exclusive or inclusive
// gateway takes, from the conditions written on the edges and the run's
// variables.
//
// A `Conditions` is made once when the backend starts and shared by every
// run: it compiles each condition text once and keeps the compiled form
// (a bounded cache), so the parallel branches of many runs evaluate the
// same condition concurrently without compiling it again.
//
//   Conditions conditions;
//   auto vars = FlattenVarsForEval(context_vars);
//   Result<std::string> next = conditions.ChooseExclusiveOutgoing(edges, vars, GatewayDefaultTarget(node));
//   if (!next) { if (const ConditionEvalError* e = next.error().Find<ConditionEvalError>()) ... }
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/engine/expr.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

inline constexpr Sentinel kErrNoOutgoingEdges{"no outgoing edges"};
inline constexpr Sentinel kErrNoBranchMatched{
    "no branch matched (set conditionExpression on edges or defaultFlow on the gateway)"};

// Payload of the error of a condition that failed to compile or evaluate:
// the error's text is "edge -> <target>: <cause>", its cause the
// evaluator's error.
struct ConditionEvalError {
  OutgoingEdge edge;
};

// A new map with each variable under its own name and, for a name holding
// "-", also under the name with every "-" turned into "_" (values shared).
vars::Variables FlattenVarsForEval(const vars::Variables* vars);

// The text with white space trimmed and a leading UTF-8 byte-order mark
// dropped.
std::string NormalizeGatewayExpr(std::string_view text);

// The truth of a condition's value: nil false; a boolean itself; a number
// unless zero (NaN is true); a text unless it is empty, "0" or "false"
// after trimming and lower-casing; anything else true.
bool AsBool(const vars::Value& v);

class Conditions {
 public:
  struct Options {
    ExpressionLimits limits;
    std::size_t cache_entries = 4096;     // compiled conditions kept
    std::size_t cache_bytes = 16u << 20;  // their source texts in all
  };
  Conditions() : Conditions(Options()) {}
  explicit Conditions(Options opts) : opts_(std::move(opts)) {}

  // Normalises the condition, drops one trailing ";", writes the
  // variables' JSON literals into its "%{name}" placeholders, drops one more
  // trailing ";"; an empty text or "true" in any case is true, "false" in
  // any case false; anything else is evaluated and taken by AsBool.
  Result<bool> EvalConditionBool(std::string_view condition, const vars::Variables& vars) const;

  // The first edge whose condition is true, else the first edge without a
  // condition, else the default target when an edge leads there. Errors:
  // kErrNoOutgoingEdges, kErrNoBranchMatched, or a condition's error (with
  // a ConditionEvalError payload; later edges are not evaluated).
  Result<std::string> ChooseExclusiveOutgoing(const std::vector<OutgoingEdge>& edges, const vars::Variables& vars,
                                              const std::optional<std::string>& default_target) const;
  // Every edge without a condition or with a true one, each target once,
  // in order of first appearance; none taken: the default target when an
  // edge leads there. Errors as above (a failing condition gives no
  // targets).
  Result<std::vector<std::string>> ChooseInclusiveOutgoing(const std::vector<OutgoingEdge>& edges,
                                                           const vars::Variables& vars,
                                                           const std::optional<std::string>& default_target) const;

  // The compiled form of a condition text (after substitution), from the
  // cache or compiled now.
  Result<Expression> Compiled(std::string_view text) const;

 private:
  struct Hash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard's name
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  Options opts_;
  mutable SharedMutex mu_;
  mutable std::unordered_map<std::string, Expression, Hash, std::equal_to<>> cache_ GUARDED_BY(mu_);
  mutable std::size_t cache_bytes_ GUARDED_BY(mu_) = 0;
};

}  // namespace zevu::workflow::engine
