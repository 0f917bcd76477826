// The key browser: the key space of a Redis server shown as a tree (each
// name split at ":": orders:2024:17 lies under orders, then orders:2024),
// one key's value with its type and time to live, and the changes of
// single keys. Every listing scans the server again with SCAN; nothing is
// kept between calls.
//
//   KeyService keys(*service);
//   auto top = keys.GetRedisKeys(ctx, "cache", "", false);   // top-level nodes
//   auto page = PageKeys(std::move(*top), "ASC", 1, 10);
//
// A KeyService is a light view over the family's Service (its registry and
// client cache) made per call; safe from any thread as the Service is.
// Every command is bounded by the caller's context and by
// kKeyCommandLimit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/service.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/model/gen/RedisDataType.h"
#include "libs/common/model/gen/RedisKeyDto.h"
#include "libs/common/model/gen/RedisKeysResponseDto.h"
#include "libs/common/model/gen/RedisValueDto.h"

namespace zevu::redis {

// How many names one SCAN step asks the server for.
inline constexpr int kScanCount = 100;
// How long one command of the key browser and the collection operations
// may take at most.
inline constexpr std::chrono::seconds kKeyCommandLimit{30};

// One command with the key browser's limit.
Result<Reply> Command(const Context& ctx, Client& client, const std::vector<std::string>& args);

// `text` as a glob pattern that matches exactly `text`: "*", "?", "[", "]"
// and "\" are escaped with "\".
std::string EscapeGlob(std::string_view text);

// Every key name that matches the glob `pattern` (all names when empty):
// SCAN with MATCH and COUNT kScanCount until the cursor comes back 0. Each
// reply's names go to `sink` as they arrive (a name may come twice, as
// SCAN allows). A failing SCAN ends the scan with its error: there is no
// fall-back to KEYS, which would block the server for the whole key space.
Status ScanKeys(const Context& ctx, Client& client, std::string_view pattern,
                const std::function<void(std::vector<Reply>& names)>& sink);
Result<std::vector<std::string>> ScanKeys(const Context& ctx, Client& client, std::string_view pattern);

// Memory for large, short-lived tables: blocks of 256 KiB or more are
// mapped from the system and unmapped when freed, so that a large listing
// leaves nothing behind in the allocator's pools; smaller ones come from
// operator new. Stateless; safe from any thread.
std::pmr::memory_resource* LargeBlocks();

// A set of texts that only grows, for counting distinct segments: open
// addressing over small slots in one array (from LargeBlocks), the texts
// copied into the caller's arena (which must outlive the set).
class TextSet {
 public:
  explicit TextSet(std::pmr::memory_resource* arena) : arena_(arena), slots_(LargeBlocks()) {}
  // Adds `text`; true when it was not there yet.
  bool Insert(std::string_view text);
  size_t size() const { return size_; }

 private:
  struct Slot {
    const char* data = nullptr;  // null: empty slot
    uint32_t size = 0;
    uint32_t tag = 0;  // the hash's upper half
  };
  void Grow();
  std::pmr::memory_resource* arena_;
  std::pmr::vector<Slot> slots_;  // a power of two in size, at most 3/4 full
  size_t size_ = 0;
};

// One level of the key tree, built from the names one at a time: the
// nodes directly below a parent path, each with the number of its own
// distinct children, in order of first appearance. Names are not kept
// (only the distinct segments are, in an arena of the level's own that
// goes with it), except those a value search still needs.
class KeyLevel {
  struct Hash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard's name
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

 public:
  struct Node {
    explicit Node(std::pmr::memory_resource* arena) : children(arena) {}
    std::string segment;               // the node's own segment
    TextSet children;                  // its distinct child segments
    bool name_matches = false;         // a name under it contains the search text
    std::vector<std::string> members;  // names under it, kept for the value search
  };

  // `prefix`: "" for the top level, else the parent path followed by ":";
  // names that do not begin with it are skipped. With a search text, each
  // node notes whether a name under it contains the text (case-sensitive),
  // and with `keep_members` keeps the names under the nodes that do not, for
  // the value search.
  KeyLevel(std::string prefix, std::string search, bool keep_members);
  KeyLevel(const KeyLevel&) = delete;
  KeyLevel& operator=(const KeyLevel&) = delete;

