/*
 * Turns a broker's stored settings into live Kafka clients, and checks that the broker and its
 * companion services answer. Operations look the broker up by name, build a client configuration
 * from its record and take a shared client from the cache. PingBroker and OwnAdminByName call the
 * factory directly, so their clients never enter that cache. CheckBroker pings first and turns to
 * the companions only if that worked. Failures to reach the cluster are kept apart from error
 * answers, and the two are reported differently.
 */
#include "libs/brokers/kafka/service.h"

#include <set>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/companion.h"

namespace zevu::kafka {
namespace {

// Failures of reaching the cluster at all, as opposed to an answer that
// was an error.
bool IsConnectionFailure(const Error& e) {
  // Cancelled and expired contexts count as well, since no answer came back to judge.
  return e.Is(kErrAllBrokersDown) || e.Is(kErrAuthentication) || e.Is(kErrNoAnswer) || e.Is(kErrCanceled) ||
         e.Is(kErrDeadlineExceeded);
}

}  // namespace

// Each check passes on its own companion's properties, set or not; CheckBroker calls it only when
// they name a URL.
CompanionChecks CompanionChecks::Real() {
  return {
      .schema_registry = [](const Context& ctx,
                            const KafkaBroker& b) { return VerifySchemaRegistry(ctx, b.SchemaRegistryProperties); },
      .ksqldb = [](const Context& ctx, const KafkaBroker& b) { return VerifyKsqlDb(ctx, b.KsqlDbProperties); },
      .kafka_connect = [](const Context& ctx,
                          const KafkaBroker& b) { return VerifyKafkaConnect(ctx, b.KafkaConnectProperties); },
  };
}

Service::Service(std::shared_ptr<KafkaBrokerStorage> storage, ClientFactory factory, log::Logger logger,
                 CompanionChecks checks)
    : storage_(std::move(storage)),
      factory_(std::move(factory)),
      logger_(std::move(logger)),
      checks_(std::move(checks)) {}

// Runs before the members are destroyed, so the cached clients are closed while the storage,
// factory and logger still exist.
Service::~Service() { cache_.CloseAll(); }

Result<KafkaBrokerStorage::Record> Service::GetBroker(const std::string& name) const {
  return storage_->GetBrokerByNameOrError(name);
}

// The configuration is built on every call, even when a client is cached, because the cache needs
// the current settings to notice a change. The lambda refers to locals of this call and must not
// be kept beyond it.
Result<std::shared_ptr<Client>> Service::GetClient(const KafkaBroker& b) {
  ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(b, HandleKind::kAdmin));
  return cache_.Get(b.Name, config, [&] { return factory_(config); });
}

Result<std::shared_ptr<Client>> Service::ClientByName(const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto broker, GetBroker(name));
  return GetClient(*broker);
}

Result<std::shared_ptr<Admin>> Service::AdminByName(const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(name));
  std::shared_ptr<Admin> admin = client->admin();
  // Turns a null gateway into an error, so callers can use a successful result without checking
  // the pointer.
  if (!admin) return Fail("the kafka client of " + name + " serves no administration");
  return admin;
}

Result<std::shared_ptr<Admin>> Service::OwnAdminByName(const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto broker, GetBroker(name));
  ZEVU_ASSIGN_OR_RETURN(ClientConfig config, BuildClientConfig(*broker, HandleKind::kAdmin));
  // This client is not cached, and the local pointer to it goes on return. From then on the
  // returned gateway must hold whatever it needs.
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Client> client, factory_(config));
  std::shared_ptr<Admin> admin = client->admin();
  if (!admin) return Fail("the kafka client of " + name + " serves no administration");
  return admin;
}

void Service::ClearCacheForBrokerName(const std::string& name) { cache_.Forget(name); }

std::vector<std::string> Service::CachedBrokers() const { return cache_.Names(); }

Status Service::PingBroker(const Context& ctx, const KafkaBroker& b) {
  // Settings that give no configuration and a factory that makes no client are also reported as a
  // failure to connect.
  auto connect_failure = [](Error e) { return Fail(Wrap("failed to connect to Kafka broker", std::move(e))); };
  auto config = BuildClientConfig(b, HandleKind::kAdmin);
  if (!config) return connect_failure(config.error());
  auto client = factory_(*config);
  if (!client) return connect_failure(client.error());
  // The result is kept while the temporary client is closed, so the close happens on success and
  // on failure alike.
  auto md = (*client)->Metadata(ctx.WithTimeout(kConnectionCheckTimeout), /*all_topics=*/false);
  (*client)->Close();
  if (!md) {
    if (IsConnectionFailure(md.error())) return connect_failure(md.error());
    return Fail(Wrap("failed to get brokers list", md.error()));
  }
  return {};
}

core::CheckOutcome Service::CheckBroker(const Context& ctx, const KafkaBroker& b, bool warnings_mode) {
  logger_.Debug("verifying kafka broker", {log::F("broker", b.Name)});
  // This only warns: the verification goes on and its outcome does not mention the protocols.
  if (std::string asked = UnenforcedTlsProtocols(b); !asked.empty()) {
    logger_.Warn("kafka TLS protocol versions are not enforced: the system's TLS defaults apply",
                 {log::F("broker", b.Name), log::F("protocols", asked)});
  }
  core::CheckOutcome out;
  out.status = PingBroker(ctx, b);
  if (!out.status) return out;
  logger_.Debug("kafka broker verified successfully", {log::F("broker", b.Name)});
  struct Part {
    bool configured;
    std::string_view key;
    const std::function<Status(const Context&, const KafkaBroker&)>* check;
  };
  // The order of the rows is the order of the checks. Outside warnings mode it also decides which
  // failure is reported when several companions are down.
  const Part parts[] = {
      {b.SchemaRegistryProperties && !b.SchemaRegistryProperties->url.empty(), kWarnSchemaRegistry,
       &checks_.schema_registry},
      {b.KsqlDbProperties && !b.KsqlDbProperties->url.empty(), kWarnKsqlDb, &checks_.ksqldb},
      {b.KafkaConnectProperties && !b.KafkaConnectProperties->url.empty(), kWarnKafkaConnect, &checks_.kafka_connect},
  };
  for (const Part& p : parts) {
    // An unset check is skipped, as calling an empty std::function throws.
    if (!p.configured || !*p.check) continue;
    Status st = (*p.check)(ctx, b);
    if (st) continue;
    // If Schema Registry and Kafka Connect both fail, warnings mode returns a good status with two
    // warnings. Otherwise the Schema Registry error is returned and Kafka Connect is not tried.
    if (!warnings_mode) {
      out.status = st;
      return out;
    }
    out.warnings[std::string(p.key)].push_back(st.error().message());
  }
  return out;
}

Result<std::vector<std::string>> Service::GetTopics(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientByName(name));
  auto md = client->Metadata(ctx, /*all_topics=*/true);
  if (!md) {
    // Connection failures are passed on unchanged; only other errors get the prefix.
    if (IsConnectionFailure(md.error())) return Fail(md.error());
    return Fail(Wrap("failed to read partitions", md.error()));
  }
  std::set<std::string> names;
  for (const TopicMetadata& t : md->topics) {
    // The set drops repeated names, and topics reported without partitions are left out.
    if (!t.partitions.empty()) names.insert(t.name);
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace zevu::kafka
