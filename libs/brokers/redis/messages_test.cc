// The stream entry form: what a send stores and how a read turns an entry
// back into the interface's message.
#include "libs/brokers/redis/messages.h"

#include <gtest/gtest.h>

#include "libs/common/search/search.h"

namespace zevu::redis {
namespace {

Reply EntryText(std::string s) { return Reply{.kind = Reply::Kind::kBulk, .text = std::move(s)}; }
// Builds the flat array of a stream entry's fields, in which names and values alternate: {"f",
// "v"} stands for one field f with the value v.
Reply EntryFields(std::initializer_list<std::string> kv) {
  Reply r{.kind = Reply::Kind::kArray};
  for (const auto& s : kv) r.elements.push_back(EntryText(s));
  return r;
}

TEST(RedisEntryForm, PreparedEntriesAreCompactJsonWithPlaceholdersReplaced) {
  api::RedisMessage m;
  m.type = api::BrokerType("REDIS");
  m.payload = "id={{id}} again ${id} not {{ id }} <&>";
  m.headers = std::map<std::string, std::string>{{"x", "${id}"}};
  m.iteration = 3;
  m.timestamp = 5;
  EXPECT_EQ(PrepareMessage(m, {{"id", "7"}}, 1700000000123),
            R"({"headers":{"x":"7"},"iteration":3,"payload":"id=7 again 7 not {{ id }} \u003c\u0026\u003e",)"
            R"("timestamp":1700000000123,"type":"REDIS"})");
  EXPECT_EQ(m.payload, "id={{id}} again ${id} not {{ id }} <&>") << "the caller's message is not changed";
  // Unset fields are left out of the JSON and not written as null, so a bare message stores its
  // timestamp and type alone.
  EXPECT_EQ(PrepareMessage(api::RedisMessage{.type = api::BrokerType("REDIS")}, {}, 1),
            R"({"timestamp":1,"type":"REDIS"})");
  // The value of a looks like its own placeholder, so a second pass over the result would show
  // here. The empty value of b makes ${b} vanish.
  EXPECT_EQ(ReplacePlaceholders("{{a}}{{a}}${b}", {{"a", "{{a}}"}, {"b", ""}}), "{{a}}{{a}}")
      << "a value is not replaced again";
}

TEST(RedisEntryForm, EntriesConvertBack) {
  struct Case {
    const char* what;
    Reply fields;
    bool ok;
    // Kept apart from ok because a deleted entry converts successfully and still has no payload.
    std::optional<std::string> payload;
  } cases[] = {
      {"our entry", EntryFields({"*", R"({"payload":"x","headers":{"h":"v"},"type":"REDIS"})"}), true, "x"},
      {"text before the object", EntryFields({"data", R"(prefix {"PAYLOAD":"x"})"}), true, "x"},
      {"no fields (a deleted entry)", Reply{.kind = Reply::Kind::kNilArray}, true, std::nullopt},
      {"plain text", EntryFields({"f", "no json"}), false, std::nullopt},
      {"a wrong JSON type", EntryFields({"*", R"({"payload":5})"}), false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = ConvertMessage("1700000000000-1", c.fields, "stream_a", "g", "c1");
    ASSERT_EQ(m.has_value(), c.ok) << c.what;
    // The assertion above has already compared success with ok, so an expected failure ends here,
    // before m is dereferenced.
    if (!m) continue;
    EXPECT_EQ(m->payload, c.payload) << c.what;
    EXPECT_EQ(m->id, "1700000000000-1");
    EXPECT_EQ(m->consumerName, "c1");
    EXPECT_EQ(m->read, false);
  }
}

TEST(RedisEntryForm, TimestampsPreferTheStoredTimeUnlessTheIdDisagrees) {
  const int64_t id_ms = 1700000000000;
  const std::string id = std::to_string(id_ms) + "-0";
  // Gives -1 for a missing time, so that the table can hold plain numbers for both outcomes.
  auto ms = [](const std::optional<json::Time>& t) {
    return t ? std::chrono::duration_cast<std::chrono::milliseconds>(t->ToSys().time_since_epoch()).count() : -1;
  };
  struct Case {
    std::optional<int64_t> stored;
    std::string id;
    // A stored time 59 s from the id's is kept, while one 61 s away on either side gives way to
    // the id. A stored 0 counts as not set. With an id that has no usable time the stored 42
    // stands, and with neither there is no time at all.
    int64_t want;
  } cases[] = {
      {id_ms + 59000, id, id_ms + 59000},
      {id_ms + 61000, id, id_ms},
      {id_ms - 61000, id, id_ms},
      {std::nullopt, id, id_ms},
      {0, id, id_ms},
      {42, "not-an-id", 42},
      {std::nullopt, "0-1", -1},
      {std::nullopt, "-5", -1},
      {std::nullopt, "x", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ms(ResolveTimestamp(c.stored, c.id)), c.want) << c.id << " " << c.stored.value_or(-1);
  }
  EXPECT_EQ(StreamIdMillis("12-3"), 12);
  // Without the dash and sequence number the text is not taken as a stream id, even though it is a
  // number.
  EXPECT_EQ(StreamIdMillis("12"), std::nullopt);
}

TEST(RedisEntryForm, SearchSeesPayloadAndHeaders) {
  api::RedisMessageDto m{.headers = std::map<std::string, std::string>{{"trace", "abc"}}, .payload = "order paid"};
  EXPECT_TRUE(MatchSearchPattern(m, search::Compile("paid")));
  EXPECT_TRUE(MatchSearchPattern(m, search::Compile("trace")));
  // The two terms are found in different places, paid in the payload and abc in a header value, so
  // a pattern is matched against the message as a whole.
  EXPECT_TRUE(MatchSearchPattern(m, search::Compile("paid & abc")));
  EXPECT_FALSE(MatchSearchPattern(m, search::Compile("refunded")));
}

}  // namespace
}  // namespace zevu::redis
