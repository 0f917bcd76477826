/*
 * Starts programs with fork and exec, and optionally runs them to the end while collecting their
 * output. SpawnChild reports an exec failure to its caller through a close-on-exec pipe, so
 * success means that the new program is really running. RunCaptured builds on it: it drains both
 * output pipes until they close, collects the exit status, and kills the child's group at the
 * deadline. A child from SpawnChild must be waited for by the caller, who also owns the returned
 * descriptors.
 */
#include "apps/zevu-desktop/src/service_manager/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zevu::desktop {

namespace {

// 16 MiB (16777216 bytes) for each stream.
constexpr size_t kMaxCaptured = 16u << 20;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::expected<Spawned, std::string> SpawnChild(const SpawnOptions& o) {
  // Built before the fork, because allocating memory in the child is not allowed there. The
  // pointers refer to the strings in o, which stay in place until execve.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.program.c_str()));
  for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  // The error number is passed by value, so the close calls here cannot overwrite the errno being
  // reported.
  auto fail = [&](int e) {
    for (int* p : {out, err, report}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
    return std::unexpected(std::string(std::strerror(e)));
  };
  if (o.capture_output && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) return fail(errno);
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  int null_fd = -1;
  if (o.stdin_null) {
    null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return fail(errno);
  }
  // Taken before the fork so that the child can compare. The death signal covers only a parent
  // that ends after prctl; if the parent ended earlier, getppid already differs and the child
  // leaves by itself.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    if (null_fd >= 0) ::close(null_fd);
    return fail(e);
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // A blocked-signal mask survives exec, so the child clears whatever the starting thread had
    // blocked; otherwise a SIGTERM might never reach the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    if (o.capture_output) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
    }
    // Nothing of the shell's other descriptors reaches the child.
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execve(argv[0], argv.data(), environ);
    // Reached only when execve has failed. The descriptors were merely marked close-on-exec, not
    // closed, so report[1] can still carry the error number.
    int e = errno;
    ssize_t w = ::write(report[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }
  if (null_fd >= 0) ::close(null_fd);
  // Also set the group from this side, so it holds before either side runs on.
  ::setpgid(pid, pid);
  // The parent's write ends must go, or the reads here and in the caller would never see end of
  // file.
  CloseFd(report[1]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    // Blocks until exec is decided: a successful exec closes the child's end and read returns 0, a
    // failed one delivers a whole int.
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  CloseFd(report[0]);
  if (n == sizeof child_errno) {
    int st;
    // Collects the failed child, which would otherwise remain as a zombie.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    CloseFd(out[0]);
    CloseFd(err[0]);
    return std::unexpected(std::string(std::strerror(child_errno)));
  }
  Spawned s;
  s.id.pid = static_cast<uint32_t>(pid);
  // Nobody has waited for the child yet, so its /proc entry is still there even if it has already
  // ended.
  if (auto info = ReadProcess(s.id.pid)) s.id.start_time = info->start_time;
  s.out_fd = out[0];
  s.err_fd = err[0];
  return s;
}

std::expected<CapturedRun, std::string> RunCaptured(const SpawnOptions& options,
                                                    std::chrono::milliseconds limit) {
  SpawnOptions o = options;
  o.stdin_null = true;
  o.capture_output = true;
  auto spawned = SpawnChild(o);
  if (!spawned) return std::unexpected(spawned.error());
  CapturedRun run;
  pid_t pid = static_cast<pid_t>(spawned->id.pid);
  int fds[2] = {spawned->out_fd, spawned->err_fd};
  std::string* sinks[2] = {&run.out, &run.err};
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  // Both pipes are served by one loop. Reading them one after the other could hang, with the child
  // blocked on a full second pipe.
  while (fds[0] >= 0 || fds[1] >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p[2];
    int np = 0;
    // Maps poll slots back to streams: once stdout is closed, np is 1 and which[0] is 1, for
    // stderr.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        p[np] = pollfd{fds[i], POLLIN, 0};
        which[np++] = i;
      }
    }
    int r = ::poll(p, np, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno != EINTR) break;
    for (int k = 0; k < np && r > 0; ++k) {
      if (!p[k].revents) continue;
      char buf[8192];
      ssize_t n = ::read(p[k].fd, buf, sizeof buf);
      if (n > 0) {
        // Kept up to a bound; the rest is read and dropped so the child never blocks.
        std::string* sink = sinks[which[k]];
        size_t room = sink->size() < kMaxCaptured ? kMaxCaptured - sink->size() : 0;
        sink->append(buf, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(fds[which[k]]);
      }
    }
  }
  if (!timed_out) {
    // Outputs closed; the child may still run (it closed them itself).
    for (;;) {
      int st;
      pid_t w = ::waitpid(pid, &st, WNOHANG);
      if (w == pid) {
        run.status = ExitStatus::FromWaitStatus(st);
        break;
      }
      // A result of 0 means still running; an error other than EINTR gives up and leaves the
      // status empty.
      if (w < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      ::usleep(20000);
    }
  }
  // The child is not collected yet, so -pid still names its group. Descendants that hold the pipes
  // open are killed too; they can bring the run here even when the child itself has ended.
  if (timed_out) {
    ::kill(-pid, SIGKILL);
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    run.status.reset();
  }
  CloseFd(fds[0]);
  CloseFd(fds[1]);
  return run;
}

}  // namespace zevu::desktop
