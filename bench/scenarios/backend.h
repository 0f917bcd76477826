// The real backend for the scenario benchmarks that measure through its
// interface: build/bin/zevu started over a data folder on a loopback port,
// its output in a file as the shell keeps it, stopped with SIGTERM or
// killed with SIGKILL; and what the benchmarks ask of it over HTTP.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"

namespace zevu::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Backend {
 public:
  // Starts `bin` over `data` (made when missing) at `level`; its output
  // goes to data/backend.log.
  Backend(const fs::path& bin, const fs::path& data, const std::string& level) : data_(data) {
    fs::create_directories(data);
    const fs::path log = data / "backend.log";
    // A backend started again over the same folder appends to the log: its
    // port is the one reported after what is there now.
    std::error_code size_err;
    const std::uintmax_t before = fs::exists(log) ? fs::file_size(log, size_err) : 0;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      setenv("SERVER_PORT", "0", 1);
      const std::string db = (data / "zevu.db").string(), wf = (data / "workflow.db").string();
      execl(bin.c_str(), bin.c_str(), "-db-path", db.c_str(), "-workflow-db-path", wf.c_str(), "-log-level",
            level.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The port it reports once it listens.
    const std::string mark = "http server started on 127.0.0.1:";
    for (auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end && port_ == 0;) {
      std::ifstream in(log);
      std::stringstream all;
      all << in.rdbuf();
      const std::string text = all.str();
      if (size_t at = text.find(mark, before); at != std::string::npos) {
        port_ = std::atoi(text.c_str() + at + mark.size());
      }
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto end = Clock::now() + std::chrono::seconds(120); port_ != 0 && Clock::now() < end;) {
      if (test::Call(static_cast<uint16_t>(port_), "GET", "/health").status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Backend() {
    if (pid_ > 0) Kill();
  }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  bool up() const { return port_ != 0; }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  pid_t pid() const { return pid_; }

  // SIGTERM and its exit status (-1 when it outlasts two minutes: killed).
  int Stop() { return End(SIGTERM); }
  // SIGKILL.
  int Kill() { return End(SIGKILL); }

  test::Answer Call(std::string_view method, std::string_view target, std::string_view body = "") const {
    return test::Call(port(), method, target, body);
  }

 private:
  int End(int sig) {
    if (pid_ <= 0) return 0;
    kill(pid_, sig);
    int status = 0;
    for (auto end = Clock::now() + std::chrono::seconds(120);;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (Clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path data_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A scenario of the default user with `graph`, made through the
// interface; its id, 0 on failure (said on standard error).
inline std::int64_t MakeScenario(const Backend& b, const std::string& name, const nlohmann::json& graph) {
  test::Answer made = b.Call("POST", "/core/scenarios/" + name + "?maxVersions=10");
  if (made.status != 200) {
    std::fprintf(stderr, "add scenario %s: %d %s\n", name.c_str(), made.status, made.body.c_str());
    return 0;
  }
  const std::int64_t id = made.Json().value("id", std::int64_t{0});
  nlohmann::json body = {{"id", id}, {"name", name}, {"schema", graph}};
  test::Answer saved = b.Call("PUT", "/core/scenarios", body.dump());
  if (saved.status != 200) {
    std::fprintf(stderr, "save scenario %s: %d %s\n", name.c_str(), saved.status, saved.body.c_str());
    return 0;
  }
  return id;
}

inline nlohmann::json Node(const std::string& uuid, const std::string& type, nlohmann::json props = nullptr) {
  nlohmann::json n = {{"uuid", uuid}, {"type", type}};
  if (!props.is_null()) {
    props["type"] = type;
    n["properties"] = std::move(props);
  }
  return n;
}
inline nlohmann::json Edge(const std::string& from, const std::string& to) {
  return {{"sourceRef", from}, {"targetRef", to}};
}

// The load average of the last minute and the machine's cores, as a line.
inline std::string Load() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%u cores, load average %.2f", std::thread::hardware_concurrency(), one);
  return buf;
}

// The processor time (user and system, all threads) process `pid` has
// used so far, in seconds; 0 when it cannot be read. On a machine others
// share, what a run costs the backend in processor time moves less with
// their load than how many runs a second it completes.
inline double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = all.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(all.substr(name_end + 1));
  std::string f;
  long long utime = 0, stime = 0;
  // After the name: state (3) ... utime (14), stime (15).
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atoll(f.c_str());
    if (i == 15) stime = std::atoll(f.c_str());
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(utime + stime) / static_cast<double>(ticks) : 0;
}

}  // namespace zevu::bench
