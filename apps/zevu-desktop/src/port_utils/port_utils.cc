/*
 * Turns /proc text into facts about processes and sockets, and uses them to end processes without
 * hitting a stranger that has taken over a pid. ReadProcess is the base: the stopping code
 * compares the start times it returns. For a port, the path runs from is_port_in_use to
 * FindListenerPids, which matches listener inodes against the descriptors of running processes,
 * then through the caller's ownership test to StopProcess. For a group, kill_process_tree works
 * from GroupMembers. No state is kept between calls, so answers are snapshots that the stopping
 * loops take again every 25 ms.
 */
#include "apps/zevu-desktop/src/port_utils/port_utils.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/zevu-desktop/src/lib/shell_log.h"

namespace zevu::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// Reads until end of file rather than asking for a size first, because files under /proc report a
// size of 0. A failed open gives nullopt; a read error midway ends the loop and yields the text
// read so far.
std::optional<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Keeps the names that strtoul consumes to the end, so "1234" passes and "self" is dropped. A
// folder that cannot be opened gives an empty list, so FindListenerPids simply passes over
// processes whose descriptors it may not read.
std::vector<uint32_t> NumericEntries(const std::string& dir) {
  std::vector<uint32_t> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    unsigned long v = std::strtoul(e->d_name, &end, 10);
    if (end && *end == '\0' && e->d_name[0] != '\0' && v <= UINT32_MAX) out.push_back(static_cast<uint32_t>(v));
  }
  ::closedir(d);
  return out;
}

// A zombie counts as ended: it holds no port any more and only waits for its parent to collect it,
// which may happen much later.
bool Gone(uint32_t pid) {
  auto info = ReadProcess(pid);
  return !info || info->state == 'Z' || info->state == 'X';
}

}  // namespace

bool ParseProcStat(const std::string& text, ProcessInfo* info) {
  size_t open = text.find('(');
  // The last ')' is taken because the name may contain one itself: in "42 (a) b) S 1 42 ..." the
  // name is "a) b" and the fields start at "S".
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream head(text.substr(0, open));
  uint32_t pid = 0;
  if (!(head >> pid)) return false;
  std::istringstream rest(text.substr(close + 1));
  // Fields after the name: state(3) ppid(4) pgrp(5) session(6) tty(7) tpgid(8)
  // flags(9) minflt cminflt majflt cmajflt utime stime cutime cstime priority
  // nice num_threads itrealvalue starttime(22).
  std::vector<std::string> f;
  std::string tok;
  while (rest >> tok) f.push_back(tok);
  // Field k of the file sits at f[k - 3], so the start time, field 22, is f[19] and at least 20
  // entries are needed.
  if (f.size() < 20 || f[0].size() != 1) return false;
  try {
    info->pid = pid;
    info->state = f[0][0];
    info->ppid = static_cast<uint32_t>(std::stoul(f[1]));
    info->pgid = static_cast<uint32_t>(std::stoul(f[2]));
    info->start_time = std::stoull(f[19]);
  } catch (...) {
    return false;
  }
  return true;
}

std::optional<ProcessInfo> ReadProcess(uint32_t pid, const std::string& proc_root) {
  std::string base = proc_root + "/" + std::to_string(pid);
  auto stat = ReadFile(base + "/stat");
  if (!stat) return std::nullopt;
  ProcessInfo info;
  if (!ParseProcStat(*stat, &info)) return std::nullopt;
  struct stat st{};
  // The owner of the /proc/<pid> folder stands for the user of the process.
  if (::stat(base.c_str(), &st) == 0) info.uid = st.st_uid;
  char buf[4096];
  // readlink does not end its result with a NUL, hence the explicit length in the assign.
  ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) info.exe.assign(buf, static_cast<size_t>(n));
  if (auto cmd = ReadFile(base + "/cmdline")) {
    // Arguments are separated by NUL bytes. "a\0\0b\0" gives "a", "" and "b": an empty argument is
    // kept, while the closing NUL adds no entry. An empty cmdline, as kernel threads have, leaves
    // argv empty.
    size_t start = 0;
    while (start < cmd->size()) {
      size_t end = cmd->find('\0', start);
      if (end == std::string::npos) end = cmd->size();
      info.argv.push_back(cmd->substr(start, end - start));
      start = end + 1;
    }
  }
  return info;
}

