// Monitoring and versions over the interface: the scenarios area's
// monitoring list, charts and version operations through its generated
// routes, over a real main store and a real workflow store whose run
// history the test writes.
#include "libs/workflow/scenarios/monitoring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "api/gen/scenarios/routes.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/store/repository/test_store.h"
#include "libs/workflow/scenarios/handler.h"
#include "libs/workflow/scenarios/versions.h"
#include "libs/workflow/store/schema.h"

namespace zevu::workflow::scenarios {
namespace {

using nlohmann::json;
using Time = ::zevu::json::Time;

// SetUp wires the services over two stores that share users_ and the run history. Tests then write
// rows with AddScenario and Run and read answers with Call and Chart. ann owns what AddScenario
// writes, while bob exists as a user who owns no scenario unless a test inserts one.
class ViewsTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // TZ belongs to the whole process and tests here change it, so its value is kept for TearDown.
    // The text is copied into a string because a later setenv may invalidate the pointer getenv
    // returned; nullopt records that it was not set, which differs from set but empty.
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    auto opened = store::DB::Open("sqlite", (dir_ / "workflow.db").string());
    ASSERT_TRUE(opened) << opened.error().message();
    wdb_ = *opened;
    ASSERT_TRUE(store::ConfigureSQLite(wdb_));
    ASSERT_TRUE(workflow_store::Migrate(wdb_));
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), logger_);
    // Checking out each login under its own call context leaves a users row, which the query for
    // ann_ below depends on. ann goes first; the chart test uses ann_ + 1 as the other owner.
    for (const char* login : {"ann", "bob"}) {
      ASSERT_TRUE(users_->CheckoutUser(auth::WithCallContext(ctx_, {.Login = login})));
    }
    ann_ = Count("SELECT id FROM users WHERE login = 'ann'");
    // Monitoring and the scenario service get the same history object over wdb_, so both see the
    // rows that Run inserts.
    auto history = std::make_shared<HistoryRepository>(wdb_);
    auto monitoring = std::make_shared<MonitoringService>(MonitoringService::Deps{
        .scenarios = Repository(db_), .users = users_, .history = history, .history_db = wdb_});
    auto versions = std::make_shared<VersionService>(
        VersionService::Deps{.scenarios = Repository(db_), .users = users_, .db = wdb_, .logger = logger_});
    auto service = std::make_shared<Service>(Service::Deps{.scenarios = Repository(db_),
                                                           .users = users_,
                                                           .history = history,
                                                           .versions = versions,
                                                           .monitoring = monitoring});
    // The routes are registered once per test, before any Call; each Call then builds its own
    // pipeline over this router.
    api::RegisterScenariosRoutes(router_, std::make_shared<ScenarioStrictHandler>(service, logger_));
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      // Removes the variable instead of setting it to empty text, so that a process started
      // without TZ is left without it.
      unsetenv("TZ");
    }
    (void)wdb_.Close();
    // Comes after the run store is closed, because that store's file lies in the base fixture's
    // dir_.
    StoreTest::TearDown();
  }

  // Inserts a scenario owned and authored by ann. The insert fills in s.ID, which is what callers
  // get back. `created` must be a readable time, since the parse result is dereferenced unchecked,
  // and a failed insert is reported but does not stop the test.
  std::int64_t AddScenario(const std::string& name, const std::string& created = "2026-01-05T08:00:00Z") {
    ScenarioEntity s{.Name = name, .UserID = ann_, .AuthorID = ann_, .CreationDate = *Time::Parse(created)};
    EXPECT_TRUE(Repository(db_).InsertScenario(ctx_, s));
    return s.ID;
  }
  // Writes one history row directly, bypassing the services, so a test can choose any state and
  // times. Omitted `end` and `ms` are stored as NULL, as for a run still going, and passing
  // nullopt for `launch` stores NULL instead of the default USER.
  void Run(std::int64_t scenario, const std::string& state, const std::string& start,
           std::optional<std::string> end = {}, std::optional<std::int64_t> ms = {},
           std::optional<std::string> launch = std::string("USER")) {
    // The fixed 'old name' and a creation_time equal to the start differ from the scenario's own
    // values on purpose of comparison: the list test expects "alpha" and the scenario's creation
    // date, so an answer taken from these two columns would fail.
    auto r = wdb_.Exec(ctx_,
                       "INSERT INTO scenario_runs_history (scenario_id, scenario_name, state, launch_type, start_time, "
                       "end_time, duration_ms, creation_time) VALUES (?, 'old name', ?, ?, ?, ?, ?, ?)",
                       {scenario, state, launch, start, end, ms, start});
    // A fatal assertion in a helper returns from the helper alone, so the calling test carries on
    // after a failed insert and fails again at its expectations.
    ASSERT_TRUE(r) << r.error().message();
  }

  struct Answer {
    int status;
    json body;
  };
  // Sends one request through the router and the error handler as `login`, with no network in
  // between. A null body means no body and no content headers at all, which is not the same as an
  // empty JSON object, sent as "{}".
  Answer Call(const std::string& method, const std::string& target, const json& body = nullptr,
              const std::string& login = "ann") {
    http::Pipeline pipeline(router_, {}, http::CentralErrorHandler);
    // The context is stored in the fixture, so it outlives this exchange and is released with the
    // test.
    http::ExchangeBuilder b(kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})));
    b.request().set_method(method);
    b.request().set_target(target);
    if (!body.is_null()) {
      std::string text = body.dump();
      b.request().mutable_headers().Set("Content-Type", "application/json");
      // The length is taken from the dumped text, so header and body agree in bytes.
      b.request().mutable_headers().Set("Content-Length", std::to_string(text.size()));
      b.request().set_body(text);
    }
    http::Dispatch(pipeline, b);
    auto x = b.Release();
    // With exceptions off, a body that is not JSON becomes a discarded value, and the test fails
    // at its comparison with the status still at hand instead of ending in a parse exception.
    return {x->response().status(), json::parse(x->response().body(), nullptr, false)};
  }
  // Serves chart1 and chart2, which are POST routes; chart3 is a GET and goes through Call. The
  // status is checked here, so callers compare the items alone.
  json Chart(int n, const json& body, const std::string& login = "ann") {
    Answer a = Call("POST", "/core/scenarios/monitoring/chart" + std::to_string(n), body, login);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body["items"];
  }

  store::DB wdb_;
  std::shared_ptr<core::user::Service> users_;
  http::Router router_;
  std::vector<Context> kept_;
  std::int64_t ann_ = 0;
  std::optional<std::string> saved_tz_;
};

