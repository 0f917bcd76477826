#include <algorithm>

#include "libs/brokers/artemis/services.h"
#include "libs/core/favorite/service.h"

namespace zevu::artemis {

namespace {

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::optional<api::RoutingType> RoutingTypeOf(const Value& v) {
  std::string t = v.is_null() ? std::string() : UpperCase(TextForm(v));
  if (t.empty()) return std::nullopt;
  return api::RoutingType(t);
}

std::string AttrList(std::initializer_list<std::string_view> names) {
  std::string out = "[";
  bool first = true;
  for (auto n : names) {
    if (!first) out += ' ';
    out += n;
    first = false;
  }
  return out + "]";
}

// A queue's own attributes and the configuration keys the broker's
// updateQueue takes for them.
constexpr std::pair<std::string_view, std::string_view> kConfigAttributes[] = {
    {"Name", "name"},
    {"Address", "address"},
    {"ID", "id"},
    {"RoutingType", "routing-type"},
    {"Durable", "durable"},
    {"Temporary", "temporary"},
    {"Filter", "filter-string"},
    {"User", "user"},
    {"MaxConsumers", "max-consumers"},
    {"Exclusive", "exclusive"},
    {"GroupRebalance", "group-rebalance"},
    {"GroupBuckets", "group-buckets"},
    {"GroupFirstKey", "group-first-key"},
    {"LastValue", "last-value"},
    {"LastValueKey", "last-value-key"},
    {"NonDestructive", "non-destructive"},
    {"PurgeOnNoConsumers", "purge-on-no-consumers"},
    {"Enabled", "enabled"},
    {"ConsumersBeforeDispatch", "consumers-before-dispatch"},
    {"DelayBeforeDispatch", "delay-before-dispatch"},
    {"RingSize", "ring-size"},
    {"AutoDelete", "auto-delete"},
    {"AutoDeleteDelay", "auto-delete-delay"},
    {"AutoDeleteMessageCount", "auto-delete-message-count"},
};

Result<std::optional<std::map<std::string, std::string>>> DecodeConfiguration(const Value& v) {
  ZEVU_ASSIGN_OR_RETURN(auto parsed, ParseJsonString(v));
  if (!parsed || parsed->is_null()) return std::optional<std::map<std::string, std::string>>();
  const Value::Object* o = parsed->AsObject();
  if (o == nullptr) return Fail("decode queue configuration: not a JSON object");
  // Artemis gives numbers and flags as such ({"id":44,"durable":true,...}):
  // each member as its text.
  std::map<std::string, std::string> out;
  for (const auto& [k, m] : *o) {
    if (m.is_null()) {
      out[k] = "";
    } else if (const std::string* s = m.AsString()) {
      out[k] = *s;
    } else if (m.AsObject() != nullptr || m.AsArray() != nullptr) {
      out[k] = Encode(m);
    } else {
      out[k] = TextForm(m);
    }
  }
  return std::optional<std::map<std::string, std::string>>(std::move(out));
}

}  // namespace

QueueService::QueueService(std::shared_ptr<BrokerService> brokers, Favorites favorites)
    : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

std::vector<api::Favorite> QueueService::LoadFavorites(const Context& ctx) const {
  if (!favorites_) return {};
  auto r = favorites_->GetFavorites(ctx, std::string("ARTEMIS"), std::string("QUEUE"));
  return r ? std::move(*r) : std::vector<api::Favorite>{};
}

Result<Value> QueueService::QueueValue(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                       const std::string& queue, std::initializer_list<std::string_view> attributes,
                                       const std::string& operation) {
  for (auto a : attributes) {
    auto v = brokers_->ReadQueueAttribute(ctx, rt, address, queue, std::string(a));
    if (v) return std::move(*v);
  }
  auto v = brokers_->ExecQueue(ctx, rt, address, queue, operation, {});
  if (v) return std::move(*v);
  if (attributes.size() == 0) return Fail(v.error());
  return Fail(Wrap("queue management lookup failed for " + address + "/" + queue + " using attrs " +
                       AttrList(attributes) + " and op " + operation,
                   v.error()));
}

std::optional<int64_t> QueueService::QueueId(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                             const std::string& queue) {
  auto v = QueueValue(ctx, rt, address, queue, {"ID", "Id", "id"}, "getID");
  if (!v) {
    brokers_->logger().Warn(
        "failed to resolve artemis queue id",
        {log::F("broker", rt.broker->Name), log::F("address", address), log::F("queue", queue), log::Err(v.error())});
    return std::nullopt;
  }
  return Int64FromAny(*v);
}

Result<std::vector<api::QueueDto>> QueueService::GetAllBrokerAddressQueues(const Context& ctx,
                                                                           const std::string& broker,
                                                                           const std::string& address,
                                                                           const QueueFilter& f) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!address.empty()) {
    ZEVU_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressQueueNames(ctx, rt, address));
    for (auto& q : names) pairs.emplace_back(address, q);
  } else {
    ZEVU_ASSIGN_OR_RETURN(auto addresses, brokers_->ListAddressNames(ctx, rt));
    ZEVU_ASSIGN_OR_RETURN(auto all, brokers_->ListAllAddressQueueNames(ctx, rt));
    for (const auto& a : addresses) {
      if (auto it = all.find(a); it != all.end()) {
        for (const auto& q : it->second) pairs.emplace_back(a, q);
      }
    }
  }
  auto favorites = LoadFavorites(ctx);
  std::vector<api::QueueDto> out;
  for (const auto& [a, q] : pairs) {
    ZEVU_ASSIGN_OR_RETURN(auto count, QueueValue(ctx, rt, a, q, {"MessageCount", "messageCount"}, "getMessageCount"));
    ZEVU_ASSIGN_OR_RETURN(auto size,
                          QueueValue(ctx, rt, a, q, {"PersistentSize", "persistentSize"}, "getPersistentSize"));
    ZEVU_ASSIGN_OR_RETURN(auto consumers,
                          QueueValue(ctx, rt, a, q, {"ConsumerCount", "consumerCount"}, "getConsumerCount"));
    ZEVU_ASSIGN_OR_RETURN(auto routing, QueueValue(ctx, rt, a, q, {"RoutingType", "routingType"}, "getRoutingType"));
    ZEVU_ASSIGN_OR_RETURN(auto durable, QueueValue(ctx, rt, a, q, {"Durable", "durable"}, "isDurable"));
    ZEVU_ASSIGN_OR_RETURN(auto enabled, QueueValue(ctx, rt, a, q, {"Enabled", "enabled"}, "isEnabled"));
    ZEVU_ASSIGN_OR_RETURN(auto paused, QueueValue(ctx, rt, a, q, {"Paused", "paused"}, "isPaused"));
    bool favorite = FavoriteFlag(favorites, broker, q, "QUEUE");
    api::QueueDto d;
    d.address = a;
    d.name = q;
    d.messageCount = Int64FromAny(count);
    d.size = Int64FromAny(size);
    d.consumerCount = Int64FromAny(consumers);
    d.routingType = RoutingTypeOf(routing);
    d.durable = FlagFromAny(durable);
    d.enabled = FlagFromAny(enabled);
    d.paused = FlagFromAny(paused);
    d.isFavorite = favorite;
    d.id = QueueId(ctx, rt, a, q);
    if (f.search && !ContainsFold(q, *f.search)) continue;
    if (f.not_empty && *d.messageCount == 0) continue;
    if (f.only_favorites && !favorite) continue;
    if (f.only_enabled && !*d.enabled) continue;
    if (f.only_durable && !*d.durable) continue;
    if (f.has_consumers && *d.consumerCount == 0) continue;
    out.push_back(std::move(d));
  }
  return out;
}