std::vector<uint64_t> ParseListenerInodes(const std::string& table_text, uint16_t port) {
  std::vector<uint64_t> out;
  std::istringstream in(table_text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    // A line with fewer than ten columns is skipped; the inode is the tenth.
    if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
      continue;
    if (state != "0A") continue;  // TCP_LISTEN
    size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned long p = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
    if (p != port) continue;
    uint64_t ino = std::strtoull(inode.c_str(), nullptr, 10);
    if (ino != 0) out.push_back(ino);
  }
  return out;
}

std::vector<uint32_t> FindListenerPids(uint16_t port, const std::string& proc_root) {
  std::set<uint64_t> inodes;
  // Both tables are needed: a listener on the IPv6 wildcard address can also accept IPv4
  // connections, yet it is listed in tcp6 alone. The set merges the two results.
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    if (auto text = ReadFile(proc_root + table)) {
      for (uint64_t i : ParseListenerInodes(*text, port)) inodes.insert(i);
    }
  }
  std::set<uint32_t> pids;
  // Without a listener there is nothing to match, so the costly walk over the descriptors of every
  // process is skipped.
  if (inodes.empty()) return {};
  for (uint32_t pid : NumericEntries(proc_root)) {
    std::string fd_dir = proc_root + "/" + std::to_string(pid) + "/fd";
    for (uint32_t fd : NumericEntries(fd_dir)) {
      char buf[128];
      ssize_t n = ::readlink((fd_dir + "/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
      if (n <= 0) continue;
      std::string_view link(buf, static_cast<size_t>(n));
      if (link.rfind("socket:[", 0) != 0 || link.back() != ']') continue;
      // For "socket:[12345]", 14 characters long, substr(8, 5) cuts out "12345".
      uint64_t ino = std::strtoull(std::string(link.substr(8, link.size() - 9)).c_str(), nullptr, 10);
      // One matching descriptor settles it for this process, so its others are not read. Several
      // processes can still be found for one inode, since a forked child shares its parent's
      // socket.
      if (inodes.count(ino)) {
        pids.insert(pid);
        break;
      }
    }
  }
  return {pids.begin(), pids.end()};
}

std::vector<uint32_t> GroupMembers(uint32_t pgid, const std::string& proc_root) {
  std::vector<uint32_t> out;
  for (uint32_t pid : NumericEntries(proc_root)) {
    auto stat = ReadFile(proc_root + "/" + std::to_string(pid) + "/stat");
    ProcessInfo info;
    if (!stat || !ParseProcStat(*stat, &info)) continue;
    // Zombies stay in the process table with their group id until collected; counting them would
    // keep kill_process_tree waiting for processes that have already ended.
    if (info.pgid == pgid && info.state != 'Z' && info.state != 'X') out.push_back(pid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool is_port_in_use(uint16_t port) {
  bool used = false;
  // The socket is non-blocking so that the wait for the connection can be limited by poll rather
  // than by the kernel's much longer connect time-out.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r == 0) {
      used = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // Writability only says that the attempt is over. SO_ERROR then tells how it ended: 0 for a
      // connection, ECONNREFUSED for instance when nobody listens.
      if (::poll(&p, 1, 2000) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        used = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    ::close(fd);
  }
  LogInfo(kTargetPortUtils, used ? fmt::format("Порт {} занят.", port) : fmt::format("Порт {} свободен.", port));
  return used;
}

namespace {

// SIGTERM, then up to `grace` for the process to end, then SIGKILL.
// Returns an error text, or "" on success.
std::string StopProcess(const ChildIdentity& who, std::chrono::milliseconds grace) {
  if (!SignalIfSame(who, SIGTERM)) {
    // ESRCH covers both a process that has ended and a pid now held by another one. Either way the
    // process meant is gone, which is the wanted result.
    if (errno == ESRCH) return "";
    return std::strerror(errno);
  }
  auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline) {
    if (Gone(who.pid)) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!SignalIfSame(who, SIGKILL) && errno != ESRCH) return std::strerror(errno);
  // SIGKILL cannot be caught, but the kernel still needs time to tear the process down, so its end
  // is awaited for up to 2 seconds more.
  deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    if (Gone(who.pid)) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return "процесс не завершился после SIGKILL";
}

}  // namespace

bool SignalIfSame(const ChildIdentity& who, int sig) {
  auto info = ReadProcess(who.pid);
  if (!info || info->start_time != who.start_time) {
    // Set by hand because no system call failed here; StopProcess relies on ESRCH to tell "already
    // gone" from a real failure such as EPERM.
    errno = ESRCH;
    return false;
  }
  return ::kill(static_cast<pid_t>(who.pid), sig) == 0;
}

void kill_processes_on_port(const std::vector<uint16_t>& ports, const OwnedProcessTest& owned,
                            std::chrono::milliseconds grace) {
  for (uint16_t port : ports) {
    if (!is_port_in_use(port)) continue;
    LogInfo(kTargetPortUtils, fmt::format("Порт {} занят. Начинаем поиск процессов...", port));
    std::vector<uint32_t> pids = FindListenerPids(port);
    // Pid 0 must not reach kill, where it would mean the caller's own process group; pid 1 is
    // init.
    std::erase_if(pids, [](uint32_t p) { return p <= 2; });
    if (pids.empty()) {
      LogInfo(kTargetPortUtils, fmt::format("Не удалось найти PID для порта {}.", port));
      continue;
    }
    LogInfo(kTargetPortUtils, fmt::format("Найдены PID для порта {}: [{}]", port, fmt::join(pids, ", ")));
    for (uint32_t pid : pids) {
      auto info = ReadProcess(pid);
      if (!info) continue;  // ended meanwhile
      if (!owned(*info)) {
        LogWarn(kTargetPortUtils,
                fmt::format("Процесс {} на порту {} не запущен ZeVu и не будет завершён.", pid, port));
        continue;
      }
      // The start time comes from the same reading that the ownership test judged, so SignalIfSame
      // refuses when the pid has since passed to another process.
      std::string err = StopProcess(ChildIdentity{pid, info->start_time}, grace);
      if (err.empty()) {
        LogInfo(kTargetPortUtils, fmt::format("Процесс {} успешно убит.", pid));
      } else {
        LogError(kTargetPortUtils, fmt::format("Ошибка при убийстве процесса {}: {}", pid,
                                               fmt::format("Не удалось убить процесс {}: {}", pid, err)));
      }
    }
  }
  LogInfo(kTargetPortUtils, "Все необходимые процессы завершены.");
}

void kill_process_tree(const ChildIdentity& child, std::chrono::milliseconds grace) {
  LogInfo(kTargetPortUtils, fmt::format("Завершение дерева процессов (PID: {})", child.pid));
  auto leader = ReadProcess(child.pid);
  // The leader's pid doubles as the group id. Both lambdas below capture this flag by reference,
  // so a later assignment changes how they behave.
  bool leader_is_ours = leader && leader->start_time == child.start_time;
  // The group id is ours while its leader (even as a zombie not yet
  // collected) exists; after that only members younger than the leader.
  auto members = [&] {
    std::vector<uint32_t> out;
    for (uint32_t pid : GroupMembers(child.pid)) {
      auto info = ReadProcess(pid);
      if (info && (leader_is_ours || info->start_time >= child.start_time)) out.push_back(pid);
    }
    return out;
  };
  auto signal_all = [&](int sig) {
    if (leader_is_ours) {
      LogInfo(kTargetPortUtils, fmt::format("Убиваем группу процессов PGID: {} (сигнал {})", child.pid, sig));
      // A negative pid addresses the whole group in one call, which also reaches members forked
      // after the last listing. ESRCH only means that the group has emptied meanwhile.
      if (::kill(-static_cast<pid_t>(child.pid), sig) != 0 && errno != ESRCH) {
        LogError(kTargetPortUtils, fmt::format("Не удалось завершить дерево процессов {}: {}", child.pid,
                                               std::strerror(errno)));
      }
      return;
    }
    for (uint32_t pid : members()) ::kill(static_cast<pid_t>(pid), sig);
  };
  if (members().empty()) {
    LogInfo(kTargetPortUtils, fmt::format("Дерево процессов {} уже завершено.", child.pid));
    return;
  }
  signal_all(SIGTERM);
  auto deadline = Clock::now() + grace;
  while (Clock::now() < deadline && !members().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!members().empty()) {
    LogWarn(kTargetPortUtils, fmt::format("Дерево процессов {} не завершилось за {} мс, SIGKILL.",
                                          child.pid, grace.count()));
    // The leader may have ended and been collected during the grace period, after which its number
    // no longer proves that the group is ours. Checking again makes signal_all fall back to single
    // members by start time.
    leader = ReadProcess(child.pid);
    leader_is_ours = leader && leader->start_time == child.start_time;
    signal_all(SIGKILL);
    deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline && !members().empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  if (members().empty()) {
    LogInfo(kTargetPortUtils, fmt::format("Дерево процессов {} успешно завершено.", child.pid));
  } else {
    LogError(kTargetPortUtils, fmt::format("Ошибка завершения дерева процессов {} (код: None)", child.pid));
  }
}

}  // namespace zevu::desktop
