// The fault run of the scenario engine: many concurrent runs of a 20-step
// scenario, the backend killed with SIGKILL at a random moment again and
// again, every interrupted run resumed after each restart, then counted.
//
// The scenario has a parallel fork and join, a one-second timer, an
// inclusive split and join (two of three branches taken) and a loop of
// three rounds. Its steps are fake executors that take 100 to 400 ms and
// append each execution to a file before they work, so an execution cut
// off by a kill is counted too.
//
// The driver starts the backend (this program, "serve"), waits until it
// has started or resumed every run, kills it after a random time, waits a
// random down time (so that timers fall due while it is down) and starts
// it again; after the last kill it lets the runs finish. Each start does
// what the backend's start-up does (runs left in progress are marked
// TERMINATED, leftover durable instances abandoned) and then resumes every
// TERMINATED run from its snapshot, as a user would; a run whose first
// row was never written (killed before it began) is started again.
//
// Printed: per restart, how the runs stood (finished, terminated with a
// snapshot, anything else); at the end the runs lost (not finished), the
// step executions repeated beyond what the graph asks for that no kill
// explains (a step whose snapshot recorded it finished never runs again),
// the steps that ran again because they were running at a kill (the run's
// state and the log say so), the steps skipped, joins resumed with some
// branches arrived, timers that fell due while the backend was down and
// whether they fired at once and once, and for reference how many
// executions a runner that restarts unfinished runs from their first step
// would have repeated. Goal: 0 lost, 0 repeated, 0 skipped, no join early.
//
//   zevu_bench_scenario_fault [runs (100)] [kills (10)] [seed]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/sqlite.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/run.h"
#include "libs/workflow/engine/scenario_engine.h"
#include "libs/workflow/engine/sqlite_state.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/testing/graph_text.h"
#include "libs/workflow/store/schema.h"

extern char** environ;

namespace {

using namespace zevu;
using namespace zevu::workflow;
using namespace std::chrono_literals;

constexpr auto kTimer = 1s;

std::string ScenarioGraph() {
  return engine::testing::Graph(
      {"s1:SCRIPT",
       "s2:REST",
       "p:PARALLEL_GATEWAY",
       "a1:REST",
       "a2:SCRIPT",
       "a3:REST",
       "b1:SCRIPT",
       "b2:REST",
       "pj:PARALLEL_GATEWAY",
       "t:TIMER:PT1S",
       "s3:SCRIPT",
       "i:INCLUSIVE_GATEWAY",
       "c1:REST",
       "c2:SCRIPT",
       "d1:REST",
       "e1:SCRIPT",
       "ij:INCLUSIVE_GATEWAY",
       "loop:SCRIPT",
       "x:EXCLUSIVE_GATEWAY",
       "s4:REST",
       "s5:SCRIPT",
       "s6:REST",
       "s7:SCRIPT",
       "s8:REST",
       "s9:SCRIPT",
       "s10:REST"},
      {"s1>s2",  "s2>p",         "p>a1",      "p>b1",      "a1>a2",      "a2>a3", "a3>pj", "b1>b2", "b2>pj", "pj>t",
       "t>s3",   "s3>i",         "i>c1?true", "i>d1?true", "i>e1?false", "c1>c2", "c2>ij", "d1>ij", "e1>ij", "ij>loop",
       "loop>x", "x>loop?i < 3", "x>s4",      "s4>s5",     "s5>s6",      "s6>s7", "s7>s8", "s8>s9", "s9>s10"});
}

// How often each step runs in a run that is never interrupted.
int Expected(const std::string& node) {
  if (node == "e1") return 0;
  if (node == "loop") return 3;
  return 1;
}
const std::vector<std::string> kSteps = {"s1", "s2", "a1", "a2",   "a3", "b1", "b2", "s3", "c1", "c2",
                                         "d1", "e1", "s4", "loop", "s5", "s6", "s7", "s8", "s9", "s10"};

std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int Die(const std::string& what) {
  std::fprintf(stderr, "zevu_bench_scenario_fault: %s\n", what.c_str());
  return 1;
}

// ---- The backend --------------------------------------------------------

// Appends one line to a file opened for appending; one write() a line, so
// lines of parallel steps never mix and a kill leaves whole lines.
class Lines {
 public:
  explicit Lines(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
  bool ok() const { return fd_ >= 0; }
  void Put(const std::string& line) const {
    std::string l = line + "\n";
    (void)!::write(fd_, l.data(), l.size());
  }

 private:
  int fd_;
};

class Steps final : public engine::TaskExecutor {
 public:
  Steps(const Lines& out, int gen, std::shared_ptr<context::Store> store) : out_(out), gen_(gen), store_(store) {}
  Result<int> Execute(const engine::StepCall& call) const override {
    const std::string node = call.node.uuid.value_or("");
    const std::int64_t id = call.scope.scenario_id;
    out_.Put("x " + std::to_string(gen_) + " " + std::to_string(id) + " " + node + " " + std::to_string(NowMicros()));
    thread_local std::mt19937 rnd(std::random_device{}());
    if (!call.ctx.SleepFor(std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 400)(rnd)))) {
      return std::unexpected(call.ctx.Err().value_or(Error(kErrCanceled)));
    }
    if (node == "loop") {
      std::int64_t n = 0;
      if (auto vars = store_->GetContextMap(id); vars && vars->count("i") && vars->at("i").is_number()) {
        n = static_cast<std::int64_t>(vars->at("i").as_double());
      }
      store_->MergeVariables(id, vars::Variables{{"i", vars::Value(n + 1)}});
    }
    return 0;
  }

