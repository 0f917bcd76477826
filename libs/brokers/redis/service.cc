/*
 * Turns broker settings into clients and INFO replies into the configuration and review answers.
 * UpdateBrokers replaces the storage's content first, then drops the clients of removed brokers
 * and warms the others through Ping and GetClient. An information request looks its name up in
 * that same storage, takes a client from GetClient, and sends the reply text through ParseInfo to
 * ConfigFromInfo or ReviewFromInfo. Each path that needs a client builds its options with
 * OptionsFor first, so a URL that cannot be read fails before the factory is called.
 */
#include "libs/brokers/redis/service.h"

#include <charconv>
#include <set>

#include "libs/brokers/redis/errors.h"

namespace zevu::redis {

// A "# Name" line opens a section and the "key:value" lines after it are filed there; pairs ahead
// of the first header land under the empty name. A key repeated within a section keeps its last
// value.
InfoSections ParseInfo(std::string_view text) {
  InfoSections out;
  std::string section;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a newline the whole rest is the last line, and text becomes empty so that the loop
    // ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      line.remove_prefix(1);
      if (line.starts_with(' ')) line.remove_prefix(1);
      section = line;
      // The bare index creates the section even when no keys follow, so Section later gives an
      // empty map for it and not nullopt.
      out[section];
      continue;
    }
    // Only the first colon splits, so a value may hold colons of its own.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
    if (section == "Modules") {
      // module:name=<n>,<rest> is filed as <n> -> <rest>.
      if (key != "module" || !value.starts_with("name=")) continue;
      value.remove_prefix(5);
      size_t comma = value.find(',');
      if (comma == std::string_view::npos) continue;
      out[section][std::string(value.substr(0, comma))] = value.substr(comma + 1);
      continue;
    }
    out[section][std::string(key)] = value;
  }
  return out;
}

