// The step contract: what a scenario step needs of a broker family (send
// one message made from a stored template, read one matching message
// within a bound, read all that a queue holds now, listen), who calls it,
// from which threads, and how each call honours the caller's Context.
//
// Each family (libs/brokers/<family>/steps.h) implements StepFamily once,
// over the operations its service already has (its listen, its listing,
// its send), and its registration files it in the StepRegistry
// (registry.h) under GetBrokerType(). The scenario engine (libs/workflow)
// reaches the families only through the registry, so it depends on
// libs/core alone, never on a family.
//
//   // libs/brokers/redis/register.cc
//   w.steps.Register(std::make_shared<Steps>(messages));
//
//   // the engine's read step
//   ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<const core::StepFamily> family, steps.Get(broker_type));
//   ZEVU_ASSIGN_OR_RETURN(listen::Envelope m, family->ReadOne(ctx, selector, match, timeout, bind));
//
// What the calls take. A step names its target as the scenario document
// holds it: the raw JSON object of the step's queue selector ("brokerType",
// "brokerName" and the family's names, below), for a read of all the raw
// JSON object of its message filter (empty: none), and for a send the
// template's target queue and the raw JSON of the family's message
// template. The family reads its own keys: Listen and ReadOne as the
// interface reads its records (a key exactly, else without regard to
// letter case; other keys skipped), ReadAll each name by its exact key.
// What the engine decides before it calls (which broker type a
// step names, KSQLDB read as KAFKA, the template's queue being there) stays
// the engine's; the family's texts below are the causes the engine wraps.
//
//   family     selector names                      send                    listen, read one   read all
//   KAFKA      topicName                           yes                     yes                yes
//   RABBITMQ   queueName                           yes                     yes                yes
//   ARTEMIS    addressName, queueName              yes                     yes                yes
//   TARANTOOL  spaceName (the queue's tube)        no                      yes                yes
//   REDIS      streamName, groupName (read all)    yes (queue.parent the   yes                yes
//                                                  consumer group)
//   ETCD       -                                   no                      no                 no
//   NATS       streamName, groupName (read all)    yes                     yes                yes
//
// A call a family cannot serve fails with an error wrapping
// kErrStepUnsupported ("read all on ETCD: not supported by this broker
// family"), before anything reaches a broker.
//
// Selector and filter faults, in the family's words ("kafka" below; the
// others "rabbit"/"rabbitmq", "artemis", "tarantool", "redis", "nats"):
//   Listen, ReadOne  a name that is not text: "kafka selector: <reader's
//                    error>"; a required name absent or empty: "kafka:
//                    brokerName and topicName required" (a Kafka selector
//                    of type KSQLDB: "ksql selector: …", "ksqldb: …")
//   ReadAll          the selector not an object: "kafka: <reader's error>";
//                    a required name absent, empty or not text: "kafka:
//                    topicName required"; a filter that does not read:
//                    "kafka filter: <reader's error>" ("rabbit filter" for
//                    RabbitMQ)
//   Send             a template that does not read: the reader's error;
//                    NATS without a subject: "nats template: subject is
//                    required"; Redis without the queue's parent: "redis
//                    template: consumer group (queue.parent) is required"
// then the family operation's own errors, unchanged.
//
// Threads. Every call may come from any thread, and any calls may run at
// the same time: parallel branches of one run, runs of different
// scenarios, and the interface's handlers over the same services. A
// family keeps no state of its own here; its service guards its clients
// and caches. Callers hold no lock while they call.
//
// Context. A call stops waiting once `ctx` ends and then reports the
// context's error; every network wait inside it is bounded by `ctx`'s
// deadline, or by the family's own limits when `ctx` has none. A
// subscription lives until it is closed or `ctx` ends, whichever comes
// first. Nothing here writes to the store.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/model/gen/Queue.h"
#include "libs/core/broker_type.h"

namespace zevu::json {
struct FieldDesc;  // libs/common/json/record.h
}

namespace zevu::core {

// Compared by identity (also when wrapped).
inline constexpr Sentinel kErrStepUnsupported{"not supported by this broker family"};
inline constexpr Sentinel kErrNoMatchInTime{"timeout waiting for a matching message"};
inline constexpr Sentinel kErrSubscriptionClosed{"subscription closed"};

// Which messages a read of one takes; an empty one takes any.
using MessageMatch = std::function<bool(const listen::Envelope&)>;
// What a read of one does with the message it found while the broker still
// holds it (a scenario step binds its variables): a failure leaves the
// message in the queue where a read takes messages out of it at all.
using MessageUse = std::function<Status(const listen::Envelope&)>;

// The calls of a family a step may make.
enum class StepKind { kSend, kListen, kReadOne, kReadAll };

class StepFamily {
 public:
  virtual ~StepFamily() = default;

  // The family key under which the steps are filed. The same for the
  // object's whole life; cheap, never blocks.
  virtual BrokerType GetBrokerType() const = 0;

  // Whether the family serves `kind` (the table above); a call of a kind
  // it does not serve fails with kErrStepUnsupported. The same for the
  // object's whole life; cheap, never blocks. The engine asks this before
  // it offers a family to a step.
  virtual bool Serves(StepKind kind) const = 0;

  // Sends one message made from `message_template` (the family's message
  // template as JSON, as the template service stores it) to `queue`: its
  // broker "brokerName", its queue, topic or stream "name", and for
  // Artemis the address and for Redis the consumer group in "parent". The
  // template's "paramsV1" are resolved and put in place of their
  // placeholders as the interface's send does it (a parameter that cannot
  // be resolved fails the send before anything goes out); no iteration,
  // no interval: exactly one message. Returns once the broker took it.
  virtual Status Send(const Context& ctx, const api::Queue& queue, std::string_view message_template) const;

