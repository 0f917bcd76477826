// Export and import of broker configurations in the registry service, over
// a real main store (in memory) and fake family adapters: what an export
// takes, how each conflict strategy treats names in use (also names met
// earlier in the same file), what a failed broker or a failed write leaves
// behind; and who may use the transfer and connection-overview operations.
#include <gtest/gtest.h>

#include <memory>

#include "api/gen/brokers/types.h"
#include "libs/brokers/mapper/testing/program.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/json/codec.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/core/brokers/testing/fake_adapter.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/sealing.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;
using testing::FakeAdapter;

// Each test gets its own in-memory database with the migrations run, two fake adapters, for Kafka
// and Redis, and a service over them. No other family is registered, which is what makes a
// "PULSAR" broker an unsupported one.
class TransferTest : public ::testing::Test {
 protected:
  // The service is built before the adapters are registered, so these tests also rely on it seeing
  // later additions to the registry.
  TransferTest()
      : db_(*store::DB::Open("sqlite", ":memory:")),
        codec_(MakeCodec()),
        repo_(db_, *codec_, logger_),
        service_(repo_, adapters_, mapper_, logger_) {
    EXPECT_TRUE(store::migrate::Run(&db_, logger_));
    adapters_.Register(kafka_);
    adapters_.Register(redis_);
  }
  ~TransferTest() override { (void)db_.Close(); }

  static std::shared_ptr<const store::security::EncryptedJSONCodec> MakeCodec() {
    store::security::MasterKey key{};
    // Any fixed key will do, as the same codec seals and opens the rows within a test.
    key.fill(3);
    return store::security::NewEncryptedJSONCodec(std::make_shared<store::security::AESGCMEncryptionService>(key));
  }

  // A stored row of `type` whose check has the fake's `address` outcome.
  Broker Store(const std::string& name, const std::string& type = "KAFKA", std::string address = "ok") {
    Broker b;
    b.Name = name;
    b.Type = type;
    b.Enabled = true;
    b.Verified = true;
    // The password is derived from the name and differs from the one Exported() sets, so a test
    // can tell whether a row still has its stored content or that of the file.
    b.Properties.map.emplace(store::model::StringMap{{"address", address}, {"password", "pw-" + name}});
    EXPECT_TRUE(repo_.Create(ctx_, b));
    return b;
  }

  // Mirrors Store() on the file's side; `address` picks the outcome of the fake adapter's check
  // during the import.
  static ExportedBroker Exported(const std::string& name, const std::string& type = "KAFKA", std::string address = "ok",
                                 bool enabled = true) {
    return {name, type, enabled, {{"address", address}, {"password", "file-secret"}}};
  }
  // Gives a header that passes validation, so a test using it fails on its brokers or not at all.
  // ExportedAt stays unset, which validation does not look at.
  static ExportPayload Payload(std::vector<ExportedBroker> brokers) {
    ExportPayload p;
    p.Format = std::string(kExportFormat);
    p.Version = kExportVersion;
    p.Brokers = std::move(brokers);
    return p;
  }

  // "outcome name" per result, in order.
  static std::vector<std::string> Outcomes(const std::vector<ImportResultItem>& items) {
    std::vector<std::string> out;
    // The name is printed untrimmed, so a result for " fresh " reads "CREATED  fresh " with two
    // blanks in the middle and one at the end.
    for (const auto& i : items) out.push_back(i.Outcome + " " + i.Name + (i.Error.empty() ? "" : ": " + i.Error));
    return out;
  }
  std::vector<std::string> StoredNames() {
    std::vector<std::string> out;
    // Copied into a local first: before C++23, a range-for directly over the dereferenced
    // temporary would read a result that is already destroyed.
    const std::vector<Broker> all = *repo_.FindAll(ctx_);
    for (const auto& b : all) out.push_back(b.Name);
    return out;
  }

