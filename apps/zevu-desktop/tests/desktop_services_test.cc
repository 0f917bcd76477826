// The shell's host services without a window: the command access table and
// its scopes, the accelerator text, the system opener's outcome rules,
// release numbers, minisign checks (keys and signatures made by Debian's
// minisign at test time), the updater against a loopback update server, and
// the HTTP client against a loopback Node server with slow chunked bodies.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/zevu-desktop/src/lib/access.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/services/http_client.h"
#include "apps/zevu-desktop/src/services/minisign.h"
#include "apps/zevu-desktop/src/services/opener.h"
#include "apps/zevu-desktop/src/services/shortcut.h"
#include "apps/zevu-desktop/src/services/updater.h"
#include "apps/zevu-desktop/src/services/version.h"
#include "tests/support/thread_starts.h"

// Passed to both spawn calls below, so that the children get this process's environment.
extern char** environ;

namespace zevu::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A fresh directory for each object, removed with all its contents on destruction. Locals are
// destroyed in reverse order, so declare it before whatever still uses files in it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/zevu-services-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code a failed removal is ignored instead of throwing a filesystem error out of
    // the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces the whole content. The stream is a temporary, closed at the end of its statement, so
// the data is written out before the mode changes and a script can be run right after the call.
// Setting the mode afterwards makes it exact whatever the umask, which the 0750 check after an
// install depends on.
void WriteFile(const fs::path& p, const std::string& text, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, static_cast<fs::perms>(mode));
}
// A file that cannot be opened reads as an empty string, so it shows up as a failed comparison in
// the caller and not as an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program with its output discarded; its exit status, or -1.
int Run(std::vector<std::string> words, const fs::path& cwd = {}) {
  // The pointers lead into the strings of words, which is taken by value so that they are writable
  // and outlive the spawn. Nothing may be added to words after this.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A child that reads its standard input sees the end of the file at once instead of waiting on
  // the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The directory changes in the child only; the test process and its other threads keep theirs.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  // Searches PATH for the program and returns the error number directly, not through errno.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- the access table -------------------------------------------------------

TEST(AccessTableTest, GrantsExactlyTheCommandsThePageCalls) {
  // ElementsAre fixes the order as well as the set, so adding, dropping or moving a table entry
  // fails here and this list has to change with it.
  std::vector<std::string> keys;
  for (const auto& e : AccessTable().allowed) keys.push_back(e.key);
  EXPECT_THAT(keys, ::testing::ElementsAre("plugin:dialog|save", "plugin:fs|write_text_file", "plugin:http|fetch",
                                           "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body",
                                           "plugin:http|fetch_read_body", "plugin:http|fetch_send",
                                           "plugin:resources|close", "plugin:updater|check",
                                           "plugin:updater|download", "plugin:updater|install"));
  EXPECT_TRUE(AccessTable().denied.empty());
}

// Each row is one call from one window and origin. The label mainx shows that window names are
// compared whole and not by prefix, and a refusal has to name the command that was turned down.
TEST(AccessTableTest, DecisionTable) {
  struct Case {
    const char* key;
    const char* window;
    OriginKind origin;
    bool allowed;
  } cases[] = {
      {"plugin:updater|check", "main", OriginKind::kLocal, true},
      {"plugin:updater|check", "loading", OriginKind::kLocal, true},
      {"plugin:http|fetch", "loading", OriginKind::kLocal, true},
      {"plugin:dialog|save", "main", OriginKind::kLocal, true},
      // a third window
      {"plugin:updater|check", "probe", OriginKind::kLocal, false},
      {"plugin:http|fetch", "mainx", OriginKind::kLocal, false},
      // a remote origin in either window
      {"plugin:http|fetch", "main", OriginKind::kRemote, false},
      {"plugin:fs|write_text_file", "loading", OriginKind::kRemote, false},
      // commands the page never calls
      {"plugin:fs|read_text_file", "main", OriginKind::kLocal, false},
      {"plugin:fs|read_dir", "main", OriginKind::kLocal, false},
      {"plugin:fs|mkdir", "main", OriginKind::kLocal, false},
      {"plugin:window|set_size", "main", OriginKind::kLocal, false},
      {"plugin:shell|execute", "main", OriginKind::kLocal, false},
      {"plugin:process|restart", "main", OriginKind::kLocal, false},
      {"plugin:updater|download_and_install", "main", OriginKind::kLocal, false},
  };
  for (const auto& c : cases) {
    // The origin text is chosen to agree with the origin kind: the shell's own scheme for a local
    // caller, a plain http address for a remote one.
    Caller caller{c.window, c.window, c.origin, c.origin == OriginKind::kLocal ? "zevu://localhost" : "http://127.0.0.1:8"};
    AccessDecision d = DecideAccess(AccessTable(), c.key, caller);
    EXPECT_EQ(d.allowed, c.allowed) << c.key << " from " << c.window;
    if (!d.allowed) {
      EXPECT_THAT(d.refusal, HasSubstr(c.key));
    }
  }
}

// Being allowed to call fetch does not settle which addresses may be fetched. The decision hands
// back a scope, and the URL is then put to that scope in a second step.
TEST(AccessTableTest, HttpScopeAdmitsHttpAndHttpsOnly) {
  Caller main{"main", "main", OriginKind::kLocal, "zevu://localhost"};
  AccessDecision d = DecideAccess(AccessTable(), "plugin:http|fetch", main);
  ASSERT_TRUE(d.allowed);
  // Fatal, because the loop below dereferences this pointer; an EXPECT would carry on with a null
  // one.
  ASSERT_NE(d.scopes.command, nullptr);
  EXPECT_EQ(d.scopes.global, nullptr);
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://api.example.com/v1/chat?x=1", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.COM", true},
      {"https://user:pw@host.example:8443/a/b/c#frag", true},
      {"ftp://files.example.com/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ws://example.com/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ScopeAdmitsUrl(*d.scopes.command, c.url), c.admitted) << c.url;
  AccessDecision fs_write = DecideAccess(AccessTable(), "plugin:fs|write_text_file", main);
  ASSERT_NE(fs_write.scopes.global, nullptr);
  EXPECT_TRUE(fs_write.scopes.global->allow.empty());  // no path of its own
}

// One star stops at a slash and two cross it: a*c matches abbc but not ab/c, while a**c matches
// ab/c. The pattern has to cover the whole text, so main does not match main2.
TEST(AccessTableTest, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},     {"main", "main2", false},          {"*", "main", true},
      {"https://**", "https://a/b/c", true}, {"https://*", "https://a/b", false}, {"https://*", "https://a", true},
      {"mailto:*", "mailto:x@y", true},      {"a*c", "abbc", true},              {"a*c", "ab/c", false},
      {"a**c", "ab/c", true},                {"", "", true},                     {"x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Modifiers come first and the key last, so L+Shift fails, as do an empty key after the plus and
// the modifier Hyper. The key is put in upper case: f5 becomes F5.
TEST(ShortcutTest, AcceleratorTexts) {
  EXPECT_EQ(ParseAccelerator("CommandOrControl+Shift+L").value(), "<Control><Shift>L");
  EXPECT_EQ(ParseAccelerator("Ctrl+Alt+f5").value(), "<Control><Alt>F5");
  EXPECT_FALSE(ParseAccelerator("Shift+").has_value());
  EXPECT_FALSE(ParseAccelerator("Control+Hyper+L").has_value());
  EXPECT_FALSE(ParseAccelerator("L+Shift").has_value());
}

// --- the system opener ----------------------------------------------------------

TEST(OpenerTest, TheLauncherThatStartsDecides) {
  TempDir d;
  fs::path ok = d.path() / "ok", bad = d.path() / "bad", seen = d.path() / "seen";
  // The script appends its arguments to the seen file, which thus records both what it was given
  // and how often it ran.
  WriteFile(ok, "#!/bin/sh\necho \"$@\" >>'" + seen.string() + "'\n", 0755);
  WriteFile(bad, "#!/bin/sh\nexit 3\n", 0755);
  // No file of this name is created, so starting it fails and the turn passes to the next
  // launcher.
  std::string missing = (d.path() / "missing").string();

  EXPECT_TRUE(OpenWithSystem("/some/folder", {{ok.string(), {"open"}}}).has_value());
  // The launcher's own arguments come before the thing to open.
  EXPECT_EQ(ReadFile(seen), "open /some/folder\n");

  // The first that starts decides, even when it fails.
  auto r = OpenWithSystem("/x", {{missing, {}}, {bad.string(), {}}, {ok.string(), {}}});
  ASSERT_FALSE(r.has_value());
  // The message is Russian text that carries the script's exit code, 3.
  EXPECT_THAT(r.error(), HasSubstr("завершился с кодом 3"));
  // Still a single line, so the working launcher listed after the failing one was not run.
  EXPECT_EQ(ReadFile(seen), "open /some/folder\n");

  // None starts: the last start error.
  auto none = OpenWithSystem("/x", {{missing, {}}, {missing + "2", {}}});
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error(), HasSubstr(missing + "2"));
  EXPECT_THAT(none.error(), HasSubstr("No such file"));
}

// --- release numbers ------------------------------------------------------------

TEST(VersionTest, PrecedenceTable) {
  // The order column holds the expected sign for a against b; the loop also checks each pair the
  // other way round.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"5.2633.15", "5.2633.15", 0},  {"5.2633.16", "5.2633.15", 1}, {"5.2634.0", "5.2633.99", 1},
      {"6.0.0", "5.9999.9999", 1},    {"v5.2633.15", "5.2633.15", 0}, {"5.2633.15-rc.1", "5.2633.15", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0+build.5", "1.0.0", 0}, {"10.0.0", "9.0.0", 1},
  };
  for (const auto& c : cases) {
    auto a = ParseReleaseVersion(c.a), b = ParseReleaseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int got = CompareVersions(*a, *b);
    // The contract promises a sign and not a size, so the result is reduced first: 7 would become
    // 1 and -7 would become -1.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(-((got > 0) - (got < 0)), (CompareVersions(*b, *a) > 0) - (CompareVersions(*b, *a) < 0));
  }
  // In turn: no text, too few numbers, a letter for a number, a leading zero, an empty
  // pre-release, an empty identifier between two dots, and a fourth number.
  for (const char* bad : {"", "5", "5.1", "5.1.x", "05.1.1", "5.1.1-", "5.1.1-a..b", "5.1.1.1"}) {
    EXPECT_FALSE(ParseReleaseVersion(bad).has_value()) << bad;
  }
}

// --- minisign ------------------------------------------------------------------

// A key pair made by Debian's minisign, without a password.
struct TestKey {
  // The name keeps the files of several keys apart in one directory. A constructor cannot use the
  // ASSERT macros, so a failed run is recorded with ADD_FAILURE and the test goes on.
  explicit TestKey(const fs::path& dir, const std::string& name = "key") {
    pub = dir / (name + ".pub");
    sec = dir / (name + ".sec");
    int rc = Run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()});
    if (rc != 0) ADD_FAILURE() << "minisign -G failed (" << rc << "): is the minisign package installed?";
  }
  // The signature file's text for `file`.
  std::string Sign(const fs::path& file, bool legacy = false, const std::string& comment = "zevu test") const {
    fs::path sig = file.string() + ".minisig";
    std::vector<std::string> cmd{"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-x", sig.string(), "-t", comment};
    // Asks for the older form, which signs the file's bytes themselves instead of their hash; the
    // parser reports it as not prehashed.
    if (legacy) cmd.push_back("-l");
    int rc = Run(cmd);
    if (rc != 0) ADD_FAILURE() << "minisign -S failed (" << rc << ")";
    return ReadFile(sig);
  }
  // The configuration's form: base64 of the key file.
  std::string ConfigText() const { return Base64(ReadFile(pub)); }

  // The standard alphabet with padding and no line breaks. Three bytes become four characters of
  // six bits each, taken from the top: Man gives TWFu.
  static std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      // char may be signed; without the casts a byte of 0x80 or more would spread its sign over
      // the higher bits.
      uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
      for (int k = 18; k >= 0; k -= 6) out += t[(v >> k) & 63];
    }
    // One or two bytes are left over. A single a, 0x61, gives YQ== with two padding signs; two
    // bytes give three letters and one sign.
    if (i < in.size()) {
      uint32_t v = uint8_t(in[i]) << 16;
      if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
      out += t[(v >> 18) & 63];
      out += t[(v >> 12) & 63];
      out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
      out += '=';
    }
    return out;
  }

  fs::path pub, sec;
};

