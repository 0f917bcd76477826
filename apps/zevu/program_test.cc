// Runs build/bin/zevu as a process: exit statuses, texts, signals, /health.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/db.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A started program with its output collected in the background.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& cwd) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      std::string bin = ZEVU_BIN;
      argv.push_back(bin.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { Collect(o, e); });
  }
  ~Program() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      Wait(10s);
    }
    if (reader_.joinable()) reader_.join();
  }

  void Signal(int sig) { kill(pid_, sig); }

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
      std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    if (reader_.joinable()) reader_.join();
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
  std::mutex mu_;
  std::string out_, err_;
};

using zevu::test::HttpGet;
using zevu::test::WaitFor;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-prog-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The port the program reports once it listens (it binds port 0), or 0.
  int ListeningPort(Program& p) {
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
        20s, 10ms);
    if (port == 0) ADD_FAILURE() << "no port reported; stderr:\n" << p.Stderr();
    return port;
  }

  // Waits until "/health" answers; the last answer.
  std::string WaitHealthy(Program& p, int port) {
    std::string resp;
    if (!WaitFor([&] { return !(resp = HttpGet(port, "/health")).empty(); }, 20s, 20ms)) {
      ADD_FAILURE() << "no answer on port " << port << "; stderr:\n" << p.Stderr();
    }
    return resp;
  }

  fs::path dir_;
};

TEST_F(ProgramTest, UnknownLogLevelEndsWithStatusTwo) {
  Program p({"-log-level", "verbose"}, {}, dir_);
  EXPECT_EQ(p.Wait(10s), 2);
  EXPECT_EQ(p.Stderr(), "invalid -log-level: unrecognized level: \"verbose\"\n");
  EXPECT_FALSE(fs::exists(dir_ / "database"));
}

TEST_F(ProgramTest, HelpEndsWithStatusZero) {
  Program p({"-h"}, {}, dir_);
  EXPECT_EQ(p.Wait(10s), 0);
  EXPECT_TRUE(p.Stderr().starts_with("Usage of ")) << p.Stderr();
  EXPECT_NE(p.Stderr().find("  -workflow-db-path string\n"), std::string::npos);
}

TEST_F(ProgramTest, UnknownFlagEndsWithStatusTwoAndUsage) {
  Program p({"--nope"}, {}, dir_);
  EXPECT_EQ(p.Wait(10s), 2);
  EXPECT_TRUE(p.Stderr().starts_with("flag provided but not defined: -nope\nUsage of ")) << p.Stderr();
}

TEST_F(ProgramTest, UnknownLogLevelFromEnvironmentEndsWithStatusOne) {
  Program p({}, {{"LOG_LEVEL", "verbose"}}, dir_);
  EXPECT_EQ(p.Wait(10s), 1);
  EXPECT_EQ(p.Stderr(),
            "error: failed to create logger: invalid log.level \"verbose\": unrecognized level: \"verbose\"\n");
}

TEST_F(ProgramTest, StoreFolderBelowARegularFileEndsWithStatusOne) {
  std::ofstream(dir_ / "plain") << "x";
  Program p({"-db-path", "plain/sub/zevu.db"}, {}, dir_);
  EXPECT_EQ(p.Wait(10s), 1);
  EXPECT_TRUE(p.Stderr().ends_with(
      "error: prepare sqlite data directory: create directory \"plain/sub\": mkdir plain: not a directory\n"))
      << p.Stderr();
}