namespace {

std::optional<std::map<std::string, std::string>> Section(const InfoSections& info, const char* name) {
  auto it = info.find(name);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

// A missing section and a missing key both read as "", so the review cannot tell them from an
// empty value.
std::string Value(const InfoSections& info, const char* section, const char* key) {
  auto s = info.find(section);
  if (s == info.end()) return "";
  auto v = s->second.find(key);
  return v == s->second.end() ? "" : v->second;
}

}  // namespace

api::RedisBrokerConfigurationDto ConfigFromInfo(const InfoSections& info) {
  api::RedisBrokerConfigurationDto c;
  std::map<std::string, std::string> base;
  // insert keeps the value already there, and the sections are walked in name order: a key held by
  // both "CPU" and "Server" keeps the one from "CPU".
  for (const auto& [name, values] : info) base.insert(values.begin(), values.end());
  c.base = std::move(base);
  c.clients = Section(info, "Clients");
  c.cpu = Section(info, "CPU");
  c.cluster = Section(info, "Cluster");
  c.server = Section(info, "Server");
  c.memory = Section(info, "Memory");
  c.replication = Section(info, "Replication");
  c.persistence = Section(info, "Persistence");
  c.stats = Section(info, "Stats");
  c.keySpace = Section(info, "Keyspace");
  return c;
}

api::RedisBrokerReviewDto ReviewFromInfo(const std::string& name, const InfoSections& info) {
  api::RedisBrokerReviewDto r;
  r.clusterEnabled = Value(info, "Cluster", "cluster_enabled") == "1";
  r.connectedClients = Value(info, "Clients", "connected_clients");
  std::string err = Value(info, "Errorstats", "errorstat_ERR");
  // Drops the six characters of the prefix: "count=4" becomes "4".
  if (err.starts_with("count=")) err.erase(0, 6);
  r.errorStat = err;
  r.expiredKeys = Value(info, "Stats", "expired_keys");
  r.maxClients = Value(info, "Clients", "maxclients");
  r.name = name;
  r.redisBuildId = Value(info, "Server", "redis_build_id");
  r.redisMode = Value(info, "Server", "redis_mode");
  r.redisVersion = Value(info, "Server", "redis_version");
  r.totalSystemMemory = Value(info, "Memory", "total_system_memory");
  r.uptimeInSeconds = Value(info, "Server", "uptime_in_seconds");
  r.usedCpuSys = Value(info, "CPU", "used_cpu_sys");
  r.usedCpuUser = Value(info, "CPU", "used_cpu_user");
  r.usedMemory = Value(info, "Memory", "used_memory");
  r.usedMemoryDataSet = Value(info, "Memory", "used_memory_dataset");
  r.usedMemoryDataSetPerc = Value(info, "Memory", "used_memory_dataset_perc");
  return r;
}

Service::Service(std::shared_ptr<RedisBrokerStorage> storage, ClientFactory factory,
                 std::function<bool()> cache_enabled, log::Logger logger)
    : storage_(std::move(storage)),
      factory_(std::move(factory)),
      cache_enabled_(std::move(cache_enabled)),
      logger_(std::move(logger)) {}

// Brokers are matched by name, so a renamed one counts as one removed and one new. When brokers
// only leave, nothing is warmed: going from {a, b} to an unchanged {b} closes the client of a and
// leaves b alone.
void Service::UpdateBrokers(const Context& ctx, std::vector<RedisBroker> brokers) {
  std::map<std::string, RedisBrokerStorage::Record> old;
  // The old records have to be collected before the storage is overwritten below, or there would
  // be nothing to compare with.
  for (auto& rec : storage_->GetBrokers()) old.emplace(rec->Name, rec);
  std::set<std::string> fresh_names;
  std::vector<RedisBroker> changed;
  for (const auto& b : brokers) {
    fresh_names.insert(b.Name);
    auto it = old.find(b.Name);
    if (it == old.end() || it->second->Url != b.Url || it->second->Username != b.Username ||
        it->second->Password != b.Password || it->second->ID != b.ID || it->second->Enabled != b.Enabled) {
      changed.push_back(b);
    }
  }
  std::vector<std::string> removed;
  for (const auto& [name, rec] : old) {
    if (!fresh_names.contains(name)) removed.push_back(name);
  }
  // Copied because brokers is moved into the storage on the next line, while Warm may still need
  // the full list.
  std::vector<RedisBroker> all = brokers;
  storage_->UpdateBrokers(std::move(brokers));
  for (const auto& name : removed) ClearCacheForBrokerName(name);
  if (!changed.empty()) {
    Warm(ctx, changed);
  } else if (removed.empty()) {
    Warm(ctx, all);
  }
}

void Service::Warm(const Context& ctx, const std::vector<RedisBroker>& brokers) {
  for (const auto& b : brokers) {
    logger_.Debug("updating cache for broker", {log::F("broker", b.Name)});
    if (auto st = Ping(ctx, b); !st) {
      logger_.Warn("redis broker unreachable, skip warming client cache",
                   {log::F("broker", b.Name), log::Err(st.error())});
      continue;
    }
    (void)GetClient(b);
  }
}

Status Service::Ping(const Context& ctx, const RedisBroker& b) {
  ZEVU_ASSIGN_OR_RETURN(ClientOptions options, OptionsFor(b.Url, b.Username, b.Password));
  std::shared_ptr<Client> client = factory_(options);
  auto r = client->Do(ctx.WithTimeout(kPingLimit), {"PING"});
  // Closed before the result is looked at, so the connection ends on success and on failure alike.
  client->Close();
  if (!r) return Fail(r.error());
  return {};
}

Status Service::Verify(const Context& ctx, const RedisBroker& b) {
  auto st = Ping(ctx, b);
  // Any failed Ping counts here, including a URL that OptionsFor rejects before a connection is
  // tried.
  if (!st) ClearCacheForBrokerName(b.Name);
  return st;
}

Result<std::shared_ptr<Client>> Service::GetClient(const RedisBroker& b) {
  // Built on each call, cached client or not, because the options are what the cache compares to
  // notice new settings.
  ZEVU_ASSIGN_OR_RETURN(ClientOptions options, OptionsFor(b.Url, b.Username, b.Password));
  if (!cache_enabled_()) return factory_(options);
  // A client made with the old address or credentials is closed: the
  // broker's new settings take effect from here on.
  return cache_.Get(b.Name, options, [&]() -> Result<std::shared_ptr<Client>> { return factory_(options); });
}

Result<std::shared_ptr<Client>> Service::NewClient(const RedisBroker& b) {
  ZEVU_ASSIGN_OR_RETURN(ClientOptions options, OptionsFor(b.Url, b.Username, b.Password));
  return factory_(options);
}

void Service::ClearCacheForBrokerName(const std::string& name) {
  // The callback is optional, and it runs before the cached client is forgotten.
  if (gone_) gone_(name);
  cache_.Forget(name);
}

std::vector<std::string> Service::CachedBrokers() const { return cache_.Names(); }

Result<InfoSections> Service::Info(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto broker, storage_->GetBrokerByNameOrError(name));
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(*broker));
  ZEVU_ASSIGN_OR_RETURN(Reply reply, client->Do(ctx, {"INFO"}));
  // INFO text is taken as a bulk or a status reply; any other kind is reported as a protocol
  // error.
  if (reply.kind != Reply::Kind::kBulk && reply.kind != Reply::Kind::kStatus) {
    return Fail(Error("redis info: unexpected reply", Error(kErrProtocol)));
  }
  return ParseInfo(reply.text);
}

Result<api::RedisBrokerConfigurationDto> Service::GetBrokerConfig(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(InfoSections info, Info(ctx, name));
  return ConfigFromInfo(info);
}

Result<api::RedisBrokerReviewDto> Service::GetBrokerReview(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(InfoSections info, Info(ctx, name));
  return ReviewFromInfo(name, info);
}

}  // namespace zevu::redis
