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
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/program_harness.h"
#include "libs/store/db.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using zevu::test::HttpGet;
using zevu::test::Program;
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

  int ListeningPort(Program& p) { return zevu::test::ListeningPort(p); }
  std::string WaitHealthy(Program& p, int port) { return zevu::test::WaitHealthy(p, port); }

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

// The two stores are prepared at once: when either cannot be, the start
// ends with its error, and the other one is closed cleanly (its log merged
// and removed) before the program ends.
TEST_F(ProgramTest, AStoreThatCannotBePreparedEndsTheStartAndTheOtherIsClosedCleanly) {
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string error;
    std::string other;  // the store that must be left without a log
  };
  const std::vector<Case> cases = {
      {"main store no database",
       [&] { std::ofstream(dir_ / "data" / "zevu.db") << std::string(200, 'x'); },
       "error: sqlite tuning: sqlite pragma journal_mode: file is not a database\n", "workflow.db"},
      {"workflow store a folder", [&] { fs::create_directories(dir_ / "data" / "workflow.db"); },
       "error: workflow database: unable to open database file\n", "zevu.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "data");
    fs::create_directories(dir_ / "data");
    c.spoil();
    Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db"}, {{"SERVER_PORT", "0"}}, dir_);
    EXPECT_EQ(p.Wait(30s), 1) << p.Stderr();
    EXPECT_TRUE(p.Stderr().ends_with(c.error)) << p.Stderr();
    EXPECT_TRUE(fs::exists(dir_ / "data" / c.other));
    EXPECT_FALSE(fs::exists(dir_ / "data" / (c.other + "-wal")));
  }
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
  // The port is taken before the store is opened: the error is the log's
  // first line, and no store was made.
  EXPECT_TRUE(p.Stderr().starts_with("{\"level\":\"error\",\"ts\":")) << p.Stderr();
  EXPECT_FALSE(fs::exists(dir_ / "zevu.db"));
  EXPECT_NE(p.Stderr().find("\"msg\":\"server error\""), std::string::npos) << p.Stderr();
  EXPECT_NE(p.Stderr().find("error: failed to listen on 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos)
      << p.Stderr();
}

// The drivers installed beside the program (bin/drivers) are found from any
// working folder.
TEST_F(ProgramTest, FindsTheDriversBesideItself) {
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}}, dir_);
  ASSERT_NE(ListeningPort(p), 0);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
  std::string log = p.Stderr();
  std::string root = (fs::path(ZEVU_BIN).parent_path() / "drivers").lexically_normal().string();
  EXPECT_NE(log.find("database driver manager initialized\t{\"mode\": \"installed\", \"root\": \"" + root + "\""),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("database drivers were not found"), std::string::npos) << log;
}

// Whether the process has the library `name` (a part of its file name)
// mapped.
bool Maps(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// One POST with a JSON body and "Connection: close"; the whole answer.
std::string HttpPost(int port, std::string_view path, std::string_view body) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{60, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  std::string req = "POST " + std::string(path) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  return resp;
}

// The script engine (V8) is a module beside the program: not loaded at
// the start, loaded by the first request that runs a script, which then
// runs as it would linked in.
TEST_F(ProgramTest, LoadsTheScriptEngineWithTheFirstScript) {
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  WaitHealthy(p, port);
  EXPECT_FALSE(Maps(p.pid(), "libnode")) << "V8 loaded at the start";
  EXPECT_FALSE(Maps(p.pid(), "modules/script.so"));

  // A request to the backend's own "/health" with both scripts.
  std::string body = R"js({"protocol":"HTTP","type":"REQUEST","method":"get","url":"http://127.0.0.1:)js" +
                     std::to_string(port) + R"js(/health",
      "scripts":{"pre":{"enabled":true,"scriptContent":"request.headers['X-Pre'] = 'p'"},
                 "post":{"enabled":true,"scriptContent":"zevu.test('ok', () => zevu.expect(zevu.responseStatus()).eql(200))"}}})js";
  std::string resp = HttpPost(port, "/core/api/requests/send", body);
  EXPECT_TRUE(resp.starts_with("HTTP/1.1 200 ")) << resp;
  EXPECT_NE(resp.find(R"("passed":true)"), std::string::npos) << resp;
  EXPECT_TRUE(Maps(p.pid(), "modules/script.so"));
  EXPECT_TRUE(Maps(p.pid(), "libnode"));

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
}

