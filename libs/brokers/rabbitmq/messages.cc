/*
 * Publishes messages to RabbitMQ and reads them back from queues and streams. A send becomes a
 * Publishing and a Route, and repeats are handed to background tasks. A read looks up the queue's
 * type first: streams go over the stream protocol, other queues through a peek that gives messages
 * back and is refused under a delivery limit. Both gather HeldMessages as they arrived, which are
 * filtered, cut to a page and only then turned into records. Listen and ReadOne consume instead,
 * and acknowledge late so that a delivery nobody took returns to the queue.
 */
#include "libs/brokers/rabbitmq/messages.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "libs/common/duration/iso8601.h"
#include "libs/common/search/search.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/params/parameters.h"

namespace zevu::rabbitmq {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAuditSend = "SEND_RABBIT_MESSAGE";

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Used to compare queue types without regard to case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values, which bytes above 127 can be.
std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

json::Time UtcTime(std::chrono::sys_time<std::chrono::nanoseconds> t) { return json::Time::FromSys(t); }

// A message's time (seconds or milliseconds since 1970, as the broker
// gave it), held within the nanosecond clock's range.
std::chrono::sys_time<std::chrono::nanoseconds> PointFromMillis(int64_t ms) {
  // Dividing first keeps the conversion to nanoseconds from overflowing. The bound is
  // 9,223,372,036,854 ms, a moment in the year 2262; a larger value is clamped to it.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000;
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(std::clamp(ms, -kLimit, kLimit)));
}
std::chrono::sys_time<std::chrono::nanoseconds> PointFromSeconds(int64_t s) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(std::clamp(s, -kLimit, kLimit)));
}

// A record's time as a point to compare: the zero time (year 1) lies
// outside the nanosecond clock's range and counts as the earliest.
std::chrono::sys_time<std::chrono::nanoseconds> PointOf(const json::Time& t) {
  return t.IsZero() ? std::chrono::sys_time<std::chrono::nanoseconds>::min() : t.ToSys();
}

// The interface shows each header and property as an object with one "value" member. MatchSearch
// looks under the same name, so the two have to change together.
std::map<std::string, json::Any> Boxed(json::Any v) { return {{"value", std::move(v)}}; }

// The text of an optional property value.
const std::string* Prop(const api::RabbitMessage& m, const char* key) {
  // An empty value counts as not given. The pointer leads into the message's own map and is valid
  // only while that message is unchanged.
  if (!m.properties) return nullptr;
  auto it = m.properties->find(key);
  if (it == m.properties->end() || it->second.empty()) return nullptr;
  return &it->second;
}

// Only a real number counts: a limit given as the text "5" yields nothing.
std::optional<int64_t> Number(const json::Any* v) {
  if (v == nullptr || v->kind() != json::Any::Kind::kNumber) return std::nullopt;
  return static_cast<int64_t>(v->as_number());
}

std::optional<int64_t> Lookup(const std::optional<Arguments>& a, const std::string& key) {
  if (!a) return std::nullopt;
  auto it = a->find(key);
  if (it == a->end()) return std::nullopt;
  return Number(&it->second);
}

// The clock value gives each read a consumer name of its own, while the fixed prefix marks it as
// one of these reads.
std::string ReadTag() { return std::string(kReadTagPrefix) + std::to_string(NowNanos()); }

}  // namespace

// ---- the pieces ----

Route RouteFor(std::string_view publish_type, const std::string& routing_key, const std::string& exchange) {
  // A publish to an exchange drops the routing key, even when one was given: ("EXCHANGE", "k", "")
  // gives exchange "amq.fanout" with an empty key.
  if (publish_type == "EXCHANGE") return {.exchange = exchange.empty() ? "amq.fanout" : exchange, .routing_key = ""};
  // The empty name is AMQP's default exchange, which routes to the queue whose name equals the
  // routing key. An exchange given by the caller is dropped here.
  if (publish_type == "ROUTING_KEY")
    return {.exchange = "", .routing_key = routing_key.empty() ? "default" : routing_key};
  return {.exchange = exchange, .routing_key = routing_key};
}

// Reads a number at the start and ignores what follows: " -12ab" skips the blank, notes the sign,
// gathers 12 and gives -12. Text without a digit in that place gives nothing. A number too long
// for 64 bits wraps instead of failing.
std::optional<int64_t> ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  // Wrapping arithmetic: only the low bits of the number are used.
  uint64_t v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // Negated in unsigned arithmetic, where even the smallest int64 has no overflow.
  return static_cast<int64_t>(negative ? ~v + 1 : v);
}

