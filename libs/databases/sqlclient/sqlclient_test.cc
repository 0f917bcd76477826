// The built-in SQL clients' pieces that need no server: stored addresses,
// statement kinds, and the SQLite client over files of the test's own.
#include "libs/databases/sqlclient/sqlclient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zevu::sqlclient::sqlclient_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the parts of the SQL client library that run without a server, mostly by tables of input
// and expected result. The first tests are pure text work: turning addresses into targets, judging
// what a statement does, and cutting a statement into pieces. The rest share a fixture that builds
// a small SQLite database in a directory of its own for each test, opens it through the library's
// Open, and removes it afterwards. They cover value forms, row counts, parameters, files that
// cannot serve, and a query stopped by its deadline.
TEST(NormalizeDSN, TurnsStoredAddressesIntoTargets) {
  // Each row gives the three stored fields and the exact target expected. Login a@b:c becomes
  // a%40b%3Ac, because a bare @ would end the user information and a bare : would start the
  // password. A password without any login is dropped, as the row with an empty login and "pw"
  // shows.
  struct Case {
    const char* url;
    const char* login;
    const char* password;
    Engine engine;
    const char* dsn;
  } cases[] = {
      {"jdbc:postgresql://db:5432/app", "u", "s3cret", Engine::kPostgres, "postgres://u:s3cret@db:5432/app"},
      {"JDBC:PostgreSQL://db/app", "u", "s3cret", Engine::kPostgres, "postgres://u:s3cret@db/app"},
      {"jdbc:postgres://db/app", "", "", Engine::kPostgres, "postgres://db/app"},
      {"  postgresql://db/app  ", "", "", Engine::kPostgres, "postgres://db/app"},
      {"postgresql://db/app", "u", "", Engine::kPostgres, "postgres://u@db/app"},
      {"postgres://db/app", "", "pw", Engine::kPostgres, "postgres://db/app"},
      // The URL's own user stays and gets the given password; its own
      // password stays whatever is given.
      {"postgres://owner@db/app", "u", "pw", Engine::kPostgres, "postgres://owner:pw@db/app"},
      {"postgres://owner:mine@db/app", "u", "pw", Engine::kPostgres, "postgres://owner:mine@db/app"},
      {"postgres://owner:@db/app", "u", "pw", Engine::kPostgres, "postgres://owner:pw@db/app"},
      // User information is escaped; query, several hosts and IPv6 pass.
      {"postgres://db/app?sslmode=require", "a@b:c", "p/w?#%", Engine::kPostgres,
       "postgres://a%40b%3Ac:p%2Fw%3F%23%25@db/app?sslmode=require"},
      {"postgres://h1:5432,h2:5433/app", "u", "", Engine::kPostgres, "postgres://u@h1:5432,h2:5433/app"},
      {"postgres://[::1]:5432/app", "", "", Engine::kPostgres, "postgres://[::1]:5432/app"},
      {"sqlite:///var/data/app.db", "", "", Engine::kSqlite, "/var/data/app.db"},
      {"SQLite:app.db", "", "", Engine::kSqlite, "app.db"},
      {"jdbc:sqlite:/var/data/app.db", "", "", Engine::kSqlite, "/var/data/app.db"},
      {":memory:", "", "", Engine::kSqlite, ":memory:"},
      {":MEMORY:", "", "", Engine::kSqlite, ":MEMORY:"},
      {"./app.db", "", "", Engine::kSqlite, "./app.db"},
      {"/tmp/app.db", "", "", Engine::kSqlite, "/tmp/app.db"},
      {"C:\\data\\app.db", "", "", Engine::kSqlite, "C:\\data\\app.db"},
      {"d:/app.db", "", "", Engine::kSqlite, "d:/app.db"},
  };
  // The ASSERT ends the test at the first address that is refused, since the checks after it read
  // the target.
  for (const auto& c : cases) {
    auto t = NormalizeDSN(c.url, c.login, c.password);
    ASSERT_TRUE(t) << c.url << ": " << t.error().message();
    EXPECT_EQ(t->engine, c.engine) << c.url;
    EXPECT_EQ(t->dsn, c.dsn) << c.url;
  }
}

