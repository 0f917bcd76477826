/*
 * Checks the projections, the dot-path helpers and the request substitution against small literal
 * inputs. The projection tests send their warnings to an in-memory sink and compare whole log
 * lines, so message text, field order and the number of warnings are all pinned. The request test
 * decodes JSON into a request, applies the variables, then reads single fields or compares the
 * encoding before and after.
 */
#include "libs/workflow/engine/projection.h"

#include <gtest/gtest.h>

#include <mutex>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::workflow::engine {
namespace {

using vars::Value;

// Keeps every log line in memory. The mutex covers writes only; the tests read and clear `lines`
// directly, once the projecting call has returned.
class Lines final : public log::Sink {
 public:
  // Accepts all levels, so an empty `lines` shows that nothing was logged at all.
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::lock_guard lock(mu_);
    std::string line(msg);
    // Appends the field's JSON form, which is why strings appear quoted in the expected lines
    // (node="N1") and numbers do not (scenarioId=5).
    for (const log::Field& f : fields) line += " " + f.key + "=" + f.json;
    lines.push_back(std::move(line));
  }
  void Flush() override {}
  std::vector<std::string> lines;

 private:
  std::mutex mu_;
};

// A null `column` leaves columnName unset, which ProjectRows treats differently from an empty
// string.
api::DataBindingRuleDto Col(const char* column, std::optional<std::string> property = std::nullopt,
                            std::optional<bool> enabled = std::nullopt) {
  api::DataBindingRuleDto r;
  if (column != nullptr) r.columnName = column;
  r.propertyName = std::move(property);
  r.enabled = enabled;
  return r;
}

// The JSON counterpart of Col: null leaves sourcePath unset, while "" sets it to an empty path.
// ProjectJSON handles both alike.
api::JsonBindingRuleDto Path(const char* path, std::optional<std::string> property = std::nullopt,
                             std::optional<bool> enabled = std::nullopt) {
  api::JsonBindingRuleDto r;
  if (path != nullptr) r.sourcePath = path;
  r.propertyName = std::move(property);
  r.enabled = enabled;
  return r;
}

// Three identical rows make a warning repeated per row visible as extra lines.
TEST(ProjectionTest, Rows) {
  auto sink = std::make_shared<Lines>();
  log::Logger logger(sink);
  std::vector<Row> rows(3, Row{{"id", Value(std::int64_t{7})}, {"name", Value()}});
  // Covers the three ways to a target name: the column itself, a "%{…}" property on a padded
  // column name, and a blank property that falls back to the column.
  auto got = ProjectRows(&logger, 5, "N1", {Col("id"), Col(" id ", "%{orderId}"), Col("name", "  ")}, rows);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (vars::Variables{{"id", Value(std::int64_t{7})},
                                     {"name", Value()},  // a null value is present
                                     {"orderId", Value(std::int64_t{7})}}));
  EXPECT_TRUE(sink->lines.empty());

  // "ID" misses because of its case. The two rules without a column share one warning, although
  // one of them is disabled.
  got = ProjectRows(&logger, 5, "N1", {Col("ID"), Col(nullptr, std::nullopt, false), Col(nullptr)}, rows);
  ASSERT_EQ(got.size(), 3u);  // one map a row, bound or not
  EXPECT_TRUE(got[2].empty());
  ASSERT_EQ(sink->lines.size(), 2u);  // each warning once, however many rows
  EXPECT_EQ(sink->lines[0],
            R"(binding: column not found scenarioId=5 node="N1" column="ID" resultColumns="[id name]")");
  EXPECT_EQ(sink->lines[1], R"(binding: rule without columnName scenarioId=5 node="N1")");

  sink->lines.clear();
  // The disabled rule logs nothing, so the three lines come from "%{ }" alone, one per row.
  got = ProjectRows(&logger, 5, "N1", {Col("id", std::nullopt, false), Col("id", "%{ }")}, rows);
  EXPECT_TRUE(got[0].empty());
  EXPECT_EQ(sink->lines.size(), 3u);  // the empty key each time
  // Without a logger the missing column is skipped quietly and the maps are still returned.
  EXPECT_EQ(ProjectRows(nullptr, 0, "", {Col("ID")}, rows).size(), 3u);
}

// The second object lacks both "lines" and "n", so it shows which warnings repeat across objects
// and which do not.
TEST(ProjectionTest, JsonObjects) {
  auto sink = std::make_shared<Lines>();
  log::Logger logger(sink);
  std::vector<Value> objs = {*vars::FromJson(R"({"order":{"id":"A","lines":[{"sku":"x"}]},"n":null})"),
                             *vars::FromJson(R"({"order":{"id":"B"}})")};
  // Both enabled "order.id" rules end on the target "id", the blank property counting as absent,
  // so they yield one entry.
  auto got = ProjectJSON(&logger, 5, "N2",
                         {Path("order.id"), Path("order.id", "   ", true), Path(" n ", "%{none}"),
                          Path("order.lines.0.sku"), Path("order.id", "x", false), Path(nullptr), Path("")},
                         objs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (vars::Variables{{"id", Value("A")}, {"none", Value()}}));
  EXPECT_EQ(got[1], (vars::Variables{{"id", Value("B")}}));
  // The order follows the loops: the first object misses "order.lines.0.sku", then meets the unset
  // path; the empty path adds nothing. "n" is null but present there, so it is reported only for
  // the second object.
  ASSERT_EQ(sink->lines.size(), 3u);
  EXPECT_EQ(sink->lines[0], R"(json binding: path not found scenarioId=5 node="N2" sourcePath="order.lines.0.sku")");
  EXPECT_EQ(sink->lines[1], R"(json binding: rule without sourcePath scenarioId=5 node="N2")");
  EXPECT_EQ(sink->lines[2], R"(json binding: path not found scenarioId=5 node="N2" sourcePath="n")");
}