// Leaves exchange and routing key empty; the caller fills them from RouteFor. A payload that is
// not valid BASE64 is the one thing that fails here; an unreadable priority or delivery mode is
// passed over and the default stays.
Result<Publishing> BuildPublishing(const api::RabbitMessage& m, int64_t now_seconds) {
  Publishing p;
  BasicProperties& props = p.properties;
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) props.headers.emplace_back(name, json::Any(value));
  }
  auto text = [&](const char* key, std::string& to) {
    if (const std::string* v = Prop(m, key)) to = *v;
  };
  text("contentType", props.content_type);
  text("contentEncoding", props.content_encoding);
  text("correlationId", props.correlation_id);
  text("replyTo", props.reply_to);
  text("messageId", props.message_id);
  text("type", props.type);
  text("userId", props.user_id);
  text("appId", props.app_id);
  text("expiration", props.expiration);
  if (const std::string* v = Prop(m, "priority")) {
    // Both properties are one byte on the wire, so only the low eight bits are kept: "260" becomes
    // 4 and "-1" becomes 255.
    if (auto n = ParseLeadingInt(*v)) props.priority = static_cast<uint8_t>(static_cast<uint64_t>(*n) & 0xFF);
  }
  props.delivery_mode = 1;
  if (const std::string* v = Prop(m, "deliveryMode")) {
    if (auto n = ParseLeadingInt(*v)) props.delivery_mode = static_cast<uint8_t>(static_cast<uint64_t>(*n) & 0xFF);
  }
  // Checked last, so a persistent deliveryMode field wins over the property of the same name.
  // Another value leaves what the property, or the default 1, has set.
  if (m.deliveryMode && m.deliveryMode->str() == api::DeliveryMode::kPersistent) props.delivery_mode = 2;
  props.timestamp = now_seconds;
  const std::string payload = m.payload.value_or("");
  // Without this encoding the payload is sent byte for byte. The body is decoded after ApplyParams
  // ran, so placeholders are looked for in the encoded text.
  if (m.payloadEncoding && m.payloadEncoding->str() == "BASE64") {
    auto decoded = json::Base64Decode(payload);
    if (!decoded)
      return Fail(Error(std::string(kErrBadPayload.text) + ": " + decoded.error().message(), kErrBadPayload));
    p.body = std::move(*decoded);
  } else {
    p.body = payload;
  }
  return p;
}

std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values) {
  return core::params::ReplacePlaceholders(text, values);
}

// Works on its own copy, so the request keeps its placeholders for the next repeat. Header and
// property names are left as they are; only values and the payload change. Without values the
// message passes through with its placeholders intact.
api::RabbitMessage ApplyParams(api::RabbitMessage m, const std::map<std::string, std::string>& values) {
  if (values.empty()) return m;
  if (m.payload) m.payload = ReplacePlaceholders(*m.payload, values);
  if (m.headers) {
    for (auto& [name, value] : *m.headers) value = ReplacePlaceholders(value, values);
  }
  if (m.properties) {
    for (auto& [name, value] : *m.properties) value = ReplacePlaceholders(value, values);
  }
  return m;
}

// The position becomes the id, so it must be the count of deliveries in this read and not of the
// matches. The body is copied, which is why the readers hold deliveries and convert only the page
// that is shown.
api::RabbitMessageDto DeliveryToDto(int64_t position, const Delivery& d) {
  const BasicProperties& p = d.properties;
  api::RabbitMessageDto m;
  // A message without a timestamp gets the zero time instead of an absent field. It sorts as the
  // earliest, so a real lower time bound drops it while an upper bound lets it through.
  m.createDateTime = p.timestamp ? UtcTime(PointFromSeconds(*p.timestamp)) : json::Time{};
  // Only mode 2 is persistent in AMQP 0-9-1; other values, 0 included, show as non-persistent. The
  // raw number stays visible under the "deliveryMode" property.
  m.deliveryMode =
      api::DeliveryMode(p.delivery_mode == 2 ? api::DeliveryMode::kPersistent : api::DeliveryMode::kNonPersistent);
  m.exchangeName = d.exchange;
  std::map<std::string, std::map<std::string, json::Any>> headers;
  for (const auto& [name, value] : p.headers) headers[name] = Boxed(value);
  m.headers = std::move(headers);
  m.id = position;
  m.payload = d.body;
  m.payloadBytes = std::to_string(d.body.size());
  m.properties = std::map<std::string, std::map<std::string, json::Any>>{
      {"contentType", Boxed(p.content_type)},
      {"contentEncoding", Boxed(p.content_encoding)},
      {"deliveryMode", Boxed(std::to_string(p.delivery_mode))},
      {"priority", Boxed(std::to_string(p.priority))},
      {"correlationId", Boxed(p.correlation_id)},
      {"replyTo", Boxed(p.reply_to)},
      {"messageId", Boxed(p.message_id)},
      {"type", Boxed(p.type)},
      {"userId", Boxed(p.user_id)},
      {"appId", Boxed(p.app_id)},
      {"expiration", Boxed(p.expiration)},
  };
  m.redelivered = d.redelivered;
  m.routingKey = d.routing_key;
  return m;
}

