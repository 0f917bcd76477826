/*
 * Prepares, starts, watches and stops the backend process. migrate_h2_to_sqlite fills the new
 * database before the backend opens it, and start_backend_service launches the program on a thread
 * that then waits for it, with two more threads copying its output to log files. The exit status
 * travels through the exit channel to wait_for_backend_ready, which polls a health URL and gives
 * up early when the backend ends. StopBackendOnExit raises the shared shutting_down flag before it
 * kills the process group, so that this exit is not reported as a failure.
 */
#include "apps/zevu-desktop/src/service_manager/service_manager.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "apps/zevu-desktop/src/lib/paths.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/service_manager/child_process.h"
#include "apps/zevu-desktop/src/state/app_state.h"
#include "libs/common/base/threads.h"

namespace zevu::desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void Info(const std::string& m) { LogInfo(kTargetServiceManager, m); }
void Warn(const std::string& m) { LogWarn(kTargetServiceManager, m); }
void Error(const std::string& m) { LogError(kTargetServiceManager, m); }

// Removes `name` inside the folder `dir_fd`: a folder with all its contents,
// anything else (a symbolic link included) as the entry itself. Links are
// never followed. Returns 0 or an errno value.
int RemoveEntryAt(int dir_fd, const char* name) {
  struct stat st{};
  // Looks at the entry itself: a link to a folder is not a folder here and is simply unlinked.
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir_fd, name, 0) == 0 ? 0 : errno;
  // O_NOFOLLOW makes the open fail if the entry was swapped for a link after the check above.
  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // On success the DIR owns fd and closedir closes it; only on failure must it be closed by hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int first_error = 0;
  // Names are gathered first because deleting entries while readdir is walking the folder can make
  // it skip some.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const auto& n : names) {
    int r = RemoveEntryAt(::dirfd(d), n.c_str());
    // The remaining entries are still removed after a failure. The first error is what gets
    // returned, since removing the folder would then only report that it is not empty.
    if (r && !first_error) first_error = r;
  }
  ::closedir(d);
  if (first_error) return first_error;
  return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// For the log line alone; the child receives the argument list itself, so this quoting has no
