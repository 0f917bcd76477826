// Scenario runs per second and the engine's own cost per step.
//
// A 10-step scenario (steps one after another, SCRIPT and REST in turn)
// with no-op step executors runs through the scenario engine as the
// backend wires it: a durable instance per run, its history row in the
// workflow store (SQLite, WAL, synchronous NORMAL, the log checkpointed in
// the background, as start-up configures it) and a snapshot committed at
// every node change. The scenario records
// are an in-memory fake, so the main store's status writes are not in the
// figures.
//
//   1. Throughput: `concurrent` scenarios, each started again as soon as
//      its run has ended, for `seconds`; completed runs per second.
//   2. Cost per step: one run at a time. The executors stamp when each
//      step begins and ends; the time from one step's end to the next
//      step's beginning is the engine's cost of a step (the walk, the
//      finished node's snapshot, the next node's snapshot). Mean, p50 and
//      p99; what a run costs outside its steps.
//   3. The same with no run-state store (no snapshots): the walk alone.
//   4. The same executors called in a plain loop over the graph's nodes.
//   5. Where a snapshot's time goes: encoding the state graph, and the
//      store's save (the variables' and time's encoding plus the SQLite
//      statement and its commit).
//
// Goals: at least 500 completed runs per second, at most 100 µs of engine
// cost per step, every snapshot committed.
//
//   zevu_bench_scenario_runs [seconds (3)] [concurrent (64)]
//   zevu_bench_scenario_runs --runs N [concurrent (64)]   (exactly N runs, for bench/scenarios/instructions)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/store/sqlite.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/testing/graph_text.h"
#include "libs/workflow/store/schema.h"

