/*
 * Talks to RabbitMQ's management interface over HTTP and turns its JSON answers into typed values.
 * Each client method fills a Request with path segments, a query, a body and the statuses it
 * accepts; Address makes the URL of it, and Do runs the transfer on a curl handle and returns the
 * answer's text. DecodeOne and DecodeList parse that text and pass it to the Read overload of the
 * wanted type, which reads field by field through a Decoder that remembers the first failure. The
 * client's own state is a pool of idle curl handles behind a mutex. Plain functions beside it
 * derive the AMQP connection settings, the AMQP URL and the management endpoint from a broker's
 * configuration.
 */
#include "libs/brokers/rabbitmq/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "libs/common/base/curl_cancel.h"
#include "libs/common/base/secrets.h"
#include "libs/common/json/codec.h"

namespace zevu::rabbitmq {
namespace {

// A text of nothing but whitespace gives an empty one: the first loop runs b up to e, and the
// second then has nothing to do. The casts matter because std::isspace is undefined for negative
// char values, which bytes above 0x7F can be.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Tells which bytes may stand unescaped in a path segment. "/", "?", "#" and "%" are not among
// them, so a name holding one cannot end its segment or start a query.
bool KeptInSegment(unsigned char c) {
  // std::isalnum depends on the locale; the second test keeps bytes above 0x7F escaped even where
  // the locale counts them as letters.
  if (std::isalnum(c) != 0 && c < 0x80) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

// Percent-encodes byte by byte, so a UTF-8 character of two bytes becomes two escapes. `also`
// names characters to escape although KeptInSegment lets them pass. For "/", byte 0x2F, the high
// half 2 and the low half 15 pick "2" and "F": "%2F".
std::string Escape(std::string_view s, std::string_view also) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (KeptInSegment(c) && also.find(static_cast<char>(c)) == std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Keeps a name in one segment of a path: "a/b" becomes "a%2Fb".
std::string EscapeSegment(std::string_view s) { return Escape(s, ""); }

// Settles each setting by rank: the connection factory's value first, then the broker's own field,
// then a default. Factory host and vhost are trimmed before the choice, so a blank one counts as
// not set and falls through to the broker's.
ConnectionParams ResolveConnectionParams(const RabbitBroker& b) {
  ConnectionParams p;
  p.scheme = b.Scheme.empty() ? "amqp" : b.Scheme;
  p.tls = p.scheme == "amqps";
  const auto* f = b.ConnectionFactory ? &*b.ConnectionFactory : nullptr;
  std::string factory_host = f && f->host ? Trim(*f->host) : "";
  p.host = !factory_host.empty() ? factory_host : (!b.Host.empty() ? b.Host : "localhost");
  // A factory port of 0 or less counts as not set. With no port given anywhere the scheme decides:
  // "amqps" gets 5671, anything else 5672.
  if (f && f->port && *f->port > 0) {
    p.port = *f->port;
  } else if (b.Port != 0) {
    p.port = b.Port;
  } else {
    p.port = p.tls ? 5671 : 5672;
  }
  std::string factory_vhost = f && f->virtualHost ? Trim(*f->virtualHost) : "";
  p.vhost = !factory_vhost.empty() ? factory_vhost : (!b.Vhost.empty() ? b.Vhost : "/");
  p.username = b.Username;
  p.password = b.Password;
  // Without an explicit setting, the value ConnectionParams starts with stays in place.
  if (b.SecurityProperties && b.SecurityProperties->hostnameVerification.has_value()) {
    p.verify_hostname = *b.SecurityProperties->hostnameVerification;
  }
  // AMQP 0-9-1 negotiates the heartbeat as an unsigned 16-bit number of seconds, hence the cap:
  // 100000 becomes 65535. Zero, a negative value or none leaves the initial value of
  // ConnectionParams.
  if (f && f->timeouts && f->timeouts->requestedHeartbeat && *f->timeouts->requestedHeartbeat > 0) {
    p.heartbeat_seconds = static_cast<int>(std::min<int64_t>(*f->timeouts->requestedHeartbeat, 65535));
  }
  return p;
}

// The user name has ":" escaped as well, because the first ":" divides it from the password: user
// "a:b" is written "a%3Ab". The password is escaped but readable in the result, so treat the whole
// text as a secret.
std::string BuildAMQPURL(const ConnectionParams& p) {
  std::string_view vhost = p.vhost;
  if (vhost.starts_with('/')) vhost.remove_prefix(1);
  return p.scheme + "://" + Escape(p.username, ":") + ":" + EscapeSegment(p.password) + "@" + p.host + ":" +
         std::to_string(p.port) + "/" + EscapeSegment(vhost);
}

// A configured address wins. Otherwise the URL is built from the broker's host and the management
// plugin's usual ports, 15671 with TLS and 15672 without.
std::string ManagementURL(const RabbitBroker& b) {
  if (!b.ManagementPluginUrl.empty()) {
    std::string t = Trim(b.ManagementPluginUrl);
    if (t.size() >= 4 && t.starts_with("http")) return t;
    return "http://" + t;
  }
  const std::string host = b.Host.empty() ? "localhost" : b.Host;
  if (b.Scheme == "amqps") return "https://" + host + ":15671";
  return "http://" + host + ":15672";
}

Endpoint EndpointOf(const RabbitBroker& b) {
  return Endpoint{.base = ManagementURL(b), .user = b.Username, .password = b.Password};
}

// ---- decoding ----

namespace {

using json::Any;

// Reads fields of a JSON object into struct members. Except in Flex, an absent or null field
// leaves the target as it was, and a field of the wrong kind is recorded in `error` while reading
// goes on. Nothing stops by itself, so the caller must look at `error` after Read and drop the
// result when it is set.
struct Decoder {
  std::string error;  // the first failure

  // Makes absent and null the same for the readers built on it. It also gives nullptr when `o` is
  // no object, so a stray number in a list such as "listeners" yields an entry with its initial
  // values and no error. The pointer leads into `o` and lives no longer than it.
  const Any* Get(const Any& o, std::string_view key) {
    if (o.kind() != Any::Kind::kObject) return nullptr;
    const Any* v = o.Find(key);
    return v == nullptr || v->is_null() ? nullptr : v;
  }
  void Fail(std::string_view key, std::string_view want) {
    // Later failures are dropped, so the message names the first field that went wrong, for
    // example: field "messages" is not a number.
    if (error.empty()) error = "field \"" + std::string(key) + "\" is not " + std::string(want);
  }
  void Str(const Any& o, std::string_view key, std::string& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kString) return Fail(key, "a text");
    out = v->as_string();
  }
  void OptStr(const Any& o, std::string_view key, std::optional<std::string>& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kString) return Fail(key, "a text");
    out = v->as_string();
  }
  void Bool(const Any& o, std::string_view key, bool& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kBool) return Fail(key, "a boolean");
    out = v->as_bool();
  }
  // Takes only whole numbers: 3.0 is read as 3, while 3.5 is recorded as a failure.
  void Int(const Any& o, std::string_view key, int64_t& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kNumber) return Fail(key, "a number");
    double d = v->as_number();
    // NaN fails the first test because it equals nothing, itself included. Infinity equals its own
    // truncation, so it needs the second test.
    if (d != std::trunc(d) || !std::isfinite(d)) return Fail(key, "an integer");
    out = static_cast<int64_t>(d);
  }
  void OptInt(const Any& o, std::string_view key, std::optional<int64_t>& out) {
    // Asked first so that an absent field stays empty instead of becoming 0. When Int refuses the
    // value, `out` still gets 0, and the recorded error is what marks it as worthless.
    if (Get(o, key) == nullptr) return;
    int64_t v = 0;
    Int(o, key, v);
    out = v;
  }
  // A number (its integer part) or a decimal text; anything else is 0.
  void Flex(const Any& o, std::string_view key, int64_t& out) {
    const Any* v = Get(o, key);
    // Unlike the other readers, this one overwrites the target even when the field is absent.
    out = 0;
    if (v == nullptr) return;
    if (v->kind() == Any::Kind::kNumber) {
      out = static_cast<int64_t>(std::trunc(v->as_number()));
    } else if (v->kind() == Any::Kind::kString) {
      std::string_view s = v->as_string();
      // std::from_chars accepts "-" but not "+", so a leading plus is taken off first.
      if (s.starts_with('+')) s.remove_prefix(1);
      int64_t n = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      // The text must be used up to its end: "5672" gives 5672, "5672x" gives 0. A number too
      // large for int64_t also gives 0, through `ec`.
      out = ec == std::errc() && p == s.data() + s.size() ? n : 0;
    }
  }
  void Double(const Any& o, std::string_view key, double& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kNumber) return Fail(key, "a number");
    out = v->as_number();
  }
  // An empty object gives a map that is set but has no entries; only an absent or null field
  // leaves `out` as it was.
  void Map(const Any& o, std::string_view key, std::optional<Arguments>& out) {
    const Any* v = Get(o, key);
    if (v == nullptr) return;
    if (v->kind() != Any::Kind::kObject) return Fail(key, "an object");
    Arguments m;
    for (const auto& [k, val] : v->as_object()) m.emplace(k, val);
    out = std::move(m);
  }
  // Returns nullptr both for an absent list and for a value of another kind, so callers simply
  // skip their loop; the second case is also recorded as a failure. The pointer leads into the
  // parsed document, which must outlive its use.
  const Any::Array* List(const Any& o, std::string_view key) {
    const Any* v = Get(o, key);
    if (v == nullptr) return nullptr;
    if (v->kind() != Any::Kind::kArray) {
      Fail(key, "a list");
      return nullptr;
    }
    return &v->as_array();
  }
  // Same contract as List: nullptr means nothing to read, and a wrong kind has already been
  // recorded.
  const Any* Obj(const Any& o, std::string_view key) {
    const Any* v = Get(o, key);
    if (v == nullptr) return nullptr;
    if (v->kind() != Any::Kind::kObject) {
      Fail(key, "an object");
      return nullptr;
    }
    return v;
  }
};

