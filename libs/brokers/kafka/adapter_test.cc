// The adapter over a fake client: verification with and without warnings,
// the storage and catalogue refreshes of UpdateBrokers, queue listing and
// the health statistic.
#include "libs/brokers/kafka/adapter.h"

#include <gtest/gtest.h>

namespace zevu::kafka {
namespace {

// A client that either fails every metadata request with the given error or describes a cluster of
// one broker and three topics.
class FakeClient final : public Client {
 public:
  explicit FakeClient(std::optional<Error> fail) : fail_(std::move(fail)) {}
  Result<ClusterMetadata> Metadata(const Context&, bool all_topics) override {
    if (fail_) return Fail(*fail_);
    ClusterMetadata md;
    md.brokers = {{1, "127.0.0.1", 9092}};
    if (all_topics) {
      // The topics are out of alphabetical order and "empty" carries an error with no partitions,
      // so the queue test can see that the listing is sorted and leaves that topic out.
      md.topics = {
          {"orders", {{0, 1, {1}, {1}}}, ""}, {"empty", {}, "Unknown topic"}, {"audit", {{0, 1, {1}, {1}}}, ""}};
    }
    return md;
  }
  void Close() override { ++closed; }
  int closed = 0;

 private:
  std::optional<Error> fail_;
};

// A real service and adapter over fake clients. The lambdas capture this and read fail and
// companion when they run, so a test may set both after construction, but the fixture must stay
// where it was built.
struct Fixture {
  std::optional<Error> fail;
  std::vector<std::string> configs;         // bootstrap of every client made
  std::map<std::string, Status> companion;  // by warning key
  std::vector<std::string> checked;
  std::shared_ptr<Service> service;
  std::shared_ptr<Adapter> adapter;

