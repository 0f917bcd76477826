// The pieces of the databases area that need no driver: connection
// strings, statement classification, fetch sizes, value conversion, the
// catalogue queries' dialects and the metadata row helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/json/codec.h"
#include "libs/databases/database/connector.h"
#include "libs/databases/database/errors.h"
#include "libs/databases/database/handler.h"
#include "libs/databases/database/metadata.h"
#include "libs/databases/database/metadata_sql.h"
#include "libs/databases/database/service.h"
#include "libs/databases/drivers/driver_error.h"
#include "zevu/driver/v1/driver.pb.h"

namespace zevu::database {
namespace {

namespace pb = ::zevu::driver::v1;

// A complete set of network properties, so that a test varies only what it names. The port is 5432
// for every type, which is why the MySQL string below ends in 5432 as well.
store::model::StringMap Props(std::string host, std::string db = "app", std::string user = "u",
                              std::string password = "p") {
  return {{"host", host}, {"port", "5432"}, {"database", db}, {"username", user}, {"password", password}};
}

// Each row is compared with the whole string. An IPv6 host gains brackets so that its colons are
// not read as the port's. Reserved characters are percent-encoded in every part: user "a@b"
// becomes "a%40b", password "p:w/?" becomes "p%3Aw%2F%3F", and the space in "my db" becomes "%20".
// SQLite has no server, so its string is the trimmed path alone.
TEST(DSNFromProperties, BuildsEachSchemeWithTheUsersTlsChoice) {
  struct Case {
    std::string type, key;
    store::model::StringMap props;
    std::string want;
  } cases[] = {
      {"postgres", "postgres", Props("db.local"), "postgres://u:p@db.local:5432/app?sslmode=prefer"},
      {"postgres", "postgres", Props("::1"), "postgres://u:p@[::1]:5432/app?sslmode=prefer"},
      {"postgres", "postgres", Props("h", "my db", "a@b", "p:w/?"),
       "postgres://a%40b:p%3Aw%2F%3F@h:5432/my%20db?sslmode=prefer"},
      {"mysql", "mysql", Props("h"), "mysql://u:p@h:5432/app"},
      {"sqlite", "moderncsqlite", {{"database", " /tmp/a.db "}}, "/tmp/a.db"},
  };
  // The ASSERT comes before the dereference: reading the value of a failed result would be
  // undefined, and the message tells why it failed.
  for (const auto& c : cases) {
    auto dsn = DSNFromProperties(c.type, c.key, c.props);
    ASSERT_TRUE(dsn) << dsn.error().message();
    EXPECT_EQ(*dsn, c.want);
  }
  // A stored sslmode takes the place of the "prefer" used when none is given, and the certificate
  // path follows as a query value, its slashes written as %2F.
  auto p = Props("h");
  p["sslmode"] = "verify-full";
  p["sslrootcert"] = "/etc/ca.pem";
  EXPECT_EQ(*DSNFromProperties("postgres", "postgres", p),
            "postgres://u:p@h:5432/app?sslmode=verify-full&sslrootcert=%2Fetc%2Fca.pem");
  // A mode that would smuggle other parameters into the string is refused.
  p["sslmode"] = "disable&host=elsewhere";
  auto bad = DSNFromProperties("postgres", "postgres", p);
  ASSERT_FALSE(bad);
  // The kind matters as much as the refusal: kErrInvalid is what DatabaseHTTPError turns into a
  // 400 answer.
  EXPECT_TRUE(bad.error().Is(kErrInvalid));
}

// The first connection has every property filled in, so only its type can be the reason for the
// failure. The second has a supported type and an empty host, so only the missing value can be.
TEST(DSNFromProperties, RefusesUnsupportedAndIncompleteConnections) {
  auto unsupported = DSNFromProperties("clickhouse", "clickhouse", Props("h"));
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message(), "database connection configuration is not supported for driver: clickhouse");
  // A type no string can be built for counts as unavailable (503 in the handler), not as a wrong
  // request value.
  EXPECT_TRUE(unsupported.error().Is(kErrUnavailable));
  auto incomplete = DSNFromProperties("postgres", "postgres", Props(""));
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message(), "database connection configuration is incomplete");
}