Result<Page<api::QueueDto>> QueueService::GetBrokerAddressQueuesPage(const Context& ctx, const std::string& broker,
                                                                     const std::string& address, const QueueFilter& f,
                                                                     std::optional<int64_t> page,
                                                                     std::optional<int64_t> per_page) {
  if (f.not_empty || f.only_enabled || f.only_durable || f.has_consumers) {
    ZEVU_ASSIGN_OR_RETURN(auto all, GetAllBrokerAddressQueues(ctx, broker, address, f));
    return Paginate(std::move(all), page, per_page);
  }
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressQueueNames(ctx, rt, address));
  auto favorites = LoadFavorites(ctx);
  std::vector<std::string> kept;
  for (const auto& n : names) {
    if (f.search && !ContainsFold(n, *f.search)) continue;
    if (f.only_favorites && !FavoriteFlag(favorites, broker, n, "QUEUE")) continue;
    kept.push_back(n);
  }
  std::sort(kept.begin(), kept.end());
  Page<std::string> names_page = Paginate(std::move(kept), page, per_page);
  Page<api::QueueDto> out;
  out.page_count = names_page.page_count;
  if (names_page.items.empty()) return out;
  std::map<std::string, std::string> wanted;
  for (const auto& n : names_page.items) wanted[n] = address;
  ZEVU_ASSIGN_OR_RETURN(auto attrs,
                        brokers_->ReadQueuesAttributes(ctx, rt, wanted,
                                                       {"ID", "MessageCount", "PersistentSize", "ConsumerCount",
                                                        "RoutingType", "Durable", "Enabled", "Paused"}));
  static const AttributeMap kNone;
  for (const auto& n : names_page.items) {
    auto it = attrs.find(n);
    const AttributeMap& a = it == attrs.end() ? kNone : it->second;
    api::QueueDto d;
    if (int64_t id = Int64FromAny(GetMapValue(a, {"ID", "Id", "id"})); id != 0) d.id = id;
    d.messageCount = Int64FromAny(GetMapValue(a, {"MessageCount", "messageCount"}));
    d.size = Int64FromAny(GetMapValue(a, {"PersistentSize", "persistentSize"}));
    d.consumerCount = Int64FromAny(GetMapValue(a, {"ConsumerCount", "consumerCount"}));
    d.routingType = RoutingTypeOf(GetMapValue(a, {"RoutingType", "routingType"}));
    d.durable = FlagFromAny(GetMapValue(a, {"Durable", "durable"}));
    d.enabled = FlagFromAny(GetMapValue(a, {"Enabled", "enabled"}));
    d.paused = FlagFromAny(GetMapValue(a, {"Paused", "paused"}));
    d.isFavorite = FavoriteFlag(favorites, broker, n, "QUEUE");
    d.address = address;
    d.name = n;
    out.items.push_back(std::move(d));
  }
  return out;
}

