#include "libs/brokers/nats/service.h"

#include <charconv>

#include "libs/brokers/nats/jetstream.h"

namespace zevu::nats {

ClientOptions OptionsFor(const NatsBroker& b) {
  return {
      .url = b.Url, .name = std::string(kClientNamePrefix) + b.Name, .username = b.Username, .password = b.Password};
}

Service::Service(std::shared_ptr<NatsBrokerStorage> storage, ClientFactory factory, log::Logger logger)
    : storage_(std::move(storage)), factory_(std::move(factory)), logger_(std::move(logger)) {}

Status Service::Ping(const Context& ctx, const NatsBroker& b) {
  logger_.Debug("pinging nats broker", {log::F("broker", b.Name)});
  auto client = factory_(ctx, OptionsFor(b));
  if (!client) return Fail(Wrap("failed to connect to nats broker", client.error()));
  std::string status = (*client)->StatusName();
  (*client)->Close();
  if (status != "CONNECTED") return Fail(Error("nats connection is not established: " + status));
  return {};
}

Status Service::Verify(const Context& ctx, const NatsBroker& b) {
  auto st = Ping(ctx, b);
  if (!st) ClearCacheForBrokerName(b.Name);
  return st;
}

Result<std::shared_ptr<Client>> Service::GetClient(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(auto b, storage_->GetBrokerByNameOrError(broker));
  return GetClient(ctx, *b);
}

Result<std::shared_ptr<Client>> Service::GetClient(const Context& ctx, const NatsBroker& b) {
  // The settings compare every credential: a changed user name or password
  // replaces the connection made with the old ones.
  const ClientOptions options = OptionsFor(b);
  auto make = [&]() { return factory_(ctx, options); };
  ZEVU_ASSIGN_OR_RETURN(auto client, cache_.Get(b.Name, options, make));
  if (client->Connected()) return client;
  // Its server went away (a connection never reconnects): a new one.
  cache_.Forget(b.Name);
  return cache_.Get(b.Name, options, make);
}

void Service::ClearCacheForBrokerName(const std::string& name) {
  if (gone_) gone_(name);
  cache_.Forget(name);
}

Result<api::NatsBrokerReviewDto> Service::GetBrokerReview(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(ctx, name));
  auto info = Api(ctx, *client, "INFO");
  if (!info) return Fail(Wrap("failed to get nats account info", info.error()));
  return ReviewFromAccountInfo(name, *info);
}

Result<api::NatsBrokerConfigurationDto> Service::GetBrokerConfig(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(ctx, name));
  auto info = client->Info(ctx);
  if (!info) return Fail(Wrap("failed to read the nats server information", info.error()));
  api::NatsBrokerConfigurationDto c;
  c.name = name;
  c.version = info->version;
  if (!info->cluster.empty()) c.cluster = info->cluster;
  c.authRequired = info->auth_required;
  c.maxPayload = info->max_payload;
  int64_t port = 4222;
  std::string_view url = info->connected_url;
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  if (auto colon = url.rfind(':'); colon != std::string_view::npos && url.find(']', colon) == std::string_view::npos) {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(url.data() + colon + 1, url.data() + url.size(), v);
    if (ec == std::errc() && ptr == url.data() + url.size()) port = v;
  }
  c.port = port;
  return c;
}

}  // namespace zevu::nats
