/*
 * Finds the first parameter in a list whose kind is not a known ParamType and reports its position
 * and the offending text. The public overloads differ only in how they reach a type; each hands
 * First a function that returns a pointer to it, or null when none is given. The lists are only
 * read, and the search ends at the first bad entry.
 */
#include "libs/common/model/param_types.h"

#include <cstddef>

#include "libs/common/model/gen/ParamType.h"

namespace zevu::api {
namespace {

// Builds the path from its parts: field "paramsV1", index 2 and member "value.type" give
// "paramsV1[2].value.type".
std::optional<UnknownParam> Check(const ParamType& type, std::string_view field, std::size_t i,
                                  std::string_view member) {
  if (type.Valid()) return std::nullopt;
  return UnknownParam{.field = std::string(field) + "[" + std::to_string(i) + "]." + std::string(member),
                      .message = "unknown parameter type \"" + type.str() + "\""};
}

template <class List, class TypeOf>
std::optional<UnknownParam> First(const List& params, std::string_view field, std::string_view member,
                                  TypeOf type_of) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const ParamType* type = type_of(params[i]);
    // An absent type is no error, but a present empty one still goes to Check.
    if (type == nullptr) continue;
    if (auto bad = Check(*type, field, i, member)) return bad;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnknownParam> UnknownParamType(const std::vector<Param>& params, std::string_view field) {
  return First(params, field, "value.type",
               [](const Param& p) { return p.value ? &p.value->type : static_cast<const ParamType*>(nullptr); });
}

std::optional<UnknownParam> UnknownParamType(const std::optional<std::vector<Param>>& params,
                                             std::string_view field) {
  // An absent list has nothing to check, like an empty one.
  return params ? UnknownParamType(*params, field) : std::nullopt;
}

std::optional<UnknownParam> UnknownParamType(const std::vector<UserParameterDto>& params, std::string_view field) {
  return First(params, field, "value.type", [](const UserParameterDto& p) {
    return p.value ? &p.value->type : static_cast<const ParamType*>(nullptr);
  });
}

std::optional<UnknownParam> UnknownParamType(const std::optional<std::vector<LegacyParam>>& params,
                                             std::string_view field) {
  if (!params) return std::nullopt;
  // Here the type itself is optional and sits directly on the parameter, hence the shorter member
  // path.
  return First(*params, field, "type",
               [](const LegacyParam& p) { return p.type ? &*p.type : static_cast<const ParamType*>(nullptr); });
}

}  // namespace zevu::api
