// Stream messages: read through consumer groups, fetched by ID,
// acknowledged, sent (repeated sends included) and followed live. The
// scenario engine calls Listen, GetMessages and SendMessage directly.
//
// An entry written here has one field, "*", whose value is the compact
// JSON of the `RedisMessage` (its timestamp set when written). Reading
// turns an entry back into a `RedisMessageDto`.
//
// Every call looks the broker up in the family's storage and runs its
// commands within the caller's Context. A listen reads with a client of its
// own, so that its blocking reads never hold the broker's shared client.
// Safe from any thread; no mutable state besides what the listen and
// repeat tasks own.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/redis/service.h"
#include "libs/brokers/redis/streams.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/RedisMessage.h"
#include "libs/common/model/gen/RedisMessageDto.h"

namespace zevu::core::brokers {
class Auditor;
}
namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}
namespace zevu::search {
class Query;
}

namespace zevu::redis {

// The consumer a listen reads as, inside its own group.
inline constexpr std::string_view kListenConsumer = "c1";
// How many entries one listen read takes at most, and how long it waits.
inline constexpr int kListenCount = 10;
inline constexpr std::chrono::milliseconds kListenBlock{1000};
// Each sent entry is read into its group by a consumer of this name
// followed by the Unix time in milliseconds; the consumer stays.
inline constexpr std::string_view kSendConsumerPrefix = "zevu-redis-consumer-";
// How long releasing a listen's group may take.
inline constexpr std::chrono::seconds kReleaseLimit{10};

// What a listing keeps.
struct MessageFilter {
  std::string search{};              // a search expression; empty: everything
  int64_t search_depth = 100000;     // entries read at most
  int64_t max_results = 11;          // entries collected at most
  std::optional<json::Time> from{};  // only entries after this
  std::optional<json::Time> to{};    // only entries before this
  bool readonly = false;             // only entries already read (none are)
};

class Messages {
 public:
  struct Deps {
    std::shared_ptr<Service> service{};
    std::shared_ptr<Streams> streams{};
    // Runs repeated sends and the listen tasks; joined when the backend stops.
    std::shared_ptr<repeat::Runner> tasks{};
    std::shared_ptr<core::brokers::Auditor> auditor{};  // none: nothing audited
    // Resolves a message's parameters for each send; none: placeholders
    // are sent as written.
    std::shared_ptr<const core::params::MessageParameters> params{};
    log::Logger logger{};
  };
  explicit Messages(Deps deps);

  // Follows the stream from now on: makes the group "zevu-listen-<uuid>"
  // (creating the stream when missing) and starts one task that reads it
  // and hands each entry on; an entry is acknowledged once the
  // subscription has taken it. Returns once the group exists and the task
  // runs. Closing the subscription ends the task and destroys the group.
  // The listen also ends when `ctx` ends or the backend stops.
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& stream);

  // The pending entries of the group's consumers that pass `filter`:
  // passes in order, consumers within a pass in no order, each consumer's
  // entries in stream order.
  Result<std::vector<api::RedisMessageDto>> GetMessages(const Context& ctx, const std::string& broker,
                                                        const std::string& stream, const std::string& group,
                                                        const MessageFilter& filter) const;

  // The entry with `id`, or the next later one; none when the stream has
  // neither.
  Result<std::optional<api::RedisMessageDto>> GetMessage(const Context& ctx, const std::string& broker,
                                                         const std::string& stream, const std::string& group,
                                                         const std::string& consumer, const std::string& id) const;

  // Acknowledges one entry for the group (an ID not pending succeeds).
  Status ReadMessage(const Context& ctx, const std::string& broker, const std::string& stream, const std::string& group,
                     const std::string& id) const;

  // Adds the message to an existing stream (never creates one). The entry
  // is left to the group's own consumers: nothing is read on their behalf.
  // An iteration count above 1 hands the further sends to the repeat
  // runner; the message's type and iteration count are checked before
  // anything is sent. The message's parameters are resolved afresh for
  // each entry (a parameter that cannot be resolved fails that send with
  // core::params::kErrUnresolvedParameter before anything is written).
  // Returns after the first entry is added.
  Status SendMessage(const Context& ctx, const std::string& broker, const std::string& stream, const std::string& group,
                     const api::RedisMessage& message) const;

 private:
  Result<std::shared_ptr<Client>> ClientFor(const std::string& broker) const;

  Deps deps_;
};

// ---- the entry form ----

// The entry text of `message`: placeholders replaced by `values` (when
// any), the timestamp set to `now_ms`, written as compact JSON.
std::string PrepareMessage(const api::RedisMessage& message, const std::map<std::string, std::string>& values,
                           int64_t now_ms);
// The placeholders of `values` replaced in one pass
// (core::params::ReplacePlaceholders).
std::string ReplacePlaceholders(std::string text, const std::map<std::string, std::string>& values);
// An entry (its ID and its field reply) as the interface shows it.
Result<api::RedisMessageDto> ConvertMessage(const std::string& id, const Reply& fields, const std::string& stream,
                                            const std::string& group, const std::string& consumer);
// The ID's milliseconds, when the ID has them and they are positive.
std::optional<int64_t> StreamIdMillis(std::string_view id);
// The entry's time: the stored timestamp, unless the ID's time lies more
// than 60 seconds away from it; the ID's time without a stored one. In the
// host's local zone.
std::optional<json::Time> ResolveTimestamp(std::optional<int64_t> stored_ms, std::string_view id);
// Whether the entry's payload, header names and values match `query`.
bool MatchSearchPattern(const api::RedisMessageDto& m, const search::Query& query);

}  // namespace zevu::redis
