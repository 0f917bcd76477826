/*
 * Resolves broker records into live connections and turns the server's own reports into DTOs. A
 * request by name goes from the storage to the broker's record, then to the client cache, which
 * connects through the injected connector when it has nothing to give. The reports are Lua
 * expressions evaluated on that client, whose first answer value is read as a map with text keys.
 * Storage and cache must change together, which UpdateBrokers sees to by replacing the records
 * first and dropping stale connections after.
 */
#include "libs/brokers/tarantool/service.h"

#include <charconv>
#include <map>

#include "libs/brokers/tarantool/errors.h"
#include "libs/brokers/tarantool/lua.h"

namespace zevu::tarantool {
namespace {

using msgpack::Value;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "host:port", "[v6]:port" or "host" into host and port.
void SplitHostPort(std::string_view s, ClientOptions& o) {
  // Without brackets the text is cut at its last colon, so "db:3302" gives "db" and "3302". With
  // them the colons inside belong to the host: "[::1]:3302" gives "::1" and "3302".
  std::string_view host = s, port;
  if (s.starts_with('[')) {
    size_t close = s.find(']');
    if (close != std::string_view::npos) {
      host = s.substr(1, close - 1);
      std::string_view rest = s.substr(close + 1);
      if (rest.starts_with(':')) port = rest.substr(1);
    }
  } else if (size_t colon = s.rfind(':'); colon != std::string_view::npos) {
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
  }
  o.host = host;
  int p = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
  // The port counts only if the whole text is a number from 1 to 65535. For "db:33x" the parse
  // stops at the x, so o.port is left as it was and the caller decides on a default.
  if (!port.empty() && ec == std::errc() && end == port.data() + port.size() && p > 0 && p <= 65535) o.port = p;
}

// Sums the tuples of the user spaces. Tarantool keeps the ids below 512 for its system spaces, so
// these are left out of the total.
const char kTotalTuples[] = R"lua(
local total = 0
for _, tuple in box.space._space:pairs() do
    local space_id = tuple[1]
    if space_id and space_id >= 512 then
        local space_name = tuple[3]
        if space_name and box.space[space_name] and box.space[space_name].count then
            local cnt = box.space[space_name]:count()
            if cnt then total = total + cnt end
        end
    end
end
return total
)lua";

std::map<std::string, json::Any> JsonMap(const std::optional<TextMap>& m) {
  std::map<std::string, json::Any> out;
  if (!m) return out;
  for (const auto& [k, v] : *m) out[k] = ToJsonSafe(*v);
  return out;
}

// The pointer belongs to the answer the map was built from; null stands for a missing map as well
// as a missing key.
const Value* At(const std::optional<TextMap>& m, const std::string& key) {
  if (!m) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : it->second;
}

int64_t LongAt(const std::optional<TextMap>& m, const std::string& key) {
  const Value* v = At(m, key);
  return v != nullptr ? SafeLong(*v) : 0;
}

// Nothing is returned only when the request itself failed. An empty answer, or a first value that
// is no map, gives an empty map, so callers can look up keys without a further check.
std::optional<TextMap> MapOfFirst(const Result<std::vector<Value>>& r) {
  if (!r) return std::nullopt;
  const Value* v = FirstValue(*r);
  if (v == nullptr) return TextMap{};
  auto m = CastToMap(*v);
  return m ? m : TextMap{};
}

}  // namespace

const Value* FirstValue(const std::vector<Value>& values) { return values.empty() ? nullptr : &values.front(); }

Result<ClientOptions> AddressOf(std::string_view url) {
  const std::string_view text = Trim(url);
  if (text.empty()) return Fail(Error("tarantool URL cannot be empty", Error(kErrInvalid)));
  ClientOptions o;
  const size_t scheme = text.find("://");
  if (scheme == std::string_view::npos) {
    SplitHostPort(text, o);
    return o;
  }
  std::string_view rest = text.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  SplitHostPort(rest, o);
  if (o.host.empty()) {
    return Fail(Error("host is missing in tarantool URL: " + std::string(text), Error(kErrInvalid)));
  }
  // This covers a URL without a port and one whose port SplitHostPort did not accept. Text without
  // a scheme has returned earlier and gets no default here.
  if (!o.port) o.port = 3301;
  return o;
}

Service::Service(std::shared_ptr<TarantoolBrokerStorage> storage, Connector connect, log::Logger logger)
    : storage_(std::move(storage)), connect_(std::move(connect)), logger_(std::move(logger)) {}

Service::~Service() { cache_.CloseAll(); }

