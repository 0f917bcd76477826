/*
 * Answers reads and carries out changes for one broker, found by name in the storage and reached
 * through the management interface, or over AMQP for the connection check, the demo consumer and
 * changes of bindings. A list read finds the record, fetches the rows, filters and converts them,
 * moves favourites to the front where they apply and cuts the page last, so that the page count is
 * that of the filtered list. The service keeps no fetched rows of its own between calls. Failures
 * of the favourites or of the demo consumer are logged and the read goes on without them.
 */
#include "libs/brokers/rabbitmq/service.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "libs/brokers/rabbitmq/errors.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/json/local_time.h"
#include "libs/core/favorite/service.h"

namespace zevu::rabbitmq {
namespace {

constexpr std::string_view kFamily = "RABBITMQ";
constexpr std::string_view kFavoriteQueue = "QUEUE";
constexpr std::string_view kSeparator = "|";

// Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for a
// negative value, which a plain char above 127 can be; a letter of several UTF-8 bytes is not
// folded as a letter.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An empty part is found in every text, so callers that mean "no filter" by an empty string test
// for that before they call.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A broker record without a vhost means the default one, "/". The name is resolved at each use and
// the stored record keeps its empty field, so code that compares or sends a vhost must go through
// here.
std::string VhostOf(const RabbitBroker& b) { return b.Vhost.empty() ? "/" : b.Vhost; }

// Moves the rows of one page out of the list and sets pages to the page count. Should RangeOfPage
// give first 20 and end 40, rows 20 to 39 are returned and the others are dropped with the list.
// It relies on first and end lying within the list, as the iterators are not checked.
template <class T>
std::vector<T> Cut(std::vector<T> items, const PageQuery& q, int64_t& pages) {
  const duration::PageRange r = duration::RangeOfPage(items.size(), q.page, q.per_page);
  pages = r.pages;
  return std::vector<T>(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.first)),
                        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(r.end)));
}

// Goes through milliseconds and LocalTimeFromMillis, the same path a connection's connected_at
// takes, so demo rows carry timestamps made like the real ones.
api::Timestamp Now() {
  auto now = std::chrono::system_clock::now();
  return json::LocalTimeFromMillis(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

// RFC 3339; "YYYY-MM-DD HH:MM:SS" in UTC; the same with "T", trimmed.
std::optional<api::Timestamp> ReadIdleSince(const std::string& text) {
  // The forms are tried from the strictest to the loosest, and the first that parses wins. Text
  // that fits none gives nullopt, which leaves the field of the DTO unset instead of failing the
  // whole list.
  if (text.empty()) return std::nullopt;
  if (auto t = api::Timestamp::Parse(text)) return *t;
  // "YYYY-MM-DD HH:MM:SS" has 19 characters with the blank at index 10. Replacing it by "T" and
  // adding "Z" turns it into an RFC 3339 time in UTC that Parse can read.
  if (text.size() == 19 && text[10] == ' ') {
    std::string s = text;
    s[10] = 'T';
    if (auto t = api::Timestamp::Parse(s + "Z")) return *t;
  }
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  // For text made of blanks alone both searches give npos, and substr from npos would throw, so
  // this test has to stay before the cut.
  if (b == std::string::npos) return std::nullopt;
  std::string trimmed = text.substr(b, e - b + 1);
  if (trimmed.size() == 19 && trimmed[10] == 'T') {
    if (auto t = api::Timestamp::Parse(trimmed + "Z")) return *t;
  }
  return std::nullopt;
}

// The separator goes in once out holds something, not by position: pieces "a" and "b" with "|"
// give "a|b", while an empty first piece adds neither text nor separator. An empty list gives an
// empty string, which is why callers test the list first when they want the field left unset.
template <class T>
std::string Join(const std::vector<T>& items, std::string_view sep, auto&& text) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += sep;
    out += text(i);
  }
  return out;
}

// Absent arguments become an empty map, so the DTO field is set either way and readers need not
// tell "none" from "not reported".
std::map<std::string, json::Any> ToMap(const std::optional<Arguments>& a) {
  if (!a) return {};
  return {a->begin(), a->end()};
}

// ---- demo rows ----

constexpr std::string_view kDemoClient = "10.0.0.5";
constexpr std::string_view kDemoServer = "10.0.0.10";
constexpr std::string_view kDemoNode = "rabbit@demo-host";
constexpr int kDemoRows = 6;

// The one source of the demo connection's name, in the form "client:port -> server:port". The demo
// channel builds its own name and its connection details from it, so the two demo lists refer to
// the same connection.
std::string DemoConnectionName() {
  return std::string(kDemoClient) + ":51860 -> " + std::string(kDemoServer) + ":5672";
}

// Fills one row from constants without asking a broker, then repeats it kDemoRows times. The rows
// are identical, names included, so nothing may use the name as a unique key here.
std::vector<api::RabbitConnectionDto> DemoConnections() {
  api::RabbitConnectionDto c;
  c.name = DemoConnectionName();
  c.host = std::string(kDemoServer);
  c.peerHost = std::string(kDemoClient);
  c.peerPort = 51860;
  c.authMechanism = "PLAIN";
  c.protocol = "AMQP 0-9-1";
  c.type = "network";
  c.state = "running";
  c.node = std::string(kDemoNode);
  c.user = "admin";
  c.actionUser = "admin";
  c.frameMax = 131072;
  c.channelMax = 2047;
  c.channels = 1;
  c.timeout = 60;
  c.creation = Now();
  return std::vector<api::RabbitConnectionDto>(kDemoRows, c);
}

// The name is the connection's name with " (1)" behind it, the number being that of the channel,
// and the connection details repeat the client's host and port from the demo connection.
std::vector<api::RabbitChannelDto> DemoChannels() {
  api::RabbitChannelDto c;
  c.name = DemoConnectionName() + " (1)";
  c.number = 1;
  c.consumerCount = 0;
  c.confirm = false;
  c.transactional = false;
  c.state = "running";
  c.node = std::string(kDemoNode);
  c.user = "admin";
  c.actionUser = "admin";
  c.idleSince = Now();
  c.connectionDetails = std::map<std::string, json::Any>{{"name", json::Any(DemoConnectionName())},
                                                         {"peer_host", json::Any(std::string(kDemoClient))},
                                                         {"peer_port", json::Any(51860)}};
  return std::vector<api::RabbitChannelDto>(kDemoRows, c);
}

