// The backend when the machine runs out of threads: build/bin/zevu with
// thread starts that fail while a file exists (the preloaded interposer of
// tests/support/thread_starts.h), two Redis brokers on real servers, the
// health sweeps once a second. While no thread can be made, a task that
// needs one fails with an error, the process and "/health" stay up, and the
// sweeps go on: a Redis server that stops turns its broker red. Once threads
// can be made again, the same task succeeds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/zevu/program_harness.h"
#include "apps/zevu/testing/http_call.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/migrate/reseal.h"
#include "libs/store/repository/core.h"
#include "libs/store/sqlite.h"
#include "tests/peers/redis.h"
#include "tests/support/wait.h"

namespace zevu::thread_starts_peers_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;

store::model::Broker RedisRow(std::string name, int port) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "REDIS";
  b.Properties.map.emplace();
  b.Properties.Set("url", "127.0.0.1:" + std::to_string(port));
  b.Enabled = true;
  return b;
}

class ThreadStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-threads-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    auto db = store::DB::Open("sqlite", (dir_ / "data" / "zevu.db").string());
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_TRUE(store::ConfigureSQLite(*db));
    log::Logger logger;
    ASSERT_TRUE(store::migrate::Run(&*db, logger));
    auto codec = store::migrate::PreparePropertySealing(Context::Background(), *db, (dir_ / "data" / "zevu.db").string(),
                                                        logger);
    ASSERT_TRUE(codec) << codec.error().message();
    store::repository::BrokerRepository repo(*db, **codec, logger);
    for (auto b : {RedisRow("lost", lost_.port), RedisRow("kept", kept_.port)}) {
      ASSERT_TRUE(repo.Create(Context::Background(), b)) << b.Name;
    }
    ASSERT_TRUE(db->Close());
    ASSERT_EQ(peers::RunCommand({"redis-cli", "-p", std::to_string(kept_.port), "XGROUP", "CREATE", "orders", "g", "$",
                                 "MKSTREAM"})
                  .exit_code,
              0);
    program_ = std::make_unique<test::Program>(
        std::vector<std::string>{"-db-path", "data/zevu.db", "-workflow-db-path", "data/workflow.db", "-log-level",
                                 "info"},
        std::map<std::string, std::string>{{"SERVER_PORT", "0"},
                                           {"STATISTIC_INTERVAL", "1s"},
                                           {"LD_PRELOAD", ZEVU_THREAD_STARTS_PRELOAD},
                                           {"ZEVU_TEST_THREADS_FAIL_WHILE", no_threads_.string()}},
        dir_);
    port_ = static_cast<uint16_t>(test::ListeningPort(*program_, 120s));
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    fs::remove(no_threads_);
    if (program_) {
      program_->Signal(SIGTERM);
      program_->Wait(60s);
    }
    fs::remove_all(dir_);
  }

  Answer Do(const std::string& method, const std::string& target, const std::string& body = "") {
    return test::Call(port_, method, target, body);
  }
  // The broker's health as the sweeps left it ("" while it has none).
  std::string Health(const std::string& name) {
    json all = Do("GET", "/core/brokers").Json();
    if (!all.is_array()) return "";
    for (const json& b : all) {
      if (b.value("name", "") == name) return b.value("status", "");
    }
    return "";
  }
  // Three copies to the stream "orders" of the broker "kept": repeats run
  // on the backend's background jobs.
  Answer SendThree() {
    return Do("POST", "/core/redis/messages/kept/orders/g",
              R"({"type":"REDIS","payload":"tick","iteration":3,"interval":"PT0S"})");
  }
  int64_t Length() {
    peers::RunResult r = peers::RunCommand({"redis-cli", "-p", std::to_string(kept_.port), "XLEN", "orders"});
    return r.exit_code == 0 ? std::atoll(r.out.c_str()) : -1;
  }

  peers::Redis lost_ = peers::StartRedis();
  peers::Redis kept_ = peers::StartRedis();
  fs::path dir_;
  fs::path no_threads_ = fs::temp_directory_path() / ("zevu-no-threads-" + std::to_string(::getpid()));
  std::unique_ptr<test::Program> program_;
  uint16_t port_ = 0;
};

TEST_F(ThreadStarts, ATaskWithoutAThreadFailsAloneAndTheSweepsGoOn) {
  ASSERT_TRUE(test::WaitFor([&] { return Health("lost") == "RUNNING" && Health("kept") == "RUNNING"; }, 120s, 50ms))
      << Do("GET", "/core/brokers").body;

  std::ofstream(no_threads_).put('x');
  // The repeats need the background jobs' threads, made with the first
  // repeated send: the send's first copy goes, its repeats fail, with the
  // reason, and nothing else.
  const int64_t first = Length();
  Answer once = SendThree();
  EXPECT_EQ(once.status, 200) << once.body;
  EXPECT_TRUE(test::WaitFor(
      [&] {
        const std::string out = program_->Stdout() + program_->Stderr();
        const size_t at = out.find("redis send: repeats not started");
        return at != std::string::npos && out.find("Resource temporarily unavailable", at) != std::string::npos;
      },
      60s, 20ms))
      << program_->Stderr();
  EXPECT_EQ(Length(), first + 1);
  // The sweeps, each of which would check the two brokers on threads of its
  // own, go on: the server that stops turns its broker red.
  lost_.Stop();
  EXPECT_TRUE(test::WaitFor([&] { return Health("lost") == "ERROR"; }, 120s, 50ms)) << Do("GET", "/core/brokers").body;
  EXPECT_EQ(Health("kept"), "RUNNING");
  EXPECT_EQ(Do("GET", "/health").status, 200);

  fs::remove(no_threads_);
  const int64_t before = Length();
  Answer sent = SendThree();
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_TRUE(test::WaitFor([&] { return Length() == before + 3; }, 120s, 50ms)) << Length();

  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(120s), 0) << program_->Stderr();
  const std::string out = program_->Stdout() + program_->Stderr();
  EXPECT_NE(out.find("health sweep runs on fewer threads"), std::string::npos) << out;
  program_.reset();
}

}  // namespace
}  // namespace zevu::thread_starts_peers_test
