// The desktop host: windows with a web view, the shell's own URL scheme
// serving the embedded interface, the command bridge from the page and
// events back, message and save dialogs. Built on GTK 3 and WebKitGTK; only
// the window thread touches GTK, other threads go through RunOnMain (Respond
// and EmitTo may be called from any thread).
//
// The page sees the bridge as `window.__ZEVU_SHELL__`:
//   __ZEVU_SHELL__.invoke("get_app_version", {})  -> Promise of the JSON answer
//   __ZEVU_SHELL__.listen("progress_core", (payload) => ...) -> unlisten function
// A failed command rejects the promise with its failure text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/zevu-desktop/src/lib/access.h"
#include "apps/zevu-desktop/src/lib/config.h"

namespace zevu::desktop {

// The result of a command: a JSON text, or a failure text (as JSON).
struct CommandReply {
  bool ok = true;
  std::string json = "null";
};

// One command from a page.
struct CommandCall {
  Caller caller;         // window, web view, origin
  uint64_t view_id = 0;  // the calling page's web view (for replies, events, handles)
  std::string command;
  std::string args_json;
};

// Answers a command once; callable from any thread. An answer for a web view
// that has gone (or loaded another page) is dropped.
using Respond = std::function<void(CommandReply)>;

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

class Host {
 public:
  // Answers every command; calls `respond` once, now or later.
  using CommandHandler = std::function<void(const CommandCall& call, Respond respond)>;
  // A window's close request: true keeps the window open.
  using CloseHandler = std::function<bool(const std::string& label)>;
  // A web view's page has gone (another page loaded, or the view closed):
  // everything held for it is to be released.
  using PageGoneHandler = std::function<void(uint64_t view_id)>;

  static Host& Get();

  void Init(int* argc, char*** argv);
  void SetCommandHandler(CommandHandler h) { handler_ = std::move(h); }
  void SetCloseHandler(CloseHandler h) { close_handler_ = std::move(h); }
  void SetPageGoneHandler(PageGoneHandler h) { page_gone_ = std::move(h); }
  // Test runs only: a script put into every page of every window, whatever
  // its origin, after the page's own scripts.
  void SetTestScript(std::string script) { test_script_ = std::move(script); }

  // Window operations; window thread only. False with `error` on failure.
  bool CreateWindow(const WindowConfig& config, std::string* error);
  bool ShowWindow(const std::string& label, std::string* error);
  bool HasWindow(const std::string& label) const;
  // Destroys the window at once, without a close request.
  void CloseWindow(const std::string& label);
  // Asks every window to close, as the user's close does.
  void RequestCloseAll();
  void CloseAllWindows();

  // Sends the event to every web view.
  void Emit(const std::string& event, const std::string& payload_json);
  // Sends the event to one web view; any thread.
  static void EmitTo(uint64_t view_id, const std::string& event, const std::string& payload_json);

  // A modal error dialog with one OK button; returns when it is closed.
  void MessageDialog(const std::string& title, const std::string& text);
  // A question without a parent window: `done(true)` for the confirming
  // button, `done(false)` for the other one or a dialog closed without an
  // answer. Does not wait; several may be open at once.
  void AskAsync(const std::string& title, const std::string& text, const std::string& confirm_label,
                const std::string& cancel_label, std::function<void(bool)> done);
  // The save dialog for a page; `done` gets the chosen absolute path or
  // nothing when cancelled. Does not wait.
  void SaveDialogAsync(uint64_t view_id, const std::string& default_path, const std::vector<SaveFilter>& filters,
                       std::function<void(std::optional<std::string>)> done);

  // Runs `fn` on the window thread; the Sync form waits for it.
  static void RunOnMain(std::function<void()> fn);
  static void RunOnMainSync(std::function<void()> fn);

  // Runs the event loop until the last window has closed.
  void Run();

 private:
  struct Window;
  Window* FindView(uint64_t view_id);
  void OnWindowGone(const std::string& label);
  void Reply(uint64_t view_id, uint64_t page_serial, long id, const CommandReply& r);
  static void OnMessage(void* ucm, void* result, void* data);

  std::vector<std::unique_ptr<Window>> windows_;
  CommandHandler handler_;
  CloseHandler close_handler_;
  PageGoneHandler page_gone_;
  std::string test_script_;
  uint64_t next_view_id_ = 1;
  bool running_ = false;
};

}  // namespace zevu::desktop
