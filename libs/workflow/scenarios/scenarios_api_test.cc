// The scenarios area over its generated routes, against the real stores and
// the real engine with recording step executors: each operation with the
// catalogue codes it answers (a table per operation), copies and imports
// whose graphs run like their originals, runs started, stopped, resumed
// after a restart, and their history.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/workflow/scenarios/testing/api_fixture.h"

namespace zevu::workflow::scenarios::testing {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

// One request and the answer it must get. An empty code means success;
// null details mean a body without "details".
struct Case {
  // The name is shown by SCOPED_TRACE when a check fails, so it should tell the rows of one table
  // apart.
  std::string name;
  std::string method, target, body = {};
  int status = 200;
  // The catalogue code decides how much of the answer is compared. Without it the status is all
  // that is checked, and error and details given in the row would be ignored.
  std::string code = {};
  std::string error = {};
  json details = nullptr;
};

// Sends the requests in order against the same backend, so a row may see what an earlier row
// changed. A failed row does not stop the ones after it.
void Expect(ScenariosApiTest& t, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = t.Call(c.method, c.target, c.body);
    // The body is printed with each mismatch, because it usually holds the error text that
    // explains an unexpected status.
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.code.empty()) continue;
    EXPECT_EQ(a.Code(), c.code) << a.body;
    EXPECT_EQ(a.Error(), c.error) << a.body;
    EXPECT_EQ(a.Details(), c.details) << a.body;
  }
}

std::string Id(std::int64_t id) { return std::to_string(id); }

// A graph of every kind of node reference, its node ids under the prefix
// of scenario `id`: an exclusive gateway with a default flow, a
// sub-process whose children are joined by edges of their own, the
// nodes' own source and target lists and a boundary event.
std::string RichGraph(std::int64_t id) {
  // The ids carry the scenario's number, so scenario 7 gets "task-7-1" to "task-7-7". Copying or
  // importing has to rewrite that number wherever a node is named.
  std::string p = "task-" + Id(id) + "-";
  json g = {
      {"nodes",
       {{{"uuid", p + "1"}, {"type", "SCRIPT"}, {"targetRefs", {p + "2"}}},
        {{"uuid", p + "2"}, {"type", "EXCLUSIVE_GATEWAY"}, {"defaultFlow", {{"sourceRef", p + "2"}, {"targetRef", p + "4"}}}},
        {{"uuid", p + "3"}, {"type", "REST"}},
        {{"uuid", p + "4"},
         {"type", "SUB_PROCESS"},
         {"children", {{{"uuid", p + "5"}, {"type", "REST"}}, {{"uuid", p + "6"}, {"type", "SCRIPT"}}}},
         {"edges", {{{"sourceRef", p + "5"}, {"targetRef", p + "6"}}}}},
        {{"uuid", p + "7"}, {"type", "SEND_MESSAGE"}, {"sourceRefs", {p + "4"}}}}},
      {"edges",
       {{{"sourceRef", p + "1"}, {"targetRef", p + "2"}},
        {{"sourceRef", p + "2"}, {"targetRef", p + "3"}, {"conditionExpression", "x == 1"}},
        {{"sourceRef", p + "2"}, {"targetRef", p + "4"}, {"conditionExpression", "x == 2"}},
        {{"sourceRef", p + "3"}, {"targetRef", p + "7"}},
        {{"sourceRef", p + "4"}, {"targetRef", p + "7"}}}},
      {"boundaryEvents", {{{"id", "b1"}, {"type", "ERROR"}, {"attachedRef", p + "3"}, {"targetRef", p + "7"}}}}};
  // The JSON library keeps object keys sorted, so two graphs with the same content give the same
  // text. The copy test relies on this when it compares whole texts.
  return g.dump();
}

// The nodes a run went through, each id without its scenario's prefix.
Names Ran(const Names& ran, std::int64_t id) {
  // For scenario 7, "task-7-5" becomes "*5", which makes runs of different scenarios comparable.
  // An id with another prefix is kept whole, so a node that still carries its original's number
  // stands out in a comparison.
  std::string p = "task-" + Id(id) + "-";
  Names out;
  for (const std::string& u : ran) out.push_back(u.starts_with(p) ? "*" + u.substr(p.size()) : u);
  return out;
}

class Api : public ScenariosApiTest {};

// ---- groups ----------------------------------------------------------------

