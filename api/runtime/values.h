// Value types shared by parameters and model records (libs/common/model/
// values.h) and the text forms the binders read them from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/model/values.h"

namespace zevu::api {

// Reads "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)" ("," also starts the
// fraction). On failure returns the parser's message.
std::optional<std::string> ParseRfc3339(std::string_view text, Timestamp& out);
// Reads "YYYY-MM-DD" as midnight UTC.
std::optional<std::string> ParsePlainDate(std::string_view text, Timestamp& out);
// RFC 3339 with as many fraction digits as needed ("Z" for offset 0).
std::string FormatRfc3339(const Timestamp& t);

}  // namespace zevu::api
