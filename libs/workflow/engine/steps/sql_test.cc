// The SQL step on its own: its bindings and what it refuses, over a
// SQLite file of the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/engine/steps/testing/fakes.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Owners;

// Calls BindRunVariables directly, with no database. The first table holds texts that bind, then
// come splitting and whole texts, and the last table holds texts that must be refused, all over
// the same set of variables.
TEST(SqlBinding, ValuesBecomeParametersAndNamesAreChecked) {
  // The values are picked so that a splice would show: "name" would close a literal and start a
  // second statement, "bad" is no plain name, "t" is one, and "nothing" is null, so its
  // placeholder has to stay as written.
  const vars::Variables vars{{"id", vars::Value(int64_t{7})},
                             {"name", vars::Value("O'Brien'); DROP TABLE t; --")},
                             {"t", vars::Value("orders")},
                             {"bad", vars::Value("orders; DROP TABLE t")},
                             {"ok", vars::Value(true)},
                             {"r", vars::Value(2.5)},
                             {"nothing", vars::Value()}};
  using E = sqlclient::Engine;
  using P = sqlclient::Param;
  // "text" is expected both as the logged text and as the text of the single statement, so a row
  // belongs here only when its SQL yields exactly one statement. "unresolved" is false unless a
  // row sets it.
  struct Case {
    std::string sql;
    E engine;
    std::string text;
    std::vector<P> params;
    bool unresolved = false;
  } cases[] = {
      {"SELECT * FROM %{t} WHERE id = %{id} AND name = %{name}", E::kPostgres,
       "SELECT * FROM orders WHERE id = $1 AND name = $2", {P::Integer(7), P::Text("O'Brien'); DROP TABLE t; --")}},
      {"select * from \"%{t}\" s join public.%{t} o on o.id=s.id where s.flag = %{ok} and s.r > %{r}", E::kSqlite,
       "select * from \"orders\" s join public.orders o on o.id=s.id where s.flag = ?1 and s.r > ?2",
       {P::Bool(true), P::Real("2.5")}},
      {"SELECT 'id=%{id}, it''s %{name}' AS a, '%{nothing}' AS b, 'plain' AS c", E::kPostgres,
       "SELECT $1 AS a, '%{nothing}' AS b, 'plain' AS c", {P::Text("id=7, it's O'Brien'); DROP TABLE t; --")}, true},
      {"SELECT $$%{id}$$, $q$x$q$ -- %{id} stays\n/* %{name} */", E::kPostgres,
       "SELECT $1, $q$x$q$ -- %{id} stays\n/* %{name} */", {P::Text("7")}},
      {"SELECT %{nothing}, %{unknown}, %{}", E::kSqlite, "SELECT %{nothing}, %{unknown}, %{}", {}, true},
      {"UPDATE %{t} SET n = $1 WHERE id = %{id}", E::kPostgres, "UPDATE orders SET n = $1 WHERE id = $2",
       {P::Null(), P::Integer(7)}},
      {"SELECT * FROM t ORDER BY %{t}", E::kSqlite, "SELECT * FROM t ORDER BY orders", {}},
      {"select 1", E::kSqlite, "select 1", {}},
  };
  // Two rows need tracing. In 'id=%{id}, it''s %{name}' the whole literal becomes $1, and its
  // value reads it's with one quote, because a parameter holds the text meant and not its source
  // form. In the UPDATE row the text already has its own $1, so the id is numbered $2 and a null
  // parameter fills the first place, which keeps numbers and list positions in step.
  for (const Case& c : cases) {
    auto got = BindRunVariables(c.sql, c.engine, vars);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    EXPECT_EQ(got->logged, c.text) << c.sql;
    // Fatal, because the next lines index statements[0].
    ASSERT_EQ(got->statements.size(), 1u) << c.sql;
    EXPECT_EQ(got->statements[0].text, c.text);
    // Fatal as well: the loop below reads both lists at the same index.
    ASSERT_EQ(got->statements[0].params.size(), c.params.size()) << c.sql;
    for (size_t i = 0; i < c.params.size(); ++i) {
      // The kind is compared besides the text, since 7 as an integer and "7" inside a $$…$$
      // literal have the same text but must be bound differently.
      EXPECT_EQ(got->statements[0].params[i].kind, c.params[i].kind) << c.sql << " #" << i;
      EXPECT_EQ(got->statements[0].params[i].text, c.params[i].text) << c.sql << " #" << i;
    }
    EXPECT_EQ(got->unresolved, c.unresolved) << c.sql;
  }
  // Several statements with values run one by one, blank ones left out.
  auto split = BindRunVariables("INSERT INTO t VALUES (%{id}); ; SELECT * FROM t WHERE name = %{name};", E::kPostgres, vars);
  // The input has three semicolons and a blank statement in the middle; two statements with values
  // are left.
  ASSERT_TRUE(split);
  ASSERT_EQ(split->statements.size(), 2u);
  // Each statement keeps its own closing semicolon.
  EXPECT_EQ(split->statements[0].text, "INSERT INTO t VALUES ($1);");
  // The marker is $1 again and not $2, because each statement carries its own parameter list. The
  // space before SELECT is kept from the input.
  EXPECT_EQ(split->statements[1].text, " SELECT * FROM t WHERE name = $1;");
  // The logged text still shows the blank statement that the list leaves out.
  EXPECT_EQ(split->logged, "INSERT INTO t VALUES ($1); ; SELECT * FROM t WHERE name = $1;");
  // Without values the text goes as one.
  auto whole = BindRunVariables("CREATE TABLE %{t} (id int); INSERT INTO %{t} VALUES (1)", E::kSqlite, vars);
  ASSERT_TRUE(whole);
  // Both placeholders stand where a name must, so they are written in and leave no parameters;
  // with nothing bound the text is not split at its semicolon.
  ASSERT_EQ(whole->statements.size(), 1u);
  EXPECT_EQ(whole->statements[0].text, "CREATE TABLE orders (id int); INSERT INTO orders VALUES (1)");

  // Here "text" is only the start of the expected message, so most rows leave out the part after
  // the colon.
  struct Refused {
    std::string sql;
    E engine;
    std::string text;
  } refused[] = {
      {"SELECT * FROM %{bad}", E::kPostgres, R"(variable "bad" cannot name an identifier: its value is no plain name)"},
      {"SELECT \"%{name}\" FROM t", E::kPostgres, R"(variable "name" cannot name an identifier)"},
      {"SELECT [%{bad}] FROM t", E::kSqlite, R"(variable "bad" cannot name an identifier)"},
      {"SELECT x FROM s.%{id}", E::kSqlite, R"(variable "id" cannot name an identifier)"},
      {"SELECT %{bad}.x FROM t", E::kSqlite, R"(variable "bad" cannot name an identifier)"},
      {"SELECT E'\\n%{id}'", E::kPostgres, "placeholder inside an E'…' string cannot be bound"},
  };
  // The row with s.%{id} fails although the variable is a harmless 7: after a dot a name is
  // needed, and a name cannot begin with a digit. The same variable binds as a value in the first
  // table.
  for (const Refused& r : refused) {
    auto got = BindRunVariables(r.sql, r.engine, vars);
    ASSERT_FALSE(got) << r.sql;
    EXPECT_TRUE(got.error().message().starts_with(r.text)) << got.error().message();
  }
  EXPECT_TRUE(PlainName("a_Z9"));
  // The longest name allowed: one first character and 62 more. The next line, with 64, is just
  // past the limit.
  EXPECT_TRUE(PlainName(std::string(63, 'a')));
  EXPECT_FALSE(PlainName(std::string(64, 'a')));
  // One case per rule: empty, digit first, hyphen, space, quote, and a letter outside ASCII.
  for (const char* no : {"", "9a", "a-b", "a b", "a\"", "é"}) EXPECT_FALSE(PlainName(no)) << no;
}

