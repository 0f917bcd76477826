#include "apps/zevu-desktop/src/commands/commands.h"

#include <gio/gio.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/lib/config.h"
#include "apps/zevu-desktop/src/lib/paths.h"
#include "apps/zevu-desktop/src/lib/relaunch.h"
#include "apps/zevu-desktop/src/state/app_state.h"

namespace zevu::desktop {

std::optional<CommandReply> HandleCommand(AppState& state, const std::string& cmd, const std::string& args_json) {
  using nlohmann::json;
  if (cmd == "get_app_version") return CommandReply{true, json(Config().version).dump()};
  if (cmd == "check_unsaved_changes") return CommandReply{true, json(state.has_unsaved_changes()).dump()};
  if (cmd == "set_unsaved_changes") {
    json args = json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("hasChanges") || !args["hasChanges"].is_boolean()) {
      return CommandReply{false, json("invalid args `hasChanges` for command `set_unsaved_changes`").dump()};
    }
    state.set_has_unsaved_changes(args["hasChanges"].get<bool>());
    return CommandReply{true, "null"};
  }
  if (cmd == "open_logs_folder") {
    auto app = AppDataDir();
    if (!app) return CommandReply{false, json("Не удалось определить путь к логам").dump()};
    std::filesystem::path logs = *app / "logs";
    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    GFile* f = g_file_new_for_path(logs.c_str());
    char* uri = g_file_get_uri(f);
    GError* err = nullptr;
    bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
    g_free(uri);
    g_object_unref(f);
    if (!ok) {
      std::string m = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      return CommandReply{false, json(m).dump()};
    }
    return CommandReply{true, "null"};
  }
  if (cmd == "relaunch_after_update") {
    Relaunch(state);
    return CommandReply{false, json("relaunch failed").dump()};
  }
  return std::nullopt;
}

}  // namespace zevu::desktop
