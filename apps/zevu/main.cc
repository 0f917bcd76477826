// The backend program: flags, signal context, start-up, exit status.
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/launcher/flags.h"
#include "apps/zevu/launcher/launcher.h"
#include "libs/common/base/allocator.h"
#include "libs/common/base/context.h"
#include "libs/common/base/text.h"
#include "libs/common/base/threads.h"
#include "libs/common/log/log.h"

#ifndef ZEVU_VERSION
#define ZEVU_VERSION ""
#endif
#ifndef ZEVU_RELEASE_TIME
#define ZEVU_RELEASE_TIME ""
#endif

namespace {

// A context that ends at the first SIGINT or SIGTERM. The signals stay
// caught (blocked, and taken by the watcher) until the process ends, so
// further ones during shut-down do not end it.
// Without a thread for the watcher the start fails (a backend that could
// not be stopped must not run).
zevu::Result<zevu::Context> SignalContext() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  zevu::Context ctx = zevu::Context::Background().WithCancel();
  zevu::Status watching = zevu::StartDetachedThread("signals", [set, ctx] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) ctx.Cancel();
    }
  });
  if (!watching) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return zevu::Fail(watching.error());
  }
  return ctx;
}

// Every client connection costs a descriptor, and desktops start programs
// with a soft limit of 1024: raised to the hard limit, so that many idle
// connections cannot use up the descriptors the stores and "/health" need.
void RaiseDescriptorLimit() {
  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) != 0 || fds.rlim_cur >= fds.rlim_max) return;
  fds.rlim_cur = fds.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &fds);
}

}  // namespace

int main(int argc, char** argv) {
  zevu::allocator::FixThresholds();
  // A peer that goes away mid-write must not end the process.
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
  // SQLite keeps no memory statistics (nothing here reads them, and no heap
  // limit of SQLite's is set): counting them takes a process-wide lock on
  // every allocation of every connection, which the two stores, prepared
  // at once at start-up, and the readers contend for. Set before SQLite's
  // first use; refused (and harmless) after it.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string program = argc > 0 ? argv[0] : "zevu";
  auto parsed = zevu::launcher::ParseFlags(args);
  using Outcome = zevu::launcher::FlagParse::Outcome;
  if (parsed.outcome == Outcome::kHelp) {
    std::cerr << zevu::launcher::Usage(program);
    return 0;
  }
  if (parsed.outcome == Outcome::kError) {
    std::cerr << parsed.message << '\n' << zevu::launcher::Usage(program);
    return 2;
  }
  const auto& flags = parsed.flags;
  if (!flags.log_level.empty()) {
    if (auto level = zevu::log::ParseLevel(zevu::ToLower(zevu::TrimSpace(flags.log_level))); !level) {
      std::cerr << "invalid -log-level: " << level.error().message() << '\n';
      return 2;
    }
  }

  auto signals = SignalContext();
  if (!signals) {
    std::cerr << "error: " << signals.error().message() << '\n';
    return 1;
  }
  zevu::Context ctx = *signals;
  auto status = zevu::launcher::Run(ctx, ZEVU_VERSION, ZEVU_RELEASE_TIME, flags.db_path, flags.workflow_db_path,
                                    flags.drivers_path, flags.log_level);
  if (!status) {
    std::cerr << "error: " << status.error().message() << '\n';
    return 1;
  }
  ctx.Cancel();
  return 0;
}