api::RabbitConnectionDto ConnectionToDto(const RabbitConnection& c) {
  api::RabbitConnectionDto d;
  d.actionUser = c.action_user;
  d.authMechanism = c.auth_mechanism;
  d.channelMax = c.channel_max;
  d.channels = c.channels;
  // A connection without connected_at counts as 0 milliseconds, so creation shows the start of the
  // Unix epoch and is not left unset.
  d.creation = json::LocalTimeFromMillis(c.connected_at.value_or(0));
  d.frameMax = c.frame_max;
  d.host = c.host;
  d.name = c.name;
  d.node = c.node;
  d.peerHost = c.peer_host;
  d.peerPort = c.peer_port;
  d.port = c.port;
  d.protocol = c.protocol;
  d.state = c.state;
  d.timeout = c.timeout;
  d.type = c.type;
  d.user = c.user;
  return d;
}

// Channel and queue details stay unset when the broker did not report them; ConsumerMatches relies
// on that and tests each part before it reads a name from it.
api::RabbitConsumerDto ConsumerToDto(const RabbitConsumer& c) {
  api::RabbitConsumerDto d;
  d.ackRequired = c.ack_required;
  d.active = c.active;
  d.activityStatus = c.activity_status;
  if (c.channel_details) {
    const auto& ch = *c.channel_details;
    api::ChannelDetailsDto cd;
    cd.connectionName = ch.connection_name;
    cd.name = ch.name;
    cd.node = ch.node;
    cd.number = ch.number;
    cd.peerHost = ch.peer_host;
    cd.peerPort = ch.peer_port;
    // The DTO holds the user as a map, so the plain name is wrapped as {"name": user}. An empty
    // user leaves the field unset, whereas the vhost of the queue below is wrapped even when it is
    // empty.
    if (!ch.user.empty()) cd.user = std::map<std::string, json::Any>{{"name", json::Any(ch.user)}};
    d.channelDetails = std::move(cd);
  }
  d.consumerTag = c.consumer_tag;
  d.consumerTimeout = c.consumer_timeout;
  d.exclusive = c.exclusive;
  d.prefetchCount = c.prefetch_count;
  if (c.queue) {
    api::QueueDetailsDto q;
    q.name = c.queue->name;
    q.vhost = std::map<std::string, json::Any>{{"name", json::Any(c.queue->vhost)}};
    d.queueDetails = std::move(q);
  }
  return d;
}

// Expects search in lower case already, since only the fields are folded here: "ord" finds a queue
// named "Orders", while "Ord" would find nothing. A hit in the consumer tag, the connection name,
// the channel name or the queue name is enough.
bool ConsumerMatches(const api::RabbitConsumerDto& c, const std::string& search) {
  auto has = [&](const std::optional<std::string>& s) { return s && Contains(Lower(*s), search); };
  if (has(c.consumerTag)) return true;
  if (c.channelDetails && (has(c.channelDetails->connectionName) || has(c.channelDetails->name))) return true;
  return c.queueDetails && has(c.queueDetails->name);
}

api::RabbitQueueReviewDto QueueToReview(const RabbitQueue& q) {
  api::RabbitQueueReviewDto d;
  d.consumersCount = q.consumers;
  d.durable = q.durable;
  d.exclusive = q.exclusive;
  if (!q.idle_since.empty()) {
    // A time that Parse cannot read leaves lastMessageSent unset; the review is still returned
    // with its counters.
    if (auto t = api::Timestamp::Parse(q.idle_since)) d.lastMessageSent = *t;
  }
  d.memory = q.memory;
  d.messagesCount = q.messages;
  d.messagesReady = q.messages_ready;
  d.messagesUnacknowledged = q.messages_unacknowledged;
  d.name = q.name;
  d.type = q.type;
  return d;
}

// Empty strings leave their field unset. A binding from the default exchange, whose name is empty,
// therefore has no source in the result, while ExchangeBindingToDto hands the empty string on as
// it is.
api::RabbitQueueBindingDto QueueBindingToDto(const RabbitBinding& b) {
  api::RabbitQueueBindingDto d;
  auto set = [](std::optional<std::string>& f, const std::string& v) {
    if (!v.empty()) f = v;
  };
  set(d.destination, b.destination);
  set(d.destinationType, b.destination_type);
  set(d.propertiesKey, b.properties_key);
  set(d.routingKey, b.routing_key);
  set(d.source, b.source);
  set(d.vhost, b.vhost);
  return d;
}

api::RabbitExchangeBindingDto ExchangeBindingToDto(const RabbitBinding& b) {
  api::RabbitExchangeBindingDto d;
  d.destination = b.destination;
  d.destinationType = b.destination_type;
  d.propertiesKey = b.properties_key;
  d.routingKey = b.routing_key;
  d.source = b.source;
  return d;
}

