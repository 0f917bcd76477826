// The kinds of parameter value a body names, checked before it is stored:
// a kind the parameter service does not know would be stored and answered
// back as a value no client of the interface can read.
//
//   if (auto bad = api::UnknownParamType(body->paramsV1, "paramsV1")) {
//     return Fail(ValidationError(bad->field, bad->message));
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/model/gen/LegacyParam.h"
#include "libs/common/model/gen/Param.h"
#include "libs/common/model/gen/UserParameterDto.h"

namespace zevu::api {

// The first parameter of a list whose kind is unknown: where it is
// ("paramsV1[2].value.type") and what is wrong ("unknown parameter type \"\"").
struct UnknownParam {
  std::string field;
  std::string message;
};

// A value's "type" must be a ParamType value (an absent value names no kind).
std::optional<UnknownParam> UnknownParamType(const std::vector<Param>& params, std::string_view field);
std::optional<UnknownParam> UnknownParamType(const std::optional<std::vector<Param>>& params,
                                             std::string_view field);
std::optional<UnknownParam> UnknownParamType(const std::vector<UserParameterDto>& params, std::string_view field);
// The older form: a "type" that is given must be a ParamType value.
std::optional<UnknownParam> UnknownParamType(const std::optional<std::vector<LegacyParam>>& params,
                                             std::string_view field);

}  // namespace zevu::api