void Read(Decoder& d, const Any& o, ApiOverview& v) {
  d.Str(o, "management_version", v.management_version);
  d.Str(o, "rabbitmq_version", v.rabbitmq_version);
  d.Str(o, "erlang_version", v.erlang_version);
  d.Str(o, "erlang_full_version", v.erlang_full_version);
  d.Str(o, "node", v.node);
  d.Str(o, "product_name", v.product_name);
  d.Str(o, "cluster_name", v.cluster_name);
  d.Int(o, "statistics_db_event_queue", v.statistics_db_event_queue);
  // The totals are created before their fields are read, so an empty object gives a set value with
  // initial counts, while an absent one leaves the member empty. Callers can tell "not reported"
  // from zero this way.
  if (const Any* t = d.Obj(o, "object_totals")) {
    auto& ot = v.object_totals.emplace();
    d.Int(*t, "consumers", ot.consumers);
    d.Int(*t, "queues", ot.queues);
    d.Int(*t, "exchanges", ot.exchanges);
    d.Int(*t, "connections", ot.connections);
    d.Int(*t, "channels", ot.channels);
  }
  if (const Any* t = d.Obj(o, "queue_totals")) {
    auto& qt = v.queue_totals.emplace();
    d.Int(*t, "messages", qt.messages);
    d.Int(*t, "messages_ready", qt.messages_ready);
    d.Int(*t, "messages_unacknowledged", qt.messages_unacknowledged);
  }
  if (const auto* l = d.List(o, "listeners")) {
    for (const Any& e : *l) {
      auto& x = v.listeners.emplace_back();
      d.Str(e, "protocol", x.protocol);
      // Read with Flex so that a port written as a text is understood and an unusable one becomes
      // 0, rather than failing the whole overview.
      d.Flex(e, "port", x.port);
    }
  }
  if (const auto* l = d.List(o, "contexts")) {
    for (const Any& e : *l) {
      auto& x = v.contexts.emplace_back();
      d.Str(e, "description", x.description);
      d.Flex(e, "port", x.port);
    }
  }
  if (const auto* l = d.List(o, "exchange_types")) {
    for (const Any& e : *l) {
      auto& x = v.exchange_types.emplace_back();
      d.Str(e, "name", x.name);
      d.Bool(e, "enabled", x.enabled);
    }
  }
}