TEST_F(Api, Groups) {
  // The two names differ only in case after " Beta " has been trimmed, and both are accepted, so
  // group names are compared with regard to case.
  ASSERT_EQ(Call("POST", "/core/scenarios/groups/beta").status, 200);
  Answer made = Call("POST", "/core/scenarios/groups/%20Beta%20");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.Json()["name"], "Beta");
  std::int64_t beta = made.Json()["id"];
  // Bob's group exists to show the borders between users: it must be missing from the list below,
  // and renaming it must look the same as renaming a group that does not exist.
  ASSERT_EQ(Call("POST", "/core/scenarios/groups/mine", "", "bob").status, 200);
  std::int64_t bobs = Call("GET", "/core/scenarios/groups", "", "bob").Json()[0]["id"];

  Answer list = Call("GET", "/core/scenarios/groups");
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.Json().size(), 2u);
  // A capital B sorts before a small b in byte order, so the group made second is listed first.
  EXPECT_EQ(list.Json()[0]["name"], "Beta") << "byte order: capitals first";
  EXPECT_TRUE(list.Json()[0].contains("created") && list.Json()[0].contains("updated"));

  // Puts a scenario into Beta, so that deleting the group without force has something to object
  // to.
  std::int64_t s = Add("inside", "groupId=" + Id(beta));
  // By now "Beta" and "beta" both belong to the caller, which is what makes the clash rows clash.
  // Creating a group reports the name in its details while renaming reports the group's id, and
  // the blank name is reported as it was sent, blanks included.
  Expect(*this, {
      {"a name of blanks passes the handler and the service refuses it", "POST", "/core/scenarios/groups/%20%20",
       "", 400, "SCENARIO_GROUP_NAME_INVALID", "Scenario group name invalid group name must not be blank.",
       {{"groupName", "  "}}},
      {"a taken name", "POST", "/core/scenarios/groups/beta", "", 409, "SCENARIO_GROUP_ALREADY_EXISTS",
       "Scenario group already exists.", {{"groupName", "beta"}}},
      {"rename without a name", "PUT", "/core/scenarios/groups/" + Id(beta) + "?groupName=", "", 400,
       "VALIDATION_ERROR", "Exception thrown due to validation. groupName is required", {{"field", "groupName"}}},
      {"rename to a taken name", "PUT", "/core/scenarios/groups/" + Id(beta) + "?groupName=beta", "", 409,
       "SCENARIO_GROUP_ALREADY_EXISTS", "Scenario group already exists.", {{"groupId", beta}}},
      {"rename of an unknown group is a 404", "PUT", "/core/scenarios/groups/999?groupName=x", "", 404,
       "SCENARIO_GROUP_NOT_FOUND", "Scenario group not found.", {{"groupId", 999}}},
      {"another user's group is not found", "PUT", "/core/scenarios/groups/" + Id(bobs) + "?groupName=x", "", 404,
       "SCENARIO_GROUP_NOT_FOUND", "Scenario group not found.", {{"groupId", bobs}}},
      {"rename to its own name is no clash", "PUT", "/core/scenarios/groups/" + Id(beta) + "?groupName=Beta", "",
       200},
      {"a group with scenarios goes only with force", "DELETE", "/core/scenarios/groups/" + Id(beta), "", 400,
       "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: group contains scenarios; delete them or use force=true", {{"groupId", beta}}},
      {"an unknown group", "DELETE", "/core/scenarios/groups/999", "", 404, "SCENARIO_GROUP_NOT_FOUND",
       "Scenario group not found.", {{"groupId", 999}}},
      {"group 0 carries no details", "DELETE", "/core/scenarios/groups/0", "", 404, "SCENARIO_GROUP_NOT_FOUND",
       "Scenario group not found."},
  });
  Answer renamed = Call("PUT", "/core/scenarios/groups/" + Id(beta) + "?groupName=Gamma");
  EXPECT_EQ(renamed.Json()["name"], "Gamma");
  // Renaming keeps the time of creation, which shows that the group is changed in place and not
  // replaced.
  EXPECT_EQ(renamed.Json()["created"], made.Json()["created"]);

  // The schedule is inserted directly so that the forced delete has to reach two levels down: from
  // the group to its scenario and from the scenario to its schedule.
  Exec("INSERT INTO scenario_schedules (scenario_id, user_id, name, enable) VALUES (?, 1, 's', 1)", {s});
  ASSERT_EQ(Call("DELETE", "/core/scenarios/groups/" + Id(beta) + "?force=true").status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE id = ?", {s}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_schedules WHERE scenario_id = ?", {s}), 0);
  // The group "beta" is left. The forced delete must not spread to a group whose name differs only
  // in case.
  EXPECT_EQ(Call("GET", "/core/scenarios/groups").Json().size(), 1u);
}

// ---- adding, reading, listing ----------------------------------------------

