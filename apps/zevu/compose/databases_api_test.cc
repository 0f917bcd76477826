// The databases area end to end: the backend wired as the program wires it,
// with the two driver programs installed, on a loopback port; every request
// goes over HTTP. PostgreSQL is a real server (with TLS on, its certificate
// made at test time), SQLite a file of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "tests/peers/postgres.h"
#include "tests/support/wait.h"

namespace zevu::compose {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using test::Answer;
using test::Call;

// The test CA's server certificate and key where the postgres user can read
// them (the server refuses a key others can read).
std::pair<std::string, std::string> ServerTlsFiles() {
  const auto& tls = peers::TestTls();
  // The process id keeps parallel runs apart. TearDownTestSuite builds the same path again to
  // remove it, so the two must change together.
  fs::path dir = fs::path("/tmp") / ("zevu-db-tls-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Another user, such as the one the server runs as, must be able to enter the directory.
  fs::permissions(dir, fs::perms(0755));
  fs::path cert = dir / "server.crt", key = dir / "server.key";
  // copy_file throws when the target exists, unless told to overwrite; a directory may be left
  // over from an earlier process with the same id.
  fs::copy_file(tls.server_cert_file, cert, fs::copy_options::overwrite_existing);
  fs::copy_file(tls.server_key_file, key, fs::copy_options::overwrite_existing);
  fs::permissions(cert, fs::perms(0644));
  fs::permissions(key, fs::perms(0600));
  // Files made by root with mode 0600 could not be read by the postgres user, so ownership is
  // handed over. Where no such user exists, getpwnam gives null and the files stay as they are.
  if (geteuid() == 0) {
    if (passwd* pw = getpwnam("postgres")) {
      (void)chown(cert.c_str(), pw->pw_uid, pw->pw_gid);
      (void)chown(key.c_str(), pw->pw_uid, pw->pw_gid);
    }
  }
  return {cert.string(), key.string()};
}

// The PostgreSQL server and its schema are shared by the suite, while the app, its store and its
// drivers directory are made for each test. That is why tests can expect exact numbers of
// connections and reuse names.
class DatabasesApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server reads its certificate and key when it starts with ssl=on, so the files have to
    // exist first.
    auto [cert, key] = ServerTlsFiles();
    pg_ = new peers::Postgres(
        peers::StartPostgres({.settings = {"ssl=on", "ssl_cert_file=" + cert, "ssl_key_file=" + key}}));
    // The metadata test compares much of this schema exactly, so an object added here can change
    // its expected lists. The serial and bigserial columns, for example, create customers_id_seq
    // and orders_id_seq beside ticket_seq.
    peers::RunResult r = pg_->Psql(R"(
      CREATE SCHEMA shop;
      CREATE TABLE shop.customers (id serial PRIMARY KEY, email text NOT NULL UNIQUE, note text,
                                   CHECK (length(email) > 3));
      CREATE TABLE shop.orders (id bigserial PRIMARY KEY, customer_id int NOT NULL REFERENCES shop.customers(id),
                                total numeric(10,2));
      CREATE INDEX orders_customer_idx ON shop.orders (customer_id);
      CREATE VIEW shop.big_orders AS SELECT * FROM shop.orders WHERE total > 100;
      CREATE SEQUENCE shop.ticket_seq;
      CREATE FUNCTION shop.touch() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
      CREATE TRIGGER orders_touch BEFORE INSERT OR UPDATE ON shop.orders FOR EACH ROW EXECUTE FUNCTION shop.touch();
      CREATE TABLE shop.events (at date NOT NULL, what text) PARTITION BY RANGE (at);
      CREATE TABLE shop.events_2026 PARTITION OF shop.events FOR VALUES FROM ('2026-01-01') TO ('2027-01-01');
      CREATE ROLE reporting;
      CREATE ROLE analyst LOGIN IN ROLE reporting;
      CREATE TABLE public.numbers AS SELECT n, 'row ' || n AS label FROM generate_series(1, 2500) AS n;
    )");
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
  }
  static void TearDownTestSuite() {
    // The server goes before the directory that holds its certificate and key.
    delete pg_;
    pg_ = nullptr;
    fs::remove_all(fs::path("/tmp") / ("zevu-db-tls-" + std::to_string(getpid())));
  }

