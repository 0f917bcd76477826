// The schedule runner under load, on the real clock.
//
//   1. 1,000 CRON schedules of one owner, all due at the same second, over
//      a main store made as start-up makes it (SQLite, WAL). The runner is
//      started one interval before that second, so its first tick is the
//      one that finds them due. Prints how many fired on that tick, how
//      many fired more than once over the following ticks (goal: 1,000
//      and 0), the lateness of each start past the due second (median and
//      p99), and the tick's time beside its reference: the same 1,000
//      starts called in a plain loop on the same client.
//   2. A backend stopped across activations: schedules whose activations
//      (one, or every two seconds) passed while no runner ran; the runner
//      then starts and ticks several times. Prints the runs per schedule
//      (goal: exactly one each on the first tick, none after).
//
// Starts go to a scenario client that records the moment of each call
// (the engine's acceptance of a run is not part of these figures).
//
//   zevu_bench_schedules [tick seconds (15)]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/users.h"
#include "libs/store/sqlite.h"
#include "libs/workflow/schedules/service.h"

namespace {

using namespace zevu;
using namespace zevu::workflow;
using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

class TimedClient final : public context::ContextScenarioClient {
 public:
  Status DeployScenario(const Context&, const api::ScenarioDto&) override { return {}; }
  Status RecoverScenario(const Context&, std::int64_t, std::int64_t, std::string_view) override { return {}; }
  Status StopScenario(const Context&, std::int64_t) override { return {}; }
  Status StartScenario(const Context&, std::int64_t id, bool, std::string_view) override {
    auto at = SysClock::now();
    std::lock_guard lock(mu);
    starts[id].push_back(at);
    return {};
  }
  std::mutex mu;
  std::map<std::int64_t, std::vector<SysClock::time_point>> starts;
};

struct Bench {
  std::filesystem::path dir;
  store::DB db;
  std::shared_ptr<core::user::Service> users;
  std::int64_t owner = 0;
  log::Logger logger;
};

[[noreturn]] void Die(const std::string& what, const Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.message().c_str());
  std::exit(1);
}

