// The host with real plug-in programs: the SQLite driver built here, copied
// into a drivers folder of the test's own, and a program that never
// completes the handshake.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/drivers/process.h"
#include "libs/databases/drivers/testing/drivers_testing.h"

namespace zevu::drivers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

pb::Value Text(const std::string& s) {
  pb::Value v;
  v.set_string_value(s);
  v.set_display_value(s);
  return v;
}

class HostTest : public ::testing::Test {
 protected:
  // Installs the SQLite driver as `name` and makes the manager over the
  // folder.
  void InstallSqlite(const std::string& name = "moderncsqlite-v1.0.0") {
    program_ = testing::Install(ZEVU_SQLITE_DRIVER, dir_.path(), name);
  }
  void Discover() {
    auto installed = NewInstalledRegistry(dir_.path().string());
    ASSERT_TRUE(installed) << installed.error().message();
    manager_ = std::make_unique<Manager>(installed->registry, installed->resolver, log::Logger(sink_));
    manager_->SetStartupTimeout(10s);
  }
  bool Logged(std::string_view text) const {
    for (const auto& r : sink_->records()) {
      if (r.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testing::TempDir dir_;
  testing::TempDir data_;
  std::string program_;
  std::shared_ptr<testing::CaptureSink> sink_ = std::make_shared<testing::CaptureSink>();
  std::unique_ptr<Manager> manager_;
  Context ctx_ = Context::Background().WithTimeout(60s);
};

TEST_F(HostTest, StartsCallsAndStopsTheSqliteDriver) {
  InstallSqlite();
  Discover();
  auto p = manager_->Start(ctx_, "sqlite");
  ASSERT_TRUE(p) << p.error().message();
  Process& process = **p;
  EXPECT_EQ(process.DriverKey(), "moderncsqlite");
  int pid = process.pid();
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(::getpgid(pid), pid) << "the driver runs in a process group of its own";

  auto info = process.DriverInfo(ctx_);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->driver_version(), "v1.0.0");
  EXPECT_EQ(info->binary_name(), "moderncsqlite-v1.0.0");

  // By key, by alias and by database type: the same process.
  for (const char* name : {"moderncsqlite", "SQLite"}) {
    auto again = manager_->Start(ctx_, name);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), &process);
  }

  std::string db = (data_.path() / "t.db").string();
  auto id = manager_->Connect(ctx_, "sqlite", db);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->size(), 36u);
  auto on = manager_->ProcessForConnection(*id);
  ASSERT_TRUE(on);

  pb::ExecRequest create;
  create.set_connection_id(*id);
  create.set_sql("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, score REAL, raw BLOB)");
  ASSERT_TRUE((*on)->Exec(ctx_, create));
  pb::ExecRequest insert;
  insert.set_connection_id(*id);
  insert.set_sql("INSERT INTO t (name, score, raw) VALUES ('a', 1.5, x'fffe'), ('b', NULL, NULL), ('c', 3, 'x')");
  auto inserted = (*on)->Exec(ctx_, insert);
  ASSERT_TRUE(inserted) << inserted.error().message();
  EXPECT_EQ(inserted->rows_affected(), 3);

  pb::OpenQueryRequest q;
  q.set_connection_id(*id);
  q.set_sql("SELECT id, name, score, raw FROM t WHERE name <> ? ORDER BY id");
  *q.add_args() = Text("none");
  q.set_fetch_size(2);
  auto first = (*on)->OpenQuery(ctx_, q);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->columns_size(), 4);
  EXPECT_EQ(first->columns(1).name(), "name");
  ASSERT_EQ(first->rows_size(), 2);
  EXPECT_TRUE(first->has_more());
  ASSERT_FALSE(first->result_set_id().empty());
  const pb::Row& a = first->rows(0);
  EXPECT_EQ(a.values(0).int64_value(), 1);
  EXPECT_EQ(a.values(1).string_value(), "a");
  EXPECT_EQ(a.values(2).double_value(), 1.5);
  EXPECT_EQ(a.values(3).bytes_value(), "\xff\xfe");
  EXPECT_EQ(a.values(3).display_value(), "0xfffe");
  EXPECT_EQ(first->rows(1).values(2).kind_case(), pb::Value::kNullValue);

  pb::FetchRowsRequest more;
  more.set_result_set_id(first->result_set_id());
  auto rest = (*on)->FetchRows(ctx_, more);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->rows_size(), 1);
  EXPECT_EQ(rest->rows(0).values(1).string_value(), "c");
  EXPECT_FALSE(rest->has_more());
  EXPECT_TRUE((*on)->CloseResultSet(ctx_, first->result_set_id()));

  // Failures come back as driver errors with their codes.
  pb::ExecRequest bad;
  bad.set_connection_id(*id);
  bad.set_sql("SELEC nothing");
  auto refused = (*on)->Exec(ctx_, bad);
  ASSERT_FALSE(refused);
  ASSERT_NE(FindDriverError(refused.error()), nullptr);
  EXPECT_EQ(FindDriverError(refused.error())->Code, "QUERY_ERROR");
  auto closed = (*on)->CloseResultSet(ctx_, first->result_set_id());
  ASSERT_FALSE(closed);
  EXPECT_EQ(FindDriverError(closed.error())->Code, "RESULT_SET_NOT_FOUND");
  EXPECT_FALSE((*on)->Connect(ctx_, "", db));  // validation

  EXPECT_TRUE(manager_->Disconnect(ctx_, *id));
  EXPECT_EQ(manager_->ProcessForConnection(*id).error().message(), "unknown connection \"" + *id + "\"");
  auto gone = manager_->Disconnect(ctx_, *id);
  EXPECT_FALSE(gone);

  // A connection id the driver does not hold.
  pb::OpenQueryRequest stray;
  stray.set_connection_id("nope");
  stray.set_sql("SELECT 1");
  auto stray_result = process.OpenQuery(ctx_, stray);
  ASSERT_FALSE(stray_result);
  EXPECT_EQ(FindDriverError(stray_result.error())->Code, "CONNECTION_NOT_FOUND");

  ASSERT_TRUE(manager_->ConnectWithID(ctx_, "sqlite", db, "conn-1"));
  manager_->StopAll();
  EXPECT_FALSE(Alive(pid));
  EXPECT_EQ(manager_->ProcessForConnection("conn-1").error().message(), "unknown connection \"conn-1\"");
  EXPECT_TRUE(Logged("plugin process exited"));

  // The manager stays usable: the next use starts a new process.
  auto restarted = manager_->Start(ctx_, "sqlite");
  ASSERT_TRUE(restarted) << restarted.error().message();
  EXPECT_NE((*restarted)->pid(), pid);
  manager_->Stop("ModernCSQLite");
  EXPECT_FALSE(Alive((*restarted)->pid()));
}