Result<std::optional<std::map<std::string, std::string>>> QueueService::GetQueueConfiguration(
    const Context& ctx, const std::string& broker, const std::string& address, const std::string& queue) {
  // Read from the queue's own attributes: asking the broker's updateQueue
  // for the configuration would write the queue.
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto mbean, brokers_->LookupQueueMBean(ctx, rt, address, queue));
  ZEVU_ASSIGN_OR_RETURN(auto attrs,
                        rt.api.ReadAllAttributes(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean));
  std::map<std::string, std::string> out;
  for (const auto& [attribute, key] : kConfigAttributes) {
    auto it = attrs.find(std::string(attribute));
    if (it == attrs.end() || it->second.is_null()) continue;
    out[std::string(key)] = TextForm(it->second);
  }
  return std::optional<std::map<std::string, std::string>>(std::move(out));
}

Result<std::optional<std::map<std::string, std::string>>> QueueService::UpdateQueue(
    const Context& ctx, const std::string& broker, const std::string& queue,
    std::map<std::string, std::string> members) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  members.try_emplace("name", queue);
  Value::Object o;
  for (const auto& [k, v] : members) o.emplace_back(k, Value(v));  // ascending key order
  // The broker has several updateQueue operations: the one taking the
  // configuration as JSON text is named by its signature.
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "updateQueue(java.lang.String)",
                                                     {Value(Encode(Value::MakeObject(o)))}));
  return DecodeConfiguration(v);
}

