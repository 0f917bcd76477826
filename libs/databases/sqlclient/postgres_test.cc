// The built-in PostgreSQL client against a real PostgreSQL 15: value forms,
// type names, failures with the server's own text and no password, and a
// statement that outlives its Context being cancelled on the server.
#include "tests/peers/postgres.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sqlclient::postgres_test {
namespace {

using namespace std::chrono_literals;

// Starts one PostgreSQL server for the whole suite and gives each test its own client connection
// to it. A test builds a target from the server's host, port and database, opens it, runs
// statements through Exec, Query or ReadAll, and compares what comes back. Because the server
// outlives the single test, an ordinary table stays behind until it is dropped, while a temporary
// one goes with its connection. The cancellation test also looks at the server from outside,
// through psql.
class PostgresClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pg_ = new peers::Postgres(peers::StartPostgres()); }
  static void TearDownTestSuite() {
    delete pg_;
    pg_ = nullptr;
  }

  // The password is a parameter, so a test can aim at the same server with a wrong one; user,
  // host, port and database stay those of the running server.
  static Target TargetFor(const std::string& password) {
    auto t = NormalizeDSN("jdbc:postgresql://" + pg_->host + ":" + std::to_string(pg_->port) + "/" + pg_->database,
                          pg_->user, password);
    EXPECT_TRUE(t) << t.error().message();
    return *t;
  }
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed open is recorded
  // by EXPECT and answered as null. Callers must therefore ASSERT the pointer before they use it.
  std::unique_ptr<Client> Connect() {
    auto c = Open(ctx_, TargetFor(pg_->password));
    EXPECT_TRUE(c) << c.error().message();
    return c ? std::move(*c) : nullptr;
  }

  static inline peers::Postgres* pg_ = nullptr;
  Context ctx_ = Context::Background();
};

// Parameters travel apart from the statement, as text of the type their
// place gives them.
TEST_F(PostgresClientTest, BindsParametersAsTextOfTheirPlacesType) {
  auto c = Connect();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Exec(ctx_, "CREATE TABLE bound (id int8 PRIMARY KEY, name text, ok bool, score numeric)"));
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. The text would
  // close its literal and drop the table if it were pasted into the statement.
  const Param row[] = {Param::Integer(9007199254740993), Param::Text("x'); DROP TABLE bound; --"), Param::Bool(true),
                       Param::Real("12.50")};
  auto n = c->Exec(ctx_, "INSERT INTO bound VALUES ($1, $2, $3, $4)", row);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  auto t = ReadAll(ctx_, *c, "SELECT id, name, ok, score FROM bound");
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->rows.size(), 1u);
  EXPECT_EQ(t->rows[0][0], Value("9007199254740993"));
  EXPECT_EQ(t->rows[0][1], Value("x'); DROP TABLE bound; --"));
  EXPECT_EQ(t->rows[0][2], Value(true));
  EXPECT_EQ(t->rows[0][3], Value("12.50"));
  // ReadAll takes no parameters, so a query with parameters needs a sink; this one keeps the rows
  // and ignores the columns.
  struct Sink final : RowSink {
    Status Begin(std::vector<Column>) override { return {}; }
    Status Row(std::vector<Value> values) override {
      rows.push_back(std::move(values));
      return {};
    }
    std::vector<std::vector<Value>> rows;
  } sink;
  // The id goes as Text yet must match an int8 column, since the place decides the type. The
  // ::text cast gives $2 a type, which IS NULL alone would not.
  const Param which[] = {Param::Text("9007199254740993"), Param::Null()};
  ASSERT_TRUE(c->Query(ctx_, "SELECT name, $2::text IS NULL FROM bound WHERE id = $1", which, sink));
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0][1], Value(true));
  // A text that is no value of the place's type is the server's error.
  const Param bad[] = {Param::Text("nine")};
  auto refused = c->Exec(ctx_, "DELETE FROM bound WHERE id = $1", bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsDatabaseFailure(refused.error()));
  // The server calls int8 by its SQL name, bigint, in this message.
  EXPECT_NE(refused.error().message().find("invalid input syntax for type bigint"), std::string::npos)
      << refused.error().message();
  ASSERT_TRUE(c->Exec(ctx_, "DROP TABLE bound"));
}

