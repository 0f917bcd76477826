// The messages of JetStream streams: followed live (Listen), read in bulk
// (GetAll), got by sequence and published (repeated sends included). The
// scenario engine calls Listen, GetAll and Send directly.
//
// A read never pulls through a consumer of the user's: it makes an ordered
// consumer of its own (ephemeral, in memory, no acknowledgements, flow
// controlled), reads the stream through it and deletes it, so the user's
// durable consumers keep their positions and their pending messages. Safe
// from any thread; no mutable state besides what the listen and repeat
// tasks own.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/nats/service.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/NatsMessageDto.h"
#include "libs/common/model/gen/NatsMessagesResponseDto.h"
#include "libs/common/model/gen/NatsSendMessage.h"

namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}

namespace zevu::nats {

// The durable consumer of a listen: this prefix and a new UUID.
inline constexpr std::string_view kListenPrefix = "zevu-listen-";
// Messages a read takes when the caller names no limit.
inline constexpr int64_t kDefaultReadLimit = 10000;
// A read ends when the stream sends nothing for this long.
inline constexpr std::chrono::milliseconds kReadIdle{1000};
// Deliveries a listen's consumer has on the way at most.
inline constexpr int64_t kListenAckPending = 64;

// Resolves a message's parameters for each publish; none: placeholders are
// sent as written.
using ParamResolver = std::shared_ptr<const core::params::MessageParameters>;

struct MessageQuery {
  std::optional<std::string> durable{};  // a consumer whose filter subject the read takes over
  std::optional<std::string> subject{};  // only this subject (wildcards allowed); none: every subject
  std::optional<std::string> search{};   // a search expression over payload and headers
  std::optional<int64_t> limit{};        // messages read at most (kDefaultReadLimit when none)
  std::optional<std::string> order{};    // "OLDEST_FIRST"; anything else: newest first
  std::optional<json::Time> from{};      // only messages after this
  std::optional<json::Time> to{};        // only messages before this
  std::optional<int64_t> from_size{};    // only messages larger than this
  std::optional<int64_t> to_size{};      // only messages smaller than this
};

class Messages {
 public:
  struct Deps {
    std::shared_ptr<Service> service{};
    // Runs repeated sends and the listen tasks; joined when the backend stops.
    std::shared_ptr<repeat::Runner> tasks{};
    ParamResolver params{};
    log::Logger logger{};
  };
  explicit Messages(Deps deps);

  // Follows the stream's new messages: makes the durable push consumer
  // "zevu-listen-<uuid>" (deliver new, explicit acknowledgement, at most
  // kListenAckPending on the way) and one task that hands each delivery to
  // the subscription and acknowledges it once the subscription took it. A
  // lost connection reaches the subscriber as its error. Closing the
  // subscription ends the task and deletes the consumer; the end of `ctx`
  // or of the backend ends the task only.
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& stream);

  Result<api::NatsMessageDto> GetBySequence(const Context& ctx, const std::string& broker, const std::string& stream,
                                            int64_t seq);

  // Reads the stream from its start (see above), at most the limit, then
  // filters and sorts by time.
  Result<std::vector<api::NatsMessageDto>> GetAll(const Context& ctx, const std::string& broker,
                                                  const std::string& stream, const MessageQuery& q);

  // Publishes into the stream, which must store `subject`, and waits for
  // the server's acknowledgement. An iteration count above 1 hands the
  // further publishes to the repeat runner (bounded, stopped with the
  // backend or when the broker leaves), which ends with one notice. The
  // message's parameters are resolved afresh for each publish; one that
  // cannot be resolved fails that publish before anything is sent
  // (core::params::kErrUnresolvedParameter).
  Status Send(const Context& ctx, const std::string& broker, const std::string& stream,
              const std::optional<std::string>& subject, const std::optional<std::string>& reply,
              const std::optional<api::NatsSendMessage>& message);

 private:
  Deps deps_;
};

// A page of messages; "items" [] when empty.
api::NatsMessagesResponseDto PaginateMessages(std::vector<api::NatsMessageDto> list, std::optional<int64_t> page,
                                              std::optional<int64_t> per_page);
// The placeholders of `values` replaced in one pass
// (core::params::ReplacePlaceholders).
std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values);
// A signed decimal 64-bit number, or none.
std::optional<int64_t> Int64FromText(const std::optional<std::string>& text);

}  // namespace zevu::nats