void Service::UpdateBrokers(std::vector<TarantoolBroker> brokers) {
  // The map points into `brokers`, so the comparison has to be finished before the vector is moved
  // into the storage. Of two entries with one name the later is compared.
  std::map<std::string, const TarantoolBroker*> fresh;
  for (const auto& b : brokers) fresh[b.Name] = &b;
  std::vector<std::string> drop;
  for (const auto& old : storage_->GetBrokers()) {
    auto it = fresh.find(old->Name);
    if (it == fresh.end() || it->second->Url != old->Url || it->second->Username != old->Username ||
        it->second->Password != old->Password || it->second->ID != old->ID || it->second->Enabled != old->Enabled) {
      drop.push_back(old->Name);
    }
  }
  storage_->UpdateBrokers(std::move(brokers));
  // Connections are dropped only after the storage holds the new records. The other way round, a
  // GetClient by name in between could connect with the old record and cache that again.
  for (const auto& name : drop) CleanCache(name);
}

Status Service::Verify(const Context& ctx, const TarantoolBroker& b) {
  logger_.Debug("verifying tarantool broker", {log::F("broker", b.Name)});
  // One deadline covers both the connect and the ping, so the two together stay within the limit.
  const Context c = ctx.WithTimeout(kPingLimit);
  ZEVU_ASSIGN_OR_RETURN(ClientOptions o, AddressOf(b.Url));
  o.user = b.Username;
  o.password = b.Password;
  auto client = connect_(c, o);
  if (!client) return Fail(Wrap("failed to connect to tarantool broker", client.error()));
  // The result is kept while the client is closed, so the connection ends whether or not the ping
  // succeeded.
  Status st = (*client)->Ping(c);
  (*client)->Close();
  if (!st) return Fail(Wrap("tarantool ping failed", st.error()));
  logger_.Info("connected to tarantool broker", {log::F("broker", b.Name)});
  return {};
}

Result<std::shared_ptr<Client>> Service::GetClient(const Context& ctx, const TarantoolBroker& b) {
  const Settings settings{.url = b.Url, .user = b.Username, .password = b.Password};
  // Runs only when the cache needs a new client. It refers to the caller's context and broker
  // record, so it must not outlive this call.
  auto make = [&]() -> Result<std::shared_ptr<Client>> {
    ZEVU_ASSIGN_OR_RETURN(ClientOptions o, AddressOf(b.Url));
    o.user = b.Username;
    o.password = b.Password;
    ZEVU_ASSIGN_OR_RETURN(auto client, connect_(ctx, o));
    logger_.Info("created new tarantool client", {log::F("broker", b.Name)});
    return client;
  };
  ZEVU_ASSIGN_OR_RETURN(auto client, cache_.Get(b.Name, settings, make));
  if (client->Connected()) return client;
  // The connection broke (it never reconnects by itself): the next one
  // replaces it.
  cache_.Forget(b.Name);
  return cache_.Get(b.Name, settings, make);
}

Result<std::shared_ptr<Client>> Service::GetClient(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto b, storage_->GetBrokerByNameOrError(name));
  return GetClient(ctx, *b);
}

void Service::CleanCache(const std::string& name) { cache_.Forget(name); }

Result<api::TarantoolBrokerConfigurationDto> Service::GetBrokerConfig(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(ctx, name));
  auto r = client->Eval(ctx, "return box.cfg");
  if (!r) logger_.Warn("box.cfg not accessible (requires admin privileges)", {log::F("broker", name)});
  api::TarantoolBrokerConfigurationDto out;
  // An account that may not read box.cfg still gets an answer: the failure is logged and "box" is
  // an empty map.
  out.config = std::map<std::string, std::map<std::string, json::Any>>{{"box", JsonMap(MapOfFirst(r))}};
  return out;
}