// The start maps none of the client libraries (they are loaded with their
// first call) nor a shared gRPC, protobuf or abseil (linked in); the first
// request that needs libcurl loads it and is answered as usual.
TEST_F(ProgramTest, LoadsTheClientLibrariesWithTheirFirstCall) {
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  WaitHealthy(p, port);
  for (std::string_view lib : {"libcurl", "libpq", "librdkafka", "libnats", "libgrpc", "libprotobuf", "libabsl_"}) {
    EXPECT_FALSE(Maps(p.pid(), lib)) << lib << " mapped at the start";
  }

  std::string body = R"js({"protocol":"HTTP","type":"REQUEST","method":"get","url":"http://127.0.0.1:)js" +
                     std::to_string(port) + R"js(/health"})js";
  std::string resp = HttpPost(port, "/core/api/requests/send", body);
  EXPECT_TRUE(resp.starts_with("HTTP/1.1 200 ")) << resp;
  EXPECT_NE(resp.find(R"("status":200)"), std::string::npos) << resp;
  EXPECT_TRUE(Maps(p.pid(), "libcurl"));

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
}

// An uploaded ".proto" may import every well-known type file: the program
// carries them although protobuf is linked into it.
TEST_F(ProgramTest, AProtoUploadImportsTheWellKnownTypes) {
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  WaitHealthy(p, port);
  std::string proto = "syntax = \"proto3\";\npackage zevu.wkt;\n";
  for (std::string_view f : {"any", "api", "descriptor", "duration", "empty", "field_mask", "source_context", "struct",
                             "timestamp", "type", "wrappers"}) {
    proto += "import \"google/protobuf/" + std::string(f) + ".proto\";\n";
  }
  proto += "message Note { google.protobuf.Timestamp at = 1; google.protobuf.Duration d = 2; google.protobuf.Any a = 3;"
           " google.protobuf.Struct s = 4; google.protobuf.StringValue v = 5; google.protobuf.FieldMask m = 6; }\n"
           "service Echo { rpc Same(Note) returns (google.protobuf.Empty); }\n";
  std::string resp = HttpPost(port, "/core/api/grpc/proto?name=wkt.proto", proto);
  EXPECT_TRUE(resp.starts_with("HTTP/1.1 200 ")) << resp;

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
}

// Without its module the script fails with the loader's reason and the
// program serves on; the module is looked for again at the next script, so
// once it is in place scripts run without a restart.
TEST_F(ProgramTest, AScriptWithoutTheEngineModuleFailsAndTheNextOneLoadsIt) {
  const fs::path modules = dir_ / "modules";
  fs::create_directories(modules);
  Program p({"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level", "INFO"},
            {{"SERVER_PORT", "0"}, {"ZEVU_MODULES_DIR", modules.string()}}, dir_);
  int port = ListeningPort(p);
  ASSERT_NE(port, 0);
  WaitHealthy(p, port);

  std::string body = R"js({"protocol":"HTTP","type":"REQUEST","method":"get","url":"http://127.0.0.1:)js" +
                     std::to_string(port) + R"js(/health",
      "scripts":{"post":{"enabled":true,"scriptContent":"zevu.test('ok', () => zevu.expect(zevu.responseStatus()).eql(200))"}}})js";
  std::string missing = HttpPost(port, "/core/api/requests/send", body);
  EXPECT_TRUE(missing.starts_with("HTTP/1.1 200 ")) << missing;
  EXPECT_NE(missing.find("script engine unavailable: module script: "), std::string::npos) << missing;
  EXPECT_EQ(missing.find(R"("passed":true)"), std::string::npos) << missing;
  EXPECT_FALSE(Maps(p.pid(), "libnode"));
  EXPECT_TRUE(HttpGet(port, "/health").ends_with("\r\n\r\nOK")) << "the program serves on";

  fs::copy_file(fs::path(ZEVU_BIN).parent_path() / "modules" / "script.so", modules / "script.so");
  std::string loaded = HttpPost(port, "/core/api/requests/send", body);
  EXPECT_TRUE(loaded.starts_with("HTTP/1.1 200 ")) << loaded;
  EXPECT_NE(loaded.find(R"("passed":true)"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("script engine unavailable"), std::string::npos) << loaded;
  EXPECT_TRUE(Maps(p.pid(), "libnode"));

  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30s), 0) << p.Stderr();
}

}  // namespace
