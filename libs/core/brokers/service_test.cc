// The registry service over a real main store (in memory) and fake family
// adapters: the rules of add, update, verify, enable, disable, copy and
// delete, name conflicts, and what reaches each family.
#include "libs/core/brokers/service.h"

#include <gtest/gtest.h>

#include <memory>

#include "libs/brokers/mapper/testing/program.h"
#include "libs/core/brokers/testing/fake_adapter.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/sealing.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;
using testing::FakeAdapter;

// Gives each test its own in-memory store, two fake adapters and a service over them, so no rows
// pass between tests. Members are built in the order of their declaration below, whatever the
// initialiser list says: repo_ needs db_ and codec_, and service_ keeps references to repo_,
// adapters_ and mapper_, so it has to stay last.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest()
      : db_(*store::DB::Open("sqlite", ":memory:")),
        codec_(MakeCodec()),
        repo_(db_, *codec_, logger_),
        service_(repo_, adapters_, mapper_, logger_) {
    // The service exists by now, but it holds references, so the tables made and the adapters
    // registered here are visible to it. NATS gets no adapter; the add test depends on that.
    EXPECT_TRUE(store::migrate::Run(&db_, logger_));
    adapters_.Register(kafka_);
    adapters_.Register(redis_);
  }
  ~ServiceTest() override { (void)db_.Close(); }

  // Static, so it can run in the initialiser list without touching members that are not built yet.
  // A fixed key is enough, since the same codec seals and opens the rows of a test.
  static std::shared_ptr<const store::security::EncryptedJSONCodec> MakeCodec() {
    store::security::MasterKey key{};
    key.fill(9);
    return store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  }

  // A Kafka record; "address" travels as an additional property.
  static std::shared_ptr<store::model::BrokerDTOInterface> Kafka(const std::string& name, const std::string& address,
                                                                 std::string extra = "") {
    // `extra` is pasted behind a finished field, so it must begin with a comma. Nothing is
    // escaped: name and address have to be plain JSON string content. The address steers the
    // fake's check: "ok" passes, "down" is refused, "optional" fails in an optional part, and
    // "long" fails with fail_text.
    auto dto = store::model::UnmarshalBrokerDTO(
        R"({"type":"KAFKA","name":")" + name + R"(","bootstrapServers":"h:9092")" + extra +
        R"(,"additionalProperties":[{"parameterName":"address","parameterValue":")" + address + R"("}]})", mapper::ProgramBrokerMapper());
    EXPECT_TRUE(dto) << dto.error().message();
    return *dto;
  }
  static std::shared_ptr<store::model::BrokerDTOInterface> Redis(const std::string& name, const std::string& address) {
    // The password is the secret whose fate the update test follows.
    return *store::model::UnmarshalBrokerDTO(R"({"type":"REDIS","name":")" + name +
                                             R"(","url":"h:6379","password":"secret"})", mapper::ProgramBrokerMapper());
  }

  // A failed check is still a successful add, so this also serves for "down"; the returned row
  // shows how the check ended.
  Broker Add(const std::string& name, const std::string& address) {
    auto b = service_.AddBroker(ctx_, *Kafka(name, address), false);
    EXPECT_TRUE(b) << b.error().message();
    return *b;
  }

  Context ctx_ = Context::Background();
  log::Logger logger_;
  store::DB db_;
  std::shared_ptr<const store::security::EncryptedJSONCodec> codec_;
  store::repository::BrokerRepository repo_;
  AdapterRegistry adapters_;
  mapper::ProgramBrokerMapper mapper_;
  std::shared_ptr<FakeAdapter> kafka_ = std::make_shared<FakeAdapter>(BrokerType::kKafka);
  std::shared_ptr<FakeAdapter> redis_ = std::make_shared<FakeAdapter>(BrokerType::kRedis);
  Service service_;
};

TEST_F(ServiceTest, AddChecksStoresAndHandsOverOnlyUsableBrokers) {
  Broker ok = Add("ok", "ok");
  EXPECT_GT(ok.ID, 0);
  EXPECT_TRUE(ok.Enabled && ok.Verified);
  EXPECT_FALSE(ok.LastError);

  Broker down = Add("down", "down");
  EXPECT_FALSE(down.Enabled);
  EXPECT_FALSE(down.Verified);
  EXPECT_EQ(down.LastError, "connection refused");
  EXPECT_FALSE(repo_.FindByID(ctx_, down.ID)->Enabled) << "stored as checked";
  // usable() reflects the latest hand-over. "down" was stored, but it is neither enabled nor
  // verified, so the second add hands over "ok" alone.
  EXPECT_EQ(kafka_->usable(), (std::set<std::string>{"ok"}));

  // force: a failing optional part is a warning, not a failure.
  auto forced = service_.AddBroker(ctx_, *Kafka("opt-forced", "optional"), true);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->Verified);
  EXPECT_EQ(forced->Warnings.map->at("schemaRegistry").front(), "schema registry unreachable");
  // The same address without force: now the optional part's failure counts against the broker,
  // although the add itself succeeds.
  auto strict = service_.AddBroker(ctx_, *Kafka("opt-strict", "optional"), false);
  EXPECT_FALSE(strict->Verified);

  // No adapter for the family.
  auto nats = store::model::UnmarshalBrokerDTO(R"({"type":"NATS","name":"n","url":"x"})", mapper::ProgramBrokerMapper());
  // The mapper knows NATS, so the record parses and maps; what refuses it is the missing adapter.
  // The text is compared in full because this refusal has no sentinel.
  auto r = service_.AddBroker(ctx_, **nats, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported broker type 3: NATS");
}

