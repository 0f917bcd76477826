// A program that started peers and is then killed with SIGKILL (no
// destructor, no atexit) leaves no server, helper or port behind: each
// peer's supervisor sees its control pipe end and stops everything below it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/peers/internal.h"
#include "tests/peers/peer.h"

namespace zevu::peers {
namespace {

using Clock = std::chrono::steady_clock;

// zevu_peer_run PEER... as a child whose stdout we read and whose stdin we
// hold open (its end would make it stop its peers on its own).
// (Or any program: PeerRun(Command{argv}).)
struct Command {
  std::vector<std::string> argv;
};
class PeerRun {
 public:
  explicit PeerRun(const std::vector<std::string>& peers) : PeerRun(Command{WithRun(peers)}) {}
  explicit PeerRun(Command command) {
    int out[2], in[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    std::vector<std::string> args = std::move(command.argv);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~PeerRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(in_);
  }

  pid_t pid() const { return pid_; }
  static std::vector<std::string> WithRun(const std::vector<std::string>& peers) {
    std::vector<std::string> args = {ZEVU_PEER_RUN};
    args.insert(args.end(), peers.begin(), peers.end());
    return args;
  }

  // Reads its lines until one equals `want` (true) or it ends or the time
  // is up (false).
  bool ReadUntil(const std::string& want, std::chrono::seconds limit) {
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      for (size_t nl; (nl = buf_.find('\n')) != std::string::npos;) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        lines_.push_back(line);
        if (line == want) return true;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    return false;
  }

  // The numbers after "<peer> <key>" on each such line.
  std::vector<int> Numbers(const std::string& key) const {
    std::vector<int> out;
    for (const auto& line : lines_) {
      std::istringstream in(line);
      std::string peer, k;
      in >> peer >> k;
      if (k != key) continue;
      for (int v; in >> v;) out.push_back(v);
    }
    return out;
  }
  std::vector<std::string> Dirs() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      auto at = line.find(" dir ");
      if (at != std::string::npos) out.push_back(line.substr(at + 5));
    }
    return out;
  }
  std::string Output() const {
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s + buf_;
  }

  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string buf_;
  std::vector<std::string> lines_;
};

// Processes whose command line or working folder names one of `dirs`.
std::string ProcessesUsing(const std::vector<std::string>& dirs) {
  std::string found;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = internal::ReadFile("/proc/" + pid + "/cmdline");
    std::error_code ec;
    std::string cwd = std::filesystem::read_symlink("/proc/" + pid + "/cwd", ec).string();
    for (const auto& dir : dirs) {
      if (cmd.find(dir) != std::string::npos || cwd.rfind(dir, 0) == 0) found += pid + " ";
    }
  }
  closedir(d);
  return found;
}

TEST(PeerCleanup, KillingTheProgramLeavesNoPeerBehind) {
  PeerRun run({"redis-tls", "rabbitmq", "nats", "etcd", "tarantool", "postgres", "kafka-mock", "httpbin"});
  ASSERT_TRUE(run.ReadUntil("ready", std::chrono::seconds(240))) << run.Output();
  std::printf("%s", run.Output().c_str());
  std::vector<int> pids = internal::Subtree(run.pid());
  std::vector<int> ports = run.Numbers("ports");
  std::vector<std::string> dirs = run.Dirs();
  ASSERT_EQ(dirs.size(), 8u);
  ASSERT_GT(pids.size(), 16u);  // a supervisor and a server at least, per process
  ASSERT_GE(ports.size(), 15u);
  for (int p : ports) EXPECT_TRUE(PortOpen(p)) << p;
  // RabbitMQ's own helper, a grandchild in a session of its own.
  std::set<std::string> names;
  for (int pid : pids) names.insert(internal::ReadFile("/proc/" + std::to_string(pid) + "/comm"));
  EXPECT_TRUE(names.count("epmd\n")) << run.Output();
  EXPECT_TRUE(names.count("erl_child_setup\n")) << run.Output();

  run.Kill();
  pids.erase(pids.begin());  // the program itself, now gone
  EXPECT_EQ(WaitGone(pids, ports, std::chrono::seconds(60)), "");
  EXPECT_EQ(ProcessesUsing(dirs), "");
}

