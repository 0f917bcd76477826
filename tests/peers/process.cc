// Child processes of the harness: servers under their supervisors, client
// programs, and the checks that they are gone.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/peers/internal.h"

extern char** environ;

namespace zevu::peers {
namespace internal {
namespace {

// argv/envp for execve, built before fork: the child of a threaded program
// may only make async-signal-safe calls.
struct CArgs {
  explicit CArgs(const std::vector<std::string>& v) : strings(v) {
    for (auto& s : strings) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  std::vector<std::string> strings;
  std::vector<char*> ptrs;
};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct ProcInfo {
  pid_t ppid = 0;
  char state = '?';
};

std::optional<ProcInfo> ReadStat(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(f, s)) return std::nullopt;
  auto close = s.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(s.substr(close + 1));
  ProcInfo info;
  rest >> info.state >> info.ppid;
  return info;
}

}  // namespace

bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
  auto st = ReadStat(pid);
  return st && st->state != 'Z' && st->state != 'X';
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv;
  }
  for (const auto& kv : extra) env[kv.substr(0, kv.find('='))] = kv;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(v);
  return out;
}

std::string Which(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = (dir.empty() ? "." : dir) + "/" + program;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string DescribeStatus(int st) {
  if (WIFEXITED(st)) return "exited with status " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) return std::string("was killed by signal ") + strsignal(WTERMSIG(st));
  return "ended";
}

Process Spawn(const ProcessSpec& spec, const std::string& log) {
  if (access(SupervisorPath().c_str(), X_OK) != 0) {
    throw StartError(spec.name + ": the harness's supervisor " + SupervisorPath() +
                     " is missing (build zevu_peer_supervisor, or set ZEVU_PEERS_SUPERVISOR)");
  }
  std::vector<std::string> args = {SupervisorPath(),
                                   "--log",
                                   log,
                                   "--stop-signal",
                                   std::to_string(spec.stop_signal),
                                   "--grace-ms",
                                   std::to_string(spec.grace.count())};
  if (!spec.cwd.empty()) args.insert(args.end(), {"--cwd", spec.cwd});
  if (spec.uid) {
    args.insert(args.end(), {"--uid", std::to_string(*spec.uid), "--gid", std::to_string(spec.gid)});
  }
  args.push_back("--");
  std::string program = Which(spec.argv.at(0));
  if (program.empty()) throw StartError(spec.name + ": " + spec.argv[0] + " is not installed (not on PATH)");
  args.push_back(program);
  args.insert(args.end(), spec.argv.begin() + 1, spec.argv.end());
  CArgs argv(args);
  CArgs envp(Environment(spec.env));

  int control[2], status[2];
  if (pipe2(control, O_CLOEXEC) != 0) throw StartError(spec.name + ": pipe: " + std::strerror(errno));
  if (pipe2(status, O_CLOEXEC) != 0) {
    int e = errno;
    close(control[0]);
    close(control[1]);
    throw StartError(spec.name + ": pipe: " + std::strerror(e));
  }
  int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t sup = fork();
  if (sup == 0) {
    dup2(control[0], 0);
    dup2(status[1], 1);
    if (logfd >= 0) dup2(logfd, 2);
    close_range(3, ~0U, 0);
    execve(argv.ptrs[0], argv.ptrs.data(), envp.ptrs.data());
    _exit(127);
  }
  int e = errno;
  close(control[0]);
  close(status[1]);
  if (logfd >= 0) close(logfd);
  if (sup < 0) {
    close(control[1]);
    close(status[0]);
    throw StartError(spec.name + ": fork: " + std::strerror(e));
  }
  Process p;
  p.name = spec.name;
  p.log = log;
  p.supervisor = sup;
  p.control = control[1];
  p.grace = spec.grace;
  // "pid N\n", or the end of the pipe when the server could not start.
  std::string line;
  auto until = Clock::now() + std::chrono::seconds(30);
  char buf[64];
  while (line.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd pf{status[0], POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    ssize_t n = read(status[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(status[0]);
  if (line.rfind("pid ", 0) == 0) {
    p.pid = std::atoi(line.c_str() + 4);
    return p;
  }
  StopProcess(p);
  throw StartError(spec.name + ": " + program + " did not start (supervisor " + DescribeStatus(p.status) + ")\n" +
                   Tails({log}, 20));
}

bool Exited(Process& p) {
  if (p.exited) return true;
  if (p.supervisor <= 0) return true;
  int st;
  pid_t r = waitpid(p.supervisor, &st, WNOHANG);
  if (r == p.supervisor || (r < 0 && errno == ECHILD)) {
    p.exited = true;
    p.status = r == p.supervisor ? st : 0;
  }
  return p.exited;
}

void StopProcess(Process& p) {
  if (p.control >= 0) {
    close(p.control);
    p.control = -1;
  }
  // The supervisor gives the server its grace, then up to 10 s more for
  // SIGKILL and the leftovers: wait a little longer than both.
  auto until = Clock::now() + p.grace + std::chrono::seconds(20);
  int pause = 1;
  while (!Exited(p)) {
    if (Clock::now() > until) {
      kill(p.supervisor, SIGKILL);  // its server dies with it (PDEATHSIG)
      int st;
      waitpid(p.supervisor, &st, 0);
      p.exited = true;
      p.status = st;
      break;
    }
    SleepMs(pause);
    pause = std::min(pause * 2, 50);
  }
}

std::vector<int> Subtree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end;
      long pid = std::strtol(e->d_name, &end, 10);
      if (*end || pid <= 0) continue;
      if (auto st = ReadStat(static_cast<pid_t>(pid)); st && st->state != 'Z') {
        children.emplace(st->ppid, static_cast<pid_t>(pid));
      }
    }
    closedir(d);
  }
  std::vector<int> out;
  if (!ProcessAlive(root)) return out;
  out.push_back(root);
  for (size_t i = 0; i < out.size(); ++i) {
    auto [b, e] = children.equal_range(out[i]);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
  }
  return out;
}

}  // namespace internal

