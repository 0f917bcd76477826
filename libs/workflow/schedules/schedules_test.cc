// The schedule service over a real main store: the interface's operations
// through the area's generated routes, and the ticks that fire schedules at
// the times of an injected clock, through a scenario client that records
// the starts.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/gen/scenario_schedules/routes.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/store/repository/test_store.h"
#include "libs/workflow/schedules/handler.h"
#include "libs/workflow/schedules/service.h"

namespace zevu::workflow::schedules {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Time = ::zevu::json::Time;

// Holds copies, because the token arrives as a view and login and origin are reached through
// pointers from the context of the call.
struct Start {
  std::int64_t scenario_id;
  bool scheduled;
  std::string token;
  std::string login;
  std::string origin;  // what the start stands for (a firing)
};

// Stands in for the engine. The lock is there for the runner test, where ticks start scenarios on
// a second thread while the test polls Count; the other tests tick on their own thread and read
// starts directly.
class RecordingClient final : public context::ContextScenarioClient {
 public:
  Status DeployScenario(const Context&, const api::ScenarioDto&) override { return {}; }
  Status RecoverScenario(const Context&, std::int64_t, std::int64_t, std::string_view) override { return {}; }
  Status StopScenario(const Context&, std::int64_t) override { return {}; }
  Status StartScenario(const Context& ctx, std::int64_t id, bool scheduled, std::string_view token) override {
    std::lock_guard lock(mu);
    // Returns before the start is recorded, so starts holds accepted starts and a refused one
    // leaves no trace in Count.
    if (refuse) return Fail(std::string("scenario is already running"));
    const auth::CallContext* cc = auth::CallContextFrom(ctx);
    const std::string* origin = context::StartOriginFrom(ctx);
    // A start without a call context or an origin is recorded with an empty string, so a test sees
    // the lack as a wrong value and not as a crash.
    starts.push_back({id, scheduled, std::string(token), cc ? cc->Login : "", origin ? *origin : ""});
    return {};
  }
  std::size_t Count() {
    std::lock_guard lock(mu);
    return starts.size();
  }
  std::mutex mu;
  std::vector<Start> starts;
  // Tests switch this without the lock, so change it only while no tick is running on another
  // thread.
  bool refuse = false;
};

// Keeps warnings as lines of the form "message key=value", with the value as JSON text. Tests
// count the lines to see how many schedules failed and search them for fragments.
class WarnSink final : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    if (level != log::Level::kWarn) return;
    std::string line(msg);
    for (const log::Field& f : fields) line += " " + f.key + "=" + f.json;
    std::lock_guard lock(mu);
    lines.push_back(line);
  }
  void Flush() override {}
  // Returns a copy taken under the lock, so the caller can index it while more warnings arrive.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

