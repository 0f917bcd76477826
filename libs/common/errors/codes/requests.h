// The catalogue codes of one area as constants (requests.inc holds the table):
// Request collections, folders, stored requests and responses, gRPC definitions, parameters.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/requests.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