  // Members are initialised in this order, whatever the constructor's list says. The repository
  // needs the database, codec and logger, and the service needs nearly all of them, so it has to
  // stay last.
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

// Asks for five names, of which "orders" comes twice and "nothing" is not stored, and expects
// three rows. They are stored in another order than they are expected, so the sorting is tested
// too.
TEST_F(TransferTest, ExportTakesEachNamedRowOnceOrderedByNameWithItsSecrets) {
  Store("orders");
  Store("billing", "REDIS");
  Broker off = Store("audit");
  ASSERT_TRUE(repo_.SetEnabled(ctx_, off.ID, false));

  auto p = service_.BuildExportPayload(ctx_, {"orders", "audit", "orders", "nothing", "billing"}, {"me", "9.9"});
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->Brokers.size(), 3u);
  EXPECT_EQ(p->Brokers[0].Name, "audit");
  EXPECT_FALSE(p->Brokers[0].Enabled) << "a disabled broker is exported with its flag";
  EXPECT_EQ(p->Brokers[1].Name, "billing");
  EXPECT_EQ(p->Brokers[1].Type, "REDIS");
  EXPECT_EQ(p->Brokers[2].Properties.at("password"), "pw-orders");
  EXPECT_EQ(p->ExportedBy, "me");
  EXPECT_FALSE(p->ExportedAt.IsZero());

  // The document's form: keys in their order, empty texts left out.
  p->ExportedAt = *json::Time::Parse("2026-01-02T03:04:05.120Z");
  // With this text cleared its key has to vanish, while "sourceVersion" stays because it is not
  // empty. The resize keeps "audit", the first by name.
  p->ExportedBy.clear();
  p->Brokers.resize(1);
  // The time was parsed with ".120" and is written with ".12": trailing zeros of the fraction are
  // dropped.
  EXPECT_EQ(*json::Encode(*p), R"({"format":"zevu.brokers.export","version":1,"exportedAt":"2026-01-02T03:04:05.12Z",)"
                               R"("sourceVersion":"9.9","brokers":[{"name":"audit","type":"KAFKA","enabled":false,)"
                               R"("properties":{"address":"ok","password":"pw-audit"}}]})");

  // The empty list is refused before the store is read, the unknown names only after no row
  // matched; callers see one and the same error.
  for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"x", "y"}}) {
    auto none = service_.BuildExportPayload(ctx_, names, {});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().Is(kErrNoBrokersSelected));
  }
}

