/*
 * Runs the desktop program from start to exit. run_app opens the log, installs the handlers,
 * creates the first windows and enters the event loop; the loop's first work is setup_app, which
 * starts initialize_backend on a thread of its own. That thread prepares the data, starts the
 * backend, waits for it and then has the main window created on the window thread. Page commands
 * come in through DispatchCommand. The AppState from State is shared by all of these, and both
 * normal exit and Relaunch use it to stop the backend.
 */
#include "apps/zevu-desktop/src/lib/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/commands/commands.h"
#include "apps/zevu-desktop/src/lib/access.h"
#include "apps/zevu-desktop/src/lib/config.h"
#include "apps/zevu-desktop/src/lib/host.h"
#include "apps/zevu-desktop/src/lib/paths.h"
#include "apps/zevu-desktop/src/lib/relaunch.h"
#include "apps/zevu-desktop/src/lib/services.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/lib/window_events.h"
#include "apps/zevu-desktop/src/service_manager/service_manager.h"
#include "apps/zevu-desktop/src/services/updater.h"
#include "apps/zevu-desktop/src/state/app_state.h"
#include "libs/common/base/threads.h"

namespace zevu::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHint = "Нажмите Ctrl+Shift+L чтобы открыть папку с логами.";

AppState& State() {
  // Never deleted, so detached threads can go on using it until the process ends.
  static AppState* state = new AppState();
  return *state;
}

// Limits that tests make short; the defaults are the product's.
long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // The whole text must be a positive decimal number: "90" gives 90, while "90s", "0" and "-5"
  // give the fallback.
  return (end && *end == '\0' && n > 0) ? n : fallback;
}
std::chrono::seconds HealthLimit() { return std::chrono::seconds(EnvNumber("ZEVU_DESKTOP_HEALTH_LIMIT_S", 120)); }
std::chrono::milliseconds MigrationLimit() {
  // Read in seconds and returned in milliseconds: the default 1800 becomes 1800000.
  return std::chrono::seconds(EnvNumber("ZEVU_DESKTOP_MIGRATION_LIMIT_S", 1800));
}
std::chrono::milliseconds StopGrace() { return std::chrono::milliseconds(EnvNumber("ZEVU_DESKTOP_STOP_GRACE_MS", 5000)); }

// Both base folders must be known; the exit paths put an empty Folders in place of a missing
// result.
std::optional<Folders> CurrentFolders() {
  auto resources = ResourcesDir();
  auto app = AppDataDir();
  if (!resources || !app) return std::nullopt;
  return MakeFolders(*resources, *app);
}

void Dialog(const std::string& title, const std::string& text) {
  // The texts are captured by reference, so this relies on the call returning only after the
  // dialog code has run.
  Host::RunOnMainSync([&] { Host::Get().MessageDialog(title, text); });
}

[[noreturn]] void ExitAfterFailure() {
  // A backend that has started does not outlive a failed start.
  if (auto b = State().backend()) kill_process_tree(*b, StopGrace());
  // _exit does not flush stdio buffers, so the last output would be lost without this.
  std::fflush(stdout);
  ::_exit(1);
}

// Test runs only: a third window, to show that the access table names the
// windows it grants.
void OpenTestWindow() {
  const char* label = std::getenv("ZEVU_DESKTOP_E2E_WINDOW");
  if (!label || !*label) return;
  WindowConfig w = MainWindowConfig();
  w.label = label;
  w.page = std::string(label) + ".html";  // the interface answers any path; the page knows where it is
  w.title = label;
  // Clears the minimum size taken over from the main window, which could otherwise override the
  // smaller size set below.
  w.min_width = w.min_height = 0;
  w.width = 640;
  w.height = 400;
  w.visible = true;
  std::string err;
  if (!Host::Get().CreateWindow(w, &err)) LogError(kTargetLib, fmt::format("test window {}: {}", label, err));
}

StepResult<> create_main_window() {
  StepResult<> result;
  // The lambda runs on the window thread and writes its outcome into the caller's local result,
  // which works only because this call waits for it.
  Host::RunOnMainSync([&] {
    Host& host = Host::Get();
    std::string err;
    if (!host.CreateWindow(MainWindowConfig(), &err)) {
      result = std::unexpected(fmt::format("Не удалось создать главное окно: {}", err));
      return;
    }
    if (!host.ShowWindow("main", &err)) {
      result = std::unexpected(fmt::format("Не удалось показать главное окно: {}", err));
      return;
    }
    // The loading window goes last, so a window is open throughout the switch, and it stays if the
    // main window cannot be made or shown.
    if (host.HasWindow("loading")) host.CloseWindow("loading");
    LogInfo(kTargetLib, "Главное окно приложения открыто.");
    OpenTestWindow();
  });
  return result;
}