// Favourites first (marked), then the rest; with `only` the favourites
// alone. Without favourite names (no service, or it failed) nothing
// changes.
template <class T>
std::vector<T> ApplyFavorites(std::vector<T> items, const std::optional<std::vector<std::string>>& names, bool only) {
  // No names at all means the favourites are unknown, so even with only set the list comes back
  // whole. This differs from an empty list of names below, which means there are none.
  if (!names) return items;
  // Known to have no favourites: with only set the answer is empty, otherwise the rows pass
  // through untouched.
  if (names->empty()) return only ? std::vector<T>{} : items;
  // A set makes the test per row cheap. Both groups keep the order the rows came in: rows a, b, c,
  // d with favourites d and b come out as b, d, a, c, not in the order of the names.
  const std::set<std::string> set(names->begin(), names->end());
  std::vector<T> fav, rest;
  for (auto& i : items) {
    // The mark has to be set before the move, because i is not to be read once it has gone into
    // one of the two groups.
    if (i.name && set.contains(*i.name)) {
      i.favorite = true;
      fav.push_back(std::move(i));
    } else {
      rest.push_back(std::move(i));
    }
  }
  if (!only) fav.insert(fav.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return fav;
}

// The queue arguments of a creation request: each filled optional field
// under its broker name, then each extra row's "value" under its key (an
// extra row names an argument the form has no field for, or replaces one;
// the type is the chosen one, never a row's).
json::Any::Object QueueArguments(const api::RabbitCreateQueueRequest& r) {
  // The result is a sequence of pairs, filled by appending, so it does not stop a key from being
  // added twice; the loop over the extra rows takes care of that itself.
  json::Any::Object out;
  // Only presence counts for numbers, so a zero is sent as a real value: xMessageTtl 0 becomes
  // "x-message-ttl": 0. The text helper below, in contrast, treats an empty string as not filled
  // in.
  auto number = [&](const char* key, const std::optional<int64_t>& v) {
    if (v) out.emplace_back(key, json::Any(*v));
  };
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v && !v->empty()) out.emplace_back(key, json::Any(*v));
  };
  number("x-message-ttl", r.xMessageTtl);
  number("x-expires", r.xExpires);
  number("x-max-length", r.xMaxLength);
  number("x-max-length-bytes", r.xMaxLengthBytes);
  text("x-overflow", r.xOverflow);
  text("x-dead-letter-exchange", r.xDeadLetterExchange);
  text("x-dead-letter-routing-key", r.xDeadLetterRoutingKey);
  number("x-max-priority", r.xMaxPriority);
  if (r.xSingleActiveConsumer) out.emplace_back("x-single-active-consumer", json::Any(*r.xSingleActiveConsumer));
  number("x-quorum-initial-group-size", r.xQuorumInitialGroupSize);
  text("x-queue-leader-locator", r.xQueueLeaderLocator);
  number("x-delivery-limit", r.xDeliveryLimit);
  text("x-max-age", r.xMaxAge);
  number("x-stream-max-segment-size-bytes", r.xStreamMaxSegmentSizeBytes);
  number("x-stream-filter-size-bytes", r.xStreamFilterSizeBytes);
  number("x-initial-cluster-size", r.xInitialClusterSize);
  if (r.properties) {
    for (const auto& [key, row] : *r.properties) {
      auto v = row.find("value");
      // Rows without a key or without a "value" entry are passed over silently. "x-queue-type" is
      // passed over too, because CreateQueue sends the type on its own in queue_type.
      if (key.empty() || key == "x-queue-type" || v == row.end()) continue;
      // Removes the form's entry before the row's is added, so the key appears once. With
      // xMaxLength 100 and a row "x-max-length" of value 500, the 100 is erased and 500 is
      // appended at the end.
      std::erase_if(out, [&](const auto& a) { return a.first == key; });
      out.emplace_back(key, v->second);
    }
  }
  return out;
}

}  // namespace

// ---- conversions ----

api::RabbitBrokerReviewDto ReviewFrom(const ApiOverview& o, const RabbitNode& n, const std::string& vhost) {
  // Joins two sources: node name, uptime, disk, memory, churn counters and applications come from
  // the node, while product, cluster, totals, listeners and contexts come from the broker's
  // overview.
  api::RabbitBrokerReviewDto r;
  r.node = n.name;
  r.uptimeInMillis = n.uptime;
  r.running = n.running;
  r.diskFree = n.disk_free;
  r.diskFreeLimit = n.disk_free_limit;
  r.memUsed = n.mem_used;
  r.memLimit = n.mem_limit;
  r.connectionCreated = n.connection_created;
  r.connectionClosed = n.connection_closed;
  r.channelCreated = n.channel_created;
  r.channelClosed = n.channel_closed;
  r.queueDeclared = n.queue_declared;
  r.queueCreated = n.queue_created;
  r.queueDeleted = n.queue_deleted;
  if (!n.applications.empty()) {
    // Each application becomes "name:version", with "|" between two of them. Without applications
    // the field stays unset and is not an empty string.
    r.applications = Join(n.applications, kSeparator, [](const auto& a) { return a.name + ":" + a.version; });
  }
  r.productName = o.product_name;
  r.rabbitmqVersion = o.rabbitmq_version;
  r.clusterName = o.cluster_name;
  std::vector<std::string> types;
  for (const auto& t : o.exchange_types) {
    // Types that are listed but not enabled are left out; if none is enabled, exchangeTypes stays
    // unset.
    if (t.enabled) types.push_back(t.name);
  }
  if (!types.empty()) r.exchangeTypes = Join(types, kSeparator, [](const std::string& s) { return s; });
  // Totals the broker did not send leave their fields unset, so a reader can tell "unknown" from a
  // real count of 0. The same holds for the message totals below.
  if (o.object_totals) {
    r.queues = o.object_totals->queues;
    r.connections = o.object_totals->connections;
    r.consumers = o.object_totals->consumers;
    r.exchanges = o.object_totals->exchanges;
  }
  if (o.queue_totals) {
    r.messages = o.queue_totals->messages;
    r.messagesReady = o.queue_totals->messages_ready;
    r.messagesUnacknowledged = o.queue_totals->messages_unacknowledged;
  }
  if (!o.listeners.empty()) {
    // Listeners "amqp" on 5672 and "http" on 15672 become "amqp:5672|http:15672".
    r.listeners =
        Join(o.listeners, kSeparator, [](const auto& l) { return l.protocol + ":" + std::to_string(l.port); });
  }
  if (!o.contexts.empty()) {
    r.contexts =
        Join(o.contexts, kSeparator, [](const auto& c) { return c.description + ":" + std::to_string(c.port); });
  }
  r.vhost = vhost;
  return r;
}

