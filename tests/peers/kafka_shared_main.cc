// zevu_kafka_shared: one real Kafka 4.3 broker for every test program of a
// CTest run (the fixture kafka_shared), so that the suite starts one JVM
// instead of one per program.
//
//   zevu_kafka_shared start DIR   starts the broker in a program of its own
//                                 (its own session, its output in DIR/daemon.log)
//                                 and returns once it answers, leaving its
//                                 record in DIR/broker (FixtureKafka() reads it)
//   zevu_kafka_shared stop DIR    stops it, removes its folder and the record
//
// Whoever runs `start` (its parent: ctest, or a shell) is a user of the
// broker, until it runs `stop` or ends: a second `start` while one runs
// joins it, and the broker stops when its last user is gone. So a killed
// ctest leaves no broker behind, and two ctest runs of one build tree share
// one. The broker itself runs under the peer harness (tests/peers/kafka.h):
// when the holding program dies in any way, the harness's supervisor stops
// the JVM.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/peers/internal.h"
#include "tests/peers/kafka.h"

namespace fs = std::filesystem;
namespace p = zevu::peers;
namespace in = zevu::peers::internal;
using Clock = std::chrono::steady_clock;

namespace {

// The holder named in a record is one of ours (not a pid used again since).
bool IsHolder(long pid) {
  if (!in::ProcessAlive(pid)) return false;
  std::string cmd = in::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  return cmd.find("zevu_kafka_shared") != std::string::npos;
}

long HolderOf(const std::string& dir) {
  auto rec = in::ReadSharedKafkaRecord(in::SharedKafkaRecordPath(dir));
  return rec["pid"].empty() ? 0 : std::stol(rec["pid"]);
}

std::string UsersDir(const std::string& dir) { return dir + "/users"; }

// Drops the users that are gone; returns how many are left.
int PruneUsers(const std::string& dir) {
  int left = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(UsersDir(dir), ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") == std::string::npos && in::ProcessAlive(std::stol(n))) {
      ++left;
    } else {
      fs::remove(e.path(), ec);
    }
  }
  return left;
}

