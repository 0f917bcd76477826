// The run history's views over 100,000 stored runs: one history page of a
// scenario, the monitoring list and the three charts, each as the
// interface's service answers it, beside the same query run alone in the
// sqlite3 shell on the same file (goal: each view within 50 ms).
//
// 100 scenarios of one owner in the main store; 100,000 runs in the
// workflow store: 50,000 of one scenario (the history page's), the rest
// spread over the others, starts a minute apart over about 70 days, one
// run in ten failed.
//
//   zevu_bench_history [runs (100000)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/users.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/monitoring.h"
#include "libs/workflow/store/schema.h"

namespace {

using namespace zevu;
using namespace zevu::workflow::scenarios;
using Clock = std::chrono::steady_clock;

// Ends the whole program with code 1. std::exit does not unwind main, so the temporary directory
// and its two databases stay on disk after a failure.
[[noreturn]] void Die(const std::string& what, const Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.message().c_str());
  std::exit(1);
}

// Unwraps a result or ends the program through Die, so the setup steps and timed calls below need
// no error paths of their own. The value is moved out of the by-value parameter.
template <class T>
T Must(Result<T> r, const char* what) {
  if (!r) Die(what, r.error());
  return std::move(*r);
}
// The overload for calls that give back only success or failure.
void Must(Status r, const char* what) {
  if (!r) Die(what, r.error());
}

