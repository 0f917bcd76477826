// The catalogue codes of one area as constants (brokers.inc holds the table):
// The broker registry, export and import.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/brokers.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