// Runs on its own thread because it blocks for long stretches. The steps build on each other:
// earlier backends are stopped before the migration, and the main window appears only after the
// new backend reports ready.
void initialize_backend() {
  LogInfo(kTargetLib, "Начало инициализации backend-сервиса...");
  auto resources = ResourcesDir();
  if (!resources) {
    LogError(kTargetLib, "Не удалось определить путь к ресурсам: папка программы неизвестна");
    return;
  }
  auto app = AppDataDir();
  if (!app) {
    LogError(kTargetLib, "Не удалось определить путь к AppData: домашняя папка неизвестна");
    return;
  }
  Folders f = MakeFolders(*resources, *app);

  clean_logs_dir(f.logs);
  Log().Open(f.logs);  // in case the file was a link and has been removed
  // An earlier backend left running would still hold the port the new one needs. The predicate
  // limits the stop to processes recognised as this program's backend.
  kill_processes_on_port({kBackendPort}, [&](const ProcessInfo& p) { return IsOurBackend(p, f); }, StopGrace());

  // A failed migration is fatal: the backend is not started on data that was not carried over.
  if (auto m = migrate_h2_to_sqlite(f, MigrationLimit()); !m) {
    LogError(kTargetLib, fmt::format("Ошибка миграции БД: {}", m.error()));
    Dialog("Ошибка миграции", fmt::format("Ошибка миграции базы данных:\n{}\n\n{}", m.error(), kHint));
    ExitAfterFailure();
  }

  // The two ends are moved apart: the writer into the service start, the reader into the wait
  // below. Neither may be used here afterwards.
  ExitChannel channel = MakeExitChannel();
  auto started = start_backend_service(f, State().shutting_down, std::move(channel.writer));
  if (!started) {
    LogError(kTargetLib, fmt::format("Критическая ошибка запуска сервиса: {}", started.error()));
    Dialog("Ошибка запуска", fmt::format("Не удалось запустить сервис: {}", started.error()));
    ExitAfterFailure();
  }
  // Recorded before the wait begins, so that a failure or an exit during the wait can find the
  // process and stop it.
  State().set_backend(*started);
  LogInfo(kTargetLib, fmt::format("Сервис запущен с PID: {}", started->pid));

  HealthWait params;
  params.limit = HealthLimit();
  // Called on this thread, while the event must be emitted on the window thread. The flag is
  // captured by value because the posted lambda may run after this one has returned.
  auto emit = [](bool ready) {
    Host::RunOnMain([ready] { Host::Get().Emit("progress_core", ready ? "true" : "false"); });
  };
  auto ready = wait_for_backend_ready(emit, std::move(channel.reader), *State().shutting_down, params);
  if (!ready) {
    // When the user quits during the wait, the wait fails as a consequence; that is no error to
    // show, and the exit path does the rest.
    if (State().shutting_down->load()) return;
    LogError(kTargetLib, fmt::format("Ошибка ожидания сервиса: {}", ready.error()));
    Dialog("Ошибка запуска сервиса", fmt::format("{}\n\n{}", ready.error(), kHint));
    ExitAfterFailure();
  }
  LogInfo(kTargetLib, "Backend-сервис готов.");
  // The shutdown may have begun just as the backend became ready; no window should open then.
  if (State().shutting_down->load()) return;

  if (auto w = create_main_window(); !w) {
    LogError(kTargetLib, fmt::format("Ошибка создания главного окна: {}", w.error()));
  }
}

// Runs on the window thread, as the shortcut registration requires. That thread must stay free
// afterwards, because initialize_backend hands its dialogs and the main window back to it and
// waits.
void setup_app() {
  RegisterLogsShortcut();
  if (Status started = StartDetachedThread("backend start", initialize_backend); !started) {
    // The window thread cannot wait for the backend: the start fails.
    LogError(kTargetLib, fmt::format("Критическая ошибка запуска сервиса: {}", started.error().message()));
    ExitAfterFailure();
  }
}

// Every command from a page: the shell's own for its own pages, the others
// through the access table.
void DispatchCommand(const CommandCall& call, Respond respond) {
  // Logs the refusal and sends the same text to the page as a JSON string.
  auto refuse = [&](const std::string& why) {
    LogWarn(kTargetLib, fmt::format("Команда {} отклонена: {}", call.command, why));
    respond(CommandReply{false, nlohmann::json(why).dump()});
  };
  // The shell's own commands have no entry in the access table, so the page's origin is the only
  // condition for them.
  if (!IsPluginCommand(call.command)) {
    if (call.caller.origin != OriginKind::kLocal) {
      refuse(fmt::format("{} not allowed on window {} from origin {}", call.command, call.caller.window,
                         call.caller.origin_text));
      return;
    }
    // False means that the name is unknown and nothing has been sent yet, so the reply is made
    // here.
    if (!HandleCommand(State(), call.command, call.args_json, respond)) {
      respond(CommandReply{false, nlohmann::json(fmt::format("command {} not found", call.command)).dump()});
    }
    return;
  }
  AccessDecision d = DecideAccess(AccessTable(), call.command, call.caller);
  if (!d.allowed) {
    refuse(d.refusal);
    return;
  }
  // The scopes point into the static table, so they stay valid even if the service answers later
  // from another thread.
  if (!HandleServiceCall(call, d.scopes, respond)) {
    respond(CommandReply{false, nlohmann::json(fmt::format("command {} not found", call.command)).dump()});
  }
}