// Several documents break more than one rule at once, so the expected text shows which rule is
// tested first. The one with format "other", version 2 and no brokers must be refused for its
// format.
TEST_F(TransferTest, DocumentsAreCheckedFormatThenVersionThenBrokers) {
  struct Case {
    std::string json;
    std::string error;  // "" : valid
  } cases[] = {
      {R"({"format":"zevu.brokers.export","version":1,"brokers":[{"name":"a","type":"KAFKA"}]})", ""},
      {R"({"version":1,"brokers":[]})", "unsupported import payload format: "},
      {R"({"format":"other","version":2,"brokers":[]})", "unsupported import payload format: other"},
      {R"({"format":"zevu.brokers.export","brokers":[]})", "unsupported import payload format: version 0"},
      {R"({"format":"zevu.brokers.export","version":1,"brokers":[]})", "import payload contains no brokers"},
      {R"({"format":"zevu.brokers.export","version":1,"more":{"x":1}})", "import payload contains no brokers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ExportPayload p;
    // Decoding succeeds for all of them: missing keys read as empty or 0 and unknown ones are
    // passed over, which leaves the refusal to the validation.
    ASSERT_TRUE(json::Decode(c.json, p));
    Status st = Service::ValidateExportPayload(p);
    if (c.error.empty()) {
      EXPECT_TRUE(st);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_TRUE(st.error().Is(kErrUnsupportedPayloadFormat) || st.error().Is(kErrImportPayloadEmpty));
  }
}

// Runs one file through all three strategies. It has a name that is stored, a name repeated within
// the file, a name with blanks around it, a name held by another type, a blank name, an
// unregistered type and a broker whose check fails.
TEST_F(TransferTest, EachStrategyTreatsNamesInUse) {
  Store("orders");
  // Read back from the store, so that the comparison at the end is between two values the store
  // returned.
  const Broker stored = *repo_.FindByName(ctx_, "orders");
  Store("orders (1)");
  Store("cache", "REDIS");
  const ExportPayload file = Payload({
      Exported("orders"),
      Exported("orders"),
      Exported(" fresh "),
      Exported("fresh"),
      Exported("cache"),  // a Kafka broker here, a Redis one stored
      Exported("  "),
      Exported("pulsar", "PULSAR"),
      Exported("sick", "KAFKA", "down"),
  });
  // Under RENAME "orders (1)" is already stored, so the two file brokers become "orders (2)" and
  // "orders (3)". "cache" is renamed although the types differ, since only OVERWRITE compares
  // them; there it fails and the stored Redis row stays.
  struct Case {
    std::string strategy;
    std::vector<std::string> outcomes;
    std::vector<std::string> stored;
  } cases[] = {
      {"",
       {"SKIPPED orders", "SKIPPED orders", "CREATED  fresh ", "SKIPPED fresh", "SKIPPED cache",
        "FAILED   : broker name is required", "FAILED pulsar: unsupported broker type: PULSAR", "CREATED sick"},
       {"cache", "fresh", "orders", "orders (1)", "sick"}},
      {"RENAME",
       {"RENAMED orders (2)", "RENAMED orders (3)", "CREATED  fresh ", "RENAMED fresh (1)", "RENAMED cache (1)",
        "FAILED   : broker name is required", "FAILED pulsar: unsupported broker type: PULSAR", "CREATED sick"},
       {"cache", "cache (1)", "fresh", "fresh (1)", "orders", "orders (1)", "orders (2)", "orders (3)", "sick"}},
      {"OVERWRITE",
       {"OVERWRITTEN orders", "OVERWRITTEN orders", "CREATED  fresh ", "OVERWRITTEN fresh",
        "FAILED cache: broker type mismatch", "FAILED   : broker name is required",
        "FAILED pulsar: unsupported broker type: PULSAR", "CREATED sick"},
       {"cache", "fresh", "orders", "orders (1)", "sick"}},
  };
  // OVERWRITE has to stay the last case: it changes the stored "orders", and the checks after the
  // loop look at its effect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    const std::vector<Broker> all = *repo_.FindAll(ctx_);
    for (const Broker& b : all) {
      // Removes what the previous case imported, so each strategy starts from the same three
      // names.
      if (b.Name != "orders" && b.Name != "orders (1)" && b.Name != "cache") {
        ASSERT_TRUE(repo_.Delete(ctx_, b.ID));
      }
    }
    auto results = service_.ImportBrokers(ctx_, file, std::nullopt, c.strategy);
    ASSERT_TRUE(results) << results.error().message();
    EXPECT_EQ(Outcomes(*results), c.outcomes);
    // The expected names are in alphabetical order, so this also relies on the order in which
    // FindAll returns the rows.
    EXPECT_EQ(StoredNames(), c.stored);
    // SourceName keeps the file's spelling although the row is stored under the trimmed name
    // "fresh".
    EXPECT_EQ((*results)[2].SourceName, " fresh ");

    // "sick" counts as CREATED in every case: a failed check does not fail the import, it only
    // leaves the row disabled with the reason in LastError.
    auto sick = repo_.FindByName(ctx_, "sick");
    ASSERT_TRUE(sick);
    EXPECT_FALSE(sick->Enabled) << "a broker whose check fails is stored disabled";
    EXPECT_FALSE(sick->Verified);
    EXPECT_EQ(sick->LastError, "connection refused");
    // The fake keeps just the rows of its last update, so this shows what the refresh after the
    // save handed over.
    EXPECT_EQ(kafka_->usable().count("sick"), 0u);
    EXPECT_EQ(kafka_->usable().count("fresh"), 1u) << "the family got its usable rows again";
  }
  auto orders = repo_.FindByName(ctx_, "orders");
  EXPECT_EQ(orders->ID, stored.ID) << "an overwrite keeps the stored row";
  EXPECT_TRUE(orders->CreatedAt.SameInstant(stored.CreatedAt));
  // The file's content has replaced the stored properties, while ID and creation time above are
  // still those of the old row.
  EXPECT_EQ(orders->Properties.Get("password"), "file-secret");
}

TEST_F(TransferTest, NamesListLimitsTheImportAndABadStrategyIsRefused) {
  const ExportPayload file = Payload({Exported("a"), Exported("b"), Exported("c")});
  // The list is given as "c", "a", but results follow the order of the file. "b" gets no result at
  // all, not a skipped one, and "zzz", which the file lacks, is no error.
  auto some = service_.ImportBrokers(ctx_, file, std::vector<std::string>{"c", "a", "zzz"}, "SKIP");
  ASSERT_TRUE(some);
  EXPECT_EQ(Outcomes(*some), (std::vector<std::string>{"CREATED a", "CREATED c"}));
  // An empty list is not the same as no list: it selects nothing and still succeeds.
  auto none = service_.ImportBrokers(ctx_, file, std::vector<std::string>{}, "SKIP");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto bad = service_.ImportBrokers(ctx_, file, std::nullopt, "skip");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kErrUnsupportedImportStrategy));
  EXPECT_EQ(bad.error().message(), "unsupported import conflict strategy: skip");
  auto invalid = service_.ImportBrokers(ctx_, Payload({}), std::nullopt, "skip");
  EXPECT_TRUE(invalid.error().Is(kErrImportPayloadEmpty)) << "the document is checked before the strategy";
  // Only the first import has left rows; the empty selection and the two refused calls added none.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"a", "c"}));
}