 private:
  const Lines& out_;
  const int gen_;
  std::shared_ptr<context::Store> store_;
};

Result<store::DB> OpenStore(const std::filesystem::path& dir) {
  ZEVU_ASSIGN_OR_RETURN(store::DB db, store::DB::Open("sqlite", (dir / "workflow.db").string()));
  ZEVU_RETURN_IF_ERROR(store::ConfigureSQLite(db));
  ZEVU_RETURN_IF_ERROR(db.Exec(Context::Background(), "PRAGMA synchronous = NORMAL"));
  ZEVU_RETURN_IF_ERROR(db.CheckpointInBackground());
  ZEVU_RETURN_IF_ERROR(workflow_store::Migrate(db));
  return db;
}

int Serve(const std::filesystem::path& dir, int gen, int runs, bool last) {
  const Context bg = Context::Background();
  auto db = OpenStore(dir);
  if (!db) return Die(db.error().message());
  auto history = std::make_shared<scenarios::HistoryRepository>(*db);
  (void)history->MarkInterrupted(bg);  // as start-up does
  auto states = std::make_shared<engine::SqliteStateStore>(*db);
  auto contexts = std::make_shared<context::Store>();
  Lines events(dir / "events"), executions(dir / "executions");
  if (!events.ok() || !executions.ok()) return Die("cannot open the record files");
  auto steps = std::make_shared<Steps>(executions, gen, contexts);
  auto activities = std::make_shared<engine::Activities>(engine::RunServices{
      .executors = engine::Executors{{"REST", steps}, {"SCRIPT", steps}},
      .scenarios = std::make_shared<engine::testing::SameGraph>("fault", ScenarioGraph()),
      .context_store = contexts,
      .history = history,
      .run_state = states,
  });
  durable::Orchestrator::Options opts;
  opts.poll_interval = 50ms;
  auto made = engine::ScenarioEngine::New(*db, activities, std::nullopt, opts);
  if (!made) return Die(made.error().message());
  std::shared_ptr<engine::ScenarioEngine> eng = *made;
  Context worker = bg.WithTimeout(10min);  // bounded, should the driver be gone
  std::thread th([&] { (void)eng->Start(worker); });

  const std::string g = std::to_string(gen);
  for (int s = 1; s <= runs; ++s) {
    const std::string sid = std::to_string(s);
    auto latest = history->Latest(bg, s);
    if (!latest) return Die(latest.error().message());
    if (!*latest) {
      events.Put("begin " + g + " " + sid);
      if (auto r = eng->OnScenarioStarted(bg, s, false, "t"); !r) return Die(r.error().message());
      continue;
    }
    const engine::RunRow& row = **latest;
    if (row.state == "DONE") {
      events.Put("done " + g + " " + sid);
      continue;
    }
    auto snap = row.state == "TERMINATED" ? states->Load(bg, row.id) : Result<std::optional<engine::Snapshot>>();
    if (row.state != "TERMINATED" || !snap || !*snap) {
      events.Put("bad " + g + " " + sid + " " + row.state + (row.state == "TERMINATED" ? "-without-snapshot" : ""));
      continue;
    }
    engine::GraphState state = engine::Snapshot::Graph(&**snap);
    if (state.walk) {
      for (const engine::WalkStrand& st : state.walk->strands) {
        if (st.after) continue;
        for (const engine::NodeStatus& n : state.nodes) {
          if (n.uuid != st.node || n.state != "RUNNING") continue;
          if (n.type == "TIMER") {
            auto started = json::Time::Parse(n.started_at);
            if (started && started->ToSys() + kTimer <= std::chrono::system_clock::now()) {
              events.Put("due " + g + " " + sid + " " + std::to_string(NowMicros()));
            }
          } else if (!n.type.ends_with("_GATEWAY")) {
            events.Put("rerun " + g + " " + sid + " " + n.uuid);
          }
        }
      }
      for (const engine::WalkJoin& j : state.walk->joins) {
        if (j.arrived > 0) events.Put("join " + g + " " + sid + " " + j.join);
      }
    }
    events.Put("resume " + g + " " + sid);
    if (auto r = eng->OnScenarioRecover(bg, s, row.id, "t"); !r) return Die(r.error().message());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (!last) {
    th.join();  // the driver kills the process before
    return Die("not killed");
  }
  // The last start: until every run has finished (bounded: a join that
  // waits for a branch that already arrived would wait for ever).
  const auto give_up = std::chrono::steady_clock::now() + 2min;
  for (;;) {
    int open = 0;
    for (int s = 1; s <= runs; ++s) {
      auto latest = history->Latest(bg, s);
      if (!latest || !*latest || (*latest)->state == "STARTED") open++;
    }
    if (open == 0 || worker.Err() || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(50ms);
  }
  worker.Cancel();
  th.join();
  std::printf("finished\n");
  std::fflush(stdout);
  return 0;
}

// ---- The driver ---------------------------------------------------------

struct Child {
  pid_t pid = 0;
  FILE* out = nullptr;
};

Result<Child> Spawn(const std::string& self, const std::filesystem::path& dir, int gen, int runs, bool last) {
  int fds[2];
  if (pipe(fds) != 0) return Fail("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> a = {
      self, "serve", dir.string(), std::to_string(gen), std::to_string(runs), last ? "last" : "killed"};
  std::vector<char*> argv;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  Child c;
  int rc = posix_spawn(&c.pid, self.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) return Fail("spawn the backend");
  c.out = fdopen(fds[0], "r");
  return c;
}

bool ReadLine(Child& c, const std::string& want) {
  char buf[256];
  while (std::fgets(buf, sizeof buf, c.out) != nullptr) {
    if (std::string(buf) == want + "\n") return true;
  }
  return false;
}

struct Execution {
  int gen;
  std::int64_t scenario;
  std::string node;
  std::int64_t at;
};

std::vector<std::vector<std::string>> Words(const std::filesystem::path& p) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string x; ws >> x;) w.push_back(x);
    if (!w.empty()) out.push_back(std::move(w));
  }
  return out;
}

