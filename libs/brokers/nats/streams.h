// JetStream streams: listed (filtered, favourites first, paged), read,
// created, changed, purged and deleted, through the broker's cached
// connection. No state of its own; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/brokers/nats/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/NatsStreamCreateDto.h"
#include "libs/common/model/gen/NatsStreamDto.h"
#include "libs/common/model/gen/NatsStreamsResponseDto.h"

namespace zevu::core::favorite {
class Service;
}

namespace zevu::nats {

struct StreamQuery {
  std::optional<std::string> subject{};  // only the streams that store this subject
  std::optional<std::string> search{};   // a part of the name, in any letter case
  std::optional<std::string> order{};    // "OLDEST_FIRST"; anything else: newest first
  bool only_favorites = false;
  std::optional<int64_t> page{};
  std::optional<int64_t> per_page{};
};

class Streams {
 public:
  // `favorites` may be null: no stream is a favourite then.
  Streams(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites);

  Result<api::NatsStreamsResponseDto> GetAll(const Context& ctx, const std::string& broker, const StreamQuery& q);
  Result<api::NatsStreamDto> Get(const Context& ctx, const std::string& broker, const std::string& stream);
  // "stream name is required"; "stream already exists: <name>".
  Result<api::NatsStreamDto> Create(const Context& ctx, const std::string& broker,
                                    const std::optional<api::NatsStreamCreateDto>& body);
  // Replaces the stream's whole configuration with `config` (keys left out
  // take their defaults); "stream not found: <name>: <cause>".
  Result<api::NatsStreamDto> Update(const Context& ctx, const std::string& broker, const std::string& stream,
                                    const std::optional<api::NatsStreamConfigDto>& config);
  // The whole stream, or only `subject`'s messages.
  Status Purge(const Context& ctx, const std::string& broker, const std::string& stream,
               const std::optional<std::string>& subject);
  // Unless `force`, a stream with consumers is kept: "stream has consumers: <name>".
  Status Delete(const Context& ctx, const std::string& broker, const std::string& stream, bool force);
  // The broker's stream names in the server's order (a failure while
  // listing ends the list).
  Result<std::vector<std::string>> Names(const Context& ctx, const std::string& broker);

 private:
  std::set<std::string> FavoriteNames(const Context& ctx, const std::string& broker) const;

  std::shared_ptr<Service> service_;
  std::shared_ptr<const core::favorite::Service> favorites_;
};

}  // namespace zevu::nats