  void SetUp() override {
    dir_ = app_.dir();
    fs::create_directories(dir_ / "drivers");
    // Both programs are in place before Start is given their directory. The file name matters:
    // DriverPids finds a running driver by it. A symbolic link would not do, since /proc shows the
    // name of the link's target.
    fs::copy_file(ZEVU_POSTGRES_DRIVER, dir_ / "drivers" / "postgres-v1.0.0");
    fs::copy_file(ZEVU_SQLITE_DRIVER, dir_ / "drivers" / "moderncsqlite-v1.0.0");
    Status up = app_.Start({.settings = {{"statistic.interval", "1h"}, {"drivers.path", (dir_ / "drivers").string()}},
                            .version = "1.2.3",
                            .release_time = "",
                            .start_limit = 30s});
    ASSERT_TRUE(up) << "the backend did not start: " << up.error().message();
    // Both are taken once Start has succeeded, so helpers that use them need SetUp to have passed.
    db_ = app_.db();
    port_ = app_.port();
  }
  void TearDown() override {
    Status result = app_.Stop();
    EXPECT_TRUE(result) << result.error().message();
  }

  // Without a body an empty string is sent, which suits GET and DELETE.
  Answer Do(const std::string& method, const std::string& target, const json& body = nullptr) {
    return Call(port_, method, target, body.is_null() ? "" : body.dump());
  }

  // extra is laid over the working configuration: a password in it replaces the right one, and an
  // sslmode is added. A case therefore states just what differs from a connection that works.
  json PgBody(const std::string& name, json extra = json::object()) const {
    json c = {{"host", pg_->host},
              {"port", pg_->port},
              {"database", pg_->database},
              {"username", pg_->user},
              {"password", pg_->password}};
    c.update(extra);
    return {{"name", name}, {"driverKey", "postgres"}, {"databaseAlias", "postgresql"}, {"configuration", c}};
  }

  // Creates a connection; its id.
  std::string Create(const json& body) {
    // Gives an empty string when the answer has no id, so callers that go on to use it check for
    // that first.
    Answer a = Do("POST", "/core/databases/connections", body);
    EXPECT_EQ(a.status, 201) << a.body;
    return a.Json().value("id", "");
  }

  Answer Sql(const std::string& id, const std::string& sql, int fetch = 0) {
    json b = {{"connectionId", id}, {"sql", sql}};
    // With fetch at 0 the key is left out and the backend picks the page size.
    if (fetch != 0) b["fetchSize"] = fetch;
    return Do("POST", "/core/databases/sql/execute", b);
  }

  // Static because the suite's static setup fills it and the tests share it.
  static inline peers::Postgres* pg_ = nullptr;
  test::RunningApp app_{"zevu-databases-api"};
  fs::path dir_;
  store::DB db_;
  uint16_t port_ = 0;
};