TEST_F(Api, AddScenario) {
  // Sends a name with blanks around it and a time limit, but no maxVersions. The answer shows the
  // trimmed name, a default of 10 versions and a scenario that starts as CREATED and not
  // validated.
  Answer a = Call("POST", "/core/scenarios/%20My%20scenario%20?timeout=PT5M");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.Json()["name"], "My scenario");
  EXPECT_EQ(a.Json()["status"], "CREATED");
  EXPECT_EQ(a.Json()["validated"], false);
  EXPECT_EQ(a.Json()["maxVersions"], 10);
  EXPECT_EQ(a.Json()["timeout"], "PT5M");
  EXPECT_EQ(a.Json()["authorLogin"], "ann");
  // The frame decodes the path once; the name is not decoded again.
  Answer once = Call("POST", "/core/scenarios/%2541");
  ASSERT_EQ(once.status, 200) << once.body;
  // "%2541" decodes to "%41". A second decoding would turn that into "A", so the stored name shows
  // that just one took place.
  EXPECT_EQ(once.Json()["name"], "%41");
  // Both ends of the range are tried from inside and outside: 10 and 99 are accepted, 9 and 100
  // are refused. The taken name is compared with the trimmed name stored above.
  Expect(*this, {
      {"maxVersions 10", "POST", "/core/scenarios/ten?maxVersions=10"},
      {"maxVersions 99", "POST", "/core/scenarios/ninety-nine?maxVersions=99"},
      {"a name of blanks", "POST", "/core/scenarios/%20%20", "", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. scenarioName is required", {{"field", "scenarioName"}}},
      {"a taken name", "POST", "/core/scenarios/My%20scenario", "", 409, "SCENARIO_ALREADY_EXIST",
       "Scenario with this name already exists", {{"scenarioName", "My scenario"}}},
      {"maxVersions 9", "POST", "/core/scenarios/nine?maxVersions=9", "", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: scenario max version is incorrect", {{"scenarioName", "nine"}}},
      {"maxVersions 100", "POST", "/core/scenarios/hundred?maxVersions=100", "", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: scenario max version is incorrect", {{"scenarioName", "hundred"}}},
      {"an unknown group", "POST", "/core/scenarios/grouped?groupId=42", "", 404, "SCENARIO_GROUP_NOT_FOUND",
       "Scenario group not found.", {{"scenarioName", "grouped"}}},
  });
  // Four scenarios were accepted: "My scenario", "%41", "ten" and "ninety-nine". The refused
  // requests must not have left a row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 4);
}

TEST_F(Api, GetScenario) {
  std::int64_t mine = Add("mine");
  // Made by another user. Asking for it below gives the same 404 as an id that does not exist, so
  // the answer does not reveal that the scenario is there.
  Answer bobs = Call("POST", "/core/scenarios/his", "", "bob");
  std::int64_t his = bobs.Json()["id"];
  EXPECT_EQ(Call("GET", "/core/scenarios/" + Id(mine)).Json()["name"], "mine");
  // The details name the id that was asked for, except for id 0, which is answered without
  // details.
  Expect(*this, {
      {"an unknown scenario is a 404", "GET", "/core/scenarios/999", "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
      {"another user's scenario is not found", "GET", "/core/scenarios/" + Id(his), "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", his}}},
      {"scenario 0 carries no details", "GET", "/core/scenarios/0", "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found"},
  });
}

TEST_F(Api, GetScenariosListsFavouritesFirstAndPages) {
  std::vector<std::int64_t> ids;
  // Twelve scenarios, enough for a short last page at five per page and for a search that matches
  // more than the exact name. The index runs from 0, so ids[2] belongs to s3.
  for (int i = 1; i <= 12; ++i) ids.push_back(Add("s" + std::to_string(i)));
  // Three ways to name a favourite. The first gives the id of s3 as its path and the second gives
  // just the name s5, and both count. The third has a path that is no scenario's id, and its name
  // s7 does not make up for that, so two favourites remain.
  store::repository::FavoritesEntity favourites{
      .UserID = 1,
      .Favorites = R"([{"type":"SCENARIO","resourcePath":")" + Id(ids[2]) + R"("},)"
                   R"({"type":"SCENARIO","resourceName":"s5"},{"type":"SCENARIO","resourcePath":"x","resourceName":"s7"}])"};
  ASSERT_TRUE(store::repository::FavoritesRepository(db_).Save(ctx_, favourites));
  Answer all = Call("GET", "/core/scenarios");
  ASSERT_EQ(all.status, 200) << all.body;
  json items = all.Json()["items"];
  ASSERT_EQ(items.size(), 12u);
  // The favourites come first as a block, s5 before s3 because it is newer. After them the rest
  // also goes from newest to oldest, starting at s12.
  EXPECT_EQ(items[0]["name"], "s5") << "favourites first, newest first among them";
  EXPECT_EQ(items[1]["name"], "s3");
  EXPECT_EQ(items[2]["name"], "s12");
  EXPECT_EQ(items[0]["isFavorite"], true);
  EXPECT_EQ(items[2]["isFavorite"], false);

  EXPECT_EQ(Call("GET", "/core/scenarios?onlyFavorites=true").Json()["items"].size(), 2u);
  Answer page3 = Call("GET", "/core/scenarios?page=3&perPage=5");
  // Twelve scenarios at five per page make pages of 5, 5 and 2. A page past the end is an empty
  // list and not an error, and page 0 is read as the first page.
  EXPECT_EQ(page3.Json()["pageCount"], 3);
  EXPECT_EQ(page3.Json()["items"].size(), 2u);
  EXPECT_EQ(Call("GET", "/core/scenarios?page=4&perPage=5").Json()["items"].size(), 0u);
  EXPECT_EQ(Call("GET", "/core/scenarios?page=0&perPage=5").Json()["items"][0]["name"], "s5");
  // The search ignores case and matches anywhere the text occurs, so "S1" finds four of the twelve
  // names.
  EXPECT_EQ(Call("GET", "/core/scenarios?search=S1").Json()["items"].size(), 4u) << "s1, s10, s11, s12";

  // The state filter keeps the scenarios whose latest run is in one of the
  // states; scenarios never run drop out.
  PutGraph(ids[0], engine::testing::Graph({"a:SCRIPT"}, {}), "s1");
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(ids[0])).status, 200);
  // The run has to be over before the list is filtered, because the filter goes by the state its
  // latest run has reached.
  EXPECT_EQ(WaitRunEnded(ids[0]), "DONE");
  // Giving state twice asks for either of the two. One scenario has been run, so one item comes
  // back.
  Answer done = Call("GET", "/core/scenarios?state=DONE&state=ERROR");
  ASSERT_EQ(done.Json()["items"].size(), 1u) << done.body;
  EXPECT_EQ(done.Json()["items"][0]["lastRunState"], "DONE");
  EXPECT_EQ(Call("GET", "/core/scenarios?state=ERROR").Json()["items"].size(), 0u);
}

// ---- updates ---------------------------------------------------------------