// Differs from DeliveryToDto in that only properties with a value are listed. The delivery mode is
// fixed because streams always persist their messages, and the redelivered flag stays unset.
api::RabbitMessageDto StreamMessageToDto(const amqp10::Message& msg, int64_t position) {
  api::RabbitMessageDto m;
  m.id = position;
  m.payload = msg.body.value_or("");
  m.payloadBytes = std::to_string(m.payload->size());
  m.deliveryMode = api::DeliveryMode(api::DeliveryMode::kPersistent);
  std::map<std::string, std::map<std::string, json::Any>> headers;
  for (const auto& [name, value] : msg.application_properties) headers[name] = Boxed(value);
  m.headers = std::move(headers);
  std::map<std::string, std::map<std::string, json::Any>> props;
  std::string routing_key, exchange;
  // Annotations are read before the properties, so a "to" address found below can override the
  // routing key from here.
  for (const auto& [name, value] : msg.message_annotations) {
    if (value.kind() != json::Any::Kind::kString) continue;
    if (name == "x-routing-key") routing_key = value.as_string();
    if (name == "x-exchange") exchange = value.as_string();
  }
  json::Time created{};
  if (msg.properties) {
    const amqp10::Properties& p = *msg.properties;
    auto text = [&](const char* key, const std::optional<std::string>& v) {
      if (v && !v->empty()) props[key] = Boxed(*v);
    };
    auto id = [&](const char* key, const std::optional<json::Any>& v) {
      // AMQP 1.0 allows ids that are numbers, UUIDs or binary, so these go through TextOf instead
      // of being taken as strings.
      if (v) props[key] = Boxed(amqp10::TextOf(*v));
    };
    text("contentType", p.content_type);
    text("contentEncoding", p.content_encoding);
    text("replyTo", p.reply_to);
    id("correlationId", p.correlation_id);
    id("messageId", p.message_id);
    // The "to" address; a message published over AMQP 0-9-1 carries its
    // routing key as an annotation instead.
    if (p.to && !p.to->empty()) routing_key = *p.to;
    if (p.creation_time) {
      created = UtcTime(PointFromMillis(*p.creation_time));
    }
  }
  m.properties = std::move(props);
  m.routingKey = routing_key;
  m.exchangeName = exchange;
  m.createDateTime = created;
  return m;
}

// Looks in the payload, the header names and those header values that are text; one match is
// enough. Numeric header values and the message properties are not searched.
bool MatchSearch(const api::RabbitMessageDto& m, const search::Query& query) {
  std::vector<std::string> texts{m.payload.value_or("")};
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) {
      texts.push_back(name);
      auto it = value.find("value");
      if (it != value.end() && it->second.kind() == json::Any::Kind::kString) texts.push_back(it->second.as_string());
    }
  }
  return query.MatchAny(std::span<const std::string>(texts));
}

// The conditions add up: failing one drops the message. The time bounds are inclusive and the size
// bounds exclusive, so with from_size 100 a message of 100 bytes is dropped and one of 101 is
// kept.
bool MatchesFilter(const api::RabbitMessageDto& m, const search::Query& query, const MessageFilter& f) {
  if (!query.empty() && !MatchSearch(m, query)) return false;
  if (m.createDateTime) {
    const auto t = PointOf(*m.createDateTime);
    if (f.from && t < PointOf(*f.from)) return false;
    if (f.to && t > PointOf(*f.to)) return false;
  }
  if (m.payloadBytes) {
    // The size is stored as text. Printing the number again and comparing proves that the whole
    // text was a number; otherwise the size bounds are skipped.
    if (auto size = ParseLeadingInt(*m.payloadBytes); size && std::to_string(*size) == *m.payloadBytes) {
      if (f.from_size && !(*size > *f.from_size)) return false;
      if (f.to_size && !(*size < *f.to_size)) return false;
    }
  }
  return true;
}

api::RabbitMessagesResponseDto PaginateMessages(std::vector<api::RabbitMessageDto> list, std::optional<int64_t> page,
                                                std::optional<int64_t> per_page,
                                                const std::optional<std::string>& order) {
  api::RabbitMessagesResponseDto out;
  // CutPage shortens the list in place, so the page count has to be taken before the list is moved
  // into the answer.
  out.pageCount = CutPage(list, page, per_page, order, [](const api::RabbitMessageDto& m) {
    return m.createDateTime ? PointOf(*m.createDateTime) : std::chrono::sys_time<std::chrono::nanoseconds>::min();
  });
  out.messages = std::move(list);
  return out;
}

// Consumes the held message. A set delivery marks one read over AMQP 0-9-1; without it the raw
// stream record is decoded here, for a second time, because HoldStream kept only the bytes.
api::RabbitMessageDto HeldToDto(HeldMessage&& m) {
  if (m.delivery) return DeliveryToDto(m.id, *m.delivery);
  std::string& data = m.record;
  if (auto decoded = amqp10::DecodeMessage(data)) return StreamMessageToDto(*decoded, m.id);
  // Not an AMQP 1.0 message: shown as the bytes it is.
  amqp10::Message raw;
  raw.body = std::move(data);
  return StreamMessageToDto(raw, m.id);
}

// Lets the readers skip building a record for each message when nothing can be dropped. A new
// bound in MatchesFilter has to be added here too, or it is ignored whenever it is the only one
// set.
bool KeepsAll(const search::Query& query, const MessageFilter& f) {
  return query.empty() && !f.from && !f.to && !f.from_size && !f.to_size;
}

// Flattens a delivery into one map of text headers for subscribers. Empty texts and a delivery
// mode or priority of 0 are left out, so a missing key means that the value was not set.
listen::Envelope EnvelopeFromDelivery(const Delivery& d) {
  const BasicProperties& p = d.properties;
  listen::Envelope e;
  e.Body = d.body;
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) e.Headers[key] = v;
  };
  text("CONTENT_TYPE", p.content_type);
  text("CONTENT_ENCODING", p.content_encoding);
  if (p.delivery_mode != 0) e.Headers["DELIVERY_MODE"] = std::to_string(p.delivery_mode);
  if (p.priority != 0) e.Headers["PRIORITY"] = std::to_string(p.priority);
  text("CORRELATION_ID", p.correlation_id);
  text("REPLY_TO", p.reply_to);
  text("MESSAGE_ID", p.message_id);
  text("TYPE", p.type);
  text("USER_ID", p.user_id);
  text("APP_ID", p.app_id);
  text("EXPIRATION", p.expiration);
  // Written last, so an application header named like one of the keys above replaces it.
  for (const auto& [name, value] : p.headers) e.Headers[name] = amqp10::TextOf(value);
  return e;
}