TEST_F(DatabasesApiTest, ConnectionsAreProvedStoredSealedAndAnsweredByKind) {
  std::string id = Create(PgBody("Main"));
  ASSERT_FALSE(id.empty());

  Answer got = Do("GET", "/core/databases/connections/" + id);
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.Json()["configuration"].value("username", ""), pg_->user);
  // The password key is left out altogether, not sent as a mask.
  EXPECT_FALSE(got.Json()["configuration"].contains("password"));
  EXPECT_EQ(got.Json().value("databaseType", ""), "postgres");

  // The password is sealed in the store, never in clear.
  auto row = db_.QueryRow(Context::Background(), "SELECT properties FROM database_connections WHERE id = ?", {id});
  // The outer value says whether the query ran, the inner one whether a row was found.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->Text(0).find(pg_->password), std::string::npos);

  Answer dup = Do("POST", "/core/databases/connections", PgBody("Main"));
  EXPECT_EQ(dup.status, 409) << dup.body;
  EXPECT_EQ(dup.Json().value("code", ""), "DATABASE_CONNECTION_NAME_IN_USE");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(dup.Json()["details"], (json{{"name", "Main"}, {"driverKey", "postgres"}}));

  // The first three are refused as invalid requests with 400. The wrong password is well formed
  // and fails when the connection is tried, hence 503.
  struct Case {
    json body;
    int status;
    std::string code;
  } cases[] = {
      {PgBody("", {{"host", ""}}), 400, "VALIDATION_ERROR"},
      {PgBody("x", {{"password", ""}}), 400, "VALIDATION_ERROR"},
      {PgBody("x", {{"sslmode", "sometimes"}}), 400, "VALIDATION_ERROR"},
      {PgBody("x", {{"password", "wrong"}}), 503, "DATABASE_DRIVER_CONNECTION_FAILED"},
  };
  for (const auto& c : cases) {
    Answer a = Do("POST", "/core/databases/connections", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.Json().value("code", ""), c.code) << a.body;
  }
  // The driver key and the alias must agree: postgres with mariadb is refused even though the rest
  // of the body would connect.
  json mismatch = PgBody("x");
  mismatch["databaseAlias"] = "mariadb";
  Answer m = Do("POST", "/core/databases/connections", mismatch);
  EXPECT_EQ(m.status, 400) << m.body;

  json renamed = PgBody("Renamed");
  Answer up = Do("PUT", "/core/databases/connections/" + id, renamed);
  EXPECT_EQ(up.status, 200) << up.body;
  Answer list = Do("GET", "/core/databases/connections");
  ASSERT_EQ(list.status, 200);
  // One connection in the list also shows that none of the refused bodies above was stored.
  ASSERT_EQ(list.Json()["connections"].size(), 1u);
  EXPECT_EQ(list.Json()["connections"][0].value("name", ""), "Renamed");

  Answer drivers = Do("GET", "/core/databases/drivers");
  EXPECT_EQ(drivers.status, 200);
  // Two driver programs are installed here, so a list of more than ten also names drivers that are
  // not.
  EXPECT_GT(drivers.Json()["drivers"].size(), 10u);

  EXPECT_EQ(Do("DELETE", "/core/databases/connections/" + id).status, 204);
  Answer gone = Do("GET", "/core/databases/connections/" + id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.Json().value("code", ""), "DATABASE_CONNECTION_NOT_FOUND");
  EXPECT_EQ(gone.Json()["details"], (json{{"connectionId", id}}));
}