TEST_F(Api, UpdateScenario) {
  // A refused update must leave the scenario as it was, so the many refusals come first and the
  // stored row is read after them. The accepted saves follow in an order in which each builds on
  // the last.
  std::int64_t id = Add("edited");
  Add("other");
  // The value alone is exactly 1 MiB, 1024 * 1024 = 1048576 characters. The name, the type and the
  // JSON signs around it push the whole over the limit.
  std::string big(1048576, 'x');  // one variable: its JSON text is just over 1 MiB
  // Starts from a request that is valid and lets extra replace or add fields, so a row differs
  // from a good request just in the field it is about.
  auto body = [&](json extra) {
    json b = {{"id", id}, {"name", "edited"}};
    b.update(extra);
    return b.dump();
  };
  auto var = [](std::string name) { return json::array({{{"name", name}, {"type", "STRING"}, {"value", "v"}}}); };
  // The variable " token " is reported as "token" and the name " other " clashes with "other", so
  // both are trimmed before they are checked. The last row shows a limit of force: it does not let
  // two scenarios share a name.
  Expect(*this, {
      {"an empty request reads as an empty record", "PUT", "/core/scenarios", "", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error"},
      {"no id", "PUT", "/core/scenarios", R"({"name":"x"})", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error"},
      {"an unknown scenario", "PUT", "/core/scenarios", R"({"id":999})", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
      {"a blank name", "PUT", "/core/scenarios", body({{"name", " "}}), 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error: name required", {{"scenarioId", id}}},
      {"a system variable", "PUT", "/core/scenarios", body({{"startVariables", var(" token ")}}), 400,
       "SYSTEM_VARIABLE_OVERRIDE", "System variable cannot be overridden in start variables: token",
       {{"scenarioId", id}}},
      {"a blank variable name", "PUT", "/core/scenarios", body({{"startVariables", var("")}}), 400,
       "SCENARIO_VALIDATION_ERROR", "Scenario validation error: validation error: startVariable name required",
       {{"scenarioId", id}}},
      {"variables just over 1 MiB reach the check", "PUT", "/core/scenarios",
       body({{"startVariables", json::array({{{"name", "big"}, {"type", "STRING"}, {"value", big}}})}}), 400,
       "VARIABLES_SIZE_EXCEEDED", "Start variables size exceeded maximum allowed size", {{"scenarioId", id}}},
      {"the name of another scenario", "PUT", "/core/scenarios", body({{"name", " other "}}), 409,
       "SCENARIO_ALREADY_EXIST", "Scenario with this name already exists", {{"scenarioId", id}}},
      {"the name of another scenario, forced", "PUT", "/core/scenarios?force=true", body({{"name", "other"}}), 409,
       "SCENARIO_ALREADY_EXIST", "Scenario with this name already exists", {{"scenarioId", id}}},
  });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE name = 'other'"), 1);
  EXPECT_EQ(Text("SELECT name FROM scenarios WHERE id = ?", {id}), "edited") << "nothing was written";
  // The column is still NULL, so neither the reserved variable nor the oversized one was stored
  // along the way.
  EXPECT_EQ(Text("SELECT IFNULL(start_variables, 'none') FROM scenarios WHERE id = ?", {id}), "none");

  // With force what fails the checks is stored, not validated.
  Answer forced = Call("PUT", "/core/scenarios?force=true", body({{"startVariables", var("userId")}}));
  // Force accepts a variable name that is otherwise reserved, and below it even accepts a name of
  // blanks, which is stored as an empty name. The price is that the scenario counts as not
  // validated.
  ASSERT_EQ(forced.status, 200) << forced.body;
  EXPECT_EQ(forced.Json()["validated"], false);
  EXPECT_EQ(forced.Json()["startVariables"][0]["name"], "userId");
  forced = Call("PUT", "/core/scenarios?force=true", body({{"name", "  "}}));
  ASSERT_EQ(forced.status, 200) << forced.body;
  EXPECT_EQ(forced.Json()["name"], "");
  EXPECT_EQ(forced.Json()["validated"], false);

  // A valid save is validated and deployed; an empty list clears the
  // variables and an empty timeout the time limit.
  int deploys = client->deploys;
  Answer ok = Call("PUT", "/core/scenarios",
                   body({{"timeout", "PT1M"}, {"startVariables", json::array()}, {"status", "DONE"},
                         {"schema", json::parse(engine::testing::Graph({"a:SCRIPT"}, {}))}}));
  ASSERT_EQ(ok.status, 200) << ok.body;
  // A save that passes the checks sets validated again, although the forced saves just before it
  // had cleared it.
  EXPECT_EQ(ok.Json()["validated"], true);
  EXPECT_FALSE(ok.Json().contains("startVariables"));
  EXPECT_EQ(ok.Json()["timeout"], "PT1M");
  EXPECT_EQ(ok.Json()["status"], "DONE");
  // Compared with the count taken right before the request, so the deploys of earlier saves do not
  // matter. A valid save makes exactly one.
  EXPECT_EQ(client->deploys, deploys + 1);
  ASSERT_TRUE(contexts->LastDeploy(id));
  EXPECT_EQ(Call("PUT", "/core/scenarios", body({{"timeout", ""}})).Json().contains("timeout"), false);

  // A deploy that fails answers BPM_DEPLOY_SCENARIO_ERROR; the save stays.
  client->fail_deploys = true;
  // The deploy comes after the save and does not undo it: the caller gets a 500, but the new name
  // is read back from the store. A failed import behaves differently and is taken back.
  Answer failed = Call("PUT", "/core/scenarios", body({{"name", "renamed"}}));
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(failed.Code(), "BPM_DEPLOY_SCENARIO_ERROR");
  EXPECT_EQ(failed.Error(), "Bpm deploy scenario error: the engine refused the deploy");
  EXPECT_EQ(failed.Details(), nullptr);
  EXPECT_EQ(Text("SELECT name FROM scenarios WHERE id = ?", {id}), "renamed");
}

TEST_F(Api, AnUpdateWhoseVersionFailsIsNotStored) {
  std::int64_t id = Add("versioned");
  // Makes the version store refuse, so that the scenario's own change would be the half left
  // behind if the two were stored separately.
  versions->refuse_saves = true;
  Expect(*this, {
      {"an update", "PUT", "/core/scenarios", json{{"id", id}, {"name", "changed"}}.dump(), 400,
       "SCENARIO_TOO_MUCH_VERSIONS",
       "Maximum number of stored scenario versions exceeded. Delete old versions or increase the limit.",
       {{"scenarioId", id}}},
      {"a rename", "PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=changed", "", 400,
       "SCENARIO_TOO_MUCH_VERSIONS",
       "Maximum number of stored scenario versions exceeded. Delete old versions or increase the limit.",
       {{"scenarioId", id}}},
  });
  EXPECT_EQ(Text("SELECT name FROM scenarios WHERE id = ?", {id}), "versioned");
  // With force the oldest version makes room: the save and its version
  // are stored together.
  ASSERT_EQ(Call("PUT", "/core/scenarios?force=true", json{{"id", id}, {"name", "changed"}}.dump()).status, 200);
  // Reads the name and the version id from the same row, so a save that took effect without its
  // version would show here.
  EXPECT_EQ(Text("SELECT name || ' ' || version_id FROM scenarios WHERE id = ?", {id}), "changed 77");
}

TEST_F(Api, RenameAndMove) {
  // Checks the two PATCH routes, one that renames and one that moves to a group. Refusals come
  // first, so that what the row holds afterwards can be compared with its start.
  std::int64_t id = Add("before");
  Add("other");
  std::int64_t group = Call("POST", "/core/scenarios/groups/g").Json()["id"];
  // A name missing altogether and a name of blanks give the same message but different details:
  // the second one also carries the scenario's id. In the move with both ids unknown the answer is
  // about the group, so the group is looked up before the scenario.
  Expect(*this, {
      {"no name", "PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=", "", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. scenarioName is required", {{"field", "scenarioName"}}},
      {"a name of blanks", "PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=%20", "", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. scenarioName is required",
       {{"field", "scenarioName"}, {"scenarioId", id}}},
      {"an unknown scenario", "PATCH", "/core/scenarios/999?scenarioName=x", "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
      {"an unknown group", "PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=x&groupId=999", "", 404,
       "SCENARIO_GROUP_NOT_FOUND", "Scenario group not found.", {{"scenarioId", id}}},
      {"move to an unknown group, checked first", "PATCH", "/core/scenarios/999/998", "", 404,
       "SCENARIO_GROUP_NOT_FOUND", "Scenario group not found.", {{"scenarioId", 999}}},
      {"move of an unknown scenario", "PATCH", "/core/scenarios/999/" + Id(group), "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
      {"the name of another scenario", "PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=other&timeout=PT1S", "",
       409, "SCENARIO_ALREADY_EXIST", "Scenario with this name already exists", {{"scenarioId", id}}},
  });
  // The refused rename also carried a time limit. The dash stands for a column that is still NULL,
  // so the limit was not stored ahead of the check on the name.
  EXPECT_EQ(Text("SELECT name || ' ' || IFNULL(timeout, '-') FROM scenarios WHERE id = ?", {id}), "before -")
      << "nothing of a refused rename is stored";
  Answer moved = Call("PATCH", "/core/scenarios/" + Id(id) + "/" + Id(group));
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.Json()["groupId"], group);
  // Changes name, time limit and number of versions in one request. The name is trimmed as it is
  // when a scenario is added.
  Answer renamed = Call("PATCH", "/core/scenarios/" + Id(id) + "?scenarioName=%20after%20&timeout=PT9S&maxVersions=50");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.Json()["name"], "after");
  EXPECT_EQ(renamed.Json()["timeout"], "PT9S");
  EXPECT_EQ(renamed.Json()["maxVersions"], 50);
  // The move above had put the scenario into a group. A rename that does not send groupId takes it
  // out again, so a client that wants to keep the group has to send it each time.
  EXPECT_FALSE(renamed.Json().contains("groupId")) << "a rename without groupId leaves the group";
}

TEST_F(Api, DeleteScenario) {
  std::int64_t id = Add("doomed");
  Exec("INSERT INTO scenario_schedules (scenario_id, user_id, name, enable) VALUES (?, 1, 's', 1)", {id});
  // Sets the status directly, without a run behind it. The refusal below therefore goes by the
  // stored status and not by whether the engine is working on the scenario.
  Exec("UPDATE scenarios SET status = 'RUNNING' WHERE id = ?", {id});
  Expect(*this, {
      {"a running scenario stays", "DELETE", "/core/scenarios/" + Id(id), "", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: scenario cannot be deleted while running", {{"scenarioId", id}}},
      {"an unknown scenario", "DELETE", "/core/scenarios/999", "", 404, "SCENARIO_NOT_FOUND", "Scenario not found",
       {{"scenarioId", 999}}},
  });
  Exec("UPDATE scenarios SET status = 'DONE' WHERE id = ?", {id});
  ASSERT_EQ(Call("DELETE", "/core/scenarios/" + Id(id)).status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 0);
  // The schedule must go together with its scenario, or it would be left pointing at an id that no
  // longer exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_schedules"), 0);
}

// ---- copies ----------------------------------------------------------------

TEST_F(Api, ACopiedGraphRunsLikeItsOriginal) {
  std::int64_t id = Add("A");
  // Takes the first name a copy of "A" would get, so the copy made below has to find another one.
  ASSERT_EQ(Call("POST", "/core/scenarios/A%20(copy)").status, 200);
  // Uses the graph with every kind of reference, because a copy that forgot one of them would
  // still point at nodes of the original.
  PutGraph(id, RichGraph(id), "A");
  Expect(*this, {
      {"an unknown scenario", "POST", "/core/scenarios/copy/999", "", 404, "SCENARIO_NOT_FOUND", "Scenario not found",
       {{"scenarioId", 999}}},
  });
  int deploys = client->deploys;
  ASSERT_EQ(Call("POST", "/core/scenarios/copy/" + Id(id)).status, 200);
  EXPECT_EQ(client->deploys, deploys) << "a copy is never validated, so never deployed";
  json list = Call("GET", "/core/scenarios?search=copy").Json()["items"];
  ASSERT_EQ(list.size(), 2u);
  // With "A (copy)" taken, the new name is "A (copy) copy". It is listed first because it is the
  // newer of the two matches, and the lines below take its id from there.
  EXPECT_EQ(list[0]["name"], "A (copy) copy");
  std::int64_t copy = list[0]["id"];
  EXPECT_EQ(list[0]["validated"], false);

  // Every node id and every reference moved to the copy's prefix.
  std::string text = Call("GET", "/core/scenarios/" + Id(copy)).Json()["schema"].dump();
  EXPECT_EQ(text.find("task-" + Id(id) + "-"), std::string::npos) << text;
  // Building the expected graph from the copy's id covers what the search for the old prefix
  // cannot: nothing may be lost, added or put in another place while the ids are rewritten.
  EXPECT_EQ(text, RichGraph(copy)) << "the same graph under the copy's id";

  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(id)).status, 200);
  ASSERT_EQ(WaitRunEnded(id), "DONE");
  Names original = Ran(steps->Ran(), id);
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(copy)).status, 200);
  ASSERT_EQ(WaitRunEnded(copy), "DONE");
  // The steps object remembers both runs one after the other. The ids of the original keep their
  // full form here, as they do not carry the copy's prefix, and the next line skips them by their
  // number.
  Names both = Ran(steps->Ran(), copy);
  Names copied(both.begin() + static_cast<long>(original.size()), both.end());
  // The variable x is not set, so neither "x == 1" nor "x == 2" leads on, and gateway 2 takes its
  // default flow to 4. That sub-process runs 5 and then 6, and 7 follows. The gateway and the
  // sub-process themselves are not steps and do not appear.
  EXPECT_EQ(original, (Names{"*1", "*5", "*6", "*7"}));
  EXPECT_EQ(copied, original);
}

// ---- imports ---------------------------------------------------------------

TEST_F(Api, ImportScenario) {
  // Holds the name for the clash row, and makes the expected number of scenarios 1 for as long as
  // every import is refused.
  ASSERT_EQ(Call("POST", "/core/scenarios/taken").status, 200);
  auto import = [](json scenario) { return json{{"scenario", scenario}}.dump(); };
  json deep = {{"uuid", "n"}, {"type", "SUB_PROCESS"}};
  // Wraps the node in 40 further sub-processes, each the single child of the next, so the graph is
  // deep while it has few nodes. That way the limit on depth is met and not the one on the number
  // of nodes.
  for (int i = 0; i < 40; ++i) deep = {{"uuid", "n" + std::to_string(i)}, {"type", "SUB_PROCESS"}, {"children", {deep}}};
  json many = json::array();
  // The loop includes the limit itself, so the list has one node more than is allowed. The nodes
  // are flat, which keeps this row clear of the limit on depth.
  for (int i = 0; i <= kImportMaxNodes; ++i) many.push_back({{"uuid", "n" + std::to_string(i)}});
  // Each import is refused for a different reason, and the details name the scenario by the name
  // asked for, since it has no id yet. The name of blanks leaves nothing to report and comes
  // without details.
  Expect(*this, {
      {"an empty request reads as an empty record", "POST", "/core/scenarios/x/import", "", 400,
       "SCENARIO_VALIDATION_ERROR", "Scenario validation error: validation error", {{"scenarioName", "x"}}},
      {"no scenario in the body", "POST", "/core/scenarios/x/import", "{}", 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error", {{"scenarioName", "x"}}},
      {"a name of blanks", "POST", "/core/scenarios/%20/import", import({}), 400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error"},
      {"a taken name", "POST", "/core/scenarios/taken/import", import(json::object()), 409, "SCENARIO_ALREADY_EXIST",
       "Scenario with this name already exists", {{"scenarioName", "taken"}}},
      {"an unknown group", "POST", "/core/scenarios/x/import", import({{"groupId", 5}}), 404,
       "SCENARIO_GROUP_NOT_FOUND", "Scenario group not found.", {{"scenarioName", "x"}}},
      {"sub-processes nested too deep", "POST", "/core/scenarios/x/import", import({{"schema", {{"nodes", {deep}}}}}),
       400, "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: validation error: scenario graph nests sub-processes too deep",
       {{"scenarioName", "x"}}},
      {"too many nodes", "POST", "/core/scenarios/x/import", import({{"schema", {{"nodes", many}}}}), 400,
       "SCENARIO_VALIDATION_ERROR", "Scenario validation error: validation error: scenario graph has too many nodes",
       {{"scenarioName", "x"}}},
      {"a system variable", "POST", "/core/scenarios/x/import",
       import({{"startVariables", {{{"name", "userId"}, {"type", "STRING"}, {"value", "1"}}}}}), 400,
       "SYSTEM_VARIABLE_OVERRIDE", "System variable cannot be overridden in start variables: userId",
       {{"scenarioName", "x"}}},
  });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 1) << "nothing of a refused import is stored";

  // A validated import is deployed; when the deploy fails the import is
  // taken back.
  client->fail_deploys = true;
  Answer failed = Call("POST", "/core/scenarios/x/import",
                       import({{"validated", true}, {"schema", json::parse(engine::testing::Graph({"a:SCRIPT"}, {}))}}));
  EXPECT_EQ(failed.status, 500) << failed.body;
  EXPECT_EQ(failed.Code(), "BPM_DEPLOY_SCENARIO_ERROR");
  EXPECT_EQ(failed.Error(), "Bpm deploy scenario error: deploy: the engine refused the deploy");
  // Still just the scenario made at the start. An import has no earlier state to fall back on, so
  // when its deploy fails the new scenario is removed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 1);
  // Switched back before the import that is meant to succeed, so that it cannot fail for the
  // reason just tested.
  client->fail_deploys = false;

  // What stays of an exported scenario: its graph under the new id, its
  // start variables, its time limit; a running status does not come along.
  Answer made = Call("POST", "/core/scenarios/%20Imported%20/import",
                     import({{"id", 7},
                             {"status", "RUNNING"},
                             {"timeout", "PT3S"},
                             {"maxVersions", 20},
                             {"startVariables", {{{"name", "n"}, {"type", "NUMBER"}, {"value", 2.5}}}},
                             {"schema", json::parse(engine::testing::Graph({"task-7-1:SCRIPT", "task-7-2:REST"},
                                                                           {"task-7-1>task-7-2"}))}}));
  ASSERT_EQ(made.status, 200) << made.body;
  json s = made.Json();
  // The new id is taken from the answer. The exported id 7 in the request has no say in it, as the
  // checks on the graph's node ids show.
  std::int64_t id = s["id"];
  EXPECT_EQ(s["name"], "Imported");
  EXPECT_EQ(s["status"], "CREATED");
  EXPECT_EQ(s["timeout"], "PT3S");
  EXPECT_EQ(s["maxVersions"], 20);
  EXPECT_EQ(s["startVariables"], json::parse(R"([{"name":"n","type":"NUMBER","value":2.5}])"));
  // The node "task-7-1" now carries the new scenario's number in place of 7. The edge is checked
  // as well, because nodes renamed without their edges would leave a graph that cannot be walked.
  EXPECT_EQ(s["schema"]["nodes"][0]["uuid"], "task-" + Id(id) + "-1");
  EXPECT_EQ(s["schema"]["edges"][0]["targetRef"], "task-" + Id(id) + "-2");
}

// An export (the scenario as GET answers it) imported into a fresh backend
// runs the same.
TEST_F(Api, AnExportImportedIntoAFreshBackendRunsTheSame) {
  std::int64_t id = Add("exported");
  PutGraph(id, RichGraph(id), "exported");
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(id)).status, 200);
  ASSERT_EQ(WaitRunEnded(id), "DONE");
  // Kept without the prefix, so it can be compared with a run under another id in another backend.
  Names original = Ran(steps->Ran(), id);
  json exported = Call("GET", "/core/scenarios/" + Id(id)).Json();

  // A second backend inside the same test. The test framework does not manage this object, so the
  // empty TestBody makes it possible to create it, and SetUp and TearDown have to be called by
  // hand.
  struct Fresh : ScenariosApiTest {
    void TestBody() override {}
  } fresh;
  fresh.SetUp();
  // The fresh backend's ids run ahead, so the import has to move them.
  ASSERT_EQ(fresh.Call("POST", "/core/scenarios/first").status, 200);
  Answer made = fresh.Call("POST", "/core/scenarios/exported/import", json{{"scenario", exported}}.dump());
  ASSERT_EQ(made.status, 200) << made.body;
  std::int64_t imported = made.Json()["id"];
  // The comparison would prove little if both scenarios had the same id, since the node ids would
  // then fit without being rewritten.
  ASSERT_NE(imported, id);
  // The flag comes along with the export, unlike with a copy, which starts out as not validated.
  EXPECT_EQ(made.Json()["validated"], true);
  ASSERT_EQ(fresh.Call("POST", "/core/scenarios/runs/" + Id(imported)).status, 200);
  EXPECT_EQ(fresh.WaitRunEnded(imported), "DONE");
  EXPECT_EQ(Ran(fresh.steps->Ran(), imported), original);
  // Called while the object still exists, to end what its SetUp began. The outer fixture is taken
  // down by the test framework as usual.
  fresh.TearDown();
}

// ---- runs ------------------------------------------------------------------

TEST_F(Api, RunAndStop) {
  // Takes one scenario through a start, a refused second start, a stop and a failing run, then
  // reads its history. Each of these steps has to leave exactly the rows that the last part
  // counts.
  std::int64_t id = Add("runner");
  std::int64_t his = Call("POST", "/core/scenarios/his", "", "bob").Json()["id"];
  PutGraph(id, engine::testing::Graph({"a:SCRIPT", "b:REST"}, {"a>b"}), "runner");
  Expect(*this, {
      {"another user's scenario", "POST", "/core/scenarios/runs/" + Id(his), "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", his}}},
      {"stop of an unknown scenario", "POST", "/core/scenarios/stop/999", "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
      {"history of an unknown scenario", "GET", "/core/scenarios/history/999", "", 404, "SCENARIO_NOT_FOUND",
       "Scenario not found", {{"scenarioId", 999}}},
  });
  // Keeps the run inside b, so that the second start and the stop both meet a run that is really
  // under way.
  steps->On("b", engine::testing::Block());
  Answer started = Call("POST", "/core/scenarios/runs/" + Id(id));
  ASSERT_EQ(started.status, 200) << started.body;
  // Compares the whole body, line end included. A start that resumes nothing answers with the
  // scenario's id alone and has no fields about a recovered run.
  EXPECT_EQ(started.body, R"({"scenarioId":)" + Id(id) + "}\n");
  ASSERT_TRUE(steps->WaitStarted("b"));
  EXPECT_EQ(StatusOf(id), "RUNNING");
  // The engine refuses a second run of a scenario while one is under way;
  // the refusal is the start's answer and leaves no run of its own.
  Answer again = Call("POST", "/core/scenarios/runs/" + Id(id) + "?fresh=true");
  // The refusal is not one of the catalogue's own errors, so it comes out under the general code
  // with status 500.
  EXPECT_EQ(again.status, 500) << again.body;
  EXPECT_EQ(again.Code(), "SOMETHING_WENT_WRONG");
  ASSERT_EQ(Call("POST", "/core/scenarios/stop/" + Id(id)).status, 200);
  EXPECT_EQ(WaitRunEnded(id), "CANCELED");
  EXPECT_EQ(StatusOf(id), "CANCELED");
  EXPECT_EQ(Call("POST", "/core/scenarios/stop/" + Id(id)).status, 200) << "a stop with no run is no error";

  steps->On("b", [](const engine::StepCall&) -> Result<int> { return Fail("no answer"); });
  // Asks for a run from the beginning. It gets a history row of its own beside the stopped run's.
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(id) + "?fresh=true").status, 200);
  EXPECT_EQ(WaitRunEnded(id), "ERROR");

  Answer h = Call("GET", "/core/scenarios/history/" + Id(id));
  ASSERT_EQ(h.status, 200) << h.body;
  EXPECT_EQ(h.Json()["pageCount"], 1);
  json runs = h.Json()["items"];
  // Two rows for three starts: the stopped run and the failed one. The refused start left none.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["state"], "ERROR") << "newest first";
  EXPECT_EQ(runs[1]["state"], "CANCELED");
  EXPECT_EQ(runs[0]["initiator"], "USER");
  EXPECT_EQ(runs[0]["name"], "runner");
  // A time like YYYY-MM-DDThh:mm:ss has 14 digits and 5 signs between them, 19 characters in all.
  // A zone or parts of a second would make it longer.
  EXPECT_EQ(runs[0]["startTime"].get<std::string>().size(), 19u) << "to the second, no zone";
  EXPECT_TRUE(runs[0].contains("duration") && runs[0].contains("endTime"));
  // In ascending order the stopped run comes first and the failed one second, so page 2 with one
  // row per page holds the ERROR run. The page count follows perPage and is now 2.
  json one = Call("GET", "/core/scenarios/history/" + Id(id) + "?perPage=1&page=2&sortOrder=ASC").Json();
  EXPECT_EQ(one["pageCount"], 2);
  ASSERT_EQ(one["items"].size(), 1u);
  EXPECT_EQ(one["items"][0]["state"], "ERROR");
  EXPECT_EQ(Call("GET", "/core/scenarios/history/" + Id(id) + "?state=CANCELED").Json()["items"].size(), 1u);
  EXPECT_EQ(Call("GET", "/core/scenarios/history/" + Id(id) + "?page=9").Json()["items"].size(), 0u);
}

