#include "apps/zevu-desktop/src/commands/commands.h"

#include <keybinder.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/lib/config.h"
#include "apps/zevu-desktop/src/lib/paths.h"
#include "apps/zevu-desktop/src/lib/relaunch.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/services/opener.h"
#include "apps/zevu-desktop/src/services/shortcut.h"
#include "apps/zevu-desktop/src/state/app_state.h"

namespace zevu::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

CommandReply Fail(const std::string& text) { return CommandReply{false, json(text).dump()}; }

void OpenLogsFolder(const Respond& respond) {
  auto app = AppDataDir();
  if (!app) {
    respond(Fail("Не удалось определить путь к логам: домашняя папка неизвестна"));
    return;
  }
  fs::path logs = *app / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) {
    respond(Fail(fmt::format("Не удалось создать директорию логов: {}", ec.message())));
    return;
  }
  if (auto opened = OpenWithSystem(logs.string()); !opened) {
    respond(Fail(fmt::format("Не удалось открыть папку с логами: {}", opened.error())));
    return;
  }
  respond(CommandReply{true, "null"});
}

void OnKey(const char* keystring, void*) {
  open_logs_on_hotkey(keystring ? keystring : "", ShortcutState::kPressed);
}

}  // namespace

bool HandleCommand(AppState& state, const std::string& cmd, const std::string& args_json, const Respond& respond) {
  if (cmd == "get_app_version") {
    respond(CommandReply{true, json(Config().version).dump()});
  } else if (cmd == "check_unsaved_changes") {
    respond(CommandReply{true, json(state.has_unsaved_changes()).dump()});
  } else if (cmd == "set_unsaved_changes") {
    json args = json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("hasChanges") || !args["hasChanges"].is_boolean()) {
      respond(Fail("invalid args `hasChanges` for command `set_unsaved_changes`"));
      return true;
    }
    state.set_has_unsaved_changes(args["hasChanges"].get<bool>());
    respond(CommandReply{true, "null"});
  } else if (cmd == "open_logs_folder") {
    std::thread([respond] { OpenLogsFolder(respond); }).detach();
  } else if (cmd == "relaunch_after_update") {
    Relaunch(state);
    respond(Fail("relaunch failed"));
  } else {
    return false;
  }
  return true;
}

void RegisterLogsShortcut() {
  auto accel = ParseAccelerator(kLogsShortcut);
  if (!accel) {
    LogError(kTargetLib, fmt::format("Не удалось зарегистрировать горячую клавишу {}: {}", kLogsShortcut, accel.error()));
    return;
  }
  keybinder_init();
  if (!keybinder_supported()) {
    LogError(kTargetLib, fmt::format("Не удалось зарегистрировать горячую клавишу {}: the display offers no global "
                                     "shortcuts (X11 only)",
                                     kLogsShortcut));
    return;
  }
  if (!keybinder_bind(accel->c_str(), OnKey, nullptr)) {
    LogError(kTargetLib, fmt::format("Не удалось зарегистрировать горячую клавишу {}: {} is taken or cannot be grabbed",
                                     kLogsShortcut, *accel));
  }
}

void open_logs_on_hotkey(const std::string&, ShortcutState state) {
  if (state == ShortcutState::kReleased) return;
  LogInfo(kTargetLib, "Горячая клавиша нажата — открытие папки логов");
  // The opener waits for its launcher: not on the window thread.
  std::thread([] {
    auto app = AppDataDir();
    if (!app) return;
    fs::path logs = *app / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (auto opened = OpenWithSystem(logs.string()); !opened) {
      LogError(kTargetLib, fmt::format("Ошибка при открытии папки с логами: {}", opened.error()));
    } else {
      LogInfo(kTargetLib, fmt::format("Папка логов открыта: {}", PathText(logs)));
    }
  }).detach();
}

}  // namespace zevu::desktop
