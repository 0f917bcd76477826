// The catalogue codes of one area as constants (scenarios.inc holds the table):
// Scenarios, tasks, schedules and the process engine.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/scenarios.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