  // Follows the selected queue, topic, stream or tube through a consumer
  // of its own ("zevu-listen-<uuid>" where the broker names one): which
  // messages it hands over (new ones only, or those already waiting too)
  // and what becomes of them in the broker is the family's listen's. The
  // subscription ends with Close or with `ctx`; Close releases what the
  // listen made in the broker.
  virtual Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view selector) const;

  // Waits for one message that `match` accepts on the selected queue,
  // topic, stream or tube (the messages a listen of `selector` would hand
  // over), and returns it. `use`, when given, is called with that message
  // first, while the broker still holds it; its failure ends the read with
  // that failure. Nothing a read of one passes by leaves the broker:
  //   - a family whose listen takes messages out of the queue (RabbitMQ:
  //     deliveries acknowledged, Tarantool: tasks taken and acknowledged)
  //     holds the messages `match` turns down (unacknowledged deliveries of
  //     a consumer without a prefetch bound; taken tasks) until the read
  //     ends, and then gives them back to the queue in their order; the
  //     message found leaves the queue only once `use` succeeded;
  //   - the other families read through a throw-away consumer of their
  //     own and leave the queue as it was.
  // `within` above zero bounds the wait from this call on, the opening of
  // the read included (kErrNoMatchInTime once it has passed, without
  // looking at a message when it passed while the read opened); none or
  // zero and below: only `ctx` bounds it. kErrSubscriptionClosed when the
  // family's reading ended; the reading's failure as it came; `ctx`'s error
  // when it ends first, within a second of its end. What the read made in
  // the broker is released on every way out. The default serves a family
  // through its Listen.
  virtual Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const MessageMatch& match,
                                           std::optional<std::chrono::milliseconds> within,
                                           const MessageUse& use) const;
  Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const MessageMatch& match,
                                   std::optional<std::chrono::milliseconds> within) const {
    return ReadOne(ctx, selector, match, within, MessageUse{});
  }

  // What the selected queue holds now, never waiting for more: the body of
  // each message the family's listing keeps under `filter` (empty: the
  // listing's defaults), in the listing's order, "" for a message without
  // a body. Bounded by `ctx` and by the family's own listing bounds (a
  // Kafka read's time and memory budget, a RabbitMQ peek's idle time …).
  // Nothing is removed from the broker; what a listing leaves there is the
  // family's (RabbitMQ's unacknowledged deliveries return to the queue).
  virtual Result<std::vector<std::string>> ReadAll(const Context& ctx, std::string_view selector,
                                                   std::string_view filter) const;

 protected:
  // The failure of a call the family does not serve: "<call> on <TYPE>:
  // not supported by this broker family".
  Error Unsupported(std::string_view call) const;
};

// Steps of a family that serves none of the calls (etcd).
std::shared_ptr<const StepFamily> NewUnsupportedSteps(BrokerType type);

// ---- what the families read, in one form -------------------------------

// The names of a queue selector. A family reads the ones it takes through
// a table of its own:
//
//   constexpr json::FieldDesc kSelector[] = {
//       json::Optional<&core::StepSelector::broker_name>("brokerName"),
//       json::Optional<&core::StepSelector::topic_name>("topicName")};
//   ZEVU_ASSIGN_OR_RETURN(core::StepSelector s, core::ReadStepSelector(raw, kSelector, "KafkaSelectorDto"));
struct StepSelector {
  std::optional<std::string> broker_name{}, broker_type{};
  std::optional<std::string> topic_name{}, queue_name{}, address_name{};
  std::optional<std::string> stream_name{}, group_name{}, space_name{};
};

// A message filter's bounds; each family reads those it takes (times in
// RFC 3339, sizes and offsets whole numbers).
struct StepFilter {
  std::optional<int64_t> from_offset{}, to_offset{};
  std::optional<json::Time> from_date{}, to_date{};
  std::optional<std::vector<int64_t>> partitions{};
  std::optional<std::string> search{}, seek_direction{}, order_by{}, status{};
  std::optional<int64_t> from_size{}, to_size{};
  std::optional<bool> durable{}, readonly{};
  std::optional<std::string> durable_name{}, subscribe_subject{};
};

// `raw` read as an object into the members `fields` names (the reader's
// error names `type_name` and the member on a value of the wrong type).
Result<StepSelector> ReadStepSelector(std::string_view raw, std::span<const json::FieldDesc> fields,
                                      std::string_view type_name);
// The same for a filter; an empty `raw` reads as no filter.
Result<StepFilter> ReadStepFilter(std::string_view raw, std::span<const json::FieldDesc> fields,
                                  std::string_view type_name);
// The text under `key` of the object `raw`: the reader's error when `raw`
// is no object; "<key> required" when the key is absent or its value is
// no text or the empty one.
Result<std::string> SelectorText(std::string_view raw, std::string_view key);

// What a read of one that failed answers: kErrNoMatchInTime when its bound
// (`bounded`, a child of `caller` that ends at the read's deadline) ended,
// or was a moment from its end, and the caller did not; else `failure` as
// it came.
Error InTimeOr(const Context& caller, const Context& bounded, const Error& failure);

// The end of a read of one bounded by `within` (above zero), from now.
std::optional<Context::Clock::time_point> ReadDeadline(std::optional<std::chrono::milliseconds> within);

// Waits on `sub` for the first message `match` accepts (any when empty),
// until `deadline` when there is one: ReadOne's wait, for a family that
// reads one otherwise than through its Listen.
Result<listen::Envelope> WaitMatch(const Context& ctx, listen::Subscription& sub, const MessageMatch& match,
                                   std::optional<Context::Clock::time_point> deadline);

}  // namespace zevu::core