TEST(MinisignTest, SignaturesOfBothFormsAndTheirFaults) {
  TempDir d;
  // The second key signs a file further down, where its signature is held against the first key.
  TestKey key(d.path()), other(d.path(), "other");
  fs::path data = d.path() / "package.bin";
  WriteFile(data, std::string(100000, 'z') + "payload");

  auto k = ParseMinisignKey(key.ConfigText());
  ASSERT_TRUE(k) << k.error();
  EXPECT_EQ(key.ConfigText().size(), 152u);  // the configuration's length
  // The plain text of the key file is accepted as well as its base64 form, and both have to give
  // the same key bytes.
  auto k_file = ParseMinisignKey(ReadFile(key.pub));
  ASSERT_TRUE(k_file) << k_file.error();
  EXPECT_EQ(k_file->key, k->key);

  for (bool legacy : {false, true}) {
    std::string sig_text = key.Sign(data, legacy);
    // Passed as base64 here and as plain text in the changed comment case below, so both forms of
    // a signature are covered.
    auto sig = ParseMinisignSignature(TestKey::Base64(sig_text));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "zevu test");
    EXPECT_TRUE(VerifyMinisign(*k, *sig, ReadFile(data)).has_value()) << "legacy=" << legacy;

    std::string tampered = ReadFile(data);
    // Flipping one bit leaves the length alone, so the change can be noticed only through the
    // signature.
    tampered[5] ^= 1;
    auto bad = VerifyMinisign(*k, *sig, tampered);
    ASSERT_FALSE(bad.has_value());
    EXPECT_THAT(bad.error(), HasSubstr("does not match the data"));

    // The trusted comment is signed too.
    std::string changed = sig_text;
    // The new comment has the same nine characters' length and the data is untouched. The
    // signature over the data still holds, so the refusal has to come from the one that covers the
    // comment.
    changed.replace(changed.find("zevu test"), 9, "zevu TEST");
    auto sig2 = ParseMinisignSignature(changed);
    ASSERT_TRUE(sig2);
    auto bad_comment = VerifyMinisign(*k, *sig2, ReadFile(data));
    ASSERT_FALSE(bad_comment.has_value());
    EXPECT_THAT(bad_comment.error(), HasSubstr("trusted comment"));
  }

  fs::path data2 = d.path() / "other.bin";
  WriteFile(data2, "payload");
  auto foreign = ParseMinisignSignature(other.Sign(data2));
  ASSERT_TRUE(foreign);
  // The bytes do match this signature, which was made with the other key. The error has to name
  // the key as the cause and not claim that the data changed.
  auto wrong_key = VerifyMinisign(*k, *foreign, "payload");
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_THAT(wrong_key.error(), HasSubstr("another key"));

  // Both parsers get each text and have to answer with an error value.
  for (const char* junk : {"", "not base64 !!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKeHgK"}) {
    EXPECT_FALSE(ParseMinisignKey(junk).has_value()) << junk;
    EXPECT_FALSE(ParseMinisignSignature(junk).has_value()) << junk;
  }
}

