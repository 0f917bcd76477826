/*
 * Checks the family names, the adapter registry and the behaviour adapters share: disabling a
 * broker, recording the outcome of a check, and the JSON form of a queue. A stub adapter stands in
 * for the real families, so nothing here connects to a broker. StepRegistry and its aliases are
 * not exercised.
 */
#include "libs/core/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/common/json/codec.h"

namespace zevu::core {
namespace {

// The tag tells two adapters of one family apart, which the type alone cannot; `cleared` gathers
// the names passed to ClearCache, in call order, for the test to inspect.
class NamedAdapter final : public BrokerAdapterService {
 public:
  NamedAdapter(BrokerType type, std::string tag) : type_(type), tag_(std::move(tag)) {}
  BrokerType GetBrokerType() const override { return type_; }
  void UpdateBrokers(const Context&, const std::vector<store::model::Broker>&) override {}
  void VerifyBroker(const Context&, store::model::Broker&, bool) override {}
  Result<std::vector<Queue>> GetAllQueues(const Context&, const store::model::Broker&) override {
    return std::vector<Queue>{};
  }
  void ClearCache(const std::vector<std::string>& names) override { cleared.insert(cleared.end(), names.begin(), names.end()); }

  const std::string& tag() const { return tag_; }
  std::vector<std::string> cleared;