TEST_F(HostTest, ConcurrentFirstUsesKeepOneProcess) {
  InstallSqlite();
  Discover();
  std::vector<std::thread> threads;
  std::vector<Result<std::shared_ptr<Process>>> got(4, Fail("not run"));
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = manager_->Start(ctx_, "sqlite"); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(g->get(), got[0]->get());
  }
}

TEST_F(HostTest, RefusesAProgramChangedAfterDiscovery) {
  InstallSqlite();
  Discover();
  std::ofstream(program_, std::ios::app) << "tampered";
  auto p = manager_->Start(ctx_, "sqlite");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message().find("start driver plugin \"moderncsqlite\""), std::string::npos);
  EXPECT_NE(p.error().message().find("checksum mismatch"), std::string::npos) << p.error().message();
  EXPECT_FALSE(Logged("starting plugin")) << "the tampered program must not run";
}

TEST_F(HostTest, RefusesWritableOrUnexecutablePrograms) {
  InstallSqlite();
  Discover();
  for (auto mode : {fs::perms(0775), fs::perms(0757), fs::perms(0644)}) {
    fs::permissions(program_, mode);
    auto p = manager_->Start(ctx_, "sqlite");
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().message().find("resolve driver binary \"moderncsqlite\": driver binary"), std::string::npos)
        << p.error().message();
    EXPECT_EQ(fs::status(program_).permissions(), mode) << "the host changes no permissions";
  }
  EXPECT_FALSE(Logged("starting plugin"));
}

TEST_F(HostTest, ADriverThatNeverSaysHelloTimesOut) {
  std::string program = testing::Install(ZEVU_SILENT_PLUGIN, dir_.path(), "moderncsqlite-v1.0.0");
  Discover();
  manager_->SetStartupTimeout(1500ms);
  for (int attempt = 0; attempt < 2; ++attempt) {  // the next use tries again
    fs::remove(program + ".pid");
    auto began = std::chrono::steady_clock::now();
    auto p = manager_->Start(ctx_, "sqlite");
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "start driver plugin \"moderncsqlite\": timeout while waiting for plugin to start");
    EXPECT_LT(took, 5s);
    int pid = 0;
    std::ifstream(program + ".pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Alive(pid)) << "the child is killed and reaped";
  }
  // What it printed before the time ran out reached the log, masked.
  bool seen = false;
  for (const auto& r : sink_->records()) {
    EXPECT_EQ(r.message.find("hunter2"), std::string::npos) << r.message;
    if (r.message == "dialing postgres://app:****@db:5432/x") {
      seen = true;
      EXPECT_EQ(r.level, log::Level::kWarn);
      EXPECT_EQ(r.fields.at("phase"), "\"startup\"");
      EXPECT_EQ(r.fields.at("driver_key"), "\"moderncsqlite\"");
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(HostTest, TheCallersContextEndsTheWait) {
  testing::Install(ZEVU_SILENT_PLUGIN, dir_.path(), "moderncsqlite-v1.0.0");
  Discover();
  Context c = Context::Background().WithCancel();
  std::thread canceller([c] {
    std::this_thread::sleep_for(200ms);
    c.Cancel();
  });
  auto began = std::chrono::steady_clock::now();
  auto p = manager_->Start(c, "sqlite");
  canceller.join();
  ASSERT_FALSE(p);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_NE(p.error().message().find("context canceled"), std::string::npos) << p.error().message();
}

TEST_F(HostTest, AProgramRunByHandRefusesToServe) {
  InstallSqlite();
  testing::TempDir out;
  std::string cmd = program_ + " </dev/null >" + (out.path() / "o").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(out.path() / "o");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("not meant to be run directly"), std::string::npos) << text;
}

TEST_F(HostTest, UnknownDriversAndMissingPrograms) {
  InstallSqlite();
  Discover();
  EXPECT_EQ(manager_->Start(ctx_, "oracle").error().message(), "unknown driver \"oracle\"");
  EXPECT_EQ(manager_->ConnectWithID(ctx_, "sqlite", "x", "").error().message(), "connection id is required");
  fs::remove(program_);
  auto p = manager_->Start(ctx_, "sqlite");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().message().find("resolve driver binary \"moderncsqlite\""), std::string::npos);
  EXPECT_NE(p.error().message().find("No such file"), std::string::npos) << p.error().message();

  Manager none(nullptr, nullptr, log::Logger(sink_));
  EXPECT_EQ(none.Start(ctx_, "sqlite").error().message(), "driver registry is not configured");
}

}  // namespace
}  // namespace zevu::drivers
