// ksqlDB's answers read into the interface's records, the statement check
// and split, names made safe for a statement, and the paging of the lists.
#include "libs/brokers/kafka/ksqldb/ksqldb.h"

#include <gtest/gtest.h>

namespace zevu::kafka::ksqldb_test {
namespace {

using namespace ksql;

// Takes a Result of any type. The success text lets a comparison with an expected error fail with
// a readable message instead of calling error() on a value.
std::string Err(const auto& r) { return r ? std::string("(no error)") : r.error().message(); }

TEST(KsqlAnswers, AnAnswerIsAnArrayWhoseFirstElementIsRead) {
  EXPECT_EQ(Err(ParseQueriesResponse("[]")), "empty ksql response");
  // In turn: an object instead of an array, text that is no JSON, a list of the wrong type, and a
  // field of the wrong type inside an entry.
  for (const char* body : {"{}", "not json", R"([{"queries": "x"}])", R"([{"queries": [{"queryType": 5}]}])"}) {
    SCOPED_TRACE(body);
    auto r = ParseQueriesResponse(body);
    ASSERT_FALSE(r);
    // Only the difference from the empty-array message is fixed, so the wording of the parse
    // errors may change freely.
    EXPECT_NE(r.error().message(), "empty ksql response");
  }
  // Later elements are not read.
  auto two = ParseQueriesResponse(R"([{"queries": []}, {"queries": "broken"}])");
  ASSERT_TRUE(two) << Err(two);
  EXPECT_TRUE(two->items.empty());
}

TEST(KsqlAnswers, StreamsAndTablesWithWindowsCountsAndWarnings) {
  auto r = ParseSourceDescriptionsResponse(R"([{
    "sourceDescriptions": [
      {"name": "ORDERS", "topic": "orders", "keyFormat": "KAFKA", "valueFormat": "JSON", "windowType": null,
       "readQueries": [{"id": "Q1"}, {"id": "Q2"}], "writeQueries": []},
      {"name": "CLICKS", "topic": "clicks", "windowType": "tumbling"},
      {"name": "OTHER", "windowType": "weekly"}],
    "warnings": [{"message": ""}, {"message": "stale metadata"}]}])");
  ASSERT_TRUE(r) << Err(r);
  ASSERT_EQ(r->items.size(), 3u);
  // Both a null window type and an unknown one ("weekly" below) read as NONE, while "tumbling"
  // matches in any case and comes out in capitals.
  EXPECT_EQ(r->items[0].windowedType->str(), "NONE");
  // The counts are the lengths of readQueries and writeQueries: Q1 and Q2 make 2, the empty array
  // makes 0.
  EXPECT_EQ(r->items[0].reads, 2);
  EXPECT_EQ(r->items[0].writes, 0);
  EXPECT_EQ(r->items[0].keyFormat, "KAFKA");
  EXPECT_EQ(r->items[1].windowedType->str(), "TUMBLING");
  EXPECT_EQ(r->items[1].keyFormat, "");  // always present
  EXPECT_EQ(r->items[2].windowedType->str(), "NONE");
  // The warning with an empty message is dropped, so two entries in the answer leave one.
  EXPECT_EQ(r->warnings, std::vector<std::string>{"stale metadata"});
}

