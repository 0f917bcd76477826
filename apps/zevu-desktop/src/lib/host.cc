/*
 * Runs the shell's windows and carries commands and events between their pages and the program.
 * Init registers the scheme and must come before CreateWindow, whose pages are then answered by
 * OnSchemeRequest. A page's invoke arrives in OnMessage, goes to the command handler, and its
 * answer returns through RunOnMain to Reply, which finds the page again by view id and page
 * serial. The window list is the shared state: CreateWindow adds to it, the "destroy" signal
 * removes from it through OnWindowGone, and an empty list ends Run.
 */
#include "apps/zevu-desktop/src/lib/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/lib/assets.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"

namespace zevu::desktop {

namespace {

// Published in every page of the shell's scheme before the page's own scripts.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__ZEVU_SHELL__) return;
  let seq = 0;
  const pending = new Map();
  const listeners = new Map();
  const bridge = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = ++seq;
        pending.set(id, { resolve, reject });
        window.webkit.messageHandlers.zevu.postMessage(
          JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args }));
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    __reply(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      ok ? p.resolve(value) : p.reject(value);
    },
    __emit(event, payload) {
      for (const h of listeners.get(event) || []) {
        try { h(payload); } catch (e) { console.error(e); }
      }
      window.dispatchEvent(new CustomEvent('zevu:' + event, { detail: payload }));
    },
  };
  Object.defineProperty(window, '__ZEVU_SHELL__', { value: Object.freeze(bridge) });
})();)JS";

// The closing slash is part of the test: without it a host that merely begins with "localhost"
// would match as well.
std::string OwnPrefix() { return std::string(kScheme) + "://" + kSchemeHost + "/"; }

// "scheme://host[:port]" of an address, for refusal texts.
std::string OriginOf(const std::string& uri) {
  auto sep = uri.find("://");
  if (sep == std::string::npos) return uri.substr(0, uri.find(':') + 1);
  auto end = uri.find_first_of("/?#", sep + 3);
  return uri.substr(0, end);
}

bool IsExternal(const std::string& uri) {
  for (const char* p : {"http://", "https://", "mailto:", "tel:"}) {
    if (uri.rfind(p, 0) == 0) return true;
  }
  return false;
}

// Each way out finishes the request exactly once, with an error or with a response; a request left
// unfinished would keep the page waiting.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string u = uri ? uri : "";
  // The address without its closing slash does not start with the prefix, so it is compared
  // separately.
  if (u.rfind(OwnPrefix(), 0) != 0 && u != std::string(kScheme) + "://" + kSchemeHost) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host: %s", u.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto asset = LoadAsset(EmbeddedAssets(), path ? path : "");
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", asset.error().message().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The expanded body moves to the heap and GBytes takes charge of it without a copy. The stream
  // holds its own reference to the bytes, so the string lives until WebKit has finished reading,
  // even though this function drops its reference at the end.
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  // Makes the engine keep to the declared type instead of guessing one from the content.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!asset->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp.c_str());
  // The response takes over the headers, which is why they are not released with the other objects
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// State of one window and its view. Signal handlers hold raw pointers to it, so it stays at one
// heap address while the list around it grows, and those handlers must be disconnected before it
// is freed.
struct Host::Window {
  std::string label;
  // Taken from a counter that only grows, so a late answer for a closed view cannot reach a newer
  // one.
  uint64_t view_id = 0;
  uint64_t page_serial = 0;  // grows with every page the view loads
  // The page that is shown: the address as of its commit. While another page
  // loads, the view's own address already names the new one, but messages
  // still come from this one.
  std::string committed_uri;
  // GTK owns the window and, through it, the view; only the content manager below is a reference
  // held here.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
};

Host& Host::Get() {
  // Allocated once and never deleted, so signal handlers and queued functions can still call Get()
  // while the process exits.
  static Host* host = new Host();
  return *host;
}