api::RabbitBrokerConfigurationDto ConfigFrom(const ApiOverview& o, const RabbitNode& n) {
  api::RabbitBrokerConfigurationDto c;
  c.erlangFullVersion = o.erlang_full_version;
  c.erlangVersion = o.erlang_version;
  c.managementVersion = o.management_version;
  c.rabbitmqVersion = o.rabbitmq_version;
  c.statisticsDbEventQueue = o.statistics_db_event_queue;
  c.dbDir = n.db_dir;
  c.diskFreeAlarm = n.disk_free_alarm;
  c.diskFreeLimit = n.disk_free_limit;
  if (!n.enabled_plugins.empty()) {
    // Plugins are joined with ";", not with the "|" that the lists of the broker review use, so a
    // reader has to split the two differently.
    c.enabledPlugins = Join(n.enabled_plugins, ";", [](const std::string& s) { return s; });
  }
  c.fdTotal = n.fd_total;
  c.memAlarm = n.mem_alarm;
  c.memLimit = n.mem_limit;
  c.mnesiaDiskTxCount = n.mnesia_disk_tx_count;
  c.mnesiaRamTxCount = n.mnesia_ram_tx_count;
  c.procTotal = n.proc_total;
  c.ratesMode = n.rates_mode;
  c.socketsTotal = n.sockets_total;
  return c;
}

api::RabbitQueueDto QueueToDto(const RabbitQueue& q) {
  api::RabbitQueueDto d;
  d.arguments = ToMap(q.arguments);
  // The broker's fractions become whole percentages, cut off and not rounded: 0.756 times 100 is
  // 75.6, which is stored as 75.
  d.consumerCapacity = static_cast<int64_t>(q.consumer_capacity * 100.0);
  d.consumerUtilization = static_cast<int64_t>(q.consumer_utilisation * 100.0);
  d.consumersCount = q.consumers;
  d.durable = q.durable;
  // Conversion knows nothing of favourites; ApplyFavorites sets the mark afterwards on the rows
  // whose name is in the list.
  d.favorite = false;
  d.messagesCount = q.messages;
  d.name = q.name;
  d.node = q.node;
  d.state = q.state;
  // The type is compared in upper case, so "quorum" from the broker matches the constant. An empty
  // or unknown type ends up as classic, so a new kind of queue needs its own branch here.
  const std::string type = Upper(q.type);
  d.type = type == api::RabbitQueueType::kQuorum   ? api::RabbitQueueType(api::RabbitQueueType::kQuorum)
           : type == api::RabbitQueueType::kStream ? api::RabbitQueueType(api::RabbitQueueType::kStream)
                                                   : api::RabbitQueueType(api::RabbitQueueType::kClassic);
  return d;
}

api::RabbitChannelDto ChannelToDto(const RabbitChannel& c) {
  api::RabbitChannelDto d;
  d.actionUser = c.action_user;
  d.confirm = c.confirm;
  d.connectionDetails = ToMap(c.connection_details);
  d.consumerCount = c.consumer_count;
  // An idle time in none of the forms ReadIdleSince knows leaves the field unset, just as a
  // missing one does.
  if (c.idle_since) d.idleSince = ReadIdleSince(*c.idle_since);
  d.name = c.name;
  d.node = c.node;
  d.number = c.number;
  d.state = c.state;
  d.transactional = c.transactional;
  d.user = c.user;
  return d;
}

api::RabbitExchangeDto ExchangeToDto(const RabbitExchange& x) {
  api::RabbitExchangeDto d;
  d.arguments = ToMap(x.arguments);
  d.autoDelete = x.auto_delete;
  // In AMQP the default exchange is the one with the empty name, so the name alone decides this
  // flag.
  d.defaultExchange = x.name.empty();
  d.durable = x.durable;
  d.favorite = false;
  d.internal = x.internal;
  d.name = x.name;
  d.type = x.type;
  // The first user found wins: the exchange's own user, then the one who performed the action.
  // Without either, an exchange with no name or one starting with "amq.", such as "amq.topic", is
  // shown as "rmq-internal", and the rest get an empty user.
  if (!x.user.empty()) {
    d.user = x.user;
  } else if (!x.user_who_performed_action.empty()) {
    d.user = x.user_who_performed_action;
  } else {
    d.user = x.name.empty() || x.name.starts_with("amq.") ? "rmq-internal" : "";
  }
  return d;
}

// First looks in the channel's name, which starts with that of its connection: "X (1)" contains
// "X". The match is by substring, so part of a connection name also hits, and an empty connection
// hits each channel that has a name.
bool ChannelOfConnection(const api::RabbitChannelDto& c, const std::string& connection) {
  if (c.name && Contains(*c.name, connection)) return true;
  if (!c.connectionDetails) return false;
  // Falls back to the name in the connection details. These are free JSON, so the kind is checked
  // before as_string reads the value; a name of another kind counts as no match.
  auto it = c.connectionDetails->find("name");
  return it != c.connectionDetails->end() && it->second.kind() == json::Any::Kind::kString &&
         Contains(it->second.as_string(), connection);
}

// ---- the service ----

struct Service::Overview {
  // The overview and the node belong together: node is the entry of the node list whose name
  // equals overview.node.
  ApiOverview overview;
  RabbitNode node;
};

// Storage, management and amqp are used without a null check and must be set. Favorites may be
// null, and its users test for that first.
Service::Service(Deps deps)
    : storage_(std::move(deps.storage)),
      management_(std::move(deps.management)),
      amqp_(std::move(deps.amqp)),
      favorites_(std::move(deps.favorites)),
      logger_(std::move(deps.logger)) {}

// The first step of the calls that take a broker's name: an unknown name ends them with the
// storage's error before anything is sent to a broker.
Result<Service::Record> Service::Find(const std::string& broker) const {
  return storage_->GetBrokerByNameOrError(broker);
}

// Replaces the stored brokers and returns the names that are gone. With A and B held and B and C
// given, the result is A. Brokers are compared by name alone, so one whose settings changed under
// the same name is not reported.
std::vector<std::string> Service::UpdateBrokers(std::vector<RabbitBroker> brokers) {
  std::set<std::string> fresh;
  for (const auto& b : brokers) fresh.insert(b.Name);
  std::vector<std::string> dropped;
  for (const auto& held : storage_->GetBrokers()) {
    if (!fresh.contains(held->Name)) dropped.push_back(held->Name);
  }
  // Has to come last: the names were taken from brokers before it is moved away, and the loop
  // above needs the old list still in the storage.
  storage_->UpdateBrokers(std::move(brokers));
  return dropped;
}