TEST_F(DatabasesApiTest, SqlPagesThroughAResultAndClassifiesStatements) {
  std::string id = Create(PgBody("paging"));
  Answer first = Sql(id, "SELECT n, label FROM numbers ORDER BY n", 1000);
  ASSERT_EQ(first.status, 200) << first.body;
  json f = first.Json();
  // A braced list of plain strings becomes a JSON array, and rows are arrays in the same column
  // order.
  EXPECT_EQ(f["columns"], (json{"n", "label"}));
  EXPECT_EQ(f.value("rowCount", 0), 1000);
  EXPECT_TRUE(f.value("hasMore", false));
  EXPECT_EQ(f["rows"][0], (json{1, "row 1"}));
  std::string rs = f.value("resultSetId", "");
  ASSERT_FALSE(rs.empty());

  // The set is open but was made under another connection id, which gives 403 even though no
  // connection is called other.
  Answer foreign = Do("POST", "/core/databases/sql/fetch", {{"connectionId", "other"}, {"resultSetId", rs}});
  EXPECT_EQ(foreign.status, 403) << foreign.body;

  // Counting starts with the 1000 rows already received. Fetches of 700, 700 and 100 follow, which
  // makes 2500.
  int seen = 1000;
  int64_t last = 0;
  for (;;) {
    Answer page =
        Do("POST", "/core/databases/sql/fetch", {{"connectionId", id}, {"resultSetId", rs}, {"fetchSize", 700}});
    ASSERT_EQ(page.status, 200) << page.body;
    json p = page.Json();
    seen += p.value("rowCount", 0);
    last = p["rows"].back()[0].get<int64_t>();
    // The default of true means an answer without hasMore does not end the loop quietly; the next
    // fetch would then have to succeed as well.
    if (!p.value("hasMore", true)) break;
  }
  EXPECT_EQ(seen, 2500);
  EXPECT_EQ(last, 2500);
  // Reading the last page drops the set, so the same id is now unknown.
  Answer after = Do("POST", "/core/databases/sql/fetch", {{"connectionId", id}, {"resultSetId", rs}});
  EXPECT_EQ(after.status, 404);
  EXPECT_EQ(after.Json(), (json{{"error", "database result set not found"}}));

  // A result set closed early; the connection serves statements meanwhile.
  Answer open = Sql(id, "SELECT n FROM numbers", 10);
  ASSERT_EQ(open.status, 200);
  // The first set still has rows waiting, and the count must run without disturbing it.
  Answer meanwhile = Sql(id, "SELECT count(*) FROM numbers");
  EXPECT_EQ(meanwhile.Json()["rows"][0][0], 2500) << meanwhile.body;
  EXPECT_EQ(Do("POST", "/core/databases/sql/close",
               {{"connectionId", id}, {"resultSetId", open.Json().value("resultSetId", "")}})
                .status,
            204);

  // Results left open hold a server connection each, up to four; one more
  // statement gives the oldest up, the others stay readable.
  std::vector<std::string> left_open;
  for (int i = 0; i < 4; ++i) {
    Answer o = Sql(id, "SELECT n FROM numbers ORDER BY n", 10);
    ASSERT_EQ(o.status, 200) << o.body;
    left_open.push_back(o.Json().value("resultSetId", ""));
  }
  // Four sets are open, so this statement needs the place of one of them, and the first opened
  // loses it.
  EXPECT_EQ(Sql(id, "SELECT 1").status, 200);
  Answer oldest = Do("POST", "/core/databases/sql/fetch", {{"connectionId", id}, {"resultSetId", left_open[0]}});
  EXPECT_EQ(oldest.status, 404) << oldest.body;
  // Starts at 1 because set 0 was given up. Each of the others has handed out ten rows, so its
  // next row is 11.
  for (size_t i = 1; i < left_open.size(); ++i) {
    Answer next = Do("POST", "/core/databases/sql/fetch", {{"connectionId", id}, {"resultSetId", left_open[i]}});
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(next.Json()["rows"][0][0], 11);
  }

  // rows says whether the statement yields a result to read. The comment case shows that the kind
  // is not taken from the very first characters.
  struct Case {
    std::string sql;
    bool rows;
  } cases[] = {
      {"SHOW server_version", true},
      {"EXPLAIN SELECT 1", true},
      {"VALUES (1), (2)", true},
      {"-- leading comment\nSELECT 1", true},
      {"CREATE TEMP TABLE t (a int)", false},
  };
  for (const auto& c : cases) {
    Answer a = Sql(id, c.sql);
    ASSERT_EQ(a.status, 200) << c.sql << " " << a.body;
    // rowsAffected is present exactly when the statement yields no rows.
    EXPECT_EQ(a.Json().contains("rowsAffected"), !c.rows) << c.sql << " " << a.body;
    if (c.rows) {
      EXPECT_GT(a.Json().value("rowCount", 0), 0) << c.sql;
    }
  }
  // Ten rows fit in the first page, so there is no set id and nothing to close.
  Answer small = Sql(id, "SELECT n FROM numbers WHERE n <= 10");
  EXPECT_FALSE(small.Json().value("hasMore", true));
  EXPECT_FALSE(small.Json().contains("resultSetId"));
  // Setting label to itself counts three rows but leaves the shared table as it was.
  Answer upd = Sql(id, "UPDATE numbers SET label = label WHERE n <= 3");
  EXPECT_EQ(upd.Json().value("rowsAffected", 0), 3) << upd.body;

  Answer bad = Sql(id, "SELEC 1");
  EXPECT_EQ(bad.status, 500) << bad.body;
  EXPECT_NE(bad.Json().value("error", "").find("syntax error"), std::string::npos) << bad.body;
  EXPECT_EQ(Sql(id, "").status, 400);
  EXPECT_EQ(Sql("no-such-id", "SELECT 1").status, 404);

  // A result whose connection was deleted meanwhile answers that the
  // connection is gone, for fetching as for closing.
  std::string gone = Create(PgBody("gone"));
  // Ten of 2500 rows are read, so the set is still open when its connection is deleted.
  Answer kept = Sql(gone, "SELECT n FROM numbers ORDER BY n", 10);
  ASSERT_EQ(kept.status, 200) << kept.body;
  std::string kept_rs = kept.Json().value("resultSetId", "");
  EXPECT_EQ(Do("DELETE", "/core/databases/connections/" + gone).status, 204);
  for (const char* path : {"/core/databases/sql/fetch", "/core/databases/sql/close"}) {
    Answer a = Do("POST", path, {{"connectionId", gone}, {"resultSetId", kept_rs}});
    EXPECT_EQ(a.status, 404) << path << " " << a.body;
    // The connection is looked at before the set: a missing set alone is answered with a bare
    // error text, as seen after the last page above.
    EXPECT_EQ(a.Json(), (json{{"code", "DATABASE_CONNECTION_NOT_FOUND"},
                              {"details", {{"connectionId", gone}}},
                              {"error", "Database connection not found"}}))
        << path;
  }
}

