// The PostgreSQL driver built here, started by the host, against a real
// PostgreSQL on loopback.
#include "tests/peers/postgres.h"

#include <gtest/gtest.h>

#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/manager.h"
#include "libs/databases/drivers/process.h"
#include "libs/databases/drivers/testing/drivers_testing.h"

namespace zevu::drivers {
namespace {

using namespace std::chrono_literals;

// The PostgreSQL server is shared by the whole suite, while each test gets its own plug-in
// directory, log sink, Manager and 60-second context. What a test creates on the server stays for
// the tests after it, so names such as items, made_by_select_into and second must not be reused.
class PostgresDriver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pg_ = new peers::Postgres(peers::StartPostgres()); }
  static void TearDownTestSuite() {
    delete pg_;
    pg_ = nullptr;
  }

  void SetUp() override {
    testing::Install(ZEVU_POSTGRES_DRIVER, dir_.path(), "postgres-v1.0.0");
    auto installed = NewInstalledRegistry(dir_.path().string());
    ASSERT_TRUE(installed) << installed.error().message();
    manager_ = std::make_unique<Manager>(installed->registry, installed->resolver, log::Logger(sink_));
  }

  static peers::Postgres* pg_;
  testing::TempDir dir_;
  std::shared_ptr<testing::CaptureSink> sink_ = std::make_shared<testing::CaptureSink>();
  // Declared after dir_ and sink_, so it is destroyed before them: the plug-in processes stop
  // while their directory and the log sink still exist.
  std::unique_ptr<Manager> manager_;
  Context ctx_ = Context::Background().WithTimeout(60s);
};
peers::Postgres* PostgresDriver::pg_ = nullptr;

pb::Value Text(const std::string& s) {
  pb::Value v;
  v.set_string_value(s);
  v.set_display_value(s);
  return v;
}

TEST_F(PostgresDriver, RunsSqlAndPagesRows) {
  auto id = manager_->Connect(ctx_, "postgresql", pg_->ConnInfo());
  ASSERT_TRUE(id) << id.error().message();
  auto p = manager_->ProcessForConnection(*id);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->DriverKey(), "postgres");

  pb::ExecRequest exec;
  exec.set_connection_id(*id);
  exec.set_sql(
      "CREATE TABLE items (id serial PRIMARY KEY, name text, price numeric(10,2), ok bool, raw bytea, "
      "at timestamptz, n int8)");
  ASSERT_TRUE((*p)->Exec(ctx_, exec));
  exec.set_sql(
      "INSERT INTO items (name, price, ok, raw, at, n) SELECT 'item ' || g, 12.50, g % 2 = 0, '\\xfffe'::bytea, "
      "'2024-01-02 03:04:05+00', g FROM generate_series(1, 5) g");
  auto inserted = (*p)->Exec(ctx_, exec);
  ASSERT_TRUE(inserted) << inserted.error().message();
  EXPECT_EQ(inserted->rows_affected(), 5);

  pb::OpenQueryRequest q;
  q.set_connection_id(*id);
  q.set_sql("SELECT id, name, price, ok, raw, at, n, NULL::text AS nothing FROM items WHERE n >= $1 ORDER BY id");
  *q.add_args() = Text("2");
  // The filter n >= 2 leaves four of the five rows, so a page size of 3 gives one full page and a
  // second page of one row.
  q.set_fetch_size(3);
  auto first = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->columns_size(), 8);
  EXPECT_EQ(first->columns(2).name(), "price");
  ASSERT_EQ(first->rows_size(), 3);
  ASSERT_TRUE(first->has_more());
  const pb::Row& row = first->rows(0);
  EXPECT_EQ(row.values(0).int64_value(), 2);
  EXPECT_EQ(row.values(1).string_value(), "item 2");
  // numeric arrives as decimal text with its scale kept, 12.50 and not 12.5; a double would lose
  // the trailing zero.
  EXPECT_EQ(row.values(2).decimal_value(), "12.50");
  EXPECT_EQ(row.values(2).kind_case(), pb::Value::kDecimalValue);
  EXPECT_TRUE(row.values(3).bool_value());
  EXPECT_EQ(row.values(4).bytes_value(), "\xff\xfe");
  EXPECT_EQ(row.values(5).time_value(), "2024-01-02 03:04:05+00");
  EXPECT_EQ(row.values(6).int64_value(), 2);
  EXPECT_EQ(row.values(7).kind_case(), pb::Value::kNullValue);

  pb::FetchRowsRequest more;
  more.set_result_set_id(first->result_set_id());
  auto rest = (*p)->FetchRows(ctx_, more);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->rows_size(), 1);
  EXPECT_FALSE(rest->has_more());
  EXPECT_TRUE((*p)->CloseResultSet(ctx_, first->result_set_id()));

  exec.set_sql("UPDATE items SET ok = true WHERE ok = false");
  auto updated = (*p)->Exec(ctx_, exec);
  ASSERT_TRUE(updated);
  // ok was set from g % 2 = 0, so it is false for 1, 3 and 5: three rows change.
  EXPECT_EQ(updated->rows_affected(), 3);

  exec.set_sql("SELECT * FROM no_such_table");
  auto refused = (*p)->Exec(ctx_, exec);
  ASSERT_FALSE(refused);
  ASSERT_NE(FindDriverError(refused.error()), nullptr);
  EXPECT_NE(refused.error().message().find("no_such_table"), std::string::npos);

  EXPECT_TRUE((*p)->Ping(ctx_, *id));
  EXPECT_TRUE(manager_->Disconnect(ctx_, *id));
  manager_->StopAll();
}

