// Kafka Connect's answers read into the interface's records: configuration
// values keep their text, connector answers, plugin definitions grouped for
// a form, states and types, names kept inside their path segment.
#include "libs/brokers/kafka/connect/connect.h"

#include <gtest/gtest.h>

namespace zevu::kafka::connect_test {
namespace {

using namespace connect;

// Numbers must come through digit for digit. "2.50" keeps its last zero, "1e3" does not become
// 1000, and 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. Objects
// and lists lose only their spacing.
TEST(KafkaConnectValues, ConfigurationValuesKeepTheirText) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {R"("x")", "x"},
      {R"("")", ""},
      {"3", "3"},
      {"2.5", "2.5"},
      {"2.50", "2.50"},
      {"1e3", "1e3"},
      {"9007199254740993", "9007199254740993"},
      {"-0.000001", "-0.000001"},
      {"true", "true"},
      {"false", "false"},
      {"null", ""},
      {R"({"a": 1,  "b": [1, 2]})", R"({"a":1,"b":[1,2]})"},
      {"[ 1, \"x\" ]", R"([1,"x"])"},
  };
  // The raw text is added to the failure message, since the loop would otherwise not tell which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.raw), c.text) << c.raw;

  auto config = ConfigTexts(R"({"tasks.max": 3, "poll.ratio": 2.5, "name": "c", "big": 12345678901234567890})");
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, (std::map<std::string, std::string>{
                         {"tasks.max", "3"}, {"poll.ratio", "2.5"}, {"name", "c"}, {"big", "12345678901234567890"}}));
  // A body of blanks alone counts as no configuration and succeeds with an empty map.
  auto empty = ConfigTexts("  ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Valid JSON that is not an object is an error, just like the cut-off text below.
  EXPECT_FALSE(ConfigTexts("[1]"));
  EXPECT_FALSE(ConfigTexts("{"));
}

TEST(KafkaConnectValues, TheConnectorAnswerOfACreateOrChange) {
  auto w = ParseConnectorWire(R"({"name": "sink-1", "config": {"tasks.max": 2, "ratio": 2.5, "topics": "a,b"},
                                  "tasks": [{"connector": "sink-1", "task": 0}, {"connector": "", "task": 1}],
                                  "type": " Sink "})");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->name, "sink-1");
  EXPECT_EQ(w->config, (std::map<std::string, std::string>{{"tasks.max", "2"}, {"ratio", "2.5"}, {"topics", "a,b"}}));
  // The type is trimmed and upper-cased before it is matched, so " Sink " is accepted.
  EXPECT_EQ(w->type->str(), "SINK");
  ASSERT_EQ(w->tasks->size(), 2u);
  EXPECT_EQ((*w->tasks)[0].connector, "sink-1");
  // An empty connector name becomes absent, while the task entry and its number are kept.
  EXPECT_FALSE((*w->tasks)[1].connector);
  EXPECT_EQ((*w->tasks)[1].task, 1);

  // An empty task list and an unknown type are not errors; both simply end up absent, like the
  // missing name and configuration.
  auto bare = ParseConnectorWire(R"({"tasks": [], "type": "other"})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->name);
  EXPECT_FALSE(bare->config);
  EXPECT_FALSE(bare->tasks);
  EXPECT_FALSE(bare->type);
  // A task number of the wrong JSON type fails the whole answer instead of dropping that one task.
  EXPECT_FALSE(ParseConnectorWire(R"({"tasks": [{"task": "zero"}]})"));
}

