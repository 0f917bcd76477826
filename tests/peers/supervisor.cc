// zevu_peer_supervisor: runs one server process for the peer harness and
// makes sure that nothing the server started outlives the test program that
// asked for it.
//
//   zevu_peer_supervisor [--log FILE] [--cwd DIR] [--uid N --gid N]
//                        [--stop-signal N] [--grace-ms N] -- PROGRAM ARG...
//
// stdin is the harness's control pipe: its end (the harness stops the peer,
// or the test program died, however it died) means "stop the server".
// stdout gets one line, "pid N", once the server runs, and is then closed.
// stderr (the harness points it at the server's log) gets the supervisor's
// own few messages.
//
// The supervisor is a child subreaper (PR_SET_CHILD_SUBREAPER): whatever the
// server starts and leaves behind (Erlang's inet_gethost, a daemon that
// detached itself with setsid) is re-parented to it instead of to init, so
// it can stop all of it and exit only when its subtree is empty. The server
// runs in its own process group and dies with the supervisor
// (PR_SET_PDEATHSIG), should the supervisor itself be killed.
//
// Stopping: the stop signal to the server's group, up to --grace-ms for it to
// end, then SIGKILL; then every leftover descendant gets SIGTERM and, a
// moment later, SIGKILL, until none is left.
//
// Exit status: the server's own, 128+N when signal N ended it, 127 when it
// could not be started.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  std::string log;
  std::string cwd;
  long uid = -1;
  long gid = -1;
  int stop_signal = SIGTERM;
  int grace_ms = 10000;
  std::vector<char*> program;
};

void Say(const char* fmt, const std::string& a = {}, const std::string& b = {}) {
  std::fprintf(stderr, "zevu_peer_supervisor: ");
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
  std::fputc('\n', stderr);
}

bool Parse(int argc, char** argv, Args& a) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (k == "--log") {
      a.log = v;
    } else if (k == "--cwd") {
      a.cwd = v;
    } else if (k == "--uid") {
      a.uid = std::stol(v);
    } else if (k == "--gid") {
      a.gid = std::stol(v);
    } else if (k == "--stop-signal") {
      a.stop_signal = std::stoi(v);
    } else if (k == "--grace-ms") {
      a.grace_ms = std::stoi(v);
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) a.program.push_back(argv[i]);
  a.program.push_back(nullptr);
  return a.program.size() > 1;
}

// Direct children of this process, read from /proc.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  pid_t self = getpid();
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::string path = std::string("/proc/") + e->d_name + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) continue;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    char* close = std::strrchr(buf, ')');
    if (!close) continue;
    char state;
    long ppid;
    if (std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self) out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

class Supervisor {
 public:
  explicit Supervisor(Args a) : a_(std::move(a)) {}

  int Run() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setpgid(0, 0);
    // Ctrl-C in a terminal reaches the whole foreground group: the test dies
    // of it, and its end is what tells us to clean up.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sfd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);

    if (!StartServer()) return 127;
    std::printf("pid %d\n", static_cast<int>(main_));
    std::fflush(stdout);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);

    bool stop = false;
    while (!stop && !main_done_) {
      pollfd p[2] = {{0, POLLIN, 0}, {sfd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) break;
      if (p[0].revents) {
        char buf[64];
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) stop = true;
      }
      if (p[1].revents && OnSignal()) stop = true;
    }
    Shutdown();
    if (!main_done_) return 128 + SIGKILL;
    if (WIFEXITED(main_status_)) return WEXITSTATUS(main_status_);
    if (WIFSIGNALED(main_status_)) return 128 + WTERMSIG(main_status_);
    return 1;
  }

 private:
  bool StartServer() {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    pid_t self = getpid();
    main_ = fork();
    if (main_ < 0) {
      Say("fork: %s", std::strerror(errno));
      return false;
    }
    if (main_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      int out = a_.log.empty() ? open("/dev/null", O_WRONLY)
                               : open(a_.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      auto fail = [&](int e) {
        ssize_t ignored = write(err[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
      };
      if (a_.gid >= 0) {
        gid_t g = static_cast<gid_t>(a_.gid);
        if (setgroups(1, &g) != 0 || setgid(g) != 0) fail(errno);
      }
      if (a_.uid >= 0 && setuid(static_cast<uid_t>(a_.uid)) != 0) fail(errno);
      // After the change of user: a credential change clears the setting.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != self) _exit(127);
      if (!a_.cwd.empty() && chdir(a_.cwd.c_str()) != 0) fail(errno);
      close_range(3, static_cast<unsigned>(err[1]) - 1, 0);
      close_range(static_cast<unsigned>(err[1]) + 1, ~0U, 0);
      execvp(a_.program[0], a_.program.data());
      fail(errno);
    }
    close(err[1]);
    int e = 0;
    ssize_t n = read(err[0], &e, sizeof e);
    close(err[0]);
    if (n == sizeof e) {
      Say("cannot start %s: %s", a_.program[0], std::strerror(e));
      waitpid(main_, nullptr, 0);
      return false;
    }
    return true;
  }

  // Reaps what ended; true when SIGTERM asks for a stop.
  bool OnSignal() {
    bool stop = false;
    signalfd_siginfo si;
    while (read(sfd_, &si, sizeof si) == sizeof si) {
      if (si.ssi_signo == SIGTERM) stop = true;
      if (si.ssi_signo == SIGCHLD) Reap();
    }
    return stop;
  }

  void Reap() {
    int st;
    pid_t p;
    while ((p = waitpid(-1, &st, WNOHANG)) > 0) {
      if (p == main_) {
        main_done_ = true;
        main_status_ = st;
      }
    }
  }

  // Waits until `done()` or `ms` pass, reaping children meanwhile.
  template <class Done>
  void WaitFor(int ms, Done done) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      Reap();
      if (done()) return;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{sfd_, POLLIN, 0};
      // A short poll too: a child re-parented to us may end without a
      // SIGCHLD we still wait for.
      if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) > 0) {
        signalfd_siginfo si;
        while (read(sfd_, &si, sizeof si) == sizeof si) {
        }
      }
    }
  }

  void Shutdown() {
    if (!main_done_) {
      kill(-main_, a_.stop_signal);
      kill(main_, a_.stop_signal);
      WaitFor(a_.grace_ms, [&] { return main_done_; });
    }
    if (!main_done_) {
      Say("the server did not stop within %s ms: killing it", std::to_string(a_.grace_ms));
      kill(-main_, SIGKILL);
      kill(main_, SIGKILL);
      WaitFor(10000, [&] { return main_done_; });
    }
    // What the server left behind is ours now: ask, then insist.
    kill(-main_, SIGKILL);
    std::vector<pid_t> left = Children();
    if (left.empty()) return;
    for (pid_t p : left) kill(p, SIGTERM);
    WaitFor(1000, [] { return Children().empty(); });
    for (int round = 0; round < 100; ++round) {
      left = Children();
      if (left.empty()) return;
      for (pid_t p : left) kill(p, SIGKILL);
      WaitFor(100, [] { return Children().empty(); });
    }
    Say("processes still left after SIGKILL: %s", std::to_string(Children().size()));
  }

  Args a_;
  int sfd_ = -1;
  pid_t main_ = -1;
  bool main_done_ = false;
  int main_status_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!Parse(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: zevu_peer_supervisor [--log FILE] [--cwd DIR] [--uid N --gid N] "
                 "[--stop-signal N] [--grace-ms N] -- PROGRAM ARG...\n");
    return 2;
  }
  return Supervisor(std::move(a)).Run();
}
