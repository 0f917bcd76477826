// RabbitMQ messages: published over AMQP 0-9-1, peeked and read from
// classic and quorum queues, read from stream queues over the stream
// protocol, and followed through a listen subscription. The scenario
// engine calls Send, GetAllMessages and Listen directly; the handler
// calls the rest.
//
// Publishing is mandatory with publisher confirms: a message to a missing
// exchange, or one that no binding routes to a queue, is a failure. A
// send with an iteration count above 1 makes its first publish in the
// request and hands the rest to the family's repeat runner over the same
// connection (bounded, stopped with the backend or when the broker
// leaves, one notice at the end).
//
// A peek consumes without acknowledging and gives everything back when
// its consumer is cancelled and its channel closed: each read raises the
// delivery count of every message it took by one, and never more (unlike
// a get with requeue, which can take the same message again). A quorum
// queue drops or dead-letters a message returned more times than its
// delivery limit, so a quorum queue with a delivery limit is not peeked
// at all (kErrPeekWouldExhaust): reading it would, peek by peek, spend
// its messages' deliveries. From 4.0 every quorum queue has a limit
// unless it is set to a negative one.
//
// Safe from any thread; no mutable state besides what the repeat and
// listen tasks own.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/rabbitmq/amqp10.h"
#include "libs/brokers/rabbitmq/client.h"
#include "libs/brokers/rabbitmq/errors.h"
#include "libs/brokers/rabbitmq/service.h"
#include "libs/brokers/rabbitmq/stream.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/Param.h"
#include "libs/common/model/gen/RabbitMessage.h"
#include "libs/common/model/gen/RabbitMessageDto.h"
#include "libs/common/model/gen/RabbitMessagesResponseDto.h"
#include "libs/core/steps.h"

namespace zevu::core::brokers {
class Auditor;
}
namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}
namespace zevu::search {
class Query;
}

namespace zevu::rabbitmq {

// Consumer tags and names written into the user's broker.
inline constexpr std::string_view kReadTagPrefix = "zevu-read-";
// The delivery limit brokers from 4.0 give a quorum queue that sets none.
inline constexpr int64_t kDefaultQuorumDeliveryLimit = 20;
// A peek ends this long after its last delivery.
inline constexpr std::chrono::seconds kPeekIdle{3};
// A stream read: its whole bound, its window from the subscription, how
// long it waits for a further chunk, its default count and the chunks the
// broker may send ahead.
inline constexpr std::chrono::seconds kStreamOperationLimit{15};
inline constexpr std::chrono::seconds kStreamWindow{10};
inline constexpr std::chrono::milliseconds kStreamIdle{1000};
inline constexpr int64_t kDefaultStreamLimit = 100;
inline constexpr uint16_t kStreamCredit = 100;
// A read of at least this many messages hands the allocator's free memory
// back to the system when it is answered.
inline constexpr size_t kTrimAfterMessages = 10000;
// How long closing a listen waits for its task to let go of the broker.
inline constexpr std::chrono::seconds kListenCloseLimit{10};
// How long the listen task waits for a delivery before it looks whether
// it should stop.
inline constexpr std::chrono::milliseconds kListenPoll{200};
// The deliveries a read of one holds back at most (its consumer's
// prefetch).
inline constexpr uint16_t kReadOneHold = 0xFFFF;

// Resolves a message's parameters for each copy; none: placeholders are
// sent as written.
using ParamResolver = std::shared_ptr<const core::params::MessageParameters>;

// What a read keeps.
struct MessageFilter {
  std::optional<std::string> search{};  // a search expression; none or blank: every message
  std::optional<json::Time> from{};     // created at or after
  std::optional<json::Time> to{};       // created at or before
  std::optional<int64_t> from_size{};   // larger than, in bytes
  std::optional<int64_t> to_size{};     // smaller than, in bytes
};

struct MessageQuery {
  MessageFilter filter{};
  std::optional<int64_t> max_count{};
  std::optional<int64_t> page{};
  std::optional<int64_t> per_page{};
  std::optional<std::string> order{};  // "OLDEST_FIRST"; anything else newest first
};

// A message a read holds until its page is cut: as it came (a delivery,
// or the bytes of a stream record), not as the answer's record, which
// takes several times the memory. Only the page's messages become records.
struct HeldMessage {
  int64_t id = 0;  // its place in the read, from 1
  // The earliest time when it has none (the zero time of the records).
  std::chrono::sys_time<std::chrono::nanoseconds> created = std::chrono::sys_time<std::chrono::nanoseconds>::min();
  std::unique_ptr<Delivery> delivery{};  // a queue's message
  std::string record{};                  // else a stream's: the record's bytes
};

// A send of the interface.
struct SendRequest {
  std::string broker;
  std::string publish_type;  // "ROUTING_KEY", "EXCHANGE" or "ALL"
  std::string routing_key;
  std::string exchange;
  api::RabbitMessage message;
};

class Messages {
 public:
  struct Deps {
    std::shared_ptr<Service> service{};
    std::shared_ptr<AmqpMessages> amqp{};
    std::shared_ptr<StreamClient> streams{};
    // Runs repeated sends and the listen tasks; joined when the backend stops.
    std::shared_ptr<repeat::Runner> tasks{};
    std::shared_ptr<core::brokers::Auditor> auditor{};  // none: nothing audited
    ParamResolver params{};
    log::Logger logger{};
  };
  explicit Messages(Deps deps);