Time T(const std::string& text) {
  auto t = Time::Parse(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : Time{};
}

// Runs one service over the test store, with HTTP calls and ticks going to the same instance. Two
// users with a scenario each make it possible to test ownership, and time moves only when a test
// sets it.
class SchedulesTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    // Has to come first: the store, context and logger used below belong to the base fixture.
    StoreTest::SetUp();
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), logger_);
    for (const char* login : {"ann", "bob"}) {
      ASSERT_TRUE(users_->CheckoutUser(auth::WithCallContext(ctx_, {.Login = login})));
    }
    // Count returns the number a query yields, so it serves for reading ids as well as for
    // counting rows.
    ann_ = Count("SELECT id FROM users WHERE login = 'ann'");
    bob_ = Count("SELECT id FROM users WHERE login = 'bob'");
    scenario_ = AddScenario("orders", ann_);
    bobs_scenario_ = AddScenario("bobs", bob_);
    // The service logs into warnings_, while the user service above has the base fixture's logger,
    // so the lines a test counts come from the schedules.
    svc_ = std::make_shared<ScheduleService>(ScheduleService::Deps{
        .schedules = ScheduleRepository(db_),
        .scenarios = scenarios::Repository(db_),
        .users = users_,
        .client = client_,
        .logger = log::Logger(warnings_),
        .now = [this] {
          // The runner test reads the clock from its own thread.
          std::lock_guard lock(clock_mu_);
          return now_;
        }});
    api::RegisterScenarioSchedulesRoutes(router_, std::make_shared<ScenarioScheduleStrictHandler>(svc_));
  }

  std::int64_t AddScenario(const std::string& name, std::int64_t owner) {
    scenarios::ScenarioEntity s{.Name = name, .UserID = owner, .AuthorID = owner, .CreationDate = scenarios::NowUTC()};
    EXPECT_TRUE(scenarios::Repository(db_).InsertScenario(ctx_, s));
    // The id is read back from the entity, which the insert is expected to have filled in.
    return s.ID;
  }

  void SetNow(const std::string& text) {
    std::lock_guard lock(clock_mu_);
    now_ = T(text);
  }

  struct Answer {
    int status;
    json body;
  };
  // Sends one request through routing and the central error handler, so the tests see the status
  // and JSON a client would. A null body means a request with neither body nor content headers.
  Answer Call(const std::string& method, const std::string& target, const json& body = nullptr,
              const std::string& login = "ann") {
    http::Pipeline pipeline(router_, {}, http::CentralErrorHandler);
    // The context is stored in the fixture and so outlives the exchange. A reference to it is good
    // until the next Call, when the vector may grow and move its elements.
    http::ExchangeBuilder b(kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})));
    b.request().set_method(method);
    b.request().set_target(target);
    if (!body.is_null()) {
      std::string text = body.dump();
      b.request().mutable_headers().Set("Content-Type", "application/json");
      b.request().mutable_headers().Set("Content-Length", std::to_string(text.size()));
      b.request().set_body(text);
    }
    http::Dispatch(pipeline, b);
    auto x = b.Release();
    // Without exceptions: a response that is not JSON becomes a discarded value, and the status
    // can still be checked.
    return {x->response().status(), json::parse(x->response().body(), nullptr, false)};
  }

  // A schedule of ann's scenario stored as the runner finds it.
  std::int64_t Store(const std::string& cron, const std::string& created, std::optional<std::int64_t> iterations = {},
                     std::string kind = "CRON", std::optional<std::string> fire_time = {}) {
    // Goes straight to the repository, past the checks of the service, and can therefore store
    // what the interface would refuse: a ONCE schedule whose time has passed or an unknown kind.
    // An empty cron is stored as null.
    ScheduleEntity s{.ScenarioID = scenario_,
                     .UserID = ann_,
                     .Name = "s",
                     .Cron = cron.empty() ? std::nullopt : std::optional<std::string>(cron),
                     .FireTime = fire_time,
                     .Iterations = iterations,
                     .CreationDate = T(created),
                     .Enable = true,
                     .Kind = std::move(kind)};
    EXPECT_TRUE(ScheduleRepository(db_).InsertSchedule(ctx_, s));
    return s.ID;
  }
  // A schedule that never fired reads as "<null>", which cannot be confused with a stored time.
  std::string LastFire(std::int64_t id) {
    return Text("SELECT COALESCE(last_fire_at, '<null>') FROM scenario_schedules WHERE id = ?", {id});
  }
  std::int64_t Runs(std::int64_t id) { return Count("SELECT run_count FROM scenario_schedules WHERE id = ?", {id}); }
  std::int64_t Enabled(std::int64_t id) { return Count("SELECT enable FROM scenario_schedules WHERE id = ?", {id}); }
  // The tick runs on the calling thread, so its starts and records can be checked as soon as this
  // returns. Calling it twice with one time shows whether a firing is repeated.
  void TickAt(const std::string& text) {
    SetNow(text);
    svc_->Tick(ctx_);
  }

  std::vector<Context> kept_;
  std::shared_ptr<core::user::Service> users_;
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  std::shared_ptr<WarnSink> warnings_ = std::make_shared<WarnSink>();
  std::shared_ptr<ScheduleService> svc_;
  http::Router router_;
  std::int64_t ann_ = 0, bob_ = 0, scenario_ = 0, bobs_scenario_ = 0;
  std::mutex clock_mu_;
  // A start value for tests that do not set the clock before their first call.
  Time now_ = T("2026-06-01T10:00:00Z");
};