void Host::Init(int* argc, char*** argv) {
  gtk_init(argc, argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, kScheme, OnSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Lets pages of the scheme count as secure contexts, as https pages do.
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
}

Host::Window* Host::FindView(uint64_t view_id) {
  for (auto& w : windows_) {
    if (w->view_id == view_id) return w.get();
  }
  return nullptr;
}

// Turns one posted message into a CommandCall. Text that does not have the bridge's shape is
// dropped without an answer, since there may be no usable id to answer to.
void Host::OnMessage(void* ucm, void* result, void* data) {
  auto* w = static_cast<Window*>(data);
  Host& host = Get();
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // With exceptions switched off, bad JSON yields a discarded value, which then fails the
  // is_object test.
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("cmd") ||
      !msg["cmd"].is_string()) {
    return;
  }
  CommandCall call;
  const std::string& uri = w->committed_uri;
  call.caller.window = w->label;
  call.caller.webview = w->label;
  // Decides between local and remote by the committed page, so a navigation still under way does
  // not change how the old page's messages are classed.
  call.caller.origin = uri.rfind(OwnPrefix(), 0) == 0 ? OriginKind::kLocal : OriginKind::kRemote;
  call.caller.origin_text = OriginOf(uri);
  call.view_id = w->view_id;
  call.command = msg["cmd"].get<std::string>();
  call.args_json = msg.contains("args") ? msg["args"].dump() : "{}";
  long id = msg["id"].get<long>();
  // The answer may come after the window is destroyed, so the lambda keeps these numbers and not
  // the Window pointer.
  uint64_t view = w->view_id, serial = w->page_serial;
  // Copies of the std::function share this flag. The atomic exchange lets the first call through
  // and turns later ones into no-ops, even when two threads answer together.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Respond respond = [view, serial, id, answered](CommandReply r) {
    if (answered->exchange(true)) return;
    RunOnMain([view, serial, id, r = std::move(r)] { Get().Reply(view, serial, id, r); });
  };
  if (!host.handler_) {
    // The failure text is dumped as JSON, which adds the quotes and escapes Reply needs to paste
    // it into a script.
    respond(CommandReply{false, nlohmann::json(fmt::format("command {} not found", call.command)).dump()});
    return;
  }
  // `call` is a local passed by reference, so a handler that answers later has to copy what it
  // needs.
  host.handler_(call, std::move(respond));
}

// Window thread only, as it reads the window list and calls WebKit.
void Host::Reply(uint64_t view_id, uint64_t page_serial, long id, const CommandReply& r) {
  Window* w = FindView(view_id);
  if (!w || w->page_serial != page_serial) return;  // the page that asked has gone
  // The JSON goes in as a JavaScript expression, so it has to be valid: id 7 with the default
  // reply becomes __reply(7, true, null). The leading test skips pages that have no bridge.
  std::string script = fmt::format("window.__ZEVU_SHELL__ && window.__ZEVU_SHELL__.__reply({}, {}, {});", id,
                                   r.ok ? "true" : "false", r.json);
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Builds the view first, then the window around it, and adds both to the list last. The page
// starts loading even when the window is to stay hidden.
bool Host::CreateWindow(const WindowConfig& c, std::string* error) {
  // Labels must be unique, because showing, closing and removing a window all look it up by label.
  if (HasWindow(c.label)) {
    *error = fmt::format("a window labelled {} exists already", c.label);
    return false;
  }
  auto w = std::make_unique<Window>();
  w->label = c.label;
  w->view_id = next_view_id_++;
  w->ucm = webkit_user_content_manager_new();
  // Limits the bridge script to the shell's own pages; it runs at document start so that it is
  // there before their scripts.
  const char* allow[] = {"zevu://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(w->ucm, script);
  webkit_user_script_unref(script);
  if (!test_script_.empty()) {
    WebKitUserScript* probe = webkit_user_script_new(test_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->ucm, probe);
    webkit_user_script_unref(probe);
  }
  // Connected before the handler is registered, so no message can arrive unheard. The name "zevu"
  // has to be the same here, in the registration and in the bridge's messageHandlers.zevu.
  g_signal_connect(w->ucm, "script-message-received::zevu", G_CALLBACK(+[](WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer d) { OnMessage(m, r, d); }), w.get());
  webkit_user_content_manager_register_script_message_handler(w->ucm, "zevu");

  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(w->ucm));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page's console (policy refusals included) reaches the shell's output.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Withdraws the view as a GTK drop target, so drags are not delivered to the page.
  if (!c.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(w->view));

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
    // FALSE leaves the decision to WebKit; only navigations and requests for new windows are
    // looked at here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    WebKitURIRequest* req = webkit_navigation_action_get_request(a);
    std::string uri = webkit_uri_request_get_uri(req);
    bool own = uri.rfind(OwnPrefix(), 0) == 0;
    bool clicked = webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // A request for a new window never creates one here. A clicked "mailto:" link is launched
    // outside and ignored by the view, a clicked "file:" link is only ignored, and a clicked link
    // to an own page loads in place.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (clicked && !own)) {
      // Links leaving the interface open with the desktop's own handler.
      if (IsExternal(uri)) g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    return FALSE;
  }), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer d) {
    Window* win = static_cast<Window*>(d);
    if (e == WEBKIT_LOAD_COMMITTED) {
      // Answers and handles of the page before belong to nobody now.
      ++win->page_serial;
      const char* uri = webkit_web_view_get_uri(v);
      win->committed_uri = uri ? uri : "";
      if (Get().page_gone_) Get().page_gone_(win->view_id);
    }
    if (e == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(v);
      LogInfo(kTargetLib, fmt::format("Страница загружена: {}", uri ? uri : ""));
    }
  }), w.get());

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = win;
  gtk_window_set_title(GTK_WINDOW(win), c.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), c.width, c.height);
  // A limit of 0 leaves that direction free. The main window's 1280 by 720 lets it grow but not
  // shrink below its starting size.
  if (c.min_width > 0 || c.min_height > 0) {
    GdkGeometry g{};
    g.min_width = c.min_width;
    g.min_height = c.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(win), c.resizable);
  // GTK sizes a fixed window by what its content requests and not by the default size. Without
  // this request the 480 by 320 splash would not get its size.
  if (!c.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), c.width, c.height);
  gtk_window_set_decorated(GTK_WINDOW(win), c.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), c.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(win), c.focus);
  if (c.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  // Each of the two signals owns its own copy of the label. The copy for "destroy" must not live
  // in Window, which OnWindowGone frees while the signal is still running.
  auto* label_copy = new std::string(c.label);
  g_signal_connect_data(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
    Host& host = Get();
    // TRUE stops the close. FALSE, also when no handler is set, lets GTK destroy the window, which
    // leads to OnWindowGone.
    return host.close_handler_ && host.close_handler_(*static_cast<std::string*>(d)) ? TRUE : FALSE;
  }), new std::string(c.label), [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); }, GConnectFlags(0));
  g_signal_connect_data(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
    Get().OnWindowGone(*static_cast<std::string*>(d));
  }), label_copy, [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); }, GConnectFlags(0));

  webkit_web_view_load_uri(w->view, PageUrl(c.page).c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  if (c.visible) gtk_widget_show(win);
  // Moves only the owning pointer; the Window address given to the signals above stays valid.
  windows_.push_back(std::move(w));
  return true;
}