TEST_F(DatabasesApiTest, PostgresMetadataOfAFixtureSchema) {
  std::string id = Create(PgBody("meta"));
  // Each query string must begin with an ampersand, since connectionId comes first. A failed
  // request is recorded, and its body is still returned and parsed.
  auto get = [&](const std::string& what, const std::string& query) {
    Answer a = Do("GET", "/core/databases/metadata/" + what + "?connectionId=" + id + query);
    EXPECT_EQ(a.status, 200) << what << " " << a.body;
    return a.Json();
  };
  auto names = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.value("name", ""));
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  // Checked by membership, because a server has schemas of its own besides the fixture's.
  EXPECT_TRUE(has(names(get("schemas", "")["schemas"]), "shop"));
  std::vector<std::string> tables = names(get("tables", "&schema=shop")["tables"]);
  EXPECT_TRUE(has(tables, "customers") && has(tables, "orders")) << testing::PrintToString(tables);
  EXPECT_EQ(names(get("views", "&schema=shop")["views"]), (std::vector<std::string>{"big_orders"}));
  json fns = get("functions", "&schema=shop")["functions"];
  ASSERT_EQ(fns.size(), 1u);
  EXPECT_EQ(fns[0].value("returnType", ""), "trigger");
  // The sequences are expected in name order; two of them belong to the id columns.
  EXPECT_EQ(names(get("sequences", "&schema=shop")["sequences"]),
            (std::vector<std::string>{"customers_id_seq", "orders_id_seq", "ticket_seq"}));

  json cols = get("columns", "&schema=shop&table=customers")["columns"];
  ASSERT_EQ(cols.size(), 3u);
  // A serial column is reported as the integer it is stored as, and positions count from 1.
  EXPECT_EQ(cols[0], (json{{"name", "id"}, {"type", "integer"}, {"nullable", false}, {"ordinalPosition", 1}}));
  // The third column is note, which has no NOT NULL. A missing key counts as false and fails the
  // check.
  EXPECT_TRUE(cols[2].value("nullable", false));

  json cons = get("constraints", "&schema=shop&table=customers")["constraints"];
  // Keyed by type so that neither order nor generated names matter. This works because customers
  // has one constraint of each kind; with two of a kind the later would replace the earlier.
  std::map<std::string, json> by_type;
  for (const auto& c : cons) by_type[c.value("type", "")] = c["columns"];
  EXPECT_EQ(by_type["PRIMARY KEY"], (json{"id"}));
  EXPECT_EQ(by_type["UNIQUE"], (json{"email"}));
  // The check names no column list of its own; email comes from its expression, length(email) > 3.
  EXPECT_EQ(by_type["CHECK"], (json{"email"}));

  json fks = get("foreign-keys", "&schema=shop&table=orders")["foreignKeys"];
  ASSERT_EQ(fks.size(), 1u);
  EXPECT_EQ(fks[0]["columns"], (json{"customer_id"}));
  EXPECT_EQ(fks[0].value("referencedTable", ""), "customers");
  EXPECT_EQ(fks[0].value("referencedSchema", ""), "shop");
  EXPECT_EQ(fks[0]["referencedColumns"], (json{"id"}));

  json idx = get("indexes", "&schema=shop&table=orders")["indexes"];
  // One index was created by hand and the other comes with the primary key. They are expected in
  // name order.
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0], (json{{"name", "orders_customer_idx"}, {"unique", false}, {"columns", {"customer_id"}}}));
  EXPECT_EQ(idx[1], (json{{"name", "orders_pkey"}, {"unique", true}, {"columns", {"id"}}}));

  json trg = get("triggers", "&schema=shop&table=orders")["triggers"];
  ASSERT_EQ(trg.size(), 1u);
  // The event text repeats the timing in front of the events.
  EXPECT_EQ(trg[0], (json{{"name", "orders_touch"}, {"event", "BEFORE INSERT OR UPDATE"}, {"timing", "BEFORE"}}));

  json parts = get("partitions", "&schema=shop&table=events")["partitions"];
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].value("name", ""), "events_2026");
  EXPECT_NE(parts[0].value("expression", "").find("FOR VALUES FROM"), std::string::npos);

  // Roles belong to the whole server, so others may be listed beside the fixture's.
  EXPECT_TRUE(has(names(get("roles", "")["roles"]), "analyst"));
  Answer role = Do("GET", "/core/databases/metadata/roles/analyst?connectionId=" + id);
  ASSERT_EQ(role.status, 200) << role.body;
  EXPECT_TRUE(role.Json().value("canLogin", false));
  // analyst was created IN ROLE reporting, which makes it a member of that role.
  EXPECT_EQ(role.Json()["memberOf"], (json{"reporting"}));
  Answer none = Do("GET", "/core/databases/metadata/roles/nobody?connectionId=" + id);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.Json(), (json{{"error", "database role not found"}}));

  // A name holding a quote is bound, matched literally.
  EXPECT_EQ(get("tables", "&schema=shop%27%20OR%20%271%27=%271")["tables"].size(), 0u);
  // The schema is a single encoded space, and a blank value is treated like a missing one.
  Answer blank = Do("GET", "/core/databases/metadata/tables?connectionId=" + id + "&schema=%20");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Json().value("error", ""), "Exception thrown due to validation. schema is required");
  EXPECT_EQ(blank.Json()["details"], (json{{"connectionId", id}}));
  Answer unknown = Do("GET", "/core/databases/metadata/schemas?connectionId=nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Json().value("code", ""), "DATABASE_CONNECTION_NOT_FOUND");
}