TEST_F(ProgramTest, ServesHealthAndStopsInOrderOnSigterm) {
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  std::string resp = WaitHealthy(p, port);
  EXPECT_TRUE(resp.starts_with("HTTP/1.1 200 OK\r\n")) << resp;
  EXPECT_TRUE(resp.ends_with("\r\n\r\nOK")) << resp;
  EXPECT_TRUE(HttpGet(port, "/nothing").starts_with("HTTP/1.1 404")) << "404 for other paths";
  std::string brokers = HttpGet(port, "/core/brokers");
  EXPECT_TRUE(brokers.starts_with("HTTP/1.1 200 ")) << brokers;
  EXPECT_TRUE(brokers.ends_with("\r\n\r\n[]\n")) << "no broker stored yet: " << brokers;
  std::string generated = HttpGet(port, "/core/faq");  // an area nobody serves yet
  EXPECT_TRUE(generated.starts_with("HTTP/1.1 500 ")) << generated;
  EXPECT_NE(generated.find("{\"error\":\"unimplemented\"}"), std::string::npos) << generated;

  // A second signal during shut-down must not kill the process.
  p.Signal(SIGTERM);
  p.Signal(SIGTERM);
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
  // Read once the program has ended: until then the line may still sit in the pipe.
  EXPECT_NE(p.Stdout().find("http server started on 127.0.0.1:" + std::to_string(port)), std::string::npos);
  std::string log = p.Stderr();
  EXPECT_NE(log.find("\tINFO\tlauncher/launcher.cc:"), std::string::npos) << log;
  EXPECT_NE(log.find("database connected\t{\"driver\": \"sqlite\", \"dsn\": \"data/zevu.db\"}"), std::string::npos)
      << log;
  EXPECT_NE(log.find("server stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("DEBUG"), std::string::npos);
  EXPECT_EQ(log.find("\tERROR\t"), std::string::npos) << log;
  EXPECT_LT(log.find("shutting down server..."), log.find("server stopped")) << log;

  // Both stores were closed cleanly: SQLite merged and removed their logs.
  EXPECT_FALSE(fs::exists(dir_ / "data" / "zevu.db-wal"));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "workflow.db"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "workflow.db-wal"));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "zevu.key"));

  EXPECT_TRUE(fs::is_directory(dir_ / "data"));
  auto db = zevu::store::DB::Open("sqlite", (dir_ / "data" / "zevu.db").string());
  ASSERT_TRUE(db);
  auto mode = db->QueryRow(zevu::Context::Background(), "PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->has_value());
  EXPECT_EQ((*mode)->Text(0), "wal");
}

// The live channel as the shell's page opens it: the upgrade at
// "/core/streams" from the shell's origin, STOMP, a status destination; a
// foreign origin is refused; SIGTERM closes the session ("going away").
TEST_F(ProgramTest, ServesTheLiveChannelAndClosesItOnSigterm) {
  namespace net = boost::asio;
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db"}, {{"SERVER_PORT", "0"}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  WaitHealthy(p, port);

  net::io_context io;
  auto open = [&](const std::string& origin, beast::error_code& ec) {
    auto ws = std::make_unique<websocket::stream<net::ip::tcp::socket>>(io);
    ws->next_layer().connect({net::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      r.set(beast::http::field::origin, origin);
      r.set(beast::http::field::sec_websocket_protocol, "v12.stomp, v11.stomp, v10.stomp");
    }));
    ws->handshake("localhost:" + std::to_string(port), "/core/streams", ec);
    return ws;
  };
  // Reads one message, waiting at most 10 s.
  auto next = [&](websocket::stream<net::ip::tcp::socket>& ws, beast::error_code& ec) {
    beast::flat_buffer buf;
    bool done = false;
    ws.async_read(buf, [&](beast::error_code e, size_t) { ec = e, done = true; });
    io.restart();
    io.run_for(10s);
    if (!done) ec = net::error::timed_out;
    return beast::buffers_to_string(buf.data());
  };

  beast::error_code ec;
  auto refused = open("http://evil.example", ec);
  EXPECT_EQ(ec, websocket::error::upgrade_declined);

  auto ws = open("zevu://localhost", ec);
  ASSERT_FALSE(ec) << ec.message();
  using namespace std::string_literals;
  ws->write(
      net::buffer("CONNECT\naccept-version:1.2\nheart-beat:10000,10000\n\n\0"
                  "SUBSCRIBE\ndestination:/user/queue/broker-status\nid:sub-0\nreceipt:r\n\n\0"s));
  EXPECT_EQ(next(*ws, ec), "CONNECTED\nversion:1.2\nheart-beat:0,0\n\n\0"s);
  EXPECT_EQ(next(*ws, ec), "RECEIPT\nreceipt-id:r\n\n\0"s);

  p.Signal(SIGTERM);
  next(*ws, ec);
  EXPECT_EQ(ec, websocket::error::closed) << ec.message();
  EXPECT_EQ(ws->reason().code, websocket::close_code::going_away);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
}

TEST_F(ProgramTest, JsonLogAndTakenPortEndsWithStatusOne) {
  // The test holds a port of its own (the kernel's pick) for the program to find taken.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int port = ntohs(a.sin_port);
  Program p({"-db-path", "zevu.db"}, {{"SERVER_PORT", std::to_string(port)}, {"LOG_FORMAT", " JSON "}}, dir_);
  EXPECT_EQ(p.Wait(20s), 1);
  close(s);
  EXPECT_NE(p.Stderr().find("{\"level\":\"info\",\"ts\":"), std::string::npos) << p.Stderr();
  EXPECT_NE(p.Stderr().find("\"msg\":\"server error\""), std::string::npos) << p.Stderr();
  EXPECT_NE(p.Stderr().find("error: failed to listen on 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos)
      << p.Stderr();
}

}  // namespace