TEST(NormalizeDSN, RefusesWhatItCannotServeWithoutNamingThePassword) {
  // A null text means that only the kind of error is checked. Note that drive letters are accepted
  // for c: and d: alone, so e: is refused, and that ../ is refused although ./ is accepted.
  struct Case {
    const char* url;
    const Sentinel* kind;
    const char* text;
  } cases[] = {
      {"   ", &kErrUrlEmpty, "url is empty"},
      {"app.db", &kErrUnsupportedUrl, nullptr},
      {"../app.db", &kErrUnsupportedUrl, nullptr},
      {"e:/app.db", &kErrUnsupportedUrl, nullptr},
      {"mysql://db/app", &kErrUnsupportedUrl, nullptr},
      {"postgres://u:hunter2@db:port/app", &kErrParsePostgresUrl,
       "parse postgres url: invalid port \":port\" after host"},
      {"postgres://u:hun%zzter2@db/app", &kErrParsePostgresUrl,
       "parse postgres url: invalid URL escape in user information"},
      {"postgres://db/a\x01pp", &kErrParsePostgresUrl, "parse postgres url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    // The password given here is the same word that the address with the bad port carries, so the
    // one search below covers a leak from either source.
    auto t = NormalizeDSN(c.url, "u", "hunter2");
    ASSERT_FALSE(t) << c.url;
    EXPECT_TRUE(t.error().Is(*c.kind)) << c.url << ": " << t.error().message();
    if (c.text != nullptr) {
      EXPECT_EQ(t.error().message(), c.text);
    }
    EXPECT_EQ(t.error().message().find("hunter2"), std::string::npos) << t.error().message();
  }
  // The table leaves this text out, so the full wording is pinned once here; changing the message
  // means changing this line.
  EXPECT_EQ(NormalizeDSN("mysql://db/app", "", "").error().message(),
            "unsupported database URL (use postgres://, jdbc:postgresql://…, sqlite:, jdbc:sqlite:…, or path)");
}

TEST(Classify, ReadsTheBareWordsOnly) {
  // The rows come in pairs of traps. In E'\' returning' the backslash escapes the quote, so the
  // literal runs on and RETURNING stays inside it: no rows. last_update is one word, not UPDATE,
  // so that select changes nothing. A DELETE inside WITH, or after a semicolon, still counts as a
  // change although the text begins as a query. Empty text and a lone comment give no rows but
  // count as changing data, the cautious answer.
  struct Case {
    const char* sql;
    bool gives_rows;
    bool changes_data;
  } cases[] = {
      {"  select 1", true, false},
      {"with t as (select 1) select * from t", true, false},
      {"(SELECT 1) UNION (SELECT 2)", true, false},
      {"-- a comment\nselect 1", true, false},
      {"/* outer /* nested */ still comment */ select 1", true, false},
      {"SHOW server_version", true, false},
      {"EXPLAIN SELECT 1", true, false},
      {"VALUES (1), (2)", true, false},
      {"pragma table_info(t)", true, false},
      {"select \"update\", 'delete', $$insert$$, $q$drop$q$, E'it\\'s into' from t", true, false},
      {"select last_update, updated_at from t", true, false},
      {"select $1::int", true, false},
      {"insert into t values (1) returning id", true, true},
      {"with x as (insert into t values (1) returning id) select * from x", true, true},
      {"with x as (delete from t) select 1", true, true},
      {"select * into backup from t", true, true},
      {"select nextval('s')", true, true},
      {"select * from t for update", true, true},
      {"select 1; delete from t", true, true},
      {"update t set note = 'returning'", false, true},
      {"update t set note = $$ returning $$", false, true},
      {"update t set note = E'\\' returning'", false, true},
      {"update t set \"returning\" = 1", false, true},
      {"update t set a = 1 -- returning\n", false, true},
      {"delete from t where id = 1", false, true},
      {"create table selected (a int)", false, true},
      {"", false, true},
      {"-- only a comment", false, true},
  };
  for (const auto& c : cases) {
    StatementKind k = Classify(c.sql);
    EXPECT_EQ(k.gives_rows, c.gives_rows) << c.sql;
    EXPECT_EQ(k.changes_data, c.changes_data) << c.sql;
    EXPECT_EQ(IsQuerySQL(c.sql), c.gives_rows) << c.sql;
  }
}

// Writes the pieces as one comparable string, kind then text in angle brackets: select 'x' becomes
// code<select >str<'x'>. Spaces and newlines stay visible in it, so a piece cut one character off
// shows up as a difference.
std::string Kinds(const std::vector<SqlPiece>& pieces) {
  std::string out;
  for (const SqlPiece& p : pieces) {
    // Indexed by the numeric value of SqlPiece::Kind, so the names must stay in the order of that
    // enum and grow with it.
    static constexpr const char* kNames[] = {"code", "str", "estr", "dstr", "name", "comment", "semi"};
    out += std::string(kNames[static_cast<int>(p.kind)]) + "<" + std::string(p.text) + ">";
  }
  return out;
}

TEST(SqlPieces, SplitsTheTextAsTheEngineReadsIt) {
  // The word type ends in e, yet type'y' must give a plain string: an E counts as a prefix only
  // when it stands alone. $q$ $$ $q$ is closed by its own tag and not by the $$ inside, and $1
  // opens no dollar string. A line comment takes its newline with it. Backticks and brackets quote
  // names for SQLite only; for PostgreSQL arr[1] is plain code.
  struct Case {
    std::string sql;
    Engine engine;
    std::string want;
  } cases[] = {
      {"select 'a''b', \"c\"\"d\" from t; -- x\nselect 1", Engine::kPostgres,
       "code<select >str<'a''b'>code<, >name<\"c\"\"d\">code< from t>semi<;>code< >comment<-- x\n>code<select 1>"},
      {"select E'it\\'s', e'x', type'y', $$a;b$$, $q$ $$ $q$, $1 /* a /* b */ c */;", Engine::kPostgres,
       "code<select >estr<E'it\\'s'>code<, >estr<e'x'>code<, type>str<'y'>code<, >dstr<$$a;b$$>code<, >"
       "dstr<$q$ $$ $q$>code<, $1 >comment</* a /* b */ c */>semi<;>"},
      {"select `a`, [b c], $x, ?1 from t", Engine::kSqlite,
       "code<select >name<`a`>code<, >name<[b c]>code<, $x, ?1 from t>"},
      {"select arr[1], `x` from t", Engine::kPostgres, "code<select arr[1], `x` from t>"},
      {"select 'open", Engine::kSqlite, "code<select >str<'open>"},
      {"", Engine::kSqlite, ""},
  };
  for (const Case& c : cases) {
    auto pieces = SqlPieces(c.sql, c.engine);
    EXPECT_EQ(Kinds(pieces), c.want) << c.sql;
    std::string again;
    // Joining the pieces must give the input back byte for byte, so nothing may be lost, doubled
    // or reordered, even for an unclosed literal or an empty text.
    for (const SqlPiece& p : pieces) again += p.text;
    EXPECT_EQ(again, c.sql);
  }
  EXPECT_EQ(ParamMarker(Engine::kPostgres, 3), "$3");
  EXPECT_EQ(ParamMarker(Engine::kSqlite, 12), "?12");
}

class SqliteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. The directory is
    // removed before it is made, in case an earlier process with the same id left one behind.
    dir_ = fs::temp_directory_path() / ("zevu-sqlclient-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "app.db").string();
    sqlite3* db = nullptr;
    // The file is made with the sqlite3 library itself, because the client under test refuses to
    // create one.
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Row 1 has a value in each column, among them a blob and 2^53 + 1; row 2 has NULL for score
    // and raw. Tests rely on these two rows and on the ids 1 and 2 being taken.
    const char* setup = R"(
      CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), score REAL, raw BLOB, big INTEGER);
      INSERT INTO t VALUES (1, 'ann', 1.5, x'00ff', 9007199254740993);
      INSERT INTO t VALUES (2, 'bob', NULL, NULL, 7);
    )";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // Runs after the test body has returned, so the clients held in its local variables are already
  // closed when the files go.
  void TearDown() override { fs::remove_all(dir_); }

  // Records a failed open and answers null, so a caller must ASSERT the result before using it.
  std::unique_ptr<Client> OpenFile(const std::string& path) {
    auto c = Open(ctx_, {Engine::kSqlite, path});
    EXPECT_TRUE(c) << c.error().message();
    return c ? std::move(*c) : nullptr;
  }

  Context ctx_ = Context::Background();
  fs::path dir_;
  std::string path_;
};