// Takes the record itself and not a name, so a broker that is not in the storage can be tested.
// Both ways in must work; AMQP is tried first, and when it fails the management interface is not
// asked. The wrapping text tells the caller which of the two refused.
Status Service::Verify(const Context& ctx, const RabbitBroker& b) {
  logger_.Debug("verifying rabbitmq broker", {log::F("broker", b.Name)});
  if (Status st = amqp_->Check(ctx, ResolveConnectionParams(b)); !st) {
    return Fail(Wrap("failed to connect via AMQP", st.error()));
  }
  // Only success matters here; the overview that was read is thrown away.
  if (auto o = management_->GetOverview(ctx, EndpointOf(b)); !o) {
    return Fail(Wrap("failed to access management API", o.error()));
  }
  logger_.Debug("rabbitmq broker verified successfully", {log::F("broker", b.Name)});
  return {};
}

// Needs two answers, since the overview names its node but the node's figures are in the node
// list. A failure of either request ends the call with that error.
Result<Service::Overview> Service::ReadOverview(const Context& ctx, const RabbitBroker& b) {
  const Endpoint e = EndpointOf(b);
  ZEVU_ASSIGN_OR_RETURN(ApiOverview o, management_->GetOverview(ctx, e));
  ZEVU_ASSIGN_OR_RETURN(std::vector<RabbitNode> nodes, management_->GetAllNodes(ctx, e));
  for (auto& n : nodes) {
    // Moving o is fine here because the comparison is done and the function returns at once; the
    // message after the loop reads o.node only when nothing was moved.
    if (n.name == o.node) return Overview{.overview = std::move(o), .node = std::move(n)};
  }
  // The text names the node that was looked for, and kErrNodeNotFound goes along as the inner
  // error.
  return Fail(Error("node not found: " + o.node, Error(kErrNodeNotFound)));
}

Result<api::RabbitBrokerReviewDto> Service::GetBrokerReview(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(Overview o, ReadOverview(ctx, *b));
  // The vhost goes in as resolved by VhostOf, so a broker stored without one shows "/".
  return ReviewFrom(o.overview, o.node, VhostOf(*b));
}

Result<api::RabbitBrokerConfigurationDto> Service::GetBrokerConfig(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(Overview o, ReadOverview(ctx, *b));
  return ConfigFrom(o.overview, o.node);
}

Result<std::vector<std::string>> Service::GetAllQueueNames(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  auto queues = management_->GetAllQueues(ctx, EndpointOf(*b), VhostOf(*b));
  if (!queues) return Fail(Wrap("get queues", queues.error()));
  std::vector<std::string> names;
  names.reserve(queues->size());
  // The names are moved out of the records, which are not used again after this loop.
  for (auto& q : *queues) names.push_back(std::move(q.name));
  return names;
}

// ---- connections, channels, consumers ----

Result<api::RabbitConnectionsResponseDto> Service::GetConnections(const Context& ctx, const std::string& broker,
                                                                  const PageQuery& q, bool stub) {
  api::RabbitConnectionsResponseDto out;
  std::vector<api::RabbitConnectionDto> rows;
  // The demo answer comes before Find, so the broker's name is not looked up. Search, page and
  // page size are ignored and the demo rows form one page.
  if (stub) {
    out.connections = DemoConnections();
    out.pageCount = 1;
    return out;
  }
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  auto all = management_->GetConnections(ctx, EndpointOf(*b));
  if (!all) return Fail(Wrap("get connections", all.error()));
  const std::string vhost = VhostOf(*b);
  const std::string search = q.search.value_or("");
  for (const auto& c : *all) {
    // The request above names no vhost, so connections of other vhosts are dropped here; the
    // channel and consumer requests pass the vhost along instead.
    if (c.vhost != vhost) continue;
    // The search must equal the whole name, case included. Queues and exchanges are searched by
    // part of the name without regard to case.
    if (!search.empty() && c.name != search) continue;
    rows.push_back(ConnectionToDto(c));
  }
  // The count when no cutting is asked for: 0 without rows, otherwise 1. Cut overwrites it as soon
  // as a page or a page size is given.
  int64_t pages = rows.empty() ? 0 : 1;
  // Without a page or its size the whole list is the one page.
  if (q.page || q.per_page) rows = Cut(std::move(rows), q, pages);
  out.connections = std::move(rows);
  out.pageCount = pages;
  return out;
}

Status Service::CloseConnection(const Context& ctx, const std::string& broker, const std::string& connection) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  return management_->CloseConnection(ctx, EndpointOf(*b), connection);
}

Result<api::RabbitChannelsResponseDto> Service::GetChannels(const Context& ctx, const std::string& broker,
                                                            const PageQuery& q, bool stub,
                                                            const std::string& connection) {
  std::vector<api::RabbitChannelDto> rows;
  // Demo rows skip the broker lookup and both filters but, unlike the demo connections, still pass
  // through Cut below, so page and size apply to them.
  if (stub) {
    rows = DemoChannels();
  } else {
    ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
    auto all = management_->GetChannels(ctx, EndpointOf(*b), VhostOf(*b));
    if (!all) return Fail(Wrap("get channels", all.error()));
    const std::string search = q.search.value_or("");
    for (const auto& c : *all) {
      if (!search.empty() && c.name != search) continue;
      // Converted before the connection filter because ChannelOfConnection reads the DTO. The
      // search by exact name runs first, on the record, and saves the conversion of rows it drops.
      api::RabbitChannelDto d = ChannelToDto(c);
      if (!connection.empty() && !ChannelOfConnection(d, connection)) continue;
      rows.push_back(std::move(d));
    }
  }
  api::RabbitChannelsResponseDto out;
  int64_t pages = 0;
  out.channels = Cut(std::move(rows), q, pages);
  out.pageCount = pages;
  return out;
}

