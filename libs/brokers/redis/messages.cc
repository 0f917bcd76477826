/*
 * Moves messages between API objects and Redis stream entries: PrepareMessage encodes an entry,
 * while ConvertMessage decodes one and ResolveTimestamp settles its time. Sending writes the first
 * entry in the caller's call and hands the same closure to the repeat runner for the rest. Listing
 * walks each consumer's pending entries in pipelined passes and filters them with Keep. Listening
 * makes a throwaway group, follows it from a spawned task over its own connection and destroys the
 * group last. Closures given to tasks capture copies and shared pointers instead of the Messages
 * object, so they do not depend on its lifetime.
 */
#include "libs/brokers/redis/messages.h"

#include <charconv>
#include <ctime>
#include <unordered_map>

#include "libs/brokers/redis/errors.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/local_time.h"
#include "libs/common/search/search.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/params/parameters.h"

namespace zevu::redis {
namespace {

using namespace std::chrono_literals;

// The field name inside the entry, not to be mixed up with the "*" that asks XADD to generate an
// ID. Only writing uses it: ConvertMessage takes the first field's value whatever its name.
constexpr std::string_view kEntryField = "*";
constexpr std::string_view kAuditSend = "SEND_REDIS_MESSAGE";

// Reads the entry just sent (ARGV[3]) into the group ARGV[1] as the new
// consumer ARGV[2], when it is the group's next undelivered entry: a read
// with ">" hands over every entry not yet delivered to the group, and the
// entries that other producers wrote for the group's own workers must not
// be taken from them. So with such entries before it (or without the
// group) the sent entry stays unread. One script, so that no worker reads
// between the test and the read.
constexpr std::string_view kReadSentEntry = R"lua(
local last = nil
for _, g in ipairs(redis.call('XINFO', 'GROUPS', KEYS[1])) do
  local name, delivered
  for i = 1, #g, 2 do
    if g[i] == 'name' then name = g[i + 1] elseif g[i] == 'last-delivered-id' then delivered = g[i + 1] end
  end
  if name == ARGV[1] then last = delivered end
end
if not last then return 0 end
local after = redis.call('XRANGE', KEYS[1], last, '+', 'COUNT', 2)
local first = after[1]
if first and first[1] == last then first = after[2] end
if not first or first[1] ~= ARGV[3] then return 0 end
redis.call('XREADGROUP', 'GROUP', ARGV[1], ARGV[2], 'COUNT', 1, 'STREAMS', KEYS[1], '>')
return 1
)lua";

// Wall-clock time since the Unix epoch, the same scale as the milliseconds in server-generated
// stream IDs, which lets ResolveTimestamp compare the two.
int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The entries of an XREADGROUP reply's one stream: [[id, fields], ...].
const std::vector<Reply>* EntriesOf(const Reply& reply) {
  // A blocking read that times out answers with nil, which ends here as nullptr. Looking at the
  // first stream is enough because each read in this code names one stream. The returned pointer
  // leads into `reply`, so the reply must outlive its use.
  if (reply.kind != Reply::Kind::kArray || reply.elements.empty()) return nullptr;
  const Reply& stream = reply.elements[0];
  if (stream.kind != Reply::Kind::kArray || stream.elements.size() != 2) return nullptr;
  return &stream.elements[1].elements;
}

// The time bounds are exclusive: an entry stamped exactly `from` or `to` is dropped. An entry
// without a timestamp cannot be compared and passes both bounds.
bool Keep(const api::RedisMessageDto& m, const MessageFilter& f, const search::Query& query) {
  if (f.readonly && !m.read.value_or(false)) return false;
  if (!query.empty() && !MatchSearchPattern(m, query)) return false;
  if (m.timestamp) {
    if (f.from && !(m.timestamp->ToSys() > f.from->ToSys())) return false;
    if (f.to && !(m.timestamp->ToSys() < f.to->ToSys())) return false;
  }
  return true;
}

}  // namespace

std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values) {
  return core::params::ReplacePlaceholders(text, values);
}

std::string PrepareMessage(const api::RedisMessage& message, const std::map<std::string, std::string>& values,
                           int64_t now_ms) {
  // Works on a copy because the caller's message serves again for the repeats, and each of them
  // needs the placeholders still in place. Only the payload and the header values are replaced;
  // header names stay as written.
  api::RedisMessage copy = message;
  if (!values.empty()) {
    if (copy.payload) copy.payload = ReplacePlaceholders(*copy.payload, values);
    if (copy.headers) {
      for (auto& [name, value] : *copy.headers) value = ReplacePlaceholders(value, values);
    }
  }
  copy.timestamp = now_ms;
  // A failed encoding comes back as an empty string, not as an error.
  auto text = json::Encode(copy);
  return text ? *text : std::string();
}

