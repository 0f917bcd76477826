// Pure parts of the shell: configuration and policy, the asset table, the
// log layout, /proc parsing, the exit channel and the log clean-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/zevu-desktop/src/lib/assets.h"
#include "apps/zevu-desktop/src/lib/config.h"
#include "apps/zevu-desktop/src/lib/paths.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/port_utils/port_utils.h"
#include "apps/zevu-desktop/src/service_manager/exit_channel.h"
#include "apps/zevu-desktop/src/service_manager/service_manager.h"

namespace zevu::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Gives a test its own fresh folder and deletes the tree when the test ends, after a failed ASSERT
// too. The error_code overload keeps a failed removal from throwing out of the destructor.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zevu-desktop-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next line runs.
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfigTest, PolicyTextAndSplashWindow) {
  const AppConfig& c = Config();
  EXPECT_EQ(c.version, "5.2633.15");
  EXPECT_EQ(c.identifier, "ZeVu");
  EXPECT_EQ(ContentSecurityPolicy(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: https://asset.localhost data: blob:; font-src 'self' data:; "
            "connect-src 'self' http://localhost:21820 ws://localhost:21820 http://127.0.0.1:21820 "
            "ws://127.0.0.1:21820 https://zevu.example/download/desktop/ http://ipc.localhost https: http: wss: ws:");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& s = c.windows[0];
  EXPECT_EQ(s.label, "loading");
  EXPECT_EQ(s.page, "loading.html");
  EXPECT_EQ(s.width, 480);
  EXPECT_EQ(s.height, 320);
  EXPECT_TRUE(s.center && s.create_at_start && s.visible);
  EXPECT_FALSE(s.resizable || s.decorations);
  // The main window is not in Config().windows, which holds the splash window alone; its settings
  // come from this separate call, and it starts hidden.
  WindowConfig m = MainWindowConfig();
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.min_width, 1280);
  EXPECT_EQ(m.min_height, 720);
  EXPECT_FALSE(m.visible);
  EXPECT_EQ(PageUrl("index.html"), "zevu://localhost/index.html");
}

// A hand-made table: lookups do not depend on what the build embedded.
const char* const kNoHashes[] = {nullptr};
const char* const kIndexHashes[] = {"'sha256-abc='", nullptr};
const char* const kScripts[] = {"'sha256-s1='", nullptr};
// Keys stand in ascending order, as EmbeddedTableExpandsWithContentTypes demands of the built
// table. PagePolicyAddsScriptHashes picks rows 2 and 3 by index, so a row added above them shifts
// what it tests. The zero fields suffice because this table goes to FindAsset and PagePolicy, not
// to LoadAsset.
const AssetEntry kEntries[] = {
    {"/assets/app.js", "text/javascript", 0, 0, 0, kNoHashes},
    {"/assets/style.css", "text/css", 0, 0, 0, kNoHashes},
    {"/index.html", "text/html", 0, 0, 0, kIndexHashes},
    {"/loading.html", "text/html", 0, 0, 0, kNoHashes},
    {"/ui/index.html", "text/html", 0, 0, 0, kNoHashes},
};
const AssetTable kTable{kEntries, std::size(kEntries), nullptr, kScripts};

// Each row takes one route to a key: a trailing slash is dropped, "/loading" gains ".html", "/ui"
// gains "/index.html", and %61 decodes to "a". What matches nothing, such as "/ui/brokers" or the
// undecodable "%zz", ends at the top "/index.html", not at "/ui/index.html".
TEST(AssetsTest, LookupFallbacks) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/style.css/", "/assets/style.css"},
      {"/ui/brokers", "/index.html"},
      {"/loading", "/loading.html"},
      {"/ui", "/ui/index.html"},
      {"/assets/%61pp.js", "/assets/app.js"},
      {"/assets/app.js%zz", "/index.html"},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = FindAsset(kTable, c.path);
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_STREQ(e->key, c.key) << c.path;
  }
  // Same rows but a count of 0: the last fallback is itself a lookup, so without "/index.html" in
  // the table the result is null.
  AssetTable empty{kEntries, 0, nullptr, kScripts};
  EXPECT_EQ(FindAsset(empty, "/"), nullptr);
}