void Read(Decoder& d, const Any& o, RabbitNode& v) {
  d.Str(o, "name", v.name);
  d.Int(o, "uptime", v.uptime);
  d.Int(o, "disk_free", v.disk_free);
  d.Int(o, "disk_free_limit", v.disk_free_limit);
  d.Int(o, "mem_used", v.mem_used);
  d.Int(o, "mem_limit", v.mem_limit);
  d.Bool(o, "running", v.running);
  d.Int(o, "connection_created", v.connection_created);
  d.Int(o, "connection_closed", v.connection_closed);
  d.Int(o, "channel_created", v.channel_created);
  d.Int(o, "channel_closed", v.channel_closed);
  d.Int(o, "queue_declared", v.queue_declared);
  d.Int(o, "queue_created", v.queue_created);
  d.Int(o, "queue_deleted", v.queue_deleted);
  if (const auto* l = d.List(o, "enabled_plugins")) {
    for (const Any& e : *l) {
      // The entries are bare texts without a key, which the Decoder's readers cannot take, so the
      // kind is checked by hand. Names read before the wrong entry stay in the vector, but the
      // recorded failure makes the decoding function report an error.
      if (e.kind() != Any::Kind::kString) {
        d.Fail("enabled_plugins", "a list of texts");
        break;
      }
      v.enabled_plugins.push_back(e.as_string());
    }
  }
  if (const auto* l = d.List(o, "applications")) {
    for (const Any& e : *l) {
      auto& a = v.applications.emplace_back();
      d.Str(e, "name", a.name);
      d.Str(e, "version", a.version);
    }
  }
  d.Str(o, "db_dir", v.db_dir);
  d.Bool(o, "disk_free_alarm", v.disk_free_alarm);
  d.Bool(o, "mem_alarm", v.mem_alarm);
  d.Int(o, "fd_total", v.fd_total);
  d.Int(o, "proc_total", v.proc_total);
  d.Int(o, "sockets_total", v.sockets_total);
  d.Int(o, "mnesia_disk_tx_count", v.mnesia_disk_tx_count);
  d.Int(o, "mnesia_ram_tx_count", v.mnesia_ram_tx_count);
  d.Str(o, "rates_mode", v.rates_mode);
}

void Read(Decoder& d, const Any& o, RabbitConnection& v) {
  d.Str(o, "name", v.name);
  d.Str(o, "host", v.host);
  d.Int(o, "port", v.port);
  d.Str(o, "peer_host", v.peer_host);
  d.Int(o, "peer_port", v.peer_port);
  d.Str(o, "user", v.user);
  d.Str(o, "state", v.state);
  d.Str(o, "type", v.type);
  d.Str(o, "protocol", v.protocol);
  d.Str(o, "auth_mechanism", v.auth_mechanism);
  d.Int(o, "channel_max", v.channel_max);
  d.Int(o, "channels", v.channels);
  d.Int(o, "frame_max", v.frame_max);
  d.Str(o, "node", v.node);
  d.Int(o, "timeout", v.timeout);
  // Optional, so that a connection without a start time differs from one whose time is 0.
  d.OptInt(o, "connected_at", v.connected_at);
  d.Str(o, "action_user", v.action_user);
  d.Str(o, "vhost", v.vhost);
}

void Read(Decoder& d, const Any& o, RabbitChannel& v) {
  d.Str(o, "name", v.name);
  d.Str(o, "vhost", v.vhost);
  d.Str(o, "user", v.user);
  d.Str(o, "node", v.node);
  d.Str(o, "state", v.state);
  // The channel number and the consumer count go through Flex: an absent or unusable value is 0
  // and does not fail the listing.
  d.Flex(o, "number", v.number);
  d.Flex(o, "consumer_count", v.consumer_count);
  d.Bool(o, "transactional", v.transactional);
  d.Bool(o, "confirm", v.confirm);
  d.OptStr(o, "idle_since", v.idle_since);
  d.Map(o, "connection_details", v.connection_details);
  // The JSON key and the member differ in name here; searching for only one of them misses the
  // other.
  d.Str(o, "user_who_performed_action", v.action_user);
}