TEST_F(SqliteClientTest, HandsOverRowsWithTheirColumnTypes) {
  auto c = OpenFile(path_);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Ping(ctx_));
  auto t = ReadAll(ctx_, *c, "SELECT id, name, score, raw, big, 1 + 1 AS two FROM t ORDER BY id");
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->columns.size(), 6u);
  EXPECT_EQ(t->columns[0].name, "id");
  EXPECT_EQ(t->columns[0].type, "INTEGER");
  // The type is the one declared in CREATE TABLE, length included.
  EXPECT_EQ(t->columns[1].type, "VARCHAR(20)");
  EXPECT_EQ(t->columns[5].name, "two");
  // An expression such as 1 + 1 has no declared type in SQLite, so the name is empty.
  EXPECT_EQ(t->columns[5].type, "");
  ASSERT_EQ(t->rows.size(), 2u);
  const auto& ann = t->rows[0];
  EXPECT_EQ(ann[0], Value(int64_t{1}));
  EXPECT_EQ(ann[1], Value("ann"));
  EXPECT_EQ(ann[2], Value(1.5));
  EXPECT_EQ(ann[3], Value("AP8="));              // bytes as Base64
  EXPECT_EQ(ann[4], Value("9007199254740993"));  // beyond 2^53: digits
  EXPECT_TRUE(t->rows[1][2].is_null());
  // Two columns of one name: the later one's value stays.
  auto dup = ReadAll(ctx_, *c, "SELECT 1 AS id, 2 AS id");
  ASSERT_TRUE(dup);
  EXPECT_EQ(RowObject(dup->columns, dup->rows[0]), (std::map<std::string, Value>{{"id", Value(int64_t{2})}}));
}

