// Small ASCII text helpers the Kafka family's sources share (settings,
// companion answers, statement words).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace zevu::kafka {

// `s` without the blanks (space, tab, CR, LF, FF, VT) at its start and end.
inline std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlank) - b + 1);
}

// Whether `s` is empty or holds blanks only.
inline bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// `s` with its ASCII letters lower-cased.
inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `s` with its ASCII letters upper-cased.
inline std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace zevu::kafka