Result<api::QueueConfigReviewDto> QueueService::GetQueueConfigurationReview(const Context& ctx,
                                                                            const std::string& broker,
                                                                            const std::string& address,
                                                                            const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  const std::string& a = address;
  const std::string& q = queue;
  ZEVU_ASSIGN_OR_RETURN(auto count, QueueValue(ctx, rt, a, q, {"MessageCount", "messageCount"}, "getMessageCount"));
  ZEVU_ASSIGN_OR_RETURN(auto size,
                        QueueValue(ctx, rt, a, q, {"PersistentSize", "persistentSize"}, "getPersistentSize"));
  ZEVU_ASSIGN_OR_RETURN(auto consumers,
                        QueueValue(ctx, rt, a, q, {"ConsumerCount", "consumerCount"}, "getConsumerCount"));
  ZEVU_ASSIGN_OR_RETURN(auto routing, QueueValue(ctx, rt, a, q, {"RoutingType", "routingType"}, "getRoutingType"));
  ZEVU_ASSIGN_OR_RETURN(auto durable, QueueValue(ctx, rt, a, q, {"Durable", "durable"}, "isDurable"));
  ZEVU_ASSIGN_OR_RETURN(auto user, QueueValue(ctx, rt, a, q, {"User", "user"}, "getUser"));
  ZEVU_ASSIGN_OR_RETURN(auto age,
                        QueueValue(ctx, rt, a, q, {"FirstMessageAge", "firstMessageAge"}, "getFirstMessageAge"));
  ZEVU_ASSIGN_OR_RETURN(auto exclusive, QueueValue(ctx, rt, a, q, {"Exclusive", "exclusive"}, "isExclusive"));
  ZEVU_ASSIGN_OR_RETURN(auto ring, QueueValue(ctx, rt, a, q, {"RingSize", "ringSize"}, "getRingSize"));
  api::QueueConfigReviewDto r;
  r.id = QueueId(ctx, rt, a, q);
  r.messageCount = Int64FromAny(count);
  r.size = Int64FromAny(size);
  r.consumerCount = Int64FromAny(consumers);
  r.ringSize = Int64FromAny(ring);
  r.routingType = RoutingTypeOf(routing);
  r.durable = FlagFromAny(durable);
  r.exclusive = FlagFromAny(exclusive);
  if (!user.is_null()) {
    if (std::string u = TextForm(user); !u.empty()) r.user = u;
  }
  // An empty queue has no first message; neither has a queue whose broker
  // gives no age.
  if (*r.messageCount > 0 && !age.is_null()) {
    if (auto t = ToTimePtrAgeMillis(Int64FromAny(age))) r.firstMessageSent = LocalTime(*t);
  }
  return r;
}

Status QueueService::CreateQueue(const Context& ctx, const std::string& broker, const std::string& address,
                                 const std::string& queue, const std::string& routing_type,
                                 const CreateQueueOptions& o) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(
      auto v,
      brokers_->ExecBroker(ctx, rt,
                           "createQueue(java.lang.String,java.lang.String,java.lang.String,java.lang.String,boolean,"
                           "int,boolean,boolean,boolean,int,java.lang.String,boolean,java.lang.String,boolean,int,"
                           "long,boolean,long,long,boolean)",
                           {Value(address),
                            Value(routing_type),
                            Value(queue),
                            Value(o.filter),
                            Value(o.durable),
                            Value(o.maxConsumers),
                            Value(o.purgeOnNoConsumers),
                            Value(o.exclusive),
                            Value(o.groupRebalance),
                            Value(o.groupBuckets),
                            Value(o.groupFirstKey),
                            Value(o.lastValue),
                            Value(o.lastValueKey),
                            Value(o.nonDestructive),
                            Value(o.consumersBeforeDispatch),
                            Value(o.delayBeforeDispatch),
                            Value(o.autoDelete),
                            Value(o.autoDeleteDelay),
                            Value(o.autoDeleteMessageCount),
                            Value(false)}));
  (void)v;
  return {};
}

Result<int64_t> QueueService::PurgeQueue(const Context& ctx, const std::string& broker, const std::string& address,
                                         const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecQueue(ctx, rt, address, queue, "removeAllMessages", {}));
  return Int64FromAny(v);
}

Status QueueService::QueueOperation(const Context& ctx, const std::string& broker, const std::string& address,
                                    const std::string& queue, const std::string& operation) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecQueue(ctx, rt, address, queue, operation, {}));
  (void)v;
  return {};
}

Status QueueService::DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue,
                                 bool remove_consumers) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  auto r =
      brokers_->ExecBroker(ctx, rt, "destroyQueue(java.lang.String,boolean)", {Value(queue), Value(remove_consumers)});
  if (!r) {
    const std::string& text = r.error().message();
    if (text.find("Operation destroyQueue") == std::string::npos || text.find("is overloaded") == std::string::npos) {
      return Fail(r.error());
    }
    ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "destroyQueue(java.lang.String,java.lang.Boolean)",
                                                       {Value(queue), Value(remove_consumers)}));
    (void)v;
  }
  if (favorites_) (void)favorites_->DeleteResource(ctx, queue, broker, "ARTEMIS", "QUEUE");
  return {};
}

}  // namespace zevu::artemis