// --- loopback peers -----------------------------------------------------------------

// The Node server of tests/http_peer.mjs on a port of its own.
class NodePeer {
 public:
  // Starts the server with its standard input and output on pipes, then waits for the line that
  // reports its port. A failed start leaves the port at 0, which ASSERT_PEER turns into a failure,
  // so use that macro before the first request.
  explicit NodePeer(const std::vector<std::string>& extra = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<std::string> words{ZEVU_NODE, ZEVU_HTTP_PEER};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child closes the parent's ends. If it kept the writing end of its own standard input, it
    // would not see that input end when the parent closes it.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // Unlike posix_spawnp this does not search PATH, so ZEVU_NODE has to be a path to the program.
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends. With the writing end of the output still open here, a
    // server that died early would not show up as the end of the file below.
    close(in[0]);
    close(out[1]);
    // Held open until the destructor, so the server's standard input does not end while the test
    // runs.
    stdin_ = in[1];
    int fd = out[0];
    if (rc != 0) {
      error_ = std::string("cannot start node: ") + std::strerror(rc);
      close(fd);
      return;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // The line may arrive in pieces, so they are gathered until a newline comes, the output ends
    // or the time is up.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // Waits in steps of 200 ms, so that the deadline is looked at even when nothing arrives.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      // The output ended before a full line came; what was read so far goes into the error text.
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (line.rfind("listening ", 0) == 0) {
      // Ten is the length of the prefix with its space. Text that is no number gives 0, which
      // ASSERT_PEER counts as a failure.
      port_ = std::atoi(line.c_str() + 10);
    } else {
      error_ = "the Node peer did not report its port within 15 s: " + line;
    }
  }
  ~NodePeer() {
    if (stdin_ >= 0) close(stdin_);
    // The test matters: kill with -1, the value before a start, would signal every process this
    // user may signal. The wait after it reaps the child, so the server is gone when the
    // destructor returns.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  // The host can be given as localhost to reach the same server under another origin, as the
  // redirect test does.
  std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string error_;
};

// A macro and not a function, because ASSERT_GT returns from the function it stands in, which has
// to be the test itself.
#define ASSERT_PEER(peer) ASSERT_GT((peer).port(), 0) << (peer).error()

// Waiting for the HTTP client.

// Waits for one callback's value.
template <typename T>
T Await(std::future<T>& f, std::chrono::seconds limit = 10s) {
  // A function with a result cannot use ASSERT, so a time-out is thrown, and the test framework
  // reports it as a failure of the test.
  if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("no answer in time");
  return f.get();
}

struct Fetched {
  HttpHead head;
  std::vector<std::string> chunks;
  std::string error;
};

// Makes one asynchronous request look synchronous: the callback fills a promise and the caller
// waits for it. The id is stored before the wait, so it can be used even when the answer is an
// error.
std::expected<HttpHead, std::string> Head(HttpClient& c, HttpClient::Id* id, HttpRequest req) {
  std::promise<std::expected<HttpHead, std::string>> p;
  auto f = p.get_future();
  *id = c.Send(std::move(req), [&](auto h) { p.set_value(std::move(h)); });
  return Await(f);
}

// One call to ReadBody is answered once, with one piece of the body or an error, so a whole body
// takes repeated calls.
std::expected<BodyChunk, std::string> Chunk(HttpClient& c, HttpClient::Id id) {
  std::promise<std::expected<BodyChunk, std::string>> p;
  auto f = p.get_future();
  c.ReadBody(id, [&](auto ch) { p.set_value(std::move(ch)); });
  return Await(f);
}

// An error comes back as text with the prefix "error: " in place of the body, so a failed
// comparison prints the reason. Pieces gathered before the error are dropped.
std::string WholeBody(HttpClient& c, HttpClient::Id id) {
  std::string all;
  for (;;) {
    auto ch = Chunk(c, id);
    if (!ch) return "error: " + ch.error();
    // Appended before done is tested, because the last chunk may carry data too.
    all += ch->data;
    if (ch->done) return all;
  }
}

// --- the updater and the HTTP client --------------------------------------------------

TEST(UpdaterTest, ManifestDecisions) {
  // The manifests below hold this same text, and ReadManifest has to pass it on as it stands.
  const char* sig = "c2ln";
  // Two flags tell three outcomes apart: an offer, no offer and an error. A manifest without an
  // entry for this platform offers nothing, but an entry without a signature is an error, as are a
  // version that does not parse and JSON that is not an object.
  struct Case {
    std::string manifest;
    bool offer;
    bool error;
  } cases[] = {
      {R"({"version":"5.2634.0","platforms":{"linux-x86_64":{"url":"https://u/p","signature":"c2ln"}}})", true, false},
      {R"({"version":"v5.2633.16","url":"https://u/p","signature":"c2ln"})", true, false},
      {R"({"version":"5.2633.15","url":"https://u/p","signature":"c2ln"})", false, false},   // the same
      {R"({"version":"5.2600.0","url":"https://u/p","signature":"c2ln"})", false, false},    // older
      {R"({"version":"6.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", false, false},
      {R"({"version":"6.0.0","platforms":{"linux-x86_64":{"url":"https://u/p"}}})", false, true},
      {R"({"version":"six","url":"u","signature":"s"})", false, true},
      {R"([1,2])", false, true},
  };
  for (const auto& c : cases) {
    auto r = ReadManifest(c.manifest, "5.2633.15", "linux-x86_64");
    // The outer result says whether the manifest could be read, the optional inside it whether
    // there is something to offer; the second is looked at only when the first holds.
    EXPECT_EQ(!r.has_value(), c.error) << c.manifest;
    if (r) {
      EXPECT_EQ(r->has_value(), c.offer) << c.manifest;
    }
  }
  auto o = ReadManifest(R"({"version":"v6.0.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","url":"https://u/p","signature":"c2ln"})",
                        "5.2633.15", "linux-x86_64");
  ASSERT_TRUE(o && *o);
  // The offer carries the version without the leading v of the manifest.
  EXPECT_EQ((*o)->version, "6.0.0");
  EXPECT_EQ((*o)->current_version, "5.2633.15");
  EXPECT_EQ((*o)->date, "2026-12-01T00:00:00Z");
  EXPECT_EQ((*o)->body, "n");
  EXPECT_EQ((*o)->signature, sig);
}

class UpdateServer : public ::testing::Test {
 protected:
  // Runs before each test, so every test gets a new key, a signed package and a server of its own.
  // The manifest is left to the tests, because its package URL needs the port, which is known once
  // the server is up.
  void SetUp() override {
    files_ = dir_.path() / "files";
    fs::create_directories(files_);
    key_ = std::make_unique<TestKey>(dir_.path());
    package_ = std::string(300000, 'p') + "new program";
    WriteFile(files_ / "package.bin", package_);
    // The manifest carries the signature file as base64 on a single line.
    signature_ = TestKey::Base64(key_->Sign(files_ / "package.bin"));
    peer_ = std::make_unique<NodePeer>(std::vector<std::string>{"--dir", files_.string()});
  }
  // The values go into the JSON unescaped, so a version passed here must hold no quotes or
  // backslashes. Calling it again replaces the earlier manifest.
  void Manifest(const std::string& version) {
    WriteFile(files_ / "latest.json", R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",)" +
                                          R"("platforms":{"linux-x86_64":{"url":")" + peer_->Url("/files/package.bin") +
                                          R"(","signature":")" + signature_ + R"("}}})");
  }
  // The running version is fixed at 5.2633.15; tests choose the outcome through the manifest's
  // version and the key.
  Updater Make(std::string pubkey) {
    UpdaterSettings s;
    s.endpoints = {peer_->Url("/files/latest.json")};
    s.pubkey = std::move(pubkey);
    s.current_version = "5.2633.15";
    return Updater(s);
  }
  // The server's record of the requests it received, used to show what was not asked for. Inside
  // the fixture this name hides the shell logger's Log().
  std::string Log() { return test_log_get(peer_->port()); }
  static std::string test_log_get(int port);

  // Declared first and so destroyed last, after the server that serves files from it has been
  // stopped.
  TempDir dir_;
  fs::path files_;
  std::unique_ptr<TestKey> key_;
  std::string package_, signature_;
  std::unique_ptr<NodePeer> peer_;
};

std::string UpdateServer::test_log_get(int port) {
  HttpClient client;
  HttpClient::Id id;
  auto head = Head(client, &id, {"GET", "http://127.0.0.1:" + std::to_string(port) + "/log", {}, ""});
  return head ? WholeBody(client, id) : head.error();
}

TEST_F(UpdateServer, WithoutAKeyNothingIsOfferedAndNothingAsked) {
  ASSERT_PEER(*peer_);
  // The version is newer, so it is the empty key alone that keeps it from being offered.
  Manifest("5.2634.0");
  auto r = Make("").Check();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_THAT(Log(), ::testing::Not(HasSubstr("latest.json")));
}

TEST_F(UpdateServer, CheckDownloadWithProgressAndInstall) {
  ASSERT_PEER(*peer_);
  Manifest("5.2634.0");
  Updater u = Make(key_->ConfigText());
  auto offer = u.Check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "5.2634.0");
  EXPECT_EQ((*offer)->body, "Fixes");

  std::vector<DownloadEvent> events;
  auto bytes = u.Download(**offer, [&](const DownloadEvent& e) { events.push_back(e); });
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, package_);
  // At least the start, one piece and the finish; how many pieces come depends on how the transfer
  // splits the body.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, DownloadEvent::kStarted);
  EXPECT_EQ(events.front().content_length, package_.size());
  EXPECT_EQ(events.back().kind, DownloadEvent::kFinished);
  uint64_t sum = 0;
  // Leaves out the first and the last event. The pieces in between have to add up to the package's
  // 300,011 bytes, however they were cut.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, DownloadEvent::kProgress);
    sum += events[i].chunk_length;
  }
  EXPECT_EQ(sum, package_.size());

  fs::path target = dir_.path() / "ZeVu.AppImage";
  // The unusual mode shows below that the installed file takes over the permissions of the one it
  // replaces.
  WriteFile(target, "old program", 0750);
  auto installed = u.Install(**offer, *bytes, target);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(ReadFile(target), package_);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
  // Nothing left beside it.
  size_t n = 0;
  // The iterator does not go into subdirectories, so the package and its signature inside files/
  // are not counted.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.path())) ++n;
  EXPECT_EQ(n, 4u);  // files/, key.pub, key.sec, ZeVu.AppImage
}

TEST_F(UpdateServer, TamperedPackageAndForeignKeyAreRefused) {
  ASSERT_PEER(*peer_);
  Manifest("5.2634.0");
  Updater u = Make(key_->ConfigText());
  auto offer = u.Check();
  ASSERT_TRUE(offer && offer->has_value());
  // Done after the check, so the offer still holds the signature of the original bytes. The length
  // stays the same and only the last byte differs, so the size cannot give the change away.
  WriteFile(files_ / "package.bin", package_.substr(0, package_.size() - 1) + "X");
  bool finished = false;
  auto bytes = u.Download(**offer, [&](const DownloadEvent& e) { finished |= e.kind == DownloadEvent::kFinished; });
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("signature does not verify"));
  // A listener may take the finished event as word that the package was verified, so it must not
  // come for refused bytes.
  EXPECT_FALSE(finished);