// A run cut off by the end of the backend is marked TERMINATED at the next
// start, its scenario is no longer RUNNING, and a start resumes it.
TEST_F(Api, ARunCutOffByARestartIsResumed) {
  std::int64_t id = Add("resumed");
  // Has no runs of its own. It serves to show that a run can be resumed only through the scenario
  // it belongs to.
  std::int64_t other = Add("other");
  PutGraph(id, engine::testing::Graph({"a:SCRIPT", "b:REST", "c:SCRIPT"}, {"a>b", "b>c"}), "resumed");
  steps->On("b", engine::testing::Block());
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(id)).status, 200);
  ASSERT_TRUE(steps->WaitStarted("b"));
  // Remembered before the restart, because later runs of the scenario would change what LastRun
  // answers.
  std::int64_t cut = LastRun(id)->id;
  Restart();
  EXPECT_EQ(LastRun(id)->state, "TERMINATED");
  EXPECT_EQ(StatusOf(id), "CANCELED") << "not left RUNNING by the run that ended with the process";

  // The behaviour from before the restart would block b again, so it is replaced before the run is
  // resumed.
  steps->On("b", [](const engine::StepCall&) -> Result<int> { return 0; });
  // Both requests name a run that this scenario cannot resume, and both get the same message,
  // whether the run belongs to another scenario or does not exist. Neither may start anything, as
  // the counts at the end confirm.
  Expect(*this, {
      {"a run of another scenario", "POST", "/core/scenarios/runs/" + Id(other) + "?runId=" + Id(cut), "", 400,
       "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: scenario run not found or has no recoverable context", {{"scenarioId", other}}},
      {"an unknown run", "POST", "/core/scenarios/runs/" + Id(id) + "?runId=999", "", 400,
       "SCENARIO_VALIDATION_ERROR",
       "Scenario validation error: scenario run not found or has no recoverable context", {{"scenarioId", id}}},
  });
  // Names no run, so the backend has to find the interrupted one by itself. The answer reports its
  // id and the state it was left in.
  Answer resumed = Call("POST", "/core/scenarios/runs/" + Id(id));
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  json r = resumed.Json();
  EXPECT_EQ(r["recoveredRunId"], cut);
  EXPECT_EQ(r["runState"]["state"], "TERMINATED");
  // The resume goes back to b, the step that was in progress when the backend ended. The node a is
  // DONE and is not among the nodes to run again.
  EXPECT_EQ(r["runState"]["resumeNodes"], json({"b"}));
  EXPECT_EQ(r["runState"]["stateGraph"]["nodes"][0]["uuid"], "a");
  EXPECT_EQ(r["runState"]["stateGraph"]["nodes"][0]["state"], "DONE");
  // The first edge, a>b, has no condition. It is reported as NONE even though the run had already
  // gone along it.
  EXPECT_EQ(r["runState"]["stateGraph"]["edges"][0]["state"], "NONE");
  EXPECT_EQ(WaitRunEnded(id), "DONE");
  EXPECT_EQ(steps->Count("a"), 1) << "a finished step does not run again";
  EXPECT_EQ(steps->Count("c"), 1);

  // The scenario can be deleted now.
  EXPECT_EQ(Call("DELETE", "/core/scenarios/" + Id(id)).status, 200);
}