std::optional<int64_t> StreamIdMillis(std::string_view id) {
  // "1700000000000-0" gives 1700000000000. An ID without a dash, or with nothing before it, gives
  // none.
  size_t dash = id.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  int64_t ms = 0;
  auto [p, ec] = std::from_chars(id.data(), id.data() + dash, ms);
  // The number must fill the whole part before the dash: "12a-0" stops at the "a" and gives none,
  // as do an overflowing number and "0-1".
  if (ec != std::errc() || p != id.data() + dash || ms <= 0) return std::nullopt;
  return ms;
}

std::optional<json::Time> ResolveTimestamp(std::optional<int64_t> stored_ms, std::string_view id) {
  std::optional<int64_t> id_ms = StreamIdMillis(id);
  if (stored_ms && *stored_ms > 0) {
    if (!id_ms) return json::LocalTimeFromMillis(*stored_ms);
    // Both values are positive here, so subtracting the smaller from the larger cannot overflow.
    // With an ID time of 1000000, a stored 1060000 is 60000 apart and is kept, while 1060001 is
    // too far off and gives way to 1000000.
    const int64_t apart = *stored_ms > *id_ms ? *stored_ms - *id_ms : *id_ms - *stored_ms;
    return json::LocalTimeFromMillis(apart > 60000 ? *id_ms : *stored_ms);
  }
  if (id_ms) return json::LocalTimeFromMillis(*id_ms);
  return std::nullopt;
}

Result<api::RedisMessageDto> ConvertMessage(const std::string& id, const Reply& fields, const std::string& stream,
                                            const std::string& group, const std::string& consumer) {
  api::RedisMessage decoded;
  // A field reply that is no array, such as the nil for an entry deleted from the stream but still
  // pending, is not an error: the result then has no payload or headers and takes its time from
  // the ID.
  bool has_fields = fields.kind == Reply::Kind::kArray && fields.elements.size() >= 2;
  if (has_fields) {
    std::string_view value = fields.elements[1].text;
    // Bytes before the first brace are dropped, so a value with a prefix in front of its JSON
    // object still decodes. A value without a brace goes to the decoder whole.
    size_t brace = value.find('{');
    if (brace != std::string_view::npos) value.remove_prefix(brace);
    if (auto st = json::Decode(value, decoded); !st) {
      return Fail(Error("stream entry " + id + " does not decode: " + st.error().message(), Error(kErrBadEntry)));
    }
  }
  return api::RedisMessageDto{.consumerName = consumer,
                              .groupName = group,
                              .headers = decoded.headers,
                              .id = id,
                              .payload = decoded.payload,
                              .read = false,
                              .streamName = stream,
                              .timestamp = ResolveTimestamp(decoded.timestamp, id)};
}

bool MatchSearchPattern(const api::RedisMessageDto& m, const search::Query& query) {
  // Header names and values join the payload as separate texts, so a query is tested against each
  // on its own and not against a "name: value" pair.
  std::vector<std::string> texts{m.payload.value_or("")};
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) {
      texts.push_back(name);
      texts.push_back(value);
    }
  }
  return query.MatchAny(std::span<const std::string>(texts));
}

Messages::Messages(Deps deps) : deps_(std::move(deps)) {}

Result<std::shared_ptr<Client>> Messages::ClientFor(const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  return deps_.service->GetClient(*b);
}

