// The shell's own commands, called by the page through the command bridge.
#pragma once

#include <optional>
#include <string>

#include "apps/zevu-desktop/src/lib/host.h"

namespace zevu::desktop {

class AppState;

// Answers "get_app_version", "set_unsaved_changes", "check_unsaved_changes",
// "open_logs_folder" and "relaunch_after_update"; nothing for other names.
std::optional<CommandReply> HandleCommand(AppState& state, const std::string& cmd, const std::string& args_json);

}  // namespace zevu::desktop