// The leading word decides, with one exception: an INSERT with a RETURNING clause gives rows and
// so is a query. The word counts only as a part of the statement, not within a quoted literal
// ('returning') or a trailing comment, and "selected" as a table name does not count as SELECT.
// Text without any statement is no query.
TEST(IsQuerySQL, ClassifiesByTheLeadingKeywordAfterComments) {
  struct Case {
    const char* sql;
    bool query;
  } cases[] = {
      {"select 1", true},
      {"  WITH t AS (SELECT 1) SELECT * FROM t", true},
      {"SHOW server_version", true},
      {"EXPLAIN SELECT 1", true},
      {"VALUES (1), (2)", true},
      {"PRAGMA table_info(t)", true},
      {"-- the count\nSELECT count(*) FROM t", true},
      {"/* a\n b */ select 1", true},
      {"(SELECT 1) UNION (SELECT 2)", true},
      {"  insert into t values (1) returning id", true},
      {"update t set a = 1", false},
      {"update t set note = 'returning' where id = 1", false},
      {"update t set a = 1 -- returning\n", false},
      {"CREATE TABLE selected (a int)", false},
      {"DELETE FROM t", false},
      {"", false},
      {"-- only a comment", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsQuerySQL(c.sql), c.query) << c.sql;
}

// An absent, zero or negative size means the default of 200 rows; a size above 1000 is cut to 1000
// and not refused; one between passes unchanged, as 450 does.
TEST(FetchSize, DefaultsAndBounds) {
  EXPECT_EQ(FetchSize(std::nullopt), 200u);
  EXPECT_EQ(FetchSize(0), 200u);
  EXPECT_EQ(FetchSize(-3), 200u);
  EXPECT_EQ(FetchSize(5000), 1000u);
  EXPECT_EQ(FetchSize(450), 450u);
}

TEST(ValueConversion, TextAndJsonForms) {
  pb::Value d;
  // 1000000 has the decimal exponent 6, the first to be written in exponent form; 123456 below has
  // 5 and stays plain. The JSON value is the number itself in either case, since the exponent rule
  // is one of text only.
  d.set_double_value(1000000);
  EXPECT_EQ(ValueText(&d), "1e+06");
  EXPECT_EQ(ValueJson(&d), json::Any(1000000.0));
  d.set_double_value(1.5e-7);
  EXPECT_EQ(ValueText(&d), "1.5e-07");
  d.set_double_value(123456);
  EXPECT_EQ(ValueText(&d), "123456");
  d.set_double_value(0.25);
  EXPECT_EQ(ValueText(&d), "0.25");
  // JSON has no number for NaN, so the value changes its type to a string here.
  d.set_double_value(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(ValueJson(&d), json::Any("NaN"));

  pb::Value bytes;
  // The explicit length keeps the zero byte: made from the literal alone, the string would end
  // after \xff. The three bytes ff 00 01 are no valid UTF-8 and read as base64, "/wAB".
  bytes.set_bytes_value(std::string("\xff\x00\x01", 3));
  EXPECT_EQ(ValueJson(&bytes), json::Any("/wAB"));
  // With a display value set, both forms use it and the raw bytes are no longer looked at.
  bytes.set_display_value("0xff0001");
  EXPECT_EQ(ValueJson(&bytes), json::Any("0xff0001"));
  EXPECT_EQ(ValueText(&bytes), "0xff0001");

  pb::Value null;
  // Text cannot tell a null from an empty string, while JSON can. A null pointer reads as a null
  // value too.
  null.set_null_value(true);
  EXPECT_EQ(ValueText(&null), "");
  EXPECT_TRUE(ValueJson(&null).is_null());
  EXPECT_TRUE(ValueJson(nullptr).is_null());
  pb::Value i;
  i.set_int64_value(-42);
  EXPECT_EQ(ValueText(&i), "-42");
  // 2^53 is the last integer of the range still written as a number. The next one,
  // 9007199254740993, has no exact double and would turn into its neighbour, so it becomes text.
  i.set_int64_value(int64_t{1} << 53);
  EXPECT_EQ(ValueJson(&i), json::Any(9007199254740992.0));
  i.set_int64_value(9007199254740993);
  EXPECT_EQ(ValueJson(&i), json::Any("9007199254740993"));
  pb::Value b;
  b.set_bool_value(true);
  EXPECT_EQ(ValueJson(&b), json::Any(true));
}

// Pages are read from the driver's answer as it came over the wire: each
// value reads as it does from the parsed message, whatever its kind, and
// fields the reader does not know are passed over.
TEST(ValueConversion, RowsFromTheWireReadAsTheMessage) {
  // The message is built once and read in two ways: through its serialized bytes by RowsFromWire,
  // and through the parsed values by ValueJson. The test holds when both give the same text.
  pb::FetchRowsResponse answer;
  answer.set_has_more(true);
  pb::Row& row = *answer.add_rows();
  // Each call appends one value to the first row, so the order of the lines below is the order of
  // the columns; the check of column 15 further down depends on it.
  auto add = [&row]() { return row.add_values(); };
  add()->set_null_value(true);
  add()->set_bool_value(true);
  add()->set_bool_value(false);
  add()->set_int64_value(-42);
  // One above 2^53 and, next, the smallest int64: both must come out as decimal text, the second
  // also without an overflow when its sign is handled.
  add()->set_int64_value((int64_t{1} << 53) + 1);
  add()->set_int64_value(std::numeric_limits<int64_t>::min());
  add()->set_double_value(1e6);
  add()->set_double_value(std::nan(""));
  add()->set_double_value(-std::numeric_limits<double>::infinity());
  // Non-ASCII text, quotes and a tab, so that the escaping in the page is compared as well.
  add()->set_string_value("кириллица \"quoted\"\t");
  // An empty string is a value of its own and must not turn into the null of the first column.
  add()->set_string_value("");
  add()->set_time_value("2024-02-29 13:14:15+00");
  add()->set_decimal_value("12.50");
  add()->set_bytes_value("plain text");
  // Bytes and a display value in one message: the display value has to win on the wire path too.
  pb::Value* shown = add();
  shown->set_bytes_value("\xff\xfe");
  shown->set_display_value("\\xfffe");
  add()->set_bytes_value(std::string("\xff\x00", 2));
  // A value with nothing but its display text.
  add()->set_display_value("only shown");
  pb::Value* typed = add();
  typed->set_string_value("with a type name");
  typed->set_database_type_name("TEXT");
  pb::Value* changed = add();  // the last member set is the one read
  changed->set_string_value("first");
  changed->set_int64_value(7);
  // The empty row still counts and is written as an empty list. With the copy of the first row
  // after it there are three rows, the count expected below.
  answer.add_rows();  // a row without values
  *answer.add_rows() = row;
  // A serialized message is a plain sequence of tagged fields, so a further field can be added by
  // appending its bytes. The tag 0x78 is 15 * 8 + 0: field 15 of wire type varint.
  std::string wire = answer.SerializeAsString();
  // A field of a number the reader does not know, in the answer and in a
  // value, as a newer driver might send.
  wire += std::string("\x78\x05", 2);  // field 15, varint 5
  // The page's text is what the JSON writer makes of each value's JSON
  // value, byte for byte.
  std::vector<std::vector<json::Any>> expected;
  // Taken from the message before serialization, so the expected text owes nothing to the reader
  // under test.
  for (const pb::Row& r : answer.rows()) {
    auto& e = expected.emplace_back();
    for (const pb::Value& v : r.values()) e.push_back(ValueJson(&v));
  }
  // Pins one cell to a literal, so that the two paths cannot agree on a wrong form unnoticed.
  // Column 15 holds the bytes ff 00, in base64 "/wA=".
  EXPECT_EQ(expected[0][15], json::Any(std::string("/wA=")));
  // RowsFromWire writes only the rows, so the surrounding list is begun and ended here. On an
  // error the macro returns before the list is ended, and the partial text is dropped.
  auto page = [](std::string_view bytes, int32_t& count, bool& more) -> Result<std::string> {
    std::string text;
    json::Writer w(text);
    w.BeginArray();
    ZEVU_RETURN_IF_ERROR(RowsFromWire(bytes, w, count, more));
    w.EndArray();
    return text;
  };
  // Both variables are used again for the second page on purpose: they then still hold 3 and true,
  // so the checks there show that RowsFromWire resets them.
  int32_t count = 0;
  bool more = false;
  auto rows = page(wire, count, more);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_TRUE(more);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(*rows, *json::Encode(expected));

  // A message with no field set serializes to zero bytes. That is a valid last page, with no rows
  // and nothing more to come, and not an error.
  pb::FetchRowsResponse last;
  auto none = page(last.SerializeAsString(), count, more);
  ASSERT_TRUE(none);
  EXPECT_FALSE(more);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(*none, "[]");
  // Cut short, the answer is no answer.
  EXPECT_FALSE(page(std::string_view(wire).substr(0, wire.size() / 2), count, more));
}

TEST(MetadataDialect, ChosenByFixedWordsInOrder) {
  using metadata::Dialect;
  // Letter case plays no part ("MySQL"), and a type such as "clickhouse" gets the Postgres
  // dialect. For "sqlite" with the driver "mysql" both words are present and SQLite wins, so the
  // order of the checks is part of the contract.
  EXPECT_EQ(metadata::DialectOf("postgresql", "pg"), Dialect::kPostgres);
  EXPECT_EQ(metadata::DialectOf("MySQL", "mariadb"), Dialect::kMySql);
  EXPECT_EQ(metadata::DialectOf("clickhouse", "clickhouse"), Dialect::kPostgres);
  EXPECT_EQ(metadata::DialectOf("sqlite", "mysql"), Dialect::kSqlite);
  EXPECT_EQ(metadata::DialectOf("sqlserver", "x"), Dialect::kSqlServer);
  EXPECT_EQ(metadata::DialectOf("oracle", "go-ora"), Dialect::kOracle);
  // MySQL and Postgres share one query for the schemas; a change made for one of them alone fails
  // here.
  EXPECT_EQ(metadata::SchemasSQL(Dialect::kMySql), metadata::SchemasSQL(Dialect::kPostgres));
}

TEST(MetadataRows, Helpers) {
  using metadata::FirstRowValue;
  // Drivers differ in the case of column names and may pad values: the lookup ignores the case and
  // trims what it finds.
  QueryRow row{{"CONSTRAINT_NAME", " pk "}, {"nullable", "maybe"}, {"is_nullable", "YES"}};
  EXPECT_EQ(FirstRowValue(row, {"constraint_name"}), "pk");
  // The names are tried in order and one that is absent is passed over; when none is there the
  // answer is empty text.
  EXPECT_EQ(FirstRowValue(row, {"missing", "CONSTRAINT_NAME"}), "pk");
  EXPECT_EQ(FirstRowValue(row, {"missing"}), "");
  // This checks for no value, not for a value of false: "maybe" is neither yes nor no, and the
  // column stays unknown.
  EXPECT_FALSE(metadata::OptionalBool(row, {"nullable"}));
  for (auto [text, want] : std::vector<std::pair<const char*, bool>>{
           {"YES", true}, {"no", false}, {"Y", true}, {"n", false}, {"true", true}, {"0", false}}) {
    // The optional is compared with a bool, so an absent value equals neither true nor false and
    // fails the row.
    EXPECT_EQ(metadata::OptionalBool({{"v", text}}, {"v"}), want) << text;
  }
  // Empty text gives no list at all. Otherwise the parts are trimmed and empty ones dropped, so
  // "a, b,,c " has three.
  EXPECT_FALSE(metadata::SplitList(""));
  EXPECT_EQ(*metadata::SplitList("a, b,,c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(metadata::Int32Value(" 7 "), 7);
  // Text that is no number, or a number beyond int32 such as 2^32, reads as 0 and not as an error.
  EXPECT_EQ(metadata::Int32Value("x"), 0);
  EXPECT_EQ(metadata::Int32Value("4294967296"), 0);
}

// Each row gives an error and the whole answer expected for it. A driver's code is trimmed and
// compared in upper case (" validation_error "), and a driver error is found beneath a Wrap, whose
// "open" does not reach the message. The last row has the very words of the not-found error but no
// kind, so it must end in the general 500 answer.
TEST(DatabaseHTTPError, AnswersByKindNeverByWords) {
  // One set of details serves all rows. Only the "name in use" row shows it in its message, which
  // takes "Main" from here.
  const apierror::Details details{{"connectionId", std::string("c1")}, {"name", std::string("Main")}};
  struct Case {
    const char* what;
    Error err;
    int status;
    std::string code;  // empty: a plain {"error": ...} answer
    std::string message;
  } cases[] = {
      {"invalid", KindError("schema is required", kErrInvalid), 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. schema is required"},
      {"no connection", KindError("database connection not found", kErrConnectionNotFound), 404,
       "DATABASE_CONNECTION_NOT_FOUND", "Database connection not found"},
      {"no result set", KindError("database result set not found", kErrResultSetNotFound), 404, "",
       "database result set not found"},
      {"foreign result set", KindError("x", kErrResultSetForeign), 403, "NOT_ALLOWED", "Forbidden"},
      {"name in use", KindError("database connection name in use", kErrNameInUse), 409,
       "DATABASE_CONNECTION_NAME_IN_USE", "Database connection with name Main already exists"},
      {"no manager", KindError("driver connector is not configured", kErrUnavailable), 503,
       "DATABASE_DRIVER_CONNECTION_FAILED", "driver connector is not configured"},
      {"unknown driver", drivers::Tagged("unknown driver \"x\"", drivers::kErrUnknownDriver), 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. unknown driver \"x\""},
      {"not installed", drivers::Tagged("driver \"x\" is not installed", drivers::kErrDriverNotInstalled), 404,
       "DATABASE_DRIVER_NOT_FOUND", "driver \"x\" is not installed"},
      {"transport", drivers::Tagged("rpc error: code = Unavailable", drivers::kErrDriverTransport), 503,
       "DATABASE_DRIVER_CONNECTION_FAILED", "rpc error: code = Unavailable"},
      {"driver validation", drivers::MakeDriverError({.Code = " validation_error ", .Message = "bad"}), 400,
       "VALIDATION_ERROR", "Exception thrown due to validation. bad"},
      {"driver result set", drivers::MakeDriverError({.Code = "RESULT_SET_NOT_FOUND", .Message = "M", .Details = "D"}),
       404, "", "M: D"},
      {"driver connection", Wrap("open", drivers::MakeDriverError({.Code = "CONNECTION_ERROR", .Message = "refused"})),
       503, "DATABASE_DRIVER_CONNECTION_FAILED", "refused"},
      {"driver query", drivers::MakeDriverError({.Code = "QUERY_ERROR", .Message = "syntax"}), 500,
       "SOMETHING_WENT_WRONG", "syntax"},
      // An answer larger than a driver message may be says so; the driver
      // is not taken for gone.
      {"too large", drivers::Tagged("result too large for one answer", drivers::kErrResultTooLarge), 500,
       "SOMETHING_WENT_WRONG", "result too large for one answer"},
      {"driver too large", drivers::MakeDriverError({.Code = "RESULT_TOO_LARGE", .Message = "result too large: x"}),
       500, "SOMETHING_WENT_WRONG", "result too large: x"},
      // Words of a known answer without its kind are nothing but words.
      {"words only", Error("database connection not found"), 500, "SOMETHING_WENT_WRONG", "Something went wrong"},
  };
  // The mapping needs a logger for errors it does not recognize, as in the last row.
  log::Logger quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error e = DatabaseHTTPError(c.err, details, quiet);
    const http::HTTPError* h = http::AsHTTPError(e);
    // Stops the test before the pointer is followed; every mapped error has to be an HTTP error.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->status, c.status);
    const apierror::APIError* api = apierror::FromError(e);
    // A plain answer must have no interface error in it, or the client would be given a code. Its
    // text is then read from the HTTP error itself.
    if (c.code.empty()) {
      EXPECT_EQ(api, nullptr);
      EXPECT_EQ(http::HTTPErrorMessage(*h), c.message);
    } else {
      ASSERT_NE(api, nullptr);
      EXPECT_EQ(api->code, c.code);
      EXPECT_EQ(api->message, c.message);
    }
  }
}

}  // namespace
}  // namespace zevu::database