// Values of many megabytes: one fits an answer, a page of them is cut
// short (and goes on in the next), and a row larger than any answer may
// be says that the result is too large.
TEST_F(PostgresDriver, LargeValuesTravelAndATooLargeRowSaysSo) {
  auto id = manager_->Connect(ctx_, "postgresql", pg_->ConnInfo());
  ASSERT_TRUE(id) << id.error().message();
  auto p = manager_->ProcessForConnection(*id);
  ASSERT_TRUE(p);
  pb::OpenQueryRequest q;
  q.set_connection_id(*id);
  // Larger than the 300 rows below, so it is the size of the answer, not the row count, that ends
  // a page.
  q.set_fetch_size(1000);

  q.set_sql("SELECT repeat('x', 6 * 1024 * 1024) AS big");
  auto one = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(one) << one.error().message();
  ASSERT_EQ(one->rows_size(), 1);
  EXPECT_EQ(one->rows(0).values(0).string_value().size(), 6u << 20);
  EXPECT_FALSE(one->has_more());

  // 300 rows of 1 MiB: more than one answer holds.
  q.set_sql("SELECT n, repeat('y', 1024 * 1024) AS v FROM generate_series(1, 300) AS n");
  auto first = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_GT(first->rows_size(), 100);
  EXPECT_LT(first->rows_size(), 300);
  ASSERT_TRUE(first->has_more());
  // n counts from 1 without gaps, so the last n of the page equals its number of rows. If the page
  // holds 200 rows, both are 200 and the next page must start at 201.
  int64_t seen = first->rows_size(), last = first->rows(first->rows_size() - 1).values(0).int64_value();
  EXPECT_EQ(last, seen);
  pb::FetchRowsRequest next;
  next.set_result_set_id(first->result_set_id());
  next.set_fetch_size(1000);
  for (bool more = true; more;) {
    auto page = (*p)->FetchRows(ctx_, next);
    ASSERT_TRUE(page) << page.error().message();
    // The increment carries over from page to page, so a row lost, repeated or out of order at a
    // page boundary fails here.
    for (const auto& row : page->rows()) EXPECT_EQ(row.values(0).int64_value(), ++last);
    seen += page->rows_size();
    more = page->has_more();
  }
  EXPECT_EQ(seen, 300);

  // A single row cannot be split between pages, so 300 MiB in one value has to end in an error
  // rather than in has_more.
  q.set_sql("SELECT repeat('z', 300 * 1024 * 1024) AS huge");
  auto huge = (*p)->OpenQuery(ctx_, q);
  ASSERT_FALSE(huge);
  const DriverError* d = FindDriverError(huge.error());
  ASSERT_NE(d, nullptr) << huge.error().message();
  EXPECT_EQ(d->Code, "RESULT_TOO_LARGE");
  EXPECT_TRUE(huge.error().message().starts_with("result too large")) << huge.error().message();
  // The driver goes on serving the connection.
  q.set_sql("SELECT 1");
  EXPECT_TRUE((*p)->OpenQuery(ctx_, q));
  manager_->StopAll();
}

