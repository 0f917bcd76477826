// Go-style quoting of a text ("%q"): double quotes, backslash escapes for
// quotes, backslashes and control characters, \x escapes for bytes that are
// not valid UTF-8. Printable UTF-8 stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace zevu {

std::string Quote(std::string_view text);

}  // namespace zevu