// A resume asked for again while the first is still to begin (a second
// click, a run made pending again at start-up) is that same resume: the
// scenario is not started afresh beside it, so its finished steps do not
// run again and it makes one run.
TEST_F(Api, AResumeAskedForAgainBeforeItBeganIsTheSameResume) {
  // Two equal requests are made while no worker is there to act on them. This fixes the moment
  // that would otherwise depend on timing: the second request arrives while the first is still
  // waiting.
  std::int64_t id = Add("twice");
  PutGraph(id, engine::testing::Graph({"a:SCRIPT", "b:REST", "c:SCRIPT"}, {"a>b", "b>c"}), "twice");
  steps->On("b", engine::testing::Block());
  ASSERT_EQ(Call("POST", "/core/scenarios/runs/" + Id(id)).status, 200);
  ASSERT_TRUE(steps->WaitStarted("b"));
  const std::int64_t cut = LastRun(id)->id;
  // Started again without its worker for now: a resume is taken and waits.
  Restart(false);
  steps->On("b", [](const engine::StepCall&) -> Result<int> { return 0; });
  // Both answers have to name the same interrupted run. If the second one were treated as a plain
  // start, it would carry no recoveredRunId.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("resume " + std::to_string(i + 1));
    Answer resumed = Call("POST", "/core/scenarios/runs/" + Id(id));
    ASSERT_EQ(resumed.status, 200) << resumed.body;
    EXPECT_EQ(resumed.Json()["recoveredRunId"], cut) << resumed.body;
  }
  // From here on the waiting resume can be carried out. Both requests were answered before this,
  // so neither depended on the worker.
  StartWorker();
  EXPECT_EQ(WaitRunEnded(id), "DONE");
  EXPECT_EQ(steps->Count("a"), 1) << "a finished step does not run again";
  EXPECT_EQ(steps->Count("c"), 1);
  json runs = Call("GET", "/core/scenarios/history/" + Id(id)).Json()["items"];
  // One row for the run that was cut off and one for the resume. A second run made by the repeated
  // request would add a third, and would also start a again.
  ASSERT_EQ(runs.size(), 2u) << runs.dump();
  EXPECT_EQ(runs[0]["state"], "DONE");
  EXPECT_EQ(runs[1]["state"], "TERMINATED");
}

