// The catalogue codes of one area as constants (nats.inc holds the table):
// NATS JetStream.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/nats.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