TEST_F(DatabasesApiTest, SqliteFilesArePagedAndBrowsed) {
  // Nothing in this test creates the file; the driver is given a path in the test's own directory.
  const std::string file = (dir_ / "shop.db").string();
  json body = {{"name", "local"},
               {"driverKey", "moderncsqlite"},
               {"databaseAlias", "sqlite"},
               {"configuration", {{"database", file}}}};
  std::string id = Create(body);
  ASSERT_FALSE(id.empty());
  // The order matters: the index, the trigger and the insert need their tables to exist. The
  // recursive query counts from 1 to 1200 and so inserts 1200 customers.
  for (const char* sql :
       {"CREATE TABLE customers (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE)",
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id), "
        "total REAL)",
        "CREATE INDEX orders_customer ON orders (customer_id)",
        "CREATE VIEW big AS SELECT * FROM orders WHERE total > 100",
        "CREATE TRIGGER orders_touch AFTER INSERT ON orders BEGIN SELECT 1; END",
        "INSERT INTO customers (email) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1200) "
        "SELECT 'user' || n || '@example.com' FROM c"}) {
    Answer a = Sql(id, sql);
    ASSERT_EQ(a.status, 200) << sql << " " << a.body;
  }
  Answer first = Sql(id, "SELECT id, email FROM customers ORDER BY id", 500);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.Json().value("rowCount", 0), 500);
  std::string rs = first.Json().value("resultSetId", "");
  int seen = 500;
  // The first page had 500 rows, and fetches of 500 and 200 complete the 1200. An answer without
  // hasMore ends the loop, and the total then shows the shortfall.
  for (bool more = true; more;) {
    Answer page =
        Do("POST", "/core/databases/sql/fetch", {{"connectionId", id}, {"resultSetId", rs}, {"fetchSize", 500}});
    ASSERT_EQ(page.status, 200) << page.body;
    seen += page.Json().value("rowCount", 0);
    more = page.Json().value("hasMore", false);
  }
  EXPECT_EQ(seen, 1200);

  auto get = [&](const std::string& what, const std::string& query) {
    Answer a = Do("GET", "/core/databases/metadata/" + what + "?connectionId=" + id + query);
    EXPECT_EQ(a.status, 200) << what << " " << a.body;
    return a.Json();
  };
  // The extra braces make a list holding one object with one key.
  EXPECT_EQ(get("schemas", "")["schemas"], (json{{{"name", "main"}}}));
  json tables = get("tables", "&schema=main")["tables"];
  // The view big is not counted among the tables.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], (json{{"name", "customers"}, {"schema", "main"}, {"type", "TABLE"}}));
  // A schema that does not exist gives an empty list with status 200, not an error.
  EXPECT_EQ(get("tables", "&schema=other")["tables"].size(), 0u);
  EXPECT_EQ(get("views", "&schema=main")["views"][0].value("name", ""), "big");
  json cols = get("columns", "&schema=main&table=orders")["columns"];
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[1], (json{{"name", "customer_id"}, {"type", "INTEGER"}, {"nullable", false}, {"ordinalPosition", 2}}));
  // The table definition gives its primary key no name, so the answer's name is made of pk_ and
  // the table name. The reference to customers is not listed here but under foreign-keys.
  EXPECT_EQ(get("constraints", "&schema=main&table=orders")["constraints"],
            (json{{{"name", "pk_orders"}, {"type", "PRIMARY KEY"}, {"columns", {"id"}}}}));
  json fks = get("foreign-keys", "&schema=main&table=orders")["foreignKeys"];
  ASSERT_EQ(fks.size(), 1u);
  EXPECT_EQ(fks[0].value("referencedTable", ""), "customers");
  EXPECT_EQ(fks[0]["columns"], (json{"customer_id"}));
  json idx = get("indexes", "&schema=main&table=orders")["indexes"];
  // SQLite keeps an INTEGER PRIMARY KEY as the row id without a separate index, so only the
  // created one is listed.
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0], (json{{"name", "orders_customer"}, {"unique", false}, {"columns", {"customer_id"}}}));
  EXPECT_EQ(get("triggers", "&schema=main&table=orders")["triggers"][0].value("name", ""), "orders_touch");
  // SQLite has neither partitions nor roles; both questions are answered with empty lists and
  // status 200.
  EXPECT_EQ(get("partitions", "&schema=main&table=orders")["partitions"].size(), 0u);
  EXPECT_EQ(get("roles", "")["roles"].size(), 0u);
}