TEST_F(ViewsTest, ACallerWithoutScenariosGetsEmptyAnswers) {
  EXPECT_EQ(Chart(1, json::object(), "bob"), json::array());
  EXPECT_EQ(Chart(2, {{"startTime", "not a time"}}, "bob"), json::array());  // the bounds are not read
  Answer c3 = Call("GET", "/core/scenarios/monitoring/chart3", nullptr, "bob");
  // Without scenarios this chart still answers one row of zeros, unlike charts 1 and 2. The
  // innermost braces are the pairs of one object, and the pair around them makes the array that
  // holds it.
  EXPECT_EQ(c3.body, json({{"items", {{{"error", 0}, {"run", 0}, {"total", 0}}}}}));
  Answer list = Call("GET", "/core/scenarios/monitoring", nullptr, "bob");
  // An empty list still reports one page, not zero.
  EXPECT_EQ(list.body, json({{"items", json::array()}, {"pageCount", 1}}));
}

TEST_F(ViewsTest, TheListShowsEachScenariosLatestRunInTheDisplayZone) {
  // The switch to UTC further down changes the answers within the same test, so the zone must be
  // read per request and not kept from the first one.
  setenv("TZ", "Europe/Berlin", 1);
  const std::int64_t a = AddScenario("alpha");
  // The half second is there to be dropped: the expected creationTime is 02:00:00+02:00, with no
  // fraction.
  const std::int64_t b = AddScenario("beta", "2026-07-01T00:00:00.5Z");
  // Has no history row, and must be absent from the list instead of appearing with empty run
  // fields.
  AddScenario("never ran");
  Run(a, "DONE", "2026-01-10T09:00:00Z", "2026-01-10T09:00:02.5Z", 2500);
  // This later run must win over the DONE one. TERMINATED is expected as UNKNOWN, and the missing
  // launch type as initiator USER. Its start of 09:00:00.123 UTC is 11:00:00 in Berlin summer
  // time.
  Run(a, "TERMINATED", "2026-07-10T09:00:00.123Z", "2026-07-10T09:30:00Z", 1800000, std::nullopt);
  // With no end and no duration, the expected object lacks both keys; a null under either key
  // would fail the comparison.
  Run(b, "STARTED", "2026-03-02T12:00:00Z", {}, {}, std::string("SCHEDULE"));

  Answer list = Call("GET", "/core/scenarios/monitoring");
  ASSERT_EQ(list.status, 200) << list.body;
  // Newest start first by default; summer and winter offsets of the zone.
  EXPECT_EQ(list.body, json({{"pageCount", 1},
                             {"items",
                              {{{"id", a},
                                {"name", "alpha"},
                                {"state", "UNKNOWN"},
                                {"initiator", "USER"},
                                {"startTime", "2026-07-10T11:00:00+02:00"},
                                {"endTime", "2026-07-10T11:30:00+02:00"},
                                {"duration", 1800000},
                                {"creationTime", "2026-01-05T09:00:00+01:00"}},
                               {{"id", b},
                                {"name", "beta"},
                                {"state", "RUNNING"},
                                {"initiator", "SCHEDULE"},
                                {"startTime", "2026-03-02T13:00:00+01:00"},
                                {"creationTime", "2026-07-01T02:00:00+02:00"}}}}}));

  setenv("TZ", "UTC", 1);
  // Returns the names in answer order with the page count appended, so one comparison covers
  // order, paging and count. A missing pageCount shows up as "pages=0".
  auto names = [&](const std::string& query) {
    Answer r = Call("GET", "/core/scenarios/monitoring" + query);
    std::vector<std::string> out;
    for (const json& item : r.body["items"]) out.push_back(item["name"]);
    out.push_back("pages=" + std::to_string(r.body.value("pageCount", 0)));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("?sortBy=DURATION&sortOrder=ASC"), (V{"beta", "alpha", "pages=1"}));  // running counts as 0
  // Descending by state puts UNKNOWN (alpha) before RUNNING (beta).
  EXPECT_EQ(names("?sortBy=STATE&sortOrder=DESC"), (V{"alpha", "beta", "pages=1"}));
  EXPECT_EQ(names("?sortBy=NAME&sortOrder=ASC"), (V{"alpha", "beta", "pages=1"}));
  EXPECT_EQ(names("?page=2"), (V{"alpha", "beta", "pages=1"}));  // no page size: everything
  // Two scenarios at one per page make two pages; in the default order alpha, started in July,
  // fills the first and beta, started in March, the second.
  EXPECT_EQ(names("?page=2&perPage=1"), (V{"beta", "pages=2"}));
  // A page past the end is an empty list with the true page count, not an error.
  EXPECT_EQ(names("?page=3&perPage=1"), (V{"pages=2"}));
  // The same instant that read 11:00:00+02:00 above is now written with Z.
  EXPECT_EQ(Call("GET", "/core/scenarios/monitoring").body["items"][0]["startTime"], "2026-07-10T09:00:00Z");
}