// effect on what is run.
std::string Quoted(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : args[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

std::string Trim(std::string s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  // Covers both an empty string and one made of white space only.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  // Does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(p, ec));
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // write may take only part of the data, so the loop goes on with the rest. A real error drops
    // the remainder silently, as the callers treat logs as best effort.
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Folders MakeFolders(const fs::path& resources, const fs::path& app_data) {
  Folders f;
  f.resources = fs::path(PathText(resources));
  f.app_data = fs::path(PathText(app_data));
  f.logs = f.app_data / "logs";
  f.db = f.app_data / "db";
  f.service = ServiceDir(f.resources);
  return f;
}

void clean_logs_dir(const fs::path& logs) {
  std::error_code ec;
  // The error is not looked at here, because a folder that could not be made shows up in the open
  // that follows.
  fs::create_directories(logs, ec);
  int dir_fd = ::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dir_fd >= 0 ? ::fdopendir(dir_fd) : nullptr;
  if (!d) {
    Warn(fmt::format("Не удалось прочитать папку логов: {}", std::strerror(errno)));
    // fdopendir takes the descriptor only when it succeeds, so after its failure it still has to
    // be closed here.
    if (dir_fd >= 0) ::close(dir_fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const auto& name : names) {
    fs::path path = logs / name;
    struct stat st{};
    bool is_regular = ::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    // app.log is emptied in place, which keeps its inode: a descriptor already open on it goes on
    // writing to the visible file. If the name is a link or a folder, it is removed like other
    // entries.
    if (name == "app.log" && is_regular) {
      int fd = ::openat(::dirfd(d), name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        Warn(fmt::format("Не удалось очистить app.log: {}", std::strerror(errno)));
      } else {
        ::close(fd);
        Info(fmt::format("Очищен: {}", path.string()));
      }
      continue;
    }
    int r = RemoveEntryAt(::dirfd(d), name.c_str());
    if (r) {
      Warn(fmt::format("Не удалось удалить {}: {}", path.string(), std::strerror(r)));
    } else {
      Info(fmt::format("Удалено: {}", path.string()));
    }
  }
  ::closedir(d);
}

fs::path BackendProgram(const Folders& f) { return f.service / "zevu"; }

// Used both to start the backend and to recognise it in IsOurBackend, which wants an exact match.
// After a change here, a backend still running with the former list is recognised only through its
// process group.
std::vector<std::string> BackendArgs(const Folders& f) {
  return {"-db-path",  PathText(f.db / "zevu.db"), "-workflow-db-path", PathText(f.db / "workflow.db"),
          "-log-level", "debug"};
}

bool IsOurBackend(const ProcessInfo& p, const Folders& f) {
  if (p.uid != ::getuid()) return false;
  // Leaves out the program name. The check for an empty argv keeps the start from moving past the
  // end.
  std::vector<std::string> args(p.argv.begin() + (p.argv.empty() ? 0 : 1), p.argv.end());
  if (args != BackendArgs(f)) return false;
  struct stat want{}, have{};
  if (::stat(BackendProgram(f).c_str(), &want) != 0) return false;
  std::string exe = "/proc/" + std::to_string(p.pid) + "/exe";
  // Device and inode are compared rather than paths, so a link or another spelling of the path
  // makes no difference.
  if (::stat(exe.c_str(), &have) == 0 && want.st_dev == have.st_dev && want.st_ino == have.st_ino) return true;
  // A backend started from a program file that has since been replaced
  // (an update or a rebuild) still counts as ours.
  std::error_code ec;
  // The kernel reports the resolved path of a running program, so ours must be resolved too. For a
  // replaced file, the link reads like "/opt/x/zevu (deleted)".
  fs::path program = fs::canonical(BackendProgram(f), ec);
  return !ec && p.exe == program.string() + " (deleted)";
}

StepResult<> migrate_h2_to_sqlite(const Folders& f, std::chrono::milliseconds limit) {
  fs::path old_store = f.db / "zevu.mv.db";
  fs::path new_store = f.db / "zevu.db";
  fs::path tool = f.service / "script";
  fs::path java = f.service / "zevu-jre" / "bin" / "java";
  fs::path jar = f.service / "h2-2.1.214.jar";
  // The address leaves out ".mv.db", which H2 appends itself: "zevu" here opens the file
  // zevu.mv.db.
  std::string h2 = "jdbc:h2:" + PathText(f.db / "zevu");
  fs::path tool_log = f.logs / "migration.log";
  fs::path migrated = f.db / "zevu.mv.db.migrated";

  // Most starts end at one of these two checks: either there is no old store, or a new one exists.
  // Both count as success, so the function can be called on every start.
  if (!Exists(old_store)) {
    Info(fmt::format("H2-база не найдена ({}), миграция не требуется.", old_store.string()));
    return {};
  }
  if (Exists(new_store)) {
    // The new store holds data already; a second copy would overwrite it.
    Info(fmt::format("SQLite-база уже существует ({}), миграция H2-базы ({}) пропущена.",
                     new_store.string(), old_store.string()));
    return {};
  }
  if (!Exists(tool)) {
    return std::unexpected(fmt::format(
        "Бинарник миграции не найден: {}\n\nУбедитесь, что директория service/ содержит migration перед сборкой.",
        tool.string()));
  }
  Info(fmt::format("Запуск миграции H2 → SQLite:\n  binary: {}\n  -java \"{}\"\n  -h2-jar \"{}\"\n  -h2 \"{}\"\n  -sqlite \"{}\"",
                   tool.string(), java.string(), jar.string(), h2, new_store.string()));
  SpawnOptions o;
  o.program = PathText(tool);
  o.args = {"-java", PathText(java), "-h2-jar", PathText(jar), "-h2", h2, "-sqlite", PathText(new_store)};
  auto run = RunCaptured(o, limit);
  if (!run) return std::unexpected(fmt::format("Не удалось запустить миграцию: {}", run.error()));

  // Failing to open this log does not stop the migration from being judged; the output also goes
  // into the error texts below.
  int fd = ::open(tool_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    WriteAll(fd, "=== STDOUT ===\n");
    WriteAll(fd, run->out);
    WriteAll(fd, "\n=== STDERR ===\n");
    WriteAll(fd, run->err);
    ::close(fd);
  }
  std::string out = Trim(std::string(PathText(fs::path(run->out))));
  std::string err = Trim(std::string(PathText(fs::path(run->err))));
  if (!run->status) {
    // A half-written new store must not be taken for a migrated one.
    std::error_code ec;
    fs::remove(new_store, ec);
    return std::unexpected(fmt::format(
        "Миграция не завершилась за {}с и была остановлена.\nstdout: {}\nstderr: {}\nСм. подробности в {}",
        std::chrono::duration_cast<std::chrono::seconds>(limit).count(), out, err, tool_log.string()));
  }
  // An empty code compares unequal to 0, so a tool ended by a signal also lands here and is shown
  // as "None".
  if (run->status->code != 0) {
    return std::unexpected(fmt::format("Миграция завершилась с ошибкой (код: {}).\nstdout: {}\nstderr: {}\nСм. подробности в {}",
                                       FormatExitCode(run->status->code), out, err, tool_log.string()));
  }
  Info("Миграция завершена успешно.");
  std::error_code ec;
  // The rename keeps the old data and makes the next start stop at the first check. Its failure is
  // only a warning, because the existing new store already prevents a second migration.
  fs::rename(old_store, migrated, ec);
  if (ec) {
    Warn(fmt::format("Не удалось переименовать H2-базу: {}", ec.message()));
  } else {
    Info(fmt::format("H2-база переименована: {} → {}", old_store.string(), migrated.string()));
  }
  return {};
}

// Takes over fd and returns once the write end is closed by everyone who holds it.
void pump_output_to_log(int fd, const fs::path& file, std::string_view stream_name) {
  constexpr size_t kMaxPendingLine = 1u << 20;
  int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Reading goes on without a log file, since an unread pipe would fill up and block the backend.
  if (out < 0) {
    Error(fmt::format("Не удалось открыть лог-файл {}: {}", stream_name, std::strerror(errno)));
  }
  std::string pending;
  char buf[8192];
  auto emit = [&](std::string_view line) {
    // "abc\r\n" is logged as "abc\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (out < 0) return;
    std::string l(line);
    l += '\n';
    WriteAll(out, l);
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    // Writes out the complete lines and keeps the tail: from "ab\ncd" it emits "ab", start becomes
    // 3, and "cd" waits for the next read.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      emit(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
    if (pending.size() > kMaxPendingLine) {
      // A line this long is written in pieces rather than held in memory.
      if (out >= 0) WriteAll(out, pending);
      pending.clear();
    }
  }
  // The last piece may lack a newline; emit adds one.
  if (!pending.empty()) emit(pending);
  ::close(fd);
  if (out >= 0) ::close(out);
}

StepResult<ChildIdentity> start_backend_service(const Folders& f,
                                                std::shared_ptr<std::atomic<bool>> shutting_down,
                                                ExitWriter writer) {
  fs::path program = BackendProgram(f);
  if (!Exists(program)) {
    return std::unexpected(fmt::format(
        "Бинарник сервиса не найден: {}\n\nУбедитесь, что директория service/ содержит zevu перед сборкой.",
        program.string()));
  }
  SpawnOptions o;
  o.program = PathText(program);
  o.args = BackendArgs(f);
  Info(fmt::format("Запуск сервиса: {} {}", program.string(), Quoted(o.args)));

  // The thread that starts the child also waits for it: the kernel ends the
  // child when its starting thread ends, and this one ends only after it.
  auto started = std::make_shared<std::promise<std::expected<Spawned, std::string>>>();
  auto result = started->get_future();
  // Held by pointer because the lambda's captures are const while Store is not. When the thread
  // ends, its writer goes too, which closes the channel if no other writer is left.
  auto exits = std::make_shared<ExitWriter>(std::move(writer));
  Status waiter = StartDetachedThread("backend waiter", [o, shutting_down, exits, started] {
    auto s = SpawnChild(o);
    bool ok = s.has_value();
    // Copied out before s is moved into the promise.
    pid_t pid = ok ? static_cast<pid_t>(s->id.pid) : -1;
    // Answers the caller as soon as the start is decided; the thread itself stays until the
    // backend ends.
    started->set_value(std::move(s));
    if (!ok) return;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      Error(fmt::format("Ошибка ожидания процесса сервиса: {}", std::strerror(errno)));
      // No status is stored, so a waiting reader learns of this through the closing of the
      // channel.
      return;
    }
    ExitStatus status = ExitStatus::FromWaitStatus(st);
    Info(fmt::format("Backend-сервис завершился с кодом: {}", FormatExitCode(status.code)));
    // During shutdown the exit is expected and its status is not passed on.
    if (!shutting_down->load()) exits->Store(status);
  });
  // Without its thread no child is started.
  if (!waiter) return std::unexpected(fmt::format("Не удалось запустить сервис: {}", waiter.error().message()));

  // Blocks only until exec has succeeded or failed, not for the life of the backend.
  auto spawned = result.get();
  if (!spawned) return std::unexpected(fmt::format("Не удалось запустить сервис: {}", spawned.error()));
  Info(fmt::format("Сервис запущен (PID: {})", spawned->id.pid));
  fs::path out_log = f.logs / "backend.log";
  fs::path err_log = f.logs / "backend-error.log";
  struct Output {
    int fd;
    fs::path log;
    std::string_view stream;
  };
  // Each stream has its own thread, so a quiet one cannot hold up the other. The lambda copies
  // Output, and its stream name views a string literal, so nothing refers to this function's
  // locals after it returns.
  for (const Output& out : {Output{spawned->out_fd, out_log, "stdout"}, Output{spawned->err_fd, err_log, "stderr"}}) {
    Status pump = StartDetachedThread("backend output", [out] { pump_output_to_log(out.fd, out.log, out.stream); });
    if (!pump) {
      // Closed, so that the backend's writes fail (it ignores SIGPIPE)
      // rather than wait on a full pipe.
      ::close(out.fd);
      Error(fmt::format("Вывод сервиса ({}) не пишется в журнал: {}", out.stream, pump.error().message()));
    }
  }
  return spawned->id;
}

std::string_view ReasonPhrase(long s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

namespace {

// Returning 0 for a non-empty body makes curl stop with CURLE_WRITE_ERROR, which the health wait
// below accepts as an answer.
size_t DiscardBody(char*, size_t, size_t, void*) { return 0; }  // the head is enough

std::string ExitText(const ExitStatus& s) {
  return fmt::format("Backend-сервис завершился до готовности (код выхода: {}).\n\nСм. backend-error.log и backend.log в папке логов.",
                     FormatExitCode(s.code));
}

// With Multi declared before Easy in the function below, the easy handle is cleaned up first and
// the multi handle last.
struct Multi {
  CURLM* m = curl_multi_init();
  ~Multi() {
    if (m) curl_multi_cleanup(m);
  }
};
struct Easy {
  CURL* e = curl_easy_init();
  ~Easy() {
    if (e) curl_easy_cleanup(e);
  }
};

}  // namespace

StepResult<> wait_for_backend_ready(const std::function<void(bool)>& progress, ExitReader reader,
                                    const std::atomic<bool>& shutting_down, const HealthWait& params) {
  static std::once_flag curl_once;
  // Global setup must run once, before the handles are created.
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Multi multi;
  Easy easy;
  if (!multi.m || !easy.e) return std::unexpected(std::string("не удалось создать HTTP-клиент"));
  char errbuf[CURL_ERROR_SIZE];
  curl_easy_setopt(easy.e, CURLOPT_URL, params.url.c_str());
  // Keeps curl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(easy.e, CURLOPT_NOSIGNAL, 1L);
  // Ignores proxies set in the environment; the request must go directly to the backend.
  curl_easy_setopt(easy.e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.e, CURLOPT_TIMEOUT_MS, static_cast<long>(params.request_timeout.count()));
  curl_easy_setopt(easy.e, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(easy.e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy.e, CURLOPT_FORBID_REUSE, 1L);

  // Runs on the thread that changed the channel, for which curl_multi_wakeup is suited: it may be
  // called from other threads and cuts curl_multi_poll short.
  int watcher = reader.AddWatcher([m = multi.m] { curl_multi_wakeup(m); });
  // Declared after multi, so the watcher is removed before the multi handle is destroyed, on every
  // way out of the function.
  struct Unwatch {
    ExitReader& r;
    int id;
    ~Unwatch() { r.RemoveWatcher(id); }
  } unwatch{reader, watcher};

  Info(fmt::format("Ожидание готовности backend-сервиса ({}) — таймаут {}с", params.url, params.limit.count()));
  auto start = Clock::now();
  int n = 0;
  for (;;) {
    // An empty error text stands for shutdown, as opposed to a failure with a message.
    if (shutting_down.load()) return std::unexpected(std::string());
    ++n;
    auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    // Whole seconds are compared: with a limit of 60, an attempt at 60.9 s has s = 60 and still
    // runs, while one at 61 s does not.
    if (s > params.limit.count()) {
      return std::unexpected(fmt::format(
          "Таймаут: backend-сервис не ответил за {}с ({} попыток). Проверьте логи backend.log.", params.limit.count(), n));
    }
    // The value is checked before the closure, because a writer that stored a status and then went
    // away leaves both true; the exit code says more.
    if (auto st = reader.Current()) return std::unexpected(ExitText(*st));
    if (reader.Closed()) return std::unexpected(std::string("Канал состояния backend закрыт."));

    uint64_t seen = reader.Version();
    // Cleared so that a message from an earlier attempt is not logged for this one.
    errbuf[0] = '\0';
    // Adding the same easy handle again restarts the transfer with the options set above; it has
    // to be removed after each attempt.
    curl_multi_add_handle(multi.m, easy.e);
    bool done = false, next_now = false;
    CURLcode code = CURLE_OK;
    while (!done) {
      int running = 0;
      curl_multi_perform(multi.m, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.m, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          code = msg->data.result;
        }
      }
      // A backend that ends in the middle of a request is reported at once, without waiting for
      // the request to time out.
      if (reader.Version() != seen) {
        if (auto st = reader.Current()) {
          curl_multi_remove_handle(multi.m, easy.e);
          return std::unexpected(ExitText(*st));
        }
        if (reader.Closed()) {
          curl_multi_remove_handle(multi.m, easy.e);
          return std::unexpected(std::string("Канал состояния backend закрыт."));
        }
        next_now = true;
        break;
      }
      // Sleeps until there is socket activity, a wake-up from the watcher, or 200 ms have passed.
      // The shutdown flag is not read in this loop, so a shutdown is noticed after the current
      // attempt, which request_timeout bounds.
      if (!done) curl_multi_poll(multi.m, nullptr, 0, 200, nullptr);
    }
    curl_multi_remove_handle(multi.m, easy.e);
    if (next_now) continue;
    long status = 0;
    curl_easy_getinfo(easy.e, CURLINFO_RESPONSE_CODE, &status);
    // A 200 with a body ends in CURLE_WRITE_ERROR through DiscardBody, a 204 without one in
    // CURLE_OK; both are answers. A refused connection leaves the status at 0.
    bool answered = status != 0 && (code == CURLE_OK || code == CURLE_WRITE_ERROR);
    if (answered && status >= 200 && status <= 299) {
      Info(fmt::format("Backend-сервис готов к работе! ({}с, {} попыток)", s, n));
      progress(true);
      return {};
    }
    if (answered) {
      Info(fmt::format("Попытка {}: HTTP {} {} ({}с)", n, status, ReasonPhrase(status), s));
    } else {
      std::string why = errbuf[0] ? errbuf : curl_easy_strerror(code);
      Info(fmt::format("Попытка {}: {} ({}с)", n, why, s));
    }
    progress(false);
    // Read again before the pause, so a shutdown raised during the attempt or the callback does
    // not have to wait it out.
    if (shutting_down.load()) return std::unexpected(std::string());
    // The pause ends early when the backend ends meanwhile.
    reader.WaitChange(reader.Version(), params.pause);
  }
}

void StopBackendOnExit(AppState& state, const Folders& folders, uint16_t port, std::chrono::milliseconds grace) {
  // Must come before the kill: the waiter thread reads this flag when the backend ends, and the
  // health wait uses it to leave quietly.
  state.shutting_down->store(true);
  auto backend = state.backend();
  if (backend) {
    Info(fmt::format("Завершение процесса сервиса (PID: {})", backend->pid));
    kill_process_tree(*backend, grace);
    state.set_backend(std::nullopt);
  }
  // Catches listeners that the group kill did not reach, such as a backend left over from an
  // earlier run.
  if (is_port_in_use(port)) {
    Warn(fmt::format("Порт {} всё ещё занят после shutdown, принудительное завершение...", port));
    kill_processes_on_port({port},
                           [&](const ProcessInfo& p) {
                             // Accepts a member of the backend's group whatever its arguments are.
                             // The start time rules out an older process in a group that merely
                             // has the same number.
                             if (backend && p.pgid == backend->pid && p.start_time >= backend->start_time) return true;
                             return IsOurBackend(p, folders);
                           },
                           grace);
  }
}

}  // namespace zevu::desktop
