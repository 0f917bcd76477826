// Port and process utilities of the shell. Everything here reads /proc and
// calls the system directly; no command line is ever built from values.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zevu::desktop {

inline constexpr uint16_t kBackendPort = 21820;

// What /proc tells about one process.
struct ProcessInfo {
  uint32_t pid = 0;
  uint32_t ppid = 0;
  uint32_t pgid = 0;
  char state = '?';             // R, S, Z ...
  uint64_t start_time = 0;      // clock ticks since boot
  uint32_t uid = 0;
  std::string exe;              // target of /proc/<pid>/exe ("" when unreadable)
  std::vector<std::string> argv;
};

// Reads /proc/<pid>; nothing when the process does not exist.
std::optional<ProcessInfo> ReadProcess(uint32_t pid, const std::string& proc_root = "/proc");

// Parses the text of /proc/<pid>/stat (the command name may hold spaces and
// parentheses). False when the text is not in that form.
bool ParseProcStat(const std::string& text, ProcessInfo* info);

// Socket inodes of TCP listeners on `port`, from the text of /proc/net/tcp or
// /proc/net/tcp6.
std::vector<uint64_t> ParseListenerInodes(const std::string& table_text, uint16_t port);

// Processes holding a listening TCP socket on `port`, ascending, each once.
std::vector<uint32_t> FindListenerPids(uint16_t port, const std::string& proc_root = "/proc");

// Processes of the process group `pgid` that have not ended yet (zombies are
// left out).
std::vector<uint32_t> GroupMembers(uint32_t pgid, const std::string& proc_root = "/proc");

// True when a TCP connection to 127.0.0.1:<port> succeeds within 2 seconds.
bool is_port_in_use(uint16_t port);

// Decides whether the shell may end a process found listening on the port.
using OwnedProcessTest = std::function<bool(const ProcessInfo&)>;

// Frees each port of the list by ending the listeners for which `owned`
// answers true (SIGTERM, `grace`, then SIGKILL). Other listeners are logged
// and left alone. Never ends processes 0, 1 or 2.
void kill_processes_on_port(const std::vector<uint16_t>& ports, const OwnedProcessTest& owned,
                            std::chrono::milliseconds grace = std::chrono::seconds(5));

// The identity of a process this shell started: its id and start time, so a
// reused id is never mistaken for it.
struct ChildIdentity {
  uint32_t pid = 0;
  uint64_t start_time = 0;
};

// Ends the process group led by `child`: SIGTERM to the group, up to `grace`
// for every member to end, then SIGKILL to whatever is left. When the leader
// is gone already, only members started after it are signalled.
void kill_process_tree(const ChildIdentity& child,
                       std::chrono::milliseconds grace = std::chrono::seconds(5));

// Sends `sig` to `pid` after checking it is still the process of that
// identity. False (errno set) when it is not or the signal fails.
bool SignalIfSame(const ChildIdentity& who, int sig);

}  // namespace zevu::desktop
