// Ad-hoc SQL on stored credentials over SQLite files: paging, statements
// that change data running once however many pages are read, the kept
// outcomes' bounds, and the status every failure answers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <list>

#include "api/gen/sql/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/core/user/service.h"
#include "libs/databases/credentials/service.h"
#include "libs/databases/sql/handler.h"
#include "libs/databases/sql/service.h"
#include "libs/store/repository/test_store.h"

namespace zevu::sql::sql_test {
namespace {

// Runs SQL statements through the handler against a SQLite file that every test fills anew, and
// checks the pages, the kept outcomes and the error answers. SetUp builds users, credentials and
// service in that order, since each takes the one before, then creates the tables and stores ann's
// credentials. Run sends a statement as a chosen login on those credentials. Logged counts the
// rows of the log table on a connection of its own, which is how the tests tell whether a
// statement ran again.
class SqlTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), log::Logger());
    for (const char* login : {"ann", "bob", "cid"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    creds_ = std::make_shared<credentials::Service>(credentials::Repository(db_, *codec_), users_, log::Logger());
    // Default bounds here; a test that needs tighter ones calls Build again.
    Build({});
    // Sqlite, Logged and Credentials work on this path, so it is set before the first of them
    // runs.
    path_ = (dir_ / "app.db").string();
    // The tests count on these contents: 25 numbered rows to page through, and an empty log whose
    // first inserted id is 1.
    Sqlite(R"(
      CREATE TABLE numbers (n INTEGER, label TEXT);
      WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 25)
        INSERT INTO numbers SELECT n, 'row ' || n FROM s;
      CREATE TABLE log (id INTEGER PRIMARY KEY, note TEXT);
      CREATE TABLE empty (a INTEGER, b TEXT);
    )");
    id_ = Credentials("ann", "app", path_);
  }

  void Build(Service::Options options) {
    // Kept outcomes belong to the service, so a rebuilt one starts with none. The handler is
    // replaced with it, as it would otherwise go on calling the old service.
    svc_ = std::make_shared<Service>(creds_, users_, log::Logger(), options);
    handler_ = std::make_shared<SQLHandler>(svc_, log::Logger());
  }
  void Sqlite(const char* sql) {
    sqlite3* db = nullptr;
    // Uses the SQLite library directly, not the service under test; sqlite3_open creates the file
    // when it is missing.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
  }
  // Reads through a new connection, so it sees only what a statement has committed.
  int64_t Logged() {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM log", -1, &st, nullptr);
    sqlite3_step(st);
    int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }
  // A std::list never moves its elements as it grows, so a context handed out earlier stays valid
  // when a later call adds another.
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  int64_t Credentials(const std::string& login, const std::string& name, const std::string& url) {
    api::ConnectionCredentialsDto b;
    b.name = name;
    b.properties.url = url;
    auto r = creds_->Create(As(login), &b);
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result; a
    // failed create gives id 0.
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->id.value_or(0) : 0;
  }

  Result<api::SqlResultResponse> Run(const std::string& sql, std::optional<int64_t> page = std::nullopt,
                                     std::optional<int64_t> per_page = std::nullopt, const std::string& login = "ann",
                                     std::optional<std::string> result_id = std::nullopt) {
    // Goes through the handler and not svc_, so that errors arrive with the HTTP status and code
    // that Answer reads.
    api::ExecuteSqlAndGetResultRequestObject req;
    req.Params.Page = page;
    req.Params.PerPage = per_page;
    req.Body = api::ExecuteSqlRequest{.credentialId = id_, .resultId = result_id, .sql = sql};
    auto r = handler_->ExecuteSqlAndGetResult(As(login), std::move(req));
    if (!r) return Fail(r.error());
    return std::get<api::ExecuteSqlAndGetResult200JSONResponse>(*r);
  }
  // The first column of each row of the page.
  static std::vector<std::string> Firsts(const api::SqlResultResponse& r, const std::string& column) {
    std::vector<std::string> out;
    // Null rows and an empty list both come out empty here, so tests that care about the
    // difference look at rows itself.
    if (!r.rows.value()) return out;
    for (const auto& row : **r.rows) {
      const json::Any& v = row.at(column);
      // Numbers become whole digits, so ids and labels can be compared as strings alike: 6 gives
      // "6".
      out.push_back(v.kind() == json::Any::Kind::kNumber ? std::to_string(static_cast<int64_t>(v.as_number()))
                                                         : v.as_string());
    }
    return out;
  }
  // Folds an error into one comparable string of status, code and details, such as "400
  // VALIDATION_ERROR field=sql". Without an HTTP error the status is 0, and without an API error
  // the code is "-".
  static std::string Answer(const Error& e) {
    const http::HTTPError* h = http::AsHTTPError(e);
    const apierror::APIError* a = apierror::FromError(e);
    std::string out = std::to_string(h != nullptr ? h->status : 0) + " " + (a != nullptr ? a->code : "-");
    if (a != nullptr) {
      for (const auto& [k, v] : a->details) {
        out += " " + k + "=";
        if (const auto* s = std::get_if<std::string>(&v)) out += *s;
        if (const auto* i = std::get_if<int64_t>(&v)) out += std::to_string(*i);
      }
    }
    return out;
  }

  std::list<Context> kept_;
  std::shared_ptr<core::user::Service> users_;
  std::shared_ptr<credentials::Service> creds_;
  std::shared_ptr<Service> svc_;
  std::shared_ptr<SQLHandler> handler_;
  std::string path_;
  // Ann's credentials on path_; Run sends every statement on them, whatever the login.
  int64_t id_ = 0;
};

