/*
 * Lists and changes streams, consumer groups and consumers by running XINFO, XGROUP and a few key
 * commands on a client taken from Service. Listings over a whole broker first scan for keys with
 * the stream prefix, then send one pipeline for all of them and match replies to keys by position.
 * Replies are read through Fields, IntField and TextField, which turn missing values into 0 or
 * empty text. Favourites are an optional extra: without that service, or when a lookup in it
 * fails, items simply count as not marked.
 */
#include "libs/brokers/redis/streams.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "libs/brokers/redis/errors.h"
#include "libs/core/favorite/service.h"

namespace zevu::redis {
namespace {

constexpr std::string_view kRedis = "REDIS";
constexpr std::string_view kFavoriteStream = "STREAM";
constexpr std::string_view kFavoriteGroup = "GROUP";
// A hint for how much work one SCAN call does, not a limit on the result; ScanKeys goes on until
// the cursor is back at "0".
constexpr std::string_view kStreamScanCount = "1000";

// For replies that arrived but have the wrong shape, marked as protocol errors and not as an
// answer of the server.
Error UnexpectedStreamReply(std::string_view what) {
  return Error("redis " + std::string(what) + ": unexpected reply", Error(kErrProtocol));
}

// One command's reply, its error classified.
Result<Reply> Run(const Context& ctx, Client& client, const std::vector<std::string>& args) {
  auto r = client.Do(ctx, args);
  if (!r) return Fail(ClassifyReplyError(r.error()));
  return r;
}

// The replies of a pipeline; the first failed command fails the whole.
Result<std::vector<Reply>> RunAll(const Context& ctx, Client& client,
                                  const std::vector<std::vector<std::string>>& commands) {
  std::vector<Reply> out;
  // No commands means no call to the client, which is what a broker without streams or groups
  // comes down to.
  if (commands.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(auto replies, client.Pipeline(ctx, commands));
  out.reserve(replies.size());
  for (auto& r : replies) {
    if (!r) return Fail(ClassifyReplyError(r.error()));
    // Replies keep the order of the commands; callers rely on it when they index the result by key
    // or by pair.
    out.push_back(std::move(*r));
  }
  return out;
}

// isFavorite is only a starting value here; GetGroups overwrites it after its own lookup.
api::RedisGroupDto GroupFrom(const Reply& g, const std::string& stream) {
  return api::RedisGroupDto{.consumers = IntField(g, "consumers"),
                            .isFavorite = false,
                            .name = TextField(g, "name"),
                            .pending = IntField(g, "pending"),
                            .streamName = stream};
}

// The stream and group are not part of the server's reply, so the caller has to pass the ones it
// asked about.
api::RedisConsumerDto ConsumerFrom(const Reply& c, const std::string& stream, const std::string& group) {
  return api::RedisConsumerDto{.groupName = group,
                               .idleTime = IntField(c, "idle"),
                               .name = TextField(c, "name"),
                               .pending = IntField(c, "pending"),
                               .streamName = stream};
}

}  // namespace

// Reads a flat array of alternating names and values: ["name", "g1", "pending", 2] gives two
// pairs. The pointers refer into r, so r must outlive the result. Another kind of reply gives no
// pairs.
std::vector<std::pair<std::string, const Reply*>> Fields(const Reply& r) {
  std::vector<std::pair<std::string, const Reply*>> out;
  if (r.kind != Reply::Kind::kArray) return out;
  // Testing i + 1 leaves out a last name that has no value after it.
  for (size_t i = 0; i + 1 < r.elements.size(); i += 2) out.emplace_back(r.elements[i].text, &r.elements[i + 1]);
  return out;
}

// Takes the first field of that name. An integer is returned as it is and text is parsed from its
// start, so "12" gives 12; a missing field, text that is no number, or one too large for 64 bits
// gives 0.
int64_t IntField(const Reply& r, std::string_view name) {
  for (const auto& [k, v] : Fields(r)) {
    if (k != name) continue;
    if (v->kind == Reply::Kind::kInteger) return v->integer;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
    return ec == std::errc() ? n : 0;
  }
  return 0;
}

std::string TextField(const Reply& r, std::string_view name) {
  for (const auto& [k, v] : Fields(r)) {
    // Integers are written out as decimal text, so a caller need not know which kind the server
    // chose.
    if (k == name) return v->kind == Reply::Kind::kInteger ? std::to_string(v->integer) : v->text;
  }
  return "";
}

bool ContainsFolded(std::string_view text, std::string_view search) {
  // An empty search matches everything, which is how callers ask for an unfiltered list.
  if (search.empty()) return true;
  auto fold = [](std::string_view s) {
    std::string out(s);
    // Folding works byte by byte. The cast to unsigned char is needed because tolower is undefined
    // for negative values, which bytes above 127 can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return fold(text).find(fold(search)) != std::string::npos;
}

Result<std::vector<std::string>> ScanKeys(const Context& ctx, Client& client, const std::string& pattern) {
  // SCAN may return the same key more than once; the set drops repeats and also puts the keys in
  // order.
  std::set<std::string> seen;
  std::string cursor = "0";
  // The test has to come last, because "0" is both the cursor that starts a scan and the one that
  // ends it. A page without keys does not end the loop as long as its cursor is not "0".
  do {
    ZEVU_ASSIGN_OR_RETURN(Reply r,
                          Run(ctx, client, {"SCAN", cursor, "MATCH", pattern, "COUNT", std::string(kStreamScanCount)}));
    // A valid page has exactly two elements, the next cursor and the array of keys.
    if (r.kind != Reply::Kind::kArray || r.elements.size() != 2) return Fail(UnexpectedStreamReply("scan"));
    cursor = r.elements[0].text;
    for (const auto& k : r.elements[1].elements) seen.insert(k.text);
  } while (cursor != "0");
  return std::vector<std::string>(seen.begin(), seen.end());
}

Streams::Streams(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites)
    : service_(std::move(service)), favorites_(std::move(favorites)) {}

// Looks the broker up on each call, so a broker that has left the storage fails here before any
// client is made.
Result<std::shared_ptr<Client>> Streams::ClientFor(const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto b, service_->storage()->GetBrokerByNameOrError(broker));
  return service_->GetClient(*b);
}

Result<std::vector<api::RedisStreamDto>> Streams::GetStreams(const Context& ctx, const std::string& broker,
                                                             const std::string& search, bool only_favorites) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(auto keys, ScanKeys(ctx, *client, std::string(kStreamPrefix) + "*"));
  std::vector<std::vector<std::string>> infos, groups;
  // Both lists get one command per key, before any filtering, so that index i means the same
  // stream in keys, info_replies and group_replies.
  for (const auto& k : keys) {
    infos.push_back({"XINFO", "STREAM", k});
    groups.push_back({"XINFO", "GROUPS", k});
  }
  ZEVU_ASSIGN_OR_RETURN(auto info_replies, RunAll(ctx, *client, infos));
  ZEVU_ASSIGN_OR_RETURN(auto group_replies, RunAll(ctx, *client, groups));