// Tells how often a message may be given back before the broker drops or dead-letters it; nothing
// means no such limit. Peek and ReadOne refuse to pass messages by when this returns a value. Only
// quorum queues are considered.
std::optional<int64_t> DeliveryLimit(const RabbitQueue& q, std::string_view broker_version) {
  if (LowerText(q.type) != "quorum") return std::nullopt;
  // What the broker says is in force, where it says it.
  if (q.delivery_limit) return *q.delivery_limit >= 0 ? q.delivery_limit : std::nullopt;
  std::optional<int64_t> limit;
  bool unlimited = false;
  // The smaller of the queue's argument and the policy's value applies: 20 and 5 give 5. A
  // negative value means unlimited, but counts only when the other source names no limit: -1 and 5
  // still give 5.
  for (auto v : {Lookup(q.arguments, "x-delivery-limit"), Lookup(q.effective_policy_definition, "delivery-limit")}) {
    if (v && *v >= 0) limit = limit ? std::min(*limit, *v) : *v;
    if (v && *v < 0) unlimited = true;
  }
  // Must come before the version check: an explicit "unlimited" returns nothing here, where
  // otherwise the default limit would be assumed.
  if (limit || unlimited) return limit;
  // From 4.0 a quorum queue without a limit of its own has the default
  // one; a broker of unknown version is taken to be such a broker.
  const std::optional<int64_t> major = ParseLeadingInt(broker_version);
  // "3.13.7" gives major 3 and no limit; "4.0.1", or an empty version after a failed overview,
  // gives the default. An unknown version thus errs towards refusing the read.
  if (!major || *major >= 4) return kDefaultQuorumDeliveryLimit;
  return std::nullopt;
}

// Picks the first listener of the wanted protocol with a positive port. Nothing is returned when
// the broker lists none, and the caller stays with the usual port.
std::optional<int> StreamPortOf(const ApiOverview& o, bool tls) {
  const std::string_view want = tls ? "stream/ssl" : "stream";
  for (const auto& l : o.listeners) {
    if (l.protocol == want && l.port > 0) return static_cast<int>(l.port);
  }
  return std::nullopt;
}

// ---- the service ----

Messages::Messages(Deps deps) : deps_(std::move(deps)) {}

// Sends one message over a publisher that lives for this call only. No parameters are resolved,
// nothing is repeated and nothing is audited; SendMessage does these.
Status Messages::Send(const Context& ctx, const std::string& broker, const std::string& publish_type,
                      const std::string& routing_key, const std::string& exchange, const api::RabbitMessage& m) const {
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(Publishing p, BuildPublishing(m, NowSeconds()));
  const Route route = RouteFor(publish_type, routing_key, exchange);
  p.exchange = route.exchange;
  p.routing_key = route.routing_key;
  return deps_.amqp->NewPublisher(ResolveConnectionParams(*b))->Publish(ctx, p);
}

