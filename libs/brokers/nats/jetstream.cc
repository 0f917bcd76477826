/*
 * Translates between the JSON of the JetStream API and the interface's DTOs, in both directions.
 * Api sends one request and turns an error answer into a failure, and ListAll repeats it to gather
 * a paged list. On the reading side small lookups give zero, empty or none for a missing or
 * mistyped field, so a sparse answer still yields a DTO; on the writing side a bad duration or
 * consumer policy fails the whole conversion. Messages arrive by two paths, as deliveries and as
 * stored records, which meet in FillBody. No mutable state is kept between calls.
 */
#include "libs/brokers/nats/jetstream.h"

#include <charconv>

#include "libs/common/duration/iso8601.h"

namespace zevu::nats {
namespace {

// An absent value leaves the key out of the body altogether. A present one is written even when it
// is false, zero or empty, so "not given" and "given as zero" stay distinct.
template <class T>
void Put(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

// A missing key and a non-number both read as 0, so callers for whom 0 means "not set" must test
// for it themselves, as the sequence fields do.
int64_t Int(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  // The JSON library stores non-negative integers as unsigned, so these are fetched as such and
  // then cast. A value past the signed range wraps: 18446744073709551615 comes out as -1.
  return it->is_number_unsigned() ? static_cast<int64_t>(it->get<uint64_t>()) : it->get<int64_t>();
}

std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

bool Bool(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The result refers either into j or to one shared empty object, so j must outlive it. The empty
// object lets callers chain lookups without testing whether the section exists.
const Json& Obj(const Json& j, const char* key) {
  static const Json kEmpty = Json::object();
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : kEmpty;
}

// The interface tells an absent text from an empty one, while Text gives "" for both. This turns
// that "" back into absent.
std::optional<std::string> NonEmpty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// A duration text of a body as nanoseconds; an empty text is none.
Result<std::optional<int64_t>> Nanos(const std::optional<std::string>& text, std::string_view field) {
  if (!text || text->empty()) return std::optional<int64_t>{};
  auto d = duration::ParseISO8601(*text);
  // The parse error is prefixed with the field's name, so a caller with several durations can tell
  // which one was refused.
  if (!d) return Fail(Wrap(field, d.error()));
  return std::optional<int64_t>(d->count());
}

// The reverse of Nanos, reading nanoseconds. Zero and negative values give no text, so an
// unlimited age sent as 0 reads back as absent rather than as a zero duration.
std::optional<std::string> DurationText(const Json& j, const char* key) {
  int64_t ns = Int(j, key);
  if (ns <= 0) return std::nullopt;
  return duration::FormatISO8601(std::chrono::nanoseconds(ns));
}

// One of `allowed` (the JetStream spelling equals the interface's), else
// `fallback`.
std::string Pick(const std::optional<std::string_view>& v, std::initializer_list<std::string_view> allowed,
                 std::string_view fallback) {
  // An unlisted value is not an error here: a storage type outside "file" and "memory" yields the
  // fallback "file". Consumer policies are handled more strictly in ConsumerConfigToJson.
  if (v) {
    for (auto a : allowed) {
      if (*v == a) return std::string(a);
    }
  }
  return std::string(fallback);
}

// For enum texts coming from the server: a spelling the interface does not name, including the ""
// of a missing key, becomes absent instead of an invalid enum value.
template <class E>
std::optional<E> Known(const std::string& v) {
  if (!E::Valid(v)) return std::nullopt;
  return E{v};
}

// Shared by the mirror and the sources of a stream, which have the same JSON shape. The name is
// written even when absent, as "", so callers filter out nameless entries first.
Json SourceToJson(const std::optional<std::string>& name, const std::optional<std::string>& filter,
                  const std::optional<int64_t>& start_seq, const std::optional<json::Time>& start_time) {
  Json s = Json::object();
  s["name"] = name.value_or("");
  Put(s, "filter_subject", filter);
  if (start_seq) s["opt_start_seq"] = static_cast<uint64_t>(*start_seq);
  if (start_time) s["opt_start_time"] = TimeText(*start_time);
  return s;
}

// Works for any DTO with these four fields, which lets the mirror and source types share it though
// they are unrelated types.
template <class D>
D SourceFromJson(const Json& j) {
  D d;
  d.name = NonEmpty(Text(j, "name"));
  d.filterSubject = NonEmpty(Text(j, "filter_subject"));
  // Zero covers both a missing key and an unset start, so it is left absent.
  if (int64_t s = Int(j, "opt_start_seq"); s != 0) d.startSeq = s;
  d.startTime = TimeOf(j, "opt_start_time");
  return d;
}

}  // namespace

// Sends one request to the API subject for op and waits for the answer under the fixed timeout.
// Without a body the request carries no data at all, not an empty object. Transport failures are
// returned as they came.
Result<Json> Api(const Context& ctx, Client& client, const std::string& op, const std::optional<Json>& body) {
  Msg req;
  req.subject = std::string(kApiPrefix) + op;
  if (body) req.data = body->dump();
  ZEVU_ASSIGN_OR_RETURN(Msg reply, client.Request(ctx, req, kRequestTimeout));
  // With exceptions turned off a malformed answer parses to a discarded value, which is not an
  // object, so it fails the next test together with arrays and bare scalars.
  Json j = Json::parse(reply.data, nullptr, false);
  if (!j.is_object()) return Fail(Error("nats: unreadable JetStream answer to " + op));
  // JetStream reports failure inside an otherwise normal reply, so a successful request proves
  // nothing until this member has been looked at.
  if (auto it = j.find("error"); it != j.end() && it->is_object()) {
    std::string text = Text(*it, "description");
    // Without a description the code is the only clue left: code 503 gives "JetStream error 503".
    if (text.empty()) text = "JetStream error " + std::to_string(Int(*it, "code"));
    return Fail(Error("nats: " + text));
  }
  return j;
}

// Collects the elements under key across as many requests as the server's paging needs. A failed
// page fails the whole call and drops what was gathered, so a caller does not mistake a partial
// list for a full one.
Result<std::vector<Json>> ListAll(const Context& ctx, Client& client, const std::string& op, const std::string& key,
                                  const Json& extra) {
  std::vector<Json> out;
  for (;;) {
    Json body = extra;
    // Set after copying extra, so an offset in extra is overridden. With 256 entries gathered, the
    // next request starts at offset 256.
    body["offset"] = out.size();
    auto page = Api(ctx, client, op, body);
    if (!page) return Fail(page.error());
    auto it = page->find(key);
    // An empty or missing page ends the loop even if total promises more. Without this, entries
    // deleted between two requests could leave the offset stuck and the loop running forever.
    if (it == page->end() || !it->is_array() || it->empty()) break;
    for (auto& e : *it) out.push_back(std::move(e));
    int64_t total = Int(*page, "total");
    // A missing total reads as 0, so such an answer ends the loop after its first page.
    if (static_cast<int64_t>(out.size()) >= total) break;
  }
  return out;
}

// Missing, unparsable and zero times all become none. The zero time is how the server writes
// "never", for example the last message time of an empty stream.
std::optional<json::Time> TimeOf(const Json& j, const char* key) {
  std::string s = Text(j, key);
  if (s.empty()) return std::nullopt;
  auto t = json::Time::Parse(s);
  if (!t || t->IsZero()) return std::nullopt;
  return *t;
}

// A time that cannot be formatted falls back to the zero time's text, so the field still holds a
// well-formed timestamp.
std::string TimeText(const json::Time& t) { return t.Format().value_or("0001-01-01T00:00:00Z"); }

// ---- streams ----

Result<Json> StreamConfigToJson(const std::string& name, const std::optional<api::NatsStreamConfigDto>& config) {
  // The name comes from the parameter and the name inside config is not consulted. Without a
  // config the body holds the name alone and the rest is left to the server.
  Json j = Json::object();
  j["name"] = name;
  if (!config) return j;
  const auto& c = *config;
  // Checked before anything else is converted, so the contradictory pair is refused here with a
  // clear message and no request is built from it.
  if (c.allowRollup.value_or(false) && c.denyPurge.value_or(false)) {
    return Fail(Error("allowRollup requires denyPurge=false"));
  }
  Put(j, "description", c.description);
  Put(j, "subjects", c.subjects);
  auto sv = [](const auto& e) -> std::optional<std::string_view> {
    if (!e) return std::nullopt;
    return std::string_view(e->str());
  };
  // Each default is spelled out in the body, so what is sent does not depend on which value the
  // server would assume.
  j["retention"] = Pick(sv(c.retentionPolicy), {"limits", "interest", "workqueue"}, "limits");
  j["discard"] = Pick(sv(c.discardPolicy), {"old", "new"}, "old");
  j["storage"] = Pick(sv(c.storageType), {"file", "memory"}, "file");
  j["compression"] = Pick(sv(c.compression), {"none", "s2"}, "none");
  j["max_consumers"] = c.maxConsumers.value_or(0);
  j["max_msgs"] = c.maxMsgs.value_or(0);
  j["max_bytes"] = c.maxBytes.value_or(0);
  // The low 32 bits are reinterpreted as signed because the field is 32 bits wide in JetStream.
  // -1, meaning no limit, becomes 0xffffffff and then -1 again; 1048576 passes unchanged.
  j["max_msg_size"] = static_cast<int32_t>(static_cast<uint32_t>(c.maxMsgSize.value_or(0) & 0xffffffff));
  j["max_msgs_per_subject"] = c.maxMsgsPerSubject.value_or(0);
  j["num_replicas"] = c.replicas.value_or(0);
  if (c.firstSeq) j["first_seq"] = static_cast<uint64_t>(*c.firstSeq);
  ZEVU_ASSIGN_OR_RETURN(auto max_age, Nanos(c.maxAge, "maxAge"));
  // Written as 0, meaning no age limit, when absent. The duplicate window below is left out
  // instead, so the server chooses its own.
  j["max_age"] = max_age.value_or(0);
  ZEVU_ASSIGN_OR_RETURN(auto dup, Nanos(c.duplicateWindow, "duplicateWindow"));
  if (dup) j["duplicate_window"] = *dup;
  // From here the flags are written as false when absent, with the exception of sealed, which
  // appears only when true.
  j["no_ack"] = c.noAck.value_or(false);
  j["discard_new_per_subject"] = c.discardNewPerSubject.value_or(false);
  j["deny_delete"] = c.denyDelete.value_or(false);
  j["deny_purge"] = c.denyPurge.value_or(false);
  j["allow_rollup_hdrs"] = c.allowRollup.value_or(false);
  j["allow_direct"] = c.allowDirect.value_or(false);
  j["mirror_direct"] = c.mirrorDirect.value_or(false);
  if (c.sealed.value_or(false)) j["sealed"] = true;
  if (c.placement) {
    Json p = Json::object();
    p["cluster"] = c.placement->cluster.value_or("");
    Put(p, "tags", c.placement->tags);
    j["placement"] = p;
  }
  if (c.rePublish) {
    Json r = Json::object();
    Put(r, "src", c.rePublish->source);
    Put(r, "dest", c.rePublish->destination);
    Put(r, "headers_only", c.rePublish->headersOnly);
    j["republish"] = r;
  }
  // An object with neither end set is dropped, so an empty form section does not ask the server
  // for a transform.
  if (c.subjectTransform && (c.subjectTransform->source || c.subjectTransform->destination)) {
    Json t = Json::object();
    Put(t, "src", c.subjectTransform->source);
    Put(t, "dest", c.subjectTransform->destination);
    j["subject_transform"] = t;
  }
  if (c.consumerLimits) {
    Json l = Json::object();
    Put(l, "max_ack_pending", c.consumerLimits->maxAckPending);
    // The field is labelled with its full path, which tells it apart from the consumer field of
    // the same name.
    ZEVU_ASSIGN_OR_RETURN(auto inactive,
                          Nanos(c.consumerLimits->inactiveThreshold, "consumerLimits.inactiveThreshold"));
    if (inactive) l["inactive_threshold"] = *inactive;
    j["consumer_limits"] = l;
  }
  // A mirror without a name counts as no mirror, since there would be no stream to copy from.
  if (c.mirror && c.mirror->name && !c.mirror->name->empty()) {
    j["mirror"] = SourceToJson(c.mirror->name, c.mirror->filterSubject, c.mirror->startSeq, c.mirror->startTime);
  }
  if (c.sources) {
    Json list = Json::array();
    for (const auto& s : *c.sources) {
      if (s.name && !s.name->empty()) list.push_back(SourceToJson(s.name, s.filterSubject, s.startSeq, s.startTime));
    }
    // Nameless entries were skipped, so a list made only of those is sent as an empty array, not
    // left out.
    j["sources"] = list;
  }
  return j;
}

// Reads a server's stream config back into the DTO. Counts and flags are always filled, with 0 or
// false for missing keys, while texts, durations and sections stay absent when the server gives
// none.
api::NatsStreamConfigDto StreamConfigFromJson(const Json& j) {
  api::NatsStreamConfigDto c;
  c.name = NonEmpty(Text(j, "name"));
  c.description = NonEmpty(Text(j, "description"));
  if (auto it = j.find("subjects"); it != j.end() && it->is_array() && !it->empty()) {
    c.subjects = it->get<std::vector<std::string>>();
  }
  c.retentionPolicy = Known<api::NatsRetentionPolicy>(Text(j, "retention"));
  c.discardPolicy = Known<api::NatsDiscardPolicy>(Text(j, "discard"));
  c.storageType = Known<api::NatsStorageType>(Text(j, "storage"));
  // A server that does not know compression has none.
  c.compression = Known<api::NatsStreamCompressionOption>(j.contains("compression") ? Text(j, "compression") : "none");
  c.maxConsumers = Int(j, "max_consumers");
  c.maxMsgs = Int(j, "max_msgs");
  c.maxBytes = Int(j, "max_bytes");
  c.maxMsgSize = Int(j, "max_msg_size");
  c.maxMsgsPerSubject = Int(j, "max_msgs_per_subject");
  c.replicas = Int(j, "num_replicas");
  if (int64_t f = Int(j, "first_seq"); f != 0) c.firstSeq = f;
  c.maxAge = DurationText(j, "max_age");
  c.duplicateWindow = DurationText(j, "duplicate_window");
  c.noAck = Bool(j, "no_ack");
  c.discardNewPerSubject = Bool(j, "discard_new_per_subject");
  c.denyDelete = Bool(j, "deny_delete");
  c.denyPurge = Bool(j, "deny_purge");
  c.allowRollup = Bool(j, "allow_rollup_hdrs");
  c.allowDirect = Bool(j, "allow_direct");
  c.mirrorDirect = Bool(j, "mirror_direct");
  c.sealed = Bool(j, "sealed");
  if (auto it = j.find("placement"); it != j.end() && it->is_object()) {
    api::NatsStreamPlacement p;
    p.cluster = NonEmpty(Text(*it, "cluster"));
    if (auto t = it->find("tags"); t != it->end() && t->is_array() && !t->empty()) {
      p.tags = t->get<std::vector<std::string>>();
    }
    c.placement = p;
  }
  if (auto it = j.find("republish"); it != j.end() && it->is_object()) {
    api::NatsStreamRepublish r;
    r.source = NonEmpty(Text(*it, "src"));
    r.destination = NonEmpty(Text(*it, "dest"));
    r.headersOnly = Bool(*it, "headers_only");
    c.rePublish = r;
  }
  if (auto it = j.find("subject_transform"); it != j.end() && it->is_object()) {
    api::NatsStreamSubjectTransform t;
    t.source = NonEmpty(Text(*it, "src"));
    t.destination = NonEmpty(Text(*it, "dest"));
    c.subjectTransform = t;
  }
  if (auto it = j.find("consumer_limits"); it != j.end() && it->is_object()) {
    int64_t pending = Int(*it, "max_ack_pending");
    auto inactive = DurationText(*it, "inactive_threshold");
    // Limits that hold only zeros are treated as no limits, so the section appears only when it
    // says something.
    if (pending != 0 || inactive) {
      api::NatsStreamConsumerLimits l;
      if (pending != 0) l.maxAckPending = pending;
      l.inactiveThreshold = inactive;
      c.consumerLimits = l;
    }
  }
  if (auto it = j.find("mirror"); it != j.end() && it->is_object()) {
    c.mirror = SourceFromJson<api::NatsStreamMirror>(*it);
  }
  if (auto it = j.find("sources"); it != j.end() && it->is_array() && !it->empty()) {
    std::vector<api::NatsStreamSource> list;
    for (const auto& s : *it) list.push_back(SourceFromJson<api::NatsStreamSource>(s));
    c.sources = std::move(list);
  }
  return c;
}

api::NatsStreamStateDto StreamStateFromJson(const Json& s) {
  api::NatsStreamStateDto d;
  d.msgs = Int(s, "messages");
  d.bytesCount = Int(s, "bytes");
  d.firstSeq = Int(s, "first_seq");
  d.firstTime = TimeOf(s, "first_ts");
  d.lastSeq = Int(s, "last_seq");
  d.lastTime = TimeOf(s, "last_ts");
  d.consumerCount = Int(s, "consumer_count");
  d.deletedCount = Int(s, "num_deleted");
  d.subjectCount = Int(s, "num_subjects");
  // The member maps each subject to its message count; only the subject names are kept.
  if (auto it = s.find("subjects"); it != s.end() && it->is_object() && !it->empty()) {
    std::vector<std::string> names;
    for (auto e = it->begin(); e != it->end(); ++e) names.push_back(e.key());
    d.subjects = std::move(names);
  }
  return d;
}

// Builds the full DTO from a stream info answer. The favorite mark is not part of the server's
// data, so the caller supplies it.
api::NatsStreamDto StreamInfoToDto(const Json& info, bool favorite) {
  api::NatsStreamDto d;
  const Json& config = Obj(info, "config");
  const Json& state = Obj(info, "state");
  d.name = Text(config, "name");
  d.config = StreamConfigFromJson(config);
  d.streamState = StreamStateFromJson(state);
  auto created = TimeOf(info, "created");
  d.createTime = created.value_or(json::Time{});
  // The last message's time stands for the stream's latest activity. An empty stream has a zero
  // time there, which TimeOf gives as none, and the creation time takes its place.
  d.timestamp = TimeOf(state, "last_ts");
  if (!d.timestamp) d.timestamp = created;
  d.favorite = favorite;
  return d;
}

// ---- consumers ----

Result<Json> ConsumerConfigToJson(const std::optional<api::NatsConsumerConfigDto>& config) {
  // The three policies get their defaults first, so a missing config still gives a usable body and
  // a given policy simply overwrites its default.
  Json j = Json::object();
  j["deliver_policy"] = "all";
  j["ack_policy"] = "none";
  j["replay_policy"] = "instant";
  if (!config) return j;
  const auto& c = *config;
  // A policy the interface does not name is refused rather than replaced
  // by the default: a consumer made with another policy than the one asked
  // for would acknowledge (or deliver) differently from what its user
  // expects.
  auto policy = [&](const char* key, const char* field, const auto& v) -> Status {
    if (!v) return {};
    if (!v->Valid()) return Fail(Error(std::string(field) + ": unknown value \"" + v->str() + "\""));
    j[key] = v->str();
    return {};
  };
  // An unknown value stops the conversion here with the interface's field name in the message; an
  // absent one leaves the default standing.
  ZEVU_RETURN_IF_ERROR(policy("deliver_policy", "deliverPolicy", c.deliverPolicy));
  ZEVU_RETURN_IF_ERROR(policy("ack_policy", "ackPolicy", c.ackPolicy));
  ZEVU_RETURN_IF_ERROR(policy("replay_policy", "replayPolicy", c.replayPolicy));
  Put(j, "durable_name", c.durable);
  Put(j, "name", c.name);
  Put(j, "description", c.description);
  Put(j, "filter_subject", c.filterSubject);
  if (c.startSequence) j["opt_start_seq"] = static_cast<uint64_t>(*c.startSequence);
  if (c.startTime) j["opt_start_time"] = TimeText(*c.startTime);
  ZEVU_ASSIGN_OR_RETURN(auto ack_wait, Nanos(c.ackWait, "ackWait"));
  ZEVU_ASSIGN_OR_RETURN(auto max_expires, Nanos(c.maxExpires, "maxExpires"));
  ZEVU_ASSIGN_OR_RETURN(auto inactive, Nanos(c.inactiveThreshold, "inactiveThreshold"));
  // Unlike the stream's max_age, absent durations are left out, so the server applies its own
  // defaults.
  Put(j, "ack_wait", ack_wait);
  Put(j, "max_expires", max_expires);
  Put(j, "inactive_threshold", inactive);
  Put(j, "max_deliver", c.maxDeliver);
  if (c.bitsPerSecond) j["rate_limit_bps"] = static_cast<uint64_t>(*c.bitsPerSecond);
  Put(j, "max_ack_pending", c.maxAckPending);
  Put(j, "max_waiting", c.maxPullWaiting);
  Put(j, "max_batch", c.maxBatch);
  Put(j, "max_bytes", c.maxBytes);
  Put(j, "num_replicas", c.numReplicas);
  Put(j, "headers_only", c.headersOnly);
  Put(j, "mem_storage", c.memStorage);
  return j;
}

api::NatsConsumerConfigDto ConsumerConfigFromJson(const Json& j) {
  api::NatsConsumerConfigDto c;
  c.durable = NonEmpty(Text(j, "durable_name"));
  c.name = NonEmpty(Text(j, "name"));
  c.description = NonEmpty(Text(j, "description"));
  c.filterSubject = NonEmpty(Text(j, "filter_subject"));
  c.deliverPolicy = Known<api::NatsDeliverPolicy>(Text(j, "deliver_policy"));
  c.ackPolicy = Known<api::NatsAckPolicy>(Text(j, "ack_policy"));
  c.replayPolicy = Known<api::NatsConsumerReplayPolicy>(Text(j, "replay_policy"));
  if (int64_t s = Int(j, "opt_start_seq"); s != 0) c.startSequence = s;
  c.startTime = TimeOf(j, "opt_start_time");
  c.ackWait = DurationText(j, "ack_wait");
  c.maxExpires = DurationText(j, "max_expires");
  c.inactiveThreshold = DurationText(j, "inactive_threshold");
  // The server writes -1 for "unlimited" in several of these fields, so zero and negative values
  // are shown as absent: max_deliver -1 gives no maxDeliver.
  auto positive = [&](const char* key) -> std::optional<int64_t> {
    int64_t v = Int(j, key);
    if (v <= 0) return std::nullopt;
    return v;
  };
  c.maxDeliver = positive("max_deliver");
  if (int64_t b = Int(j, "rate_limit_bps"); b != 0) c.bitsPerSecond = b;
  c.maxAckPending = positive("max_ack_pending");
  c.maxPullWaiting = positive("max_waiting");
  c.maxBatch = positive("max_batch");
  c.maxBytes = positive("max_bytes");
  c.numReplicas = positive("num_replicas");
  c.headersOnly = Bool(j, "headers_only");
  c.memStorage = Bool(j, "mem_storage");
  return c;
}

// The counters sit at the top level of the info answer while the settings sit under "config", so
// both objects are read.
api::NatsConsumerDto ConsumerInfoToDto(const Json& info) {
  api::NatsConsumerDto d;
  const Json& config = Obj(info, "config");
  d.config = ConsumerConfigFromJson(config);
  d.created = TimeOf(info, "created");
  d.name = NonEmpty(Text(info, "name"));
  d.numAckPending = Int(info, "num_ack_pending");
  d.numPending = Int(info, "num_pending");
  d.numRedelivered = Int(info, "num_redelivered");
  d.numWaiting = Int(info, "num_waiting");
  d.streamName = NonEmpty(Text(info, "stream_name"));
  // Only a push consumer has a subject to deliver to, so its presence decides the type; the server
  // sends no explicit one.
  d.type = Text(config, "deliver_subject").empty() ? "pull" : "push";
  return d;
}

// ---- account ----

api::NatsBrokerReviewDto ReviewFromAccountInfo(const std::string& name, const Json& info) {
  // Flattens the account answer, whose usage, limits and API counters sit at different levels,
  // into one record. Limits are passed on as sent, so -1 stays -1. The name is the caller's, not
  // the server's.
  api::NatsBrokerReviewDto r;
  const Json& limits = Obj(info, "limits");
  const Json& api = Obj(info, "api");
  r.name = name;
  r.streams = Int(info, "streams");
  r.consumers = Int(info, "consumers");
  r.memory = Int(info, "memory");
  r.storage = Int(info, "storage");
  r.maxMemory = Int(limits, "max_memory");
  r.maxStorage = Int(limits, "max_storage");
  r.maxStreams = Int(limits, "max_streams");
  r.maxConsumers = Int(limits, "max_consumers");
  r.maxAckPending = Int(limits, "max_ack_pending");
  r.memoryMaxStreamBytes = Int(limits, "memory_max_stream_bytes");
  r.storageMaxStreamBytes = Int(limits, "storage_max_stream_bytes");
  r.domain = NonEmpty(Text(info, "domain"));
  r.total = Int(api, "total");
  r.errors = Int(api, "errors");
  return r;
}

// ---- messages ----

std::optional<DeliveryMeta> ParseDeliveryMeta(std::string_view reply) {
  // Only a JetStream delivery carries an acknowledgement subject as its reply. Anything else, such
  // as an ordinary request's inbox, is told apart here and gives none.
  if (!reply.starts_with("$JS.ACK.")) return std::nullopt;
  std::vector<std::string_view> t;
  for (size_t pos = 0;;) {
    size_t dot = reply.find('.', pos);
    t.push_back(reply.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // $JS.ACK.<stream>.<consumer>.<delivered>.<sseq>.<cseq>.<ts>.<pending>, or
  // with the domain and account hash after "ACK" (and a token at the end).
  size_t base = 0;
  // base is the index of the stream token. "$JS.ACK.S.C.1.42.7.1700000000000000000.3" has 9
  // tokens, so base is 2: stream S, consumer C, delivered 1, stream sequence 42, consumer sequence
  // 7, pending 3. In the longer form two more tokens come first. Ten tokens fit neither form.
  if (t.size() == 9) {
    base = 2;
  } else if (t.size() >= 11) {
    base = 4;
  } else {
    return std::nullopt;
  }
  // The output's own type sets the accepted range, so a number too large for its field fails
  // instead of wrapping. In both forms the last index used, base + 6, lies within the token list.
  auto num = [&](size_t i, auto& out) {
    auto sv = t[base + i];
    return std::from_chars(sv.data(), sv.data() + sv.size(), out).ec == std::errc();
  };
  DeliveryMeta m;
  m.stream = t[base];
  m.consumer = t[base + 1];
  if (!num(2, m.delivered) || !num(3, m.stream_seq) || !num(4, m.consumer_seq) || !num(5, m.timestamp_ns) ||
      !num(6, m.pending)) {
    return std::nullopt;
  }
  return m;
}

// Repeated headers are joined with a comma in arrival order: A: 1 and A: 2 become "1,2". Names are
// compared exactly, so two spellings differing in case stay apart.
std::map<std::string, std::string> HeaderMap(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : headers) {
    auto [it, fresh] = out.emplace(k, v);
    if (!fresh) it->second += "," + v;
  }
  return out;
}

// Splits a raw NATS header block into pairs, keeping order and repeats. "NATS/1.0\r\nA: 1\r\n\r\n"
// gives the single pair A and 1.
std::vector<std::pair<std::string, std::string>> ParseHeaderBlock(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> out;
  // The first line is the protocol version, not a header, and is dropped. A block without a line
  // break holds nothing more, which also covers the empty text of a message without headers.
  size_t nl = block.find("\r\n");
  if (nl == std::string_view::npos) return out;
  block.remove_prefix(nl + 2);
  while (!block.empty()) {
    nl = block.find("\r\n");
    std::string_view line = block.substr(0, nl);
    // A last line without a line break is still taken; the block then becomes empty and the loop
    // ends.
    block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 2);
    if (line.empty()) break;
    size_t colon = line.find(':');
    // A line without a colon is skipped, and later headers are still read. Only the first colon
    // splits, so values may contain colons.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    out.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return out;
}

// Accepts the standard and the URL-safe alphabet alike. "TQ==" shows the steps: T is 19 and Q is
// 16, together 12 bits; the top 8 are 77, the letter M, and the remaining 4 are dropped.
std::string Base64Decode(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    // Padding, line breaks and any other foreign characters are passed over, so this never fails.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Older bits stay in acc above the new byte, and the mask cuts them off; their eventual
      // overflow is harmless because acc is unsigned.
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

namespace {

// The parts every message answer shares: headers, id, payload, size.
void FillBody(api::NatsMessageDto& d, const std::string& data,
              const std::vector<std::pair<std::string, std::string>>& headers) {
  // The size counts the joined headers plus the payload, not the bytes on the wire. Payload
  // "hello" with A: 1 and A: 2 gives 5 + 1 + 3 = 9.
  auto map = HeaderMap(headers);
  int64_t size = static_cast<int64_t>(data.size());
  for (const auto& [k, v] : map) size += static_cast<int64_t>(k.size() + v.size());
  // The id is taken from the original list because the map would have joined repeated values. The
  // first occurrence decides, and an empty one leaves the id absent.
  for (const auto& [k, v] : headers) {
    if (k == "Nats-Msg-Id") {
      if (!v.empty()) d.id = v;
      break;
    }
  }
  if (!map.empty()) d.headers = std::move(map);
  d.payload = data;
  d.size = size;
}

}  // namespace

// For a message pushed or pulled through a consumer: stream, sequences and time are not in the
// message itself but in its reply subject. None means it did not come from a JetStream consumer.
std::optional<api::NatsMessageDto> DeliveryToDto(const Msg& msg) {
  auto meta = ParseDeliveryMeta(msg.reply);
  if (!meta) return std::nullopt;
  api::NatsMessageDto d;
  d.consumerName = NonEmpty(meta->consumer);
  d.consumerSeq = static_cast<int64_t>(meta->consumer_seq);
  FillBody(d, msg.data, msg.headers);
  d.replyTo = NonEmpty(msg.reply);
  d.streamName = NonEmpty(meta->stream);
  d.streamSeq = static_cast<int64_t>(meta->stream_seq);
  d.subject = msg.subject;
  d.subscriptionSubject = NonEmpty(msg.subject);
  d.timestamp = json::Time::FromSys(
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(meta->timestamp_ns)));
  return d;
}

// For a message fetched directly from the stream. No consumer took part, so the consumer fields
// stay unset, and the sequence and time come from the record itself.
api::NatsMessageDto StoredToDto(const Json& m, const std::string& stream) {
  api::NatsMessageDto d;
  // JSON cannot carry raw bytes, so the server sends payload and headers in base64. A missing
  // "hdrs" decodes to an empty block and so to no headers.
  FillBody(d, Base64Decode(Text(m, "data")), ParseHeaderBlock(Base64Decode(Text(m, "hdrs"))));
  d.streamName = NonEmpty(stream);
  d.streamSeq = Int(m, "seq");
  d.subject = Text(m, "subject");
  d.timestamp = TimeOf(m, "time");
  return d;
}

// Applies NATS wildcards token by token: "*" stands for exactly one token and ">" for one or more
// at the end. Thus "a.*" matches "a.b" but not "a.b.c", and "a.>" matches both.
bool SubjectMatches(std::string_view pattern, std::string_view subject) {
  if (pattern == subject) return true;
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t pos = 0;;) {
      size_t dot = s.find('.', pos);
      out.push_back(s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
      if (dot == std::string_view::npos) break;
      pos = dot + 1;
    }
    return out;
  };
  auto p = split(pattern), s = split(subject);
  for (size_t i = 0; i < p.size(); ++i) {
    // Tested before the ">" below, because ">" needs at least one token to stand for: "a.>" does
    // not match "a".
    if (i >= s.size()) return false;
    if (p[i] == ">") return true;
    if (p[i] != "*" && p[i] != s[i]) return false;
  }
  // Every pattern token has matched by now, so only a subject with tokens left over can still
  // fail.
  return p.size() == s.size();
}

}  // namespace zevu::nats
