// Stored database credentials and ad-hoc SQL end to end: the backend wired
// as the program wires it, on a loopback port, every request over HTTP,
// against a real PostgreSQL 15.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "tests/peers/postgres.h"

namespace zevu::compose::credentials_api_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Answer;
using test::Call;

// Drives the stored-credential and SQL endpoints over HTTP against one PostgreSQL server that the
// whole suite shares. Each test gets its own app, started before the body and stopped after it. A
// test stores credentials through Store, then hands the id to Sql, and both go through Do. Tests
// store the name Main again and again although a duplicate name is answered 400, so they rely on
// each app starting with an empty store. The server's tables outlive a test, so rows in orders are
// counted against a number taken beforehand.
class CredentialsApiTest : public ::testing::Test {
 protected:
  // The paging cases depend on numbers holding exactly 2500 rows with n running from 1, and one
  // failure case depends on orders.item being NOT NULL.
  static void SetUpTestSuite() {
    pg_ = new peers::Postgres(peers::StartPostgres());
    peers::RunResult r = pg_->Psql(R"(
      CREATE TABLE numbers AS SELECT n, 'row ' || n AS label FROM generate_series(1, 2500) AS n;
      CREATE TABLE orders (id serial PRIMARY KEY, item text NOT NULL, placed timestamptz DEFAULT now());
    )");
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  static void TearDownTestSuite() {
    delete pg_;
    pg_ = nullptr;
  }

  void SetUp() override {
    Status up = app_.Start({.settings = {{"statistic.interval", "1h"}}, .start_limit = 30s});
    ASSERT_TRUE(up) << "the backend did not start: " << up.error().message();
  }
  void TearDown() override {
    // An error reported by the shutdown fails the test even when its own checks passed.
    Status result = app_.Stop();
    EXPECT_TRUE(result) << result.error().message();
  }

  // A null body is sent as an empty string, while an empty object would go out as two braces.
  Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    return Call(app_.port(), method, target, body.is_null() ? "" : body.dump());
  }
  // The address carries no user or password, so the login and password properties have to reach
  // the server for a connection to work.
  static std::string Url() {
    return "jdbc:postgresql://" + pg_->host + ":" + std::to_string(pg_->port) + "/" + pg_->database;
  }
  // Stored credentials for the test server; their id.
  int64_t Store(const std::string& name, const std::string& password) {
    Answer a = Do("POST", "/core/credentials/db",
                  {{"name", name}, {"properties", {{"url", Url()}, {"login", pg_->user}, {"password", password}}}});
    // EXPECT and not ASSERT, because ASSERT returns void and this method returns a value. On a
    // failure the caller gets the error's id field or 0.
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  Answer Sql(int64_t id, const std::string& sql, const std::string& query = "", const json& extra = json::object()) {
    json body = {{"credentialId", id}, {"sql", sql}};
    // Keys in extra are added or replace those above. The sql key is sent even when empty, as a
    // request by resultId does.
    body.update(extra);
    return Do("POST", "/core/sql" + query, body);
  }
  // Counts through psql and not through the app, so the figure does not depend on the endpoint
  // under test. stoll stops at the first character that is not a digit, so a line end in the
  // output does no harm.
  static int64_t Orders() {
    peers::RunResult r = pg_->Psql("SELECT count(*) FROM orders");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return std::stoll(r.out);
  }

  static inline peers::Postgres* pg_ = nullptr;
  // GoogleTest builds a new fixture object for each test, which gives each its own app.
  test::RunningApp app_{"zevu-credentials-api"};
};

TEST_F(CredentialsApiTest, CredentialsAreKeptVerifiedAndNeverShowTheirPassword) {
  int64_t good = Store("Main", pg_->password);
  int64_t bad = Store("Wrong", "not-the-password-x7");
  ASSERT_GT(good, 0);

  // Verifying answers 200 whether or not the login works; the outcome is in lastStatus, and
  // lastErrorText appears for the failed one.
  Answer v = Do("GET", "/core/credentials/db/verify/" + std::to_string(good));
  ASSERT_EQ(v.status, 200) << v.body;
  EXPECT_EQ(v.Json()["properties"]["lastStatus"], "VALID");
  EXPECT_FALSE(v.Json()["properties"].contains("lastErrorText"));
  Answer w = Do("GET", "/core/credentials/db/verify/" + std::to_string(bad));
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.Json()["properties"]["lastStatus"], "ERROR");
  EXPECT_NE(w.Json()["properties"]["lastErrorText"].get<std::string>().find("password authentication failed"),
            std::string::npos)
      << w.body;