Bench Open(const std::string& name) {
  Bench b;
  b.dir = std::filesystem::temp_directory_path() / ("zevu-bench-schedules-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(b.dir);
  std::filesystem::create_directories(b.dir);
  auto db = store::DB::Open("sqlite", (b.dir / "zevu.db").string());
  if (!db) Die("open", db.error());
  b.db = *db;
  if (auto r = store::ConfigureSQLite(b.db); !r) Die("configure", r.error());
  if (auto r = store::migrate::Run(&b.db, b.logger); !r) Die("migrate", r.error());
  b.users = std::make_shared<core::user::Service>(store::repository::UserRepository(b.db), b.logger);
  Context ctx = auth::WithCallContext(Context::Background(), {.Login = "ann"});
  if (auto r = b.users->CheckoutUser(ctx); !r) Die("user", r.error());
  auto me = b.users->GetUser(ctx);
  if (!me) Die("user", me.error());
  b.owner = me->ID;
  return b;
}

std::string CronAt(SysClock::time_point t) {
  auto s = std::chrono::floor<std::chrono::seconds>(t);
  std::time_t tt = SysClock::to_time_t(s);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d *", tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1);
  return buf;
}

void Add(Bench& b, std::int64_t scenario, const std::string& cron, json::Time created) {
  schedules::ScheduleEntity s{.ScenarioID = scenario, .UserID = b.owner, .Name = "s", .Cron = cron,
                              .CreationDate = created, .Enable = true};
  if (auto r = schedules::ScheduleRepository(b.db).InsertSchedule(Context::Background(), s); !r) Die("insert", r.error());
}

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

std::shared_ptr<schedules::ScheduleService> Service(Bench& b, std::shared_ptr<TimedClient> client) {
  return std::make_shared<schedules::ScheduleService>(schedules::ScheduleService::Deps{
      .schedules = schedules::ScheduleRepository(b.db),
      .scenarios = scenarios::Repository(b.db),
      .users = b.users,
      .client = client,
      .logger = b.logger});
}

int SameSecond(std::chrono::milliseconds tick) {
  constexpr int kSchedules = 1000;
  Bench b = Open("due");
  auto client = std::make_shared<TimedClient>();
  auto svc = Service(b, client);
  // Due at a whole second one tick (plus a margin) from now.
  const auto due = std::chrono::ceil<std::chrono::seconds>(SysClock::now() + tick + 2s);
  const std::string cron = CronAt(due);
  for (int i = 1; i <= kSchedules; ++i) Add(b, i, cron, json::Time::Now());
  // Started so that its first tick falls just after the due second.
  std::this_thread::sleep_until(due - tick + 1ms);
  Context run = Context::Background().WithCancel();
  const auto started = SysClock::now();
  std::thread task([&] { schedules::Runner(svc, tick).Run(run); });
  std::this_thread::sleep_until(started + 3 * tick + 100ms);  // the due tick and two more
  run.Cancel();
  task.join();

  int once = 0, more = 0, within_first = 0;
  std::vector<double> late;
  SysClock::time_point last_start{};
  for (const auto& [id, at] : client->starts) {
    if (at.size() == 1) ++once;
    if (at.size() > 1) ++more;
    if (!at.empty() && at.front() < started + tick + tick / 2) ++within_first;
    for (auto t : at) {
      late.push_back(Ms(t - due));
      last_start = std::max(last_start, t);
    }
  }
  // The reference: the same starts called one after another.
  TimedClient plain;
  const auto p0 = std::chrono::steady_clock::now();
  for (int i = 1; i <= kSchedules; ++i) (void)plain.StartScenario(Context::Background(), i, true, ".");
  const auto plain_ms = Ms(std::chrono::steady_clock::now() - p0);
  const double tick_ms = late.empty() ? 0 : Ms(last_start - due) - *std::min_element(late.begin(), late.end());

  std::printf("schedules due in the same second: %d\n", kSchedules);
  std::printf("fired exactly once: %d, fired more than once: %d, never fired: %d, fired on the first due tick: %d\n",
              once, more, kSchedules - once - more, within_first);
  std::printf("lateness past the due second: median %.2f ms, p99 %.2f ms, max %.2f ms (tick every %lld ms)\n",
              Percentile(late, 0.5), Percentile(late, 0.99), late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()),
              static_cast<long long>(tick.count()));
  std::printf("the due tick's firings: %.2f ms; the same starts in a plain loop: %.3f ms (ratio %.0fx)\n", tick_ms,
              plain_ms, plain_ms > 0 ? tick_ms / plain_ms : 0.0);
  (void)b.db.Close();
  std::filesystem::remove_all(b.dir);
  return once == kSchedules && more == 0 && within_first == kSchedules ? 0 : 2;
}

int StoppedAcross() {
  constexpr int kEach = 100;
  Bench b = Open("stopped");
  auto client = std::make_shared<TimedClient>();
  auto svc = Service(b, client);
  const auto now = SysClock::now();
  const json::Time created = json::Time::FromSys(now - 30s);
  // One activation passed while stopped; and one every two seconds.
  const std::string one = CronAt(now - 10s);
  for (int i = 1; i <= kEach; ++i) Add(b, i, one, created);
  for (int i = kEach + 1; i <= 2 * kEach; ++i) Add(b, i, "*/2 * * * * *", created);
  // Started now: ticks on the clock; the first finds everything missed.
  svc->Tick(Context::Background());
  std::map<std::int64_t, std::size_t> first;
  {
    std::lock_guard lock(client->mu);
    for (const auto& [id, at] : client->starts) first[id] = at.size();
  }
  int one_fired_once = 0, every_fired_once = 0;
  for (int i = 1; i <= 2 * kEach; ++i) (i <= kEach ? one_fired_once : every_fired_once) += first[i] == 1;
  // Further ticks within the same second fire nothing new.
  svc->Tick(Context::Background());
  svc->Tick(Context::Background());
  int one_after = 0;
  for (int i = 1; i <= kEach; ++i) one_after += static_cast<int>(client->starts[i].size()) - 1;
  std::printf("stopped across activations: a single missed activation fired once after start: %d of %d; "
              "about fifteen missed activations (every 2 s) fired once: %d of %d; fired again by later ticks: %d\n",
              one_fired_once, kEach, every_fired_once, kEach, one_after);
  (void)b.db.Close();
  std::filesystem::remove_all(b.dir);
  return one_fired_once == kEach && every_fired_once == kEach && one_after == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
  const auto tick = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  int a = SameSecond(tick);
  int b = StoppedAcross();
  return std::max(a, b);
}