// The latest run is the one with the greatest start text, of equal ones
// the greater id, whatever order the rows were written in.
TEST_F(ViewsTest, TheLatestRunIsTheLastStartedTheGreaterIdOnATie) {
  setenv("TZ", "UTC", 1);
  const std::int64_t a = AddScenario("alpha");
  const std::int64_t b = AddScenario("beta");
  // The durations 1 to 4 do not match the run times; they are labels that tell which row was
  // picked.
  Run(a, "DONE", "2026-03-02T10:00:00Z", "2026-03-02T10:00:01Z", 1);
  Run(a, "DONE", "2026-03-02T10:00:00Z", "2026-03-02T10:00:02Z", 2);
  Run(a, "DONE", "2026-03-01T10:00:00Z", "2026-03-01T10:00:03Z", 3);  // written last, started first
  Run(b, "ERROR", "2026-03-03T10:00:00Z", "2026-03-03T10:00:04Z", 4);
  // Sorting by name pins alpha to index 0 and beta to index 1, whichever run is chosen for each.
  Answer list = Call("GET", "/core/scenarios/monitoring?sortBy=NAME&sortOrder=ASC");
  ASSERT_EQ(list.status, 200) << list.body;
  // Four runs must collapse into one row per scenario. The assertion is fatal because the next
  // lines index both rows.
  ASSERT_EQ(list.body["items"].size(), 2U);
  EXPECT_EQ(list.body["items"][0]["duration"], 2);
  EXPECT_EQ(list.body["items"][1]["duration"], 4);
}