// The SQL step over a real SQLite file.
class SqlStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name are both in the path, so tests running at the same time,
    // in one process or several, do not share a file.
    dir_ = std::filesystem::temp_directory_path() /
           ("zevu-sql-step-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an ended run with the same process id may have left, since CREATE TABLE fails on
    // a file that already has the table.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "data.db").string();
    // SQLite creates a missing file on ATTACH. The table is made as f.people, not people, so that
    // it lands in the file and is still there when this in-memory client is gone.
    auto c = sqlclient::Open(Context::Background(), {sqlclient::Engine::kSqlite, ":memory:"});
    ASSERT_TRUE(c);
    // The file is made through a client of its own with ATTACH.
    ASSERT_TRUE((*c)->Exec(Context::Background(), "ATTACH DATABASE '" + path_ + "' AS f; "
                                                  "CREATE TABLE f.people (id INTEGER PRIMARY KEY, name TEXT, n REAL)"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The lookup captures this for path_, so the executor must not outlive the fixture. Scenario 9
  // belongs to user 100, and the credential ids below each lead to another outcome for that user.
  SqlExecutor Executor() {
    return SqlExecutor({.credentials = [this](const Context&, int64_t id) -> Result<std::optional<SqlCredentials>> {
                          // The lookup itself fails, as opposed to an unknown id such as 5, which
                          // falls through to the empty result at the end.
                          if (id == 13) return Fail("credentials store down");
                          if (id == 1) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 100, .url = "sqlite:" + path_});
                          // Owned by user 200 but shared with 100 below, so scenario 9 may use it.
                          if (id == 2) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 200, .url = "sqlite:" + path_});
                          // Neither owned by user 100 nor answered by the share check, which fails
                          // for this id.
                          if (id == 3) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 300, .url = "sqlite:" + path_});
                          // Owned by user 100, so the step gets past the permission check and
                          // fails only on the URL's scheme.
                          if (id == 4) return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 100, .url = "mysql://x"});
                          return std::optional<SqlCredentials>();
                        },
                        .shared = [](const Context&, int64_t id, int64_t user) -> Result<bool> {
                          if (id == 3) return Fail("shares down");
                          return id == 2 && user == 100;
                        },
                        .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{9, 100}}),
                        .context_store = store_});
  }
  // The uuid q1 is what the expected messages carry after SEND_SQL.
  std::string Node(std::string props) { return R"({"uuid":"q1","type":"SEND_SQL","properties":)" + props + "}"; }

  std::filesystem::path dir_;
  std::string path_;
  // Shared by the executors and the test, which sets run variables through it and reads the stored
  // rows back from it.
  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
};