TEST_F(SqliteClientTest, CountsChangedRowsAndReportsFailures) {
  auto c = OpenFile(path_);
  ASSERT_TRUE(c);
  auto n = c->Exec(ctx_, "UPDATE t SET score = 0");
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 2);
  // Several statements: the count is the last one's.
  n = c->Exec(ctx_, "INSERT INTO t (id) VALUES (3); DELETE FROM t WHERE id = 3;");
  ASSERT_TRUE(n) << n.error().message();
  // Each of the two statements changes one row, so a running total would give 2 here.
  EXPECT_EQ(*n, 1);
  auto bad = ReadAll(ctx_, *c, "SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(IsDatabaseFailure(bad.error()));
  // SQLite's message comes through as it is, and the whole text is compared.
  EXPECT_EQ(bad.error().message(), "no such column: nope");
}

// Parameters travel apart from the text: a value that looks like SQL stays
// a value, numbers bind as numbers, and every statement of a text binds
// the places it names.
TEST_F(SqliteClientTest, BindsParametersByTheirPlace) {
  auto c = OpenFile(path_);
  ASSERT_TRUE(c);
  // The five values fill ?1 to ?5 in order. The boolean lands in the integer column big and is
  // read back as 1.
  const Param insert[] = {Param::Integer(5), Param::Text("x'); DROP TABLE t; --"), Param::Real("2.5"),
                          Param::Null(), Param::Bool(true)};
  auto n = c->Exec(ctx_, "INSERT INTO t (id, name, score, raw, big) VALUES (?1, ?2, ?3, ?4, ?5)", insert);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  Table t;
  // Begin clears the rows, so the table would hold just the last result if a text gave several.
  struct Sink final : RowSink {
    explicit Sink(Table& t) : t(t) {}
    Status Begin(std::vector<Column> columns) override {
      t.columns = std::move(columns);
      t.rows.clear();
      return {};
    }
    Status Row(std::vector<Value> values) override {
      t.rows.push_back(std::move(values));
      return {};
    }
    Table& t;
  } sink(t);
  // The query names only ?2, so the text "5" in the first place must not be used. The WHERE clause
  // would match either form, as SQLite converts text when comparing it with an integer column;
  // typeof is what proves that the integer arrived as a number.
  const Param which[] = {Param::Text("5"), Param::Integer(5)};
  ASSERT_TRUE(c->Query(ctx_, "SELECT name, score, raw, big, typeof(?2) FROM t WHERE id = ?2", which, sink));
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][0], Value("x'); DROP TABLE t; --"));
  EXPECT_EQ(t.rows[0][1], Value(2.5));
  EXPECT_TRUE(t.rows[0][2].is_null());
  EXPECT_EQ(t.rows[0][3], Value(int64_t{1}));
  EXPECT_EQ(t.rows[0][4], Value("integer"));
  // Two statements, each with the places it names.
  const Param two[] = {Param::Integer(6), Param::Text("six")};
  // The first statement names only ?1 and the second names both, so the parameters must be bound
  // again for each statement, and a spare one must not be an error.
  ASSERT_TRUE(c->Exec(ctx_, "INSERT INTO t (id) VALUES (?1); UPDATE t SET name = ?2 WHERE id = ?1", two));
  auto six = ReadAll(ctx_, *c, "SELECT name FROM t WHERE id = 6");
  ASSERT_TRUE(six && six->rows.size() == 1);
  EXPECT_EQ(six->rows[0][0], Value("six"));
  auto count = ReadAll(ctx_, *c, "SELECT count(*) FROM t");
  ASSERT_TRUE(count);
  // The two rows of the setup plus ids 5 and 6. The count also shows that the DROP TABLE text was
  // stored and not run.
  EXPECT_EQ(count->rows[0][0], Value(int64_t{4}));
}