TEST_F(DatabasesApiTest, PostgresTlsFollowsTheConnectionsSslMode) {
  // Asks the server about the very session that runs the statement, so the answer does not rest on
  // what the driver claims.
  const std::string ssl_in_use = "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()";
  // ssl is the expected state of the session. The server offers TLS, so the default mode takes it;
  // verify-full also checks the certificate against the given authority and the host name.
  struct Case {
    std::string name;
    json extra;
    bool ssl;
  } cases[] = {
      {"tls-default", json::object(), true},  // prefer
      {"tls-disable", {{"sslmode", "disable"}}, false},
      {"tls-require", {{"sslmode", "require"}}, true},
      {"tls-verified", {{"sslmode", "verify-full"}, {"sslrootcert", peers::TestTls().ca_file}}, true},
  };
  std::string first_id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = Create(PgBody(c.name, c.extra));
    ASSERT_FALSE(id.empty());
    // Keeps the connection with the default mode, which the update below switches to disable.
    if (first_id.empty()) first_id = id;
    Answer a = Sql(id, ssl_in_use);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.Json()["rows"][0][0], c.ssl) << a.body;
  }
  // A changed mode reconnects the driver's session with the new choice.
  Answer up = Do("PUT", "/core/databases/connections/" + first_id, PgBody("tls-default", {{"sslmode", "disable"}}));
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(Do("GET", "/core/databases/connections/" + first_id).Json()["configuration"].value("sslmode", ""),
            "disable");
  EXPECT_EQ(Sql(first_id, ssl_in_use).Json()["rows"][0][0], false);
  // Verification against a file that is not the server's authority fails
  // the proving connect, and nothing is stored.
  Answer wrong =
      Do("POST", "/core/databases/connections",
         PgBody("tls-wrong-ca", {{"sslmode", "verify-full"}, {"sslrootcert", peers::TestTls().client_cert_file}}));
  EXPECT_EQ(wrong.status, 503) << wrong.body;
  // The four cases above remain, and the refused fifth is not among them.
  EXPECT_EQ(Do("GET", "/core/databases/connections").Json()["connections"].size(), 4u);
}