namespace {

using namespace zevu;
using namespace zevu::workflow;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 10;

std::string TenSteps() {
  std::vector<std::string> nodes, edges;
  for (int i = 1; i <= kSteps; ++i) {
    nodes.push_back("n" + std::to_string(i) + (i % 2 == 1 ? ":SCRIPT" : ":REST"));
    if (i > 1) edges.push_back("n" + std::to_string(i - 1) + ">n" + std::to_string(i));
  }
  return engine::testing::Graph(nodes, edges);
}

int Die(const std::string& what) {
  std::fprintf(stderr, "zevu_bench_scenario_runs: %s\n", what.c_str());
  return 1;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Mean, p50 and p99 of a list of durations in µs.
struct Spread {
  double mean = 0, p50 = 0, p99 = 0, max = 0;
  std::size_t n = 0;
};
Spread SpreadOf(std::vector<double> v) {
  Spread s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  s.p50 = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  s.max = v.back();
  return s;
}

// The final status notices of the runs: when each scenario's run ended.
class Ends final : public engine::StatusNotifier {
 public:
  void ScenarioStatusChanged(std::int64_t scenario_id, const std::string&, std::string_view status, const std::string&,
                             const std::string& error) const override {
    if (status == engine::ScenarioStatus::kRunning) return;
    {
      std::lock_guard l(mu_);
      ended_[scenario_id] = std::string(status) + (error.empty() ? "" : ": " + error);
      count_++;
    }
    cv_.notify_all();
  }
  // Waits for the end of `scenario`'s run; its status ("DONE", ...).
  std::string Wait(std::int64_t scenario) const {
    std::unique_lock l(mu_);
    if (!cv_.wait_for(l, 60s, [&] { return ended_.contains(scenario); })) return "no end within 60 s";
    std::string out = ended_[scenario];
    ended_.erase(scenario);
    return out;
  }
  // Waits until `n` runs have ended in all.
  bool WaitCount(std::int64_t n) const {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 60s, [&] { return count_ >= n; });
  }
  std::int64_t Count() const {
    std::lock_guard l(mu_);
    return count_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::map<std::int64_t, std::string> ended_;
  mutable std::int64_t count_ = 0;
};

// The no-op step: when stamping, notes when it began and ended.
class NoopStep final : public engine::TaskExecutor {
 public:
  Result<int> Execute(const engine::StepCall&) const override {
    if (!stamping) return 0;
    Clock::time_point begin = Clock::now();
    stamps.push_back({begin, Clock::now()});
    return 0;
  }
  // Written by one run at a time: its steps follow one another.
  bool stamping = false;
  mutable std::vector<std::pair<Clock::time_point, Clock::time_point>> stamps;
};

// The run-state store, timed: how long each save takes and how many fail.
class TimedStates final : public engine::StateStore {
 public:
  explicit TimedStates(std::shared_ptr<engine::StateStore> inner) : inner_(std::move(inner)) {}
  Status Save(const Context& ctx, const engine::Snapshot& s) override {
    Clock::time_point t0 = Clock::now();
    Status r = inner_->Save(ctx, s);
    Clock::duration d = Clock::now() - t0;
    std::lock_guard l(mu_);
    saves_++;
    if (!r) failed_++;
    if (timing_) times_.push_back(Micros(d));
    last_ = s;
    return r;
  }
  Result<std::optional<engine::Snapshot>> Load(const Context& ctx, std::int64_t id) override {
    return inner_->Load(ctx, id);
  }
  Status Delete(const Context& ctx, std::int64_t id) override { return inner_->Delete(ctx, id); }
  Status Close() override { return inner_->Close(); }

  void Timing(bool on) {
    std::lock_guard l(mu_);
    timing_ = on;
    times_.clear();
  }
  std::vector<double> Times() {
    std::lock_guard l(mu_);
    return times_;
  }
  std::int64_t Saves() {
    std::lock_guard l(mu_);
    return saves_;
  }
  std::int64_t Failed() {
    std::lock_guard l(mu_);
    return failed_;
  }
  engine::Snapshot Last() {
    std::lock_guard l(mu_);
    return last_;
  }

 private:
  std::shared_ptr<engine::StateStore> inner_;
  std::mutex mu_;
  bool timing_ = false;
  std::vector<double> times_;
  std::int64_t saves_ = 0, failed_ = 0;
  engine::Snapshot last_;
};

// The engine as start-up wires it, over a workflow store of its own.
struct Backend {
  std::filesystem::path dir;
  std::optional<store::DB> db;
  std::shared_ptr<NoopStep> step = std::make_shared<NoopStep>();
  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
  std::atomic<std::int64_t> next_scenario{1};
  std::shared_ptr<scenarios::HistoryRepository> history;
  std::shared_ptr<TimedStates> states;
  std::shared_ptr<engine::Activities> activities;
  std::shared_ptr<engine::ScenarioEngine> eng;
  bool direct = false;  // runs call the run activity, without a durable instance
  Context worker = Context::Background().WithCancel();
  std::thread th;

  Status Open(const std::string& name, bool snapshots) {
    dir = std::filesystem::temp_directory_path() / ("zevu-runs-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ZEVU_ASSIGN_OR_RETURN(store::DB d, store::DB::Open("sqlite", (dir / "workflow.db").string()));
    db = d;
    ZEVU_RETURN_IF_ERROR(store::ConfigureSQLite(*db));
    ZEVU_RETURN_IF_ERROR(db->Exec(Context::Background(), "PRAGMA synchronous = NORMAL"));
    ZEVU_RETURN_IF_ERROR(db->CheckpointInBackground());
    ZEVU_RETURN_IF_ERROR(workflow_store::Migrate(*db));
    history = std::make_shared<scenarios::HistoryRepository>(*db);
    if (snapshots) states = std::make_shared<TimedStates>(std::make_shared<engine::SqliteStateStore>(*db));
    activities = std::make_shared<engine::Activities>(engine::RunServices{
        .executors = engine::Executors{{"REST", step}, {"SCRIPT", step}},
        .scenarios = std::make_shared<engine::testing::SameGraph>("bench", TenSteps()),
        .context_store = std::make_shared<context::Store>(),
        .history = history,
        .run_state = states,
        .notifier = ends,
    });
    ZEVU_ASSIGN_OR_RETURN(eng, engine::ScenarioEngine::New(*db, activities, std::nullopt));
    th = std::thread([this] { (void)eng->Start(worker); });
    return {};
  }

  // A run of a scenario that has not run before, to its final status (the
  // users' notice). Each run has a scenario of its own, as runs of one
  // scenario go one at a time.
  Status RunOnce() {
    const Context bg = Context::Background();
    const std::int64_t scenario = next_scenario++;
    if (direct) {
      ZEVU_RETURN_IF_ERROR(activities->RunScenario(bg, engine::ScenarioRunInput{.scenario_id = scenario}));
    } else {
      ZEVU_RETURN_IF_ERROR(eng->OnScenarioStarted(bg, scenario, false, "t"));
    }
    if (std::string end = ends->Wait(scenario); end != "DONE") return Fail("a run ended " + end);
    return {};
  }

  // Runs whose history row is not DONE, and snapshots left behind.
  std::pair<std::int64_t, std::int64_t> Leftovers() {
    const Context bg = Context::Background();
    auto open = db->QueryRow(bg, "SELECT COUNT(*) FROM scenario_runs_history WHERE state <> 'DONE'");
    auto snaps = db->QueryRow(bg, "SELECT COUNT(*) FROM scenario_run_metadata");
    return {open && *open ? (**open).Int(0) : -1, snaps && *snaps ? (**snaps).Int(0) : -1};
  }

  ~Backend() {
    worker.Cancel();
    if (th.joinable()) th.join();
    if (db) (void)db->Close();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

struct StepCosts {
  std::vector<double> gaps;      // one step's end to the next one's beginning
  std::vector<double> outside;   // a run's time outside its steps and their gaps
  std::vector<double> executor;  // time inside the executors, per step
  std::vector<double> run;       // whole runs
};

// One run at a time for `seconds`.
Result<StepCosts> MeasureSteps(Backend& b, double seconds) {
  StepCosts out;
  b.step->stamping = true;
  Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int i = 0; Clock::now() < end || i < 50; ++i) {
    b.step->stamps.clear();
    Clock::time_point t0 = Clock::now();
    ZEVU_RETURN_IF_ERROR(b.RunOnce());
    Clock::time_point t1 = Clock::now();
    const auto& s = b.step->stamps;
    if (s.size() != kSteps) return Fail("a run made " + std::to_string(s.size()) + " steps");
    if (i < 10) continue;  // warming up
    double inside = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
      out.executor.push_back(Micros(s[k].second - s[k].first));
      inside += Micros(s[k].second - s[k].first);
      if (k > 0) {
        out.gaps.push_back(Micros(s[k].first - s[k - 1].second));
        inside += out.gaps.back();
      }
    }
    out.run.push_back(Micros(t1 - t0));
    out.outside.push_back(Micros(t1 - t0) - inside);
  }
  b.step->stamping = false;
  return out;
}

// Keeps `concurrent` runs in flight, each end letting the next run start,
// while `more(started)` holds; then waits for the last of them. The runs
// that ended.
Result<std::int64_t> InFlight(Backend& b, int concurrent, const std::function<bool(std::int64_t)>& more) {
  const Context bg = Context::Background();
  const std::int64_t before = b.ends->Count();
  std::int64_t started = 0;
  while (more(started)) {
    if (!b.ends->WaitCount(before + started - concurrent + 1)) return Fail("runs stopped ending");
    ZEVU_RETURN_IF_ERROR(b.eng->OnScenarioStarted(bg, b.next_scenario++, false, "t"));
    started++;
  }
  if (!b.ends->WaitCount(before + started)) return Fail("runs stopped ending");
  return b.ends->Count() - before;
}

// "--runs N [concurrent (64)]": exactly N runs, `concurrent` in flight, and
// nothing else; for counting instructions per run (bench/scenarios/instructions
// runs it under callgrind with two counts and takes the difference).
int CountRuns(int argc, char** argv) {
  const std::int64_t n = argc > 2 ? std::atoll(argv[2]) : 0;
  const int concurrent = argc > 3 ? std::atoi(argv[3]) : 64;
  if (n < 1 || concurrent < 1) return Die("usage: zevu_bench_scenario_runs --runs N [concurrent]");
  Backend b;
  if (Status r = b.Open("count", true); !r) return Die(r.error().message());
  Result<std::int64_t> done = InFlight(b, concurrent, [&](std::int64_t started) { return started < n; });
  if (!done) return Die(done.error().message());
  std::pair<std::int64_t, std::int64_t> left = b.Leftovers();
  std::printf("runs %lld, snapshots saved %lld, failed %lld; runs not DONE %lld, snapshots left %lld\n",
              static_cast<long long>(*done), static_cast<long long>(b.states->Saves()),
              static_cast<long long>(b.states->Failed()), static_cast<long long>(left.first),
              static_cast<long long>(left.second));
  return *done == n && b.states->Failed() == 0 && left.first == 0 && left.second == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--runs") return CountRuns(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int concurrent = argc > 2 ? std::atoi(argv[2]) : 64;
  if (seconds <= 0 || concurrent < 1) return Die("usage: zevu_bench_scenario_runs [seconds] [concurrent]");
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf(
      "scenario engine: a %d-step scenario, no-op executors, workflow store SQLite (WAL, checkpoints in the background, synchronous "
      "NORMAL), a snapshot committed at every node change; %u cores, load average %s\n\n",
      kSteps, std::thread::hardware_concurrency(), load.substr(0, load.find(' ')).c_str());

  // 1. Throughput.
  double rate = 0;
  std::int64_t runs_done = 0, saves = 0, failed_saves = 0;
  std::pair<std::int64_t, std::int64_t> left;
  store::DB::WriteCounts writes;
  {
    Backend b;
    if (Status r = b.Open("throughput", true); !r) return Die(r.error().message());
    for (int i = 0; i < concurrent; ++i) {
      if (Status r = b.RunOnce(); !r) return Die(r.error().message());  // warming up
    }
    const store::DB::WriteCounts before = b.db->Writes();
    Clock::time_point t0 = Clock::now();
    const Clock::time_point until =
        t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Result<std::int64_t> done = InFlight(b, concurrent, [&](std::int64_t) { return Clock::now() < until; });
    if (!done) return Die(done.error().message());
    double took = std::chrono::duration<double>(Clock::now() - t0).count();
    runs_done = *done;
    rate = static_cast<double>(*done) / took;
    saves = b.states->Saves();
    failed_saves = b.states->Failed();
    left = b.Leftovers();
    writes = b.db->Writes();
    writes.writes -= before.writes;
    writes.groups -= before.groups;
    writes.writing -= before.writing;
  }
  std::printf("1. throughput, %d runs in flight (a run starts as one ends), %.1f s:\n", concurrent, seconds);
  std::printf("   %.0f completed runs/s (%lld runs); goal 500/s: %.2fx the goal\n", rate,
              static_cast<long long>(runs_done), rate / 500);
  std::printf("   snapshots saved %lld, failed %lld; runs not DONE %lld, snapshots left %lld\n",
              static_cast<long long>(saves), static_cast<long long>(failed_saves), static_cast<long long>(left.first),
              static_cast<long long>(left.second));
  std::printf(
      "   the workflow store's writes: %lld in %lld commits (%.1f a commit, %.1f commits a run), a commit %.0f µs "
      "mean; the store busy writing %.0f%% of the time\n",
      static_cast<long long>(writes.writes), static_cast<long long>(writes.groups),
      writes.groups > 0 ? static_cast<double>(writes.writes) / static_cast<double>(writes.groups) : 0.0,
      runs_done > 0 ? static_cast<double>(writes.groups) / static_cast<double>(runs_done) : 0.0,
      writes.groups > 0 ? Micros(writes.writing) / static_cast<double>(writes.groups) : 0.0,
      100 * Micros(writes.writing) / (runs_done / rate * 1e6));
  std::printf(
      "   for scale (quoted, not measured here): a local Temporal completes tens of workflows/s, one Zeebe "
      "partition about 100 instances/s\n\n");

  // 2. Cost per step, with snapshots.
  StepCosts with;
  double save_per_step = 0;
  Spread save_spread;
  engine::Snapshot sample;
  {
    Backend b;
    if (Status r = b.Open("steps", true); !r) return Die(r.error().message());
    b.states->Timing(true);
    std::int64_t before = b.states->Saves();
    auto c = MeasureSteps(b, seconds);
    if (!c) return Die(c.error().message());
    with = std::move(*c);
    save_per_step = static_cast<double>(b.states->Saves() - before) / static_cast<double>(with.run.size() + 10) /
                    static_cast<double>(kSteps);
    save_spread = SpreadOf(b.states->Times());
    sample = b.states->Last();
    if (b.states->Failed() > 0) return Die("snapshots failed to save");
  }
  StepCosts direct;
  {
    Backend b;
    if (Status r = b.Open("direct", true); !r) return Die(r.error().message());
    b.direct = true;
    auto c = MeasureSteps(b, seconds);
    if (!c) return Die(c.error().message());
    direct = std::move(*c);
  }
  // 3. Without snapshots.
  StepCosts without;
  {
    Backend b;
    if (Status r = b.Open("walk", false); !r) return Die(r.error().message());
    auto c = MeasureSteps(b, seconds);
    if (!c) return Die(c.error().message());
    without = std::move(*c);
  }
  // 4. The plain loop.
  double loop_step = 0;
  {
    auto step = std::make_shared<NoopStep>();
    engine::Executors ex{{"REST", step}, {"SCRIPT", step}};
    engine::Snapshot g;
    g.initial_graph = TenSteps();
    auto graph = engine::Snapshot::Schema(&g);
    if (!graph || !*graph) return Die("the graph does not parse");
    const std::vector<api::BpmnNodeDto>& nodes = *(**graph).nodes;
    const Context ctx = Context::Background();
    engine::RunScope scope{.scenario_id = 1};
    struct NoChild final : engine::ScenarioRunner {
      Result<engine::ChildRun> RunChild(const Context&, std::int64_t, const vars::Variables&) const override {
        return Fail("none");
      }
    } runner;
    step->stamping = true;
    std::int64_t calls = 0;
    Clock::time_point t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::duration<double>(seconds / 3)) {
      step->stamps.clear();
      for (const api::BpmnNodeDto& n : nodes) {
        const engine::TaskExecutor* e = ex.For(n.type->str());
        Result<int> r = e->Execute(
            engine::StepCall{.ctx = ctx, .scope = scope, .node = n, .graph_text = g.initial_graph, .runner = runner});
        if (!r) return Die(r.error().message());
        calls++;
      }
    }
    loop_step = Micros(Clock::now() - t0) / static_cast<double>(calls);
  }
  // 5. A snapshot's parts.
  double encode_graph = 0, encode_args = 0;
  {
    engine::GraphState state = engine::Snapshot::Graph(&sample);
    constexpr int kRounds = 20000;
    Clock::time_point t0 = Clock::now();
    std::size_t size = 0;
    for (int i = 0; i < kRounds; ++i) size += engine::EncodeGraphState(state).size();
    encode_graph = Micros(Clock::now() - t0) / kRounds;
    t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) size += engine::RunStateRowOf(sample)->variables.size();
    encode_args = Micros(Clock::now() - t0) / kRounds;
    if (size == 0) return Die("empty snapshots");
  }

  Spread gw = SpreadOf(with.gaps), go = SpreadOf(without.gaps), ex = SpreadOf(with.executor);
  Spread ow = SpreadOf(with.outside), oo = SpreadOf(without.outside), rw = SpreadOf(with.run);
  Spread od = SpreadOf(direct.outside);
  std::printf("2. engine cost per step, one run at a time (%zu steps):\n", gw.n);
  std::printf("   with snapshots:    mean %6.1f µs  p50 %6.1f  p99 %7.1f  max %7.1f; goal 100 µs: %.2fx the goal\n",
              gw.mean, gw.p50, gw.p99, gw.max, gw.mean / 100);
  std::printf("3. without snapshots: mean %6.1f µs  p50 %6.1f  p99 %7.1f  (the walk alone)\n", go.mean, go.p50, go.p99);
  std::printf(
      "4. plain loop over the same executors: %.3f µs a step (inside the walk %.3f µs); the engine's cost "
      "a step is %.0fx a plain call\n",
      loop_step, ex.mean, gw.mean / loop_step);
  std::printf(
      "5. a snapshot: %.2f saves a step; a save %.1f µs mean, p99 %.1f µs (of that encoding the variables "
      "and time %.1f µs, the rest the SQLite statement and commit); encoding the state graph (%zu bytes; the "
      "graph %zu) %.1f µs\n",
      save_per_step, save_spread.mean, save_spread.p99, encode_args, sample.state_graph.size(),
      sample.initial_graph.size(), encode_graph);
  std::printf("   a step's cost: snapshots %.1f µs (%.0f%%), the walk and its tracker %.1f µs\n", gw.mean - go.mean,
              100 * (gw.mean - go.mean) / gw.mean, go.mean);
  std::printf(
      "   a run outside its steps, to its final status: %.0f µs mean, p50 %.0f, p99 %.0f (without snapshots "
      "%.0f; the run activity called without a durable instance %.0f, p50 %.0f); whole run %.0f µs mean\n",
      ow.mean, ow.p50, ow.p99, oo.mean, od.mean, od.p50, rw.mean);
  std::printf(
      "   outside the steps a run writes its durable instance and claim, the run's history row with its "
      "first snapshot, its end with the snapshot's deletion, and its instance's end with its activity; it "
      "runs on a task of the instance pool\n");
  return 0;
}