bool Host::ShowWindow(const std::string& label, std::string* error) {
  for (auto& w : windows_) {
    if (w->label == label) {
      // Also works for a window already on screen, which is then just brought forward.
      gtk_widget_show_all(w->window);
      gtk_window_present(GTK_WINDOW(w->window));
      return true;
    }
  }
  *error = fmt::format("no window labelled {}", label);
  return false;
}

bool Host::HasWindow(const std::string& label) const {
  for (auto& w : windows_) {
    if (w->label == label) return true;
  }
  return false;
}

void Host::CloseWindow(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label == label) {
      // The signal runs inside this call and changes the list being walked, so the loop has to end
      // here.
      gtk_widget_destroy(w->window);  // "destroy" removes it from the list
      return;
    }
  }
}

void Host::CloseAllWindows() {
  // Labels are copied first, because every CloseWindow removes an entry from the list.
  std::vector<std::string> labels;
  for (auto& w : windows_) labels.push_back(w->label);
  for (auto& l : labels) CloseWindow(l);
}

void Host::RequestCloseAll() {
  std::vector<std::string> labels;
  for (auto& w : windows_) labels.push_back(w->label);
  for (auto& l : labels) {
    // A window whose handler returns true stays open, and the rest are still asked. Without a
    // handler each one is closed.
    if (close_handler_ && close_handler_(l)) continue;
    CloseWindow(l);
  }
}

// Runs from the "destroy" signal for every kind of close, so clean-up belongs here and not in
// CloseWindow.
void Host::OnWindowGone(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label == label) {
      // Called while the Window is still listed, so the handler can release what it holds under
      // this view id.
      if (page_gone_) page_gone_(w->view_id);
      if (w->ucm) {
        // The view keeps its own reference to the manager, which may therefore outlive the Window;
        // a handler left connected would be called with a freed pointer.
        g_signal_handlers_disconnect_by_data(w->ucm, w.get());
        g_object_unref(w->ucm);
        w->ucm = nullptr;
      }
      if (w->view) g_signal_handlers_disconnect_by_data(w->view, w.get());
    }
  }
  std::erase_if(windows_, [&](auto& w) { return w->label == label; });
  // Quits only a loop that Run has started. When one window replaces another, create the new one
  // before closing the old, or the list is empty for a moment and the loop ends.
  if (windows_.empty() && running_) gtk_main_quit();
}