// ---- the rest of the area --------------------------------------------------

TEST_F(Api, ShareMonitoringAndVersions) {
  std::int64_t id = Add("x");
  const std::string not_impl = "not implemented";
  // Two kinds of answers are told apart here. What is not available answers 501 under the general
  // code and without details. A refusal by the version store passes through with its own catalogue
  // code, and its details name the scenario and, where the path gives one, the version.
  Expect(*this, {
      {"share of an empty request", "POST", "/core/scenarios/share/" + Id(id) + "?shareResources=true", "", 501,
       "SOMETHING_WENT_WRONG", not_impl},
      {"share", "POST", "/core/scenarios/share/" + Id(id) + "?shareResources=true", "{}", 501,
       "SOMETHING_WENT_WRONG", not_impl},
      {"versions without their store", "GET", "/core/scenarios/versions/" + Id(id), "", 501, "SOMETHING_WENT_WRONG",
       not_impl},
      {"a switch without their store", "POST", "/core/scenarios/versions/" + Id(id) + "/3", "", 501,
       "SOMETHING_WENT_WRONG", not_impl},
      {"an unknown version is a 404", "GET", "/core/scenarios/versions/" + Id(id) + "/3", "", 404,
       "SCENARIO_VALIDATION_ERROR", "Scenario validation error: scenario version not found",
       {{"scenarioId", id}, {"versionId", 3}}},
      {"too many versions", "POST", "/core/scenarios/versions/" + Id(id) + "?versionName=v", "", 400,
       "SCENARIO_TOO_MUCH_VERSIONS",
       "Maximum number of stored scenario versions exceeded. Delete old versions or increase the limit.",
       {{"scenarioId", id}}},
      {"the active version", "DELETE", "/core/scenarios/versions/" + Id(id) + "/3", "", 400,
       "SCENARIO_ACTIVE_VERSION_CANNOT_BE_DELETED", "Cannot delete the active scenario version.",
       {{"scenarioId", id}, {"versionId", 3}}},
      {"monitoring without its service", "GET", "/core/scenarios/monitoring", "", 501, "SOMETHING_WENT_WRONG",
       not_impl},
  });
  // The route for one scenario works although the list above answers 501. It answers with the id
  // from the path, without a check that such a scenario exists.
  Answer one = Call("GET", "/core/scenarios/monitoring/12345");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "{\"id\":12345}\n");
}

}  // namespace
}  // namespace zevu::workflow::scenarios::testing