TEST(ProjectionTest, DotPaths) {
  Value root = *vars::FromJson(R"({"a":{"b":null},"l":[1]})");
  // A null member is found: the result holds a null Value, which differs from having no result.
  EXPECT_EQ(ValueAtDotPath(root, "a.b"), std::optional<Value>(Value()));
  // "b" is null and not an object, so there is nothing to step into for "c".
  EXPECT_FALSE(ValueAtDotPath(root, "a.b.c").has_value());
  EXPECT_FALSE(ValueAtDotPath(root, "a..b").has_value());
  EXPECT_FALSE(ValueAtDotPath(root, "l.0").has_value());  // no list indexing
  EXPECT_FALSE(ValueAtDotPath(root, " ").has_value());
  // Blanks around segments are trimmed, so this is the same path as "a.b".
  EXPECT_EQ(ValueAtDotPath(root, " a . b ").has_value(), true);
  EXPECT_FALSE(ValueAtDotPath(*vars::FromJson("[1]"), "a").has_value());
  EXPECT_EQ(LastDotSegment("order.id"), "id");
  EXPECT_EQ(LastDotSegment("a.b."), "");
  EXPECT_EQ(LastDotSegment(" total "), "total");
  EXPECT_EQ(SortedMapKeys(nullptr), std::vector<std::string>{});
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one. After a failed decode the test carries on with whatever was filled
// in.
api::HttpRequestDto Request(std::string_view json) {
  api::HttpRequestDto r;
  Status s = json::Decode(json, r);
  EXPECT_TRUE(s.has_value()) << s.error().message();
  return r;
}

// Gives a whole request as text, so that one comparison can show it was left unchanged.
std::string Encode(const api::HttpRequestDto& r) { return *json::Encode(r); }

TEST(ProjectionTest, RequestSubstitution) {
  // There is no "missing" variable here, so the url below also shows that an unknown placeholder
  // stays as written.
  TextVariables vars{{"host", "h.example"}, {"id", "42"}, {"token", "t0k"}};
  api::HttpRequestDto r = Request(R"({"protocol":"HTTP","type":"REQUEST","name":"%{id}","path":"/%{id}",
      "url":"http://%{host}/o/%{id}?x=%{missing}",
      "headers":[{"key":"X-%{id}","value":"Bearer %{token}","enabled":false}],
      "httpParams":[{"key":"%{id}","value":"%{id}"}],
      "body":{"type":"RAW","content":"{\"id\":%{id}}","language":"json"}})");
  ApplyPercentBracesToHTTPRequest(&r, &vars);
  EXPECT_EQ(*r.url, "http://h.example/o/42?x=%{missing}");
  EXPECT_EQ((*r.headers)[0].key, std::optional<std::string>("X-%{id}"));       // names are not touched
  EXPECT_EQ((*r.headers)[0].value, std::optional<std::string>("Bearer t0k"));  // disabled rows too
  EXPECT_EQ((*r.httpParams)[0].key, std::optional<std::string>("%{id}"));
  EXPECT_EQ((*r.httpParams)[0].value, std::optional<std::string>("42"));
  EXPECT_EQ(*r.name, "%{id}");
  EXPECT_EQ(*r.path, "/%{id}");
  std::string body;
  json::Writer w(body);
  (void)r.body->MarshalTo(w);
  // The "language" member is gone because the RAW body is rebuilt from its type and content.
  EXPECT_EQ(body, R"({"content":"{\"id\":42}","type":"RAW"})");  // only type and content remain

  // A body of another type is passed over, so its "%{id}" must survive.
  api::HttpRequestDto form = Request(R"({"protocol":"HTTP","type":"REQUEST",
      "body":{"type":"FORM_DATA","formData":[{"key":"a","value":"%{id}"}]}})");
  std::string before = Encode(form);
  ApplyPercentBracesToHTTPRequest(&form, &vars);
  EXPECT_EQ(Encode(form), before);

  // RAW but without content: the function returns before it builds a new body, so the encoding
  // must stay the same.
  api::HttpRequestDto no_content = Request(R"({"protocol":"HTTP","type":"REQUEST","body":{"type":"RAW","x":1}})");
  before = Encode(no_content);
  ApplyPercentBracesToHTTPRequest(&no_content, &vars);
  EXPECT_EQ(Encode(no_content), before);

  api::HttpRequestDto untouched = Request(R"({"protocol":"HTTP","type":"REQUEST","url":"%{id}"})");
  // An empty variable map returns at once, leaving even a known-looking placeholder in place.
  TextVariables none;
  ApplyPercentBracesToHTTPRequest(&untouched, &none);
  EXPECT_EQ(*untouched.url, "%{id}");
  // A null request must simply return; reaching the end of the test is the check.
  ApplyPercentBracesToHTTPRequest(nullptr, &vars);
}

}  // namespace
}  // namespace zevu::workflow::engine