int Drive(const std::string& self, int runs, int kills, unsigned seed) {
  std::mt19937 rnd(seed);
  auto dir = std::filesystem::temp_directory_path() / ("zevu-fault-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::printf(
      "fault run: %d concurrent runs of a 20-step scenario (parallel and inclusive joins, a 1 s timer, "
      "a loop of 3), %d kills with SIGKILL, seed %u\n",
      runs, kills, seed);
  for (int gen = 0; gen <= kills; ++gen) {
    const bool last = gen == kills;
    auto c = Spawn(self, dir, gen, runs, last);
    if (!c) return Die(c.error().message());
    if (!ReadLine(*c, "ready")) return Die("the backend did not start (generation " + std::to_string(gen) + ")");
    if (last) {
      if (!ReadLine(*c, "finished")) return Die("the last backend did not finish the runs");
      int st = 0;
      waitpid(c->pid, &st, 0);
      std::fclose(c->out);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 900)(rnd)));
    kill(c->pid, SIGKILL);
    int st = 0;
    waitpid(c->pid, &st, 0);
    std::fclose(c->out);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(rnd)));
  }

  // What each start found.
  std::map<int, std::map<std::string, int>> found;  // gen -> kind -> count
  std::map<std::pair<std::int64_t, std::string>, int> allowance;
  std::map<std::int64_t, std::vector<std::pair<int, std::int64_t>>> due;  // scenario -> (gen, resume time)
  int joins = 0;
  for (const auto& w : Words(dir / "events")) {
    int gen = std::stoi(w[1]);
    found[gen][w[0]]++;
    if (w[0] == "rerun") allowance[{std::stoll(w[2]), w[3]}]++;
    if (w[0] == "due") due[std::stoll(w[2])].push_back({gen, std::stoll(w[3])});
    if (w[0] == "join") joins++;
  }
  std::vector<Execution> execs;
  for (const auto& w : Words(dir / "executions")) {
    if (w.size() == 5) execs.push_back({std::stoi(w[1]), std::stoll(w[2]), w[3], std::stoll(w[4])});
  }
  std::printf("\n%-8s %9s %22s %7s %7s\n", "restart", "finished", "terminated, snapshot", "begun", "other");
  int bad = 0, landed = 0;
  for (int gen = 1; gen <= kills; ++gen) {
    auto& f = found[gen];
    bad += f["bad"];
    if (f["resume"] + f["begin"] + f["bad"] > 0) landed++;
    std::printf("%-8d %9d %22d %7d %7d\n", gen, f["done"], f["resume"], f["begin"], f["bad"]);
  }
  std::printf("kills that cut off runs in progress: %d of %d\n", landed, kills);

  // Counts per run and step.
  std::map<std::pair<std::int64_t, std::string>, int> count;
  std::map<std::int64_t, int> finished_in;  // scenario -> gen of its last step
  for (const Execution& e : execs) {
    count[{e.scenario, e.node}]++;
    if (e.node == "s10") finished_in[e.scenario] = e.gen;
  }
  int repeated = 0, reran = 0, skipped = 0, reference = 0;
  for (std::int64_t s = 1; s <= runs; ++s) {
    for (const std::string& node : kSteps) {
      int n = count[{s, node}], want = Expected(node), allowed = allowance[{s, node}];
      int extra = std::max(0, n - want);
      reran += std::min(extra, allowed);
      repeated += std::max(0, extra - allowed);
      skipped += std::max(0, want - n);
    }
  }
  for (const Execution& e : execs) {
    auto it = finished_in.find(e.scenario);
    if (it == finished_in.end() || e.gen < it->second) reference++;
  }
  int due_count = 0, fired_at_once = 0, fired_once = 0;
  for (const auto& [s, list] : due) {
    for (const auto& [gen, resumed_at] : list) {
      due_count++;
      for (const Execution& e : execs) {
        if (e.scenario == s && e.node == "s3" && e.gen == gen && e.at - resumed_at < 900000) fired_at_once++;
      }
    }
    // The step after the timer ran once, apart from runs of it that a
    // kill cut off.
    if (count[{s, "s3"}] - allowance[{s, "s3"}] <= 1 && count[{s, "s3"}] >= 1) fired_once++;
  }

  // A join fires once every branch has arrived: the step after it first
  // starts after the last start of each branch's last step. A branch
  // counted twice would let it fire before the other one got there.
  struct JoinCheck {
    std::vector<std::string> branches;
    std::string after;
  };
  const std::vector<JoinCheck> join_checks = {{{"a3", "b2"}, "s3"}, {{"c2", "d1"}, "loop"}};
  int early = 0;
  {
    std::map<std::pair<std::int64_t, std::string>, std::pair<std::int64_t, std::int64_t>> span;  // first, last start
    for (const Execution& e : execs) {
      auto [it, fresh] = span.try_emplace({e.scenario, e.node}, e.at, e.at);
      if (!fresh) {
        it->second.first = std::min(it->second.first, e.at);
        it->second.second = std::max(it->second.second, e.at);
      }
    }
    for (std::int64_t s = 1; s <= runs; ++s) {
      for (const JoinCheck& j : join_checks) {
        auto after = span.find({s, j.after});
        if (after == span.end()) continue;
        for (const std::string& b : j.branches) {
          auto it = span.find({s, b});
          if (it == span.end() || it->second.second > after->second.first) {
            early++;
            break;
          }
        }
      }
    }
  }

  // The runs as the history holds them.
  int lost = 0;
  {
    auto db = OpenStore(dir);
    if (!db) return Die(db.error().message());
    scenarios::HistoryRepository history(*db);
    for (std::int64_t s = 1; s <= runs; ++s) {
      auto latest = history.Latest(Context::Background(), s);
      if (!latest || !*latest || (*latest)->state != "DONE") lost++;
    }
    (void)db->Close();
  }

  std::printf("\nruns lost (not finished at the end):             %d\n", lost);
  std::printf("steps repeated (finished, yet run again):        %d\n", repeated);
  std::printf("steps skipped:                                   %d\n", skipped);
  std::printf("starts that found a run in another state:        %d\n", bad);
  std::printf(
      "steps run again because a kill cut them off:    %d (each counted in its run's state as "
      "\"interrupted\" and logged)\n",
      reran);
  std::printf("runs resumed with a join some branches reached:  %d\n", joins);
  std::printf(
      "joins that went on before all their branches:    %d (a branch counted twice; one awaited again "
      "shows as lost)\n",
      early);
  std::printf(
      "timers that fell due while the backend was down: %d, fired at the resume: %d, runs whose timer "
      "fired once: %d of %zu\n",
      due_count, fired_at_once, fired_once, due.size());
  std::printf(
      "step executions %zu; for reference, a runner that restarts unfinished runs from their first "
      "step would have repeated about %d\n",
      execs.size(), reference);
  std::filesystem::remove_all(dir);
  return lost == 0 && repeated == 0 && skipped == 0 && bad == 0 && early == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 6 && std::string(argv[1]) == "serve") {
    return Serve(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::string(argv[5]) == "last");
  }
  int runs = argc > 1 ? std::atoi(argv[1]) : 100;
  int kills = argc > 2 ? std::atoi(argv[2]) : 10;
  unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
  if (runs < 1 || kills < 0) return Die("usage: zevu_bench_scenario_fault [runs] [kills] [seed]");
  return Drive(self, runs, kills, seed);
}