Result<api::RabbitConsumersResponseDto> Service::GetConsumers(const Context& ctx, const std::string& broker,
                                                              const PageQuery& q) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  auto all = management_->GetAllConsumers(ctx, EndpointOf(*b), VhostOf(*b));
  if (!all) return Fail(Wrap("get consumers", all.error()));
  // Lowered once here, as ConsumerMatches folds just the fields and expects a lower-case search.
  const std::string search = Lower(q.search.value_or(""));
  std::vector<api::RabbitConsumerDto> rows;
  for (const auto& c : *all) {
    api::RabbitConsumerDto d = ConsumerToDto(c);
    if (!search.empty() && !ConsumerMatches(d, search)) continue;
    rows.push_back(std::move(d));
  }
  api::RabbitConsumersResponseDto out;
  int64_t pages = 0;
  out.consumers = Cut(std::move(rows), q, pages);
  out.pageCount = pages;
  return out;
}

Result<std::vector<api::RabbitConsumerDto>> Service::GetConsumersByQueue(const Context& ctx, const std::string& broker,
                                                                         const std::string& queue, bool stub) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  const Endpoint e = EndpointOf(*b);
  const std::string vhost = VhostOf(*b);
  // Starts as an empty success so that the callback has something to assign to; fetched tells
  // whether that value is an actual answer or still this placeholder.
  Result<std::vector<RabbitConsumer>> all = std::vector<RabbitConsumer>{};
  bool fetched = false;
  if (stub && !queue.empty()) {
    // The list has to be read inside the callback, which is the time the demo consumer is held
    // for. The captured references stay valid because the result is used only after
    // WithDemoConsumer has returned.
    Status st = amqp_->WithDemoConsumer(ctx, ResolveConnectionParams(*b), std::string(kDemoConsumerTag), [&] {
      all = management_->GetAllConsumers(ctx, e, vhost);
      fetched = true;
    });
    // A failed demo consumer does not fail the call. If the callback had already run, its answer
    // is kept; if not, the plain request below takes its place.
    if (!st) {
      logger_.Warn("stub consumer creation failed, fetching without stub", {log::F("error", st.error().message())});
    }
  }
  if (!fetched) all = management_->GetAllConsumers(ctx, e, vhost);
  if (!all) return Fail(Wrap("get consumers", all.error()));
  std::vector<api::RabbitConsumerDto> out;
  for (const auto& c : *all) {
    // With stub the queue filter is off, so the consumers of the whole vhost are returned, the
    // demo one among them if it was read. Without stub, a consumer that reports no queue is
    // dropped.
    if (!stub && !(c.queue && c.queue->name == queue)) continue;
    out.push_back(ConsumerToDto(c));
  }
  return out;
}

// ---- queues ----

std::optional<std::vector<std::string>> Service::FavoriteNames(const Context& ctx, const std::string& broker,
                                                               std::string_view what) {
  // Nullopt means the favourites are unknown, through a missing service or a failed read, and an
  // empty list means this broker has none. ApplyFavorites treats the two differently, so they must
  // not be merged.
  if (!favorites_) return std::nullopt;
  auto list = favorites_->GetFavorites(ctx, std::string(kFamily), std::string(kFavoriteQueue));
  if (!list) {
    logger_.Warn("failed to get favorites for " + std::string(what), {log::F("error", list.error().message())});
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const auto& f : *list) {
    // The service is asked for the whole family, so entries of other brokers are dropped here; a
    // queue of the same name elsewhere would otherwise be marked too. The parameter what only
    // words the warning.
    if (f.brokerName && *f.brokerName == broker && f.resourceName) names.push_back(*f.resourceName);
  }
  return names;
}

Result<api::RabbitQueuesResponseDto> Service::GetQueues(const Context& ctx, const std::string& broker,
                                                        const QueueFilter& f) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  const std::string search = Lower(f.page.search.value_or(""));
  // Read before the choice of path below, because a single favourite on this broker already rules
  // out the broker's own paging: it might sit on a later page and has to come first.
  const auto favorites = FavoriteNames(ctx, broker, "queues");
  // Without a filter and a favourite to move first, the page is the
  // management interface's own: a long list is not read whole for one
  // page of it.
  const int64_t page = std::max<int64_t>(f.page.page.value_or(1), 1);
  // A missing size and one below 1 both give the default, and a page below 1 becomes 1 above: page
  // 0 with size 0 asks for the first page of default size.
  const int64_t asked = f.page.per_page.value_or(duration::kDefaultPageSize);
  const int64_t size = asked >= 1 ? asked : duration::kDefaultPageSize;
  // The page can come straight from the broker only if nothing would remove or reorder rows
  // afterwards. A size above kMaxManagementPage also takes the long way, through the whole list.
  if (search.empty() && !f.not_empty.value_or(false) && !f.only_durable.value_or(false) &&
      !f.only_favorites.value_or(false) && (!favorites || favorites->empty()) && size <= kMaxManagementPage) {
    if (auto cut = management_->GetQueuesPage(ctx, EndpointOf(*b), VhostOf(*b), page, size)) {
      api::RabbitQueuesResponseDto out;
      // Creates the list even when the page has no rows, so the answer carries an empty list and
      // not an unset field.
      out.queues.emplace();
      out.queues->reserve(cut->items.size());
      for (const auto& q : cut->items) out.queues->push_back(QueueToDto(q));
      out.pageCount = cut->page_count;
      return out;
    } else if (!cut.error().Is(kErrPageUnavailable)) {
      // A hung or failing interface is not asked again for the whole list.
      return Fail(Wrap("get queues", cut.error()));
    }
    // A page beyond the end, or an interface without paging: the whole list.
  }
  auto all = management_->GetAllQueues(ctx, EndpointOf(*b), VhostOf(*b));
  if (!all) return Fail(Wrap("get queues", all.error()));
  std::vector<api::RabbitQueueDto> rows;
  rows.reserve(all->size());
  for (const auto& q : *all) {
    if (!search.empty() && !Contains(Lower(q.name), search)) continue;
    // Tests the total of messages: with 0 ready and 3 unacknowledged the total is 3, and the queue
    // counts as not empty.
    if (f.not_empty.value_or(false) && q.messages == 0) continue;
    if (f.only_durable.value_or(false) && !q.durable) continue;
    rows.push_back(QueueToDto(q));
  }
  rows = ApplyFavorites(std::move(rows), favorites, f.only_favorites.value_or(false));
  api::RabbitQueuesResponseDto out;
  int64_t pages = 0;
  // Cut comes after the filters and the reordering, so the favourites fill the first pages and the
  // page count covers just the rows that passed.
  out.queues = Cut(std::move(rows), f.page, pages);
  out.pageCount = pages;
  return out;
}