TEST(KsqlAnswers, QueriesTheirIdsTypesAndStates) {
  // An id given as a number loses its fraction (7.9 becomes "7") and null becomes "". Of several
  // statuses the gravest names the state whatever the counts: three RUNNING and one ERROR give
  // ERROR, and PAUSED outranks RUNNING. Types are trimmed and upper-cased, but PULL is not carried
  // over and leaves the type absent.
  struct Case {
    const char* entry;
    std::string id;
    std::optional<std::string> state, type;
  } cases[] = {
      {R"({"id": "CSAS_X_1", "queryType": "PERSISTENT", "statusCount": {"statuses": {"RUNNING": 2, "PAUSED": 1}}})",
       "CSAS_X_1", "PAUSED", "PERSISTENT"},
      {R"({"id": 12.0, "queryType": " push "})", "12", std::nullopt, "PUSH"},
      {R"({"id": 7.9, "queryType": "PULL", "statusCount": {"statuses": {"RUNNING": 3, "ERROR": 1}}})", "7", "ERROR",
       std::nullopt},
      {R"({"id": null, "statusCount": null})", "", std::nullopt, std::nullopt},
      {R"({"id": "Q", "statusCount": {"statuses": {"weird": 1}}})", "Q", std::nullopt, std::nullopt},
      // ksqlDB itself writes the counts as the object.
      {R"({"id": "R", "statusCount": {"RUNNING": 1}})", "R", "RUNNING", std::nullopt},
      {R"({"id": "S", "statusCount": {"RUNNING": 3, "ERROR": 1}})", "S", "ERROR", std::nullopt},
      {R"({"id": "T", "statusCount": {}})", "T", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Wraps the entry as the single query of a complete answer, [{"queries": [entry]}].
    auto r = ParseQueriesResponse(std::string(R"([{"queries": [)") + c.entry + "]}]");
    ASSERT_TRUE(r) << Err(r);
    ASSERT_EQ(r->items.size(), 1u);
    const auto& q = r->items[0];
    EXPECT_EQ(q.id, c.id);
    // The state is turned into optional text so that an absent one compares equal to nullopt
    // without being dereferenced.
    EXPECT_EQ(q.state ? std::optional<std::string>(q.state->str()) : std::nullopt, c.state);
    EXPECT_EQ(q.type ? std::optional<std::string>(q.type->str()) : std::nullopt, c.type);
    EXPECT_EQ(q.sinks, std::vector<std::string>{});  // present, empty
    EXPECT_EQ(q.topics, std::vector<std::string>{});
  }
}

TEST(KsqlAnswers, ADescriptionWithFieldsStatisticsErrorsAndQueries) {
  // Covers one description with each statistic in a different form: a large number, a tiny one,
  // null and a boolean.
  auto r = ParseDescribeResponse(R"([{"sourceDescription": {
      "statement": "CREATE STREAM ORDERS ...", "type": "STREAM", "topic": "orders", "partitions": 3,
      "replication": 1, "extended": true, "timestamp": "ROWTIME",
      "fields": [{"name": "ID", "schema": {"type": "INTEGER", "fields": null}},
                 {"name": "TAGS", "schema": {"type": {"odd": 1}}},
                 {"name": "RAW", "schema": "STRING"}],
      "clusterStatistics": [{"name": "total", "value": 1000000, "timestamp": 5},
                            {"name": "rate", "value": 0.00001}, {"name": "none", "value": null},
                            {"name": "flag", "value": true}],
      "clusterErrorStats": [{"name": "failed", "value": 2}],
      "readQueries": [{"id": "Q1", "state": "running", "sinkKafkaTopics": ["t"], "queryType": "PERSISTENT"}]},
    "warnings": []}])");
  ASSERT_TRUE(r) << Err(r);
  EXPECT_EQ(r->ksql, "CREATE STREAM ORDERS ...");
  EXPECT_EQ(r->topic->name, "orders");
  EXPECT_EQ(r->topic->partitions, 3);
  EXPECT_EQ(r->timestamp, "ROWTIME");
  ASSERT_EQ(r->fields->size(), 3u);
  EXPECT_EQ((*r->fields)[0].type, "INTEGER");
  EXPECT_EQ((*r->fields)[1].type, R"({"type": {"odd": 1}})");  // "type" is no text: the raw schema
  EXPECT_EQ((*r->fields)[2].type, "\"STRING\"");               // a JSON string keeps its quotes
  std::vector<std::string> values;
  // The dereference relies on a value being present even for the null statistic, whose text is
  // "<nil>".
  for (const auto& m : *r->metrics) values.push_back(*m.value);
  EXPECT_EQ(values, (std::vector<std::string>{"1e+06", "1e-05", "<nil>", "true"}));
  ASSERT_EQ(r->errors->size(), 1u);
  EXPECT_EQ((*r->errors)[0].timestamp, 0);  // no timestamp: 0
  EXPECT_EQ((*r->errors)[0].value, "2");
  ASSERT_EQ(r->reads->size(), 1u);
  EXPECT_EQ((*r->reads)[0].state->str(), "RUNNING");
  // A missing writeQueries still gives a present, empty list; an empty warnings array, checked
  // next, gives an absent one.
  EXPECT_EQ(r->writes, std::vector<api::KsqlShortQueryDto>{});
  EXPECT_FALSE(r->warnings);  // none left: absent
  EXPECT_FALSE(r->constrains);
}