// Walks one schedule through its life: refused inputs, creation, change from CRON to ONCE, stop,
// late enabling and deletion. The steps build on each other, as id stays the same schedule
// throughout.
TEST_F(SchedulesTest, OperationsAnswerTheirRecordsAndErrors) {
  SetNow("2026-06-01T10:00:00Z");
  const std::string in_hour = "2026-06-01T11:00:00Z";
  struct Case {
    const char* why;
    json body;
    int status;
    std::string error;
  };
  // The clock stands at 10:00:00, so 09:59:59 is one second too early. A cron of blanks counts as
  // none, and a scenario of another user is answered as one not found.
  const Case refused[] = {
      {"no name", {{"scenarioId", scenario_}, {"cron", "@daily"}}, 400, "validation error: scenarioId and name required"},
      {"blank name", {{"scenarioId", scenario_}, {"name", "  "}, {"cron", "@daily"}}, 400, "validation error: name empty"},
      {"blank cron, no fire time", {{"scenarioId", scenario_}, {"name", "n"}, {"cron", "   "}}, 400,
       "validation error: set cron or fireTime"},
      {"bad cron", {{"scenarioId", scenario_}, {"name", "n"}, {"cron", "61 * * * *"}}, 400,
       "validation error: invalid cron: end of range (61) above maximum (59): 61"},
      {"zone without blank", {{"scenarioId", scenario_}, {"name", "n"}, {"cron", "TZ=Europe/Berlin"}}, 400,
       "validation error: invalid cron: missing blank after the time zone: TZ=Europe/Berlin"},
      {"fire time in the past", {{"scenarioId", scenario_}, {"name", "n"}, {"fireTime", "2026-06-01T09:59:59Z"}}, 400,
       "validation error: fireTime must be strictly after current time"},
      {"another owner's scenario", {{"scenarioId", bobs_scenario_}, {"name", "n"}, {"cron", "@daily"}}, 400,
       "validation error: scenario not found"},
  };
  for (const Case& c : refused) {
    Answer a = Call("POST", "/core/scenarios/schedule", c.body);
    EXPECT_EQ(a.status, c.status) << c.why;
    EXPECT_EQ(a.body.value("error", ""), c.error) << c.why;
  }

  // Both given: a CRON schedule without a fire time; enabled by default.
  Answer cron = Call("POST", "/core/scenarios/schedule",
                     {{"scenarioId", scenario_}, {"name", " nightly "}, {"cron", " @daily "}, {"fireTime", in_hour}});
  ASSERT_EQ(cron.status, 200) << cron.body;
  // Comparing the whole body also proves what is missing from it: no fireTime, although one was
  // sent. The id is taken from the answer, as its value is not known beforehand.
  EXPECT_EQ(cron.body, json({{"id", cron.body["id"]}, {"scenarioId", scenario_}, {"name", "nightly"}, {"cron", "@daily"},
                             {"enable", true}}));
  const std::int64_t id = cron.body["id"];
  // A fire time an hour ahead: ONCE.
  Answer once = Call("POST", "/core/scenarios/schedule",
                     {{"scenarioId", scenario_}, {"name", "once"}, {"fireTime", "2026-06-01T13:00:00+02:00"}});
  ASSERT_EQ(once.status, 200) << once.body;
  // 13:00 at +02:00 is 11:00Z; times are answered in UTC whatever offset they came with.
  EXPECT_EQ(once.body["fireTime"], in_hour);
  EXPECT_FALSE(once.body.contains("cron"));

  EXPECT_EQ(Call("GET", "/core/scenarios/schedule/" + std::to_string(id)).body["name"], "nightly");
  // Reading someone else's schedule gives the same 404 as a schedule that does not exist.
  Answer foreign = Call("GET", "/core/scenarios/schedule/" + std::to_string(id), nullptr, "bob");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body["error"], "scenario schedule not found");
  Answer list = Call("GET", "/core/scenarios/schedules/" + std::to_string(scenario_));
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body.size(), 2U);
  EXPECT_EQ(list.body[0]["name"], "once");  // newest first
  EXPECT_EQ(Call("GET", "/core/scenarios/schedules/" + std::to_string(bobs_scenario_), nullptr, "bob").body, json::array());

  // Changes: only a fire time keeps a CRON schedule CRON; an empty cron
  // with a fire time makes it ONCE.
  Answer still = Call("PUT", "/core/scenarios/schedule", {{"id", id}, {"fireTime", in_hour}});
  ASSERT_EQ(still.status, 200) << still.body;
  EXPECT_EQ(still.body["cron"], "@daily");
  EXPECT_FALSE(still.body.contains("fireTime"));
  // An empty cron is not the same as none: left out, as in the change before, it keeps the stored
  // expression; given as "", it removes it.
  Answer turned = Call("PUT", "/core/scenarios/schedule", {{"id", id}, {"cron", ""}, {"fireTime", in_hour}});
  ASSERT_EQ(turned.status, 200) << turned.body;
  EXPECT_EQ(turned.body["fireTime"], in_hour);
  EXPECT_FALSE(turned.body.contains("cron"));
  // Read from the table, because the answer does not carry the kind.
  EXPECT_EQ(Text("SELECT kind FROM scenario_schedules WHERE id = ?", {id}), "ONCE");

  Answer no_id = Call("PUT", "/core/scenarios/schedule", {{"name", "x"}});
  EXPECT_EQ(no_id.status, 400);
  EXPECT_EQ(no_id.body["error"], "validation error: id required");
  Answer unknown = Call("PUT", "/core/scenarios/schedule", {{"id", 9999}, {"name", "x"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["error"], "scenario schedule not found");

  // Stop: an unknown one is the store's 404; a stopped one answers as it is.
  Answer stop_unknown = Call("POST", "/core/scenarios/schedule/stop/9999");
  EXPECT_EQ(stop_unknown.status, 404);
  EXPECT_EQ(stop_unknown.body["error"], "not found");
  EXPECT_EQ(Call("POST", "/core/scenarios/schedule/stop/" + std::to_string(id)).body["enable"], false);
  EXPECT_EQ(Call("POST", "/core/scenarios/schedule/stop/" + std::to_string(id)).body["enable"], false);
  // Enabling a disabled ONCE schedule whose time has passed is refused.
  SetNow("2026-06-01T12:00:00Z");
  // The stored fire time is 11:00 and the clock now shows 12:00.
  Answer late = Call("PUT", "/core/scenarios/schedule", {{"id", id}, {"enable", true}});
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body["error"], "validation error: fireTime must be strictly after current time");
  // The new fire time is the one that is judged when both come in one request, so a schedule that
  // has expired can be enabled again with a later time.
  EXPECT_EQ(Call("PUT", "/core/scenarios/schedule", {{"id", id}, {"enable", true}, {"fireTime", "2026-06-02T00:00:00Z"}})
                .status,
            200);

  // Delete answers the schedule as it was; then it is gone.
  Answer gone = Call("DELETE", "/core/scenarios/schedule/" + std::to_string(id));
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.body["id"], id);
  EXPECT_EQ(Call("DELETE", "/core/scenarios/schedule/" + std::to_string(id)).status, 404);
  // Creating, changing, stopping and deleting never start the scenario.
  EXPECT_TRUE(client_->starts.empty());
}