// Sends the first copy before returning, so the caller learns of a wrong broker, a bad payload or
// a refused publish. Further copies run as a background job using the same closure.
Status Messages::SendMessage(const Context& ctx, const SendRequest& r) const {
  ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(r.message.iteration));
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(r.broker));
  const int64_t count = r.message.iteration.value_or(1) > 1 ? *r.message.iteration : 1;
  // Asked before the first copy goes out, so that a full task list refuses the whole request
  // instead of leaving it partly sent.
  if (count > 1 && deps_.tasks) ZEVU_RETURN_IF_ERROR(deps_.tasks->CheckRoom());
  if (r.message.interval && !r.message.interval->empty()) {
    // Parsed only to log a bad interval; the send goes on, and the job's pause comes from
    // repeat::PauseFor.
    if (auto pause = duration::ParseFlexibleInterval(*r.message.interval); !pause) {
      deps_.logger.Warn("failed to parse rabbit message interval",
                        {log::F("broker", r.broker), log::F("publishType", r.publish_type),
                         log::F("interval", *r.message.interval), log::Err(pause.error())});
    }
  }
  // Every copy gets its parameters resolved afresh (generated values
  // differ from send to send) and goes over the same connection, dialled
  // again only when the broker's settings change or it broke.
  struct Slot {
    // Guards the two fields below and is held during the publish too, so copies go out one after
    // another and the publisher is not replaced under a running send.
    std::mutex mu;
    // The settings the publisher was made with, kept to notice a change. The two have to be
    // replaced together.
    ConnectionParams params;
    std::unique_ptr<Publisher> publisher;
  };
  auto slot = std::make_shared<Slot>();
  slot->params = ResolveConnectionParams(*b);
  slot->publisher = deps_.amqp->NewPublisher(slot->params);
  const std::vector<api::Param> params = r.message.params.value_or(std::vector<api::Param>{});
  // Captures copies and shared pointers, and neither this nor a reference to the request: the job
  // keeps calling it after SendMessage has returned and the caller's request is gone.
  auto send = [service = deps_.service, amqp = deps_.amqp, resolver = deps_.params, params, r,
               slot](const Context& c) -> Status {
    // Looked up for each copy, so changed settings take effect in the middle of a job and a copy
    // for a removed broker fails.
    ZEVU_ASSIGN_OR_RETURN(auto found, service->storage()->GetBrokerByNameOrError(r.broker));
    core::params::Values values;
    if (resolver && !params.empty()) {
      ZEVU_ASSIGN_OR_RETURN(values, resolver->Resolve(c, params));
    }
    ZEVU_ASSIGN_OR_RETURN(Publishing p, BuildPublishing(ApplyParams(r.message, values), NowSeconds()));
    const Route route = RouteFor(r.publish_type, r.routing_key, r.exchange);
    p.exchange = route.exchange;
    p.routing_key = route.routing_key;
    // Taken only now, so that looking up the broker and resolving parameters do not hold the lock.
    std::lock_guard lock(slot->mu);
    if (ConnectionParams now = ResolveConnectionParams(*found); !(now == slot->params)) {
      slot->params = now;
      slot->publisher = amqp->NewPublisher(now);
    }
    return slot->publisher->Publish(c, p);
  };
  // A failure here ends the request before anything is audited or repeated.
  ZEVU_RETURN_IF_ERROR(send(ctx));
  if (deps_.auditor) {
    // One entry stands for the whole request and carries the planned count, not the number of
    // copies that later succeed.
    deps_.auditor->DoAudit(ctx, kAuditSend,
                           {{"brokerName", r.broker},
                            {"publishType", r.publish_type},
                            {"routingKey", r.routing_key},
                            {"exchangeName", r.exchange},
                            {"count", std::to_string(count)}});
  }
  if (count > 1) {
    auto storage = deps_.service->storage();
    const std::string broker = r.broker;
    // Without a task runner the repeats count as stopped, and the log entry below records it.
    Status st = deps_.tasks
                    ? deps_.tasks->Start(
                          ctx, repeat::Job{.broker = broker,
                                           .destination = r.exchange + "/" + r.routing_key,
                                           .count = count,
                                           .pause = repeat::PauseFor(r.message.interval),
                                           .send = send,
                                           .broker_present = [storage, broker] { return storage->Contains(broker); }})
                    : Status(Fail(repeat::kErrStopped));
    // Not returned as an error: the first copy is already published, and a caller who tried again
    // would send it twice.
    if (!st) {
      deps_.logger.Warn("rabbit send: repeats not started", {log::F("broker", r.broker), log::Err(st.error())});
    }
  }
  return {};
}

// Reads messages and leaves them on the queue. The refusal under a delivery limit comes before any
// AMQP connection, since a read already begun would have raised the counts. A failed overview
// leaves the version empty, which DeliveryLimit treats as 4.0 or later.
Result<std::vector<HeldMessage>> Messages::Peek(const Context& ctx, const RabbitQueue& q, const std::string& broker,
                                                std::optional<int64_t> max_count, const MessageFilter& f) const {
  std::string version;
  if (LowerText(q.type) == "quorum") {
    // The default delivery limit depends on the broker's version.
    if (auto overview = deps_.service->GetOverview(ctx, broker)) version = overview->rabbitmq_version;
  }
  if (auto limit = DeliveryLimit(q, version)) {
    return Fail(Error("peek refused: quorum queue \"" + q.name + "\" has a delivery limit of " +
                          std::to_string(*limit) +
                          ": every read gives its messages back and raises their delivery count, and a message "
                          "given back more often than the limit is dropped or dead-lettered",
                      kErrPeekWouldExhaust));
  }
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  const search::Query query = search::Compile(f.search.value_or(""));
  const bool all = KeepsAll(query, f);
  std::vector<HeldMessage> out;
  int64_t position = 0;
  // max_count is applied by the AMQP client to the read, not by the callback to the matches, so a
  // filter can leave fewer messages than were asked for.
  ZEVU_RETURN_IF_ERROR(
      deps_.amqp->Peek(ctx, ResolveConnectionParams(*b),
                       PeekRequest{.queue = q.name,
                                   .consumer_tag = ReadTag(),
                                   .fallback_count = q.messages,
                                   .max_count = max_count,
                                   .idle = std::chrono::duration_cast<std::chrono::milliseconds>(kPeekIdle)},
                       [&](Delivery&& d) {
                         // Counted before the filter, so an id stays the place among the
                         // deliveries read. If the second of three is filtered out, the ids are 1
                         // and 3, and Get finds the same messages by them.
                         ++position;
                         if (!all && !MatchesFilter(DeliveryToDto(position, d), query, f)) return true;
                         HeldMessage m{.id = position};
                         if (d.properties.timestamp) {
                           m.created = PointFromSeconds(*d.properties.timestamp);
                         }
                         // The timestamp has to be read above, before the delivery is moved from.
                         m.delivery = std::make_unique<Delivery>(std::move(d));
                         out.push_back(std::move(m));
                         return true;
                       }));
  return out;
}