  // The right bytes, but the updater trusts another key.
  WriteFile(files_ / "package.bin", package_);
  TestKey other(dir_.path(), "other");
  Updater stranger = Make(other.ConfigText());
  // The check itself succeeds: the offer's signature is tested against the key when the package is
  // downloaded, not here.
  auto offer2 = stranger.Check();
  ASSERT_TRUE(offer2 && offer2->has_value());
  auto refused = stranger.Download(**offer2, [](auto&) {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("another key"));
  // Installing bytes that do not verify is refused as well.
  fs::path target = dir_.path() / "program";
  WriteFile(target, "old", 0755);
  // Install verifies the bytes itself and does not rely on their having come from Download. On
  // refusal the old program has to stay as it was.
  EXPECT_FALSE(u.Install(**offer, "forged", target));
  EXPECT_EQ(ReadFile(target), "old");
}

TEST_F(UpdateServer, AVersionThatIsNotNewerIsNeitherOfferedNorDownloaded) {
  ASSERT_PEER(*peer_);
  Manifest("5.2633.15");
  Updater u = Make(key_->ConfigText());
  auto offer = u.Check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_FALSE(offer->has_value());
  // Its URL and signature are good, so the older version is the one ground for refusing it.
  // Download therefore has to compare versions itself, even though Check already does.
  UpdateOffer forged;
  forged.version = "5.2633.14";
  forged.url = peer_->Url("/files/package.bin");
  forged.signature = signature_;
  auto bytes = u.Download(forged, [](auto&) {});
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("not newer"));
  // The refusal comes before the package is asked for, not after it was fetched.
  EXPECT_THAT(Log(), ::testing::Not(HasSubstr("package.bin")));
}

