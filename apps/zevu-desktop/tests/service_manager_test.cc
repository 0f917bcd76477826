// The backend child, its logs, the health wait, the process-group stop, the
// port clean-up and the migration step, against a stand-in backend and a
// stand-in migration tool.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/port_utils/port_utils.h"
#include "apps/zevu-desktop/src/service_manager/service_manager.h"
#include "apps/zevu-desktop/src/state/app_state.h"
#include "tests/support/net.h"
#include "tests/support/thread_starts.h"
#include "tests/support/wait.h"

namespace zevu::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::FreePort;

// Returns an empty string while the file does not exist yet, which lets the waits below poll a log
// before it is created.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls every 20 ms, for up to 10 s unless the caller sets another limit. Used where the effect
// comes from another thread or process.
template <typename F>
bool WaitFor(F pred, std::chrono::milliseconds limit = 10s) {
  return test::WaitFor(pred, limit, 20ms);
}

// Gives each test a private folder tree, a free port and a record of the log lines. Tests choose
// the child's behaviour through environment variables, which it inherits at its start, so these
// must be set before Start.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zevu-desktop-svc-XXXXXX";
    root_ = mkdtemp(tmpl);
    f_.resources = root_ / "res";
    f_.app_data = root_ / "data";
    f_.logs = f_.app_data / "logs";
    f_.db = f_.app_data / "db";
    f_.service = root_ / "svc";
    fs::create_directories(f_.logs);
    fs::create_directories(f_.db);
    fs::create_directories(f_.service);
    // Links under the names the service folder is expected to hold. Removing one in a test leaves
    // the built program untouched.
    fs::create_symlink(ZEVU_FAKE_BACKEND, f_.service / "zevu");
    fs::create_symlink(ZEVU_FAKE_MIGRATION, f_.service / "script");
    // One port goes both to the child, through the environment, and into health_.url below; a test
    // that changes one must mind the other.
    port_ = FreePort();
    setenv("FAKE_BACKEND_PORT", std::to_string(port_).c_str(), 1);
    // Variables set by an earlier test would otherwise leak into this one, as the tests may share
    // a process. A test that sets a new variable should add it here.
    for (const char* v : {"FAKE_BACKEND_MODE", "FAKE_BACKEND_CHILD", "FAKE_BACKEND_IGNORE_TERM",
                          "FAKE_BACKEND_TERM_FILE", "FAKE_MIGRATION_MODE"}) {
      unsetenv(v);
    }
    Log().SetStdout(false);
    // Records can arrive from threads other than the test's, hence the lock. The callback holds
    // this, so TearDown has to remove it before the fixture is destroyed.
    Log().SetObserver([this](const LogRecord& r) {
      std::lock_guard lock(mu_);
      records_.push_back(r);
    });
    health_.url = "http://localhost:" + std::to_string(port_) + "/health";
    health_.pause = 200ms;
    health_.request_timeout = 1s;
    health_.limit = 20s;
  }
  // Backends are stopped first, since they and the copying of their output use the folder removed
  // last. A backend the test has already stopped is simply asked again by the same identity.
  void TearDown() override {
    for (auto& id : started_) kill_process_tree(id, 500ms);
    Log().SetObserver(nullptr);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts a backend and notes it for TearDown. ASSERT cannot be used in a function that returns a
  // value, so a failure is recorded by EXPECT and an empty identity comes back; callers that need
  // the process check for pid 0.
  ChildIdentity Start(ExitWriter w) {
    auto id = start_backend_service(f_, shutting_down_, std::move(w));
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    if (!id) return {};
    started_.push_back(*id);
    return *id;
  }

  // Searches all messages since SetUp, so a match may stem from an earlier step of the same test.
  bool Logged(const std::string& part) {
    std::lock_guard lock(mu_);
    for (auto& r : records_) {
      if (r.message.find(part) != std::string::npos) return true;
    }
    return false;
  }

  fs::path root_;
  Folders f_;
  uint16_t port_ = 0;
  HealthWait health_;
  // start_backend_service takes the shared pointer, the health wait a reference to the same flag,
  // so one store(true) reaches both.
  std::shared_ptr<std::atomic<bool>> shutting_down_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<ChildIdentity> started_;
  std::mutex mu_;
  std::vector<LogRecord> records_;
};