TEST_F(ViewsTest, ChartsCountInTheStoreByStartDay) {
  const std::int64_t a = AddScenario("alpha");
  const std::int64_t b = AddScenario("beta");
  // This run and the next sit on the first and the last nanosecond of the same UTC day; both must
  // be counted under 2026-03-01.
  Run(a, "DONE", "2026-03-01T00:00:00Z");
  Run(a, "ERROR", "2026-03-01T23:59:59.999999999Z");
  Run(b, "STARTED", "2026-03-01T12:00:00Z");
  Run(b, "ERROR", "2026-03-02T00:00:00Z");
  Run(b, "CANCELED", "2026-04-15T10:00:00Z");
  // bob's runs never count for ann.
  ScenarioEntity other{.Name = "x", .UserID = ann_ + 1, .AuthorID = ann_ + 1, .CreationDate = NowUTC()};
  ASSERT_TRUE(Repository(db_).InsertScenario(ctx_, other));
  Run(other.ID, "ERROR", "2026-03-01T10:00:00Z");

  // 2026-03-01 holds DONE, ERROR and STARTED, so three launches with one unsuccessful. CANCELED on
  // 2026-04-15 counts as a launch but not as an unsuccessful one, and days without runs get no
  // row.
  EXPECT_EQ(Chart(1, json::object()), json({{{"date", "2026-03-01"}, {"totalLaunch", 3}, {"unsuccessfulLaunch", 1}},
                                            {{"date", "2026-03-02"}, {"totalLaunch", 1}, {"unsuccessfulLaunch", 1}},
                                            {{"date", "2026-04-15"}, {"totalLaunch", 1}, {"unsuccessfulLaunch", 0}}}));
  // A bare date as both bounds: that whole UTC day, to its last nanosecond.
  EXPECT_EQ(Chart(1, {{"startTime", "2026-03-01"}, {"endTime", "2026-03-01"}}),
            json({{{"date", "2026-03-01"}, {"totalLaunch", 3}, {"unsuccessfulLaunch", 1}}}));
  // A start without a zone is read as UTC, and 01:00+01:00 is midnight UTC. Both bounds are
  // inclusive: the run at exactly 12:00 and the one at exactly 00:00 on the 2nd are counted.
  EXPECT_EQ(Chart(1, {{"startTime", "2026-03-01T12:00:00"}, {"endTime", "2026-03-02T01:00:00+01:00"}}),
            json({{{"date", "2026-03-01"}, {"totalLaunch", 2}, {"unsuccessfulLaunch", 1}},
                  {{"date", "2026-03-02"}, {"totalLaunch", 1}, {"unsuccessfulLaunch", 1}}}));
  // The filter takes the state as the interface names it; RUNNING finds the row stored as STARTED.
  EXPECT_EQ(Chart(1, {{"state", "RUNNING"}}), json({{{"date", "2026-03-01"}, {"totalLaunch", 1}, {"unsuccessfulLaunch", 0}}}));
  EXPECT_EQ(Chart(1, {{"state", "CREATED"}}), json::array());
  // ann's own id as initiator is allowed and gives the same three days as no filter.
  EXPECT_EQ(Chart(1, {{"initiator", ann_}}).size(), 3U);
  // Chart 2 groups by month and has no unsuccessful count: three runs on 1 March and one on the
  // 2nd make 4.
  EXPECT_EQ(Chart(2, json::object()), json({{{"date", "2026-03"}, {"totalLaunch", 4}}, {{"date", "2026-04"}, {"totalLaunch", 1}}}));
  EXPECT_EQ(Chart(2, {{"state", "ERROR"}}), json({{{"date", "2026-03"}, {"totalLaunch", 2}}}));
  // DONE and CANCELED are counted in the total alone, so error 2 and run 1 do not add up to 5.
  EXPECT_EQ(Call("GET", "/core/scenarios/monitoring/chart3").body,
            json({{"items", {{{"error", 2}, {"run", 1}, {"total", 5}}}}}));

  // The service's own refusals are the client's mistakes: another user's
  // runs, a time that does not read.
  struct Refusal {
    json body;
    int status;
    std::string code;
  };
  for (const Refusal& r : {Refusal{{{"initiator", ann_ + 99}}, 403, "NOT_ALLOWED"},
                           Refusal{{{"startTime", "01.03.2026"}}, 400, "VALIDATION_ERROR"}}) {
    Answer refused = Call("POST", "/core/scenarios/monitoring/chart1", r.body);
    EXPECT_EQ(refused.status, r.status) << r.body;
    // A missing code reads as empty text and so fails the comparison instead of throwing.
    EXPECT_EQ(refused.body.value("code", ""), r.code) << r.body;
  }
}