TEST_F(SqliteClientTest, NeverMakesAMissingFileAndTellsAFileThatIsNoDatabase) {
  std::string missing = (dir_ / "missing.db").string();
  auto c = Open(ctx_, {Engine::kSqlite, missing});
  ASSERT_FALSE(c);
  EXPECT_TRUE(IsDatabaseFailure(c.error()));
  // SQLite can create a file while opening it, so the failed open alone would not prove that
  // nothing was left on disk.
  EXPECT_FALSE(fs::exists(missing));

  // The stream lives in a block of its own, so the words are written out and the file closed
  // before the client opens it.
  std::string text = (dir_ / "notes.txt").string();
  { std::ofstream(text) << "these are no pages of a database, only a few words of text......"; }
  // Opening succeeds even for this file, because SQLite does not read the header until it first
  // needs the database; the failure therefore comes from Ping.
  auto t = OpenFile(text);
  ASSERT_TRUE(t);
  auto ping = t->Ping(ctx_);
  ASSERT_FALSE(ping);
  EXPECT_TRUE(IsDatabaseFailure(ping.error()));
  EXPECT_NE(ping.error().message().find("not a database"), std::string::npos) << ping.error().message();

  // The name of the in-memory database is accepted in capitals too, and the rule that the file
  // must exist does not apply to it.
  auto memory = Open(ctx_, {Engine::kSqlite, ":MEMORY:"});
  ASSERT_TRUE(memory) << memory.error().message();
  EXPECT_TRUE((*memory)->Ping(ctx_));
}

TEST_F(SqliteClientTest, AnEndedContextInterruptsTheStatement) {
  auto c = OpenFile(path_);
  ASSERT_TRUE(c);
  // The deadline belongs to this derived context alone; ctx_ stays live for the Ping at the end.
  Context limit = ctx_.WithTimeout(200ms);
  auto started = std::chrono::steady_clock::now();
  // The recursion has no end and count(*) gives no row before its input ends, so no row callback
  // can stop it: the running statement itself must be interrupted.
  auto r = ReadAll(limit, *c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsDatabaseFailure(r.error()));
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
  // Far more than the 200 ms allowed, which leaves room for a slow machine while still catching a
  // statement that runs on.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The client is still usable.
  EXPECT_TRUE(c->Ping(ctx_));
}

}  // namespace
}  // namespace zevu::sqlclient::sqlclient_test