TEST_F(SqlStep, InsertsWithBoundValuesAndStoresTheRowsOfAQuery) {
  // The name would drop the table if it were spliced into the INSERT; the query further down must
  // give it back unchanged.
  store_->MergeVariables(9, {{"name", vars::Value("x'); DROP TABLE people; --")}, {"n", vars::Value(2.5)},
                             {"table", vars::Value("people")}});
  SqlExecutor sql = Executor();
  // The raw string needs the delimiter j because the SQL ends in a bracket followed by a quote,
  // which would close a plain R"( … )" early.
  auto inserted = Call(Node(R"j({"connectionCredentialsId":1,"sql":"INSERT INTO %{table} (name, n) VALUES (%{name}, %{n})"})j"), 9)
                      .Run(sql);
  ASSERT_TRUE(inserted) << inserted.error().message();
  // Uses the shared credentials of another user. The column n is left out, so it is null in the
  // result below.
  ASSERT_TRUE(Call(Node(R"j({"connectionCredentialsId":2,"sql":"INSERT INTO people (name) VALUES ('second')"})j"), 9).Run(sql));
  // The blanks around the SQL and inside "%{ rows }" are deliberate: neither may change the
  // result.
  auto rows = Call(Node(R"({"connectionCredentialsId":1,"sql":" SELECT id, name, n FROM people ORDER BY id ","resultProperty":"%{ rows }"})"), 9)
                  .Run(sql);
  ASSERT_TRUE(rows) << rows.error().message();
  // The keys are expected as id, n, name, although the query selects id, name, n.
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("rows")).value_or(""),
            R"([{"id":1,"n":2.5,"name":"x'); DROP TABLE people; --"},{"id":2,"n":null,"name":"second"}])");
  // The query also selects id, but no rule names that column, so it is missing from the stored
  // object.
  auto picked = Call(Node(R"({"connectionCredentialsId":1,"sql":"SELECT id, name FROM people WHERE id = 1",)"
                          R"("resultProperty":"picked","bindingRules":[{"columnName":"name","propertyName":"who"}]})"),
                     9)
                    .Run(sql);
  ASSERT_TRUE(picked) << picked.error().message();
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("picked")).value_or(""), R"([{"who":"x'); DROP TABLE people; --"}])");
  auto none = Call(Node(R"({"connectionCredentialsId":1,"sql":"SELECT * FROM people WHERE id > 99","resultProperty":"rows"})"), 9)
                  .Run(sql);
  ASSERT_TRUE(none);
  // "rows" still held two objects from the earlier query, so this shows that an empty result
  // replaces the old value instead of leaving it.
  EXPECT_EQ(vars::ToJson(store_->GetContextMap(9)->at("rows")).value_or(""), "[]");
}