TEST(HttpClientTest, BodyArrivesPieceByPieceAndCanBeAbortedMidway) {
  NodePeer peer;
  ASSERT_PEER(peer);
  HttpClient c;
  HttpClient::Id id;
  auto head = Head(c, &id, {"GET", peer.Url("/slow?chunks=3&delay=1000"), {}, ""});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->status_text, "OK");
  EXPECT_EQ(head->url, peer.Url("/slow?chunks=3&delay=1000"));
  EXPECT_THAT(head->headers, ::testing::Contains(std::pair<std::string, std::string>("X-Peer", "slow")));
  // The first piece comes alone, a second before the next is sent.
  std::vector<std::string> pieces;
  std::string all;
  for (;;) {
    auto ch = Chunk(c, id);
    ASSERT_TRUE(ch) << ch.error();
    // A chunk without data can still report the end, so empty ones are not counted as pieces.
    if (!ch->data.empty()) pieces.push_back(ch->data);
    all += ch->data;
    if (ch->done) break;
  }
  // Later pieces may reach the reader joined together, so the test asks for two at least and not
  // for exactly three.
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces.front(), "chunk-0\n");
  EXPECT_EQ(all, "chunk-0\nchunk-1\nchunk-2\n");

  // Fifty pieces at 200 ms take about ten seconds, so the cancellation falls in the middle of the
  // body.
  HttpClient::Id slow;
  ASSERT_TRUE(Head(c, &slow, {"GET", peer.Url("/slow?chunks=50&delay=200"), {}, ""}));
  auto first = Chunk(c, slow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "chunk-0\n");
  // Chunk would block until an answer came. Here the read has to be still open when Cancel is
  // called, so the promise is kept apart and waited on afterwards.
  std::promise<std::expected<BodyChunk, std::string>> waiting;
  auto wf = waiting.get_future();
  c.ReadBody(slow, [&](auto ch) { waiting.set_value(std::move(ch)); });
  c.Cancel(slow);
  auto after = Await(wf);
  // Either the piece that was on its way, then the cancellation.
  if (after) after = Chunk(c, slow);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "request cancelled");
  c.Release(id);
  c.Release(slow);
  // The entries need not be gone as soon as Release returns, so the count is polled for up to five
  // seconds.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (c.Count() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c.Count(), 0u);
}