TEST_F(SqlTest, QueriesArePagedOnTheWholeResult) {
  // The query runs again for each page, so it needs a fixed order for the pages to fit together.
  const std::string q = "SELECT n, label FROM numbers ORDER BY n";
  struct Case {
    std::optional<int64_t> page, per_page;
    int64_t page_count;
    std::vector<std::string> firsts;  // empty: rows null
  } cases[] = {
      {std::nullopt, 10, 3, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {3, 10, 3, {"21", "22", "23", "24", "25"}},
      {4, 10, 3, {}},
      {0, 25, 1, {}},  // page 0 is page 1 (checked by size below)
      {-5, 24, 2, {}},
      {2, 24, 2, {"25"}},
      {9223372036854775807, 10, 3, {}},
  };
  // 25 rows make 3 pages of 10, 2 of 24 and 1 of 25. The largest int64 page must answer like any
  // page past the end, although multiplying it by the page size would overflow.
  for (const auto& c : cases) {
    auto r = Run(q, c.page, c.per_page);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->totalRows, 25);
    EXPECT_EQ(r->pageCount, c.page_count);
    EXPECT_FALSE(r->resultId) << "a read is run again for each page, never kept";
    if (c.page.value_or(1) < 1) {
      EXPECT_EQ(Firsts(*r, "n").front(), "1");
    } else if (c.firsts.empty()) {
      // Past the last page the rows are null, while the totals checked above still describe the
      // whole result.
      EXPECT_TRUE(r->rows.is_null());
    } else {
      EXPECT_EQ(Firsts(*r, "n"), c.firsts);
    }
  }
  // No page size (or one below 1): every row, one page.
  for (std::optional<int64_t> size :
       {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(-3)}) {
    // Page 2 is asked on purpose: without a page size it is still answered with all 25 rows.
    auto all = Run(q, 2, size);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->pageCount, 1);
    EXPECT_EQ((*all->rows)->size(), 25u);
  }
  auto first = Run(q, 1, 1);
  ASSERT_TRUE(first->meta);
  ASSERT_EQ(first->meta->size(), 2u);
  EXPECT_EQ(first->meta->at(0).columnName, "n");
  EXPECT_EQ(first->meta->at(0).columnType, "INTEGER");
  EXPECT_EQ((*first->rows)->at(0).at("label"), json::Any("row 1"));

  // An empty result: the columns, no rows, one page.
  auto none = Run("SELECT a, b FROM empty", 1, 10);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->meta->size(), 2u);
  EXPECT_TRUE(none->rows.is_null());
  EXPECT_EQ(none->totalRows, 0);
  // Zero rows divided by 10 would be zero pages; the count does not go below one.
  EXPECT_EQ(none->pageCount, 1);
}