void Read(Decoder& d, const Any& o, RabbitQueue& v) {
  d.Str(o, "name", v.name);
  d.Str(o, "vhost", v.vhost);
  d.Bool(o, "durable", v.durable);
  d.Bool(o, "exclusive", v.exclusive);
  d.Bool(o, "auto_delete", v.auto_delete);
  d.Map(o, "arguments", v.arguments);
  // Read leniently: brokers write an empty list for "no policy".
  if (const Any* policy = o.Find("effective_policy_definition");
      policy != nullptr && policy->kind() == Any::Kind::kObject) {
    d.Map(o, "effective_policy_definition", v.effective_policy_definition);
  }
  // A limit that is not a number, a text for instance, counts as not given instead of failing the
  // queue, which is why this does not go through OptInt. A fraction is cut off.
  if (const Any* limit = o.Find("delivery_limit"); limit != nullptr && limit->kind() == Any::Kind::kNumber) {
    v.delivery_limit = static_cast<int64_t>(limit->as_number());
  }
  d.Str(o, "node", v.node);
  d.Str(o, "state", v.state);
  d.Str(o, "type", v.type);
  d.Int(o, "messages", v.messages);
  d.Int(o, "messages_ready", v.messages_ready);
  d.Int(o, "messages_unacknowledged", v.messages_unacknowledged);
  d.Int(o, "consumers", v.consumers);
  d.Int(o, "memory", v.memory);
  d.Str(o, "idle_since", v.idle_since);
  d.Double(o, "consumer_utilisation", v.consumer_utilisation);
  d.Double(o, "consumer_capacity", v.consumer_capacity);
}

void Read(Decoder& d, const Any& o, RabbitBinding& v) {
  d.Str(o, "source", v.source);
  d.Str(o, "vhost", v.vhost);
  d.Str(o, "destination", v.destination);
  d.Str(o, "destination_type", v.destination_type);
  d.Str(o, "routing_key", v.routing_key);
  d.Str(o, "properties_key", v.properties_key);
}

void Read(Decoder& d, const Any& o, RabbitConsumer& v) {
  d.Str(o, "consumer_tag", v.consumer_tag);
  // Channel and queue details are optional parts: a consumer without them still decodes, and the
  // member stays empty.
  if (const Any* c = d.Obj(o, "channel_details")) {
    auto& ch = v.channel_details.emplace();
    d.Str(*c, "connection_name", ch.connection_name);
    d.Str(*c, "name", ch.name);
    d.Int(*c, "number", ch.number);
    d.Str(*c, "node", ch.node);
    d.Str(*c, "peer_host", ch.peer_host);
    d.Int(*c, "peer_port", ch.peer_port);
    d.Str(*c, "user", ch.user);
  }
  if (const Any* q = d.Obj(o, "queue")) {
    auto& qu = v.queue.emplace();
    d.Str(*q, "name", qu.name);
    d.Str(*q, "vhost", qu.vhost);
  }
  d.Int(o, "prefetch_count", v.prefetch_count);
  d.Bool(o, "ack_required", v.ack_required);
  d.Bool(o, "exclusive", v.exclusive);
  d.Bool(o, "active", v.active);
  d.Str(o, "activity_status", v.activity_status);
  d.OptInt(o, "consumer_timeout", v.consumer_timeout);
}

void Read(Decoder& d, const Any& o, RabbitExchange& v) {
  d.Str(o, "name", v.name);
  d.Str(o, "vhost", v.vhost);
  d.Str(o, "type", v.type);
  d.Bool(o, "durable", v.durable);
  d.Bool(o, "auto_delete", v.auto_delete);
  d.Bool(o, "internal", v.internal);
  d.Map(o, "arguments", v.arguments);
  d.Str(o, "user", v.user);
  d.Str(o, "user_who_performed_action", v.user_who_performed_action);
}

// Decodes an answer that is one JSON object. A body of "null" succeeds and leaves `out` untouched.
// After a failure `out` may be partly filled, so callers must not use it. A wrong field in a queue
// reads: decode queue: field "messages" is not a number.
template <class T>
Status DecodeOne(std::string_view body, std::string_view what, T& out) {
  Any any;
  if (Status st = json::Decode(body, any); !st) return Fail(Wrap("decode " + std::string(what), st.error()));
  if (any.is_null()) return {};
  if (any.kind() != Any::Kind::kObject) return Fail("decode " + std::string(what) + ": not an object");
  Decoder d;
  // The type of `out` picks the Read overload, so a new answer type needs its own overload before
  // it can be decoded here or in DecodeList.
  Read(d, any, out);
  if (!d.error.empty()) return Fail("decode " + std::string(what) + ": " + d.error);
  return {};
}

// Decodes an answer that is a JSON list of objects, with "null" taken as an empty list. One bad
// entry fails the whole list: there are no partial results.
template <class T>
Status DecodeList(std::string_view body, std::string_view what, std::vector<T>& out) {
  Any any;
  if (Status st = json::Decode(body, any); !st) return Fail(Wrap("decode " + std::string(what), st.error()));
  if (any.is_null()) return {};
  if (any.kind() != Any::Kind::kArray) return Fail("decode " + std::string(what) + ": not a list");
  Decoder d;
  out.reserve(any.as_array().size());
  for (const Any& e : any.as_array()) {
    if (e.kind() != Any::Kind::kObject) return Fail("decode " + std::string(what) + ": an entry is not an object");
    // The entry is added first and filled in place, so after a failure the vector ends with a
    // half-read element. GetList returns the error and drops the vector.
    Read(d, e, out.emplace_back());
    if (!d.error.empty()) return Fail("decode " + std::string(what) + ": " + d.error);
  }
  return {};
}