// The table holds outcomes, not functions: each lambda is called while the array is built, in
// order, and the loop merely inspects the results. Add and copy are stopped by the service's name
// test, while the rename gets as far as the store's unique constraint.
TEST_F(ServiceTest, NameConflicts) {
  Broker a = Add("main", "ok");
  struct Case {
    const char* name;
    Status st;
  } cases[] = {
      {"add",
       [&]() -> Status {
         auto r = service_.AddBroker(ctx_, *Kafka("main", "ok"), false);
         return r ? Status{} : Fail(r.error());
       }()},
      {"copy",
       [&]() -> Status {
         // Collides only after trimming, so this also shows that the name test sees the trimmed
         // name.
         auto r = service_.CopyBroker(ctx_, a.ID, "  main ", false);
         return r ? Status{} : Fail(r.error());
       }()},
      {"rename onto another",
       [&]() -> Status {
         Broker b = Add("second", "ok");
         auto dto = Kafka("main", "ok");
         dto->SetID(b.ID);
         auto r = service_.UpdateBroker(ctx_, *dto, false);
         return r ? Status{} : Fail(r.error());
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.st);
    // Is() covers both shapes of the error: the bare sentinel from the name test and the one held
    // as the cause of a wrapped store error.
    EXPECT_TRUE(c.st.error().Is(kErrBrokerNameTaken)) << c.st.error().message();
  }
  EXPECT_TRUE(service_.AddBroker(ctx_, *Kafka("MAIN", "ok"), false)) << "letter case counts";
}

TEST_F(ServiceTest, UpdateKeepsSecretsAndRefusesAnotherFamily) {
  auto added = service_.AddBroker(ctx_, *Redis("cache", "ok"), false);
  ASSERT_TRUE(added);
  // The record the window got shows no password; sent back, it keeps it.
  auto shown = mapper_.MapEntityToDTO(*added);
  ASSERT_TRUE(shown);
  // The concrete type is needed to change one field and send the rest back just as it was shown.
  auto* redis = dynamic_cast<store::model::RedisBrokerDTO*>(shown->get());
  ASSERT_TRUE(redis);
  EXPECT_EQ(redis->Password, "");
  redis->Url = "h2:6379";
  auto updated = service_.UpdateBroker(ctx_, **shown, false);
  ASSERT_TRUE(updated) << updated.error().message();
  // Read through the repository, which returns properties in clear; the mapper's record would hide
  // whether the password survived.
  auto stored = repo_.FindByID(ctx_, added->ID);
  EXPECT_EQ(stored->Properties.Get("password"), "secret");
  EXPECT_EQ(stored->Properties.Get("url"), "h2:6379");
  EXPECT_EQ(stored->CreatedAt, added->CreatedAt);

  auto kafka = Kafka("cache", "ok");
  // With the Redis row's id the lookup succeeds, so it is the type comparison that refuses the
  // record.
  kafka->SetID(added->ID);
  auto mismatch = service_.UpdateBroker(ctx_, *kafka, false);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().Is(kErrBrokerTypeMismatch));

  auto no_id = Kafka("x", "ok");
  EXPECT_TRUE(service_.UpdateBroker(ctx_, *no_id, false).error().Is(kErrBrokerNotFound));
  // The same record, now with an id that no row has: a missing id and an unknown one give the same
  // sentinel.
  no_id->SetID(999);
  EXPECT_TRUE(service_.UpdateBroker(ctx_, *no_id, false).error().Is(kErrBrokerNotFound));
}

TEST_F(ServiceTest, UpdateToAFailingAddressDisables) {
  // Usable at first, so the empty set at the end proves that the hand-over after the update took
  // the broker away. Sending its own name again is no conflict.
  Broker b = Add("k", "ok");
  auto dto = Kafka("k", "down");
  dto->SetID(b.ID);
  auto r = service_.UpdateBroker(ctx_, *dto, false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Enabled);
  EXPECT_FALSE(r->Verified);
  EXPECT_TRUE(kafka_->usable().empty());
}