TEST_F(SqlTest, AStatementThatChangesDataRunsOnceForAllItsPages) {
  // Twelve rows at 5 a page give ids 1 to 5, 6 to 10, then 11 and 12.
  const std::string insert = "INSERT INTO log (note) SELECT label FROM numbers WHERE n <= 12 RETURNING id, note";
  auto p1 = Run(insert, 1, 5);
  ASSERT_TRUE(p1) << p1.error().message();
  EXPECT_EQ(Logged(), 12);
  EXPECT_EQ(p1->totalRows, 12);
  EXPECT_EQ(p1->pageCount, 3);
  ASSERT_TRUE(p1->resultId);
  EXPECT_EQ(Firsts(*p1, "id"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Later pages by the statement or by the answer's id: nothing runs again.
  auto p2 = Run(insert, 2, 5);
  ASSERT_TRUE(p2) << p2.error().message();
  EXPECT_EQ(Firsts(*p2, "id"), (std::vector<std::string>{"6", "7", "8", "9", "10"}));
  // The id alone names the outcome, so the statement may be empty.
  auto p3 = Run("", 3, 5, "ann", p1->resultId);
  ASSERT_TRUE(p3) << p3.error().message();
  EXPECT_EQ(Firsts(*p3, "note"), (std::vector<std::string>{"row 11", "row 12"}));
  // Page 1 with an id reads the kept outcome; page 1 by statement, as further down, runs it again.
  auto back = Run("", 1, 5, "ann", p1->resultId);
  ASSERT_TRUE(back);
  EXPECT_EQ(Firsts(*back, "id"), Firsts(*p1, "id"));
  EXPECT_TRUE(Run("", 4, 5, "ann", p1->resultId)->rows.is_null());
  EXPECT_EQ(Logged(), 12);
  // The first page without an id is a new run.
  auto again = Run(insert, 1, 5);
  ASSERT_TRUE(again);
  EXPECT_EQ(Logged(), 24);
  EXPECT_NE(again->resultId, p1->resultId);
  // The second run added ids 13 to 24. The statement now finds that newer outcome, whose page 2
  // skips 13 to 17.
  EXPECT_EQ(Firsts(*Run(insert, 2, 5), "id"), (std::vector<std::string>{"18", "19", "20", "21", "22"}));

  // An execution: its count, one page, and a later page that runs nothing.
  auto del = Run("DELETE FROM log WHERE id = 1");
  ASSERT_TRUE(del) << del.error().message();
  EXPECT_EQ(del->totalRows, 1);
  EXPECT_EQ(del->pageCount, 1);
  // A statement without returned rows answers an empty list, not null as a query without rows
  // does, and has no column list.
  ASSERT_FALSE(del->rows.is_null());
  EXPECT_TRUE((*del->rows)->empty());
  EXPECT_FALSE(del->meta);
  auto upd = Run("UPDATE log SET note = 'returning' WHERE id < 5", 1, 2);
  ASSERT_TRUE(upd) << upd.error().message();
  // Id 1 was deleted above, so the condition id < 5 meets ids 2, 3 and 4.
  EXPECT_EQ(upd->totalRows, 3);  // a count, not rows: "returning" is a literal here
  EXPECT_TRUE(upd->rows.value() && (*upd->rows)->empty());
  const std::string one = "INSERT INTO log (note) VALUES ('returning')";
  ASSERT_TRUE(Run(one, 1, 2));
  // Counted after the first page has run, so any growth below could come only from page 2.
  int64_t logged = Logged();
  auto page2 = Run(one, 2, 2);
  ASSERT_TRUE(page2) << page2.error().message();
  EXPECT_EQ(page2->totalRows, 1);
  EXPECT_EQ(Logged(), logged);
}

TEST_F(SqlTest, ALaterPageWhoseOutcomeIsGoneIsRefusedNotRunAgain) {
  // Bounds small enough to be passed with a few statements: 2000 bytes and two outcomes.
  Build({.keep_bytes = 2000, .keep_results = 2});
  // Never run: no outcome to page.
  auto fresh = Run("INSERT INTO log (note) VALUES ('a') RETURNING id", 2, 1);
  ASSERT_FALSE(fresh);
  // This 404 carries an HTTP status but no API error code, hence the dash.
  EXPECT_EQ(Answer(fresh.error()), "404 -");
  EXPECT_EQ(Logged(), 0);
  // Too large to keep: the first page answers, later ones are refused.
  auto big = Run("INSERT INTO log (note) SELECT printf('%.200c', 'x') FROM numbers RETURNING note", 1, 5);
  ASSERT_TRUE(big) << big.error().message();
  // 25 notes of 200 characters are 5000 bytes, over the 2000 allowed. The statement has run all
  // the same, so its total is answered, but without an id to page by.
  EXPECT_EQ(big->totalRows, 25);
  EXPECT_FALSE(big->resultId);
  auto later = Run("INSERT INTO log (note) SELECT printf('%.200c', 'x') FROM numbers RETURNING note", 2, 5);
  ASSERT_FALSE(later);
  // The message tells this case from a statement that never ran; the log count below stays 25, not
  // 50.
  EXPECT_NE(http::HTTPErrorMessage(*http::AsHTTPError(later.error())).find("too many to keep"), std::string::npos);
  EXPECT_EQ(Logged(), 25);
  // Older outcomes make room for newer ones.
  auto a = Run("INSERT INTO log (note) VALUES ('a') RETURNING id", 1, 1);
  auto b = Run("INSERT INTO log (note) VALUES ('b') RETURNING id", 1, 1);
  auto c = Run("INSERT INTO log (note) VALUES ('c') RETURNING id", 1, 1);
  ASSERT_TRUE(a && b && c);
  // Only two outcomes fit, so keeping c pushed out a, the oldest.
  EXPECT_EQ(Answer(Run("", 1, 1, "ann", a->resultId).error()), "404 -");
  EXPECT_TRUE(Run("", 1, 1, "ann", c->resultId));
  // An id is the caller's own: another user's request does not find it.
  api::ShareWithUsersDto share{.userDtos = std::vector<api::ShortUserDto>{{.id = users_->GetUser(As("bob"))->ID}}};
  // Bob gets access to the credentials first, so the 404 below comes from the id being ann's and
  // not from a refused login.
  ASSERT_TRUE(creds_->Share(As("ann"), id_, &share));
  EXPECT_EQ(Answer(Run("", 1, 1, "bob", c->resultId).error()), "404 -");
}

TEST_F(SqlTest, FailuresAnswerTheirStatus) {
  // Points at the same file but belongs to bob, so ann is refused for the credentials and not for
  // the database.
  int64_t bobs = Credentials("bob", "bob's", path_);
  // Such an address can be stored; it is refused only when a statement is run on it.
  int64_t unsupported = Credentials("ann", "mysql", "mysql://db/app");
  int64_t missing = Credentials("ann", "missing", (dir_ / "missing.db").string());
  struct Case {
    std::optional<int64_t> credential;
    std::string sql;
    std::string answer;
  } cases[] = {
      {std::nullopt, "select 1", "400 VALIDATION_ERROR field=credentialId"},
      {id_, "   ", "400 VALIDATION_ERROR credentialsId=" + std::to_string(id_) + " field=sql"},
      {987654, "select 1", "400 CONNECTION_CREDENTIALS_NOT_FOUND credentialsId=987654"},
      {bobs, "select 1", "403 NOT_ALLOWED"},
      {unsupported, "select 1", "400 POSTGRESQL_NOT_POSTGRESQL_URL"},
      {missing, "select 1", "500 SQL_EXECUTION_ERROR"},
      {id_, "SELECT nope FROM numbers", "500 SQL_EXECUTION_ERROR"},
      {id_, "DELETE FROM nowhere", "500 SQL_EXECUTION_ERROR"},
  };
  for (const auto& c : cases) {
    // Built by hand because Run always fills in id_, and one case needs the credentials left out.
    api::ExecuteSqlAndGetResultRequestObject req;
    req.Body = api::ExecuteSqlRequest{.credentialId = c.credential, .sql = c.sql};
    auto r = handler_->ExecuteSqlAndGetResult(As("ann"), std::move(req));
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(Answer(r.error()), c.answer) << c.sql;
  }
  auto bad = Run("SELECT nope FROM numbers");
  EXPECT_EQ(apierror::FromError(bad.error())->message,
            "Database returned error when execution sql script: no such column: nope");
  // A plain sqlite3_open would have left a new empty database here; a failed statement must not.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.db"));
  // The empty request has no body at all, which is reported as the field "body".
  auto no_body = handler_->ExecuteSqlAndGetResult(As("ann"), {});
  EXPECT_EQ(Answer(no_body.error()), "400 VALIDATION_ERROR field=body");

  // A user the credentials are shared with may run statements.
  api::ShareWithUsersDto share{.userDtos = std::vector<api::ShortUserDto>{{.id = users_->GetUser(As("cid"))->ID}}};
  ASSERT_TRUE(creds_->Share(As("ann"), id_, &share));
  auto shared = Run("SELECT count(*) AS c FROM numbers", std::nullopt, std::nullopt, "cid");
  ASSERT_TRUE(shared) << shared.error().message();
  EXPECT_EQ((*shared->rows)->at(0).at("c"), json::Any(int64_t{25}));
}

}  // namespace
}  // namespace zevu::sql::sql_test