  std::set<std::string> favorite;
  if (favorites_) {
    // A failed lookup leaves the set empty: the plain listing still works, while only_favorites
    // then gives nothing.
    if (auto f = favorites_->GetFavorites(ctx, std::string(kRedis), std::string(kFavoriteStream))) {
      for (const auto& fav : *f) {
        // The lookup is by type only, so favourites of other brokers have to be left out; equal
        // stream names there would mark the wrong stream.
        if (fav.brokerName == broker && fav.resourceName) favorite.insert(*fav.resourceName);
      }
    }
  }
  std::vector<api::RedisStreamDto> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!ContainsFolded(keys[i], search)) continue;
    const bool fav = favorite.contains(keys[i]);
    if (only_favorites && !fav) continue;
    int64_t pending = 0;
    // The stream's figure is the sum over its groups: groups with 2 and 3 pending entries give 5.
    for (const auto& g : group_replies[i].elements) pending += IntField(g, "pending");
    out.push_back(api::RedisStreamDto{.entriesAdded = IntField(info_replies[i], "entries-added"),
                                      .groupCount = IntField(info_replies[i], "groups"),
                                      .isFavorite = fav,
                                      .length = IntField(info_replies[i], "length"),
                                      .name = keys[i],
                                      .pending = pending});
  }
  // Favourites come first, and each part is sorted by name. The optionals can be dereferenced
  // because each entry above sets both fields.
  std::sort(out.begin(), out.end(), [](const api::RedisStreamDto& a, const api::RedisStreamDto& b) {
    if (*a.isFavorite != *b.isFavorite) return *a.isFavorite;
    return *a.name < *b.name;
  });
  return out;
}

