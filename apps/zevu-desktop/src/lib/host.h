// The desktop host: windows with a web view, the shell's own URL scheme
// serving the embedded interface, the command bridge from the page and
// events back. Built on GTK 3 and WebKitGTK; only the window thread touches
// it, other threads go through RunOnMain.
//
// The page sees the bridge as `window.__ZEVU_SHELL__`:
//   __ZEVU_SHELL__.invoke("get_app_version", {})  -> Promise of the JSON answer
//   __ZEVU_SHELL__.listen("progress_core", (payload) => ...) -> unlisten function
// A failed command rejects the promise with its failure text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/zevu-desktop/src/lib/config.h"

namespace zevu::desktop {

// The result of a command: a JSON text, or a failure text.
struct CommandReply {
  bool ok = true;
  std::string json = "null";
};

class Host {
 public:
  // `handler` answers every command; nothing means "no such command".
  using CommandHandler =
      std::function<std::optional<CommandReply>(const std::string& window, const std::string& cmd,
                                                const std::string& args_json)>;

  static Host& Get();

  void Init(int* argc, char*** argv);
  void SetCommandHandler(CommandHandler h) { handler_ = std::move(h); }

  // Window operations; window thread only. False with `error` on failure.
  bool CreateWindow(const WindowConfig& config, std::string* error);
  bool ShowWindow(const std::string& label, std::string* error);
  bool HasWindow(const std::string& label) const;
  void CloseWindow(const std::string& label);
  void CloseAllWindows();

  // Sends the event to every web view.
  void Emit(const std::string& event, const std::string& payload_json);

  // A modal message dialog with one OK button; returns when it is closed.
  void MessageDialog(const std::string& title, const std::string& text);

  // Runs `fn` on the window thread; the Sync form waits for it.
  static void RunOnMain(std::function<void()> fn);
  static void RunOnMainSync(std::function<void()> fn);

  // Runs the event loop until the last window has closed.
  void Run();

 private:
  struct Window;
  void OnWindowGone(const std::string& label);
  void Reply(Window* w, long id, const CommandReply& r);
  static void OnMessage(void* ucm, void* result, void* data);

  std::vector<std::unique_ptr<Window>> windows_;
  CommandHandler handler_;
  bool running_ = false;
};

}  // namespace zevu::desktop