// ---- the HTTP exchange ----

void GlobalInit() {
  // curl's global setup must not run in two threads at once on every build of libcurl; call_once
  // makes concurrent first requests wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The largest answer read (after decompression): far beyond the listing of
// 100,000 queues, and a bound on what a broker can make the backend hold.
constexpr size_t kMaxAnswer = size_t{256} << 20;

// curl's write callback; `user` is the answer string in Do. Returning fewer bytes than were handed
// over makes curl stop with CURLE_WRITE_ERROR, which Do turns into the message about the size. An
// answer of exactly kMaxAnswer bytes still passes.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > kMaxAnswer) return 0;  // ends the transfer
  out->append(data, size * n);
  return size * n;
}


// These deleters let unique_ptr free curl's objects, so the early returns in Address and Do need
// no cleanup of their own.
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The queue listing's columns: what the interface shows of a queue, so
// that long lists do not carry every statistic of every queue.
constexpr std::string_view kQueueColumns =
    "name,vhost,durable,exclusive,auto_delete,arguments,node,state,type,messages,messages_ready,"
    "messages_unacknowledged,consumers,memory,idle_since,consumer_utilisation,consumer_capacity";

// One HTTP call as Do takes it. Callers fill it with designated initializers, which C++ requires
// in the order of declaration, so moving a member breaks them. `status` is written after a
// completed transfer and before the check against `accepted`; it must point to something that
// outlives the call.
struct Request {
  std::string method = "GET";
  std::vector<std::string> segments;  // after the base's own path, unescaped
  std::string query;                  // without "?"
  std::optional<std::string> body;    // JSON
  std::vector<long> accepted = {200};
  long* status = nullptr;  // where the answer's status goes, when given
};

// The management client over libcurl. Each request has a handle to itself while it runs, so calls
// from several threads go on side by side and meet only in the pool.
class CurlManagement final : public Management {
 public:
  // libcurl is loaded with its first call: at the first request, not when
  // the start makes the client.
  CurlManagement() = default;
  // No request may still be running at this point, since Do hands its handle back to this object
  // at the end.
  ~CurlManagement() override {
    idle_.clear();
  }

