// One value inside a Redis collection key: an element pushed at either end
// of a list used as a deque, an element of a list, a field of a hash (a
// "map") or a member of a set, added or removed. Reading a collection and
// deleting a whole one are the key browser's (keys.h).
//
// An add may carry an expiration, a duration text with units ("90s",
// "1.5h", "2h45m", "500ms"): it is read before anything is sent, and the
// time to live is set after the write succeeded, so a key the write
// creates gets it too. A duration of zero or below is refused (the server
// would delete the whole collection, which the write did not replace).
//
// Each service is a light view over the family's Service made per call;
// safe from any thread as the Service is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/brokers/redis/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/RedisCommands.h"

namespace zevu::redis {

// The whole seconds EXPIRE takes for an expiration text: the duration cut
// toward zero, at least 1 for a positive one. An error wrapping
// kErrExpiration for a text that does not read, kErrBadRequest for a
// duration of zero or below.
Result<int64_t> ExpirationSeconds(std::string_view text);

// The script for a compare-and-delete of a hash field, and the script that
// removes the list element at an index: sent by digest (EVALSHA) and whole
// (EVAL) when the server does not know it yet. Each runs atomically on the
// server, so no other client sees a half-done change.
struct Script {
  std::string_view text;
  std::string Digest() const;  // SHA-1, lower-case hex
};
inline constexpr Script kDeleteFieldIfEqual{
    "if redis.call('HGET', KEYS[1], ARGV[1]) == ARGV[2] then return redis.call('HDEL', KEYS[1], ARGV[1]) end "
    "return 0"};
inline constexpr Script kDeleteListIndex{
    "redis.call('LSET', KEYS[1], ARGV[1], ARGV[2]) return redis.call('LREM', KEYS[1], 1, ARGV[2])"};
Result<Reply> RunScript(const Context& ctx, Client& client, const Script& script, const std::string& key,
                        const std::vector<std::string>& args);

// A text that stands in a list for an instant, where the element to remove
// was: "ZEVU_DELETION_" and what makes it differ on every call.
std::string DeletionMarker();

class CollectionService {
 public:
  explicit CollectionService(Service& service) : service_(service) {}

 protected:
  // `write` (a command on `key`), then EXPIRE when an expiration is given.
  Status Write(const Context& ctx, const std::string& broker, const std::string& key, std::vector<std::string> write,
               const std::optional<std::string>& expiration);
  // One command on a usable broker.
  Status Send(const Context& ctx, const std::string& broker, const std::vector<std::string>& args);
  Service& service_;
};

class DequeService : public CollectionService {
 public:
  using CollectionService::CollectionService;
  // LPUSH or RPUSH, as `command` says; any other command is refused before
  // anything is sent.
  Status AddDequeValue(const Context& ctx, const std::string& broker, const std::string& key,
                       const api::RedisCommands& command, const std::string& value,
                       const std::optional<std::string>& expiration);
  // Removes every element equal to `value`, which is required.
  Status DeleteDequeValue(const Context& ctx, const std::string& broker, const std::string& key,
                          const std::optional<std::string>& value);
};

class ListService : public CollectionService {
 public:
  using CollectionService::CollectionService;
  // RPUSH.
  Status AddListValue(const Context& ctx, const std::string& broker, const std::string& key, const std::string& value,
                      const std::optional<std::string>& expiration);
  // With a value: removes every element equal to it (an index given too is
  // ignored). With an index alone: removes exactly the element there
  // (negative indexes count from the tail); the rest of the list stays as
  // it is. With neither: nothing.
  Status DeleteListValue(const Context& ctx, const std::string& broker, const std::string& key,
                         const std::optional<std::string>& value, std::optional<int64_t> index);
};

class MapService : public CollectionService {
 public:
  using CollectionService::CollectionService;
  // HSET: an existing field's value is replaced.
  Status AddMapValue(const Context& ctx, const std::string& broker, const std::string& key, const std::string& field,
                     const std::string& value, const std::optional<std::string>& expiration);
  // Without a value: HDEL. With one: the field goes only while it holds
  // exactly that value (compared and deleted atomically on the server).
  Status DeleteMapValue(const Context& ctx, const std::string& broker, const std::string& key, const std::string& field,
                        const std::optional<std::string>& value);
};

class SetService : public CollectionService {
 public:
  using CollectionService::CollectionService;
  // SADD: an existing member is left as it is.
  Status AddSetValue(const Context& ctx, const std::string& broker, const std::string& key, const std::string& value,
                     const std::optional<std::string>& expiration);
  // SREM of the member `value`, which is required.
  Status DeleteSetValue(const Context& ctx, const std::string& broker, const std::string& key,
                        const std::optional<std::string>& value);
};

}  // namespace zevu::redis