TEST_F(ServiceTest, StartsBackendWaitsForHealthAndCopiesItsOutputs) {
  ExitChannel ch = MakeExitChannel();
  ChildIdentity id = Start(std::move(ch.writer));
  ASSERT_NE(id.pid, 0u);
  auto info = ReadProcess(id.pid);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->pgid, id.pid);  // leads a group of its own
  EXPECT_TRUE(IsOurBackend(*info, f_));

  std::vector<bool> progress;
  auto r = wait_for_backend_ready([&](bool v) { progress.push_back(v); }, std::move(ch.reader), *shutting_down_, health_);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.back());
  // Progress may report false several times while waiting, but true exactly once and, by the check
  // above, as the last call.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), true), 1);
  EXPECT_TRUE(Logged("Backend-сервис готов к работе!"));

  kill_process_tree(id, 2s);
  EXPECT_TRUE(GroupMembers(id.pid).empty());
  fs::path out = f_.logs / "backend.log", err = f_.logs / "backend-error.log";
  // The child's last line has no end, so its newline can be added only once the pipe closes. That
  // is why the stop comes before this comparison.
  EXPECT_TRUE(WaitFor([&] { return ReadFile(out) == "fake backend stdout line\nlast line without end\n"; }, 30s))
      << ReadFile(out);
  // The error output is copied as it comes: the line of the health request
  // may reach the file after the answer reached us.
  const std::string args = "fake backend args: -db-path " + (f_.db / "zevu.db").string() + " -workflow-db-path " +
                           (f_.db / "workflow.db").string() + " -log-level debug\n";
  // Parts are searched instead of the whole text, because the number of health requests varies
  // with the child's start-up time.
  EXPECT_TRUE(WaitFor([&] {
    std::string e = ReadFile(err);
    return e.find(args) != std::string::npos && e.find("request: GET /health HTTP/1.1") != std::string::npos;
  }, 30s)) << ReadFile(err);
}

TEST_F(ServiceTest, HealthNeverAnsweringEndsAtTheLimit) {
  setenv("FAKE_BACKEND_MODE", "never", 1);
  health_.limit = 2s;
  ExitChannel ch = MakeExitChannel();
  Start(std::move(ch.writer));
  std::vector<bool> progress;
  auto t0 = std::chrono::steady_clock::now();
  auto r = wait_for_backend_ready([&](bool v) { progress.push_back(v); }, std::move(ch.reader), *shutting_down_, health_);
  ASSERT_FALSE(r.has_value());
  // The number of attempts stands between the two checked pieces. It depends on how soon the child
  // listens: a refused connection fails at once, while an unanswered request takes up to the 1 s
  // time-out plus the 200 ms pause.
  EXPECT_THAT(r.error(), StartsWith("Таймаут: backend-сервис не ответил за 2с ("));
  EXPECT_THAT(r.error(), HasSubstr("попыток). Проверьте логи backend.log."));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(std::count(progress.begin(), progress.end(), true), 0);
}

TEST_F(ServiceTest, AnswerOutside2xxIsRetried) {
  setenv("FAKE_BACKEND_MODE", "unavailable", 1);
  health_.limit = 1s;
  ExitChannel ch = MakeExitChannel();
  Start(std::move(ch.writer));
  auto r = wait_for_backend_ready([](bool) {}, std::move(ch.reader), *shutting_down_, health_);
  ASSERT_FALSE(r.has_value());
  // A 503 does not end the wait with an error of its own; it is logged and tried again until the 1
  // s limit.
  EXPECT_TRUE(WaitFor([&] { return Logged("HTTP 503 Service Unavailable"); }));
}

// The child leaves with status 3 after half a second without ever listening. Ending well before
// the 20 s limit shows that the exit channel stopped the wait, not the clock.
TEST_F(ServiceTest, ChildExitingEarlyEndsTheWait) {
  setenv("FAKE_BACKEND_MODE", "exit", 1);
  ExitChannel ch = MakeExitChannel();
  Start(std::move(ch.writer));
  auto t0 = std::chrono::steady_clock::now();
  auto r = wait_for_backend_ready([](bool) {}, std::move(ch.reader), *shutting_down_, health_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "Backend-сервис завершился до готовности (код выхода: Some(3)).\n\nСм. backend-error.log и backend.log в папке логов.");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_TRUE(Logged("Backend-сервис завершился с кодом: Some(3)"));
}

