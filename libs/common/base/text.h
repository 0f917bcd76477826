// Small text helpers for settings, driver names and other ASCII words.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevu {

// `s` without the white space (std::isspace) at its start and end.
std::string TrimSpace(std::string_view s);

// `s` with the ASCII letters lower-cased (std::tolower); other bytes stay.
std::string ToLower(std::string_view s);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int HexDigitValue(char c);

// `s` with each "%XX" replaced by its byte, and with '+' as a space when
// `plus_is_space`; nullopt when a '%' is not followed by two hexadecimal
// digits.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space = false);

}  // namespace zevu
