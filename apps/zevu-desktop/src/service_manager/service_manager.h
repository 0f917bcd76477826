// The steps of the shell's life around the backend: log clean-up, the
// first-start migration, the backend child and its logs, the health wait and
// the exit handling.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/zevu-desktop/src/port_utils/port_utils.h"
#include "apps/zevu-desktop/src/service_manager/exit_channel.h"

namespace zevu::desktop {

class AppState;

// Failure texts are the user-visible messages of each step.
template <typename T = void>
using StepResult = std::expected<T, std::string>;

struct Folders {
  std::filesystem::path resources;
  std::filesystem::path app_data;
  std::filesystem::path logs;     // app_data / "logs"
  std::filesystem::path db;       // app_data / "db"
  std::filesystem::path service;  // where "zevu" and "script" are
};

// The folders below `resources` and `app_data`, the service folder chosen as
// ServiceDir() does.
Folders MakeFolders(const std::filesystem::path& resources, const std::filesystem::path& app_data);

// Empties the logs folder: "app.log" is truncated, every other entry removed.
// Symbolic links are removed as links; nothing outside the folder is touched.
void clean_logs_dir(const std::filesystem::path& logs);

// The backend's program and its six arguments.
std::filesystem::path BackendProgram(const Folders& f);
std::vector<std::string> BackendArgs(const Folders& f);

// True for a process that runs this installation's backend program with this
// user data's stores: a backend left by an earlier shell of the same user.
bool IsOurBackend(const ProcessInfo& p, const Folders& f);

// Moves an older installation's store into the new one, by the migration
// tool, when the old store exists and the new one does not yet. The tool is
// stopped after `limit`.
StepResult<> migrate_h2_to_sqlite(const Folders& f, std::chrono::milliseconds limit);

// Copies the lines of `fd` into `file` (appending), "\r\n" and "\n" ending a
// line, a last line without end completed with "\n". Reads to the end of the
// stream whatever happens to the file. Closes `fd`.
void pump_output_to_log(int fd, const std::filesystem::path& file, std::string_view stream_name);

// Starts the backend as described by BackendProgram/BackendArgs, its outputs
// copied into backend.log and backend-error.log, its exit watched by a thread
// that stores the status through `writer` unless `shutting_down` is set.
StepResult<ChildIdentity> start_backend_service(const Folders& f,
                                                std::shared_ptr<std::atomic<bool>> shutting_down,
                                                ExitWriter writer);

struct HealthWait {
  std::string url = "http://localhost:21820/health";
  std::chrono::seconds limit{120};
  std::chrono::milliseconds pause{2000};
  std::chrono::milliseconds request_timeout{5000};
};

// Asks the health address until a 2xx answer, the backend's end, shut-down
// (empty failure text) or the limit; `progress` gets false after each failed
// attempt and true on success.
StepResult<> wait_for_backend_ready(const std::function<void(bool)>& progress, ExitReader reader,
                                    const std::atomic<bool>& shutting_down, const HealthWait& params);

// The standard reason phrase of an HTTP status ("Service Unavailable").
std::string_view ReasonPhrase(long status);

// The exit handling's work: marks shut-down, stops the backend's process
// group in order, then frees the port of any listener that is the backend's
// (its group) or an earlier backend of this user.
void StopBackendOnExit(AppState& state, const Folders& folders, uint16_t port,
                       std::chrono::milliseconds grace);

}  // namespace zevu::desktop