  void Add(std::string_view name);
  std::vector<Node>& nodes() { return nodes_; }
  // The distinct children of all nodes together.
  size_t children() const { return children_; }

 private:
  std::string prefix_;
  std::string search_;
  bool keep_members_;
  std::pmr::monotonic_buffer_resource arena_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;  // segment -> nodes_ index
  size_t children_ = 0;
};

// The value of `key` as the value view shows it, by the type name TYPE
// gave: a text for "string"; a list of texts for "list" (in order), "set"
// and "zset" (lowest score first, without scores); an object of texts for
// "hash"; null for any other type.
Result<api::AnyJson> GetValue(const Context& ctx, Client& client, const std::string& key, std::string_view type);

// Whether the value of `key` matches `search`: a text that contains it, a
// hash with a field named exactly so or a field value that contains it, a
// list, set or sorted set with an element equal to it. A missing key and
// other types never match.
Result<bool> KeyValueMatches(const Context& ctx, Client& client, const std::string& key, std::string_view search);

// The nodes sorted by "key" (bytes): ascending when `sort_order` is exactly
// "ASC" (or absent), else descending.
void SortKeys(std::vector<api::RedisKeyDto>& nodes, std::optional<std::string_view> sort_order);
// Sorted, then one page: page `page` (1 when absent or below 1) of
// `per_page` nodes (10 when absent or below 1); "pageCount" is the number
// of pages (0 for no nodes).
api::RedisKeysResponseDto PageKeys(std::vector<api::RedisKeyDto> nodes, std::optional<std::string_view> sort_order,
                                   std::optional<int64_t> page, std::optional<int64_t> per_page);

class KeyService {
 public:
  explicit KeyService(Service& service) : service_(service) {}

  // The top-level nodes (the distinct first segments of all names), in no
  // particular order. With a search text, a node stays when a name under it
  // contains the text or, with `deep_search`, when the value of one of
  // them matches (KeyValueMatches).
  Result<std::vector<api::RedisKeyDto>> GetRedisKeys(const Context& ctx, const std::string& broker,
                                                     const std::string& search, bool deep_search);
  // The direct children of the node `key`, in order of first appearance;
  // "shortKey" is the child's full path. A search text filters as above,
  // always with the value search. The key is matched as itself: glob
  // characters in it are escaped.
  Result<std::vector<api::RedisKeyDto>> GetRedisChildKeys(const Context& ctx, const std::string& broker,
                                                          const std::string& key, const std::string& search);
  // The key, its type in upper case ("NONE" when missing), its time to live
  // in milliseconds at whole-second resolution (0 for none) and its value.
  Result<api::RedisValueDto> GetKeyValue(const Context& ctx, const std::string& broker, const std::string& key);
  // Creates a text key (the empty text without a value), with an ISO-8601
  // expiration when given; an existing key is refused and left unchanged.
  Status AddKey(const Context& ctx, const std::string& broker, const std::string& key,
                const std::optional<std::string>& expiration, const std::optional<std::string>& value);
  // Deletes a key of any type; a missing key is a success.
  Status DeleteKey(const Context& ctx, const std::string& broker, const std::string& key);
  // PEXPIRE: a time to live in milliseconds; 0 or below deletes the key.
  Status UpdateTTL(const Context& ctx, const std::string& broker, const std::string& key, int64_t ttl);
  // Replaces the value of an existing text key, keeping its time to live.
  // Only "STRING" is replaced whole; a key holding a collection is never
  // replaced by a text (one element of a collection is changed through the
  // collection operations).
  Status UpdateKeyValue(const Context& ctx, const std::string& broker, const std::string& key,
                        const api::RedisDataType& type, const std::string& value);

  // The client of a usable broker, for this family's other services.
  Result<std::shared_ptr<Client>> ClientFor(const std::string& broker);

 private:
  Result<std::vector<api::RedisKeyDto>> Listing(const Context& ctx, Client& client, const std::string& prefix,
                                                std::string_view pattern, const std::string& search, bool deep_search);
  Service& service_;
};

}  // namespace zevu::redis