// The queue record decides the protocol, so a read needs the management interface even for a plain
// queue. Streams are read from the default StreamOffset and are not subject to the delivery limit,
// since reading does not consume from them.
Result<std::vector<HeldMessage>> Messages::Read(const Context& ctx, const std::string& broker, const std::string& queue,
                                                const MessageFilter& f, std::optional<int64_t> max_count) const {
  auto q = deps_.service->GetQueueRecord(ctx, broker, queue);
  if (!q) return Fail(Wrap("get queue", q.error()));
  if (LowerText(q->type) == "stream") return HoldStream(ctx, broker, queue, StreamOffset{}, max_count, f);
  return Peek(ctx, *q, broker, max_count, f);
}

namespace {

// Cuts to the page before converting, so payloads are turned into records only for the messages
// shown. The cut needs no more than the creation time stored in each HeldMessage.
api::RabbitMessagesResponseDto Answer(std::vector<HeldMessage> held, std::optional<int64_t> page,
                                      std::optional<int64_t> per_page, const std::optional<std::string>& order) {
  // Taken before CutPage shortens the list, because the trim below depends on how much was read
  // and not on how much is shown.
  const size_t read = held.size();
  api::RabbitMessagesResponseDto out;
  out.pageCount = CutPage(held, page, per_page, order, [](const HeldMessage& m) { return m.created; });
  std::vector<api::RabbitMessageDto> messages;
  messages.reserve(held.size());
  for (auto& m : held) messages.push_back(HeldToDto(std::move(m)));
  out.messages = std::move(messages);
  // Swapping with an empty vector frees its storage at once, where clear() would keep the
  // capacity. It has to happen before the trim for that memory to be given back.
  std::vector<HeldMessage>().swap(held);
  // A large read leaves its memory spread over many pages the allocator
  // would otherwise keep.
  if (read >= kTrimAfterMessages) malloc_trim(0);
  return out;
}

}  // namespace

Result<api::RabbitMessagesResponseDto> Messages::GetMessages(const Context& ctx, const std::string& broker,
                                                             const std::string& queue, const MessageQuery& q) const {
  ZEVU_ASSIGN_OR_RETURN(auto held, Read(ctx, broker, queue, q.filter, q.max_count));
  return Answer(std::move(held), q.page, q.per_page, q.order);
}

// No maximum is passed, yet HoldStream then applies kDefaultStreamLimit, so "all" is bounded for a
// stream.
Result<api::RabbitMessagesResponseDto> Messages::GetAllMessages(const Context& ctx, const std::string& broker,
                                                                const std::string& queue, const MessageFilter& f,
                                                                const std::optional<std::string>& order) const {
  ZEVU_ASSIGN_OR_RETURN(auto held, Read(ctx, broker, queue, f, std::nullopt));
  return Answer(std::move(held), -1, -1, order);
}

// There is no lookup by id in AMQP, so the queue is read up to the wanted position: id 3 asks for
// at most 3 messages and returns the one with position 3. A shorter queue, or an id below 1, ends
// in kErrMessageNotFound. The delivery limit refusal applies here as well.
Result<api::RabbitMessageDto> Messages::Get(const Context& ctx, const std::string& broker, const std::string& queue,
                                            int64_t id) const {
  auto q = deps_.service->GetQueueRecord(ctx, broker, queue);
  if (!q) return Fail(Wrap("get queue", q.error()));
  if (LowerText(q->type) == "stream") return Fail(kErrStreamGetById);
  ZEVU_ASSIGN_OR_RETURN(auto held, Peek(ctx, *q, broker, id, MessageFilter{}));
  for (auto& m : held) {
    if (m.id == id) return HeldToDto(std::move(m));
  }
  return Fail(kErrMessageNotFound);
}

// Lets the caller choose the starting offset. The ids count from 1 at that offset and are not the
// stream's own offsets.
Result<std::vector<api::RabbitMessageDto>> Messages::ReadStream(const Context& ctx, const std::string& broker,
                                                                const std::string& stream, StreamOffset start,
                                                                std::optional<int64_t> max_count,
                                                                const MessageFilter& f) const {
  ZEVU_ASSIGN_OR_RETURN(auto held, HoldStream(ctx, broker, stream, start, max_count, f));
  std::vector<api::RabbitMessageDto> out;
  out.reserve(held.size());
  for (auto& m : held) out.push_back(HeldToDto(std::move(m)));
  return out;
}

