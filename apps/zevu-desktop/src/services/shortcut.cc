/*
 * Rewrites an accelerator by cutting it at each plus sign, collecting modifiers in the order
 * written and appending the single key. Names match in any letter case, so "alt+f4" becomes
 * "<Alt>F4".
 */
#include "apps/zevu-desktop/src/services/shortcut.h"

#include <fmt/format.h>

namespace zevu::desktop {

std::expected<std::string, std::string> ParseAccelerator(std::string_view text) {
  std::string mods, key;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto plus = rest.find('+', 1);  // a lone "+" may be the key itself
    std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    std::string p;
    for (char c : part) p += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any part after a key is refused, so "A+Ctrl" and "A+B" both fail here.
    if (!key.empty()) return std::unexpected(fmt::format("\"{}\": the key must come last", text));
    if (p == "commandorcontrol" || p == "cmdorctrl" || p == "control" || p == "ctrl") {
      mods += "<Control>";
    } else if (p == "shift") {
      mods += "<Shift>";
    } else if (p == "alt" || p == "option") {
      mods += "<Alt>";
    } else if (p == "super" || p == "meta" || p == "command" || p == "cmd") {
      mods += "<Super>";
    } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
      // A lone "f" is taken here as a letter; the function-key branch needs at least one digit
      // after it.
      key = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    } else if (p.size() >= 2 && p[0] == 'f' && p.find_first_not_of("0123456789", 1) == std::string::npos) {
      key = "F" + p.substr(1);
    } else {
      return std::unexpected(fmt::format("\"{}\": unknown part \"{}\"", text, part));
    }
  }
  // Reached with an empty key for empty text and for modifiers alone, such as "Ctrl+Shift".
  if (key.empty()) return std::unexpected(fmt::format("\"{}\" names no key", text));
  return mods + key;
}

}  // namespace zevu::desktop