// Created at 10:02:30, the schedule is first due at 10:05:00, so the tick one second before that
// must do nothing.
TEST_F(SchedulesTest, ACronScheduleFiresAtItsActivationsAsItsOwner) {
  const std::int64_t id = Store("*/5 * * * *", "2026-06-01T10:02:30Z");
  TickAt("2026-06-01T10:04:59Z");
  EXPECT_EQ(client_->Count(), 0U);
  TickAt("2026-06-01T10:05:10Z");
  ASSERT_EQ(client_->Count(), 1U);
  EXPECT_EQ(client_->starts[0].scenario_id, scenario_);
  EXPECT_TRUE(client_->starts[0].scheduled);
  EXPECT_EQ(client_->starts[0].token, ".");
  EXPECT_EQ(client_->starts[0].login, "ann");
  // The activation is recorded, not the tick that noticed it ten seconds later. The next search
  // starts from here, so late ticks do not push the schedule back.
  EXPECT_EQ(LastFire(id), "2026-06-01T10:05:00Z");
  // The next activation after 10:05:00 is 10:10:00; neither of these ticks reaches it.
  TickAt("2026-06-01T10:05:25Z");
  TickAt("2026-06-01T10:09:59Z");
  EXPECT_EQ(client_->Count(), 1U);
  TickAt("2026-06-01T10:10:00Z");
  EXPECT_EQ(client_->Count(), 2U);
  EXPECT_EQ(Runs(id), 2);
  EXPECT_EQ(Enabled(id), 1);
}