TEST(AssetsTest, PercentDecodeKeepsInvalidEscapes) {
  EXPECT_EQ(PercentDecode("a%20b"), "a b");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

TEST(AssetsTest, PagePolicyAddsScriptHashes) {
  // Row 2 is "/index.html": the hashes shared by the table come first, then the page's own. Row 3
  // has an empty list and gets the shared one alone.
  EXPECT_EQ(PagePolicy(kTable, kEntries[2]), ContentSecurityPolicy() + "; script-src 'self' 'sha256-s1=' 'sha256-abc='");
  EXPECT_EQ(PagePolicy(kTable, kEntries[3]), ContentSecurityPolicy() + "; script-src 'self' 'sha256-s1='");
}

TEST(AssetsTest, EmbeddedTableExpandsWithContentTypes) {
  const AssetTable& t = EmbeddedAssets();
  ASSERT_GT(t.count, 0u);
  // Strictly ascending keys also rule out duplicates. The std::string on the left makes this a
  // comparison of text; two plain char pointers would be compared by address.
  for (size_t i = 1; i < t.count; ++i) EXPECT_LT(std::string(t.entries[i - 1].key), t.entries[i].key);
  auto index = LoadAsset(t, "/");
  ASSERT_TRUE(index.has_value()) << index.error().message();
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_THAT(index->body, HasSubstr("<html"));
  EXPECT_THAT(index->csp, HasSubstr("script-src 'self'"));
  EXPECT_THAT(index->csp, HasSubstr("'sha256-"));
  auto route = LoadAsset(t, "/ui/brokers");
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->body, index->body);
  auto loading = LoadAsset(t, "/loading");
  ASSERT_TRUE(loading.has_value());
  EXPECT_THAT(loading->body, HasSubstr("loadingText"));
  auto css = LoadAsset(t, "/assets/style.css");
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(css->content_type, "text/css");
  // The policy is attached to the HTML page above, while a style sheet carries none.
  EXPECT_TRUE(css->csp.empty());
  auto js = LoadAsset(t, "/utils/loading.js");
  ASSERT_TRUE(js.has_value());
  EXPECT_EQ(js->content_type, "text/javascript");
  auto manifest = LoadAsset(t, "/manifest.json");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->content_type, "application/json");
  auto icon = LoadAsset(t, "/favicon/icon.png");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->content_type, "image/png");
  // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of 1.
  EXPECT_EQ(icon->body.substr(1, 3), "PNG");
}

// The expected text is in UTC, so the layout must not depend on the time zone of the machine
// running the test.
TEST(ShellLogTest, LineLayout) {
  // 2026-01-02 03:04:05 UTC
  EXPECT_EQ(FormatLogLine(1767323045, kTargetPortUtils, LogLevel::kWarn, "Порт 21820 занят."),
            "[2026-01-02][03:04:05][zevu_lib::port_utils][WARN] Порт 21820 занят.\n");
}

TEST(ShellLogTest, FileBegunAnewPastTheLimit) {
  TempDir dir;
  ShellLog log;
  log.SetStdout(false);
  ASSERT_TRUE(log.Open(dir.path()));
  std::string big(1000, 'x');
  // 60 lines of 1000 characters plus their prefixes make a little over 60,000 bytes; the limit is
  // reached only while kMaxFileSize lies below that. The 1100 allowed on top covers one whole line
  // with its prefix.
  for (int i = 0; i < 60; ++i) log.Write(kTargetLib, LogLevel::kInfo, big);
  auto size = fs::file_size(dir.path() / "app.log");
  EXPECT_LE(size, ShellLog::kMaxFileSize + 1100);
  EXPECT_GT(size, 0u);
}