TEST(KafkaConnectValues, PluginFieldsAreGroupedInTheOrderTheyNameGroups) {
  // Groups appear as none, "Common", "Errors". The last field comes after "Errors" but joins the
  // "Common" entry already made, so there are three entries for four fields and "Common" holds
  // two.
  auto defs = ParseConfigDefinitions(R"([
    {"name": "topics", "type": "list", "required": true, "importance": "high", "displayName": "Topics",
     "dependents": []},
    {"name": "name", "type": "STRING", "group": "Common", "width": "medium", "order": 1,
     "display_name": "Connector name", "displayName": "ignored", "default_value": null},
    {"name": "retry", "type": "LONG", "group": "Errors", "default_value": "0", "dependents": ["x"]},
    {"name": "tasks.max", "type": "INT", "group": "Common", "order": 3, "importance": "odd"}])");
  ASSERT_TRUE(defs) << defs.error().message();
  ASSERT_EQ(defs->size(), 3u);
  EXPECT_FALSE((*defs)[0].group);
  EXPECT_EQ((*defs)[1].group, "Common");
  EXPECT_EQ((*defs)[2].group, "Errors");
  const auto& topics = (*defs)[0].fields->at(0);
  EXPECT_EQ(topics.type->str(), "LIST");
  EXPECT_EQ(topics.importance->str(), "HIGH");
  EXPECT_EQ(topics.display_name, "Topics");  // from "displayName" when "display_name" is absent
  EXPECT_FALSE(topics.dependents);           // empty: absent
  ASSERT_EQ((*defs)[1].fields->size(), 2u);
  // When both spellings are given, "display_name" wins.
  EXPECT_EQ((*defs)[1].fields->at(0).display_name, "Connector name");
  EXPECT_EQ((*defs)[1].fields->at(0).width->str(), "MEDIUM");
  // A null default is absent, whereas the "0" of the retry field is a real default and must
  // survive.
  EXPECT_FALSE((*defs)[1].fields->at(0).default_value);
  EXPECT_EQ((*defs)[1].fields->at(1).importance->str(), "ODD");  // outside the enumeration: upper-cased
  EXPECT_EQ((*defs)[2].fields->at(0).default_value, "0");
  EXPECT_EQ((*defs)[2].fields->at(0).dependents, std::vector<std::string>{"x"});
}

TEST(KafkaConnectValues, StatesAndTypes) {
  EXPECT_EQ(ConnectorState(" running ")->str(), "RUNNING");
  EXPECT_EQ(ConnectorState("paused")->str(), "PAUSED");
  EXPECT_EQ(ConnectorState("FAILED")->str(), "FAILED");
  // The worker's own states are kept (a stopped connector is not
  // unassigned); anything else is UNASSIGNED.
  EXPECT_EQ(ConnectorState("STOPPED")->str(), "STOPPED");
  EXPECT_EQ(ConnectorState("restarting")->str(), "RESTARTING");
  // A non-empty state outside the known ones falls back to UNASSIGNED instead of failing.
  EXPECT_EQ(ConnectorState("DESTROYED")->str(), "UNASSIGNED");
  // An empty connector state gives no value, but an empty task state below gives UNASSIGNED,
  // because TaskState has no way to return nothing.
  EXPECT_FALSE(ConnectorState(""));
  EXPECT_EQ(TaskState("restarting").str(), "RESTARTING");
  EXPECT_EQ(TaskState("").str(), "UNASSIGNED");
  EXPECT_EQ(ConnectorType("Source")->str(), "SOURCE");
  EXPECT_EQ(ConnectorType("SINK")->str(), "SINK");
  // Types have no fallback: an unknown one gives no value.
  EXPECT_FALSE(ConnectorType("unknown"));
}

TEST(KafkaConnectValues, NamesStayInsideTheirPathSegment) {
  // Each row pairs a raw name with its expected segment. "%" itself becomes "%25", so a name that
  // looks encoded decodes back to itself. "." and ".." are encoded because URL paths give them a
  // meaning; "..." has none and stays.
  struct Case {
    const char* name;
    const char* segment;
  } cases[] = {
      {"plain-name_1.x~", "plain-name_1.x~"},
      {"a/b", "a%2Fb"},
      {"a b;c,d?e#f%", "a%20b%3Bc%2Cd%3Fe%23f%25"},
      {"$&+:=@", "$&+:=@"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"имя", "%D0%B8%D0%BC%D1%8F"},
  };
  // Encoding works on UTF-8 bytes, not characters: the three Cyrillic letters take two bytes each
  // and give six escapes.
  for (const auto& c : cases) EXPECT_EQ(PathSegment(c.name), c.segment) << c.name;
}

}  // namespace
}  // namespace zevu::kafka::connect_test