TEST_F(ServiceTest, ChildKilledDuringARequestIsReportedAsNone) {
  setenv("FAKE_BACKEND_MODE", "never", 1);
  health_.request_timeout = 5s;
  ExitChannel ch = MakeExitChannel();
  ChildIdentity id = Start(std::move(ch.writer));
  // The wait blocks this thread, so the kill comes from another. After 500 ms the request is
  // expected to be under way, and the wait must notice the exit in the middle of it. A process
  // ended by a signal has no exit code, hence None.
  std::thread killer([&] {
    std::this_thread::sleep_for(500ms);
    kill(static_cast<pid_t>(id.pid), SIGKILL);
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = wait_for_backend_ready([](bool) {}, std::move(ch.reader), *shutting_down_, health_);
  killer.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("(код выхода: None)"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);  // not after the 5 s request time-out
}

TEST_F(ServiceTest, ShutDownEndsTheWaitWithEmptyTextAndStoresNoStatus) {
  setenv("FAKE_BACKEND_MODE", "never", 1);
  ExitChannel ch = MakeExitChannel();
  Start(std::move(ch.writer));
  std::thread quit([&] {
    std::this_thread::sleep_for(300ms);
    shutting_down_->store(true);
  });
  auto r = wait_for_backend_ready([](bool) {}, std::move(ch.reader), *shutting_down_, health_);
  quit.join();
  ASSERT_FALSE(r.has_value());
  // Running into the limit would give the time-out text, so the empty one shows that the flag
  // ended the wait. It lets a caller tell quitting from a failure worth showing.
  EXPECT_EQ(r.error(), "");
}

TEST_F(ServiceTest, MissingProgramIsReportedWithItsPath) {
  fs::remove(f_.service / "zevu");
  // The reader of this temporary channel is gone after the statement, which is fine for tests that
  // do not wait for health.
  auto r = start_backend_service(f_, shutting_down_, MakeExitChannel().writer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Бинарник сервиса не найден: " + (f_.service / "zevu").string() +
                           "\n\nУбедитесь, что директория service/ содержит zevu перед сборкой.");
}

// Out of threads, the start fails with the reason (the backend is started
// on the thread that then waits for it, so none is started).
TEST_F(ServiceTest, AStartWithoutAThreadFailsWithItsReason) {
  // The lambda confines the failing thread starts to this one call, so the rest of the test and
  // TearDown are unaffected. The last part of the expected text is the system's wording for
  // EAGAIN.
  auto r = [&] {
    test::FailThreadStarts none;
    return start_backend_service(f_, shutting_down_, MakeExitChannel().writer);
  }();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Не удалось запустить сервис: start thread backend waiter: Resource temporarily unavailable");
}

TEST_F(ServiceTest, GroupStopAsksFirstThenKills) {
  setenv("FAKE_BACKEND_CHILD", "1", 1);
  fs::path term = root_ / "term";
  setenv("FAKE_BACKEND_TERM_FILE", term.c_str(), 1);
  ChildIdentity polite = Start(MakeExitChannel().writer);
  // Two members are the backend and its helper. The backend sets its SIGTERM handler before it
  // forks, so seeing both also proves that the handler is in place; a signal sent sooner could end
  // the child without writing the file.
  ASSERT_TRUE(WaitFor([&] { return GroupMembers(polite.pid).size() == 2; }));
  kill_process_tree(polite, 3s);
  EXPECT_EQ(ReadFile(term), "SIGTERM\n");
  EXPECT_TRUE(GroupMembers(polite.pid).empty());

  unsetenv("FAKE_BACKEND_TERM_FILE");
  setenv("FAKE_BACKEND_IGNORE_TERM", "1", 1);
  setenv("FAKE_BACKEND_PORT", std::to_string(FreePort()).c_str(), 1);
  ChildIdentity stubborn = Start(MakeExitChannel().writer);
  ASSERT_TRUE(WaitFor([&] { return GroupMembers(stubborn.pid).size() == 2; }));
  auto t0 = std::chrono::steady_clock::now();
  kill_process_tree(stubborn, 300ms);
  EXPECT_TRUE(GroupMembers(stubborn.pid).empty());
  // The lower bound shows that the full 300 ms of grace were granted before SIGKILL; the helper
  // inherits the ignored SIGTERM, so neither process leaves earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_TRUE(Logged("SIGKILL"));
}

TEST_F(ServiceTest, PortCleanUpEndsOurBackendAndSparesStrangers) {
  // A stranger: this test process itself listens on another port.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  uint16_t stranger_port = ntohs(a.sin_port);
  // The clean-up finds processes by port, and this predicate decides which of them may be ended.
  auto owned = [&](const ProcessInfo& p) { return IsOurBackend(p, f_); };
  kill_processes_on_port({stranger_port}, owned, 500ms);
  EXPECT_TRUE(Logged("не запущен ZeVu и не будет завершён"));
  EXPECT_TRUE(is_port_in_use(stranger_port));  // we are still alive and listening
  close(s);

  ExitChannel ch = MakeExitChannel();
  ChildIdentity id = Start(std::move(ch.writer));
  // The clean-up looks for listeners, so it would find nothing to end before the child has bound
  // its port.
  ASSERT_TRUE(WaitFor([&] { return !FindListenerPids(port_).empty(); }));
  kill_processes_on_port({port_}, owned, 2s);
  EXPECT_TRUE(Logged(fmt::format("Процесс {} успешно убит.", id.pid)));
  EXPECT_TRUE(WaitFor([&] { return FindListenerPids(port_).empty(); }));
}

TEST_F(ServiceTest, BackendOfAReplacedProgramFileIsStillOurs) {
  fs::remove(f_.service / "zevu");
  // A real copy instead of the link: the system reports a running program by its resolved file, so
  // deleting a mere link would not mark it as deleted.
  fs::copy_file(ZEVU_FAKE_BACKEND, f_.service / "zevu");
  fs::permissions(f_.service / "zevu", fs::perms::owner_all);
  ChildIdentity id = Start(MakeExitChannel().writer);
  fs::remove(f_.service / "zevu");  // an update puts a new file in its place
  fs::copy_file(ZEVU_FAKE_BACKEND, f_.service / "zevu");
  fs::permissions(f_.service / "zevu", fs::perms::owner_all);
  auto info = ReadProcess(id.pid);
  ASSERT_TRUE(info.has_value());
  // Linux adds this suffix once the running file is unlinked, even though a new file now has the
  // same path. IsOurBackend must recognise the program in spite of it.
  EXPECT_THAT(info->exe, ::testing::EndsWith(" (deleted)"));
  EXPECT_TRUE(IsOurBackend(*info, f_));
  Folders other = f_;
  other.db = root_ / "other-db";  // same program, another user data: not ours
  EXPECT_FALSE(IsOurBackend(*info, other));
}

TEST_F(ServiceTest, ExitHandlingStopsTheGroupAndClearsThePid) {
  setenv("FAKE_BACKEND_CHILD", "1", 1);
  AppState state;
  ExitChannel ch = MakeExitChannel();
  // Started without the helper Start because the flag must be the one in state. TearDown therefore
  // does not know this child, and StopBackendOnExit has to end it.
  auto id = start_backend_service(f_, state.shutting_down, std::move(ch.writer));
  ASSERT_TRUE(id.has_value());
  state.set_backend(*id);
  ASSERT_TRUE(WaitFor([&] { return !FindListenerPids(port_).empty(); }));
  StopBackendOnExit(state, f_, port_, 2s);
  EXPECT_TRUE(state.shutting_down->load());
  EXPECT_FALSE(state.backend_pid().has_value());
  EXPECT_TRUE(GroupMembers(id->pid).empty());
  EXPECT_FALSE(is_port_in_use(port_));
  // The exit is reported from another thread. Waiting for its log line first makes sure the exit
  // was noticed before the channel is found empty.
  EXPECT_TRUE(WaitFor([&] { return Logged("Backend-сервис завершился с кодом"); }));
  EXPECT_FALSE(ch.reader.Current().has_value());  // ended during shut-down: nothing stored
}

// Same fixture under its own test name. The tests cover the cases by file: no zevu.mv.db means
// nothing to do, that file alone is migrated, and an existing zevu.db leaves both untouched.
class MigrationTest : public ServiceTest {};

TEST_F(MigrationTest, NothingToDoWithoutOldStore) {
  ASSERT_TRUE(migrate_h2_to_sqlite(f_, 10s).has_value());
  EXPECT_FALSE(fs::exists(f_.logs / "migration.log"));
  EXPECT_TRUE(Logged("миграция не требуется"));
}

TEST_F(MigrationTest, SuccessRenamesOldStoreAndWritesToolLog) {
  std::ofstream(f_.db / "zevu.mv.db") << "h2";
  ASSERT_TRUE(migrate_h2_to_sqlite(f_, 10s).has_value());
  EXPECT_EQ(ReadFile(f_.db / "zevu.db"), "migrated");
  EXPECT_TRUE(fs::exists(f_.db / "zevu.mv.db.migrated"));
  EXPECT_FALSE(fs::exists(f_.db / "zevu.mv.db"));
  std::string log = ReadFile(f_.logs / "migration.log");
  // The log echoes the tool's arguments one per line, which pins their order. The H2 address
  // carries the path without ".mv.db", since H2 appends that ending itself.
  std::string expected_out = "-java\n" + (f_.service / "zevu-jre/bin/java").string() + "\n-h2-jar\n" +
                             (f_.service / "h2-2.1.214.jar").string() + "\n-h2\njdbc:h2:" + (f_.db / "zevu").string() +
                             "\n-sqlite\n" + (f_.db / "zevu.db").string() + "\n";
  EXPECT_EQ(log, "=== STDOUT ===\n" + expected_out + "\n=== STDERR ===\n");
}

TEST_F(MigrationTest, FailureTextShowsCodeAndTrimmedOutputs) {
  std::ofstream(f_.db / "zevu.mv.db") << "h2";
  setenv("FAKE_MIGRATION_MODE", "fail3", 1);
  auto r = migrate_h2_to_sqlite(f_, 10s);
  ASSERT_FALSE(r.has_value());
  // Both outputs are trimmed, so the empty stdout leaves just its label. The old store keeps its
  // name and a later start can try again.
  EXPECT_EQ(r.error(), "Миграция завершилась с ошибкой (код: Some(3)).\nstdout: \nstderr: cannot open the H2 store\n"
                       "См. подробности в " + (f_.logs / "migration.log").string());
  EXPECT_TRUE(fs::exists(f_.db / "zevu.mv.db"));
}

TEST_F(MigrationTest, MissingToolIsNamed) {
  std::ofstream(f_.db / "zevu.mv.db") << "h2";
  fs::remove(f_.service / "script");
  auto r = migrate_h2_to_sqlite(f_, 10s);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), StartsWith("Бинарник миграции не найден: " + (f_.service / "script").string()));
  // No log file means that the check came before any attempt to run the tool.
  EXPECT_FALSE(fs::exists(f_.logs / "migration.log"));
}

TEST_F(MigrationTest, ExistingNewStoreIsNeverOverwritten) {
  std::ofstream(f_.db / "zevu.mv.db") << "h2";
  std::ofstream(f_.db / "zevu.db") << "current data";
  // Counts as success, not as an error: the new store wins and the old one is not even renamed.
  ASSERT_TRUE(migrate_h2_to_sqlite(f_, 10s).has_value());
  EXPECT_EQ(ReadFile(f_.db / "zevu.db"), "current data");
  EXPECT_TRUE(fs::exists(f_.db / "zevu.mv.db"));
  EXPECT_FALSE(fs::exists(f_.logs / "migration.log"));
}

TEST_F(MigrationTest, HangingToolIsStoppedAtTheLimit) {
  std::ofstream(f_.db / "zevu.mv.db") << "h2";
  setenv("FAKE_MIGRATION_MODE", "hang", 1);
  auto t0 = std::chrono::steady_clock::now();
  auto r = migrate_h2_to_sqlite(f_, 500ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("и была остановлена"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // No half-written zevu.db may remain: as the test above shows, the next start would take it for
  // the current store and skip the migration.
  EXPECT_FALSE(fs::exists(f_.db / "zevu.db"));
}

}  // namespace
}  // namespace zevu::desktop