// Window thread only, unlike EmitTo. The event name is quoted here, but the payload is pasted as
// it is and must already be JSON.
void Host::Emit(const std::string& event, const std::string& payload_json) {
  std::string script = fmt::format("window.__ZEVU_SHELL__ && window.__ZEVU_SHELL__.__emit({}, {});",
                                   nlohmann::json(event).dump(), payload_json);
  for (auto& w : windows_) {
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void Host::EmitTo(uint64_t view_id, const std::string& event, const std::string& payload_json) {
  std::string script = fmt::format("window.__ZEVU_SHELL__ && window.__ZEVU_SHELL__.__emit({}, {});",
                                   nlohmann::json(event).dump(), payload_json);
  // The view is looked up on the window thread, and an event for a closed view is dropped. No page
  // serial is checked, so the event goes to whichever page the view shows by then.
  RunOnMain([view_id, script = std::move(script)] {
    if (Window* w = Get().FindView(view_id)) {
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void Host::MessageDialog(const std::string& title, const std::string& text) {
  GtkWindow* parent = windows_.empty() ? nullptr : GTK_WINDOW(windows_.back()->window);
  // The text is passed through "%s", so percent signs in it are not read as a format.
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // Runs a nested loop: signals and queued functions go on being handled, and windows may close
  // before this returns.
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

void Host::AskAsync(const std::string& title, const std::string& text, const std::string& confirm_label,
                    const std::string& cancel_label, std::function<void(bool)> done) {
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                        "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter keeps the window: losing edits takes the explicit button.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  auto* cb = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
    // The callback belongs to the signal connection and goes away with the dialog, so it is moved
    // out before the dialog is destroyed. The emptied original makes a second response do nothing.
    auto* f = static_cast<std::function<void(bool)>*>(data);
    auto fn = std::move(*f);
    *f = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Every response other than the confirming button counts as false, including the one GTK sends
    // when the dialog is closed.
    if (fn) fn(response == GTK_RESPONSE_ACCEPT);
  }), cb, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(d);
  gtk_window_present(GTK_WINDOW(d));
}

void Host::SaveDialogAsync(uint64_t view_id, const std::string& default_path, const std::vector<SaveFilter>& filters,
                           std::function<void(std::optional<std::string>)> done) {
  Window* w = FindView(view_id);
  // If the view has closed in the meantime, the dialog opens without a parent.
  GtkWindow* parent = w ? GTK_WINDOW(w->window) : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Сохранить файл", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить", "Отмена");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!default_path.empty()) {
    std::string p = default_path;
    // "/d/e/x.txt" opens folder "/d/e" with the name "x.txt", and "/x.txt" opens "/". A path that
    // does not start with "/" is used whole as the suggested name.
    if (p.front() == '/') {
      auto slash = p.rfind('/');
      gtk_file_chooser_set_current_folder(fc, slash == 0 ? "/" : p.substr(0, slash).c_str());
      p = p.substr(slash + 1);
    }
    gtk_file_chooser_set_current_name(fc, p.c_str());
  }
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(fc, filter);  // takes the filter
  }
  auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* f = static_cast<std::function<void(std::optional<std::string>)>*>(data);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      // A choice without a local file name gives null and is reported like a cancelled dialog.
      if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        path = file;
        g_free(file);
      }
    }
    auto fn = std::move(*f);
    *f = nullptr;
    // Releases the reference held since creation, which kept the dialog alive after
    // SaveDialogAsync returned. The callback runs afterwards from a local copy.
    g_object_unref(dialog);
    if (fn) fn(path);
  }), cb, [](gpointer data, GClosure*) { delete static_cast<std::function<void(std::optional<std::string>)>*>(data); },
                        GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// On the thread that owns the main context `fn` runs at once, before this returns, so callers must
// be ready for its effects; from other threads, while the loop runs, it is queued. The destroy
// function frees the heap copy either way.
void Host::RunOnMain(std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, +[](gpointer d) -> gboolean {
    (*static_cast<std::function<void()>*>(d))();
    return G_SOURCE_REMOVE;
  }, f, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

void Host::RunOnMainSync(std::function<void()> fn) {
  std::promise<void> done;
  auto f = done.get_future();
  // Capturing locals by reference works because the wait below keeps this frame alive until `fn`
  // is done. The calling thread must not hold a lock that `fn` or the window thread needs.
  RunOnMain([&] {
    fn();
    done.set_value();
  });
  f.wait();
}

void Host::Run() {
  running_ = true;
  // With no window open nothing would ever end the loop, so it is not entered. Windows therefore
  // have to be created before Run.
  if (!windows_.empty()) gtk_main();
  running_ = false;
}

}  // namespace zevu::desktop
