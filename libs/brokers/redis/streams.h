// Streams, their consumer groups and the groups' consumers: listed,
// created and deleted. A key is a stream of this system when its name
// begins with "stream_"; a stream made here is "stream_" + the user's name,
// made together with the consumer group "group". The operations on one
// stream take its key as the listing shows it.
//
// Every call looks the broker up in the family's storage, takes its client
// from the service and runs its commands within the caller's Context.
// Whole-broker listings send one pipeline per kind of command. Favourites
// come from the favourite service when there is one (none: nothing is a
// favourite); its failures never fail an operation. Safe from any thread;
// no state is kept between calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/brokers/redis/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/RedisConsumerDto.h"
#include "libs/common/model/gen/RedisGroupDto.h"
#include "libs/common/model/gen/RedisStreamDto.h"
#include "libs/core/adapter.h"

namespace zevu::core::favorite {
class Service;
}

namespace zevu::redis {

inline constexpr std::string_view kStreamPrefix = "stream_";
// The group every stream made here starts with.
inline constexpr std::string_view kDefaultGroup = "group";

// The keys matching `pattern` (a SCAN pattern), each once, in no order.
Result<std::vector<std::string>> ScanKeys(const Context& ctx, Client& client, const std::string& pattern);

class Streams {
 public:
  // `favorites` may be null.
  Streams(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites);

  // Streams whose lower-cased key contains the lower-cased `search`;
  // favourites first, then by key.
  Result<std::vector<api::RedisStreamDto>> GetStreams(const Context& ctx, const std::string& broker,
                                                      const std::string& search, bool only_favorites) const;
  // `name` without the prefix. kErrStreamExists when the key exists.
  Status CreateStream(const Context& ctx, const std::string& broker, const std::string& name) const;
  // `key` with its prefix. Without `force` a stream with groups is kept
  // (kErrStreamHasChildren).
  Status DeleteStream(const Context& ctx, const std::string& broker, const std::string& key, bool force) const;

  // The stream's groups in the server's order.
  Result<std::vector<api::RedisGroupDto>> GetGroups(const Context& ctx, const std::string& broker,
                                                    const std::string& stream, const std::string& search,
                                                    bool only_favorites) const;
  // The group starts after the stream's last entry. kErrGroupExists when
  // the stream has it already.
  Status CreateGroup(const Context& ctx, const std::string& broker, const std::string& stream,
                     const std::string& group) const;
  // Without `force` a group with consumers is kept (kErrGroupHasChildren).
  Status DeleteGroup(const Context& ctx, const std::string& broker, const std::string& stream, const std::string& group,
                     bool force) const;
  // Every group of every stream, as the registry's queue records.
  Result<std::vector<core::Queue>> GetAllQueues(const Context& ctx, const std::string& broker) const;

  // The group's consumers in the server's order (kErrNoGroup for a group
  // that does not exist).
  Result<std::vector<api::RedisConsumerDto>> GetConsumers(const Context& ctx, const std::string& broker,
                                                          const std::string& stream, const std::string& group,
                                                          const std::string& search) const;
  // The consumers of every group of every stream; filtered by `search`
  // like GetConsumers.
  Result<std::vector<api::RedisConsumerDto>> GetBrokerConsumers(const Context& ctx, const std::string& broker,
                                                                const std::string& search) const;
  Status CreateConsumer(const Context& ctx, const std::string& broker, const std::string& stream,
                        const std::string& group, const std::string& consumer) const;
  Status DeleteConsumer(const Context& ctx, const std::string& broker, const std::string& stream,
                        const std::string& group, const std::string& consumer) const;

 private:
  Result<std::shared_ptr<Client>> ClientFor(const std::string& broker) const;

  std::shared_ptr<Service> service_;
  std::shared_ptr<const core::favorite::Service> favorites_;
};

// A map reply (a flat array of names and values) as name -> value.
std::vector<std::pair<std::string, const Reply*>> Fields(const Reply& r);
// The integer of a field of a map reply (0 when absent or not a number).
int64_t IntField(const Reply& r, std::string_view name);
// The text of a field (empty when absent).
std::string TextField(const Reply& r, std::string_view name);

// Lower-cased `text` contains lower-cased `search`; the empty search
// keeps everything.
bool ContainsFolded(std::string_view text, std::string_view search);

}  // namespace zevu::redis