 private:
  BrokerType type_;
  std::string tag_;
};

std::vector<std::string> Tags(const AdapterRegistry& r) {
  std::vector<std::string> out;
  // The downcast holds because these tests register NamedAdapter objects only; another adapter
  // type in the registry would make it undefined behaviour.
  for (const auto& a : r.GetAll()) out.push_back(static_cast<NamedAdapter&>(*a).tag());
  return out;
}

TEST(BrokerTypeText, EveryFamilyInRegistrationOrderAndBack) {
  std::vector<std::string> names;
  for (BrokerType t : kBrokerTypes) {
    names.emplace_back(BrokerTypeName(t));
    EXPECT_EQ(ParseBrokerType(BrokerTypeName(t)), t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"KAFKA", "RABBITMQ", "ARTEMIS", "TARANTOOL", "REDIS", "ETCD", "NATS"}));
  // Parsing takes exact bytes: lower case, a leading blank and an empty text are refused, and so
  // is "KSQLDB", which can be an alias for steps but is no family.
  for (std::string_view bad : {"kafka", " KAFKA", "KSQLDB", ""}) EXPECT_FALSE(ParseBrokerType(bad)) << bad;
}

TEST(AdapterRegistryTest, KeepsTheRegistrationOrderAndAReplacementKeepsItsPlace) {
  AdapterRegistry registry;
  // Redis goes in before Kafka, the reverse of the family order, so the expected list can only
  // come from registration order.
  registry.Register(std::make_shared<NamedAdapter>(BrokerType::kRedis, "redis-1"));
  registry.Register(std::make_shared<NamedAdapter>(BrokerType::kKafka, "kafka"));
  registry.Register(nullptr);
  registry.Register(std::make_shared<NamedAdapter>(BrokerType::kEtcd, "etcd"));
  EXPECT_EQ(Tags(registry), (std::vector<std::string>{"redis-1", "kafka", "etcd"}));

  auto second = std::make_shared<NamedAdapter>(BrokerType::kRedis, "redis-2");
  registry.Register(second);
  EXPECT_EQ(Tags(registry), (std::vector<std::string>{"redis-2", "kafka", "etcd"}));
  ASSERT_TRUE(registry.Get(BrokerType::kRedis));
  // Compares pointers: the lookup must return the very object registered last, by type here and by
  // text below.
  EXPECT_EQ(*registry.Get(BrokerType::kRedis), second);
  ASSERT_TRUE(registry.Get("REDIS"));
  EXPECT_EQ(*registry.Get("REDIS"), second);
}

TEST(AdapterRegistryTest, AFamilyWithoutAdapterIsAnError) {
  AdapterRegistry registry;
  registry.Register(std::make_shared<NamedAdapter>(BrokerType::kKafka, "kafka"));
  // The lookups run while the array is built. "nats" fails as exact bytes are compared, and its
  // error repeats the key as given instead of the family's spelling.
  struct Case {
    Result<std::shared_ptr<BrokerAdapterService>> got;
    std::string_view text;
  } cases[] = {
      {registry.Get(BrokerType::kNats), "adapter not found for broker type: NATS"},
      {registry.Get("NATS"), "adapter not found for broker type: NATS"},
      {registry.Get("nats"), "adapter not found for broker type: nats"},
      {registry.Get("KSQLDB"), "adapter not found for broker type: KSQLDB"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.text;
    EXPECT_EQ(c.got.error().message(), c.text);
  }
}

TEST(AdapterContract, DisablingABrokerClearsItsCachedClientsByDefault) {
  NamedAdapter a(BrokerType::kKafka, "kafka");
  store::model::Broker row;
  row.Name = "orders";
  // NamedAdapter does not override OnBrokerDisable, so the base class version runs and has to
  // reach ClearCache with the row's name.
  a.OnBrokerDisable(row);
  EXPECT_EQ(a.cleared, std::vector<std::string>{"orders"});
}

// Steps 2 to 5 of a verification, from what the family's check said.
TEST(AdapterContract, RecordCheckSetsTheRowFromTheOutcome) {
  // Accepts all levels and flattens a record to "<level> <message> key=json…". Field values are
  // JSON, which is why the expected line below has quotes around b1 and KAFKA.
  struct Capture : log::Sink {
    bool Enabled(log::Level) const override { return true; }
    void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
               const std::source_location&) override {
      std::string line = std::string(log::LevelName(level)) + " " + std::string(msg);
      for (const auto& f : fields) line += " " + f.key + "=" + f.json;
      lines.push_back(line);
    }
    void Flush() override {}
    std::vector<std::string> lines;
  };
  // Longer than the 256 bytes the row is expected to keep, so the third case shows the cut: 300
  // in, 256 stored.
  const std::string long_text(300, 'x');
  // The last case separates the effects of a failure: with an empty error text the broker stays
  // enabled and its last error is cleared, yet it is not verified and one line is still logged.
  struct Case {
    const char* what;
    Status status;
    bool enabled_after;
    std::optional<std::string> last_error_after;
    bool verified_after;
    size_t log_lines;
  } cases[] = {
      {"passes", {}, true, std::nullopt, true, 0},
      {"fails", Fail("dial tcp: refused"), false, "dial tcp: refused", false, 1},
      {"fails with a long text", Fail(long_text), false, std::string(256, 'x'), false, 1},
      {"fails without a text", Fail(""), true, std::nullopt, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sink = std::make_shared<Capture>();
    store::model::Broker row;
    row.Name = "b1";
    row.Type = "KAFKA";
    row.Enabled = true;
    // An old error is set beforehand, so the cases that expect none prove that it is cleared and
    // not merely left unset.
    row.LastError = "earlier";
    RecordCheck(log::Logger(sink), row, {.status = c.status, .warnings = {}});
    EXPECT_EQ(row.Enabled, c.enabled_after);
    EXPECT_EQ(row.LastError, c.last_error_after);
    EXPECT_EQ(row.Verified, c.verified_after);
    ASSERT_EQ(sink->lines.size(), c.log_lines);
    if (c.log_lines > 0) {
      // Only the prefix is compared, since the error text that follows differs from case to case.
      EXPECT_TRUE(sink->lines[0].starts_with("warn broker verification failed broker=\"b1\" type=\"KAFKA\" error="))
          << sink->lines[0];
    }
  }
}

TEST(AdapterContract, RecordCheckNeverRemovesAWarning) {
  store::model::Broker row;
  // The row starts with one warning. The first check adds a second under the same key and opens a
  // new key; the check without warnings must then leave both as they are.
  row.Warnings.map = store::model::WarningsByKey{{"ksqlDB", {"first"}}};
  RecordCheck(log::Logger(), row,
              {.status = {}, .warnings = {{"ksqlDB", {"second"}}, {"schemaRegistry", {"timeout"}}}});
  RecordCheck(log::Logger(), row, {.status = {}, .warnings = {}});
  ASSERT_TRUE(row.Warnings.map);
  EXPECT_EQ(*row.Warnings.map,
            (store::model::WarningsByKey{{"ksqlDB", {"first", "second"}}, {"schemaRegistry", {"timeout"}}}));
  store::model::Broker fresh;
  RecordCheck(log::Logger(), fresh, {.status = {}, .warnings = {}});
  EXPECT_FALSE(fresh.Warnings.map) << "no warnings: the map stays absent";
}

TEST(AdapterContract, QueueIsWrittenAndReadWithItsKeysInOrder) {
  Queue q{.Name = "orders", .Type = std::string(kQueueTypeTopic), .BrokerName = "local", .BrokerType = "KAFKA"};
  auto text = json::Encode(q);
  ASSERT_TRUE(text);
  // The exact text pins key names and their order, so reordering or renaming the encoded fields
  // fails here.
  EXPECT_EQ(*text, R"({"name":"orders","type":"TOPIC","brokerName":"local","brokerType":"KAFKA"})");
  Queue back;
  ASSERT_TRUE(json::Decode(*text, back));
  EXPECT_EQ(back.BrokerName, "local");
  EXPECT_EQ(back.BrokerType, "KAFKA");
}

}  // namespace
}  // namespace zevu::core