TEST_F(PostgresClientTest, ValuesTravelInTheirJsonForms) {
  auto c = Connect();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Ping(ctx_));
  // The two int8 rows sit on either side of the limit: 2^53 comes back as a number, 2^53 + 1 as
  // digits. For bytea, 00 ff splits into the six-bit groups 0, 15 and 60, which are A, P and 8 in
  // Base64, then one = of padding.
  struct Case {
    const char* expr;
    const char* type;
    Value want;
  } cases[] = {
      {"true", "BOOL", Value(true)},
      {"42::int2", "INT2", Value(int64_t{42})},
      {"-7::int4", "INT4", Value(int64_t{-7})},
      {"9007199254740992::int8", "INT8", Value(int64_t{9007199254740992})},
      {"9007199254740993::int8", "INT8", Value("9007199254740993")},
      {"1.25::float8", "FLOAT8", Value(1.25)},
      {"'NaN'::float8", "FLOAT8", Value("NaN")},
      {"'-Infinity'::float4", "FLOAT4", Value("-Inf")},
      {"12345678901234567890.0123::numeric", "NUMERIC", Value("12345678901234567890.0123")},
      {"'héllo'::text", "TEXT", Value("héllo")},
      {"'ab'::varchar(5)", "VARCHAR", Value("ab")},
      {"'\\x00ff'::bytea", "BYTEA", Value("AP8=")},
      {"'2024-02-29'::date", "DATE", Value("2024-02-29T00:00:00Z")},
      {"'2024-02-29 13:14:15.5'::timestamp", "TIMESTAMP", Value("2024-02-29T13:14:15.5Z")},
      {"'2024-02-29 13:14:15+00'::timestamptz", "TIMESTAMPTZ", Value("2024-02-29T13:14:15Z")},
      {"'infinity'::timestamp", "TIMESTAMP", Value("infinity")},
      {"'{\"a\": 1}'::jsonb", "JSONB", Value("{\"a\": 1}")},
      {"'00000000-0000-0000-0000-000000000001'::uuid", "UUID", Value("00000000-0000-0000-0000-000000000001")},
      {"ARRAY[1, 2]::int4[]", "_INT4", Value("{1,2}")},
      {"NULL::text", "TEXT", Value()},
  };
  for (const auto& k : cases) {
    auto t = ReadAll(ctx_, *c, std::string("SELECT ") + k.expr + " AS v");
    ASSERT_TRUE(t) << k.expr << ": " << t.error().message();
    ASSERT_EQ(t->rows.size(), 1u) << k.expr;
    EXPECT_EQ(t->columns[0].name, "v");
    EXPECT_EQ(t->columns[0].type, k.type) << k.expr;
    EXPECT_EQ(t->rows[0][0], k.want) << k.expr;
  }
  // A zone other than UTC keeps its offset; a type of the user's own has
  // no name here.
  auto zoned = ReadAll(ctx_, *c,
                       "SET TIME ZONE 'Asia/Kolkata'; SELECT '2024-02-29 13:14:15+00'::timestamptz AS v, "
                       "'(1,2)'::point AS p");
  ASSERT_TRUE(zoned) << zoned.error().message();
  // 13:14:15 UTC plus 5:30 is 18:44:15. The SET in front answers no rows, so the table holds the
  // SELECT's result.
  EXPECT_EQ(zoned->rows[0][0], Value("2024-02-29T18:44:15+05:30"));
  EXPECT_EQ(zoned->columns[1].type, "");
}

TEST_F(PostgresClientTest, CountsAndFailsWithTheServersText) {
  auto c = Connect();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Exec(ctx_, "CREATE TEMP TABLE t (a int)"));
  auto n = c->Exec(ctx_, "INSERT INTO t SELECT generate_series(1, 7)");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 7);
  // The rows 5, 6 and 7 match and become 6, 7 and 8, which are the three that the DELETE below
  // then returns.
  EXPECT_EQ(*c->Exec(ctx_, "UPDATE t SET a = a + 1 WHERE a > 4"), 3);
  auto rows = ReadAll(ctx_, *c, "DELETE FROM t WHERE a > 5 RETURNING a");
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->rows.size(), 3u);

  auto bad = ReadAll(ctx_, *c, "SELECT * FROM no_such_table");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(IsDatabaseFailure(bad.error()));
  EXPECT_EQ(bad.error().message(), "ERROR: relation \"no_such_table\" does not exist (SQLSTATE 42P01)");
  // The connection carries on after a failed statement.
  EXPECT_TRUE(c->Ping(ctx_));

  // The wrong password is an unusual word, so finding it in the message could only mean a leak;
  // the server's own text already contains "password".
  auto refused = Open(ctx_, TargetFor("not-the-password-x7"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsDatabaseFailure(refused.error()));
  EXPECT_NE(refused.error().message().find("password authentication failed"), std::string::npos)
      << refused.error().message();
  EXPECT_EQ(refused.error().message().find("not-the-password-x7"), std::string::npos);
}

TEST_F(PostgresClientTest, AStatementOutlivingItsContextIsCancelledOnTheServer) {
  auto c = Connect();
  ASSERT_TRUE(c);
  Context limit = ctx_.WithTimeout(300ms);
  // The column alias marks the statement, so it can be found by its text in pg_stat_activity.
  auto r = ReadAll(limit, *c, "SELECT pg_sleep(60) AS slept_on_purpose");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
  EXPECT_TRUE(IsDatabaseFailure(r.error()));
  // An idle session still shows its last statement in pg_stat_activity, so the connection must be
  // closed before the count can fall to 0.
  c.reset();
  // The server stops the statement: it is soon gone from its activity.
  std::string left;
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    // This query contains the marker too, so it leaves out its own backend by pid.
    peers::RunResult q = pg_->Psql(
        "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%slept_on_purpose%' AND pid <> pg_backend_pid()");
    ASSERT_EQ(q.exit_code, 0) << q.Describe();
    left = q.out;
    // Only the start is compared, as psql's output may end in a newline; a count such as 10 does
    // not start with 0.
    if (left.starts_with("0")) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(left.starts_with("0")) << left;
}

}  // namespace
}  // namespace zevu::sqlclient::postgres_test
