// Scenario runs as a user meets them, through the running backend
// (build/bin/zevu on a loopback port) and its interface only: what many
// waiting branches hold, and what becomes of a start when the process is
// killed before the run's first step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/program_harness.h"
#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/recording_server.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using zevu::test::Call;
using zevu::test::Program;
using zevu::test::WaitFor;

// The threads of process `pid` now.
int Threads(pid_t pid) {
  int n = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

// How many threads of process `pid` bear each name, as one line.
std::string ThreadNames(pid_t pid) {
  std::map<std::string, int> names;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      std::getline(std::ifstream(tasks + "/" + e->d_name + "/comm"), name);
      names[name]++;
    }
    closedir(d);
  }
  std::string out;
  for (const auto& [name, n] : names) out += name + " " + std::to_string(n) + ", ";
  return out;
}

// A store file of a backend, for what the test writes or reads beside it.
class StoreFile {
 public:
  explicit StoreFile(const fs::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    sqlite3_busy_timeout(db_, 30000);
  }
  ~StoreFile() { sqlite3_close(db_); }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // The first column of every row of `sql` with `args` bound as texts.
  std::vector<std::string> Texts(const std::string& sql, const std::vector<std::string>& args = {}) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].data(), static_cast<int>(args[i].size()),
                        SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return out;
  }
  std::string Text(const std::string& sql, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = Texts(sql, args);
    return all.empty() ? "" : all.front();
  }
  // A scenario of the default user with `graph`; its id.
  std::int64_t Scenario(const std::string& name, const std::string& graph) {
    Texts(
        "INSERT INTO scenarios (name, user_id, author_id, status, creation_date, bpmn_process) "
        "SELECT ?, id, id, 'CREATED', '2024-05-01 10:00:00', ? FROM users ORDER BY id LIMIT 1",
        {name, graph});
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

json Node(const std::string& uuid, const std::string& type, json props = nullptr) {
  json n = {{"uuid", uuid}, {"type", type}};
  if (!props.is_null()) {
    props["type"] = type;
    n["properties"] = std::move(props);
  }
  return n;
}

class ScenarioProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zevu-scenario-program-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start(const std::string& data, std::map<std::string, std::string> env = {},
                                 const std::string& level = "warn") {
    env["SERVER_PORT"] = "0";
    return std::make_unique<Program>(std::vector<std::string>{"-db-path", data + "/zevu.db", "-workflow-db-path",
                                                              data + "/workflow.db", "-log-level", level},
                                     env, dir_);
  }
  // The port of a started backend once "/health" answers 200; 0 on failure.
  static int Up(Program& p) {
    int port = zevu::test::ListeningPort(p, 120s);
    if (port == 0) return 0;
    if (!zevu::test::WaitHealthy(p, port).starts_with("HTTP/1.1 200")) return 0;
    return port;
  }
  static void Stop(Program& p) {
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(120s), 0) << p.Stderr();
  }
  // A backend started and stopped once over `data`, so that its stores
  // exist.
  void Prepare(const std::string& data) {
    auto p = Start(data);
    ASSERT_NE(Up(*p), 0) << p->Stderr();
    Stop(*p);
  }
  fs::path dir_;
};

// "/health" answers 200 within a minute. Its store probe has 2 s, which one
// write of a run's 10,000 branches can outlast on a loaded machine (503 then,
// asked again); a backend whose threads are all taken answers nothing.
bool Healthy(int port) {
  return WaitFor([&] { return zevu::test::HttpGet(port, "/health", 10s).starts_with("HTTP/1.1 200"); }, 60s);
}