TEST_F(SqlStep, RefusesWhatItMayNotRun) {
  store_->MergeVariables(9, {{"t", vars::Value("people; DROP TABLE people")}});
  SqlExecutor sql = Executor();
  // "text" is the start of the expected message. A decoding error reads "SEND_SQL node q1", while
  // the step's other failures read "SEND_SQL q1".
  struct Fault {
    std::int64_t scenario;
    std::string props, text;
  } faults[] = {
      {9, R"({"sql":"select 1"})", "SEND_SQL q1: connectionCredentialsId is required"},
      {9, R"({"connectionCredentialsId":1,"sql":"  "})", "SEND_SQL q1: sql is required"},
      {10, R"({"connectionCredentialsId":1,"sql":"select 1"})", "SEND_SQL q1: scenario 10 not found"},
      {666, R"({"connectionCredentialsId":1,"sql":"select 1"})", "SEND_SQL q1: load scenario: store down"},
      {9, R"({"connectionCredentialsId":5,"sql":"select 1"})", "SEND_SQL q1: connection credentials 5 not found"},
      {9, R"({"connectionCredentialsId":13,"sql":"select 1"})", "SEND_SQL q1: credentials: credentials store down"},
      {9, R"({"connectionCredentialsId":3,"sql":"select 1"})", "SEND_SQL q1: share check: shares down"},
      {9, R"({"connectionCredentialsId":4,"sql":"select 1"})", "SEND_SQL q1: dsn: unsupported database URL"},
      {9, R"({"connectionCredentialsId":1,"sql":"DROP TABLE %{t}"})",
       R"(SEND_SQL q1: variable "t" cannot name an identifier: its value is no plain name)"},
      {9, R"({"connectionCredentialsId":1,"sql":"select nope from people"})", "SEND_SQL q1: query: no such column: nope"},
      {9, R"({"connectionCredentialsId":1,"sql":"delete from nowhere"})", "SEND_SQL q1: exec: no such table: nowhere"},
      {9, R"({"connectionCredentialsId":"1","sql":"select 1"})", "SEND_SQL node q1: error reading 'connectionCredentialsId'"},
  };
  // The order of the rows matters: the refused DROP TABLE comes before "select nope from people",
  // whose "no such column" can only be reported while the table people still exists.
  for (const Fault& f : faults) {
    auto got = Call(Node(f.props), f.scenario).Run(sql);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  // Credentials of another user, not shared with the scenario's owner.
  store_->MergeVariables(77, {});
  // Every id now belongs to user 5 and nothing is shared, so the owner of scenario 9 has no way to
  // the credentials, though the file itself could be opened.
  SqlExecutor other({.credentials = [this](const Context&, int64_t) -> Result<std::optional<SqlCredentials>> {
                       return std::optional<SqlCredentials>(SqlCredentials{.owner_id = 5, .url = "sqlite:" + path_});
                     },
                     .shared = [](const Context&, int64_t, int64_t) -> Result<bool> { return false; },
                     .scenarios = std::make_shared<Owners>(std::map<std::int64_t, std::int64_t>{{9, 100}}),
                     .context_store = store_});
  auto forbidden = Call(Node(R"({"connectionCredentialsId":8,"sql":"select 1"})"), 9).Run(other);
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().message(), "SEND_SQL q1: forbidden credentials 8");
  // With no dependencies at all the step fails before it looks at the node, so the message has no
  // uuid.
  SqlExecutor bare({});
  auto unconfigured = Call(Node(R"({"connectionCredentialsId":1,"sql":"select 1"})"), 9).Run(bare);
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().message(), "SEND_SQL: executor is not configured");
  // A stopped run ends its statement.
  const Context run = Context::Background().WithTimeout(300ms);
  auto stopped = Call(Node(R"({"connectionCredentialsId":1,"sql":"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"})"),
                      9, run)
                     .Run(sql);
  ASSERT_FALSE(stopped);
  // Checked by error kind and not by text, so the deadline must stay recognisable through the
  // prefixes that the step adds.
  EXPECT_TRUE(stopped.error().Is(kErrDeadlineExceeded)) << stopped.error().message();
}

}  // namespace
}  // namespace zevu::workflow::steps