// Needs neither store nor router, so it runs without the fixture.
TEST(ChartTime, Layouts) {
  struct Case {
    const char* text;
    // Whether the text is an end bound. In the cases below it changes the result for a bare date,
    // which means midnight as a start and the day's last nanosecond as an end.
    bool end;
    const char* want;  // RFC 3339 in UTC, "none", or "error"
  };
  const Case cases[] = {
      {"", false, "none"},
      {"   ", true, "none"},
      {"2026-03-01T10:00:00.25+02:00", false, "2026-03-01T08:00:00.25Z"},
      {"2026-03-01T10:00:00Z", true, "2026-03-01T10:00:00Z"},
      {" 2026-03-01T10:00:00 ", false, "2026-03-01T10:00:00Z"},
      {"2026-03-01", false, "2026-03-01T00:00:00Z"},
      {"2026-03-01", true, "2026-03-01T23:59:59.999999999Z"},
      {"2026-03-01 10:00:00", false, "error"},
      {"01.03.2026", false, "error"},
  };
  for (const Case& c : cases) {
    auto t = ParseChartTime(std::string(c.text), c.end);
    // Three outcomes are told apart, and the outer result must be tested first: a fault, a blank
    // text that means no bound, and a time, which is formatted for comparison.
    std::string got = !t ? "error" : !*t ? "none" : *(*t)->Format();
    EXPECT_EQ(got, c.want) << c.text;
    if (!t) {
      EXPECT_EQ(t.error().message(), "validation error: chart time");
      EXPECT_TRUE(t.error().Is(kErrMonitoringValidation));
    }
  }
}


// ---- versions ------------------------------------------------------------------