// The error entries differ from those of a description: without a timestamp the field stays absent
// here, where a description reports 0.
TEST(KsqlAnswers, AnExplanationWithErrors) {
  auto r = ParseExplainResponse(R"([{"queryDescription": {
      "statementText": "CREATE STREAM B AS SELECT * FROM A;", "queryType": "PERSISTENT", "state": "PAUSED",
      "sources": ["A"], "sinks": ["B"], "topology": "T", "executionPlan": "P", "consumerGroupId": null,
      "queryErrors": [{"errorMessage": "boom", "type": "user", "timestamp": 9}, {"errorMessage": "x"}]},
    "warnings": [{"message": "w"}]}])");
  ASSERT_TRUE(r) << Err(r);
  EXPECT_EQ(r->ksql, "CREATE STREAM B AS SELECT * FROM A;");
  EXPECT_EQ(r->state->str(), "PAUSED");
  EXPECT_EQ(r->plan, "P");
  EXPECT_FALSE(r->consumerGroup);
  // The answer names no window type at all, and the field is filled with NONE all the same.
  EXPECT_EQ(r->windowedType->str(), "NONE");
  ASSERT_EQ(r->errors->size(), 2u);
  EXPECT_EQ((*r->errors)[0].type->str(), "USER");
  EXPECT_EQ((*r->errors)[0].timestamp, 9);
  // An error without a type is UNKNOWN; a given type is upper-cased, so "user" above becomes USER.
  EXPECT_EQ((*r->errors)[1].type->str(), "UNKNOWN");
  EXPECT_FALSE((*r->errors)[1].timestamp);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"w"});
}

// A string is taken as its text and a filled object as its JSON with the spacing kept. An empty
// object, null or a number leaves the field absent and does not fail the answer.
TEST(KsqlAnswers, TheOverriddenPropertiesOfAnExplainedQuery) {
  struct Case {
    const char* value;
    std::optional<std::string> want;
  } cases[] = {
      {R"("a=1")", "a=1"},   {R"({"auto.offset.reset": "earliest"})", R"({"auto.offset.reset": "earliest"})"},
      {"{ }", std::nullopt}, {"null", std::nullopt},
      {"3", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = ParseExplainResponse(
        std::string(R"([{"queryDescription": {"statementText": "S", "overriddenProperties": )") + c.value + "}}]");
    ASSERT_TRUE(r) << Err(r);
    EXPECT_EQ(r->overriddenProperties, c.want);
  }
}

TEST(KsqlAnswers, AStatementsAnswerOrItsRefusal) {
  auto ok = ParseStatementResponse(R"([{"statementText": "DROP STREAM X;", "warnings": [{"message": "w"}]}])", 200);
  ASSERT_TRUE(ok) << Err(ok);
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].sql, "DROP STREAM X;");
  EXPECT_FALSE((*ok)[0].error);
  // The refusal's text is taken from the "message" of the body and prefixed with "ksqldb: "; the
  // status shows only when the body offers nothing, as in the 503 case below.
  EXPECT_EQ(Err(ParseStatementResponse(R"({"message": "Source X does not exist."})", 400)),
            "ksqldb: Source X does not exist.");
  EXPECT_EQ(Err(ParseStatementResponse("", 503)), "ksqldb: status 503");
}

// The exponent form starts at 1000000 and below 0.0001, with at least two exponent digits. No
// digits are cut: 1234567 stays 1.234567e+06, where a six-digit format would give 1.23457e+06.
TEST(KsqlAnswers, NumbersAsTheStatisticsShowThem) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{42, "42"},         {123456, "123456"}, {1000000, "1e+06"}, {1234567, "1.234567e+06"},
               {0.00001, "1e-05"}, {0.0001, "0.0001"}, {0.5, "0.5"},       {-2.5e-7, "-2.5e-07"},
               {0, "0"},           {1e21, "1e+21"}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.v), c.text) << c.v;
}

