// Starting child programs from an argument list (never through a shell).
// Every child leads a process group of its own and is sent SIGKILL by the
// kernel if the thread that started it ends, so it cannot outlive the shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "apps/zevu-desktop/src/port_utils/port_utils.h"
#include "apps/zevu-desktop/src/service_manager/exit_channel.h"
#include "libs/common/base/error.h"

namespace zevu::desktop {

struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;  // without the program itself
  bool stdin_null = false;        // else inherited
  bool capture_output = true;     // stdout and stderr to pipes
};

struct Spawned {
  ChildIdentity id;
  int out_fd = -1;
  int err_fd = -1;
};

// Starts the child. The thread that calls this must live as long as the
// child should (the kernel ends the child when that thread ends). The error
// is the system's description (exec failures included).
std::expected<Spawned, std::string> SpawnChild(const SpawnOptions& options);

struct CapturedRun {
  std::optional<ExitStatus> status;  // nothing when the time limit was hit
  std::string out;
  std::string err;
};

// Runs a child with empty standard input, collects both outputs whole and
// waits for it; after `limit` its process group is killed.
std::expected<CapturedRun, std::string> RunCaptured(const SpawnOptions& options,
                                                    std::chrono::milliseconds limit);

}  // namespace zevu::desktop