// Gathers records until the limit, the window, the idle time or the overall time bound ends the
// read. An error discards what was gathered.
Result<std::vector<HeldMessage>> Messages::HoldStream(const Context& ctx, const std::string& broker,
                                                      const std::string& stream, StreamOffset start,
                                                      std::optional<int64_t> max_count, const MessageFilter& f) const {
  // Covers the overview request as well as the stream read, so a slow management interface uses up
  // part of the same time.
  const Context bounded = ctx.WithTimeout(kStreamOperationLimit);
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  const ConnectionParams cp = ResolveConnectionParams(*b);
  // Refused only when both are empty; one of them alone is passed on for the broker to judge.
  if (cp.username.empty() && cp.password.empty()) {
    return Fail("create stream environment: no user name and password are set for this broker");
  }
  StreamParams sp{.host = cp.host,
                  .port = cp.tls ? kDefaultStreamTlsPort : kDefaultStreamPort,
                  .vhost = cp.vhost.empty() ? "/" : cp.vhost,
                  .username = cp.username,
                  .password = cp.password,
                  .tls = cp.tls,
                  .verify_hostname = cp.verify_hostname};
  // The broker lists its own stream listener; without that list the
  // protocol's usual ports.
  if (auto overview = deps_.service->GetOverview(bounded, broker)) {
    // A broker that answers but lists no matching listener leaves the usual port in place, without
    // the log entry below.
    if (auto port = StreamPortOf(*overview, cp.tls)) sp.port = *port;
  } else {
    deps_.logger.Debug("stream port not listed; using the default",
                       {log::F("broker", broker), log::Err(overview.error())});
  }
  // Without a positive maximum the default applies, and a larger request is cut to kPeekLimit.
  // Unlike in Peek, this counts the messages that passed the filter, so a narrow filter can read
  // far more records than it returns.
  const int64_t limit = max_count.value_or(0) > 0 ? std::min(*max_count, kPeekLimit) : kDefaultStreamLimit;
  const search::Query query = search::Compile(f.search.value_or(""));
  const bool all = KeepsAll(query, f);
  std::vector<HeldMessage> out;
  int64_t position = 0;
  Status st =
      deps_.streams->Read(bounded, sp,
                          StreamRead{.stream = stream,
                                     .consumer_name = ReadTag(),
                                     .offset = start,
                                     .initial_credit = kStreamCredit,
                                     .window = std::chrono::duration_cast<std::chrono::milliseconds>(kStreamWindow),
                                     .idle = kStreamIdle},
                          [&](StreamRecord&& rec) {
                            // The position grows before the filter, as in Peek. Only the raw bytes
                            // are kept; the decoded form serves the creation time and the filter
                            // and is then dropped.
                            HeldMessage m{.id = ++position, .record = std::move(rec.data)};
                            auto decoded = amqp10::DecodeMessage(m.record);
                            if (decoded && decoded->properties && decoded->properties->creation_time) {
                              m.created = PointFromMillis(*decoded->properties->creation_time);
                            }
                            if (!all) {
                              api::RabbitMessageDto dto;
                              if (decoded) {
                                dto = StreamMessageToDto(*decoded, m.id);
                              } else {
                                amqp10::Message raw;
                                // Copied, not moved, since the record is still needed if the
                                // message is kept.
                                raw.body = m.record;
                                dto = StreamMessageToDto(raw, m.id);
                              }
                              if (!MatchesFilter(dto, query, f)) return true;
                            }
                            out.push_back(std::move(m));
                            // False ends the read. With a limit of 2 the first kept message gives
                            // 1 < 2 and goes on, the second gives 2 < 2 and stops. Filtered
                            // messages return true above and do not count.
                            return static_cast<int64_t>(out.size()) < limit;
                          });
  if (!st) {
    // Both conditions are needed: the client may report such an error for a reason of its own
    // while the bound still stands, and that error is passed on unchanged.
    if (bounded.Done() && (st.error().Is(kErrDeadlineExceeded) || st.error().Is(kErrCanceled))) {
      return Fail(Wrap("stream operation timeout", st.error()));
    }
    return Fail(st.error());
  }
  return out;
}