// The same answer in two shapes has to read alike. The line form also carries a CRLF ending, a
// blank line and a line that is no JSON, all of which are skipped without an error.
TEST(KsqlQueryStream, HeaderAndRowsAsLinesOrAsOneArray) {
  const char* lines =
      "{\"header\":{\"queryId\":\"q\",\"schema\":\"`A` INTEGER, `B` STRING\"}}\r\n"
      "{\"row\":{\"columns\":[1,\"x\"]}}\n"
      "\n"
      "not json\n"
      "{\"row\":{\"columns\":[true,null]}}\n"
      "{\"row\":{\"columns\":[9007199254740993,{\"k\": 1}]}}\n"
      "{\"finalMessage\":\"Limit Reached\"}\n";
  const char* array =
      "[{\"header\":{\"queryId\":\"q\",\"schema\":\"`A` INTEGER, `B` STRING\"}},\n"
      "{\"row\":{\"columns\":[1,\"x\"]}},\n"
      "{\"row\":{\"columns\":[true,null]}},\n"
      "{\"row\":{\"columns\":[9007199254740993,{\"k\": 1}]}},\n"
      "{\"finalMessage\":\"Limit Reached\"}]\n";
  for (const char* body : {lines, array}) {
    auto r = ParseQueryStreamBody(body);
    ASSERT_TRUE(r) << Err(r);
    ASSERT_TRUE(r->columns);
    ASSERT_EQ(r->columns->size(), 2u);
    EXPECT_EQ((*r->columns)[0].columnName, "A");
    // The schema text names a type for `A`, yet only the column's name is filled.
    EXPECT_FALSE((*r->columns)[0].columnType);
    ASSERT_TRUE(r->rows);
    // The header and the final message add no row, which leaves the three "row" elements.
    ASSERT_EQ(r->rows->size(), 3u);
    EXPECT_EQ((*r->rows)[0].values, (std::vector<std::string>{"1", "x"}));
    // A null cell becomes empty text, so it looks the same as an empty string.
    EXPECT_EQ((*r->rows)[1].values, (std::vector<std::string>{"true", ""}));
    // A BIGINT keeps its digits; an object its JSON text.
    EXPECT_EQ((*r->rows)[2].values, (std::vector<std::string>{"9007199254740993", "{\"k\": 1}"}));
  }
}

TEST(KsqlQueryStream, RowsAreBoundedAndAnEmptyAnswerHasNeither) {
  std::string body;
  // Rows count from 0 to 5999. The limit keeps the first 5000, so the last one kept holds 4999,
  // and the surplus is dropped without an error.
  for (int i = 0; i < 6000; ++i) body += "{\"row\":{\"columns\":[" + std::to_string(i) + "]}}\n";
  auto r = ParseQueryStreamBody(body);
  ASSERT_TRUE(r) << Err(r);
  ASSERT_EQ(r->rows->size(), kMaxQueryRows);
  EXPECT_EQ(r->rows->back().values, std::vector<std::string>{"4999"});
  auto none = ParseQueryStreamBody("{\"finalMessage\":\"done\"}\n");
  ASSERT_TRUE(none) << Err(none);
  // With no header and no row both lists are absent, which differs from present and empty.
  EXPECT_FALSE(none->columns);
  EXPECT_FALSE(none->rows);
  // The value alone is kMaxQueryLine characters, so the JSON around it pushes the line over the
  // limit. Such a line fails the whole answer, unlike a line that is no JSON.
  std::string huge = "{\"row\":{\"columns\":[\"" + std::string(kMaxQueryLine, 'x') + "\"]}}\n";
  EXPECT_FALSE(ParseQueryStreamBody(huge));
}

