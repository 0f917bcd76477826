// The catalogue codes of one area as constants (kafka.inc holds the table):
// Kafka: topics, consumer groups, ksqlDB, Kafka Connect.
#pragma once

#include <string_view>

namespace zevu::apierror {

#define ZEVU_ERROR_CODE(name, code, status, message) inline constexpr std::string_view name = code;
#include "libs/common/errors/codes/kafka.inc"
#undef ZEVU_ERROR_CODE

}  // namespace zevu::apierror