// Takes the name without the prefix and adds it here, whereas DeleteStream and the group methods
// take the full key.
Status Streams::CreateStream(const Context& ctx, const std::string& broker, const std::string& name) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  const std::string key = std::string(kStreamPrefix) + name;
  ZEVU_ASSIGN_OR_RETURN(Reply exists, Run(ctx, *client, {"EXISTS", key}));
  // Without this check the command below would work on the existing key, adding the default group
  // to a stream that someone else made.
  if (exists.integer > 0) return Fail(Error("Stream " + name + " already exists", Error(kErrStreamExists)));
  // MKSTREAM creates the empty stream together with its group, and "0" lets the group read from
  // the first entry on.
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"XGROUP", "CREATE", key, std::string(kDefaultGroup), "0", "MKSTREAM"}));
  return {};
}

// Without force, a stream that still has groups is refused. CreateStream gives each stream a
// default group, so even a new, empty stream needs force or the removal of that group first.
Status Streams::DeleteStream(const Context& ctx, const std::string& broker, const std::string& key, bool force) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  if (!force) {
    ZEVU_ASSIGN_OR_RETURN(Reply groups, Run(ctx, *client, {"XINFO", "GROUPS", key}));
    if (!groups.elements.empty()) return Fail(Error("Stream " + key + " has children", Error(kErrStreamHasChildren)));
  }
  // DEL reports a missing key as 0 and not as an error, so a forced delete of an absent stream
  // succeeds.
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"DEL", key}));
  // The result is ignored because the stream is already gone, and a leftover favourite is no
  // reason to report a failure.
  if (favorites_) {
    (void)favorites_->DeleteResource(ctx, key, broker, std::string(kRedis), std::string(kFavoriteStream));
  }
  return {};
}

Result<std::vector<api::RedisGroupDto>> Streams::GetGroups(const Context& ctx, const std::string& broker,
                                                           const std::string& stream, const std::string& search,
                                                           bool only_favorites) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(Reply groups, Run(ctx, *client, {"XINFO", "GROUPS", stream}));
  std::vector<api::RedisGroupDto> out;
  for (const auto& g : groups.elements) {
    api::RedisGroupDto dto = GroupFrom(g, stream);
    // The search comes before the favourite lookup, which is made once per group, so filtered
    // groups cost no lookup.
    if (!ContainsFolded(*dto.name, search)) continue;
    bool fav = false;
    if (favorites_) {
      auto is = favorites_->IsFavorite(ctx, api::Favorite{.brokerName = broker,
                                                          .brokerType = api::BrokerType(kRedis),
                                                          .resourceName = dto.name,
                                                          .resourcePath = stream,
                                                          .type = api::FavoriteType(kFavoriteGroup)});
      // A failed lookup counts as not a favourite.
      fav = is && *is;
    }
    if (only_favorites && !fav) continue;
    dto.isFavorite = fav;
    out.push_back(std::move(dto));
  }
  return out;
}

Status Streams::CreateGroup(const Context& ctx, const std::string& broker, const std::string& stream,
                            const std::string& group) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // XINFO GROUPS fails for a key that does not exist, so a missing stream ends the call here.
  ZEVU_ASSIGN_OR_RETURN(Reply groups, Run(ctx, *client, {"XINFO", "GROUPS", stream}));
  for (const auto& g : groups.elements) {
    if (TextField(g, "name") == group) {
      return Fail(Error("Group with name " + group + " already exists", Error(kErrGroupExists)));
    }
  }
  // "$" makes the group start after the current last entry, so it sees only what is added later;
  // the default group of CreateStream starts at "0" instead.
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"XGROUP", "CREATE", stream, group, "$", "MKSTREAM"}));
  return {};
}

// Without force, a group that has consumers is refused. A name not in the list passes the check,
// and XGROUP DESTROY answers 0 for it, which counts as success.
Status Streams::DeleteGroup(const Context& ctx, const std::string& broker, const std::string& stream,
                            const std::string& group, bool force) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  if (!force) {
    ZEVU_ASSIGN_OR_RETURN(Reply groups, Run(ctx, *client, {"XINFO", "GROUPS", stream}));
    for (const auto& g : groups.elements) {
      if (TextField(g, "name") == group && IntField(g, "consumers") > 0) {
        return Fail(Error("Group " + group + " has children", Error(kErrGroupHasChildren)));
      }
    }
  }
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"XGROUP", "DESTROY", stream, group}));
  if (favorites_) {
    // A group's favourite is stored under the group's name with the stream
    // as its path: drop exactly that one.
    (void)favorites_->DeleteFavorite(ctx, api::Favorite{.brokerName = broker,
                                                        .brokerType = api::BrokerType(kRedis),
                                                        .resourceName = group,
                                                        .resourcePath = stream,
                                                        .type = api::FavoriteType(kFavoriteGroup)});
  }
  return {};
}

