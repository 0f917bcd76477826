// Small text helpers for settings, driver names and other ASCII words.
#pragma once

#include <string>
#include <string_view>

namespace zevu {

// `s` without the white space (std::isspace) at its start and end.
std::string TrimSpace(std::string_view s);

// `s` with the ASCII letters lower-cased (std::tolower); other bytes stay.
std::string ToLower(std::string_view s);

}  // namespace zevu