  Answer list = Do("GET", "/core/credentials/db?perPage=1");
  ASSERT_EQ(list.status, 200) << list.body;
  // Two credentials at one a page make two pages.
  EXPECT_EQ(list.Json()["pageCount"], 2);
  EXPECT_EQ(list.Json()["items"][0]["id"], bad);  // the latest verified first
  EXPECT_EQ(list.Json()["items"][0]["isShared"], false);
  EXPECT_EQ(list.Json()["items"][0]["author"]["login"], "zevu-user");
  // The failed verification is included because its error text is one more place a password could
  // turn up.
  for (const Answer* a : {&v, &w, &list}) {
    EXPECT_EQ(a->body.find(pg_->password), std::string::npos);
    EXPECT_EQ(a->body.find("not-the-password-x7"), std::string::npos);
  }
  auto row =
      app_.db().QueryRow(Context::Background(), "SELECT properties FROM connection_credentials WHERE id = ?", {good});
  // The first test is that the query ran, the second that it found a row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->Text(0).find(pg_->password), std::string::npos);

  // A change without a password keeps the stored one.
  Answer u = Do("PUT", "/core/credentials/db/" + std::to_string(good),
                {{"name", "Main renamed"}, {"properties", {{"url", Url()}, {"login", pg_->user}}}});
  ASSERT_EQ(u.status, 200) << u.body;
  EXPECT_EQ(u.Json()["name"], "Main renamed");
  EXPECT_EQ(u.Json()["properties"]["lastStatus"], "VALID");
  // The statement logs in to the server, so a lost password would show here even if the answer
  // above still said VALID.
  EXPECT_EQ(Sql(good, "select 1 as one").status, 200);

  // The name Wrong is still held by the second credential, which is deleted just below.
  Answer dup = Do("POST", "/core/credentials/db", {{"name", "Wrong"}, {"properties", {{"url", Url()}}}});
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.Json()["code"], "CONNECTION_CREDENTIALS_NAME_IN_USE") << dup.body;

  Answer del = Do("DELETE", "/core/credentials/db/" + std::to_string(bad));
  EXPECT_EQ(del.status, 200) << del.body;
  EXPECT_TRUE(del.body.empty());
  Answer gone = Do("GET", "/core/credentials/db/" + std::to_string(bad));
  // An unknown id is a 400 in this API, told apart by its code, and the details repeat the id as a
  // number.
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.Json()["code"], "CONNECTION_CREDENTIALS_NOT_FOUND") << gone.body;
  EXPECT_EQ(gone.Json()["details"]["credentialsId"], bad) << gone.body;
}