  // One publish of `m` as it stands (no parameters, no repeats): the
  // scenario engine's send. Errors: the storage's "rabbitmq broker not
  // found: …", kErrBadPayload, and the Publisher's.
  Status Send(const Context& ctx, const std::string& broker, const std::string& publish_type,
              const std::string& routing_key, const std::string& exchange, const api::RabbitMessage& m) const;

  // The interface's send: the iteration count checked, parameters
  // resolved and substituted afresh for every copy (one that cannot be
  // resolved fails that copy before it is published: the first, the call,
  // with core::params::kErrUnresolvedParameter), the first publish made
  // here, the rest handed to the repeat runner over the same connection,
  // the send audited. Returns after the first publish.
  Status SendMessage(const Context& ctx, const SendRequest& r) const;

  // A page of the queue's messages (a stream queue read from its first
  // message). Errors: "get queue: …", kErrPeekWouldExhaust, the peek's and
  // the stream read's.
  Result<api::RabbitMessagesResponseDto> GetMessages(const Context& ctx, const std::string& broker,
                                                     const std::string& queue, const MessageQuery& q) const;
  // Every message of the read as one page (a stream: the first
  // kDefaultStreamLimit).
  Result<api::RabbitMessagesResponseDto> GetAllMessages(const Context& ctx, const std::string& broker,
                                                        const std::string& queue, const MessageFilter& f,
                                                        const std::optional<std::string>& order) const;
  // The message at position `id` of a peek. kErrMessageNotFound,
  // kErrStreamGetById.
  Result<api::RabbitMessageDto> Get(const Context& ctx, const std::string& broker, const std::string& queue,
                                    int64_t id) const;

  // Reads the stream from `start`: at most `max_count` matching messages
  // (kDefaultStreamLimit when none or below 1), ending once that many
  // matched, kStreamIdle after the last chunk, or kStreamWindow after the
  // subscription; within kStreamOperationLimit and `ctx`. Ids count the
  // messages handed over from 1. Errors: "create stream environment: …",
  // "create stream consumer: …", "stream read: …", "stream operation
  // timeout: …".
  Result<std::vector<api::RabbitMessageDto>> ReadStream(const Context& ctx, const std::string& broker,
                                                        const std::string& stream, StreamOffset start,
                                                        std::optional<int64_t> max_count, const MessageFilter& f) const;

  // A consumer "zevu-listen-<uuid>" on the queue (prefetch 1) on a
  // connection of its own, and one task that hands each delivery to the
  // subscription and acknowledges it only once the subscription took it:
  // a delivery not handed on goes back to the queue when the subscription
  // closes. A broken connection or a cancelled consumer reaches the
  // subscriber as its error. Close cancels the consumer and closes the
  // channel and the connection (the result of the last); the end of `ctx`
  // or of the backend ends the task. Errors: "rabbit listen: queueName
  // required", the storage's, "rabbit listen: connect: …", "rabbit listen:
  // channel: …", "rabbit listen: qos: …", "rabbit listen: consume: …".
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& queue) const;

  // A scenario's read of one message (core::StepFamily::ReadOne) that
  // takes nothing from the queue it does not keep: a consumer
  // "zevu-listen-<uuid>" on a connection of its own, in the calling
  // thread, holds every delivery `match` turns down unacknowledged (at most
  // kReadOneHold of them; beyond that the broker sends no more until the
  // read ends), acknowledges the one it keeps once `use` succeeded, and
  // its closing gives the others back to the queue. With a `match`, a
  // quorum queue with a delivery limit is refused (kErrPeekWouldExhaust),
  // as a peek is: every read would raise the held messages' delivery count.
  // Errors as Listen's, kErrNoMatchInTime at `deadline`, `ctx`'s own.
  Result<listen::Envelope> ReadOne(const Context& ctx, const std::string& broker, const std::string& queue,
                                   const core::MessageMatch& match,
                                   std::optional<Context::Clock::time_point> deadline,
                                   const core::MessageUse& use) const;