Result<std::shared_ptr<listen::Subscription>> Messages::Listen(const Context& ctx, const std::string& broker,
                                                               const std::string& stream) {
  // Checked before the group is created, since MKSTREAM would otherwise act on whatever name was
  // given.
  if (stream.empty()) return Fail(Error("redis listen: streamName required"));
  ZEVU_ASSIGN_OR_RETURN(auto b, deps_.service->storage()->GetBrokerByNameOrError(broker));
  // The listen's own connection: its blocking reads hold nobody else's.
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Client> client, deps_.service->NewClient(*b));
  const std::string group = listen::EphemeralID();
  // "$" starts the group at the stream's current end, so older entries are not delivered. A stream
  // created here by MKSTREAM stays after the listen, as the release destroys only the group.
  if (auto r = client->Do(ctx, {"XGROUP", "CREATE", stream, group, "$", "MKSTREAM"}); !r) {
    return Fail(Wrap("redis listen: create group", ClassifyReplyError(r.error())));
  }

  // The group goes with the listen: its task destroys it on the way out,
  // after the subscription's close, the caller's end or the backend's stop
  // ended the reading, so that no closer waits on the server. The destroy
  // is bounded by kReleaseLimit and cut short by `stop` (listen::Release).
  auto release = [client, stream, group, logger = deps_.logger](const Context& stop) {
    listen::Release(stop, kReleaseLimit, [&](const Context& within) {
      auto r = client->Do(within, {"XGROUP", "DESTROY", stream, group});
      if (!r) logger.Warn("redis listen: destroy group failed", {log::F("stream", stream), log::Err(r.error())});
    });
  };
  auto sub = std::make_shared<listen::ChanSub>();
  log::Logger logger = deps_.logger;
  auto started = deps_.tasks->Spawn([client, sub, stream, group, caller = ctx, logger, release](const Context& task) {
    // `read` ends with the task, the caller or the subscription, whichever comes first. `task` is
    // kept apart because acknowledging and destroying the group must still work after the reading
    // was cancelled.
    Context read = task.WithCancel();
    auto on_caller = caller.OnDone([read] { read.Cancel(); });
    auto on_close = sub->Done().OnDone([read] { read.Cancel(); });
    // The arguments do not change between reads: ">" asks for entries not yet delivered to the
    // group, so the server keeps the position.
    const std::vector<std::string> args{"XREADGROUP", "GROUP",
                                        group,        std::string(kListenConsumer),
                                        "COUNT",      std::to_string(kListenCount),
                                        "BLOCK",      std::to_string(kListenBlock.count()),
                                        "STREAMS",    stream,
                                        ">"};
    auto receive = [&] {
      while (!read.Done()) {
        auto r = client->Do(read, args);
        if (!r) {
          // An error after cancellation is just the blocked read being cut short, so it ends the
          // loop quietly. Any other error is passed to the subscriber.
          if (!read.Done()) sub->Fail(Wrap("redis listen", r.error()));
          return;
        }
        const std::vector<Reply>* entries = EntriesOf(*r);
        if (entries == nullptr) continue;  // nothing arrived within the wait
        for (const Reply& e : *entries) {
          // A malformed element is neither handed on nor acknowledged.
          if (e.kind != Reply::Kind::kArray || e.elements.size() != 2) continue;
          const std::string& id = e.elements[0].text;
          listen::Envelope env;
          // An entry that does not decode is still handed on, with an untouched envelope, and
          // acknowledged like the others.
          if (auto m = ConvertMessage(id, e.elements[1], stream, group, std::string(kListenConsumer))) {
            env.Body = m->payload.value_or("");
            if (m->headers) env.Headers.insert(m->headers->begin(), m->headers->end());
          }
          // Handed on first, acknowledged after: an entry the subscription
          // never took stays pending.
          if (!sub->Send(std::move(env.Body), std::move(env.Headers))) return;
          // Runs under `task`, not `read`: an entry the subscription has just taken should be
          // acknowledged even if the listen is being closed at that moment. A failure is only
          // logged, and the listen goes on.
          auto ack = client->Do(task.WithTimeout(kReleaseLimit), {"XACK", stream, group, id});
          if (!ack) {
            logger.Warn("redis listen: acknowledge failed", {log::F("stream", stream), log::Err(ack.error())});
          }
        }
      }
    };
    // The reading is a lambda so that each early return in it still reaches the two steps below.
    // Messages are closed before the release, so the subscriber need not wait for the destroy,
    // which may take up to kReleaseLimit.
    receive();
    sub->CloseMsgs();
    release(task);
  });
  // Without a task nobody else would destroy the group already created, so it is released here
  // under the caller's context.
  if (!started) {
    (void)sub->Close();
    release(ctx);
    return Fail(Wrap("redis listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(sub);
}

Result<std::vector<api::RedisMessageDto>> Messages::GetMessages(const Context& ctx, const std::string& broker,
                                                                const std::string& stream, const std::string& group,
                                                                const MessageFilter& filter) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(auto consumers, deps_.streams->GetConsumers(ctx, broker, stream, group, ""));
  struct Progress {
    int64_t pending = 0;
    int64_t read = 0;
    std::string position = "0";
  };
  std::unordered_map<std::string, Progress> left;
  // Each consumer starts at position "0", before its oldest pending entry. The pending count is a
  // snapshot and may be out of date by the time the entries are read.
  for (const auto& c : consumers) left[*c.name] = Progress{.pending = c.pending.value_or(0)};
  const search::Query query = search::Compile(filter.search);
  const std::string count = std::to_string(std::max<int64_t>(filter.search_depth, 1));

  std::vector<api::RedisMessageDto> collected;
  int64_t read_total = 0;
  while (static_cast<int64_t>(collected.size()) < filter.max_results && read_total < filter.search_depth &&
         !left.empty()) {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> commands;
    // `names`, `commands` and later `replies` share one index, which is how a reply finds its
    // consumer.
    for (const auto& [name, p] : left) {
      names.push_back(name);
      // An explicit ID instead of ">" returns the consumer's own pending entries after that ID.
      // New entries are therefore not delivered by a listing, and the server ignores BLOCK for
      // such reads.
      commands.push_back(
          {"XREADGROUP", "GROUP", group, name, "COUNT", count, "BLOCK", "100", "STREAMS", stream, p.position});
    }
    ZEVU_ASSIGN_OR_RETURN(auto replies, client->Pipeline(ctx, commands));
    std::vector<api::RedisMessageDto> pass;
    for (size_t i = 0; i < names.size(); ++i) {
      // One failed reply fails the whole listing, including what earlier passes collected.
      if (!replies[i]) return Fail(ClassifyReplyError(replies[i].error()));
      Progress& p = left[names[i]];
      const std::vector<Reply>* entries = EntriesOf(*replies[i]);
      const int64_t n = entries ? static_cast<int64_t>(entries->size()) : 0;
      // A consumer is finished once its pending count is reached or a read brings nothing. With 3
      // pending and 2 returned, because one was acknowledged meanwhile, `read` is 2 and a further
      // pass continues after the second entry; its empty reply then ends the consumer.
      bool done = p.read >= p.pending || n == 0;
      if (!done) {
        p.read += n;
        p.position = entries->back().elements.empty() ? p.position : entries->back().elements[0].text;
        done = p.read >= p.pending;
      }
      if (entries) {
        for (const Reply& e : *entries) {
          if (e.kind != Reply::Kind::kArray || e.elements.empty()) continue;
          const std::string& id = e.elements[0].text;
          // Stands in for a missing field reply, so that ConvertMessage can be called the same
          // way.
          const Reply none;
          auto m = ConvertMessage(id, e.elements.size() > 1 ? e.elements[1] : none, stream, group, names[i]);
          // An entry of another producer that does not decode is listed
          // with its ID and names only; the listing goes on.
          if (!m)
            m = api::RedisMessageDto{.consumerName = names[i],
                                     .groupName = group,
                                     .id = id,
                                     .read = false,
                                     .streamName = stream,
                                     .timestamp = ResolveTimestamp(std::nullopt, id)};
          pass.push_back(std::move(*m));
        }
      }
      // Counts what was read, not what the filter keeps, so that a search with few matches is
      // still bounded by search_depth.
      read_total += n;
      // Must come after the last use of `p`, which refers into `left`. The loop runs over the
      // copied `names`, so erasing does not disturb it.
      if (done) left.erase(names[i]);
    }
    for (auto& m : pass) {
      if (Keep(m, filter, query)) collected.push_back(std::move(m));
    }
    if (collected.empty()) break;
  }
  return collected;
}

Result<std::optional<api::RedisMessageDto>> Messages::GetMessage(const Context& ctx, const std::string& broker,
                                                                 const std::string& stream, const std::string& group,
                                                                 const std::string& consumer,
                                                                 const std::string& id) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // The range is open-ended, so a deleted `id` yields the next later entry. The result carries the
  // ID actually found, which a caller can compare with the one asked for.
  auto r = client->Do(ctx, {"XRANGE", stream, id, "+", "COUNT", "1"});
  if (!r) return Fail(ClassifyReplyError(r.error()));
  if (r->kind != Reply::Kind::kArray || r->elements.empty()) return std::optional<api::RedisMessageDto>();
  const Reply& e = r->elements[0];
  if (e.kind != Reply::Kind::kArray || e.elements.size() != 2) return std::optional<api::RedisMessageDto>();
  // `group` and `consumer` are only copied into the result; nothing checks that the entry is
  // pending there. Unlike in a listing, an entry that does not decode is an error.
  ZEVU_ASSIGN_OR_RETURN(auto m, ConvertMessage(e.elements[0].text, e.elements[1], stream, group, consumer));
  return std::optional(std::move(m));
}