// After a pause of the backend (or of its ticks) the missed activations
// are served by one run, with the latest of them as its firing time.
TEST_F(SchedulesTest, MissedActivationsFireOnce) {
  // The first tick finds the cron schedule due for 10:00:00. The other one counts from 09:59:59
  // and is first due at 10:09:59.
  const std::int64_t cron = Store("*/10 * * * *", "2026-06-01T09:59:00Z");
  const std::int64_t every = Store("@every 10m", "2026-06-01T10:00:00Z");
  TickAt("2026-06-01T10:00:05Z");
  EXPECT_EQ(client_->Count(), 1U);  // the cron one, at 10:00
  // Stopped from 10:00:05 to 11:05: six activations of each were missed.
  TickAt("2026-06-01T11:05:00Z");
  // One run more for each of the two schedules, not six.
  EXPECT_EQ(client_->Count(), 3U);
  EXPECT_EQ(LastFire(cron), "2026-06-01T11:00:00Z");
  EXPECT_EQ(LastFire(every), "2026-06-01T10:59:59Z");  // counted from creation less a second
  // The next times are 11:10:00 and 11:09:59, so the last of these ticks is one second short of
  // the earlier one.
  for (const char* t : {"2026-06-01T11:05:15Z", "2026-06-01T11:05:30Z", "2026-06-01T11:09:58Z"}) TickAt(t);
  EXPECT_EQ(client_->Count(), 3U);
  TickAt("2026-06-01T11:10:00Z");
  EXPECT_EQ(client_->Count(), 5U);
  // Fired for 10:00, 11:00 and 11:10; the other schedule fired for 10:59:59 and 11:09:59.
  EXPECT_EQ(Runs(cron), 3);
  EXPECT_EQ(Runs(every), 2);
  // Enabled a year after its creation without ever firing: one run.
  const std::int64_t late = Store("* * * * * *", "2025-06-01T00:00:00Z");
  TickAt("2026-06-01T11:10:15Z");
  EXPECT_EQ(Runs(late), 1);
  EXPECT_EQ(LastFire(late), "2026-06-01T11:10:15Z");
}