TEST(PathsTest, UserDataFolderFromEnvironment) {
  // The values are copied into strings because setenv may invalidate what getenv returned. They
  // are put back below, since the environment is shared by the whole process.
  std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative XDG_DATA_HOME is ignored and the folder is derived from HOME; the absolute "/xdg"
  // further down is used as given.
  EXPECT_EQ(UserDataDir()->string(), "/home/tester/.local/share");
  EXPECT_EQ(ShellLogDir().string(), "/home/tester/.local/share/ZeVu/logs");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(AppDataDir()->string(), "/xdg/ZeVu");
  setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
  setenv("HOME", old_home.c_str(), 1);
  EXPECT_EQ(PathText(fs::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
  EXPECT_EQ(PathText(fs::path("\\\\?\\C:\\x")), "C:\\x");
}

TEST(ProcTest, StatWithAwkwardCommandName) {
  ProcessInfo p;
  // The command name may itself hold spaces and parentheses, so it ends at the last ")"; stopping
  // at the first would take "(x)" for the state. Counting from there, S is field 3, the parent 4,
  // the group 5 and the start time 987654 field 22.
  std::string text = "4711 (we ird) (x) S 1 4711 4711 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 0 0";
  ASSERT_TRUE(ParseProcStat(text, &p));
  EXPECT_EQ(p.pid, 4711u);
  EXPECT_EQ(p.state, 'S');
  EXPECT_EQ(p.ppid, 1u);
  EXPECT_EQ(p.pgid, 4711u);
  EXPECT_EQ(p.start_time, 987654u);
  EXPECT_FALSE(ParseProcStat("garbage", &p));
}

TEST(ProcTest, ListenerTable) {
  std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:553C 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1 0\n"
      "   1: 0100007F:553C 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 222 1 0\n"
      "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1 0\n";
  // Ports are in hexadecimal: 553C is 21820 and 1F90 is 8080. State 0A means listening and 01 an
  // established connection, so inode 222 is left out although its local port matches.
  EXPECT_THAT(ParseListenerInodes(tcp, 21820), ::testing::ElementsAre(111u));
  EXPECT_THAT(ParseListenerInodes(tcp, 8080), ::testing::ElementsAre(333u));
}

TEST(ProcTest, FindsOwnListenerOnceOverBothFamilies) {
  int s4 = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname then tells which.
  ASSERT_EQ(bind(s4, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s4, 1), 0);
  socklen_t len = sizeof a;
  getsockname(s4, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);
  int s6 = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_addr = in6addr_loopback;
  a6.sin6_port = htons(port);
  // The second listener has the same port on ::1, yet the process must be listed once. Without
  // IPv6 the test goes on with the first socket, and have6 shows in the failure text which case
  // ran.
  bool have6 = s6 >= 0 && bind(s6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0 && listen(s6, 1) == 0;
  EXPECT_THAT(FindListenerPids(port), ::testing::ElementsAre(static_cast<uint32_t>(getpid()))) << have6;
  EXPECT_TRUE(is_port_in_use(port));
  close(s4);
  if (s6 >= 0) close(s6);
  EXPECT_TRUE(FindListenerPids(port).empty());
  EXPECT_FALSE(is_port_in_use(port));
}

TEST(ProcTest, ReadsOwnProcess) {
  auto me = ReadProcess(static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(me.has_value());
  EXPECT_EQ(me->pgid, static_cast<uint32_t>(getpgrp()));
  EXPECT_EQ(me->uid, getuid());
  EXPECT_FALSE(me->argv.empty());
  EXPECT_THAT(GroupMembers(static_cast<uint32_t>(getpgrp())), ::testing::Contains(static_cast<uint32_t>(getpid())));
  EXPECT_FALSE(ReadProcess(0).has_value());
  // A stale identity (same id, other start time) is never signalled.
  errno = 0;
  // Signal 0 delivers nothing and merely checks the target, so the test can aim at itself. The
  // start time tells a process from a later one that was given the same id; a mismatch is reported
  // as ESRCH, as if the process were gone.
  EXPECT_FALSE(SignalIfSame(ChildIdentity{static_cast<uint32_t>(getpid()), me->start_time + 1}, 0));
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(SignalIfSame(ChildIdentity{static_cast<uint32_t>(getpid()), me->start_time}, 0));
}

TEST(ExitChannelTest, StoresOnlyWithReaderAndReportsClosed) {
  {
    ExitChannel ch = MakeExitChannel();
    EXPECT_FALSE(ch.reader.Current().has_value());
    EXPECT_FALSE(ch.reader.Closed());
    // Taken before the thread starts; read later, the version could already include the store, and
    // the wait would have no change left to see.
    uint64_t v = ch.reader.Version();
    std::thread t([w = std::move(ch.writer)]() mutable { w.Store(ExitStatus{1}); });
    EXPECT_TRUE(ch.reader.WaitChange(v, std::chrono::seconds(5)));
    t.join();
    ASSERT_TRUE(ch.reader.Current().has_value());
    EXPECT_EQ(FormatExitCode(ch.reader.Current()->code), "Some(1)");
    EXPECT_TRUE(ch.reader.Closed());
  }
  {
    ExitChannel ch = MakeExitChannel();
    // Both ends are moved out of ch so that the inner scope really destroys the reader while the
    // writer lives on.
    ExitWriter w = std::move(ch.writer);
    { ExitReader gone = std::move(ch.reader); }
    EXPECT_FALSE(w.Store(ExitStatus{std::nullopt}));  // nobody reads: dropped
  }
  EXPECT_EQ(FormatExitCode(std::nullopt), "None");
  // A wait status keeps the exit code in its second byte, so 3 << 8 reads as 3. A bare 9 means
  // ended by signal 9, which leaves no exit code.
  EXPECT_EQ(FormatExitCode(ExitStatus::FromWaitStatus(3 << 8).code), "Some(3)");
  EXPECT_EQ(FormatExitCode(ExitStatus::FromWaitStatus(9).code), "None");
}

TEST(CleanLogsTest, EmptiesFolderWithoutFollowingLinks) {
  TempDir dir;
  fs::path logs = dir.path() / "logs";
  fs::path outside = dir.path() / "outside";
  fs::create_directories(logs / "nested" / "deeper");
  fs::create_directories(outside);
  WriteFile(outside / "precious.txt", "keep");
  WriteFile(logs / "app.log", "old lines");
  WriteFile(logs / "backend.log", "x");
  WriteFile(logs / "migration.log", "x");
  WriteFile(logs / "nested" / "deeper" / "f", "x");
  fs::create_directory_symlink(outside, logs / "link-to-dir");
  // A link below the top level as well, because the recursive removal must delete links there
  // without entering them.
  fs::create_directory_symlink(outside, logs / "nested" / "inner-link");
  fs::create_symlink(outside / "precious.txt", logs / "link-to-file");

  clean_logs_dir(logs);

  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(logs)) left.push_back(e.path().filename().string());
  // app.log is emptied in place while everything else goes, including the other logs and the links
  // themselves.
  EXPECT_THAT(left, ::testing::ElementsAre("app.log"));
  EXPECT_EQ(fs::file_size(logs / "app.log"), 0u);
  EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep");
}

TEST(CleanLogsTest, AppLogThatIsALinkIsRemovedNotTruncated) {
  TempDir dir;
  fs::path logs = dir.path() / "logs";
  fs::create_directories(logs);
  WriteFile(dir.path() / "elsewhere.txt", "someone's data");
  fs::create_symlink(dir.path() / "elsewhere.txt", logs / "app.log");
  clean_logs_dir(logs);
  // symlink_status looks at the link itself; a plain exists(path) would follow it and report on
  // the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(logs / "app.log")));
  EXPECT_EQ(ReadFile(dir.path() / "elsewhere.txt"), "someone's data");
}

TEST(CleanLogsTest, FirstStartCreatesFolderButNoAppLog) {
  TempDir dir;
  fs::path logs = dir.path() / "a" / "logs";
  // The missing parent "a" is created too. An app.log is emptied if present but not created.
  clean_logs_dir(logs);
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_TRUE(fs::is_empty(logs));
}

TEST(PumpTest, LinesEndInNewlineOnly) {
  TempDir dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string data = "one\r\ntwo\n\r\nthree";
  // The few bytes fit into the pipe's buffer, so writing before anyone reads does not block.
  ASSERT_EQ(write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  // Closing the write end gives the pump its end of input; with it open, the call below would not
  // return.
  close(p[1]);
  pump_output_to_log(p[0], dir.path() / "out.log", "stdout");
  // A "\r" before the newline is dropped, an empty line stays, and the unfinished "three" gets a
  // newline.
  EXPECT_EQ(ReadFile(dir.path() / "out.log"), "one\ntwo\n\nthree\n");
}

TEST(PumpTest, ReadsToEndWhenFileCannotOpen) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // 8 times 65536 bytes is more than a pipe holds by default, so the writer blocks until someone
  // reads and needs a thread of its own.
  std::thread writer([fd = p[1]] {
    std::string chunk(65536, 'y');
    for (int i = 0; i < 8; ++i) {
      if (write(fd, chunk.data(), chunk.size()) < 0) break;
    }
    close(fd);
  });
  pump_output_to_log(p[0], "/nonexistent-folder/out.log", "stderr");
  writer.join();  // would hang if the pipe were not drained
  SUCCEED();
}

}  // namespace
}  // namespace zevu::desktop