// A parallel gateway into 10,000 timers, and 100 such runs at once: the
// branches wait on timers, not on threads, so the backend keeps about the
// threads it has idle and "/health" stays served. Runs past the bound of
// all runs' branches end with that bound's text, as any refused graph
// does; the others wait until stopped.
TEST_F(ScenarioProgram, TenThousandTimerBranchesAndAHundredSuchRunsKeepTheThreadsNearIdle) {
  constexpr int kBranches = 10000, kRuns = 100;
  ASSERT_NO_FATAL_FAILURE(Prepare("d"));
  json nodes = json::array({Node("fork", "PARALLEL_GATEWAY")});
  json edges = json::array();
  for (int i = 0; i < kBranches; ++i) {
    const std::string t = "t" + std::to_string(i);
    nodes.push_back(Node(t, "TIMER", {{"duration", "PT600S"}}));
    edges.push_back({{"sourceRef", "fork"}, {"targetRef", t}});
  }
  const std::string graph = json{{"nodes", nodes}, {"edges", edges}}.dump();
  std::vector<std::int64_t> ids;
  {
    StoreFile main(dir_ / "d" / "zevu.db");
    for (int i = 0; i < kRuns; ++i) ids.push_back(main.Scenario("wide " + std::to_string(i), graph));
  }
  auto p = Start("d");
  const int port = Up(*p);
  ASSERT_NE(port, 0) << p->Stderr();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Healthy(port));
  const int idle = Threads(p->pid());
  StoreFile main(dir_ / "d" / "zevu.db");
  StoreFile workflow(dir_ / "d" / "workflow.db");
  auto status = [&](std::int64_t id) {
    return main.Text("SELECT status FROM scenarios WHERE id = ?", {std::to_string(id)});
  };
  // Timers waiting in the run's latest snapshot.
  auto waiting = [&](std::int64_t id) {
    std::string n = workflow.Text(
        "SELECT (length(m.state_graph) - length(replace(m.state_graph, '\"TIMER\",\"state\":\"RUNNING\"', ''))) / "
        "length('\"TIMER\",\"state\":\"RUNNING\"') FROM scenario_run_metadata m JOIN scenario_runs_history h ON "
        "h.id = m.scenario_runs_history_id WHERE h.scenario_id = ? ORDER BY h.id DESC LIMIT 1",
        {std::to_string(id)});
    return n.empty() ? 0 : std::stoi(n);
  };
  int most = idle;
  std::string at_most = ThreadNames(p->pid());
  const std::string at_idle = at_most;
  auto watch = [&] {
    if (int now = Threads(p->pid()); now > most) {
      most = now;
      at_most = ThreadNames(p->pid());
    }
    return most;
  };

  // One run first.
  ASSERT_EQ(Call(port, "POST", "/core/scenarios/runs/" + std::to_string(ids[0]) + "?fresh=true").status, 200);
  ASSERT_TRUE(WaitFor(
      [&] {
        watch();
        return waiting(ids[0]) == kBranches;
      },
      600s, 100ms))
      << "timers waiting: " << waiting(ids[0]) << "\n"
      << p->Stderr();
  EXPECT_LE(watch(), idle + 50) << "idle " << idle << ": " << at_idle << "\nthe most: " << at_most;
  EXPECT_TRUE(Healthy(port));

  // Then the others, started by a few users at a time: the runs, not the
  // requests, are what is counted.
  std::vector<std::thread> starts;
  std::atomic<int> answered{0};
  std::atomic<size_t> next{1};
  for (int c = 0; c < 4; ++c) {
    starts.emplace_back([&] {
      for (size_t i; (i = next++) < ids.size();) {
        const std::string target = "/core/scenarios/runs/" + std::to_string(ids[i]) + "?fresh=true";
        if (Call(port, "POST", target).status == 200) ++answered;
      }
    });
  }
  for (std::thread& t : starts) t.join();
  EXPECT_EQ(answered.load(), kRuns - 1);
  int walking = 0, refused = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        watch();
        EXPECT_TRUE(Healthy(port));
        walking = refused = 0;
        for (std::int64_t id : ids) {
          std::string s = status(id);
          if (s == "ERROR") ++refused;
          if (s == "RUNNING" && waiting(id) == kBranches) ++walking;
        }
        return walking + refused == kRuns;
      },
      900s, 500ms))
      << walking << " walking, " << refused << " refused\n"
      << p->Stderr();
  EXPECT_EQ(walking, 10) << "all runs together hold 100,000 branches at most";
  EXPECT_LE(most, idle + 50) << "the most threads seen while " << walking * kBranches << " timers waited; idle "
                             << idle << ": " << at_idle << "\nthe most: " << at_most;
  std::printf("threads: %d idle, at most %d while %d runs of %d timers waited (%d refused)\n", idle, most, walking,
              kBranches, refused);
  EXPECT_NE(p->Stderr().find("parallel branches in all runs at once"), std::string::npos)
      << "a refused run says why";

  for (std::int64_t id : ids) {
    if (status(id) == "RUNNING") EXPECT_EQ(Call(port, "POST", "/core/scenarios/stop/" + std::to_string(id)).status, 200);
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        for (std::int64_t id : ids) {
          if (status(id) == "RUNNING") return false;
        }
        return true;
      },
      300s, 100ms));
  EXPECT_TRUE(Healthy(port));
  Stop(*p);
}