using internal::CArgs;
using internal::Clock;

std::string RunResult::Describe() const {
  std::string s = command + (timed_out       ? ": timed out"
                             : exit_code < 0 ? ": killed"
                                             : ": exit " + std::to_string(exit_code));
  if (!out.empty()) s += "\n--- stdout\n" + out;
  if (!err.empty()) s += "\n--- stderr\n" + err;
  return s;
}

RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult r;
  for (const auto& a : argv) r.command += (r.command.empty() ? "" : " ") + a;
  std::string program = internal::Which(argv.at(0));
  if (program.empty()) {
    r.err = argv[0] + ": not found on PATH";
    return r;
  }
  std::vector<std::string> args = argv;
  args[0] = program;
  CArgs cargv(args);
  CArgs envp(internal::Environment(options.env));
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    r.err = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close_range(3, ~0U, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    execve(cargv.ptrs[0], cargv.ptrs.data(), envp.ptrs.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    r.err = std::string("fork: ") + std::strerror(errno);
    return r;
  }
  setpgid(pid, pid);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int in_fd = in[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto until = Clock::now() + options.timeout;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      r.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd p[3] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(p, 3, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    char buf[8192];
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in_fd >= 0 && p[2].revents) {
      ssize_t n = write(in_fd, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == options.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  close(err[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Whatever it left in its group goes too.
  kill(-pid, SIGKILL);
  if (!r.timed_out && WIFEXITED(st)) r.exit_code = WEXITSTATUS(st);
  return r;
}

bool PortOpen(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return open;
}

std::string Leftovers(const std::vector<int>& pids, const std::vector<int>& ports) {
  std::string left;
  for (int pid : pids) {
    if (!internal::ProcessAlive(pid)) continue;
    std::string comm = internal::ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    left += "process " + std::to_string(pid) + " (" + comm + ") still runs; ";
  }
  for (int port : ports) {
    if (PortOpen(port)) left += "port " + std::to_string(port) + " still open; ";
  }
  return left;
}

std::string WaitGone(const std::vector<int>& pids, const std::vector<int>& ports, Duration limit) {
  auto until = Clock::now() + limit;
  std::string left;
  while (!(left = Leftovers(pids, ports)).empty() && Clock::now() < until) internal::SleepMs(50);
  return left;
}

}  // namespace zevu::peers
