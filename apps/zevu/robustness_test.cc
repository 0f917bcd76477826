// The running backend under hostile input, load and faults: build/bin/zevu
// on a loopback port, spoken to over raw sockets. Every request case checks
// the answer and then that "/health" is still served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/zevu/program_harness.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zevu::test::HttpGet;
using zevu::test::Program;
using zevu::test::WaitFor;

// A connection to 127.0.0.1:`port` from `source` (any 127.0.0.0/8 address),
// or -1.
int Connect(int port, const char* source = "127.0.0.1") {
  // Close-on-exec, because Program forks this process: a backend started later would otherwise
  // inherit the socket and hold the connection open after the test closed it.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  // The port stays 0, so the kernel picks a free one and bind settles just the client address the
  // server will see.
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(s);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Loops because send may take part of the data. MSG_NOSIGNAL turns a write to a closed connection
// into an error return instead of a SIGPIPE that would end the test binary.
void SendAll(int s, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(s, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early; what it answered counts
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// What the server sends until it closes the connection or `limit` passes;
// `closed` tells which.
std::string ReadUntilClosed(int s, Clock::duration limit, bool* closed) {
  std::string got;
  auto until = Clock::now() + limit;
  *closed = false;
  char buf[65536];
  for (;;) {
    // The time left is worked out anew each round, so a server that trickles bytes cannot stretch
    // the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return got;
    pollfd p{s, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    // A reset counts as closed just as an orderly end does: a server that closes with unread input
    // makes the kernel send a reset.
    if (n <= 0) {
      *closed = true;
      return got;
    }
    got.append(buf, static_cast<size_t>(n));
  }
}

// The status codes of the answers in `text`, in order (each answer's body
// taken by its Content-Length); -1 for bytes that are no answer.
std::vector<int> Statuses(std::string_view text) {
  // Walks the text answer by answer: a head that ends at offset 40 with Content-Length 2 moves on
  // by 40 + 4 + 2 = 46 bytes. Without a Content-Length the body counts as empty, so body bytes
  // that follow are taken for the next answer and give -1.
  std::vector<int> out;
  while (!text.empty()) {
    size_t end = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || end == std::string_view::npos) {
      out.push_back(-1);
      break;
    }
    out.push_back(std::atoi(std::string(text.substr(9, 3)).c_str()));
    std::string head(text.substr(0, end));
    // Header names are case-insensitive. Lowering the copy byte by byte keeps its offsets the same
    // as in `text`.
    for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t length = 0;
    if (size_t at = head.find("\r\ncontent-length: "); at != std::string::npos) {
      // 18 is the length of the searched "\r\ncontent-length: ": 2 for the line break, 14 for the
      // name, 2 for the colon and space.
      length = std::strtoul(head.c_str() + at + 18, nullptr, 10);
    }
    // Clamped because a body cut short may be smaller than announced, and remove_prefix past the
    // end is undefined.
    text.remove_prefix(std::min(text.size(), end + 4 + length));
  }
  return out;
}

bool Healthy(int port) { return HttpGet(port, "/health", 5s).starts_with("HTTP/1.1 200 OK\r\n"); }

// The test process needs a descriptor for each connection it holds, up to 2000 at once, which a
// soft limit of 1024 would not allow.
void RaiseOwnDescriptorLimit() {
  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }
}

// Gives each test a folder of its own, named by process id and test name so that test binaries
// running at the same time do not collide. It is also the backend's working folder, so the store
// paths passed to it are relative.
class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-robust-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts a backend with both stores in the folder `data` below dir_. Port "0" lets the kernel
  // choose, and any SERVER_PORT in `env` is overwritten. Two calls with the same `data` share one
  // store folder, which OneBackendAStore relies on.
  std::unique_ptr<Program> Start(const std::string& data = "data", const std::string& port = "0",
                                 std::map<std::string, std::string> env = {}) {
    env["SERVER_PORT"] = port;
    return std::make_unique<Program>(std::vector<std::string>{"-db-path", data + "/zevu.db", "-workflow-db-path",
                                                              data + "/workflow.db", "-log-level", "warn"},
                                     env, dir_);
  }

  fs::path dir_;
};

// One raw request and its expected outcome. The count of answers matters as much as the status: a
// second answer would mean that bytes after the refused request were run as another one.
struct RequestCase {
  const char* name;
  std::string request;
  int status;   // of the one answer expected
  bool closes;  // the server closes the connection after it
};

// `extra` is whole header lines, each with its own "\r\n"; the blank line that ends the head is
// added here. No Content-Length is added, so the body's framing is entirely up to the caller.
std::string Post(std::string_view extra, std::string_view body = {}) {
  return "POST /core/brokers HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + std::string(extra) +
         "\r\n" + std::string(body);
}

// `depth` arrays, each holding the next: "[[[…]]]".
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A multipart POST to `target` with one file part named `field`.
std::string Multipart(std::string_view target, std::string_view field, std::string_view content) {
  // On the wire each delimiter is "--" plus the boundary named in the header, and the last one has
  // "--" after it as well.
  const std::string body = "--b0undary\r\nContent-Disposition: form-data; name=\"" + std::string(field) +
                           "\"; filename=\"f.json\"\r\nContent-Type: application/json\r\n\r\n" +
                           std::string(content) + "\r\n--b0undary--\r\n";
  return "POST " + std::string(target) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b0undary\r\nConnection: "
         "close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends each request on a fresh connection and expects exactly one answer, the listed status and a
// close. Afterwards it checks the file modes of the stores this start created.
TEST_F(RobustnessTest, HostileRequestsAreRefusedAndHealthStaysServed) {
  auto p = Start();
  int port = zevu::test::ListeningPort(*p);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(zevu::test::WaitHealthy(*p, port).starts_with("HTTP/1.1 200"));

  // The bytes after a body that cannot be delimited would run as a request
  // of their own.
  const std::string smuggled = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // 79 MiB announced and never sent: a refused request must not wait for it.
  const std::string huge = "Content-Length: 82837504\r\n";
  // Many values in few bytes: "[0" and 1,048,575 times ",0" reach 2 MiB (2,097,152 bytes), so the
  // array holds 1,048,576 zeros. It is the number of values, not the body's size, that this case
  // is about.
  std::string array = "[0";
  while (array.size() < (2u << 20)) array += ",0";
  array += "]";
  // Where a request carries no "Connection: close", HTTP/1.1 would keep the connection open, so
  // the close expected there is the server's own decision. The Content-Length of 200000 written
  // out below is 100,000 opening plus 100,000 closing characters.
  const std::vector<RequestCase> cases = {
      {"gzip coding", Post("Transfer-Encoding: gzip\r\n", smuggled), 400, true},
      {"identity coding", Post("Transfer-Encoding: identity\r\n", smuggled), 400, true},
      {"unknown coding", Post("Transfer-Encoding: xchunked\r\n", smuggled), 400, true},
      {"chunked not last", Post("Transfer-Encoding: chunked, identity\r\n", smuggled), 400, true},
      {"chunked twice", Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400, true},
      {"no Host", "GET /health HTTP/1.1\r\n\r\n", 400, true},
      {"empty Host", "GET /health HTTP/1.1\r\nHost:\r\n\r\n", 400, true},
      {"two Hosts", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, true},
      {"two Origins",
       "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\nOrigin: http://evil.example\r\n\r\n",
       400, true},
      {"foreign Origin before its body", Post("Origin: http://evil.example\r\n" + huge), 403, true},
      {"foreign Host before its body",
       "POST /core/brokers HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n" + huge + "\r\n", 403,
       true},
      {"array of tiny values beyond its decoding budget",
       "POST /core/actions/all HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: "
       "close\r\nContent-Length: " +
           std::to_string(array.size()) + "\r\n\r\n" + array,
       413, true},
      {"HTTP/1.0 without Host is served", "GET /health HTTP/1.0\r\n\r\n", 200, true},
      // Nesting far deeper than any reader or writer may recurse, in every
      // kind of body.
      {"collection import whose folders nest 100,000 arrays deep",
       Multipart("/core/api/collections/import?collectionName=deep&type=ZEVU", "source",
                 R"({"name":"deep","folders":)" + Nested(100000) + "}"),
       400, true},
      {"JSON body nested 100,000 deep",
       "POST /core/actions/all HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: "
       "close\r\nContent-Length: 200000\r\n\r\n" +
           Nested(100000),
       400, true},
      {".proto upload nesting 100,000 braces",
       "POST /core/api/grpc/proto?name=deep.proto HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "text/plain\r\nConnection: close\r\nContent-Length: 200000\r\n\r\n" +
           std::string(100000, '{') + std::string(100000, '}'),
       400, true},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    int s = Connect(port);
    ASSERT_GE(s, 0);
    SendAll(s, c.request);
    bool closed = false;
    auto t0 = Clock::now();
    // A server that waited for the announced 79 MiB would run into this 10 s limit: no answer,
    // `closed` false, and the 5 s check below missed too.
    std::string got = ReadUntilClosed(s, 10s, &closed);
    close(s);
    std::vector<int> statuses = Statuses(got);
    // Fatal, since statuses[0] is read next and an empty answer gives an empty vector.
    ASSERT_EQ(statuses.size(), 1u) << got.substr(0, 400);
    EXPECT_EQ(statuses[0], c.status) << got.substr(0, 400);
    EXPECT_EQ(closed, c.closes);
    EXPECT_LT(Clock::now() - t0, 5s) << "answered only when the client gave up";
    EXPECT_TRUE(Healthy(port));
  }

  // New stores and their key are the owner's alone.
  for (const char* file : {"data/zevu.db", "data/workflow.db", "data/zevu.key"}) {
    struct stat st {};
    ASSERT_EQ(stat((dir_ / file).c_str(), &st), 0) << file;
    // The mask drops the file type bits. 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// Holds up to 2000 connections open, idle or stuck in an unfinished head, and checks that new
// requests are still answered quickly, both from elsewhere and from an address that holds many
// itself.
TEST_F(RobustnessTest, HealthIsServedWhileThousandsOfConnectionsAreHeld) {
  // Done before the first connection is opened; the child started next inherits the raised limit
  // as well.
  RaiseOwnDescriptorLimit();
  auto p = Start();
  int port = zevu::test::ListeningPort(*p);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(zevu::test::WaitHealthy(*p, port).starts_with("HTTP/1.1 200"));

  struct HoldCase {
    const char* name;
    int connections;
    int addresses;        // spread over 127.0.0.2 …
    std::string partial;  // sent on each ("" for idle ones)
  };
  // The partial heads lack the closing blank line, so the server has to go on waiting for the
  // rest. With 16 addresses, 2000 connections make 125 for each; the single-client cases put 600
  // on one.
  const std::vector<HoldCase> cases = {
      {"idle, many clients", 2000, 16, ""},
      {"slowloris, many clients", 2000, 16, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: "},
      {"idle, one client beyond its cap", 600, 1, ""},
      {"slowloris, one client beyond its cap", 600, 1, "GET /health HTTP/1.1\r\nHost: 12"},
  };
  int base = 2;
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> held;
    for (int i = 0; i < c.connections; ++i) {
      std::string source = "127.0.0." + std::to_string(base + i % c.addresses);
      int s = Connect(port, source.c_str());
      if (s < 0) continue;
      if (!c.partial.empty()) SendAll(s, c.partial);
      held.push_back(s);
    }
    // Up to a tenth may fail to connect: 1800 of 2000 or 540 of 600 suffice. A connection that the
    // server closed after accepting it still counts, since its descriptor stays in `held`.
    EXPECT_GE(held.size(), static_cast<size_t>(c.connections) * 9 / 10);
    // Others are served, and so is a client that holds many itself.
    auto t0 = Clock::now();
    EXPECT_TRUE(Healthy(port));
    EXPECT_LT(Clock::now() - t0, 2s);
    // Comes from the first address of the spread, which already holds 125 connections, or 600 in
    // the single-client cases.
    int own = Connect(port, ("127.0.0." + std::to_string(base)).c_str());
    ASSERT_GE(own, 0);
    SendAll(own, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    bool closed = false;
    std::string got = ReadUntilClosed(own, 5s, &closed);
    close(own);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    // Released before the next case, which needs the descriptors again.
    for (int s : held) close(s);
    base += c.addresses;
  }
  EXPECT_TRUE(Healthy(port));
}

// Starts two backends over the same folder: the second must end with status 1 and name the folder,
// while the first serves on. Both ask for port 0, so the refusal cannot come from a port clash.
TEST_F(RobustnessTest, OneBackendAStore) {
  auto first = Start();
  int port = zevu::test::ListeningPort(*first);
  ASSERT_NE(port, 0);
  // The first must be up before the second starts; otherwise either of them could be the one
  // refused.
  ASSERT_TRUE(zevu::test::WaitHealthy(*first, port).starts_with("HTTP/1.1 200"));

  auto second = Start();
  EXPECT_EQ(second->Wait(20s), 1);
  EXPECT_NE(second->Stderr().find("error: another zevu backend is using the store folder \"data\"\n"),
            std::string::npos)
      << second->Stderr();
  EXPECT_TRUE(Healthy(port));
}

// Neither a store nor a key may be left behind by a start that fails on its port.
TEST_F(RobustnessTest, TakenPortEndsTheStartBeforeTheStoreIsOpened) {
  int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bound with port 0, so the kernel picks a free one, which getsockname reports below.
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(held, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&a), &len), 0);
  auto p = Start("data", std::to_string(ntohs(a.sin_port)));
  EXPECT_EQ(p->Wait(20s), 1);
  // Held until the program has ended, since the port has to stay taken for the whole start.
  close(held);
  EXPECT_NE(p->Stderr().find("error: failed to listen on 127.0.0.1:"), std::string::npos) << p->Stderr();
  EXPECT_FALSE(fs::exists(dir_ / "data" / "zevu.db"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "zevu.key"));
}

// "At once" matters for two of the cases: opening a FIFO for reading normally blocks until a
// writer comes, and /dev/zero has no end. The time limit below catches a start that hangs on
// either.
TEST_F(RobustnessTest, UnsafeKeyFilesAreRefusedAtOnce) {
  struct KeyCase {
    const char* name;
    std::function<void(const fs::path& key)> make;
    std::string message;
  };
  // Returns a maker for a 32-byte key file with the given mode. `mode` is captured by value
  // because the maker is run after this call has returned.
  auto key_file = [](unsigned mode) {
    return [mode](const fs::path& key) {
      std::ofstream(key) << std::string(32, 'k');
      // chmod sets the mode exactly, whereas the mode at creation depends on the umask. The
      // temporary stream above is closed by the end of its statement, so the bytes are written by
      // now.
      chmod(key.c_str(), mode);
    };
  };
  const std::vector<KeyCase> cases = {
      {"readable by others", key_file(0644), "has permission 0644: other users may read or change it"},
      {"writable by the group", key_file(0620), "has permission 0620"},
      {"a FIFO", [](const fs::path& key) { mkfifo(key.c_str(), 0600); }, "not a regular file"},
      {"a link to a device", [](const fs::path& key) { fs::create_symlink("/dev/zero", key); }, "is a symbolic link"},
      {"a directory", [](const fs::path& key) { fs::create_directory(key); }, "not a regular file"},
  };
  int n = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, "store0" to "store4", so that no key or store of an earlier case
    // is found.
    std::string data = "store" + std::to_string(n++);
    fs::create_directories(dir_ / data);
    c.make(dir_ / data / "zevu.key");
    auto t0 = Clock::now();
    auto p = Start(data);
    EXPECT_EQ(p->Wait(20s), 1);
    EXPECT_LT(Clock::now() - t0, 15s);
    std::string err = p->Stderr();
    // For the first case the text looked for begins: master key "store0/zevu.key": has permission
    // 0644.
    EXPECT_NE(err.find("master key \"" + data + "/zevu.key\": " + c.message), std::string::npos) << err;
  }
}

// What a start finds in a store file: every table, index and trigger with
// its statement, the stored version number and the journal mode, then the
// answers to `more` (each query's rows as texts); or the error that opening
// it gave.
std::vector<std::string> StoreShape(const fs::path& file, std::vector<const char*> more = {}) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out.push_back(std::string("open: ") + sqlite3_errmsg(db));
    // SQLite usually hands out a handle even when opening fails. It has to be closed, but after
    // its error text has been copied.
    sqlite3_close(db);
    return out;
  }
  // The statement is NULL for indexes SQLite makes itself, and NULL in a concatenation would make
  // the whole row NULL, hence COALESCE. Sorting makes the result independent of the order in which
  // the objects were created.
  std::vector<const char*> queries = {
      "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master ORDER BY 1",
      "SELECT 'user_version ' || user_version FROM pragma_user_version",
      "SELECT 'journal ' || journal_mode FROM pragma_journal_mode"};
  queries.insert(queries.end(), more.begin(), more.end());
  for (const char* sql : queries) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      // A query that fails, say on a table that is missing, adds its error as an entry, so the
      // comparison with a whole store shows it.
      out.push_back(std::string(sql) + ": " + sqlite3_errmsg(db));
      continue;
    }
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// Starts the backend over `data` and stops it once it answers "/health".
void StartAndStop(const std::function<std::unique_ptr<Program>()>& start) {
  // A failed ASSERT here leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well. In that case the Program's destructor kills the backend.
  auto p = start();
  int port = zevu::test::ListeningPort(*p, 60s);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(zevu::test::WaitHealthy(*p, port).starts_with("HTTP/1.1 200")) << p->Stderr();
  p->Signal(SIGTERM);
  // The stores are read by the caller next, so the backend must have ended, and with status 0.
  ASSERT_EQ(p->Wait(60s), 0) << p->Stderr();
}