// The driver programs running as children of this process.
std::vector<int> DriverPids(const std::string& name) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    // atoi gives 0 for entries of /proc that are not processes, such as meminfo, and those are
    // skipped.
    int pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    // A process can end during the walk, and the links of other users' processes may be
    // unreadable. With an error code such an entry is passed over; without one read_symlink would
    // throw.
    std::error_code ec;
    fs::path exe = fs::read_symlink(e.path() / "exe", ec);
    if (ec || exe.filename() != name) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The line reads pid, name in parentheses, state, parent pid. The name may itself hold spaces
    // or parentheses, so reading starts after the last closing one: in "812 (a) b) S 700" the
    // fields are S and 700.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char st = 0;
    // The parent check leaves out drivers of other test runs on the same machine. A process in
    // state Z has ended and just waits to be collected, so it does not count as running.
    if (sscanf(line.c_str() + close + 1, " %c %d", &st, &ppid) == 2 && ppid == getpid() && st != 'Z') {
      out.push_back(pid);
    }
  }
  return out;
}

TEST_F(DatabasesApiTest, ADriverKilledMidQueryEndsTheCallAndIsStartedAgain) {
  std::string id = Create(PgBody("killed"));
  std::vector<int> pids = DriverPids("postgres-v1.0.0");
  // Creating the connection has already started the driver, and there must be one process so that
  // the kill hits the right one.
  ASSERT_EQ(pids.size(), 1u);
  // The call blocks until the statement ends, so it needs a thread of its own. Without
  // launch::async the library may put the work off until get(), and the wait below would never see
  // the query.
  auto slow = std::async(std::launch::async, [&] { return Sql(id, "SELECT pg_sleep(60) AS killed_mid_query"); });
  // Killed once the statement runs at the server, however long that takes.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        // The polling query contains the searched text too, so it leaves its own server process
        // out.
        peers::RunResult q = pg_->Psql(
            "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%killed_mid_query%' AND pid <> pg_backend_pid()");
        return q.exit_code == 0 && q.out.starts_with("1");
      },
      60s, 100ms));
  // SIGKILL cannot be caught, so the driver gets no chance to answer the call or to close its
  // session.
  ASSERT_EQ(kill(pids[0], SIGKILL), 0);
  // The limit is shorter than the 60 seconds the statement sleeps.
  ASSERT_EQ(slow.wait_for(50s), std::future_status::ready) << "the call did not end with its driver";
  Answer a = slow.get();
  EXPECT_EQ(a.status, 503) << a.body;
  EXPECT_EQ(a.Json().value("code", ""), "DATABASE_DRIVER_CONNECTION_FAILED") << a.body;

  // The backend itself must survive the loss of its child process.
  EXPECT_EQ(Do("GET", "/health").status, 200);
  // The same connection id is used without creating or updating anything, so the backend has to
  // start the driver by itself.
  Answer again = Sql(id, "SELECT 41 + 1");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["rows"][0][0], 42);
  std::vector<int> now = DriverPids("postgres-v1.0.0");
  // One driver runs again, and its different process id shows it is a new one.
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], pids[0]);
}

}  // namespace
}  // namespace zevu::compose