Result<api::RabbitQueueReviewDto> Service::GetQueueReview(const Context& ctx, const std::string& broker,
                                                          const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(RabbitQueue q, management_->GetQueue(ctx, EndpointOf(*b), VhostOf(*b), queue));
  return QueueToReview(q);
}

// Hands out the raw record, for callers that need what the DTOs leave out, such as the effective
// policy and the delivery limit.
Result<RabbitQueue> Service::GetQueueRecord(const Context& ctx, const std::string& broker, const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  return management_->GetQueue(ctx, EndpointOf(*b), VhostOf(*b), queue);
}

// Does a single request and looks up no node, so unlike the review and the configuration it cannot
// end in kErrNodeNotFound.
Result<ApiOverview> Service::GetOverview(const Context& ctx, const std::string& broker) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  return management_->GetOverview(ctx, EndpointOf(*b));
}

Result<ConfigMap> Service::GetQueueConfig(const Context& ctx, const std::string& broker, const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(RabbitQueue q, management_->GetQueue(ctx, EndpointOf(*b), VhostOf(*b), queue));
  ConfigMap c;
  c["name"] = json::Any(q.name);
  c["durable"] = json::Any(q.durable);
  c["exclusive"] = json::Any(q.exclusive);
  c["messagesCount"] = json::Any(q.messages);
  c["memory"] = json::Any(q.memory);
  c["type"] = json::Any(q.type);
  if (!q.idle_since.empty()) {
    auto t = api::Timestamp::Parse(q.idle_since);
    // Falls back to the broker's own text when the time cannot be parsed or formatted, so
    // lastMessageSent is in the map whenever idle_since is not empty.
    Result<std::string> text = t ? t->Format() : Result<std::string>(q.idle_since);
    c["lastMessageSent"] = json::Any(text ? *text : q.idle_since);
  }
  // Copies the listed arguments under their broker names. Those that are missing or null get no
  // key at all, and an argument outside this list is not shown, so a new one has to be added here.
  for (const char* key :
       {"x-message-ttl", "x-expires", "x-overflow", "x-single-active-consumer", "x-dead-letter-exchange",
        "x-dead-letter-routing-key", "x-max-length-bytes", "x-max-length", "x-queue-leader-locator"}) {
    if (!q.arguments) break;
    auto it = q.arguments->find(key);
    if (it != q.arguments->end() && !it->second.is_null()) c[key] = it->second;
  }
  return c;
}

Status Service::CreateQueue(const Context& ctx, const std::string& broker, const std::string& queue,
                            const CreateQueueOptions& o) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  const Endpoint e = EndpointOf(*b);
  const std::string vhost = VhostOf(*b);
  // Only a lookup that succeeds stops the creation; with an error of whatever kind the declaration
  // below is still tried.
  if (management_->GetQueue(ctx, e, vhost, queue)) return Fail(kErrQueueAlreadyExists);
  // Unset options give a durable queue that is neither exclusive nor deleted automatically. The
  // type goes out in lower case, so QUORUM is sent as "quorum".
  QueueDeclaration d{.durable = o.request.durable.value_or(true),
                     .auto_delete = o.request.autoDelete.value_or(false),
                     .exclusive = o.request.exclusive.value_or(false),
                     .queue_type = Lower(o.request.type.str()),
                     .arguments = QueueArguments(o.request)};
  const bool has_exchange = o.exchange && !o.exchange->empty();
  if (has_exchange && o.exchange_type) {
    // Runs before the queue is bound, since a binding needs its exchange. It is tried only when a
    // type is given, and the exchange takes over the queue's durable and auto_delete. A refusal is
    // just logged, because an exchange that is already there can still be bound to.
    Status st = management_->DeclareExchange(
        ctx, e, vhost, *o.exchange,
        {.type = Lower(*o.exchange_type), .durable = d.durable, .auto_delete = d.auto_delete, .internal = false});
    if (!st) logger_.Warn("exchange declare failed (may already exist)", {log::F("error", st.error().message())});
  }
  if (Status st = management_->DeclareQueue(ctx, e, vhost, queue, d); !st) {
    return Fail(Wrap("declare queue", st.error()));
  }
  // Needs both an exchange and a routing key that is not empty; with one of them missing the queue
  // stays without this binding and the call succeeds.
  if (has_exchange && o.routing_key && !o.routing_key->empty()) {
    if (Status st = management_->BindQueue(ctx, e, vhost, *o.exchange, queue, *o.routing_key); !st) {
      // The queue was made by this call for this binding: without it the
      // creation did not happen.
      if (Status undo = management_->DeleteQueue(ctx, e, vhost, queue); !undo) {
        logger_.Warn("queue left behind after a failed bind",
                     {log::F("queue", queue), log::F("error", undo.error().message())});
      }
      // The bind error is what the caller gets, even if the undo failed as well; that second
      // failure appears only in the log.
      return Fail(Wrap("bind queue", st.error()));
    }
  }
  return {};
}

Result<int64_t> Service::ClearQueue(const Context& ctx, const std::string& broker, const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  return management_->PurgeQueue(ctx, EndpointOf(*b), VhostOf(*b), queue);
}

Status Service::DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  // The broker comes first: if it refuses, the call ends here and the favourite stays. Once the
  // queue is gone, the result of removing the favourite is ignored, so a failure there does not
  // make the deletion look failed.
  ZEVU_RETURN_IF_ERROR(management_->DeleteQueue(ctx, EndpointOf(*b), VhostOf(*b), queue));
  if (favorites_) {
    (void)favorites_->DeleteResource(ctx, queue, broker, std::string(kFamily), std::string(kFavoriteQueue));
  }
  return {};
}