// A first start ended by SIGKILL before each of the statements that write
// its stores, in turn (testing/cut_start.cc): the next start completes the
// stores to the shape an uncut first start gives them, and the default
// user is there.
TEST_F(RobustnessTest, AFirstStartCutShortIsCompletedByTheNext) {
  const std::string cutter = ZEVU_CUT_START;
  const fs::path count = dir_ / "steps";
  // The uncut run comes first because it supplies both things the loop needs: the number of
  // statements to cut at, and the shapes to compare with.
  ASSERT_NO_FATAL_FAILURE(StartAndStop(
      [&] { return Start("whole", "0", {{"LD_PRELOAD", cutter}, {"ZEVU_TEST_STEP_COUNT", count.string()}}); }));
  // Stays 0 when the count file is missing or unreadable, which the check below turns into a
  // failure.
  std::int64_t steps = 0;
  std::ifstream(count) >> steps;
  // Counts instead of testing for existence, so a user added twice by the completing start
  // ("default user 2") differs from the whole store too.
  const char* default_user = "SELECT 'default user ' || COUNT(*) FROM users WHERE login = 'zevu-user'";
  const std::vector<std::string> main_shape = StoreShape(dir_ / "whole" / "zevu.db", {default_user});
  const std::vector<std::string> workflow_shape = StoreShape(dir_ / "whole" / "workflow.db");
  // Lower bounds that keep the test from passing on nothing: with 0 steps the loop would not run,
  // and two unreadable stores could compare equal.
  ASSERT_GT(steps, 20);
  ASSERT_GT(main_shape.size(), 40u) << ::testing::PrintToString(main_shape);
  ASSERT_GT(workflow_shape.size(), 8u) << ::testing::PrintToString(workflow_shape);

  // Statements are counted from 1, so the last pass cuts before the final one.
  for (std::int64_t n = 1; n <= steps; ++n) {
    SCOPED_TRACE("cut at statement " + std::to_string(n) + " of " + std::to_string(steps));
    const std::string data = "cut" + std::to_string(n);
    auto cut = Start(data, "0", {{"LD_PRELOAD", cutter}, {"ZEVU_TEST_CUT_AT", std::to_string(n)}});
    // 128 + 9 = 137 says that the program was ended by SIGKILL while being waited for. Had Wait
    // run out of time and killed it, the result would be -1.
    ASSERT_EQ(cut->Wait(60s), 128 + SIGKILL) << cut->Stderr();
    // Same folder, but without the preloaded library, so this start runs uncut over what the cut
    // one left.
    ASSERT_NO_FATAL_FAILURE(StartAndStop([&] { return Start(data); }));
    EXPECT_EQ(StoreShape(dir_ / data / "zevu.db", {default_user}), main_shape);
    EXPECT_EQ(StoreShape(dir_ / data / "workflow.db"), workflow_shape);
    // Removed on each pass, so the stores of all the cuts do not pile up in the temporary folder.
    fs::remove_all(dir_ / data);
  }
}

}  // namespace