Status Messages::ReadMessage(const Context& ctx, const std::string& broker, const std::string& stream,
                             const std::string& group, const std::string& id) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // Removes the entry from the group's pending list only. It stays in the stream, where GetMessage
  // still finds it.
  if (auto r = client->Do(ctx, {"XACK", stream, group, id}); !r) return Fail(ClassifyReplyError(r.error()));
  return {};
}

Status Messages::SendMessage(const Context& ctx, const std::string& broker, const std::string& stream,
                             const std::string& group, const api::RedisMessage& message) const {
  ZEVU_RETURN_IF_ERROR(deps_.service->storage()->GetBrokerByNameOrError(broker));
  // Checked before anything is sent: the type written into the entry and
  // the number of sends.
  if (!message.type.Valid()) {
    return Fail(Error("unknown message type \"" + std::string(message.type.str()) + "\"", Error(kErrInvalidMessage)));
  }
  ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(message.iteration));
  // Asked before the first send, so that a runner without room refuses the request while nothing
  // has been written.
  if (message.iteration.value_or(1) > 1) ZEVU_RETURN_IF_ERROR(deps_.tasks->CheckRoom());
  std::vector<api::Param> params = message.params.value_or(std::vector<api::Param>{});
  // Without a resolver or parameters the map is empty, and PrepareMessage then leaves the text as
  // it is.
  auto values = [resolver = deps_.params, params](const Context& c) -> Result<core::params::Values> {
    if (!resolver || params.empty()) return core::params::Values{};
    return resolver->Resolve(c, params);
  };
  // Each entry added is read into the group at once by a consumer of its
  // own, so that it is pending there (the group's page lists pending
  // entries); see kReadSentEntry for when it is not. That read's reply and
  // failure are not looked at: the send has succeeded.
  auto add = [service = deps_.service, broker, stream, group, message, values](const Context& c) -> Status {
    // Broker and client are looked up for each send, so a repeat works with the broker as stored
    // at that time. Parameters are resolved before XADD, so a failure there writes nothing.
    ZEVU_ASSIGN_OR_RETURN(auto found, service->storage()->GetBrokerByNameOrError(broker));
    ZEVU_ASSIGN_OR_RETURN(auto client, service->GetClient(*found));
    ZEVU_ASSIGN_OR_RETURN(core::params::Values resolved, values(c));
    const std::string entry = PrepareMessage(message, resolved, NowMillis());
    auto r = client->Do(c, {"XADD", stream, "NOMKSTREAM", "*", std::string(kEntryField), entry});
    if (!r) return Fail(Wrap("redis send", ClassifyReplyError(r.error())));
    // With NOMKSTREAM a missing stream gives a nil reply instead of an error, so it has to be
    // tested separately.
    if (r->IsNil()) return Fail(Error("redis send: stream " + stream + " does not exist", Error(kErrNoStream)));
    if (r->kind == Reply::Kind::kBulk || r->kind == Reply::Kind::kStatus) {
      const std::string consumer = std::string(kSendConsumerPrefix) + std::to_string(NowMillis());
      (void)client->Do(c, {"EVAL", std::string(kReadSentEntry), "1", stream, group, consumer, r->text});
    }
    return {};
  };
  // The first send runs in the caller's call; if it fails, nothing is audited and no repeats
  // start.
  ZEVU_RETURN_IF_ERROR(add(ctx));
  if (deps_.auditor) {
    deps_.auditor->DoAudit(ctx, kAuditSend, {{"brokerName", broker}, {"streamName", stream}, {"groupName", group}});
  }
  const int64_t count = message.iteration.value_or(1);
  // The job gets the full count, first send included: an iteration of 3 gives 3, while 1 or none
  // starts no job.
  if (count > 1) {
    auto storage = deps_.service->storage();
    auto st = deps_.tasks->Start(
        ctx, repeat::Job{.broker = broker,
                         .destination = stream + "/" + group,
                         .count = count,
                         .pause = repeat::PauseFor(message.interval),
                         .send = add,
                         .broker_present = [storage, broker] { return storage->GetBrokerByName(broker).has_value(); }});
    // Logged rather than returned, because the first entry is already in the stream and an error
    // would suggest that nothing was sent.
    if (!st) deps_.logger.Warn("redis send: repeats not started", {log::F("broker", broker), log::Err(st.error())});
  }
  return {};
}

}  // namespace zevu::redis
