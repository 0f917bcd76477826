// A scenario's start variables as the scenario service stores and checks
// them: the stored column's text, and the limits on what a user may keep.
//
//   ZEVU_RETURN_IF_ERROR(api::ValidateStartVariables(dto.startVariables));
//   ZEVU_ASSIGN_OR_RETURN(auto column, api::MarshalStartVariables(dto.startVariables));
//   ...
//   ZEVU_ASSIGN_OR_RETURN(dto.startVariables, api::UnmarshalStartVariables(row.start_variables));
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/StartVariableDto.h"

namespace zevu::api {

// Every failed check wraps this error: its text begins "validation error: ".
inline constexpr Sentinel kErrValidation{"validation error"};

// What a failed check found, attached to its error (Error::Find), so that
// an operation can answer its code without reading the text.
struct StartVariablesProblem {
  enum class Kind {
    kUnwritable,        // "invalid startVariables"
    kSizeExceeded,      // "startVariables size exceeded"
    kDepthExceeded,     // "startVariables nesting depth exceeded"
    kNameRequired,      // "startVariable name required"
    kSystemVariable,    // "system variable \"token\" override is not allowed"
    kArraySizeExceeded  // "startVariables array size exceeded"
  };
  Kind kind;
  std::string name;  // kSystemVariable: the name, white space trimmed
};

// The most bytes of the list's JSON text.
inline constexpr std::size_t kStartVariablesMaxBytes = 1048576;
// The deepest list, the scenario's own list counting as the first.
inline constexpr int kStartVariablesMaxDepth = 10;
// The most elements of a nested list (the scenario's own list is bounded
// by the text's size alone).
inline constexpr std::size_t kStartVariablesMaxNested = 10000;

// Whether a (trimmed) name is one of the run's own variables, which no
// start variable may override: scenarioUuid, token, scenarioStartTime,
// userId (exact, case-sensitive).
bool IsSystemVariable(std::string_view name);

// The checks of a list before it is stored, the first failure ending them:
// an absent or empty list passes; its JSON text must be written and be at
// most kStartVariablesMaxBytes long; then every element in order, at every
// depth: a name that is not blank, no system variable, and when the element
// reads as an OBJECT start variable (whatever its "type") with a non-empty
// list, at most kStartVariablesMaxNested elements, each checked one level
// deeper (at most kStartVariablesMaxDepth). An element that does not read
// so is not looked into.
Status ValidateStartVariables(const std::optional<std::vector<StartVariableDto>>& list);

// The stored column of a list: none (NULL) for an absent or empty list,
// else the list's JSON text ("marshal startVariables: " and the cause when
// it cannot be written).
Result<std::optional<std::string>> MarshalStartVariables(const std::optional<std::vector<StartVariableDto>>& list);

// The list of a stored column: none for NULL, a blank text or the text
// null; else the text read as a list ("unmarshal startVariables: " and the
// cause when it does not read).
Result<std::optional<std::vector<StartVariableDto>>> UnmarshalStartVariables(const std::optional<std::string>& text);

}  // namespace zevu::api