// A plain query's rows come the way the rows of any other statement do
// (a query with arguments is read row by row, one without as a COPY):
// every kind of value, and texts with the characters a COPY line escapes.
TEST_F(PostgresDriver, APlainQueryReadsAsAQueryWithArguments) {
  auto id = manager_->Connect(ctx_, "postgresql", pg_->ConnInfo());
  ASSERT_TRUE(id) << id.error().message();
  auto p = manager_->ProcessForConnection(*id);
  ASSERT_TRUE(p);
  // Nineteen columns. chr(9), chr(10), chr(13) and chr(92) are tab, newline, carriage return and
  // backslash. A backslash followed by N is how COPY text writes null, so not_null must stay a
  // string while nul is null. 9007199254740993 is 2^53 + 1, which a double cannot hold.
  const std::string select =
      "SELECT n, 'tab' || chr(9) || 'here' || n AS t, 'line' || chr(10) || 'break' || chr(13) || chr(92) || 'back' "
      "|| chr(92) || 'N' AS esc, chr(92) || 'N' AS not_null, NULL::text AS nul, "
      "'' AS empty, 'кириллица ✓' AS utf8, n * 0.5 AS half, (n / 3.0)::float8 AS f, 'NaN'::float8 AS nan, "
      "'-Infinity'::float8 AS inf, 9007199254740993::int8 AS big, n % 2 = 0 AS even, decode('fffe00', 'hex') AS raw, "
      "convert_to('ok ' || n, 'UTF8') AS text_bytes, '2024-02-29 13:14:15+00'::timestamptz AS at, "
      "'{1,2}'::int[] AS arr, jsonb_build_object('a', 'b' || chr(9) || 'c') AS doc, '1 day'::interval AS span "
      "FROM generate_series(1, 7) AS n";
  // Flattens a result into strings, column names first and then one per row, so that whole results
  // compare with one EXPECT_EQ. ASSERT cannot be used here, as it needs a function returning void.
  auto rows = [&](const std::string& sql, bool with_arg) {
    pb::OpenQueryRequest q;
    q.set_connection_id(*id);
    q.set_sql(sql);
    q.set_fetch_size(3);
    if (with_arg) *q.add_args() = Text("x");
    std::vector<std::string> out;
    auto first = (*p)->OpenQuery(ctx_, q);
    EXPECT_TRUE(first) << sql << ": " << first.error().message();
    if (!first) return out;
    for (const auto& c : first->columns()) out.push_back("column " + c.name());
    auto add = [&](const auto& page) {
      for (const auto& r : page.rows()) out.push_back(r.ShortDebugString());
    };
    add(*first);
    pb::FetchRowsRequest next;
    next.set_result_set_id(first->result_set_id());
    next.set_fetch_size(3);
    for (bool more = first->has_more(); more;) {
      auto page = (*p)->FetchRows(ctx_, next);
      EXPECT_TRUE(page) << page.error().message();
      if (!page) break;
      add(*page);
      more = page->has_more();
    }
    return out;
  };
  // The run with an argument is the reference. The condition is true for x, so it filters nothing
  // and serves only to bring the argument in.
  const std::vector<std::string> plain = rows(select + " WHERE $1::text IS NOT NULL", true);
  ASSERT_EQ(plain.size(), 19u + 7u);
  // Indexes 0 to 18 are column names, so 19 is the first row, n = 1. The protobuf text form prints
  // the tab as a backslash and t.
  EXPECT_NE(plain[19].find("string_value: \"tab\\there1\""), std::string::npos) << plain[19];
  struct Case {
    const char* name;
    std::string sql;
  };
  // After the query as written come texts that are hard to put between parentheses: trailing
  // semicolons, a line comment that would swallow a closing parenthesis on its line, and
  // parentheses and semicolons that are mere text in a comment or a dollar quote.
  const Case cases[] = {
      {"AsWritten", select},
      {"TrailingSemicolons", select + " ;; \n"},
      {"TrailingComment", select + " -- the last line ) ;"},
      {"BlockCommentAndDollarQuote", "/* a ) ( */ SELECT * FROM (" + select + ") AS s WHERE $$ ) ; $$ <> ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(c.sql, false), plain);
  }
  // What the server will not take as one query in parentheses runs as it
  // is: SELECT INTO makes its table, two statements are refused as ever.
  pb::OpenQueryRequest q;
  q.set_connection_id(*id);
  q.set_sql("SELECT 1 AS one INTO made_by_select_into");
  auto into = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(into) << into.error().message();
  q.set_sql("SELECT one FROM made_by_select_into");
  auto made = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->rows(0).values(0).int64_value(), 1);
  // Between parentheses, the first text would close them early and start a second statement; the
  // second text puts a DROP after a query. Both must be refused whole.
  for (const char* sql : {"SELECT 1) TO STDOUT; SELECT (1", "SELECT 1; DROP TABLE made_by_select_into"}) {
    q.set_sql(sql);
    auto refused = (*p)->OpenQuery(ctx_, q);
    EXPECT_FALSE(refused) << sql;
  }
  q.set_sql("SELECT count(*) FROM made_by_select_into");
  auto kept = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(kept) << kept.error().message();
  // The table still exists with its one row, so the refused DROP did not run.
  EXPECT_EQ(kept->rows(0).values(0).int64_value(), 1);
  // A failure at the server reads as it does for any statement, and the
  // connection serves the next one.
  q.set_sql("SELECT 1 / (n - 3) FROM generate_series(1, 5) AS n");
  // One row per page lets OpenQuery succeed: n = 1 gives 1 / -2, which is 0 in integer division.
  // The next fetch goes on to n = 3, where the divisor is 0, so the failure appears in FetchRows.
  q.set_fetch_size(1);
  auto first = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(first) << first.error().message();
  pb::FetchRowsRequest next;
  next.set_result_set_id(first->result_set_id());
  next.set_fetch_size(5);
  auto failed = (*p)->FetchRows(ctx_, next);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("division by zero"), std::string::npos) << failed.error().message();
  q.set_sql("SELECT 'still' AS s");
  auto after = (*p)->OpenQuery(ctx_, q);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->rows(0).values(0).string_value(), "still");
  manager_->StopAll();
}