// A password written into the address's query, in each form the address
// may take, is never answered; verification and SQL use it, and an update
// that sends the masked address back keeps it.
TEST_F(CredentialsApiTest, APasswordInTheAddressesQueryIsMaskedAndStillUsed) {
  const std::string at = pg_->host + ":" + std::to_string(pg_->port) + "/" + pg_->database;
  // The password stands between two parameters, then first, then alone. Taking it out must leave
  // the separators right: in the second form user moves up behind the question mark, and in the
  // third the question mark goes too.
  const struct {
    std::string url, masked;
  } forms[] = {
      {"postgres://" + at + "?user=" + pg_->user + "&password=" + pg_->password + "&sslmode=disable",
       "postgres://" + at + "?user=" + pg_->user + "&sslmode=disable"},
      {"jdbc:postgresql://" + at + "?password=" + pg_->password + "&user=" + pg_->user,
       "jdbc:postgresql://" + at + "?user=" + pg_->user},
      {"postgresql://" + pg_->user + "@" + at + "?password=" + pg_->password,
       "postgresql://" + pg_->user + "@" + at},
  };
  int n = 0;
  for (const auto& f : forms) {
    SCOPED_TRACE(f.masked);
    const std::string name = "query " + std::to_string(++n);
    // No login or password property is given, so the address is the one source of both.
    Answer made = Do("POST", "/core/credentials/db", {{"name", name}, {"properties", {{"url", f.url}}}});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string id = std::to_string(made.Json()["id"].get<int64_t>());
    Answer got = Do("GET", "/core/credentials/db/" + id);
    // Earlier records are renamed but keep their number, and numbers stay below ten, so the search
    // text matches one record.
    Answer listed = Do("GET", "/core/credentials/db?search=" + std::string("query%20") + std::to_string(n));
    Answer verified = Do("GET", "/core/credentials/db/verify/" + id);
    ASSERT_EQ(verified.status, 200) << verified.body;
    EXPECT_EQ(verified.Json()["properties"]["lastStatus"], "VALID") << verified.body;
    for (const Answer* a : {&made, &got, &listed, &verified}) {
      EXPECT_EQ(a->body.find(pg_->password), std::string::npos) << a->body;
      // The list wraps its records in items; the other three answers are the record itself.
      const json record = a == &listed ? a->Json()["items"][0] : a->Json();
      EXPECT_EQ(record["properties"]["url"], f.masked) << a->body;
    }
    // The window sends back what it was shown: the stored address stays.
    Answer renamed = Do("PUT", "/core/credentials/db/" + id, {{"name", name + " renamed"}, {"properties", {{"url", f.masked}}}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.body.find(pg_->password), std::string::npos) << renamed.body;
    // A fresh verification logs in again, so VALID shows that the stored password outlived the
    // update.
    Answer again = Do("GET", "/core/credentials/db/verify/" + id);
    EXPECT_EQ(again.Json()["properties"]["lastStatus"], "VALID") << again.body;
    EXPECT_EQ(Sql(made.Json()["id"].get<int64_t>(), "select 1 as one").status, 200);
  }
}

TEST_F(CredentialsApiTest, QueriesArePaged) {
  int64_t id = Store("Main", pg_->password);
  // Without ORDER BY the server may return rows in any order, and the first row of a page could
  // not be predicted.
  const std::string q = "SELECT n, label FROM numbers ORDER BY n";
  // Page 7 of 400 skips 6 * 400 = 2400 rows, so it starts at 2401 and holds the last 100; 2500 /
  // 400 rounds up to 7 pages. Page 26 of 25 is past the end and still answers 200 with the totals.
  // Page 0 reads as the first page, and no paging at all gives the 2500 rows as one page.
  struct Case {
    std::string query;
    int64_t page_count;
    int first;  // 0: rows null
    size_t rows;
  } cases[] = {
      {"?page=1&perPage=100", 25, 1, 100},   {"?page=25&perPage=100", 25, 2401, 100},
      {"?page=7&perPage=400", 7, 2401, 100}, {"?page=26&perPage=100", 25, 0, 0},
      {"?page=0&perPage=1000", 3, 1, 1000},  {"", 1, 1, 2500},
  };
  for (const auto& c : cases) {
    Answer a = Sql(id, q, c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.body;
    json j = a.Json();
    EXPECT_EQ(j["totalRows"], 2500) << c.query;
    EXPECT_EQ(j["pageCount"], c.page_count) << c.query;
    EXPECT_EQ(j["meta"], json::parse(R"([{"columnName":"n","columnType":"INT4"},{"columnName":"label",)"
                                     R"("columnType":"TEXT"}])"));
    // A plain SELECT gets no resultId, unlike the INSERT with RETURNING in the next test.
    EXPECT_FALSE(j.contains("resultId"));
    if (c.first == 0) {
      // Looks in the raw text because j["rows"] would also give null for a missing key.
      EXPECT_NE(a.body.find("\"rows\":null"), std::string::npos) << a.body;
    } else {
      ASSERT_EQ(j["rows"].size(), c.rows) << c.query;
      EXPECT_EQ(j["rows"][0], json({{"n", c.first}, {"label", "row " + std::to_string(c.first)}}));
    }
  }
}

TEST_F(CredentialsApiTest, AnInsertReturningIsPagedWithoutInsertingTwice) {
  int64_t id = Store("Main", pg_->password);
  int64_t before = Orders();
  const std::string insert =
      "INSERT INTO orders (item) SELECT 'item ' || g FROM generate_series(1, 25) AS g RETURNING id, item";
  Answer p1 = Sql(id, insert, "?page=1&perPage=10");
  ASSERT_EQ(p1.status, 200) << p1.body;
  // All 25 rows are inserted although the page shows ten.
  EXPECT_EQ(Orders(), before + 25);
  json j1 = p1.Json();
  EXPECT_EQ(j1["totalRows"], 25);
  EXPECT_EQ(j1["pageCount"], 3);
  ASSERT_TRUE(j1.contains("resultId")) << p1.body;
  EXPECT_EQ(j1["rows"][0]["item"], "item 1");

  // The next pages: the same statement, or the answer's resultId.
  Answer p2 = Sql(id, insert, "?page=2&perPage=10");
  ASSERT_EQ(p2.status, 200) << p2.body;
  EXPECT_EQ(p2.Json()["rows"][0]["item"], "item 11");
  Answer p3 = Sql(id, "", "?page=3&perPage=10", {{"resultId", j1["resultId"]}});
  ASSERT_EQ(p3.status, 200) << p3.body;
  // Two full pages take 20 of the 25 rows, so five are left and the last has index 4.
  EXPECT_EQ(p3.Json()["rows"].size(), 5u);
  EXPECT_EQ(p3.Json()["rows"][4]["item"], "item 25");
  // Reading the last page does not use the result up; the first page can be read again.
  Answer back = Sql(id, "", "?page=1&perPage=10", {{"resultId", j1["resultId"]}});
  EXPECT_EQ(back.Json()["rows"], j1["rows"]);
  // Four page requests were answered, and the statement ran once.
  EXPECT_EQ(Orders(), before + 25);

  // A statement that only counts.
  Answer upd = Sql(id, "UPDATE orders SET item = item || ' (returning)' WHERE item LIKE 'item 1%'", "?page=2");
  EXPECT_EQ(upd.status, 404) << "a later page of a statement never run: " << upd.body;
  upd = Sql(id, "UPDATE orders SET item = item || ' (returning)' WHERE item LIKE 'item 1%'");
  ASSERT_EQ(upd.status, 200) << upd.body;
  // The pattern matches item 1 and item 10 to item 19, eleven rows. The word returning sits inside
  // a string literal here, so the statement must still be answered as one without rows.
  EXPECT_EQ(upd.Json()["totalRows"], 11);
  EXPECT_EQ(upd.Json()["rows"], json::array());
  EXPECT_EQ(upd.Json()["pageCount"], 1);
}

TEST_F(CredentialsApiTest, FailuresAnswerTheirStatus) {
  int64_t id = Store("Main", pg_->password);
  int64_t wrong = Store("Wrong", "not-the-password-x7");
  int64_t unsupported = 0;
  {
    // An address of another database can be stored; it is refused when a statement is to run on
    // it.
    Answer a = Do("POST", "/core/credentials/db", {{"name", "MySQL"}, {"properties", {{"url", "mysql://db/app"}}}});
    unsupported = a.Json().value("id", int64_t{0});
  }
  // An empty message_part leaves the message unchecked. Errors from the server, a refused login
  // among them, are 500; faults in the request or in the choice of credentials are 400.
  struct Case {
    json body;
    int status;
    std::string code;
    std::string message_part;
  } cases[] = {
      {{{"credentialId", id}, {"sql", "SELEC 1"}},
       500,
       "SQL_EXECUTION_ERROR",
       "ERROR: syntax error at or near \"SELEC\" (SQLSTATE 42601)"},
      {{{"credentialId", id}, {"sql", "INSERT INTO orders (item) VALUES (NULL) RETURNING id"}},
       500,
       "SQL_EXECUTION_ERROR",
       "violates not-null constraint"},
      {{{"credentialId", wrong}, {"sql", "select 1"}}, 500, "SQL_EXECUTION_ERROR", "password authentication failed"},
      {{{"credentialId", unsupported}, {"sql", "select 1"}}, 400, "POSTGRESQL_NOT_POSTGRESQL_URL", ""},
      {{{"credentialId", id}, {"sql", "   "}}, 400, "VALIDATION_ERROR", "sql is required"},
      {{{"sql", "select 1"}}, 400, "VALIDATION_ERROR", "credentialId is required"},
      {{{"credentialId", 987654}, {"sql", "select 1"}}, 400, "CONNECTION_CREDENTIALS_NOT_FOUND", ""},
  };
  for (const auto& c : cases) {
    // Sends the body directly because Sql always adds a credentialId, and one case must go
    // without.
    Answer a = Do("POST", "/core/sql", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << ": " << a.body;
    json j = a.Json();
    EXPECT_EQ(j.value("code", ""), c.code) << a.body;
    if (!c.message_part.empty()) {
      EXPECT_NE(j.value("error", "").find(c.message_part), std::string::npos) << a.body;
    }
    EXPECT_EQ(a.body.find("not-the-password-x7"), std::string::npos);
  }
}

}  // namespace
}  // namespace zevu::compose::credentials_api_test