// Shows that the rows of an import are stored together or not at all, and that a name conflict
// raised by the store reaches the caller as the name-taken error.
TEST_F(TransferTest, AFailedWriteStoresNothing) {
  Store("kept");
  // Another writer takes a name after the import read the names in use:
  // the store refuses the insert, and the rows before it are rolled back.
  ASSERT_TRUE(db_.Exec(ctx_,
                       "CREATE TRIGGER steal BEFORE INSERT ON brokers WHEN NEW.name = 'late' "
                       "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: brokers.name'); END"));
  // The three brokers are an insert that works, an overwrite of a stored row and the insert the
  // trigger refuses. The refused one comes last, so there is earlier work to roll back.
  auto r = service_.ImportBrokers(ctx_, Payload({Exported("early"), Exported("kept"), Exported("late")}), std::nullopt,
                                  "OVERWRITE");
  ASSERT_FALSE(r);
  // The trigger raises the text SQLite uses for a duplicate name, and the service recognises the
  // conflict by that text.
  EXPECT_TRUE(r.error().Is(kErrBrokerNameTaken)) << r.error().message();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"kept"}));
  // The overwrite of "kept" has to be undone as well, not just the insert of "early".
  EXPECT_EQ(repo_.FindByName(ctx_, "kept")->Properties.Get("password"), "pw-kept");
}

// Goes through the handler, as the role check sits there and not in the service used by the other
// tests.
TEST_F(TransferTest, OnlyAdministratorsTransferOrSeeConnectionsUnlessOneUserOwnsAll) {
  StatisticService statistics(service_, ctx_, logger_);
  auto handler = [&](bool single_user) {
    return std::make_unique<BrokersHandler>(service_, statistics, nullptr, nullptr, mapper_,
                                            TransferOptions{.AppVersion = "", .SingleUserMode = single_user}, logger_);
  };
  Context user = auth::WithCallContext(ctx_, {.Login = "u", .Roles = {"ROLE_USER"}});
  Context admin = auth::WithCallContext(ctx_, {.Login = "a", .Roles = {"ROLE_ADMIN"}});
  // Gives "code status" for an API error, such as "ACCESS_DENIED 403", and the plain message for
  // any other, so a mismatch prints something readable.
  auto code = [](const Error& e) {
    const apierror::APIError* a = apierror::FromError(e);
    return a ? a->code + " " + std::to_string(a->status) : e.message();
  };
  const std::string denied = "ACCESS_DENIED 403";

  auto multi = handler(false);
  // The requests are empty on purpose. An ordinary user is told about the missing right, while an
  // administrator sending the same empty import gets a validation error, so the role is looked at
  // first.
  EXPECT_EQ(code(multi->GetAllBrokerConnections(user, {}).error()), denied);
  EXPECT_EQ(code(multi->ExportBrokers(user, {}).error()), denied);
  EXPECT_EQ(code(multi->PreviewBrokersImport(user, {}).error()), denied);
  EXPECT_EQ(code(multi->ImportBrokers(user, {}).error()), denied);
  EXPECT_EQ(code(multi->ExportBrokers(ctx_, {}).error()), denied) << "no call context is no administrator";
  EXPECT_TRUE(multi->GetAllBrokerConnections(admin, {}));
  // Past the check, the request's own faults answer.
  EXPECT_EQ(code(multi->ImportBrokers(admin, {}).error()), "VALIDATION_ERROR 400");

  // In single-user mode the same ordinary user passes the role check.
  auto single = handler(true);
  EXPECT_TRUE(single->GetAllBrokerConnections(user, {}));
  // Names a broker but has a pass phrase of seven characters. Being refused for the secret, and
  // not for access, proves that the export got past the role check.
  api::ExportBrokersRequestObject short_secret{.Body = api::BrokersExportRequestDto{{"x"}, "1234567"}};
  EXPECT_EQ(code(single->ExportBrokers(user, short_secret).error()), "BROKERS_TRANSFER_SECRET_INVALID 400");
}

}  // namespace
}  // namespace zevu::core::brokers
