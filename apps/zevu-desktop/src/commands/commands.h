// The shell's own commands, called by the page through the command bridge,
// and the logs shortcut.
#pragma once

#include <string>

#include "apps/zevu-desktop/src/lib/host.h"

namespace zevu::desktop {

class AppState;

// Answers "get_app_version", "set_unsaved_changes", "check_unsaved_changes",
// "open_logs_folder", "relaunch_after_update" and the AI provider keys of
// the desktop's secret store ("get_ai_key", "set_ai_key" and
// "delete_ai_key" with {"providerId"}, "set_ai_key" with "key" too: an
// empty key forgets it); false for other names. "open_logs_folder" and the
// key commands answer later, from a worker thread.
bool HandleCommand(AppState& state, const std::string& cmd, const std::string& args_json, const Respond& respond);

// The logs shortcut's accelerator text and its registration (window thread;
// logs and goes on when the shortcut cannot be had).
inline constexpr const char* kLogsShortcut = "CommandOrControl+Shift+L";
void RegisterLogsShortcut();

enum class ShortcutState { kPressed, kReleased };
void open_logs_on_hotkey(const std::string& shortcut, ShortcutState state);  // NOLINT(readability-identifier-naming): the shortcut service's handler name

}  // namespace zevu::desktop