struct DirLock {
  int fd = -1;
  explicit DirLock(const std::string& dir) {
    fd = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~DirLock() {
    if (fd >= 0) close(fd);
  }
};

// Removes what a broker that is gone left: its folder and its record.
void RemoveLeftovers(const std::string& dir) {
  auto rec = in::ReadSharedKafkaRecord(in::SharedKafkaRecordPath(dir));
  std::error_code ec;
  if (!rec["dir"].empty()) fs::remove_all(rec["dir"], ec);
  fs::remove(in::SharedKafkaRecordPath(dir), ec);
}

// The program holding the broker: runs until SIGTERM, until its last user
// is gone, or until another record replaced its own.
[[noreturn]] void Hold(const std::string& dir) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::optional<p::Kafka> kafka;
  try {
    kafka.emplace(p::StartKafka({.version = "4.3.1"}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zevu_kafka_shared: the broker did not start: %s\n", e.what());
    std::_Exit(1);
  }
  const std::string path = in::SharedKafkaRecordPath(dir);
  std::string rec = "pid=" + std::to_string(getpid()) + "\nbootstrap=" + kafka->bootstrap +
                    "\nport=" + std::to_string(kafka->port) +
                    "\ncontroller_port=" + std::to_string(kafka->controller_port) + "\nversion=" + kafka->version +
                    "\ncluster_id=" + kafka->cluster_id + "\nlib_dir=" + kafka->lib_dir +
                    "\ndir=" + kafka->data_dir() + "\n";
  in::WriteFile(path + ".new", rec);
  fs::rename(path + ".new", path);
  std::fprintf(stderr, "zevu_kafka_shared: Kafka %s at %s, folder %s\n", kafka->version.c_str(),
               kafka->bootstrap.c_str(), kafka->data_dir().c_str());
  for (;;) {
    timespec second{1, 0};
    int sig = sigtimedwait(&stop, nullptr, &second);
    if (sig > 0) {
      std::fprintf(stderr, "zevu_kafka_shared: stopping on signal %d\n", sig);
      break;
    }
    if (HolderOf(dir) != getpid()) {
      std::fprintf(stderr, "zevu_kafka_shared: the record no longer names this program: stopping\n");
      break;
    }
    // Under the lock until the record is gone: a `start` meanwhile must not
    // join a broker that is stopping.
    auto lock = std::make_unique<DirLock>(dir);
    if (PruneUsers(dir) == 0) {
      std::fprintf(stderr, "zevu_kafka_shared: no user left: stopping\n");
      kafka->Stop();
      fs::remove(path);
      std::_Exit(0);
    }
  }
  // `stop` holds the lock while it waits for this program to end.
  kafka->Stop();
  if (HolderOf(dir) == getpid()) fs::remove(path);
  std::_Exit(0);
}

int Start(const std::string& dir) {
  fs::create_directories(UsersDir(dir));
  DirLock lock(dir);
  const std::string user = UsersDir(dir) + "/" + std::to_string(getppid());
  if (long holder = HolderOf(dir); holder && IsHolder(holder)) {
    in::WriteFile(user, "");
    std::printf("zevu_kafka_shared: joined the broker held by pid %ld (%s)\n", holder,
                in::ReadSharedKafkaRecord(in::SharedKafkaRecordPath(dir))["bootstrap"].c_str());
    return 0;
  }
  RemoveLeftovers(dir);
  PruneUsers(dir);
  in::WriteFile(user, "");
  const std::string log = dir + "/daemon.log";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "zevu_kafka_shared: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    // Its own session, nothing of ctest's: no pipe of the test stays open.
    setsid();
    int devnull = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    Hold(dir);
  }
  const auto until = Clock::now() + std::chrono::minutes(8);
  for (int pause = 10;; pause = std::min(pause * 2, 200)) {
    if (HolderOf(dir) == child) break;
    int st = 0;
    if (waitpid(child, &st, WNOHANG) == child || Clock::now() > until) {
      if (Clock::now() > until) kill(child, SIGTERM);
      std::fprintf(stderr, "zevu_kafka_shared: the shared Kafka broker did not come up%s; its log %s:\n%s\n",
                   Clock::now() > until ? " within 8 minutes" : "", log.c_str(), in::ReadFile(log).c_str());
      std::error_code ec;
      fs::remove(user, ec);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  auto rec = in::ReadSharedKafkaRecord(in::SharedKafkaRecordPath(dir));
  std::printf("zevu_kafka_shared: Kafka %s at %s (held by pid %d, record %s)\n", rec["version"].c_str(),
              rec["bootstrap"].c_str(), child, in::SharedKafkaRecordPath(dir).c_str());
  return 0;
}

int Stop(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  DirLock lock(dir);
  std::error_code ec;
  fs::remove(UsersDir(dir) + "/" + std::to_string(getppid()), ec);
  if (int left = PruneUsers(dir); left > 0) {
    std::printf("zevu_kafka_shared: %d other user(s) left: the broker stays\n", left);
    return 0;
  }
  long holder = HolderOf(dir);
  if (holder && IsHolder(holder)) {
    kill(static_cast<pid_t>(holder), SIGTERM);
    const auto until = Clock::now() + std::chrono::minutes(2);
    for (int pause = 10; in::ProcessAlive(holder); pause = std::min(pause * 2, 200)) {
      if (Clock::now() > until) {
        kill(static_cast<pid_t>(holder), SIGKILL);  // the harness's supervisor then stops the JVM
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  }
  RemoveLeftovers(dir);
  std::printf("zevu_kafka_shared: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: zevu_kafka_shared start|stop DIR\n");
    return 2;
  }
  const std::string dir = fs::absolute(argv[2]).string();
  return std::strcmp(argv[1], "start") == 0 ? Start(dir) : Stop(dir);
}
