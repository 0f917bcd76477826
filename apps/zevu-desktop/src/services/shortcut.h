// Accelerator texts such as "CommandOrControl+Shift+L" in the window
// toolkit's form ("<Control><Shift>L").
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zevu::desktop {

std::expected<std::string, std::string> ParseAccelerator(std::string_view text);

}  // namespace zevu::desktop