// Follows one row through its whole life; each step relies on the state the step before left.
TEST_F(ServiceTest, EnableDisableDelete) {
  Broker b = Add("k", "ok");
  auto again = service_.EnableBroker(ctx_, b.ID);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrBrokerAlreadyEnabled));

  // The family lets go of the broker before the row is written.
  bool enabled_when_told = false;
  // The callback runs inside DisableBroker and reads the store, not the row it is given, so it
  // sees true only while the change is unwritten. The flag starts false, so a callback that is not
  // called fails the test too.
  kafka_->on_disable = [&](const Broker& row) { enabled_when_told = repo_.FindByID(ctx_, row.ID)->Enabled; };
  auto off = service_.DisableBroker(ctx_, b.ID);
  ASSERT_TRUE(off);
  EXPECT_TRUE(enabled_when_told);
  EXPECT_EQ(kafka_->disabled(), (std::vector<std::string>{"k"}));
  EXPECT_FALSE(off->Enabled);
  EXPECT_TRUE(off->Verified) << "a disable runs no check";
  EXPECT_TRUE(kafka_->usable().empty());
  EXPECT_TRUE(service_.DisableBroker(ctx_, b.ID).error().Is(kErrBrokerAlreadyDisabled));

  auto on = service_.EnableBroker(ctx_, b.ID);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->Enabled && on->Verified);
  EXPECT_EQ(kafka_->usable(), (std::set<std::string>{"k"}));

  auto name = service_.DeleteBroker(ctx_, b.ID);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "k");
  EXPECT_TRUE(kafka_->usable().empty());
  // Enable, disable, delete and lookup start by finding the row, so on a deleted id they agree on
  // one sentinel; a second delete is not a silent success.
  for (auto st : {service_.EnableBroker(ctx_, b.ID).error(), service_.DisableBroker(ctx_, b.ID).error(),
                  service_.DeleteBroker(ctx_, b.ID).error(), service_.GetBrokerByID(ctx_, b.ID).error()}) {
    EXPECT_TRUE(st.Is(kErrBrokerNotFound)) << st.message();
  }
}

TEST_F(ServiceTest, EnableWithAFailingCheckStoresItDisabled) {
  // The failed check has already stored the row disabled, so the enable passes its already-enabled
  // test and reaches a second check, which fails as well.
  Broker b = Add("k", "down");
  auto r = service_.EnableBroker(ctx_, b.ID);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Enabled);
  EXPECT_EQ(r->LastError, "connection refused");
}

TEST_F(ServiceTest, CopyTrimsTheNameAndCopiesProperties) {
  Broker b = Add("src", "ok");
  auto copy = service_.CopyBroker(ctx_, b.ID, "  dst \t", false);
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->Name, "dst");
  EXPECT_EQ(copy->Properties.map, b.Properties.map);
  EXPECT_TRUE(copy->Verified);
  EXPECT_EQ(kafka_->usable(), (std::set<std::string>{"src", "dst"}));
  // A blank name is refused before the source is looked up; the next call has a proper name and so
  // gets as far as the unknown id.
  EXPECT_TRUE(service_.CopyBroker(ctx_, b.ID, "  ", false).error().Is(kErrBrokerNameRequired));
  EXPECT_TRUE(service_.CopyBroker(ctx_, 999, "x", false).error().Is(kErrBrokerNotFound));
}

// Two usable brokers of different families share the letters "alpha", and "beta" is stored but not
// usable, so the text filter, the type filter and the usable filter each leave a different list.
TEST_F(ServiceTest, ListsAndStartUp) {
  Add("Alpha", "ok");
  Add("beta", "down");
  ASSERT_TRUE(service_.AddBroker(ctx_, *Redis("alphabet", "ok"), false));
  // Returns a vector, not a set, so the comparisons below check the order of the rows as well.
  auto names = [](const Result<std::vector<Broker>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(r.Name);
    return out;
  };
  EXPECT_EQ(names(service_.GetBrokersFiltered(ctx_, "ALPHA", std::nullopt)),
            (std::vector<std::string>{"Alpha", "alphabet"}));
  EXPECT_EQ(names(service_.GetBrokersFiltered(ctx_, "alpha", "KAFKA")), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(names(service_.GetEnabledBrokers(ctx_)), (std::vector<std::string>{"Alpha", "alphabet"}));

  // Every adapter is handed every usable row and keeps its own family's.
  ASSERT_TRUE(service_.UpdateAllBrokers(ctx_));
  EXPECT_EQ(kafka_->usable(), (std::set<std::string>{"Alpha"}));
  EXPECT_EQ(redis_->usable(), (std::set<std::string>{"alphabet"}));
  // Passes a limit of its own in place of the default; just the returned status is looked at.
  ASSERT_TRUE(service_.ReverifyEnabledBrokersAtStartup(ctx_, std::chrono::seconds(5)));
}

TEST_F(ServiceTest, LastErrorIsCutOnACharacterBoundary) {
  // 255 bytes of ASCII then a two-byte character: the cut falls inside it.
  kafka_->fail_text = std::string(255, 'x') + "é and more";
  Broker b = Add("k", "long");
  ASSERT_TRUE(b.LastError);
  // The limit is 256 bytes. Byte 256 would be the first half of "é", so the whole character is
  // dropped and 255 bytes remain.
  EXPECT_EQ(*b.LastError, std::string(255, 'x'));
  kafka_->fail_text = std::string(300, 'y');
  Broker c = Add("c", "long");
  // In plain ASCII a character ends at each byte, so 300 bytes are cut to the full 256.
  EXPECT_EQ(c.LastError->size(), 256u);
}

}  // namespace
}  // namespace zevu::core::brokers