TEST_F(PostgresDriver, AFailedLoginIsAConnectionErrorWithoutThePassword) {
  std::string dsn = "host=127.0.0.1 port=" + std::to_string(pg_->port) +
                    " user=postgres password=wrong-secret-42 dbname=postgres connect_timeout=10";
  auto r = manager_->ConnectWithID(ctx_, "pg", dsn, "c1");
  ASSERT_FALSE(r);
  const DriverError* e = FindDriverError(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Code, "CONNECTION_ERROR");
  EXPECT_NE(e->Message.find("password authentication failed"), std::string::npos) << e->Message;
  EXPECT_EQ(r.error().message().find("wrong-secret-42"), std::string::npos);
  for (const auto& rec : sink_->records()) EXPECT_EQ(rec.message.find("wrong-secret-42"), std::string::npos);
  // ConnectWithID records the id only after the driver accepts it, so c1 was never entered and the
  // message is the one for an unknown id.
  EXPECT_EQ(manager_->ProcessForConnection("c1").error().message(), "unknown connection \"c1\"");
}

TEST_F(PostgresDriver, ConnectionsOfTwoDatabasesShareOneProcess) {
  ASSERT_TRUE(pg_->Psql("CREATE DATABASE second").exit_code == 0);
  ASSERT_TRUE(manager_->ConnectWithID(ctx_, "postgres", pg_->ConnInfo(), "a"));
  ASSERT_TRUE(manager_->ConnectWithID(ctx_, "postgres", pg_->ConnInfo("second"), "b"));
  auto a = manager_->ProcessForConnection("a");
  auto b = manager_->ProcessForConnection("b");
  ASSERT_TRUE(a && b);
  // Both starts resolve to one driver key, so the second reuses the registered process; pointer
  // equality proves it.
  EXPECT_EQ(a->get(), b->get());
  pb::OpenQueryRequest q;
  q.set_connection_id("b");
  q.set_sql("SELECT current_database()");
  auto r = (*b)->OpenQuery(ctx_, q);
  ASSERT_TRUE(r);
  // The shared process must keep its connections apart: a query on b has to reach the database
  // second and not the one a uses.
  EXPECT_EQ(r->rows(0).values(0).string_value(), "second");
  EXPECT_FALSE(r->has_more());
  manager_->Stop("postgres");
  EXPECT_FALSE(manager_->ProcessForConnection("a"));
}

}  // namespace
}  // namespace zevu::drivers