// An activation whose firing could not be recorded does not start; once
// the store takes the record it starts once, never twice.
TEST_F(SchedulesTest, AFiringThatCannotBeRecordedDoesNotStartTwice) {
  const std::int64_t id = Store("*/5 * * * *", "2026-06-01T10:02:30Z");
  // Fails just the statements that set run_count. The schedule can still be read and found due, so
  // what is tested is the failure of the record and not of the search.
  Exec("CREATE TRIGGER no_fire_record BEFORE UPDATE OF run_count ON scenario_schedules "
       "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  TickAt("2026-06-01T10:05:00Z");
  TickAt("2026-06-01T10:05:15Z");
  EXPECT_EQ(client_->Count(), 0U);
  std::vector<std::string> lines = warnings_->Lines();
  // One warning per tick: the activation remains due and is tried again.
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_NE(lines[0].find("schedule process scheduleId=" + std::to_string(id)), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("record schedule firing"), std::string::npos) << lines[0];
  Exec("DROP TRIGGER no_fire_record");
  // The first tick that can record the firing starts it, still as the one of 10:05:00; the next
  // finds nothing due.
  TickAt("2026-06-01T10:05:30Z");
  TickAt("2026-06-01T10:05:45Z");
  EXPECT_EQ(client_->Count(), 1U);
  EXPECT_EQ(LastFire(id), "2026-06-01T10:05:00Z");
  EXPECT_EQ(Runs(id), 1);
}

// The firing is recorded before the start, so a refused start has to undo the record: run count,
// last firing and, for a ONCE schedule, its being turned off.
TEST_F(SchedulesTest, AFailedStartLeavesTheScheduleAsItWas) {
  const std::int64_t cron = Store("*/5 * * * *", "2026-06-01T10:02:30Z");
  const std::int64_t once = Store("", "2026-06-01T09:00:00Z", {}, "ONCE", "2026-06-01T10:00:00Z");
  client_->refuse = true;
  TickAt("2026-06-01T10:05:00Z");
  EXPECT_EQ(Runs(cron), 0);
  EXPECT_EQ(LastFire(cron), "<null>");
  EXPECT_EQ(Runs(once), 0);
  // Were it left disabled here, the schedule would never run at all.
  EXPECT_EQ(Enabled(once), 1);
  // One for each schedule: the failure of the first does not keep the second from being tried.
  EXPECT_EQ(warnings_->Lines().size(), 2U);
  client_->refuse = false;
  TickAt("2026-06-01T10:05:15Z");
  EXPECT_EQ(client_->Count(), 2U);
  // Both fire late but under their original times, 10:05:00 and 10:00:00, not the 10:05:15 of the
  // tick.
  EXPECT_EQ(LastFire(cron), "2026-06-01T10:05:00Z");
  EXPECT_EQ(LastFire(once), "2026-06-01T10:00:00Z");
  EXPECT_EQ(Enabled(once), 0);
}

TEST_F(SchedulesTest, OnceSchedulesIterationsAndKinds) {
  const std::int64_t once = Store("", "2026-06-01T09:00:00Z", {}, "ONCE", "2026-06-01T10:00:00Z");
  // Kind CRON without an expression but with a fire time counts as ONCE;
  // the stored time without a zone is UTC.
  const std::int64_t legacy = Store("", "2026-06-01T09:00:00Z", {}, "CRON", "2026-06-01 10:00:30");
  // The expression is valid and due each minute, but a kind that is neither CRON nor ONCE does not
  // fire.
  const std::int64_t odd = Store("* * * * *", "2026-06-01T09:00:00Z", {}, "WEEKLY");
  // Created at 09:59:30 with three iterations, it fires for 10:00, 10:01 and 10:02 and is then
  // turned off.
  const std::int64_t three = Store("* * * * *", "2026-06-01T09:59:30Z", 3);
  TickAt("2026-06-01T09:59:59Z");
  EXPECT_EQ(client_->Count(), 0U);
  TickAt("2026-06-01T10:00:00Z");
  EXPECT_EQ(Runs(once), 1);
  EXPECT_EQ(Enabled(once), 0);
  EXPECT_EQ(LastFire(once), "2026-06-01T10:00:00Z");
  EXPECT_EQ(Runs(three), 1);
  TickAt("2026-06-01T10:00:30Z");
  EXPECT_EQ(Runs(legacy), 1);
  EXPECT_EQ(Enabled(legacy), 0);
  // The first two ticks use up the remaining iterations; the one at 10:03 must add nothing.
  for (const char* t : {"2026-06-01T10:01:00Z", "2026-06-01T10:02:00Z", "2026-06-01T10:03:00Z"}) TickAt(t);
  EXPECT_EQ(Runs(three), 3);
  EXPECT_EQ(Enabled(three), 0);
  EXPECT_EQ(Runs(odd), 0);
  // Enabled again without more iterations: turned off without firing.
  Exec("UPDATE scenario_schedules SET enable = 1 WHERE id = ?", {three});
  TickAt("2026-06-01T10:04:00Z");
  EXPECT_EQ(Runs(three), 3);
  EXPECT_EQ(Enabled(three), 0);
  // One start each for the two ONCE schedules and three for the one with iterations.
  EXPECT_EQ(client_->Count(), 5U);
}

// The schedule is disabled and its expression names 1 January, so nothing but the launch can start
// it here.
TEST_F(SchedulesTest, LaunchFiresNowWhateverTheScheduleSays) {
  SetNow("2026-06-01T10:00:00Z");
  Answer a = Call("POST", "/core/scenarios/schedule",
                  {{"scenarioId", scenario_}, {"name", "n"}, {"cron", "0 0 1 1 *"}, {"enable", false}});
  ASSERT_EQ(a.status, 200) << a.body;
  const std::int64_t id = a.body["id"];
  SetNow("2026-06-01T10:20:00.25Z");
  Answer launched = Call("POST", "/core/scenarios/schedule/launch/" + std::to_string(id));
  ASSERT_EQ(launched.status, 200) << launched.body;
  // A launch does not enable a disabled CRON schedule.
  EXPECT_EQ(launched.body["enable"], false);
  EXPECT_EQ(client_->Count(), 1U);
  EXPECT_EQ(Runs(id), 1);
  // A launch is recorded at the moment of the clock with its fraction, as there is no activation
  // to take the time from.
  EXPECT_EQ(LastFire(id), "2026-06-01T10:20:00.25Z");
  // A ONCE schedule launched before its time is off and does not fire then.
  Answer once = Call("POST", "/core/scenarios/schedule",
                     {{"scenarioId", scenario_}, {"name", "o"}, {"fireTime", "2026-06-01T11:00:00Z"}});
  const std::int64_t once_id = once.body["id"];
  EXPECT_EQ(Call("POST", "/core/scenarios/schedule/launch/" + std::to_string(once_id)).body["enable"], false);
  TickAt("2026-06-01T11:00:00Z");
  // The two launches; the tick at the ONCE schedule's own time adds none.
  EXPECT_EQ(client_->Count(), 2U);
  // A refused start answers 500 and records nothing.
  client_->refuse = true;
  Answer refused = Call("POST", "/core/scenarios/schedule/launch/" + std::to_string(id));
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body["error"], "internal error");
  // Still the one run of the earlier launch.
  EXPECT_EQ(Runs(id), 1);
  EXPECT_EQ(Call("POST", "/core/scenarios/schedule/launch/9999").status, 404);
}