Result<std::vector<api::RabbitQueueBindingDto>> Service::GetQueueBindings(const Context& ctx, const std::string& broker,
                                                                          const std::string& queue) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(auto list, management_->GetQueueBindings(ctx, EndpointOf(*b), VhostOf(*b), queue));
  std::vector<api::RabbitQueueBindingDto> out;
  out.reserve(list.size());
  for (const auto& x : list) out.push_back(QueueBindingToDto(x));
  return out;
}

// ---- exchanges and bindings ----

Result<api::RabbitExchangesResponseDto> Service::GetExchanges(const Context& ctx, const std::string& broker,
                                                              const PageQuery& q, std::optional<bool> only_favorites) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  // The whole list is read for every page, as there is no paged request here like the one
  // GetQueues uses.
  auto all = management_->GetAllExchanges(ctx, EndpointOf(*b), VhostOf(*b));
  if (!all) return Fail(Wrap("get exchanges", all.error()));
  const std::string search = Lower(q.search.value_or(""));
  std::vector<api::RabbitExchangeDto> rows;
  for (const auto& x : *all) {
    // The default exchange has an empty name, so it appears without a search and drops out as soon
    // as there is one.
    if (!search.empty() && !Contains(Lower(x.name), search)) continue;
    rows.push_back(ExchangeToDto(x));
  }
  rows = ApplyFavorites(std::move(rows), FavoriteNames(ctx, broker, "exchanges"), only_favorites.value_or(false));
  api::RabbitExchangesResponseDto out;
  int64_t pages = 0;
  out.exchanges = Cut(std::move(rows), q, pages);
  out.pageCount = pages;
  return out;
}

Result<api::RabbitExchangeDto> Service::GetExchangeReview(const Context& ctx, const std::string& broker,
                                                          const std::string& exchange) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(RabbitExchange x, management_->GetExchange(ctx, EndpointOf(*b), VhostOf(*b), exchange));
  return ExchangeToDto(x);
}

Result<ConfigMap> Service::GetExchangeConfig(const Context& ctx, const std::string& broker,
                                             const std::string& exchange) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  ZEVU_ASSIGN_OR_RETURN(RabbitExchange x, management_->GetExchange(ctx, EndpointOf(*b), VhostOf(*b), exchange));
  ConfigMap c;
  c["name"] = json::Any(x.name);
  c["type"] = json::Any(x.type);
  c["durable"] = json::Any(x.durable);
  c["internal"] = json::Any(x.internal);
  c["autoDelete"] = json::Any(x.auto_delete);
  // Starts as null and is stored in any case, so the "alternate-exchange" key is present even for
  // an exchange without one. GetQueueConfig, by contrast, leaves out arguments that are not set.
  json::Any alternate;
  if (x.arguments) {
    if (auto it = x.arguments->find("alternate-exchange"); it != x.arguments->end()) alternate = it->second;
  }
  c["alternate-exchange"] = std::move(alternate);
  return c;
}

Result<std::vector<api::RabbitExchangeBindingDto>> Service::GetExchangeBindings(const Context& ctx,
                                                                                const std::string& broker,
                                                                                const std::string& exchange,
                                                                                const std::string& binding_type) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  // Only the exact text "SOURCE" asks for bindings that start at the exchange; other values,
  // including "DESTINATION", ask for those that lead to it.
  ZEVU_ASSIGN_OR_RETURN(auto list, management_->GetExchangeBindings(ctx, EndpointOf(*b), VhostOf(*b), exchange,
                                                                    binding_type == "SOURCE"));
  std::vector<api::RabbitExchangeBindingDto> out;
  out.reserve(list.size());
  for (const auto& x : list) out.push_back(ExchangeBindingToDto(x));
  return out;
}

Result<std::vector<api::RabbitExchangeBindingDto>> Service::GetExchangeAllBindings(const Context& ctx,
                                                                                   const std::string& broker,
                                                                                   const std::string& exchange) {
  // Two requests, with the bindings that start at the exchange placed first. If either fails, the
  // whole call fails and no partial list is returned. The lists are joined without looking for
  // duplicates.
  ZEVU_ASSIGN_OR_RETURN(auto out, GetExchangeBindings(ctx, broker, exchange, "SOURCE"));
  ZEVU_ASSIGN_OR_RETURN(auto dest, GetExchangeBindings(ctx, broker, exchange, "DESTINATION"));
  out.insert(out.end(), std::make_move_iterator(dest.begin()), std::make_move_iterator(dest.end()));
  return out;
}

Status Service::CreateExchange(const Context& ctx, const std::string& broker, const std::string& exchange,
                               const CreateExchangeOptions& o) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  // Unset options give a durable exchange that is neither internal nor deleted automatically, and
  // the type is sent in lower case. There is no lookup beforehand as in CreateQueue, so an
  // existing exchange of that name is left for the broker to judge.
  return management_->DeclareExchange(ctx, EndpointOf(*b), VhostOf(*b), exchange,
                                      {.type = Lower(o.type),
                                       .durable = o.durable.value_or(true),
                                       .auto_delete = o.auto_delete.value_or(false),
                                       .internal = o.internal.value_or(false),
                                       .alternate_exchange = o.alternate_exchange});
}

Status Service::DeleteExchange(const Context& ctx, const std::string& broker, const std::string& exchange,
                               bool if_unused) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  return management_->DeleteExchange(ctx, EndpointOf(*b), VhostOf(*b), exchange, if_unused);
}

Status Service::ChangeBinding(const Context& ctx, const std::string& broker, const BindingChange& change) {
  ZEVU_ASSIGN_OR_RETURN(Record b, Find(broker));
  // Goes over AMQP with the connection parameters Verify also uses, not through the management
  // endpoint that the binding lists are read from.
  return amqp_->ChangeBinding(ctx, ResolveConnectionParams(*b), change);
}

}  // namespace zevu::rabbitmq