// Takes messages off the queue for a subscriber until it closes, the caller's context ends or the
// backend stops. The consumer is opened before returning, so a missing queue or a refused login
// shows up as an error here and not later on the subscription.
Result<std::shared_ptr<listen::Subscription>> Messages::Listen(const Context& ctx, const std::string& broker,
                                                               const std::string& queue) const {
  if (queue.empty()) return Fail("rabbit listen: queueName required");
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  const std::string tag = listen::EphemeralID();
  auto consumer = deps_.amqp->Consume(ctx, ResolveConnectionParams(*b), queue, tag, 1);
  if (!consumer) return Fail(Wrap("rabbit listen", consumer.error()));

  // The task owns the consumer and closes it on its way out, after the
  // subscription's close, the caller's end or the backend's stop ended the
  // reading: no closer waits on the broker.
  std::shared_ptr<QueueConsumer> owned = std::move(*consumer);
  // (The subscription keeps the consumer, closed or not, as long as it lives.)
  auto sub = std::make_shared<listen::ChanSub>([owned]() -> Status { return {}; });
  log::Logger logger = deps_.logger;
  // Runs under the task's context, not the caller's. Everything is captured by value because
  // Listen has returned long before this ends.
  auto run = [owned, sub, caller = ctx, queue, logger](const Context& task) {
    // One context gathers the three reasons to stop: the task's own end by inheritance, the
    // caller's end and the subscription's close through the two hooks. The hooks are held in
    // variables for the whole loop.
    Context read = task.WithCancel();
    auto on_caller = caller.OnDone([read] { read.Cancel(); });
    auto on_close = sub->Done().OnDone([read] { read.Cancel(); });
    QueueConsumer& c = *owned;
    while (!read.Done()) {
      auto next = c.Next(read, kListenPoll);
      if (!next) {
        // An error after a wanted stop is only its consequence, so the subscriber is not told of a
        // failure.
        if (!read.Done()) sub->Fail(Wrap("rabbit listen", next.error()));
        break;
      }
      // An empty result means that the poll time passed without a delivery; the loop then checks
      // again whether to stop.
      if (!*next) continue;
      const uint64_t delivery_tag = (*next)->delivery_tag;
      listen::Envelope env = EnvelopeFromDelivery(**next);
      // Handed on first, acknowledged after: a delivery the subscription
      // did not take goes back to the queue when the channel closes.
      if (!sub->Send(std::move(env.Body), std::move(env.Headers))) break;
      // A failed acknowledgement does not end the loop. The subscriber already has the message and
      // may see it again if the broker redelivers it.
      if (Status ack = c.Ack(delivery_tag); !ack) {
        logger.Warn("rabbit listen: acknowledge failed", {log::F("queue", queue), log::Err(ack.error())});
      }
    }
    // Ends the subscriber's message flow before the consumer is closed, so that the subscriber
    // does not wait for the broker.
    sub->CloseMsgs();
    listen::Release(task, kListenCloseLimit, [&](const Context& within) {
      if (Status closed = c.Close(within); !closed) {
        logger.Warn("rabbit listen: close failed", {log::F("queue", queue), log::Err(closed.error())});
      }
    });
  };
  // If the task does not start, nobody else would close the consumer, so the branch below closes
  // it and the subscription itself.
  Status started = deps_.tasks ? deps_.tasks->Spawn(run) : Status(Fail(repeat::kErrStopped));
  if (!started) {
    (void)owned->Close(ctx);
    (void)sub->Close();
    return Fail(Wrap("rabbit listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(sub);
}

// Waits for the first delivery that match accepts, or the first one at all without match, and
// takes only that one off the queue. Deliveries passed by stay unacknowledged until the close
// gives them back. Without a deadline the wait ends only through the caller's context.
Result<listen::Envelope> Messages::ReadOne(const Context& ctx, const std::string& broker, const std::string& queue,
                                           const core::MessageMatch& match,
                                           std::optional<Context::Clock::time_point> deadline,
                                           const core::MessageUse& use) const {
  if (queue.empty()) return Fail("rabbit listen: queueName required");
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  // The read's bound covers everything from here: the look at the queue,
  // the connection, the wait and the close.
  const Context read = deadline ? ctx.WithDeadline(*deadline) : ctx;
  // Without match nothing is passed by, so the check is skipped.
  if (match) {
    // Held deliveries go back with their delivery count raised. Without
    // the management interface the read goes on unchecked.
    if (auto q = deps_.service->GetQueueRecord(read, broker, queue); q && LowerText(q->type) == "quorum") {
      std::string version;
      if (auto overview = deps_.service->GetOverview(read, broker)) version = overview->rabbitmq_version;
      if (auto limit = DeliveryLimit(*q, version)) {
        return Fail(Error("read refused: quorum queue \"" + q->name + "\" has a delivery limit of " +
                              std::to_string(*limit) +
                              ": a read that passes messages by gives them back and raises their delivery count, "
                              "and a message given back more often than the limit is dropped or dead-lettered",
                          kErrPeekWouldExhaust));
      }
    }
  }
  // The two management requests may have used up the time, so this comes before a connection is
  // opened.
  if (read.Done()) return Fail(core::InTimeOr(ctx, read, *read.Err()));
  // Listen passes 1 here because it acknowledges each delivery before the next; this read has to
  // hold several at once while it looks further.
  auto consumer = deps_.amqp->Consume(read, ResolveConnectionParams(*b), queue, listen::EphemeralID(), kReadOneHold);
  if (!consumer) {
    if (ctx.Done()) return Fail(*ctx.Err());
    return Fail(core::InTimeOr(ctx, read, Wrap("rabbit listen", consumer.error())));
  }
  QueueConsumer& c = **consumer;
  // Closing gives back every delivery not acknowledged; a read that ended
  // with its bound or its caller drops the connection at once (the broker
  // gives them back all the same).
  struct CloseAtEnd {
    // Both members are references, so the object has to be declared after the consumer and the
    // context; it is then destroyed first, on every way out of the function.
    QueueConsumer& c;
    const Context& read;
    ~CloseAtEnd() { (void)c.Close(read.WithTimeout(kListenCloseLimit)); }
  } close_at_end{c, read};
  // Opening the consumer can outlast the deadline. Checking here keeps a message from being taken
  // after the time the caller allowed.
  if (deadline && Context::Clock::now() >= *deadline) return Fail(core::kErrNoMatchInTime);
  for (;;) {
    auto next = c.Next(read, kListenPoll);
    if (!next) {
      // The order tells the causes apart: the caller's own end first, then the read's bound as "no
      // match in time", and only then a fault of the consumer.
      if (ctx.Done()) return Fail(*ctx.Err());
      if (read.Done()) return Fail(core::kErrNoMatchInTime);
      return Fail(Wrap("rabbit listen", next.error()));
    }
    if (!*next) continue;
    listen::Envelope env = EnvelopeFromDelivery(**next);
    if (match && !match(env)) continue;  // held until the read ends
    // Runs before the acknowledgement, so if use fails the message goes back to the queue.
    if (use) ZEVU_RETURN_IF_ERROR(use(env));
    // On failure the caller gets an error although use has already run, and the broker may deliver
    // the message again; use therefore has to tolerate a repeat.
    if (Status ack = c.Ack((*next)->delivery_tag); !ack) return Fail(Wrap("rabbit listen", ack.error()));
    return env;
  }
}

}  // namespace zevu::rabbitmq