// Quoted names are taken wherever they stand, so the struct's inner `X` is listed between A and B.
// Without backticks the first word of each comma-separated part is the name.
TEST(KsqlQueryStream, ColumnNamesFromASchema) {
  struct Case {
    const char* schema;
    std::vector<std::string> names;
  } cases[] = {
      {"`ID` INTEGER, `NAME` STRING", {"ID", "NAME"}},
      {"ID INTEGER, NAME STRING", {"ID", "NAME"}},
      {"`A` STRUCT<`X` INT>, `B` INT", {"A", "X", "B"}},
      {"  ", {}},
      {"ONE", {"ONE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnNamesFromSchema(c.schema), c.names) << c.schema;
}

// The command is the first word after blanks and comments, matched whole and in any case.
// PLAYLISTS, a literal with "show" in it and the stream name showcase therefore pass, though they
// contain refused words.
TEST(KsqlStatements, TheCheckLooksAtTheCommandOnly) {
  const std::string refusal = "; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN";
  struct Case {
    const char* sql;
    std::string error;  // "" passes
  } cases[] = {
      {"   ", "empty sql"},
      {"SHOW STREAMS;", "unsupported command contains SHOW" + refusal},
      {"  list topics;", "unsupported command contains LIST" + refusal},
      {"-- note\ndescribe ORDERS;", "unsupported command contains DESCRIBE" + refusal},
      {"/* x */ EXPLAIN Q1;", "unsupported command contains EXPLAIN" + refusal},
      {"SELECT * FROM PLAYLISTS EMIT CHANGES;", ""},
      {"INSERT INTO notes (t) VALUES ('show me the list');", ""},
      {"CREATE STREAM showcase (id INT) WITH (KAFKA_TOPIC='s');", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Status st = ValidateStatementSQL(c.sql);
    // A Status is true on success, so "" stands for a statement that passed.
    EXPECT_EQ(st ? "" : st.error().message(), c.error);
  }
}

// Pieces lose their semicolon and outer blanks. A doubled quote ('it''s; fine') does not end the
// literal, and an unterminated literal runs to the end of the text. A comment before a statement
// stays in its piece, while a piece of nothing but comments or blanks is dropped.
TEST(KsqlStatements, SplitAtSemicolonsOutsideLiteralsAndComments) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"DROP STREAM A; DROP STREAM B;", {"DROP STREAM A", "DROP STREAM B"}},
      {"INSERT INTO t (s) VALUES ('a;b'); SELECT 1", {"INSERT INTO t (s) VALUES ('a;b')", "SELECT 1"}},
      {"INSERT INTO t (s) VALUES ('it''s; fine');", {"INSERT INTO t (s) VALUES ('it''s; fine')"}},
      {"DROP STREAM `odd;name`;", {"DROP STREAM `odd;name`"}},
      {"-- drop; nothing\nDROP STREAM A;", {"-- drop; nothing\nDROP STREAM A"}},
      {"/* a; b */ ; ;  ;", {}},
      {" ; \n ;", {}},
      {"SELECT 'unterminated; literal", {"SELECT 'unterminated; literal"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitStatements(c.text), c.pieces) << c.text;
}

// A name stays bare when it has only letters, digits and underscores, does not start with a digit
// and is no word such as ALL or streams. Otherwise it is wrapped in backticks with inner ones
// doubled: a`b becomes `a``b`.
TEST(KsqlStatements, NamesCannotLeaveTheirPlaceInAStatement) {
  struct Case {
    const char* name;
    const char* out;
  } cases[] = {
      {"ORDERS", "ORDERS"},
      {"orders_2", "orders_2"},
      {"my-stream", "`my-stream`"},
      {"x; DROP STREAM y", "`x; DROP STREAM y`"},
      {"a`b", "`a``b`"},
      {"`; DROP STREAM y; --", "```; DROP STREAM y; --`"},
      {"ALL", "`ALL`"},
      {"streams", "`streams`"},
      {"1abc", "`1abc`"},
      {"", "``"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = Identifier(c.name);
    EXPECT_EQ(id, c.out);
    // Whatever the name, the statement it goes into stays one statement.
    EXPECT_EQ(SplitStatements("DROP STREAM " + id + ";").size(), 1u);
  }
}

// 25 items at 10 a page make 3 pages; a page past the end is empty, and an empty list still has 1
// page. A page of 0 and a negative size fall back to page 1 and size 10, as absent values do. The
// INT64_MAX cases guard the arithmetic: multiplying page by size, or adding the size to the count
// to round up, would overflow.
TEST(KsqlPaging, PagesOfTheLists) {
  std::vector<int> items;
  for (int i = 1; i <= 25; ++i) items.push_back(i);
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t n;
    std::vector<int> want;
    int64_t pages;
  } cases[] = {
      {3, 10, 25, {21, 22, 23, 24, 25}, 3},
      {4, 10, 25, {}, 3},
      {1, 10, 0, {}, 1},
      {0, -5, 25, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3},
      {std::nullopt, std::nullopt, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2},
      {INT64_MAX, 10, 25, {}, 3},
      {2, INT64_MAX, 3, {}, 1},
      {1, INT64_MAX, 3, {1, 2, 3}, 1},
  };
  for (const auto& c : cases) {
    // Takes the first n of the 25 numbers, so a case's n must not exceed 25.
    std::vector<int> in(items.begin(), items.begin() + static_cast<long>(c.n));
    auto [page, pages] = Paginate(in, c.page, c.per_page);
    EXPECT_EQ(page, c.want) << c.page.value_or(-1) << "/" << c.per_page.value_or(-1);
    EXPECT_EQ(pages, c.pages);
  }
}

}  // namespace
}  // namespace zevu::kafka::ksqldb_test
