// Runs build/bin/zevu as a child process for the program's tests: its output
// collected in the background, its exit status, the port it reports.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace zevu::test {

// A started program with its output collected in the background.
class Program {
  using Clock = std::chrono::steady_clock;

 public:
  // Forks, then execs ZEVU_BIN in `cwd` with `env` laid over the inherited environment, its stdout
  // and stderr on a pipe each. It returns without waiting for the program to be ready;
  // ListeningPort and WaitHealthy do that.
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& cwd) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // A failed chdir or execv shows up as status 127 from Wait. _exit, unlike exit, skips the
      // exit handlers and stdio buffers that fork copied from the test process.
      if (chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      std::string bin = ZEVU_BIN;
      argv.push_back(bin.data());
      // execv wants pointers to mutable chars, so they point into this copy, which must not be
      // resized once they are taken.
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    // A pipe reports end of file when its last write end is closed. If the parent kept these open,
    // Collect would not finish and the join in Wait would hang.
    close(out[1]);
    close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { Collect(o, e); });
  }
  ~Program() {
    // A test left early by a failed assertion still gets its child killed and reaped here, and its
    // reader joined; destroying a joinable std::thread would terminate the test binary.
    if (!exited_) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
    if (reader_.joinable()) reader_.join();
  }

  void Signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // The exit status, or -1 (after SIGKILL) when it outlasts `limit`.
  int Wait(Clock::duration limit) {
    auto until = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exited_ = true;
        if (reader_.joinable()) reader_.join();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exited_ = true;
    // Joined before returning, so the output has been read to its end and Stdout and Stderr are
    // complete once Wait is back.
    if (reader_.joinable()) reader_.join();
    // The shell's convention for death by signal: SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  std::string Stdout() {
    std::lock_guard<std::mutex> g(mu_);
    return out_;
  }
  std::string Stderr() {
    std::lock_guard<std::mutex> g(mu_);
    return err_;
  }

 private:
  void Collect(int o, int e) {
    pollfd fds[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        // When the writer is gone and the pipe is empty, poll may report POLLHUP without POLLIN;
        // the read then returns 0 and the pipe is closed. Its entry becomes -1, which poll
        // ignores.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          continue;
        }
        std::lock_guard<std::mutex> g(mu_);
        (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
      }
    }
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  // Guards out_ and err_, which the reader thread appends to while a test copies them.
  std::mutex mu_;
  std::string out_, err_;
};

// The port the program reports once it listens (it binds port 0), or 0.
inline int ListeningPort(Program& p, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const std::string mark = "http server started on 127.0.0.1:";
  int port = 0;
  WaitFor(
      [&] {
        std::string out = p.Stdout();
        size_t at = out.find(mark);
        size_t end = at == std::string::npos ? at : out.find('\n', at);
        if (end == std::string::npos) return false;
        port = std::atoi(out.substr(at + mark.size(), end - at - mark.size()).c_str());
        return true;
      },
      limit, std::chrono::milliseconds(10));
  if (port == 0) ADD_FAILURE() << "no port reported; stderr:\n" << p.Stderr();
  return port;
}

// Waits until "/health" answers; the last answer.
inline std::string WaitHealthy(Program& p, int port) {
  std::string resp;
  if (!WaitFor([&] { return !(resp = HttpGet(port, "/health")).empty(); }, std::chrono::seconds(20),
               std::chrono::milliseconds(20))) {
    ADD_FAILURE() << "no answer on port " << port << "; stderr:\n" << p.Stderr();
  }
  return resp;
}

}  // namespace zevu::test