// Median of `n` timed calls, in ms.
double Time(const std::function<void()>& fn, int n = 21) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    auto a = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
  }
  // With the default 21 samples the value taken is t[10], with ten samples on either side, so a
  // slow first call on cold caches does not shift the result.
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The query alone in the sqlite3 shell: the best "real" of its timer.
double Shell(const std::filesystem::path& db, const std::string& sql) {
  // The timer makes the shell print a "Run Time" line after each statement; those lines are the
  // only output read back.
  std::string script = ".timer on\n";
  for (int i = 0; i < 5; ++i) script += sql + ";\n";
  std::filesystem::path in = db.parent_path() / "q.sql";
  FILE* f = std::fopen(in.c_str(), "w");
  std::fputs(script.c_str(), f);
  // Closing flushes the script to disk, which has to happen before the shell is started to read
  // it.
  std::fclose(f);
  // grep drops the result rows, so only timer lines come through the pipe.
  std::string cmd = "sqlite3 '" + db.string() + "' < '" + in.string() + "' 2>&1 | grep 'Run Time'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char line[256];
  // -1 means no timing read yet. If no line parses, the function returns -1000, and main then
  // prints a ratio of 0.
  double best = -1;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double real = 0;
    if (std::sscanf(line, "Run Time: real %lf", &real) == 1 && (best < 0 || real < best)) best = real;
  }
  pclose(p);
  // The shell reports seconds: 0.012 becomes 12 ms.
  return best * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0, and then no runs are stored. The view names and the SQL
  // below are written for the default of 100,000 and do not follow this value.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  // The process id keeps benches running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("zevu-bench-history-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  log::Logger logger;
  store::DB main = Must(store::DB::Open("sqlite", (dir / "zevu.db").string()), "open");
  Must(store::ConfigureSQLite(main), "configure");
  Must(store::migrate::Run(&main, logger), "migrate");
  store::DB wf = Must(store::DB::Open("sqlite", (dir / "workflow.db").string()), "open workflow");
  Must(store::ConfigureSQLite(wf), "configure workflow");
  Must(workflow_store::Migrate(wf), "migrate workflow");

  auto users = std::make_shared<core::user::Service>(store::repository::UserRepository(main), logger);
  // The same context goes to every service call below, so the monitoring views are asked for as
  // the user who owns the scenarios.
  Context ctx = auth::WithCallContext(Context::Background(), {.Login = "ann"});
  Must(users->CheckoutUser(ctx), "user");
  const std::int64_t me = Must(users->GetUser(ctx), "user").ID;
  Repository scenarios(main);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 100; ++i) {
    ScenarioEntity s{.Name = "s" + std::to_string(i), .UserID = me, .AuthorID = me, .CreationDate = NowUTC()};
    Must(scenarios.InsertScenario(ctx, s), "scenario");
    // The entity was built without an ID; the one read here is there only after the insert.
    ids.push_back(s.ID);
  }
  // One transaction around all the inserts spares each row a commit of its own.
  Must(wf.Exec(ctx, "BEGIN"), "begin");
  const auto t0 = std::chrono::sys_seconds{std::chrono::seconds{1767225600}};  // 2026-01-01
  for (int i = 0; i < runs; ++i) {
    // Even i go to ids[0], odd i go round the other 99: i = 1 gives ids[1], i = 197 gives ids[99],
    // i = 199 gives ids[1] again. By default that is 50,000 runs for the first and about 505 for
    // each other.
    const std::int64_t sid = i % 2 == 0 ? ids[0] : ids[1 + (i / 2) % 99];
    const auto start = json::Time::FromSys(t0 + std::chrono::minutes(i));
    // Runs last 5 to 54 seconds, less than the minute between starts, so they never overlap; i =
    // 73 lasts 28 s, stored as 28000 ms.
    const auto end = json::Time::FromSys(t0 + std::chrono::minutes(i) + std::chrono::seconds(5 + i % 50));
    // Multiples of ten are even, so every ERROR run belongs to ids[0]. With the default count the
    // last run, i = 99999, is the single STARTED one.
    const char* state = i % 10 == 0 ? "ERROR" : (i + 1 == runs ? "STARTED" : "DONE");
    Must(wf.Exec(ctx,
                 "INSERT INTO scenario_runs_history (scenario_id, scenario_name, state, launch_type, start_time, "
                 "end_time, duration_ms, creation_time) VALUES (?, 'x', ?, 'USER', ?, ?, ?, ?)",
                 {sid, state, HistoryTime(start), HistoryTime(end), (5 + i % 50) * 1000, HistoryTime(start)}),
         "run");
  }
  // The shell reads the file from another process and sees the rows only once they are committed.
  Must(wf.Exec(ctx, "COMMIT"), "commit");
  // Run after the load so that the planner's statistics describe the full tables. They are kept in
  // the database file, so the shell's queries plan with them too.
  Must(wf.Exec(ctx, "ANALYZE"), "analyze");

  HistoryRepository history(wf);
  MonitoringService monitoring({.scenarios = scenarios, .users = users,
                                .history = std::make_shared<HistoryRepository>(wf), .history_db = wf});
  // Two spellings of the same ids for the SQL below: for ids 1, 2 and 3 this one is the list
  // (1,2,3) for IN, and values is (1),(2),(3), one row per id for the VALUES clause.
  std::string in = "(";
  for (std::size_t i = 0; i < ids.size(); ++i) in += (i ? "," : "") + std::to_string(ids[i]);
  in += ")";
  std::string values;
  for (std::size_t i = 0; i < ids.size(); ++i) values += (i ? ",(" : "(") + std::to_string(ids[i]) + ")";
  // The SQL is written out by hand beside the call, so a change to a service's query has to be
  // repeated here for the ratio to keep its meaning.
  struct View {
    const char* name;
    std::function<void()> call;
    std::string sql;
  };
  const std::string id0 = std::to_string(ids[0]);
  // The calls capture by reference and must not outlive the locals of main. Page 100 at 15 a page
  // skips 99 * 15 = 1485 rows, the OFFSET in the SQL. In the bounded chart, whole days between the
  // bounds come from the daily table and the two cut days from the runs themselves; since U
  // follows T, the range from '2026-01-10' to '2026-01-10U' takes in every text time of that day.
  std::vector<View> views = {
      {"history page 100 of a scenario with 50,000 runs",
       [&] { (void)Must(history.List(ctx, ids[0], {.page = 100, .per_page = 15}), "list"); },
       "SELECT id, scenario_id, scenario_name, state, launch_type, start_time, end_time, duration_ms, creation_time, "
       "initiator FROM scenario_runs_history WHERE scenario_id = " + id0 +
           " ORDER BY start_time DESC, id DESC LIMIT 15 OFFSET 1485; SELECT COUNT(*) FROM scenario_runs_history "
           "WHERE scenario_id = " + id0},
      {"monitoring list (latest run of 100 scenarios)",
       [&] { (void)Must(monitoring.GetScenariosMonitoring(ctx, 1, 20, std::nullopt, std::nullopt), "monitoring"); },
       "WITH ids(sid) AS (VALUES " + values + "), ranked AS (SELECT *, ROW_NUMBER() OVER (PARTITION BY scenario_id "
       "ORDER BY start_time DESC, id DESC) AS rn FROM scenario_runs_history WHERE id IN (SELECT (SELECT r.id FROM "
       "scenario_runs_history r WHERE r.scenario_id = ids.sid ORDER BY r.start_time DESC, r.id DESC LIMIT 1) FROM "
       "ids)) SELECT * FROM ranked WHERE rn = 1"},
      {"chart 1 (runs per day)", [&] { (void)Must(monitoring.GetScenariosChart1(ctx, std::nullopt), "chart1"); },
       "SELECT day, SUM(runs), SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END) FROM scenario_runs_daily "
       "WHERE scenario_id IN " + in + " GROUP BY 1"},
      {"chart 1, from 10 Jan 13:17 to 2 Mar 06:05",
       [&] {
         (void)Must(monitoring.GetScenariosChart1(
                        ctx, api::ScenariosChart1RequestDto{.endTime = "2026-03-02T06:05:00Z",
                                                            .startTime = "2026-01-10T13:17:00Z"}),
                    "chart1 bounded");
       },
       "SELECT day, SUM(runs), SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END) FROM scenario_runs_daily "
       "WHERE scenario_id IN " + in + " AND day > '2026-01-10' AND day < '2026-03-02' GROUP BY 1; "
       "SELECT substr(start_time, 1, 10), COUNT(*), SUM(CASE WHEN state = 'ERROR' THEN 1 ELSE 0 END) FROM "
       "scenario_runs_history WHERE scenario_id IN " + in + " AND start_time >= '2026-01-10' AND start_time < "
       "'2026-01-10U' AND start_time >= '2026-01-10T13:17:00Z' AND start_time <= '2026-03-02T06:05:00Z' GROUP BY 1; "
       "SELECT substr(start_time, 1, 10), COUNT(*), SUM(CASE WHEN state = 'ERROR' THEN 1 ELSE 0 END) FROM "
       "scenario_runs_history WHERE scenario_id IN " + in + " AND start_time >= '2026-03-02' AND start_time < "
       "'2026-03-02U' AND start_time >= '2026-01-10T13:17:00Z' AND start_time <= '2026-03-02T06:05:00Z' GROUP BY 1"},
      {"chart 2 (runs per month)", [&] { (void)Must(monitoring.GetScenariosChart2(ctx, std::nullopt), "chart2"); },
       "SELECT substr(day, 1, 7), SUM(runs), SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END) FROM "
       "scenario_runs_daily WHERE scenario_id IN " + in + " GROUP BY 1"},
      {"chart 3 (totals)", [&] { (void)Must(monitoring.GetScenariosChart3(ctx), "chart3"); },
       "SELECT SUM(runs), SUM(CASE WHEN state = 'ERROR' THEN runs ELSE 0 END), SUM(CASE WHEN state = 'STARTED' "
       "THEN runs ELSE 0 END) FROM scenario_runs_daily WHERE scenario_id IN " + in},
  };
  // The 21 and the 5 repeat the default of Time and the loop in Shell; change them together.
  std::printf("%d stored runs over %zu scenarios (median of 21 calls; the shell: best of 5)\n", runs, ids.size());
  int missed = 0;
  for (const View& v : views) {
    const double ms = Time(v.call);
    const double shell = Shell(dir / "workflow.db", v.sql);
    // Only the service's time is held to the goal, and exactly 50 ms still meets it. The shell's
    // time is printed for comparison.
    missed += ms > 50.0;
    std::printf("%-50s %8.2f ms   the query alone in sqlite3: %8.2f ms   ratio %.2f\n", v.name, ms, shell,
                shell > 0 ? ms / shell : 0.0);
  }
  (void)main.Close();
  (void)wf.Close();
  std::filesystem::remove_all(dir);
  // 2 means a view was too slow, which a caller can tell from the 1 of a failed step.
  return missed == 0 ? 0 : 2;
}