// A client that cannot make its worker thread answers each request with
// the reason (on the caller's thread) and works once threads can be made.
TEST(HttpClientTest, WithoutAThreadARequestFailsWithTheReasonAndTheNextOneWorks) {
  NodePeer peer;
  ASSERT_PEER(peer);
  // The optional lets the client be built while thread starts fail and still be used after that
  // block has ended.
  std::optional<HttpClient> made;
  HttpClient::Id id;
  {
    // Thread starts fail as long as this object lives, that is, to the end of the block.
    test::FailThreadStarts none;
    made.emplace();
    HttpClient& c = *made;
    auto refused = Head(c, &id, {"GET", peer.Url("/slow?chunks=1&delay=0"), {}, ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "start thread http client: Resource temporarily unavailable");
    // Reading the body of the refused request gives the same reason again and does not wait for
    // data.
    auto body = Chunk(c, id);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "start thread http client: Resource temporarily unavailable");
    // A refused request leaves no entry behind, even without a call to Release.
    EXPECT_EQ(c.Count(), 0u);
  }
  // The same object as before, which shows that a failed thread start is not held against later
  // requests.
  HttpClient& c = *made;
  auto head = Head(c, &id, {"GET", peer.Url("/slow?chunks=1&delay=0"), {}, ""});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_FALSE(WholeBody(c, id).starts_with("error: "));
}