TEST_F(SchedulesTest, AScheduleWhoseOwnerIsGoneDoesNotFire) {
  const std::int64_t id = Store("* * * * *", "2026-06-01T09:00:00Z");
  // Points the schedule at a user id that does not exist, which the interface offers no way to do.
  Exec("UPDATE scenario_schedules SET user_id = 4242 WHERE id = ?", {id});
  TickAt("2026-06-01T10:00:00Z");
  TickAt("2026-06-01T10:00:15Z");
  EXPECT_EQ(client_->Count(), 0U);
  EXPECT_EQ(Runs(id), 0);
  std::vector<std::string> lines = warnings_->Lines();
  ASSERT_EQ(lines.size(), 2U);
  // The second line is checked to show that the schedule is tried again at the next tick and fails
  // for the same reason.
  EXPECT_NE(lines[1].find("user not found"), std::string::npos) << lines[1];
}

TEST_F(SchedulesTest, TheRunnerTicksUntilItsContextEnds) {
  SetNow("2026-06-01T10:00:00Z");
  // Due each second since 09:00. The first tick serves the whole hour with one firing, for
  // 10:00:00, and the next would be due at 10:00:01, which this clock never reaches.
  Store("* * * * * *", "2026-06-01T09:00:00Z");
  Runner runner(svc_, 5ms);
  Context run = ctx_.WithCancel();
  std::thread task([&] { runner.Run(run); });
  // Waits for the first start, at most 3000 times 10 ms or about 30 seconds, so a runner that does
  // not tick fails the test and does not hang it.
  for (int i = 0; i < 3000 && client_->Count() == 0; ++i) std::this_thread::sleep_for(10ms);
  run.Cancel();
  // Returns only if Run ends after the cancel, which is half of what is tested. It must also come
  // before runner and run go out of scope, as the thread holds references to them.
  task.join();
  // The clock stands still, so the schedule fired once however many ticks ran.
  EXPECT_EQ(client_->Count(), 1U);
}

