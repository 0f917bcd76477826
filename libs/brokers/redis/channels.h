// Redis publish/subscribe channels: the active channels of a broker with
// their subscriber and message counts, publishing (once or repeated), and
// live subscriptions on a connection of their own.
//
// Redis keeps no history of what was published, so this service counts its
// own publishes in one counter key per channel, kChannelCounterPrefix
// followed by the channel name (INCR on every publish; never reset).
//
// Safe from any thread. Every command is bounded by the caller's Context
// and by kChannelCommandLimit. A repeated publish is a job of the runner
// made by NewChannelPublishRunner: it ends without a notice when the
// runner stops, when its broker leaves the registry, or after its last
// publish; a failed publish is skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/RedisChannelDto.h"
#include "libs/common/model/gen/RedisChannelPublishRequest.h"

namespace zevu::core::favorite {
class Service;
}
namespace zevu::core {
class JobPool;
}
namespace zevu::repeat {
class Runner;
}

namespace zevu::redis {

inline constexpr std::string_view kChannelCounterPrefix = "zevu:channel:msgcount:";
// At most this long for one command (and for a subscription's confirmation).
inline constexpr std::chrono::seconds kChannelCommandLimit{10};
// A publish asks for at most this many publishes in all ...
inline constexpr int64_t kMaxPublishIterations = 100000;
// ... and at most this many repeated publishes run at once.
inline constexpr size_t kMaxPublishRepeats = 32;

// The runner of repeated publishes: no notice, the bounds above, its jobs
// on `jobs` (the wiring's pool; null: one of its own). Whoever makes it
// supervises its Run (the wiring's task group).
std::shared_ptr<repeat::Runner> NewChannelPublishRunner(log::Logger logger,
                                                        std::shared_ptr<core::JobPool> jobs = nullptr);

// `text` with the glob characters of Redis patterns ('*', '?', '[', ']' and
// '\') escaped, so that it matches only itself inside a pattern.
std::string EscapePattern(std::string_view text);

// One message received on a live subscription.
struct ChannelMessage {
  std::string channel;  // the channel it was published on
  std::string pattern;  // the pattern that matched it; empty for a channel subscription
  std::string payload;
};

// The server side of one live subscription: its own connection in
// subscriber mode. Destroying it closes the connection, which ends the
// server's subscription.
class ChannelSubscription {
 public:
  explicit ChannelSubscription(std::shared_ptr<Client> client, std::string target)
      : client_(std::move(client)), target_(std::move(target)) {}
  ~ChannelSubscription();
  ChannelSubscription(const ChannelSubscription&) = delete;
  ChannelSubscription& operator=(const ChannelSubscription&) = delete;

  // Waits for the next message. An error when the connection breaks (the
  // server went away: "redis subscription to <target> ended: <cause>") or
  // `ctx` ends first.
  Result<ChannelMessage> Next(const Context& ctx);

 private:
  std::shared_ptr<Client> client_;
  std::string target_;
};

class ChannelService {
 public:
  // `factory` makes the subscription's own clients (never the cached one);
  // `favorites` may be null (no channel is then a favourite); `repeats`
  // (from NewChannelPublishRunner) may be null: repeated publishes are then
  // refused.
  ChannelService(std::shared_ptr<Service> service, ClientFactory factory,
                 std::shared_ptr<const core::favorite::Service> favorites, log::Logger logger,
                 std::shared_ptr<repeat::Runner> repeats = nullptr);
  ChannelService(const ChannelService&) = delete;
  ChannelService& operator=(const ChannelService&) = delete;

  // The active channels (PUBSUB CHANNELS) whose name contains `search`, by
  // name in ascending byte order, with their subscriber counts, the
  // counters of this service's publishes (0 when unreadable) and whether
  // each is a favourite; with `only_favorites` the favourites alone.
  Result<std::vector<api::RedisChannelDto>> GetChannels(const Context& ctx, const std::string& broker,
                                                        const std::string& search, bool only_favorites);
  // Publishes `request.message` and counts it; the number of clients that
  // received it. With "iteration" N above 1 the other N-1 publishes follow
  // as a job of `repeats`, "interval" apart (none once the runner has
  // stopped). Errors: no message, an iteration above kMaxPublishIterations
  // (each wraps kErrBadPublish), the runner or the job pool full already
  // (repeat::kErrTooManyJobs; each carries a PublishField), and the
  // broker's.
  Result<int64_t> PublishMessage(const Context& ctx, const std::string& broker, const std::string& channel,
                                 const api::RedisChannelPublishRequest& request);
  // PUBSUB NUMSUB of one channel.
  Result<int64_t> GetChannelSubscribers(const Context& ctx, const std::string& broker, const std::string& channel);
  // A live subscription on a new connection: PSUBSCRIBE `pattern` when it
  // is not empty, else SUBSCRIBE `channel`, confirmed by the server.
  Result<std::unique_ptr<ChannelSubscription>> SubscribeToChannel(const Context& ctx, const std::string& broker,
                                                                  const std::string& channel,
                                                                  const std::string& pattern);

 private:
  std::shared_ptr<Service> service_;
  ClientFactory factory_;
  std::shared_ptr<const core::favorite::Service> favorites_;
  log::Logger logger_;
  std::shared_ptr<repeat::Runner> repeats_;
};

// A publish request the service refuses (answered as a validation error);
// the error carries the PublishField of the member at fault.
inline constexpr Sentinel kErrBadPublish{"bad publish request"};
struct PublishField {
  std::string name;
};

}  // namespace zevu::redis
