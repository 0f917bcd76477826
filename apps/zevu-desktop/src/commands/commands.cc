/*
 * Answers the shell's own page commands and opens the logs folder on a global X11 shortcut. A page
 * command enters through HandleCommand, which replies directly, starts a thread that replies, or
 * relaunches the program. The shortcut takes another path: a press reaches OnKey, a release
 * reaches OnRootEvent, and both call open_logs_on_hotkey, which has no page to answer and writes
 * its outcome to the log. RegisterLogsShortcut sets up both callbacks and the key code they share.
 */
#include "apps/zevu-desktop/src/commands/commands.h"

#include <keybinder.h>

#include <gtk/gtk.h>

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
#include "libs/common/base/threads.h"

// Last: Xlib defines short macro names.
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>

namespace zevu::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The reply body is JSON, so the text goes out as a quoted and escaped JSON string.
CommandReply Fail(const std::string& text) { return CommandReply{false, json(text).dump()}; }

// Runs on a worker thread. Each way out calls respond exactly once, so a page waiting for the
// reply gets one on failure too.
void OpenLogsFolder(const Respond& respond) {
  auto app = AppDataDir();
  if (!app) {
    respond(Fail("Не удалось определить путь к логам: домашняя папка неизвестна"));
    return;
  }
  fs::path logs = *app / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  // A folder that exists already is not an error here.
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

// The shortcut's key while it is held: a held key repeats its presses, and
// only the first one counts. The release arrives through the root window
// (the grab delivers it to us). Window thread only.
KeyCode g_shortcut_key = 0;
bool g_shortcut_held = false;

void OnKey(const char* keystring, void*) {
  if (g_shortcut_held) return;  // a repeat of the held key
  // With no key code known (0) the held state is never set: no release could be matched to clear
  // it, and the shortcut would work only once.
  g_shortcut_held = g_shortcut_key != 0;
  open_logs_on_hotkey(keystring ? keystring : "", ShortcutState::kPressed);
}

GdkFilterReturn OnRootEvent(GdkXEvent* xev, GdkEvent*, gpointer) {
  auto* e = static_cast<XEvent*>(xev);
  // Only the key code is compared, not the modifiers, because Ctrl or Shift may be let go before
  // L.
  if (e->type == KeyRelease && e->xkey.keycode == g_shortcut_key && g_shortcut_held) {
    g_shortcut_held = false;
    open_logs_on_hotkey(kLogsShortcut, ShortcutState::kReleased);
  }
  // The event is only observed; GDK and other filters still get to handle it.
  return GDK_FILTER_CONTINUE;
}

}  // namespace

// The result tells whether the name is known, not whether the command succeeded: bad arguments
// still return true after an error reply. On false nothing has been sent, and the caller must
// answer.
bool HandleCommand(AppState& state, const std::string& cmd, const std::string& args_json, const Respond& respond) {
  if (cmd == "get_app_version") {
    respond(CommandReply{true, json(Config().version).dump()});
  } else if (cmd == "check_unsaved_changes") {
    respond(CommandReply{true, json(state.has_unsaved_changes()).dump()});
  } else if (cmd == "set_unsaved_changes") {
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // fails the next check.
    json args = json::parse(args_json, nullptr, false);
    // The order matters: contains comes before the indexing, which would add a null member for a
    // missing key.
    if (!args.is_object() || !args.contains("hasChanges") || !args["hasChanges"].is_boolean()) {
      respond(Fail("invalid args `hasChanges` for command `set_unsaved_changes`"));
      return true;
    }
    state.set_has_unsaved_changes(args["hasChanges"].get<bool>());
    respond(CommandReply{true, "null"});
  } else if (cmd == "open_logs_folder") {
    // The callback is captured by value because the thread outlives this call. If the thread
    // cannot start, the reply is sent from here instead.
    if (auto s = StartDetachedThread("open logs", [respond] { OpenLogsFolder(respond); }); !s) {
      respond(Fail(s.error().message()));
    }
  } else if (cmd == "relaunch_after_update") {
    // Does not return: the process is replaced or ends, so there is no reply.
    Relaunch(state);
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
  // Match the key and the modifiers as pressed: Shift is part of the shortcut,
  // not a way of typing an upper-case letter.
  keybinder_set_use_cooked_accelerators(FALSE);
  if (!keybinder_supported()) {
    LogError(kTargetLib, fmt::format("Не удалось зарегистрировать горячую клавишу {}: the display offers no global "
                                     "shortcuts (X11 only)",
                                     kLogsShortcut));
    return;
  }
  if (!keybinder_bind(accel->c_str(), OnKey, nullptr)) {
    LogError(kTargetLib, fmt::format("Не удалось зарегистрировать горячую клавишу {}: {} is taken or cannot be grabbed",
                                     kLogsShortcut, *accel));
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // Held keys repeat their presses only, without a release between them.
    XkbSetDetectableAutoRepeat(x, True, nullptr);
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel->c_str(), &keyval, &mods);
    // XKeysymToKeycode gives 0 when no key carries the symbol; OnKey then treats each press as a
    // new one.
    g_shortcut_key = XKeysymToKeycode(x, static_cast<KeySym>(gdk_keyval_to_lower(keyval)));
    // Added only once the key code is known, since OnRootEvent compares each release with it.
    gdk_window_add_filter(gdk_get_default_root_window(), OnRootEvent, nullptr);
  }
}

// Acts on the press alone; the release is delivered but ignored, so one press and release opens
// the folder once.
void open_logs_on_hotkey(const std::string&, ShortcutState state) {
  if (state == ShortcutState::kReleased) return;
  LogInfo(kTargetLib, "Горячая клавиша нажата — открытие папки логов");
  // The opener waits for its launcher: not on the window thread.
  auto started = StartDetachedThread("open logs", [] {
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
  });
  if (!started) LogError(kTargetLib, fmt::format("Ошибка при открытии папки с логами: {}", started.error().message()));
}

}  // namespace zevu::desktop