// A start cut short by SIGKILL at every store write between its request
// and its run's first step (testing/cut_start.cc counts the writes from the
// moment the test is about to send the request): once the backend is
// started again, a start that was answered 200 is not lost. Either its run
// had not begun and runs by itself, or its run had begun and the next
// start resumes it; its first step (a REST step to a server of the test)
// runs once, never twice.
TEST_F(ScenarioProgram, AStartCutShortBeforeItsFirstStepIsNotLost) {
  const std::string cutter = ZEVU_CUT_START;
  zevu::test::RecordingServer rec;
  std::int64_t scenario = 0;
  {
    ASSERT_NO_FATAL_FAILURE(Prepare("template"));
    auto p = Start("template");
    const int port = Up(*p);
    ASSERT_NE(port, 0) << p->Stderr();
    zevu::test::Answer collection = Call(port, "POST", "/core/api/collections", json{{"name", "cut"}}.dump());
    ASSERT_EQ(collection.status, 200) << collection.body;
    const std::int64_t cid = collection.Json().value("id", std::int64_t{0});
    zevu::test::Answer request =
        Call(port, "POST", "/core/api/requests/" + std::to_string(cid),
             json{{"type", "REQUEST"}, {"protocol", "HTTP"}, {"name", "first"}, {"method", "GET"},
                  {"url", rec.Url("/first")}}
                 .dump());
    ASSERT_EQ(request.status, 200) << request.body;
    const std::int64_t rid = request.Json().value("id", std::int64_t{0});
    json graph = {{"nodes", {Node("first", "REST", {{"requestId", rid}, {"collectionId", cid}})}},
                  {"edges", json::array()}};
    StoreFile main(dir_ / "template" / "zevu.db");
    scenario = main.Scenario("cut", graph.dump());
    Stop(*p);
  }
  const std::string start = "/core/scenarios/runs/" + std::to_string(scenario);
  auto copy = [&](const std::string& to) {
    fs::remove_all(dir_ / to);
    fs::copy(dir_ / "template", dir_ / to, fs::copy_options::recursive);
  };

  // How many writes come between the request and the first step.
  std::int64_t writes = 0;
  {
    copy("measure");
    const fs::path trigger = dir_ / "trigger-measure", count = dir_ / "count-measure";
    auto p = Start("measure", {{"LD_PRELOAD", cutter},
                               {"ZEVU_TEST_COUNT_AFTER", trigger.string()},
                               {"ZEVU_TEST_STEP_COUNT", count.string()}});
    const int port = Up(*p);
    ASSERT_NE(port, 0) << p->Stderr();
    // Counted as the first step comes, while the run waits for its answer:
    // the writes after it (its end) are not the start's.
    std::atomic<std::int64_t> at_first{0};
    rec.OnRequest([&](const std::string& target) {
      if (target != "/first" || at_first.load() != 0) return;
      std::int64_t n = 0;
      std::ifstream(count) >> n;
      at_first = n;
    });
    std::ofstream(trigger).put('x');
    ASSERT_EQ(Call(port, "POST", start).status, 200);
    ASSERT_TRUE(rec.WaitFor("/first", 1, 120s)) << p->Stderr();
    rec.OnRequest(nullptr);
    writes = at_first.load();
    Stop(*p);
    fs::remove_all(dir_ / "measure");
  }
  ASSERT_GT(writes, 3) << "the instance (with its claim), the run's row with its snapshot, its status and the first "
                          "step's start";
  std::printf("writes between the request and the first step: %lld\n", static_cast<long long>(writes));

  for (std::int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("cut at write " + std::to_string(n) + " of " + std::to_string(writes));
    const std::string data = "cut" + std::to_string(n);
    copy(data);
    const int before = rec.Count("/first");
    const fs::path trigger = dir_ / ("trigger-" + data);
    bool accepted = false;
    {
      auto p = Start(data, {{"LD_PRELOAD", cutter},
                            {"ZEVU_TEST_COUNT_AFTER", trigger.string()},
                            {"ZEVU_TEST_CUT_AT", std::to_string(n)}});
      const int port = Up(*p);
      ASSERT_NE(port, 0) << p->Stderr();
      std::ofstream(trigger).put('x');
      accepted = Call(port, "POST", start).status == 200;
      ASSERT_EQ(p->Wait(120s), 128 + SIGKILL) << p->Stderr();
    }
    auto p = Start(data);
    const int port = Up(*p);
    ASSERT_NE(port, 0) << p->Stderr();
    StoreFile main(dir_ / data / "zevu.db");
    StoreFile workflow(dir_ / data / "workflow.db");
    auto latest = [&] {
      return workflow.Text("SELECT state FROM scenario_runs_history WHERE scenario_id = ? ORDER BY id DESC LIMIT 1",
                           {std::to_string(scenario)});
    };
    if (accepted) {
      // It runs by itself, or it is there to be resumed.
      bool ran = WaitFor([&] { return rec.Count("/first") > before || latest() == "TERMINATED"; }, 120s, 20ms);
      ASSERT_TRUE(ran) << "the start is lost: latest run " << latest() << "\n" << p->Stderr();
      if (rec.Count("/first") == before) {
        zevu::test::Answer resumed = Call(port, "POST", start);
        ASSERT_EQ(resumed.status, 200) << resumed.body;
        EXPECT_TRUE(resumed.Json().contains("recoveredRunId")) << resumed.body;
      }
      ASSERT_TRUE(rec.WaitFor("/first", before + 1, 120s)) << p->Stderr();
    }
    // The run ends (or stays cut off, when nothing had been accepted), and
    // its first step ran at most once.
    ASSERT_TRUE(WaitFor(
        [&] {
          std::string s = latest();
          return s != "STARTED";
        },
        120s, 20ms))
        << p->Stderr();
    if (accepted) {
      EXPECT_EQ(latest(), "DONE");
      EXPECT_EQ(rec.Count("/first"), before + 1);
    }
    EXPECT_LE(rec.Count("/first"), before + 1) << "the first step ran twice";
    Stop(*p);
    fs::remove_all(dir_ / data);
  }
}

}  // namespace