TEST(PeerCleanup, KillingTheProgramLeavesNoJavaServerBehind) {
  PeerRun run({"kafka", "kafka-connect", "artemis", "apicurio"});
  ASSERT_TRUE(run.ReadUntil("ready", std::chrono::seconds(600))) << run.Output();
  std::printf("%s", run.Output().c_str());
  std::vector<int> pids = internal::Subtree(run.pid());
  std::vector<std::string> dirs = run.Dirs();
  ASSERT_EQ(dirs.size(), 4u);
  std::vector<int> java;
  for (int pid : pids) {
    if (internal::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "java\n") java.push_back(pid);
  }
  EXPECT_EQ(java.size(), 4u) << run.Output();
  // Artemis listens on an address of its own; the others on 127.0.0.1.
  std::vector<int> ports;
  for (int p : run.Numbers("ports")) {
    if (PortOpen(p)) ports.push_back(p);
  }
  EXPECT_GE(ports.size(), 3u);

  run.Kill();
  pids.erase(pids.begin());
  EXPECT_EQ(WaitGone(pids, ports, std::chrono::seconds(60)), "");
  EXPECT_EQ(ProcessesUsing(dirs), "");
}

TEST(PeerCleanup, KillingTheProgramWhileAPeerStartsLeavesNothingBehind) {
  PeerRun run({"rabbitmq"});
  // Wait until the Erlang VM runs, then kill the program long before the
  // broker is ready.
  std::vector<int> pids;
  auto until = Clock::now() + std::chrono::seconds(60);
  bool beam = false;
  while (!beam && Clock::now() < until) {
    pids = internal::Subtree(run.pid());
    for (int pid : pids) beam |= internal::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "beam.smp\n";
    if (!beam) usleep(20000);
  }
  ASSERT_TRUE(beam) << "no beam.smp under zevu_peer_run";
  run.Kill();
  pids.erase(pids.begin());
  EXPECT_EQ(WaitGone(pids, {}, std::chrono::seconds(60)), "");
}

// The shared broker of the fixture kafka_shared lives as long as one of its
// users (each program that ran `start`: ctest) does: a second `start` joins
// it, and once the last user is gone, killed or not, the broker, its JVM,
// its port, its folder and its record go.
TEST(PeerCleanup, TheSharedKafkaGoesWithItsLastUser) {
  const std::string dir = internal::MakeDir("kafka-shared-test");
  const std::string record = internal::SharedKafkaRecordPath(dir);
  // A user: a shell that runs `start` and then stays until it is killed.
  auto user = [&](const std::string& said) {
    return PeerRun(Command{{"/bin/sh", "-c", std::string(ZEVU_KAFKA_SHARED) + " start " + dir + " && echo " + said + " && exec cat"}});
  };
  PeerRun first = user("started");
  ASSERT_TRUE(first.ReadUntil("started", std::chrono::seconds(600))) << first.Output() << internal::ReadFile(dir + "/daemon.log");
  auto rec = internal::ReadSharedKafkaRecord(record);
  ASSERT_FALSE(rec["pid"].empty()) << internal::ReadFile(record);
  const int holder = std::stoi(rec["pid"]);
  const int port = std::stoi(rec["port"]);
  const std::string folder = rec["dir"];
  EXPECT_TRUE(internal::KafkaBrokerReady(port)) << rec["bootstrap"];
  std::vector<int> pids = internal::Subtree(holder);
  int java = 0;
  for (int pid : pids) java += internal::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "java\n";
  EXPECT_EQ(java, 1) << "the holder's processes: " << pids.size();

  PeerRun second = user("joined");
  ASSERT_TRUE(second.ReadUntil("joined", std::chrono::seconds(120))) << second.Output();
  EXPECT_EQ(internal::ReadSharedKafkaRecord(record)["pid"], rec["pid"]) << "a second broker started";

  // The first user killed: the holder lets it go and keeps the broker.
  const std::string first_file = dir + "/users/" + std::to_string(first.pid());
  ASSERT_TRUE(std::filesystem::exists(first_file));
  first.Kill();
  auto until = Clock::now() + std::chrono::seconds(60);
  while (std::filesystem::exists(first_file) && Clock::now() < until) usleep(20000);
  EXPECT_FALSE(std::filesystem::exists(first_file)) << "the holder kept a user that is gone";
  EXPECT_TRUE(internal::KafkaBrokerReady(port)) << "the broker went with a user left";
  EXPECT_EQ(internal::ReadSharedKafkaRecord(record)["pid"], rec["pid"]);

  // The last one killed: everything goes.
  second.Kill();
  EXPECT_EQ(WaitGone(pids, {port}, std::chrono::seconds(120)), "");
  until = Clock::now() + std::chrono::seconds(60);
  while ((std::filesystem::exists(record) || std::filesystem::exists(folder)) && Clock::now() < until) usleep(20000);
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  EXPECT_EQ(ProcessesUsing({folder}), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace zevu::peers