void handle_exit() {
  AppState& state = State();
  // A second call does nothing, so the backend is stopped once only by this path.
  if (state.exit_handled) return;
  state.exit_handled = true;
  auto folders = CurrentFolders();
  StopBackendOnExit(state, folders.value_or(Folders{}), kBackendPort, StopGrace());
}

// GLib and GTK messages go to the shell's log under their domain.
GLogWriterOutput LogWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  std::string domain = "glib", message;
  for (gsize i = 0; i < n; ++i) {
    std::string_view key = fields[i].key;
    // A negative length marks a NUL-terminated string; otherwise the value is that many bytes and
    // may lack a terminator.
    if (fields[i].length < 0 && key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") {
      message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                     : std::string(static_cast<const char*>(fields[i].value), fields[i].length);
    }
  }
  // The levels are bit flags and may carry extra bits such as the fatal one, so they are tested by
  // mask, the most severe first.
  LogLevel l = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? LogLevel::kError
               : (level & G_LOG_LEVEL_WARNING)                      ? LogLevel::kWarn
               : (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) ? LogLevel::kInfo
                                                                    : LogLevel::kDebug;
  Log().Write(domain, l, message);
  return G_LOG_WRITER_HANDLED;
}

// Relaunch passes pointers to these strings to execv, so they must live as long as the process.
std::vector<std::string>& SavedArgs() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void RememberArgs(int argc, char** argv) {
  // Copied before host.Init, which receives pointers to argc and argv and may change them.
  SavedArgs().assign(argv, argv + argc);
  RememberProgramPath();
}

// Does not return. The backend is stopped first, so that the new process does not meet the old one
// on the same port.
void Relaunch(AppState& state) {
  auto folders = CurrentFolders();
  StopBackendOnExit(state, folders.value_or(Folders{}), kBackendPort, StopGrace());
  state.exit_handled = true;
  std::vector<char*> argv;
  for (auto& a : SavedArgs()) argv.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  // An update has replaced the program's file (or its packed image): start
  // that file, not the running one.
  std::string program = "/proc/self/exe";
  if (auto target = UpdateTargetPath()) program = target->string();
  LogInfo(kTargetLib, fmt::format("Перезапуск приложения: {}", program));
  // A successful execv discards the process's memory, including unflushed stdio buffers.
  std::fflush(stdout);
  ::execv(program.c_str(), argv.data());
  // The backend is stopped already: the process ends all the same, as a
  // relaunch would have ended it.
  LogError(kTargetLib, fmt::format("Не удалось перезапустить приложение ({}): {}", program, std::strerror(errno)));
  std::fflush(stdout);
  ::_exit(0);
}

void run_app(int argc, char** argv) {
  RememberArgs(argc, argv);
  fs::path log_dir = ShellLogDir();
  std::error_code ec;
  fs::create_directories(log_dir, ec);
  // Without a log the failure can only go to stderr, and the program does not start.
  if (!Log().Open(log_dir)) {
    std::fprintf(stderr, "Ошибка при создании приложения (GTK/WebKitGTK): не удалось открыть %s/app.log\n",
                 log_dir.c_str());
    std::abort();
  }
  // Installed before host.Init so that messages from the toolkit's own start are logged too.
  g_log_set_writer_func(LogWriter, nullptr, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const AppConfig& config = Config();
  Host& host = Host::Get();
  host.Init(&argc, &argv);
  host.SetCommandHandler(DispatchCommand);
  host.SetCloseHandler([](const std::string& label) { return handle_window_event(State(), label); });
  host.SetPageGoneHandler(ReleasePageResources);
  if (const char* probe = std::getenv("ZEVU_DESKTOP_E2E_SCRIPT"); probe && *probe) {
    // Test runs only: the end-to-end test's page script.
    std::ifstream in(probe);
    host.SetTestScript(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  g_set_application_name(config.product_name.c_str());
  for (const auto& w : config.windows) {
    // The main window is created later, by create_main_window, once the backend is ready.
    if (!w.create_at_start) continue;
    std::string err;
    if (!host.CreateWindow(w, &err)) {
      std::fprintf(stderr, "Ошибка при создании приложения (GTK/WebKitGTK): %s\n", err.c_str());
      std::abort();
    }
  }
  // A termination request from the session closes the windows, so the exit
  // handling runs as for a user's close.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib calls this from the event loop rather than inside the signal handler, so window code
    // may run here. Returning CONTINUE keeps the source for further signals.
    g_unix_signal_add(sig, +[](gpointer) -> gboolean {
      Host::Get().CloseAllWindows();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  // Queued now but run only inside host.Run, when the loop can serve the calls that the backend
  // thread sends to it. REMOVE makes it run once.
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer) -> gboolean {
    setup_app();
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
  host.Run();
  // The loop has ended, so no more window events arrive while the backend is being stopped.
  handle_exit();
  // The _exit below ends remaining detached threads at once and runs no static destructors that
  // they could still depend on.
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace zevu::desktop