TEST(HttpClientTest, RedirectsKeepCredentialsOnlyWithinTheOrigin) {
  NodePeer peer;
  ASSERT_PEER(peer);
  HttpClient c;
  // The first three count as credentials, whatever the case of their names. X-Other is the
  // control: it has to arrive after each redirect, which shows that headers were passed on at all.
  HeaderList creds = {{"Authorization", "Bearer s3cret"}, {"x-api-key", "k1"}, {"X-Goog-Api-Key", "k2"}, {"X-Other", "kept"}};
  // The first two redirects stay on the same host and port. The last two lead to the same server
  // as localhost, and the other host name alone makes it a new origin.
  struct Case {
    std::string url;
    bool credentials_kept;
  } cases[] = {
      {peer.Url("/redirect?to=/echo"), true},
      {peer.Url("/redirect?status=307&to=") + peer.Url("/echo"), true},
      {peer.Url("/redirect?to=") + peer.Url("/echo", "localhost"), false},
      {peer.Url("/redirect?status=308&to=") + peer.Url("/echo", "localhost"), false},
  };
  for (const auto& cs : cases) {
    HttpClient::Id id;
    auto head = Head(c, &id, {"GET", cs.url, creds, ""});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->status, 200);
    EXPECT_THAT(head->url, HasSubstr("/echo"));
    std::string echo = WholeBody(c, id);
    EXPECT_THAT(echo, HasSubstr(R"("x-other":"kept")")) << cs.url;
    // The short keys are searched with their JSON quotes, so that the same two letters elsewhere
    // in the echo do not count.
    for (const char* secret : {"s3cret", "\"k1\"", "\"k2\""}) {
      // One check for both directions: each credential has to be present when it should be kept
      // and absent when it should not.
      EXPECT_EQ(echo.find(secret) != std::string::npos, cs.credentials_kept) << cs.url << " " << secret;
    }
    c.Release(id);
  }
}