// Each consumer group becomes one queue. The stream is not recorded in it, so a group name used on
// two streams appears twice.
Result<std::vector<core::Queue>> Streams::GetAllQueues(const Context& ctx, const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(auto keys, ScanKeys(ctx, *client, std::string(kStreamPrefix) + "*"));
  std::vector<std::vector<std::string>> commands;
  for (const auto& k : keys) commands.push_back({"XINFO", "GROUPS", k});
  ZEVU_ASSIGN_OR_RETURN(auto replies, RunAll(ctx, *client, commands));
  std::vector<core::Queue> out;
  for (const auto& groups : replies) {
    for (const auto& g : groups.elements) {
      out.push_back(core::Queue{.Name = TextField(g, "name"),
                                .Type = std::string(core::kQueueTypeQueue),
                                .BrokerName = broker,
                                .BrokerType = std::string(kRedis)});
    }
  }
  return out;
}

Result<std::vector<api::RedisConsumerDto>> Streams::GetConsumers(const Context& ctx, const std::string& broker,
                                                                 const std::string& stream, const std::string& group,
                                                                 const std::string& search) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(Reply consumers, Run(ctx, *client, {"XINFO", "CONSUMERS", stream, group}));
  std::vector<api::RedisConsumerDto> out;
  for (const auto& c : consumers.elements) {
    api::RedisConsumerDto dto = ConsumerFrom(c, stream, group);
    if (ContainsFolded(*dto.name, search)) out.push_back(std::move(dto));
  }
  return out;
}

// Works in two rounds, first the groups of all streams and then the consumers of all groups, so
// the number of pipelines stays at two however many groups there are.
Result<std::vector<api::RedisConsumerDto>> Streams::GetBrokerConsumers(const Context& ctx, const std::string& broker,
                                                                       const std::string& search) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(auto keys, ScanKeys(ctx, *client, std::string(kStreamPrefix) + "*"));
  std::vector<std::vector<std::string>> commands;
  for (const auto& k : keys) commands.push_back({"XINFO", "GROUPS", k});
  ZEVU_ASSIGN_OR_RETURN(auto group_replies, RunAll(ctx, *client, commands));
  std::vector<std::pair<std::string, std::string>> pairs;  // stream, group
  // The vector is reused, and must be emptied so that its index lines up with pairs in the second
  // round.
  commands.clear();
  for (size_t i = 0; i < keys.size(); ++i) {
    for (const auto& g : group_replies[i].elements) {
      pairs.emplace_back(keys[i], TextField(g, "name"));
      // Added in step with pairs: one stream with two groups and another with one give three pairs
      // and three commands, and reply i belongs to pair i.
      commands.push_back({"XINFO", "CONSUMERS", keys[i], pairs.back().second});
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto consumer_replies, RunAll(ctx, *client, commands));
  std::vector<api::RedisConsumerDto> out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    for (const auto& c : consumer_replies[i].elements) {
      api::RedisConsumerDto dto = ConsumerFrom(c, pairs[i].first, pairs[i].second);
      if (ContainsFolded(*dto.name, search)) out.push_back(std::move(dto));
    }
  }
  return out;
}

Status Streams::CreateConsumer(const Context& ctx, const std::string& broker, const std::string& stream,
                               const std::string& group, const std::string& consumer) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // The server answers 0 for a consumer that already exists, so repeating the call succeeds and
  // changes nothing.
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"XGROUP", "CREATECONSUMER", stream, group, consumer}));
  return {};
}

Status Streams::DeleteConsumer(const Context& ctx, const std::string& broker, const std::string& stream,
                               const std::string& group, const std::string& consumer) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, ClientFor(broker));
  // Unlike streams and groups there is no force check: the consumer's pending entries leave the
  // group's pending list with it, and their number in the reply is dropped.
  ZEVU_RETURN_IF_ERROR(Run(ctx, *client, {"XGROUP", "DELCONSUMER", stream, group, consumer}));
  return {};
}

}  // namespace zevu::redis