  Result<ApiOverview> GetOverview(const Context& ctx, const Endpoint& e) override {
    ZEVU_ASSIGN_OR_RETURN(std::string body, Do(ctx, e, {.segments = {"api", "overview"}}));
    ApiOverview v;
    ZEVU_RETURN_IF_ERROR(DecodeOne(body, "overview", v));
    return v;
  }
  Result<std::vector<RabbitNode>> GetAllNodes(const Context& ctx, const Endpoint& e) override {
    return GetList<RabbitNode>(ctx, e, {.segments = {"api", "nodes"}}, "nodes");
  }
  Result<std::vector<RabbitConnection>> GetConnections(const Context& ctx, const Endpoint& e) override {
    return GetList<RabbitConnection>(ctx, e, {.segments = {"api", "connections"}}, "connections");
  }
  Result<std::vector<RabbitChannel>> GetChannels(const Context& ctx, const Endpoint& e,
                                                 const std::string& vhost) override {
    return GetList<RabbitChannel>(ctx, e, {.segments = {"api", "vhosts", V(vhost), "channels"}}, "channels");
  }
  Result<std::vector<RabbitConsumer>> GetAllConsumers(const Context& ctx, const Endpoint& e,
                                                      const std::string& vhost) override {
    return GetList<RabbitConsumer>(ctx, e, {.segments = {"api", "consumers", V(vhost)}}, "consumers");
  }
  // Asks for no particular columns, unlike the queue listings, so fields missing from
  // kQueueColumns, such as the delivery limit and the effective policy, can be filled here.
  Result<RabbitQueue> GetQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                               const std::string& name) override {
    ZEVU_ASSIGN_OR_RETURN(std::string body, Do(ctx, e, {.segments = {"api", "queues", V(vhost), name}}));
    RabbitQueue v;
    ZEVU_RETURN_IF_ERROR(DecodeOne(body, "queue", v));
    return v;
  }
  Result<std::vector<RabbitQueue>> GetAllQueues(const Context& ctx, const Endpoint& e,
                                                const std::string& vhost) override {
    // The delivery limit and the effective policy are not in kQueueColumns, so they stay empty in
    // the queues returned here. A field newly shown in lists has to be added to the columns as
    // well as to Read.
    return GetList<RabbitQueue>(
        ctx, e, {.segments = {"api", "queues", V(vhost)}, .query = "columns=" + std::string(kQueueColumns)}, "queues");
  }
  // Fetches one page of the queue list. Two outcomes carry kErrPageUnavailable as their cause, a
  // status of 400 and a plain list as the answer, so a caller can tell "no such page" from a
  // failed request.
  Result<QueuePage> GetQueuesPage(const Context& ctx, const Endpoint& e, const std::string& vhost, int64_t page,
                                  int64_t size) override {
    long status = 0;
    // 400 is the interface's "page out of range".
    ZEVU_ASSIGN_OR_RETURN(std::string body,
                          Do(ctx, e,
                             {.segments = {"api", "queues", V(vhost)},
                              .query = "page=" + std::to_string(page) + "&page_size=" + std::to_string(size) +
                                       "&pagination=true&columns=" + std::string(kQueueColumns),
                              .accepted = {200, 400},
                              .status = &status}));
    // Do returns only the body, so the accepted 400 must be recognised by the status it stored.
    // Without this check the error answer would be decoded as a page.
    if (status == 400) return Fail(Error("unexpected status: 400", Error(kErrPageUnavailable)));
    json::Any any;
    if (Status st = json::Decode(body, any); !st) return Fail(Wrap("decode queues", st.error()));
    QueuePage out;
    // An interface without paging answers the whole list.
    if (any.kind() == json::Any::Kind::kArray) {
      return Fail(Error("queue list answered without pages", Error(kErrPageUnavailable)));
    }
    if (any.kind() != json::Any::Kind::kObject) return Fail("decode queues: not an object");
    Decoder d;
    d.Int(any, "page_count", out.page_count);
    if (const auto* items = d.List(any, "items")) {
      out.items.reserve(items->size());
      for (const json::Any& q : *items) Read(d, q, out.items.emplace_back());
    }
    // Checked once after the loop: entries after a bad one are still read, but the first failure
    // decides the message and the page is dropped.
    if (!d.error.empty()) return Fail("decode queues: " + d.error);
    return out;
  }
  Result<std::vector<RabbitBinding>> GetQueueBindings(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                                      const std::string& name) override {
    return GetList<RabbitBinding>(ctx, e, {.segments = {"api", "queues", V(vhost), name, "bindings"}}, "bindings");
  }
  Result<int64_t> PurgeQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                             const std::string& name) override {
    ZEVU_ASSIGN_OR_RETURN(
        std::string body,
        Do(ctx, e,
           {.method = "DELETE", .segments = {"api", "queues", V(vhost), name, "contents"}, .accepted = {200, 204}}));
    json::Any any;
    // The purge has been accepted by now, so an unreadable body is no failure. The empty body of a
    // 204 ends here, which means that a result of 0 can also stand for a count the broker did not
    // give.
    if (!json::Decode(body, any) || any.kind() != json::Any::Kind::kObject) return int64_t{0};
    const json::Any* p = any.Find("purged");
    return p != nullptr && p->kind() == json::Any::Kind::kNumber ? static_cast<int64_t>(p->as_number()) : 0;
  }
  Status DeclareQueue(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& name,
                      const QueueDeclaration& q) override {
    json::Any::Object args;
    args.emplace_back("x-queue-type", json::Any(q.queue_type));
    for (const auto& a : q.arguments) args.push_back(a);
    json::Any::Object body{{"durable", json::Any(q.durable)},
                           {"auto_delete", json::Any(q.auto_delete)},
                           {"exclusive", json::Any(q.exclusive)},
                           {"arguments", json::Any::MakeObject(std::move(args))}};
    // RabbitMQ answers 201 for a new queue and 204 when an equal one exists, so declaring the same
    // queue twice succeeds.
    return Send(ctx, e, "PUT", {"api", "queues", V(vhost), name}, json::Any::MakeObject(std::move(body)),
                {200, 201, 204});
  }
  Status DeleteQueue(const Context& ctx, const Endpoint& e, const std::string& vhost,
                     const std::string& name) override {
    return Done(
        Do(ctx, e, {.method = "DELETE", .segments = {"api", "queues", V(vhost), name}, .accepted = {200, 204}}));
  }
  Status BindQueue(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& exchange,
                   const std::string& queue, const std::string& routing_key) override {
    json::Any::Object body;
    // An empty routing key is left out, and the body is then an empty object.
    if (!routing_key.empty()) body.emplace_back("routing_key", json::Any(routing_key));
    return Send(ctx, e, "POST", {"api", "bindings", V(vhost), "e", exchange, "q", queue},
                json::Any::MakeObject(std::move(body)), {200, 201, 204});
  }
  Result<std::vector<RabbitExchange>> GetAllExchanges(const Context& ctx, const Endpoint& e,
                                                      const std::string& vhost) override {
    return GetList<RabbitExchange>(ctx, e, {.segments = {"api", "exchanges", V(vhost)}}, "exchanges");
  }
  Result<RabbitExchange> GetExchange(const Context& ctx, const Endpoint& e, const std::string& vhost,
                                     const std::string& name) override {
    ZEVU_ASSIGN_OR_RETURN(std::string body, Do(ctx, e, {.segments = {"api", "exchanges", V(vhost), name}}));
    RabbitExchange v;
    ZEVU_RETURN_IF_ERROR(DecodeOne(body, "exchange", v));
    return v;
  }
  Result<std::vector<RabbitBinding>> GetExchangeBindings(const Context& ctx, const Endpoint& e,
                                                         const std::string& vhost, const std::string& name,
                                                         bool source) override {
    // "source" lists the bindings that lead out of the exchange, "destination" those that lead
    // into it.
    return GetList<RabbitBinding>(
        ctx, e, {.segments = {"api", "exchanges", V(vhost), name, "bindings", source ? "source" : "destination"}},
        "bindings");
  }
  Status DeclareExchange(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& name,
                         const ExchangeDeclaration& x) override {
    json::Any::Object body{
        {"type", json::Any(x.type)}, {"durable", json::Any(x.durable)}, {"auto_delete", json::Any(x.auto_delete)}};
    // `internal` is sent only when true and the arguments only when there is an alternate
    // exchange; an empty name counts as none.
    if (x.internal) body.emplace_back("internal", json::Any(true));
    if (x.alternate_exchange && !x.alternate_exchange->empty()) {
      body.emplace_back("arguments", json::Any::MakeObject({{"alternate-exchange", json::Any(*x.alternate_exchange)}}));
    }
    return Send(ctx, e, "PUT", {"api", "exchanges", V(vhost), name}, json::Any::MakeObject(std::move(body)),
                {200, 201, 204});
  }
  Status DeleteExchange(const Context& ctx, const Endpoint& e, const std::string& vhost, const std::string& name,
                        bool if_unused) override {
    // With if-unused=true the broker refuses to delete an exchange still in use, and the refusal
    // reaches the caller as an "unexpected status" error.
    return Done(Do(ctx, e,
                   {.method = "DELETE",
                    .segments = {"api", "exchanges", V(vhost), name},
                    .query = if_unused ? "if-unused=true" : "",
                    .accepted = {200, 204}}));
  }
  Status CloseConnection(const Context& ctx, const Endpoint& e, const std::string& name) override {
    // Connection names commonly hold spaces and an arrow; " -> " travels as "%20-%3E%20" within a
    // single segment.
    return Done(Do(ctx, e, {.method = "DELETE", .segments = {"api", "connections", name}, .accepted = {200, 204}}));
  }

 private:
  // Drops the body of a call whose success is all that counts, and passes its error on.
  static Status Done(Result<std::string> r) {
    if (!r) return Fail(std::move(r).error());
    return {};
  }
  // An empty vhost stands for the default one, "/", which goes out as "%2F". Left empty it would
  // put two slashes in a row into the path, as in "/api/queues//name".
  static std::string V(const std::string& vhost) { return vhost.empty() ? "/" : vhost; }

  // The common way of the listings: request, then decode. `what` only names the list in decoding
  // errors.
  template <class T>
  Result<std::vector<T>> GetList(const Context& ctx, const Endpoint& e, Request r, std::string_view what) {
    ZEVU_ASSIGN_OR_RETURN(std::string body, Do(ctx, e, std::move(r)));
    std::vector<T> v;
    ZEVU_RETURN_IF_ERROR(DecodeList(body, what, v));
    return v;
  }

  // Encodes the body before any request is made, so a value that cannot be written as JSON changes
  // nothing on the broker.
  Status Send(const Context& ctx, const Endpoint& e, std::string method, std::vector<std::string> segments,
              const json::Any& body, std::vector<long> accepted) {
    auto text = json::Encode(body);
    if (!text) return Fail(text.error());
    return Done(Do(ctx, e,
                   {.method = std::move(method),
                    .segments = std::move(segments),
                    .body = std::move(*text),
                    .accepted = std::move(accepted)}));
  }

  // Puts the request behind whatever path the base already has: a base path "/rabbit/" with the
  // segments "api", "queues" and "/" gives "/rabbit/api/queues/%2F". A query of the base comes
  // first and the request's own follows after "&"; a fragment is dropped.
  Result<std::string> Address(const Endpoint& e, const Request& r) {
    std::unique_ptr<CURLU, UrlFree> u(curl_url());
    if (!u) return Fail("invalid management URL: out of memory");
    if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, e.base.c_str(), 0); rc != CURLUE_OK) {
      return Fail("invalid management URL: " + ScrubSecrets(e.base) + ": " + curl_url_strerror(rc));
    }
    char* raw = nullptr;
    std::string path;
    if (curl_url_get(u.get(), CURLUPART_PATH, &raw, 0) == CURLUE_OK && raw != nullptr) path = raw;
    curl_free(raw);
    // The base's own path, then the segments; "." and ".." of the base
    // were resolved when it was parsed.
    std::vector<std::string> parts;
    // Splits the path at its slashes and skips empty parts, so a trailing or doubled slash adds
    // nothing. For "/rabbit/" the parts are "", "rabbit" and "", and only the middle one is kept.
    // The condition uses <= to visit the part after the last slash; i then becomes size + 1 and
    // ends the loop.
    for (size_t i = 0; i <= path.size();) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string seg = path.substr(i, j - i);
      if (!seg.empty() && seg != ".") {
        if (seg == "..") {
          // A ".." at the top is ignored, so the path cannot climb above the root.
          if (!parts.empty()) parts.pop_back();
        } else {
          parts.push_back(std::move(seg));
        }
      }
      i = j + 1;
    }
    std::string full;
    for (const auto& p : parts) full += "/" + p;
    for (const auto& s : r.segments) full += "/" + EscapeSegment(s);
    // The escapes are ours, in upper case: the address is put together
    // here rather than by the URL parser, which would rewrite them.
    std::string query;
    // `raw` still holds the address just freed; cleared here, it cannot reach the next curl_free.
    raw = nullptr;
    if (curl_url_get(u.get(), CURLUPART_QUERY, &raw, 0) == CURLUE_OK && raw != nullptr) query = raw;
    curl_free(raw);
    if (!r.query.empty()) query += (query.empty() ? "" : "&") + r.query;
    // Path and query were copied out above. Emptying them here leaves the scheme, credentials,
    // host and port of the base as the front of the address.
    curl_url_set(u.get(), CURLUPART_PATH, "/", 0);
    curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    raw = nullptr;
    if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_URL, &raw, 0); rc != CURLUE_OK || raw == nullptr) {
      return Fail(std::string("invalid management URL: ") + curl_url_strerror(rc));
    }
    std::string out = raw;
    curl_free(raw);
    // curl writes the bare address with a final "/", and `full` begins with one, so one of them
    // has to go.
    if (out.ends_with('/')) out.pop_back();
    out += full;
    if (!query.empty()) out += "?" + query;
    return out;
  }

  // An easy handle and the runner of its transfers, which keeps its
  // connections from one request to the next.
  struct Handle {
    // Stays null when curl_easy_init fails, which the destructor allows for. It is cleaned up in
    // the destructor's body, and so before `runner` is destroyed.
    CURL* easy = nullptr;
    CurlRunner runner;
    ~Handle() {
      if (easy != nullptr) curl_easy_cleanup(easy);
    }
  };

  // Hands out the handle given back last, or makes one when none is idle; nullptr means curl could
  // not create it. The lock ends with the inner block, so setup does not hold up other threads.
  std::unique_ptr<Handle> Take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        std::unique_ptr<Handle> h = std::move(idle_.back());
        idle_.pop_back();
        // Clears the options of the previous request, among them its credentials and its pointers
        // to buffers that are gone, but keeps the open connections. Without it a GET could inherit
        // the DELETE or the body of an earlier call.
        curl_easy_reset(h->easy);
        return h;
      }
    }
    GlobalInit();
    auto h = std::make_unique<Handle>();
    h->easy = curl_easy_init();
    if (h->easy == nullptr) return nullptr;
    return h;
  }
  // Keeps at most 16 idle handles. Any beyond that are destroyed together with `h`, and their
  // connections close.
  void Give(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 16) idle_.push_back(std::move(h));
  }

  // Runs one request and returns the answer's body when its status is in r.accepted; otherwise the
  // body is dropped and the error names the status. Each request ends at kManagementLimit or at
  // the context's deadline, whichever comes first.
  Result<std::string> Do(const Context& ctx, const Endpoint& e, Request r) {
    ZEVU_ASSIGN_OR_RETURN(std::string url, Address(e, r));
    if (auto err = ctx.Err()) return Fail(Wrap("request failed", *err));
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(kManagementLimit));
    if (auto left = ctx.Remaining()) {
      limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*left));
    }
    // curl takes a timeout of 0 as "no timeout", so a deadline that has just run out becomes 1 ms
    // instead of an endless wait.
    if (limit.count() <= 0) limit = std::chrono::milliseconds(1);
    std::unique_ptr<Handle> handle = Take();
    if (handle == nullptr) return Fail("request failed: out of memory");
    CURL* h = handle->easy;
    std::string answer;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, SlistFree> headers;
    // curl_slist_append may return a new head of the list, so ownership is released to it and
    // taken back from its result. On the first call it receives null and starts a list.
    auto add_header = [&](const char* line) { headers.reset(curl_slist_append(headers.release(), line)); };
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    // Connecting gets at most 30 seconds of the limit: a limit of 60000 ms allows 30000, a limit
    // of 5000 ms allows all 5000.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<int64_t>(limit.count(), 30000)));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Holds both the configured address and any redirect to HTTP, so neither can lead curl to a
    // local file or another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    // curl calls the progress function only when this is switched off, and cancelling by `ctx`
    // during a transfer depends on those calls.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CancelWhenDone);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Either part alone is enough to send credentials; with both empty the request goes out
    // without any.
    if (!e.user.empty() || !e.password.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(h, CURLOPT_USERNAME, e.user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, e.password.c_str());
    }
    if (r.method == "GET") {
      add_header("Accept: application/json");
    } else if (r.method == "DELETE") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
      // CURLOPT_POSTFIELDS below makes this a POST with a body, and the custom verb replaces the
      // word sent, which is how PUT works here.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      add_header("Content-Type: application/json");
      if (!r.body) r.body.emplace();
      // curl keeps the pointer and does not copy the text, so r.body must stay unchanged until
      // Perform returns. `r` is this call's own value, which ensures it.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body->c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body->size()));
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    CURLcode rc = handle->runner.Perform(ctx, h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The handle may live on in the pool, while the headers and `errbuf` end with this call, so
    // both pointers are taken off before Give. After Give another thread may own the handle, and
    // `h` must not be used any more.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    Give(std::move(handle));
    if (rc != CURLE_OK) {
      // When the context ended the transfer, its own reason is reported instead of curl's word for
      // an aborted call.
      if (auto err = ctx.Err()) return Fail(Wrap("request failed", *err));
      std::string why = errbuf[0] != 0 ? errbuf : curl_easy_strerror(rc);
      // Collect refuses a chunk before adding it, so `answer` stops just short of the limit. A
      // chunk holds at most CURL_MAX_WRITE_SIZE bytes, so adding that much to the size tells a
      // refused answer from other write errors.
      if (rc == CURLE_WRITE_ERROR && answer.size() + CURL_MAX_WRITE_SIZE > kMaxAnswer) {
        why = "the answer is larger than " + std::to_string(kMaxAnswer >> 20) + " MiB";
      } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        why = "no answer within " + std::to_string(limit.count()) + " ms (" + why + ")";
      }
      return Fail("request failed: " + ScrubSecrets(why));
    }
    // Stored before the check below, so a caller that passed a pointer learns a refused status
    // too. After redirects it is the status of the last answer.
    if (r.status != nullptr) *r.status = status;
    if (std::find(r.accepted.begin(), r.accepted.end(), status) == r.accepted.end()) {
      return Fail("unexpected status: " + std::to_string(status));
    }
    return answer;
  }

  // Held only while a handle is taken or given back, not during a transfer, so a slow broker does
  // not block requests to others.
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;  // guarded by mu_
};

}  // namespace

// The pool belongs to the object, so callers profit from open connections only when they share one
// client.
std::shared_ptr<Management> NewCurlManagement() { return std::make_shared<CurlManagement>(); }

}  // namespace zevu::rabbitmq