TEST(HttpClientTest, RedirectRulesAndTimeOuts) {
  NodePeer peer;
  ASSERT_PEER(peer);
  // Small limits let the redirect loop and the time-outs be reached quickly.
  HttpLimits limits;
  limits.max_redirects = 5;
  limits.stall = 700ms;
  HttpClient c(limits);
  HttpClient::Id id;

  auto loop = Head(c, &id, {"GET", peer.Url("/loop"), {}, ""});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "too many redirects (more than 5)");

  // The scheme is checked again at each redirect, with a message of its own; the direct request
  // further down is refused with another.
  auto ftp = Head(c, &id, {"GET", peer.Url("/redirect?to=ftp://127.0.0.1/x"), {}, ""});
  ASSERT_FALSE(ftp);
  EXPECT_THAT(ftp.error(), HasSubstr("scheme ftp refused"));

  auto direct = Head(c, &id, {"GET", "ftp://127.0.0.1/x", {}, ""});
  ASSERT_FALSE(direct);
  EXPECT_THAT(direct.error(), HasSubstr("only http and https"));

  // 303 turns a POST into a GET without its body.
  auto see_other = Head(c, &id, {"POST", peer.Url("/redirect?status=303&to=/echo"), {{"Content-Type", "text/plain"}}, "data"});
  ASSERT_TRUE(see_other) << see_other.error();
  std::string echo = WholeBody(c, id);
  EXPECT_THAT(echo, HasSubstr(R"("method":"GET")"));
  EXPECT_THAT(echo, HasSubstr(R"("body":"")"));
  // The content type described the dropped body, so it has to go with it.
  EXPECT_THAT(echo, ::testing::Not(HasSubstr("text/plain")));

  // A server that never answers, and one that stops in the middle of the body.
  auto t0 = std::chrono::steady_clock::now();
  auto hang = Head(c, &id, {"GET", peer.Url("/hang"), {}, ""});
  ASSERT_FALSE(hang);
  EXPECT_THAT(hang.error(), HasSubstr("time-out"));
  // Far above the 700 ms stall limit but below the ten seconds that Await allows, so it was the
  // client that gave up.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  auto stall = Head(c, &id, {"GET", peer.Url("/stall"), {}, ""});
  ASSERT_TRUE(stall) << stall.error();
  // The head and the first piece are delivered as usual; the time-out reaches the read that waits
  // for more.
  auto first = Chunk(c, id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "first\n");
  auto rest = Chunk(c, id);
  ASSERT_FALSE(rest);
  EXPECT_THAT(rest.error(), HasSubstr("time-out"));
}

TEST(HttpClientTest, ASlowReaderPausesTheTransferWithoutTimingOut) {
  NodePeer peer;
  ASSERT_PEER(peer);
  HttpLimits limits;
  // The body is 40 times 1024, or 40,960 bytes, ten times this limit, so the transfer cannot run
  // to its end while nobody reads.
  limits.buffer_limit = 4096;
  limits.stall = 1500ms;
  HttpClient c(limits);
  HttpClient::Id id;
  ASSERT_TRUE(Head(c, &id, {"GET", peer.Url("/slow?chunks=40&delay=1&size=1024"), {}, ""}));
  std::this_thread::sleep_for(2500ms);  // the reader is away longer than the stall limit
  std::string body = WholeBody(c, id);
  // If WholeBody returned an error instead, the first 200 characters show it.
  EXPECT_EQ(body.size(), 40u * 1024) << body.substr(0, 200);
}

TEST(HttpClientTest, TheLogNeverSeesHeadersOrBodies) {
  NodePeer peer;
  ASSERT_PEER(peer);
  // Log lines may come from the client's worker thread while the test thread runs, so the records
  // are guarded.
  std::mutex mu;
  std::vector<LogRecord> records;
  Log().SetStdout(false);
  Log().SetObserver([&](const LogRecord& r) {
    std::lock_guard lock(mu);
    records.push_back(r);
  });
  {
    // The client ends with this block, before the observer is removed, so that lines it logs on
    // its way out are recorded too.
    HttpClient c;
    HttpClient::Id id;
    auto head = Head(c, &id, {"POST", peer.Url("/echo?key=QUERYSECRET"),
                              {{"Authorization", "Bearer HEADERSECRET"}, {"x-api-key", "KEYSECRET"}}, "BODYSECRET"});
    ASSERT_TRUE(head) << head.error();
    // The echo shows that the body really was sent, so its absence from the log means something.
    EXPECT_THAT(WholeBody(c, id), HasSubstr("BODYSECRET"));
  }
  // The logger outlives this test, while the observer refers to locals, so it has to be taken off
  // before they go.
  Log().SetObserver(nullptr);
  std::lock_guard lock(mu);
  bool saw_line = false;
  for (const auto& r : records) {
    // The path is on the list as well: a log line may name the method, the origin and the status,
    // but not what was asked for.
    for (const char* s : {"QUERYSECRET", "HEADERSECRET", "KEYSECRET", "BODYSECRET", "/echo"}) {
      EXPECT_EQ(r.message.find(s), std::string::npos) << r.message;
    }
    saw_line |= r.message == "HTTP POST http://127.0.0.1:" + std::to_string(peer.port()) + " -> 200";
  }
  // Without this an empty log would pass the loop above.
  EXPECT_TRUE(saw_line);
}

}  // namespace
}  // namespace zevu::desktop