TEST_F(ViewsTest, SavesTakeVersionsWithinTheLimit) {
  Answer added = Call("POST", "/core/scenarios/orders");
  ASSERT_EQ(added.status, 200) << added.body;
  const std::int64_t id = added.body["id"];
  const std::string base = "/core/scenarios/versions/" + std::to_string(id);
  // The limit and the start variables are set in the store itself. Three versions let the limit be
  // reached quickly, and '[]' is a recognisable value to look for after the switch back at the
  // end.
  Exec("UPDATE scenarios SET max_version = 3, start_variables = '[]' WHERE id = ?", {id});
  // Everything but the time limit stays the same between saves, so `timeout` alone decides whether
  // a save differs from the active version.
  auto save = [&](const std::string& timeout, bool force = false) {
    return Call("PUT", std::string("/core/scenarios") + (force ? "?force=true" : ""),
                {{"id", id}, {"name", "orders"}, {"timeout", timeout}});
  };
  auto versions = [&] {
    Answer list = Call("GET", base);
    EXPECT_EQ(list.status, 200) << list.body;
    return list.body;
  };
  // The id of the active version; COALESCE turns a NULL into 0, so 0 means there is none yet.
  auto active = [&] { return Count("SELECT COALESCE(version_id, 0) FROM scenarios WHERE id = ?", {id}); };

  ASSERT_EQ(save("PT1M").status, 200);
  const std::int64_t first = active();
  ASSERT_GT(first, 0);
  EXPECT_EQ(save("PT1M").status, 200);  // the same as the active one: no new version
  EXPECT_EQ(versions()["versions"].size(), 1U);
  EXPECT_EQ(save("PT2M").status, 200);  // a changed time limit alone makes one
  // A named version is made even though nothing changed since the PT2M save. Together with PT1M
  // and PT2M it is the third, which reaches the limit.
  Answer named = Call("POST", base + "?versionName=%20release%20");
  ASSERT_EQ(named.status, 200) << named.body;
  json three = versions();
  ASSERT_EQ(three["versions"].size(), 3U);
  EXPECT_EQ(three["name"], "orders");
  EXPECT_EQ(three["versions"][0]["actual"], true);  // newest first, the named one active
  EXPECT_EQ(three["versions"][1]["actual"], false);
  EXPECT_EQ(three["versions"][0]["timeout"], "PT2M");

  // At the limit: a named version and a save without force are refused.
  EXPECT_EQ(Call("POST", base + "?versionName=more").body.value("code", ""), "SCENARIO_TOO_MUCH_VERSIONS");
  EXPECT_EQ(save("PT3M").body.value("code", ""), "SCENARIO_TOO_MUCH_VERSIONS");
  EXPECT_EQ(Text("SELECT timeout FROM scenarios WHERE id = ?", {id}), "PT2M");  // the save did not happen
  // With force the oldest goes and the new one is active.
  ASSERT_EQ(save("PT3M", true).status, 200);
  json after = versions();
  ASSERT_EQ(after["versions"].size(), 3U);
  // `first` is the PT1M version, the oldest of the three, and so the one the forced save has to
  // drop.
  for (const json& v : after["versions"]) EXPECT_NE(v["id"], first);
  EXPECT_EQ(after["versions"][0]["id"], active());

  // The active version cannot go; another can; another scenario's is not found.
  const std::string active_path = base + "/" + std::to_string(active());
  EXPECT_EQ(Call("DELETE", active_path).body.value("code", ""), "SCENARIO_ACTIVE_VERSION_CANNOT_BE_DELETED");
  // The list is newest first, so after PT3M and the named version index 2 is the PT2M one. It
  // exists, which makes the 404 below a matter of the wrong scenario in the path.
  const std::int64_t older = after["versions"][2]["id"];
  Answer other = Call("POST", "/core/scenarios/other");
  EXPECT_EQ(Call("DELETE", "/core/scenarios/versions/" + std::to_string(other.body["id"].get<std::int64_t>()) + "/" +
                               std::to_string(older))
                .status,
            404);

  // Switching back: the row's time limit, status CREATED, not validated,
  // start variables kept, no new version.
  Answer full = Call("GET", base + "/" + std::to_string(older));
  ASSERT_EQ(full.status, 200) << full.body;
  EXPECT_EQ(full.body["scenarioTimeout"], "PT2M");
  EXPECT_FALSE(full.body.contains("schema"));
  // A POST with a version id in the path activates that version; the POST with versionName above
  // creates one.
  ASSERT_EQ(Call("POST", base + "/" + std::to_string(older)).status, 200);
  EXPECT_EQ(active(), older);
  // Joining the columns checks them in one comparison; a NULL in any of them would make the whole
  // text NULL and fail it.
  EXPECT_EQ(Text("SELECT timeout || ' ' || status || ' ' || validated || ' ' || start_variables FROM scenarios "
                 "WHERE id = ?",
                 {id}),
            "PT2M CREATED 0 []");
  EXPECT_EQ(versions()["versions"].size(), 3U);
  // This is the PT3M version that was active before the switch. It can be deleted now because
  // activity moved to `older`, and two remain.
  EXPECT_EQ(Call("DELETE", base + "/" + std::to_string(after["versions"][0]["id"].get<std::int64_t>())).status, 200);
  EXPECT_EQ(versions()["versions"].size(), 2U);
}

}  // namespace
}  // namespace zevu::workflow::scenarios