Result<api::TarantoolBrokerConfigReviewDto> Service::GetBrokerReview(const Context& ctx, const std::string& name) {
  ZEVU_ASSIGN_OR_RETURN(auto client, GetClient(ctx, name));
  auto info_r = client->Eval(ctx, "return box.info()");
  if (!info_r) return Fail(Wrap("box.info failed", info_r.error()));
  auto stat_r = client->Eval(ctx, "return box.stat()");
  if (!stat_r) return Fail(Wrap("box.stat failed", stat_r.error()));
  auto slab_r = client->Eval(ctx, "return box.slab.info()");
  if (!slab_r) return Fail(Wrap("box.slab.info failed", slab_r.error()));
  // These maps hold pointers, not copies, so the three answers above have to stay in scope as long
  // as the maps are read.
  const auto info = MapOfFirst(info_r), stat = MapOfFirst(stat_r), slab = MapOfFirst(slab_r);

  api::TarantoolBrokerConfigReviewDto d;
  d.boxInfoRaw = JsonMap(info);
  d.boxStatRaw = JsonMap(stat);
  d.boxSlabRaw = JsonMap(slab);
  if (const Value* v = At(info, "version"); v && v->is_string()) d.version = v->bytes;
  if (const Value* v = At(info, "uuid"); v && v->is_string()) d.instanceUuid = v->bytes;
  if (const Value* v = At(info, "status"); v && v->is_string()) {
    using S = api::TarantoolBrokerConfigReviewDtoStatus;
    const std::string& s = v->bytes;
    d.status = S(s == "running"       ? S::kRunning
                 : s == "loading"     ? S::kLoading
                 : s == "orphan"      ? S::kOrphan
                 : s == "hot_standby" ? S::kHotStandby
                                      : S::kUnknown);
  }
  if (const Value* v = At(info, "ro"); v && v->kind == Value::Kind::kBool) d.readOnly = v->boolean;
  d.instanceId = LongAt(info, "id");
  d.lsn = LongAt(info, "lsn");
  d.pid = LongAt(info, "pid");
  d.uptimeSeconds = LongAt(info, "uptime");
  if (const Value* cluster = At(info, "cluster"); cluster && cluster->is_map()) {
    auto cm = CastToMap(*cluster);
    if (const Value* u = At(cm, "uuid"); u && u->is_string()) d.replicasetUuid = u->bytes;
  }
  if (const Value* e = At(info, "election")) {
    auto em = CastToMap(*e);
    if (const Value* s = At(em, "state"); s && s->is_string()) {
      d.electionState = s->bytes;
      d.isLeader = s->bytes == "leader";
    }
  }
  d.clusterSize = 1;
  if (const Value* vc = At(info, "vclock"); vc && vc->is_map()) {
    // The size is the number of vclock entries: {1: 250, 2: 40} gives 2. Without a vclock map it
    // stays 1, the server itself.
    d.clusterSize = static_cast<int64_t>(vc->map.size());
    if (!vc->map.empty()) {
      std::map<std::string, int64_t> m;
      for (const auto& [k, v] : vc->map) m[PlainText(k)] = SafeLong(v);
      d.vclock = std::move(m);
    }
  }
  int64_t total = 0, errors = 0;
  double rps = 0;
  if (stat) {
    for (const auto& [k, v] : *stat) {
      auto entry = CastToMap(*v);
      if (!entry) continue;
      const int64_t t = LongAt(entry, "total");
      // Every operation's total is summed, the ERROR entry included: SELECT 100, INSERT 20 and
      // ERROR 3 give 123 requests and 3 errors.
      total += t;
      if (k == "ERROR") errors = t;
      if (const Value* r = At(entry, "rps")) {
        // MessagePack may carry the rate as a float or as an integer, so both kinds are added.
        if (r->kind == Value::Kind::kFloat)
          rps += r->floating;
        else if (r->is_integer())
          rps += static_cast<double>(SafeLong(*r));
      }
    }
  }
  d.networkRequestsTotal = total;
  d.networkRequestsRps = rps;
  d.errorCount = errors;
  d.memory = api::TarantoolBrokerConfigReviewDtoMemory{
      .arenaSizeBytes = LongAt(slab, "arena_size"),
      .arenaUsedBytes = LongAt(slab, "arena_used"),
      .itemsUsed = LongAt(slab, "items_used"),
      .quotaSizeBytes = LongAt(slab, "quota_size"),
      .quotaUsedBytes = LongAt(slab, "quota_used"),
  };
  // From here on a failed request is only logged and leaves its count at 0, unlike the three box
  // requests above, without which there is no review.
  d.spaceCount = 0;
  if (auto r = client->Eval(ctx, "return box.space._space:count()"); r) {
    if (const Value* v = FirstValue(*r)) d.spaceCount = SafeLong(*v);
  } else {
    logger_.Warn("failed to count spaces", {log::Err(r.error())});
  }
  d.totalTuples = 0;
  if (auto r = client->Eval(ctx, kTotalTuples); r) {
    if (const Value* v = FirstValue(*r)) d.totalTuples = SafeLong(*v);
  } else {
    logger_.Warn("failed to count total tuples", {log::Err(r.error())});
  }
  return d;
}

}  // namespace zevu::tarantool
