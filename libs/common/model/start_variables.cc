/*
 * Checks a scenario's start variables before they are stored, and turns the list into JSON text
 * and back. Validation measures the encoded text first and walks the elements recursively after
 * that, so the walk meets only lists whose size is already bounded. A failed check carries a
 * StartVariablesProblem, while the two conversions wrap the codec's error. No state is shared, and
 * marshalling runs none of the checks, so a caller has to validate first.
 */
#include "libs/common/model/start_variables.h"

#include <utility>

#include "libs/common/base/quote.h"
#include "libs/common/base/text.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/StartVariableObject.h"

namespace zevu::api {
namespace {

using Kind = StartVariablesProblem::Kind;

Error Problem(Kind kind, std::string_view what, std::string name = {}) {
  return Error("validation error: " + std::string(what), Error(kErrValidation))
      .WithPayload(StartVariablesProblem{kind, std::move(name)});
}

Status CheckItems(const std::vector<StartVariableDto>& list, int depth) {
  // Tested before any element is read: a list at level 10 is walked, one at level 11 fails
  // whatever its elements hold.
  if (depth > kStartVariablesMaxDepth)
    return Fail(Problem(Kind::kDepthExceeded, "startVariables nesting depth exceeded"));
  for (const StartVariableDto& v : list) {
    std::string name = TrimSpace(v.name);
    if (name.empty()) return Fail(Problem(Kind::kNameRequired, "startVariable name required"));
    if (IsSystemVariable(name)) {
      return Fail(Problem(Kind::kSystemVariable, "system variable " + Quote(name) + " override is not allowed", name));
    }
    // Whatever its type, an element whose value reads as a list of start
    // variables is looked into; one that does not read so is not.
    auto object = v.AsStartVariableObject();
    // An empty nested list ends here and is never counted as a level, so one held by an element at
    // level 10 still passes.
    if (!object || !object->value || object->value->empty()) continue;
    if (object->value->size() > kStartVariablesMaxNested) {
      return Fail(Problem(Kind::kArraySizeExceeded, "startVariables array size exceeded"));
    }
    ZEVU_RETURN_IF_ERROR(CheckItems(*object->value, depth + 1));
  }
  return {};
}

}  // namespace

bool IsSystemVariable(std::string_view name) {
  return name == "scenarioUuid" || name == "token" || name == "scenarioStartTime" || name == "userId";
}

Status ValidateStartVariables(const std::optional<std::vector<StartVariableDto>>& list) {
  if (!list || list->empty()) return {};
  auto text = json::Encode(*list);
  if (!text) return Fail(Problem(Kind::kUnwritable, "invalid startVariables"));
  if (text->size() > kStartVariablesMaxBytes) {
    return Fail(Problem(Kind::kSizeExceeded, "startVariables size exceeded"));
  }
  return CheckItems(*list, 1);
}

Result<std::optional<std::string>> MarshalStartVariables(const std::optional<std::vector<StartVariableDto>>& list) {
  if (!list || list->empty()) return std::optional<std::string>();
  auto text = json::Encode(*list);
  if (!text) return Fail(Wrap("marshal startVariables", std::move(text).error()));
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::vector<StartVariableDto>>> UnmarshalStartVariables(const std::optional<std::string>& text) {
  using List = std::optional<std::vector<StartVariableDto>>;
  if (!text) return List();
  // The trimmed copy serves only the test for blank or null; the decoder gets the text as it was
  // stored.
  std::string trimmed = TrimSpace(*text);
  if (trimmed.empty() || trimmed == "null") return List();
  std::vector<StartVariableDto> out;
  if (Status st = json::Decode(*text, out); !st) return Fail(Wrap("unmarshal startVariables", std::move(st).error()));
  return List(std::move(out));
}

}  // namespace zevu::api