  Fixture() {
    // Makes one companion check per key. It notes the key before looking up the verdict, so
    // checked shows the order of the checks and includes the one that failed; a key missing from
    // companion passes.
    auto check = [this](std::string key) {
      return [this, key](const Context&, const KafkaBroker&) -> Status {
        checked.push_back(key);
        auto it = companion.find(key);
        return it == companion.end() ? Status{} : it->second;
      };
    };
    service = std::make_shared<Service>(
        NewKafkaBrokerStorage(),
        [this](const ClientConfig& c) -> Result<std::shared_ptr<Client>> {
          // One entry is added for each client made, which lets a test count how often a cluster
          // would have been contacted.
          configs.push_back(c.Bootstrap());
          return std::make_shared<FakeClient>(fail);
        },
        log::Logger(),
        CompanionChecks{.schema_registry = check("Schema Registry"),
                        .ksqldb = check("KsqlDB"),
                        .kafka_connect = check("Kafka Connect")});
    adapter = std::make_shared<Adapter>(service, log::Logger());
  }
};

// A Kafka row with all three companion addresses set. The ID is the same for every row, so the
// tests tell brokers apart by name.
store::model::Broker Row(std::string name, std::string servers = "127.0.0.1:9092") {
  store::model::Broker b;
  b.ID = 7;
  b.Name = std::move(name);
  b.Type = "KAFKA";
  // The property map is optional and starts without a value; it is created before the first
  // property is set.
  b.Properties.map.emplace();
  b.Properties.Set("bootstrap.servers", std::move(servers));
  b.Properties.Set("schemaregistry.address", "http://sr:8081");
  b.Properties.Set("ksqldb.address", "http://ksql:8088");
  b.Properties.Set("kafkaconnect.address", "http://connect:8083");
  b.Enabled = true;
  return b;
}

// The cluster itself is checked first: when it fails, no companion is asked, even in warnings
// mode. A failing companion becomes a warning in warnings mode; in strict mode it fails the row,
// and the later companions are not asked, so checked then holds the registry alone.
TEST(KafkaAdapter, VerificationWithAndWithoutWarnings) {
  struct Case {
    const char* name;
    bool warnings_mode;
    std::optional<Error> broker_fails;
    std::map<std::string, Status> companion;
    bool verified;
    std::string last_error;
    std::vector<std::string> checked;
    store::model::WarningsByKey warnings;
  } cases[] = {
      {"all answer",
       false,
       std::nullopt,
       {},
       true,
       "",
       {"Schema Registry", "KsqlDB", "Kafka Connect"},
       {{"old", {"w"}}}},
      {"registry down, warnings mode",
       true,
       std::nullopt,
       {{"Schema Registry", Status(std::unexpected(Error("schema registry verification error: refused")))}},
       true,
       "",
       {"Schema Registry", "KsqlDB", "Kafka Connect"},
       {{"old", {"w"}}, {"Schema Registry", {"schema registry verification error: refused"}}}},
      {"registry down, strict",
       false,
       std::nullopt,
       {{"Schema Registry", Status(std::unexpected(Error("schema registry verification error: refused")))}},
       false,
       "schema registry verification error: refused",
       {"Schema Registry"},
       {{"old", {"w"}}}},
      {"the cluster is down",
       true,
       Error("all kafka brokers are down: refused", Error(kErrAllBrokersDown)),
       {},
       false,
       "failed to connect to Kafka broker: all kafka brokers are down: refused",
       {},
       {{"old", {"w"}}}},
      {"the cluster answers an error",
       true,
       Error("Broker: Not authorized"),
       {},
       false,
       "failed to get brokers list: Broker: Not authorized",
       {},
       {{"old", {"w"}}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fail = c.broker_fails;
    f.companion = c.companion;
    store::model::Broker row = Row("k");
    // An older warning is planted to show that a check adds its own warnings beside it and does
    // not drop it, whether the check passes or fails.
    row.Warnings.map = store::model::WarningsByKey{{"old", {"w"}}};
    f.adapter->VerifyBroker(Context::Background(), row, c.warnings_mode);
    EXPECT_EQ(row.Verified, c.verified);
    // The row starts enabled, so this shows that a failed check also disables the broker, and that
    // a companion warning does not.
    EXPECT_EQ(row.Enabled, c.verified);
    EXPECT_EQ(row.LastError.value_or(""), c.last_error);
    EXPECT_EQ(f.checked, c.checked);
    EXPECT_EQ(row.Warnings.map.value_or(store::model::WarningsByKey{}), c.warnings);
    EXPECT_TRUE(f.service->CachedBrokers().empty()) << "the check uses a client of its own";
  }
}

// Records the calls at once on the calling thread, so the assertions need no waiting.
class Topics final : public TopicCache {
 public:
  void UpdateCache(const Context&, const std::string& b) override { updated.push_back(b); }
  void EvictCacheForBroker(const std::string& b) override { evicted.push_back(b); }
  std::vector<std::string> updated, evicted;
};

// Walks one adapter through successive row sets; each step builds on the storage that the step
// before it left behind. The updated list is cleared between steps, but evicted keeps growing.
TEST(KafkaAdapter, UpdateBrokersRefreshesNewAndChangedBrokersOnly) {
  Fixture f;
  auto topics = std::make_shared<Topics>();
  f.adapter->SetTopicCache(topics);
  store::model::Broker other = Row("r");
  // A row of another type must be filtered out before it reaches the storage or the catalogue.
  other.Type = "REDIS";
  f.adapter->UpdateBrokers(Context::Background(), {Row("a"), Row("b"), other});
  EXPECT_EQ(topics->updated, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(f.service->storage()->Contains("r"));
  // The same rows again: every broker is refreshed.
  topics->updated.clear();
  f.adapter->UpdateBrokers(Context::Background(), {Row("a"), Row("b")});
  EXPECT_EQ(topics->updated, (std::vector<std::string>{"a", "b"}));
  // Only a password changed: nothing counts as changed, all refreshed again
  // (nothing changed, nothing left), and the new setting is stored.
  topics->updated.clear();
  store::model::Broker a2 = Row("a");
  // The security settings are not part of EqualKafkaBroker, so a is not in the changed list; both
  // brokers are refreshed only because the whole set counts as unchanged.
  a2.Properties.Set("security.protocol", "SASL_PLAINTEXT");
  f.adapter->UpdateBrokers(Context::Background(), {a2, Row("b")});
  EXPECT_EQ(topics->updated, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(f.service->storage()->GetBrokerByName("a").value()->SecurityProperties.has_value());
  // A new address changes a; b leaves.
  ASSERT_TRUE(f.service->ClientByName("b"));
  topics->updated.clear();
  // Here changed is {a} and removed is {b}, so a is refreshed and b is evicted. The client opened
  // for b just above is what the last check of this step expects to be gone.
  f.adapter->UpdateBrokers(Context::Background(), {Row("a", "127.0.0.1:9093")});
  EXPECT_EQ(topics->updated, std::vector<std::string>{"a"});
  EXPECT_EQ(topics->evicted, std::vector<std::string>{"b"});
  EXPECT_TRUE(f.service->CachedBrokers().empty()) << "the client of b is closed";
  // Only a removal: nothing refreshed.
  topics->updated.clear();
  // No rows at all means that a leaves as well: removed is {a} and changed is empty, the one
  // combination that refreshes nothing.
  f.adapter->UpdateBrokers(Context::Background(), {});
  EXPECT_TRUE(topics->updated.empty());
  // The b comes from the step before, since evicted was not cleared.
  EXPECT_EQ(topics->evicted, (std::vector<std::string>{"b", "a"}));
}

// Starts from one mapped broker and alters a single property per copy, so each expectation rests
// on one field.
TEST(KafkaAdapter, BrokerEqualityCountsCompanionAddressesAndTypes) {
  KafkaMapper m;
  KafkaBroker base = m.MapEntityToInternal(Row("a"));
  KafkaBroker same = base;
  same.SecurityProperties.emplace().protocol = "SSL";
  EXPECT_TRUE(EqualKafkaBroker(base, same));
  KafkaBroker typed = base;
  typed.KsqlDbProperties->security->type = "BASIC";
  EXPECT_FALSE(EqualKafkaBroker(base, typed));
  KafkaBroker no_registry = base;
  // An absent registry has the key "", which differs from the key of one with an address.
  no_registry.SchemaRegistryProperties.reset();
  EXPECT_FALSE(EqualKafkaBroker(base, no_registry));
  KafkaBroker disabled = base;
  disabled.Enabled = false;
  EXPECT_FALSE(EqualKafkaBroker(base, disabled));
}

TEST(KafkaAdapter, QueuesAndStatistics) {
  Fixture f;
  // Queues are looked up by name in the storage, so the broker has to be stored first; x never is.
  f.adapter->UpdateBrokers(Context::Background(), {Row("a")});
  auto queues = f.adapter->GetAllQueues(Context::Background(), Row("a"));
  ASSERT_TRUE(queues) << queues.error().message();
  ASSERT_EQ(queues->size(), 2u);
  EXPECT_EQ((*queues)[0].Name, "audit");
  EXPECT_EQ((*queues)[0].Type, "TOPIC");
  EXPECT_EQ((*queues)[0].BrokerName, "a");
  EXPECT_EQ((*queues)[0].BrokerType, "KAFKA");
  EXPECT_EQ(f.adapter->GetAllQueues(Context::Background(), Row("x")).error().message(), "kafka cluster not found: x");

  StatisticBuilder stats(f.service);
  api::BrokerStatistic up = stats.BuildStatistic(Context::Background(), Row("a"));
  EXPECT_EQ(up.status.value().str(), "RUNNING");
  api::BrokerStatistic missing = stats.BuildStatistic(Context::Background(), Row("x"));
  EXPECT_EQ(missing.status.value().str(), "ERROR");
  // The two clients are the one behind the queue listing of a and the one its health check made
  // for itself; neither request for x adds a third.
  EXPECT_EQ(f.configs.size(), 2u) << "a missing broker reaches no cluster";
}

}  // namespace
}  // namespace zevu::kafka