// A firing recorded by a process that ended before its run was started
// (the record and the start are in two stores) is started by the next
// tick, once, under the firing's own origin; the engine makes one run of
// an origin however often it is asked (durable_test). Until its scenario
// can start, it stays pending rather than being taken back.
TEST_F(SchedulesTest, AFiringRecordedButNotStartedIsStartedByTheNextTick) {
  const std::int64_t id = Store("*/5 * * * *", "2026-06-01T10:02:30Z");
  auto stored = ScheduleRepository(db_).FindScheduleByIDAndUserID(ctx_, id, ann_);
  // The first check is that the query worked, the second that it found a row.
  ASSERT_TRUE(stored && *stored);
  // What a process ended right after the record leaves.
  ASSERT_TRUE(ScheduleRepository(db_).ClaimFiring(ctx_, **stored, *zevu::json::Time::Parse("2026-06-01T10:05:00Z"), false));
  client_->refuse = true;
  // The scenario cannot start yet. Unlike a firing refused in the tick that recorded it, this one
  // is not undone, because the tick cannot know whether it was started before.
  TickAt("2026-06-01T10:05:10Z");
  EXPECT_EQ(client_->Count(), 0U);
  EXPECT_EQ(Runs(id), 1) << "the firing stays counted";
  client_->refuse = false;
  TickAt("2026-06-01T10:05:20Z");
  ASSERT_EQ(client_->Count(), 1U);
  // The origin names the firing time and not the tick's 10:05:20, so repeated attempts at one
  // firing carry the same origin and can be recognised as one run.
  EXPECT_EQ(client_->starts[0].origin, "schedule " + std::to_string(id) + " at 2026-06-01T10:05:00Z");
  EXPECT_TRUE(client_->starts[0].scheduled);
  // A started firing must clear its pending mark, or the tick at 10:05:30 would start it again.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_schedules WHERE pending_fire_at IS NOT NULL"), 0);
  TickAt("2026-06-01T10:05:30Z");
  EXPECT_EQ(client_->Count(), 1U) << "settled: started once";
  // Counted once, by the claim; starting the pending firing does not count it a second time.
  EXPECT_EQ(Runs(id), 1);
  EXPECT_EQ(LastFire(id), "2026-06-01T10:05:00Z");
  // An ordinary firing carries its origin too.
  TickAt("2026-06-01T10:10:00Z");
  ASSERT_EQ(client_->Count(), 2U);
  EXPECT_EQ(client_->starts[1].origin, "schedule " + std::to_string(id) + " at 2026-06-01T10:10:00Z");
}

}  // namespace
}  // namespace zevu::workflow::schedules
