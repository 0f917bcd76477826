// The JSON string literal the log writes for texts: field values and the
// keys, caller, message and stack of a JSON line.
#pragma once

#include <string>
#include <string_view>

namespace zevu::log {

// Appends `s` between double quotes with quotes, backslashes and control
// characters escaped (\n, \r, \t, \u00XX); other bytes are copied.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace zevu::log