 private:
  Result<std::vector<HeldMessage>> Read(const Context& ctx, const std::string& broker, const std::string& queue,
                                        const MessageFilter& f, std::optional<int64_t> max_count) const;
  Result<std::vector<HeldMessage>> Peek(const Context& ctx, const RabbitQueue& q, const std::string& broker,
                                        std::optional<int64_t> max_count, const MessageFilter& f) const;
  Result<std::vector<HeldMessage>> HoldStream(const Context& ctx, const std::string& broker, const std::string& stream,
                                              StreamOffset start, std::optional<int64_t> max_count,
                                              const MessageFilter& f) const;

  Deps deps_;
};

// ---- the pieces, shared with the tests ----

// Exchange and routing key of a publish by its type.
struct Route {
  std::string exchange;
  std::string routing_key;
};
Route RouteFor(std::string_view publish_type, const std::string& routing_key, const std::string& exchange);

// The publishing of `m` at `now_seconds`: headers, the eleven properties,
// the delivery mode, the body (Base64-decoded for "BASE64"; a payload that
// does not decode is kErrBadPayload).
Result<Publishing> BuildPublishing(const api::RabbitMessage& m, int64_t now_seconds);
// A decimal number at the start of `text` (blanks skipped, a sign
// allowed, the rest ignored); none when it does not start with one.
std::optional<int64_t> ParseLeadingInt(std::string_view text);

// The placeholders ("{{name}}", "${name}") of the names in `values`
// replaced in one pass (core::params::ReplacePlaceholders).
std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values);
// `m` with the placeholders of its payload, header values and property
// values replaced (names stay).
api::RabbitMessage ApplyParams(api::RabbitMessage m, const std::map<std::string, std::string>& values);

api::RabbitMessageDto DeliveryToDto(int64_t position, const Delivery& d);
api::RabbitMessageDto StreamMessageToDto(const amqp10::Message& m, int64_t position);
bool MatchesFilter(const api::RabbitMessageDto& m, const search::Query& query, const MessageFilter& f);
bool MatchSearch(const api::RabbitMessageDto& m, const search::Query& query);
// The answer's record of a held message (a stream record that is not an
// AMQP 1.0 message shows its bytes as the payload).
api::RabbitMessageDto HeldToDto(HeldMessage&& m);
// Whether the filter keeps every message.
bool KeepsAll(const search::Query& query, const MessageFilter& f);

// Sorts `list` by `time_of`: oldest first for "OLDEST_FIRST" (equal times
// keep the read's order, which is the queue's), newest first otherwise (the
// exact reverse: of equal times the later read first, since AMQP times
// have whole seconds only), and leaves in it
// page `page` (from 1; none or below 1: the first) of `per_page` (none or
// below 1: 10); page and per_page both -1: the whole list as one page.
// Returns the page count.
template <class T, class TimeOf>
int64_t CutPage(std::vector<T>& list, std::optional<int64_t> page, std::optional<int64_t> per_page,
                const std::optional<std::string>& order, TimeOf time_of) {
  const bool oldest_first = order && *order == "OLDEST_FIRST";
  // Sorting places, not messages: a message is large to move about.
  std::vector<size_t> at(list.size());
  for (size_t i = 0; i < at.size(); ++i) at[i] = i;
  std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) {
    if (oldest_first) return time_of(list[a]) < time_of(list[b]);
    const auto ta = time_of(list[a]);
    const auto tb = time_of(list[b]);
    return tb < ta || (!(ta < tb) && b < a);
  });
  const auto n = static_cast<int64_t>(list.size());
  int64_t first = 0, end = n, count = n == 0 ? 0 : 1;
  if (!(page.value_or(0) == -1 && per_page.value_or(0) == -1)) {
    const int64_t p = page.value_or(0) > 0 ? *page : 1;
    const int64_t size = per_page.value_or(0) > 0 ? *per_page : 10;
    count = n / size + (n % size != 0 ? 1 : 0);
    first = p <= count ? (p - 1) * size : n;
    end = first + std::min(size, n - first);
  }
  std::vector<T> cut;
  cut.reserve(static_cast<size_t>(end - first));
  for (int64_t i = first; i < end; ++i) cut.push_back(std::move(list[at[static_cast<size_t>(i)]]));
  list = std::move(cut);
  return count;
}
// CutPage over records, as the answer.
api::RabbitMessagesResponseDto PaginateMessages(std::vector<api::RabbitMessageDto> list, std::optional<int64_t> page,
                                                std::optional<int64_t> per_page,
                                                const std::optional<std::string>& order);
listen::Envelope EnvelopeFromDelivery(const Delivery& d);

// The delivery limit of a quorum queue: the one the broker reports, else
// its argument or its policy's (the smaller when both; a negative one
// means none), else on brokers from 4.0 (or of unknown version)
// kDefaultQuorumDeliveryLimit. None for other queues.
std::optional<int64_t> DeliveryLimit(const RabbitQueue& q, std::string_view broker_version);
// The stream listener of the broker's own list, for TLS or not; none
// when the list has none.
std::optional<int> StreamPortOf(const ApiOverview& o, bool tls);

}  // namespace zevu::rabbitmq
