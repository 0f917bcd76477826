/*
 * Keeps a catalogue of topics per broker and answers lists, details and settings from it or from
 * the cluster. Full loads run on background threads, one per broker at a time, and callers share a
 * running one through its Flight. Full loads, single topics and first pages all pass through
 * LoadTopics, which builds the entries and hands them to Store. A load takes the broker's epoch
 * before it reads the cluster, and Store drops its result if the broker was evicted meanwhile.
 * Entries are shared with readers, so an update puts a new entry in place instead of changing the
 * old one.
 */
#include "libs/brokers/kafka/topics/topics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <future>
#include <map>
#include <set>

#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/base/threads.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"

namespace zevu::kafka {
namespace {

constexpr int64_t kDefaultTopicPageSize = 25;

// The ascending order of the list: by the key's figure, by name otherwise.
bool Before(const api::Topic& a, const api::Topic& b, std::string_view key) {
  auto n = [](const std::optional<int64_t>& v) { return v.value_or(0); };
  // The key has to be in upper case already, which SortTopics sees to. A figure that is absent
  // counts as 0.
  if (key == "REPLICATION_FACTOR") return n(a.replicationFactor) < n(b.replicationFactor);
  if (key == "OUT_OF_SYNC_REPLICAS") {
    // Six replicas with four in sync give 2 out of sync, so such a topic comes after one with all
    // replicas in sync.
    return n(a.replicas) - n(a.inSyncReplicas) < n(b.replicas) - n(b.inSyncReplicas);
  }
  if (key == "TOTAL_PARTITIONS") return n(a.partitionCount) < n(b.partitionCount);
  // Any key not matched above, an empty one included, sorts by name.
  return a.name < b.name;
}

std::string_view SourceName(ConfigSourceKind s) {
  switch (s) {
    case ConfigSourceKind::kDynamicTopic:
      return api::ConfigSource::kDynamicTopicConfig;
    case ConfigSourceKind::kDynamicBroker:
      return api::ConfigSource::kDynamicBrokerConfig;
    case ConfigSourceKind::kDynamicDefaultBroker:
      return api::ConfigSource::kDynamicDefaultBrokerConfig;
    case ConfigSourceKind::kStaticBroker:
      return api::ConfigSource::kStaticBrokerConfig;
    case ConfigSourceKind::kDefault:
      return api::ConfigSource::kDefaultConfig;
    default:
      return api::ConfigSource::kUnknown;
  }
}

// Both ends of one partition; -1 stands for an offset that is not known.
struct OffsetPair {
  int64_t earliest = -1;
  int64_t latest = -1;
};

// Builds a catalogue entry from the metadata and whatever else could be read. A partition missing
// from `offsets` keeps the offsets PartitionInfo starts with, and a null `configs` leaves the
// settings empty, so a partly failed load still yields a topic.
TopicInfoPtr BuildTopicInfo(const TopicMetadata& t, const std::map<TopicPartition, OffsetPair>& offsets,
                            const ConfigList* configs) {
  auto info = std::make_shared<TopicInfo>();
  info->Name = t.name;
  info->Internal = t.internal;
  info->PartitionCount = static_cast<int64_t>(t.partitions.size());
  for (const PartitionMetadata& p : t.partitions) {
    std::set<int32_t> in_sync(p.in_sync.begin(), p.in_sync.end());
    PartitionInfo pi;
    pi.ID = p.id;
    // A negative leader id means the partition has no leader at present. Leader then stays empty,
    // which RefreshPageOffsets relies on to leave the partition out.
    if (p.leader >= 0) pi.Leader = p.leader;
    for (int32_t r : p.replicas) {
      pi.Replicas.push_back({.Broker = r, .InSync = in_sync.contains(r), .Leader = r == p.leader});
    }
    pi.InSyncReplicas = static_cast<int64_t>(p.in_sync.size());
    if (auto it = offsets.find({t.name, p.id}); it != offsets.end()) {
      pi.OffsetMin = it->second.earliest;
      pi.OffsetMax = it->second.latest;
    }
    // The partitions may differ in their number of replicas, for instance while they are being
    // moved; the largest count wins, so 2, 3 and 2 give 3.
    info->ReplicationFactor = std::max<int64_t>(info->ReplicationFactor, static_cast<int64_t>(p.replicas.size()));
    info->Partitions.emplace(pi.ID, std::move(pi));
  }
  if (configs != nullptr) info->Configs = *configs;
  return info;
}

// Both ends of every partition (a ListOffsets request may not name a
// partition twice: two requests, at the same time), nothing when either
// request failed; a partition answered with an error, or with a negative
// offset, is left out.
std::optional<std::map<TopicPartition, OffsetPair>> ReadOffsetsOf(const Context& ctx, const log::Logger& logger,
                                                                   const std::string& broker, Admin& admin,
                                                                   const std::vector<TopicPartition>& partitions) {
  auto earliest = RunAlongside([&] { return admin.ListOffsets(ctx, partitions, kOffsetEarliest); });
  auto latest = admin.ListOffsets(ctx, partitions, kOffsetLatest);
  // Waited for before either answer is judged: the other request uses this function's arguments by
  // reference and must have ended before the function returns.
  auto first = earliest.get();
  if (!first || !latest) {
    logger.Warn("failed to list topic offsets",
                {log::F("broker", broker), log::F("error", (!first ? first.error() : latest.error()).message())});
    return std::nullopt;
  }
  std::map<TopicPartition, OffsetPair> offsets;
  std::map<TopicPartition, int64_t> low;
  for (const PartitionOffset& p : *first) {
    if (!p.error.empty()) {
      logger.Warn("failed to list offsets for partition", {log::F("topic", p.topic),
                                                           log::F("partition", static_cast<int64_t>(p.partition)),
                                                           log::F("error", p.error)});
      continue;
    }
    // Kept aside until the other end is known; a partition enters the result only with both.
    low[{p.topic, p.partition}] = p.offset;
  }
  for (const PartitionOffset& p : *latest) {
    if (!p.error.empty()) {
      logger.Warn("failed to list offsets for partition", {log::F("topic", p.topic),
                                                           log::F("partition", static_cast<int64_t>(p.partition)),
                                                           log::F("error", p.error)});
      continue;
    }
    auto it = low.find({p.topic, p.partition});
    // A partition with one end known has no usable range. Leaving it out lets the callers treat it
    // as unknown instead of counting from a made-up offset.
    if (it == low.end() || it->second < 0 || p.offset < 0) continue;
    offsets[{p.topic, p.partition}] = OffsetPair{it->second, p.offset};
  }
  return offsets;
}

// The entries of one topic from the metadata alone: no configuration, no
// offsets.
api::Topic SummaryFromMetadata(const TopicMetadata& t) {
  return TopicInfoToSummary(*BuildTopicInfo(t, {}, nullptr));
}

}  // namespace

// ---- shared settings ----

ConfigList::ConfigList(const std::vector<ConfigEntry>& entries) {
  // Copies every entry into a pointer of its own. Lists that are to share equal entries come from
  // ConfigInterner::Intern instead.
  auto list = std::make_shared<Entries>();
  list->reserve(entries.size());
  for (const ConfigEntry& e : entries) list->push_back(std::make_shared<const ConfigEntry>(e));
  entries_ = std::move(list);
}

// The synonyms do not enter the hash; LoadTopics empties them before it interns the entries.
size_t ConfigInterner::EntryHash::operator()(const ConfigEntry& e) const {
  size_t h = std::hash<std::string>()(e.name);
  h = h * 31 + (e.value ? std::hash<std::string>()(*e.value) : 0x9e3779b9);
  // The source is multiplied by 4 to leave the two lowest bits to the flags: a read-only,
  // sensitive entry adds 4 * source + 3.
  return h * 31 + static_cast<size_t>(e.source) * 4 + (e.read_only ? 2 : 0) + (e.sensitive ? 1 : 0);
}

// Hashes the addresses of the entries, not their contents. That works because Intern first maps
// equal entries to one pointer, so lists with equal contents hold the same addresses in the same
// order.
size_t ConfigInterner::ListHash::operator()(const ConfigList::Entries& l) const {
  size_t h = l.size();
  for (const auto& e : l) h = h * 1099511628211ull + std::hash<const ConfigEntry*>()(e.get());
  return h;
}

// Shares settings in two steps: each entry is replaced by the one pointer kept for its equals,
// then the whole list by the one kept for that sequence of pointers. If a thousand topics have the
// same settings in the same order, they end up holding a single list.
ConfigList ConfigInterner::Intern(std::vector<ConfigEntry> entries) {
  ConfigList::Entries list;
  list.reserve(entries.size());
  for (ConfigEntry& e : entries) {
    auto it = entries_.find(e);
    if (it == entries_.end()) {
      // The shared copy is made first, because the next line moves `e` away into the key.
      auto shared = std::make_shared<const ConfigEntry>(e);
      it = entries_.emplace(std::move(e), std::move(shared)).first;
    }
    list.push_back(it->second);
  }
  // Entries are compared by identity here: equal entries are one entry.
  auto it = lists_.find(list);
  if (it == lists_.end()) {
    auto shared = std::make_shared<const ConfigList::Entries>(list);
    it = lists_.emplace(std::move(list), std::move(shared)).first;
  }
  // The result owns its list through the shared pointer and so stays valid after the interner is
  // gone.
  return ConfigList(it->second);
}

// ---- conversions ----

namespace {

// The topic's "cleanup.policy" setting as the interface names it; absent
// while the catalogue has no settings of the topic (the window then says
// the policy is not known, rather than guessing one).
std::optional<api::CleanUpPolicy> CleanupPolicyOf(const TopicInfo& t) {
  for (const ConfigEntry& e : t.Configs) {
    // A cleanup.policy whose value is hidden is passed over like other settings, so the policy
    // comes out as absent and not as unknown.
    if (e.name != "cleanup.policy" || !e.value) continue;
    std::string v;
    for (char c : *e.value) {
      // Spaces are dropped and letters lowered, so "Compact, Delete" is compared as
      // "compact,delete". The cast matters because std::tolower is undefined for negative char
      // values.
      if (c != ' ') v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (v == "delete") return api::CleanUpPolicy(api::CleanUpPolicy::kDelete);
    if (v == "compact") return api::CleanUpPolicy(api::CleanUpPolicy::kCompact);
    if (v == "compact,delete" || v == "delete,compact") return api::CleanUpPolicy(api::CleanUpPolicy::kCompactDelete);
    // The setting was read but holds something else than the values above: this is "unknown", as
    // against the absent result below for a topic without the setting.
    return api::CleanUpPolicy(api::CleanUpPolicy::kUnknown);
  }
  return std::nullopt;
}

}  // namespace

// Adds up the partitions' figures: three partitions with two replicas each give 6 replicas.
// isFavorite is left unset, as it depends on the user and is added by PageTopics.
api::Topic TopicInfoToSummary(const TopicInfo& t) {
  api::Topic out;
  out.name = t.Name;
  out.cleanUpPolicy = CleanupPolicyOf(t);
  out.internal = t.Internal;
  out.partitionCount = t.PartitionCount;
  out.replicationFactor = t.ReplicationFactor;
  int64_t in_sync = 0, replicas = 0, messages = 0;
  for (const auto& [id, p] : t.Partitions) {
    in_sync += p.InSyncReplicas;
    replicas += static_cast<int64_t>(p.Replicas.size());
    // The count is the distance between the two ends: 40 and 100 give 60. A partition with unknown
    // offsets or nothing in it adds nothing. For a compacted topic the figure can exceed the
    // records really kept, since compaction leaves gaps in the offsets.
    if (p.OffsetMin >= 0 && p.OffsetMax > p.OffsetMin) messages += p.OffsetMax - p.OffsetMin;
  }
  out.inSyncReplicas = in_sync;
  out.replicas = replicas;
  out.messageCount = messages;
  return out;
}

api::TopicDetails TopicInfoToDetails(const TopicInfo& t) {
  // The figures are taken from the summary, so the list and the details count replicas and
  // messages by the same rules.
  api::Topic s = TopicInfoToSummary(t);
  api::TopicDetails out;
  out.name = s.name;
  out.internal = s.internal;
  out.partitionCount = s.partitionCount;
  out.replicationFactor = s.replicationFactor;
  out.inSyncReplicas = s.inSyncReplicas;
  out.messageCount = s.messageCount;
  out.cleanUpPolicy = s.cleanUpPolicy;
  std::vector<api::Partition> partitions;
  partitions.reserve(t.Partitions.size());
  for (const auto& [id, p] : t.Partitions) {
    api::Partition ap;
    ap.partition = p.ID;
    ap.leader = p.Leader;
    ap.offsetMin = p.OffsetMin;
    ap.offsetMax = p.OffsetMax;
    std::vector<api::Replica> replicas;
    for (const ReplicaInfo& r : p.Replicas) replicas.push_back({.broker = r.Broker, .inSync = r.InSync, .leader = r.Leader});
    ap.replicas = std::move(replicas);
    partitions.push_back(std::move(ap));
  }
  out.partitions = std::move(partitions);
  return out;
}

namespace {

// A JSON text.
json::RawValue Quoted(std::string_view text) {
  auto encoded = json::Encode(std::string(text));
  // Should the encoding fail, an empty JSON string is used, so the answer stays valid JSON.
  return json::RawValue(encoded ? std::move(*encoded) : std::string("\"\""));
}

// `value` times `factor` (1: as it is); a negative figure means no limit.
std::string Scaled(const std::string& value, int64_t factor) {
  // Returned before the parsing, so values that are not numbers, such as "delete" or "true", pass
  // through.
  if (factor == 1) return value;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The whole text has to be a number: "12x" is returned unconverted. Below, a product that does
  // not fit into 64 bits also gives back the value as it came.
  if (ec != std::errc() || end != value.data() + value.size()) return value;
  // Any negative figure becomes exactly -1; multiplying would turn -1 hour into -3600000.
  if (n < 0) return "-1";
  int64_t out = 0;
  if (__builtin_mul_overflow(n, factor, &out)) return value;
  return std::to_string(out);
}

// A broker setting's value in the unit of the topic setting it stands for:
// log.retention.hours and log.retention.minutes stand for retention.ms,
// log.roll.hours for segment.ms, log.roll.jitter.hours for
// segment.jitter.ms. A negative figure means no limit (-1).
std::string InUnitOf(const std::string& entry, const ConfigSynonym& synonym) {
  const std::string value = synonym.value.value_or("");
  // Zero means that no conversion applies. For retention.ms, the synonym log.retention.hours with
  // "168" has the factor 3600000 and gives "604800000", while log.retention.ms matches neither
  // ending and keeps its value.
  int64_t factor = 0;
  if (synonym.name.ends_with(".hours")) factor = 3'600'000;
  if (synonym.name.ends_with(".minutes")) factor = 60'000;
  if (factor == 0 || !entry.ends_with(".ms")) return value;
  return Scaled(value, factor);
}

}  // namespace

namespace {

// The broker settings a topic setting falls back to, the one in force
// first, with the factor that turns each into the topic setting's unit
// (Kafka's documented "server default property" of each topic setting).
const std::map<std::string, std::vector<std::pair<std::string, int64_t>>, std::less<>>& BrokerSettingsOf() {
  // Built once, on first use, and deliberately never destroyed, so it can still be read while the
  // program shuts down. The order inside each list is the precedence, and std::less<> allows
  // lookups by string_view without building a string.
  static const auto* table = new std::map<std::string, std::vector<std::pair<std::string, int64_t>>, std::less<>>{
      {"cleanup.policy", {{"log.cleanup.policy", 1}}},
      {"compression.type", {{"compression.type", 1}}},
      {"compression.gzip.level", {{"compression.gzip.level", 1}}},
      {"compression.lz4.level", {{"compression.lz4.level", 1}}},
      {"compression.zstd.level", {{"compression.zstd.level", 1}}},
      {"delete.retention.ms", {{"log.cleaner.delete.retention.ms", 1}}},
      {"file.delete.delay.ms", {{"log.segment.delete.delay.ms", 1}}},
      {"flush.messages", {{"log.flush.interval.messages", 1}}},
      {"flush.ms", {{"log.flush.interval.ms", 1}, {"log.flush.scheduler.interval.ms", 1}}},
      {"index.interval.bytes", {{"log.index.interval.bytes", 1}}},
      {"local.retention.bytes", {{"log.local.retention.bytes", 1}}},
      {"local.retention.ms", {{"log.local.retention.ms", 1}}},
      {"max.compaction.lag.ms", {{"log.cleaner.max.compaction.lag.ms", 1}}},
      {"max.message.bytes", {{"message.max.bytes", 1}}},
      {"message.downconversion.enable", {{"log.message.downconversion.enable", 1}}},
      {"message.format.version", {{"log.message.format.version", 1}}},
      {"message.timestamp.after.max.ms", {{"log.message.timestamp.after.max.ms", 1}}},
      {"message.timestamp.before.max.ms", {{"log.message.timestamp.before.max.ms", 1}}},
      {"message.timestamp.difference.max.ms", {{"log.message.timestamp.difference.max.ms", 1}}},
      {"message.timestamp.type", {{"log.message.timestamp.type", 1}}},
      {"min.cleanable.dirty.ratio", {{"log.cleaner.min.cleanable.ratio", 1}}},
      {"min.compaction.lag.ms", {{"log.cleaner.min.compaction.lag.ms", 1}}},
      {"min.insync.replicas", {{"min.insync.replicas", 1}}},
      {"preallocate", {{"log.preallocate", 1}}},
      {"retention.bytes", {{"log.retention.bytes", 1}}},
      {"retention.ms", {{"log.retention.ms", 1}, {"log.retention.minutes", 60'000}, {"log.retention.hours", 3'600'000}}},
      {"segment.bytes", {{"log.segment.bytes", 1}}},
      {"segment.index.bytes", {{"log.index.size.max.bytes", 1}}},
      {"segment.jitter.ms", {{"log.roll.jitter.ms", 1}, {"log.roll.jitter.hours", 3'600'000}}},
      {"segment.ms", {{"log.roll.ms", 1}, {"log.roll.hours", 3'600'000}}},
      {"unclean.leader.election.enable", {{"unclean.leader.election.enable", 1}}},
  };
  return *table;
}

}  // namespace

std::optional<std::string> BrokerDefault(std::string_view setting,
                                         const std::map<std::string, std::optional<std::string>, std::less<>>& broker) {
  const auto& table = BrokerSettingsOf();
  auto it = table.find(setting);
  // A setting without an entry in the table has no broker counterpart to read, so its default
  // stays unknown.
  if (it == table.end()) return std::nullopt;
  for (const auto& [name, factor] : it->second) {
    auto b = broker.find(name);
    // A broker setting that is missing or has no value gives way to the next. With
    // log.retention.ms and log.retention.minutes unset and log.retention.hours at "168",
    // retention.ms gets "604800000".
    if (b == broker.end() || !b->second) continue;
    return Scaled(*b->second, factor);
  }
  return std::nullopt;
}

std::optional<std::string> DefaultValue(const ConfigEntry& e) {
  // The first setting below the topic's own: what the topic has without it.
  for (const ConfigSynonym& s : e.synonyms) {
    // Synonyms come in order of precedence, so the first one that is not the topic's own is what
    // would take effect if that setting were removed.
    if (s.source == ConfigSourceKind::kDynamicTopic) continue;
    // The setting that would take effect is known but its value is hidden. Going on to a lower
    // synonym would name a value that is not the one in force.
    if (!s.value) return std::nullopt;
    return InUnitOf(e.name, s);
  }
  // Without a usable synonym, an entry that is itself the cluster's default still tells its
  // default. For the rest the result is empty, and GetTopicConfigs may then ask a broker.
  if (e.source == ConfigSourceKind::kDefault) return e.value;
  return std::nullopt;
}

api::TopicConfig ToTopicConfig(const ConfigEntry& e) {
  api::TopicConfig out;
  out.name = e.name;
  // A hidden value is shown as an empty text; isSensitive tells the reader that it is not simply
  // empty.
  out.value = e.value.value_or("");
  out.isReadOnly = e.read_only;
  out.isSensitive = e.sensitive;
  out.source = api::ConfigSource(SourceName(e.source));
  // The default of a sensitive setting is withheld. The loops that fill in missing defaults test
  // for sensitivity too, so none is added later.
  if (!e.sensitive) out.defaultValue = DefaultValue(e);
  if (!e.synonyms.empty()) {
    std::vector<api::ConfigSynonym> synonyms;
    synonyms.reserve(e.synonyms.size());
    for (const ConfigSynonym& s : e.synonyms) {
      api::ConfigSynonym a;
      a.name = Quoted(s.name);
      a.source = Quoted(SourceName(s.source));
      // A synonym without a value becomes JSON null, which keeps it apart from the quoted empty
      // string "".
      a.value = s.value ? Quoted(*s.value) : json::RawValue("null");
      synonyms.push_back(std::move(a));
    }
    out.synonyms = std::move(synonyms);
  }
  return out;
}

// ---- paging ----

void SortTopics(std::vector<api::Topic>& topics, std::string_view order_by, std::string_view sort_order) {
  // Both words are compared in upper case, so "total_partitions" and "desc" work too. Any
  // direction other than DESC sorts ascending.
  const std::string key = Upper(order_by);
  if (Upper(sort_order) == "DESC") {
    // Descending swaps the arguments instead of negating the result: negation would call equal
    // topics smaller than each other, which std::sort does not allow.
    std::sort(topics.begin(), topics.end(), [&](const api::Topic& a, const api::Topic& b) { return Before(b, a, key); });
  } else {
    std::sort(topics.begin(), topics.end(), [&](const api::Topic& a, const api::Topic& b) { return Before(a, b, key); });
  }
}

// Filters, sorts, moves the favourites to the front and only then cuts out the page, so the page
// count refers to the filtered topics and favourites gather on the first pages.
api::TopicResponseDto PageTopics(const std::vector<api::Topic>& summaries, const TopicListQuery& q,
                                 const FavoriteTopicNames& favorites) {
  const std::string search = Lower(q.search);
  std::vector<api::Topic> kept;
  kept.reserve(summaries.size());
  for (const api::Topic& t : summaries) {
    // A topic that does not say whether it is internal is treated as an ordinary one and shown.
    if (t.internal.value_or(false) && !q.show_internal) continue;
    if (!search.empty() && Lower(t.name).find(search) == std::string::npos) continue;
    kept.push_back(t);
  }
  SortTopics(kept, q.order_by, q.sort_order);
  // Absent favourites mean that they could not be read: no topic is marked, and even a request for
  // favourites alone gets the full list. An empty list means the user has none, so such a request
  // gets an empty page.
  if (favorites) {
    std::set<std::string> names(favorites->begin(), favorites->end());
    if (names.empty()) {
      if (q.only_favorites) kept.clear();
    } else {
      // Splitting keeps the sorted order in `rest`. With favourites b and d and topics a to d in
      // descending order, d, c, b, a is split into d, b and c, a; the favourites are turned to
      // ascend, and the result is b, d, c, a.
      std::vector<api::Topic> first, rest;
      for (api::Topic& t : kept) {
        if (names.contains(t.name)) {
          t.isFavorite = true;
          first.push_back(std::move(t));
        } else {
          rest.push_back(std::move(t));
        }
      }
      // Favourites always ascend by the key, whatever the direction asked.
      SortTopics(first, q.order_by, "ASC");
      if (!q.only_favorites) first.insert(first.end(), std::make_move_iterator(rest.begin()),
                                          std::make_move_iterator(rest.end()));
      kept = std::move(first);
    }
  }
  const duration::PageRange r =
      duration::RangeOfPage(kept.size(), q.page, q.per_page >= 1 ? q.per_page : kDefaultTopicPageSize);
  api::TopicResponseDto out;
  out.pageCount = r.pages;
  out.topics = std::vector<api::Topic>(std::make_move_iterator(kept.begin() + static_cast<ptrdiff_t>(r.first)),
                                       std::make_move_iterator(kept.begin() + static_cast<ptrdiff_t>(r.end)));
  return out;
}

// ---- background work ----

BackgroundWork::BackgroundWork() : root_(Context::Background().WithCancel()) {}

BackgroundWork::~BackgroundWork() { Stop(); }

// Runs `fn` on a thread of its own and clears away the threads of jobs that have ended. False
// means that `fn` will not run, because the work was stopped or no thread could be started; the
// caller then has to settle whatever waits for the job.
bool BackgroundWork::Run(std::function<void(const Context&)> fn) {
  std::vector<std::thread> finished;
  bool ran = false;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (*it->done) {
        // Only collected here and joined further down without the lock, so that other callers and
        // ending jobs are not held up.
        finished.push_back(std::move(it->thread));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
    // Read and written only with `mu_` held, which is why a plain bool is enough.
    auto done = std::make_shared<bool>(false);
    // Started while `mu_` is held: a job that ends at once has to wait for the lock before it
    // reports, and by then it stands in `jobs_`, where Stop will find it.
    auto started = StartThread("kafka topics", [this, fn = std::move(fn), done]() mutable {
      fn(root_);
      // Releases what the job captured before it counts as done, and outside the lock, so no
      // destructor of a captured object runs with `mu_` held.
      fn = nullptr;
      std::lock_guard lock(mu_);
      *done = true;
    });
    if (started) jobs_.push_back(Job{std::move(*started), done});
    ran = started.has_value();
  }
  for (auto& t : finished) t.join();
  return ran;
}

void BackgroundWork::Stop() {
  std::vector<Job> jobs;
  {
    std::lock_guard lock(mu_);
    // Set in the same locked step that takes the jobs, so no job can slip in between and remain
    // without being joined.
    stopped_ = true;
    jobs.swap(jobs_);
  }
  // Cancelled before the joins, so that jobs waiting on the cluster can give up early. The joins
  // happen without the lock, because each job takes `mu_` as its last step and would otherwise
  // block forever. A second call finds no jobs and returns.
  root_.Cancel();
  for (auto& j : jobs) j.thread.join();
}

// ---- the service ----

TopicService::TopicService(Deps deps) : deps_(std::move(deps)), logger_(deps_.logger) {}

// Background loads use the members of this object, so they must have ended before the first member
// is destroyed.
TopicService::~TopicService() { Stop(); }

void TopicService::Stop() { work_.Stop(); }

int64_t TopicService::full_loads() const { return full_loads_.load(); }

bool TopicService::loading(const std::string& broker) const {
  std::lock_guard lock(flights_mu_);
  return flights_.contains(broker);
}

int TopicService::load_waiters(const std::string& broker) const {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(flights_mu_);
    auto it = flights_.find(broker);
    if (it == flights_.end()) return 0;
    // The pointer keeps the flight alive should the load finish and leave `flights_` now. The two
    // mutexes are taken one after the other, never together.
    flight = it->second;
  }
  std::lock_guard lock(flight->mu);
  return flight->waiters;
}

bool TopicService::ready(const std::string& broker) const {
  std::shared_lock lock(cache_mu_);
  auto it = cache_.find(broker);
  return it != cache_.end() && it->second.ready;
}

Result<std::shared_ptr<Admin>> TopicService::AdminFor(const std::string& broker) { return deps_.admin(broker); }

// Counts the evictions of a broker, starting at 0. A load has to take it before it reads the
// cluster: taken later, an eviction during the read would go unnoticed.
uint64_t TopicService::Epoch(const std::string& broker) const {
  std::shared_lock lock(cache_mu_);
  auto it = epochs_.find(broker);
  return it == epochs_.end() ? 0 : it->second;
}

void TopicService::Store(const std::string& broker, const std::vector<TopicInfoPtr>& topics, bool full,
                         uint64_t epoch) {
  std::unique_lock lock(cache_mu_);
  auto e = epochs_.find(broker);
  // Suppose a load started at epoch 0 and EvictCacheForBroker raised the epoch to 1 meanwhile: its
  // topics belong to the catalogue that was dropped and must not bring it back.
  if ((e == epochs_.end() ? 0 : e->second) != epoch) return;  // dropped meanwhile
  BrokerCache& c = cache_[broker];
  // A full result replaces everything, so topics deleted from the cluster vanish, and the broker
  // becomes ready. A partial one only puts its topics in: the broker may then have entries without
  // being ready, and GetTopics does not use them until a full load has come.
  if (full) {
    c.topics.clear();
    for (const TopicInfoPtr& t : topics) c.topics[t->Name] = t;
    c.ready = true;
    c.updated_at = deps_.now();
  } else {
    for (const TopicInfoPtr& t : topics) c.topics[t->Name] = t;
  }
}

namespace {
// The longest a full load holds back for pages served from the cluster.
constexpr std::chrono::seconds kPagesFirstFor{5};
}  // namespace

// A page served from the cluster, counted while it lives.
class TopicService::ServingPage {
 public:
  // Counts a page while it is being served, so that a full load of the same broker can let it go
  // first.
  ServingPage(TopicService& s, std::string broker) : s_(s), broker_(std::move(broker)) {
    std::lock_guard lock(s_.pages_mu_);
    ++s_.pages_[broker_];
  }
  ~ServingPage() { Done(); }
  void Done() {
    // GetTopicsPaged calls this itself once the page is complete, and the destructor calls it
    // again. The flag keeps the count from dropping twice, and the destructor covers the early
    // returns on errors.
    if (done_) return;
    done_ = true;
    std::lock_guard lock(s_.pages_mu_);
    // The entry is removed at zero, because WaitForPages asks whether the broker is present at all
    // and not how high its count is.
    if (--s_.pages_[broker_] <= 0) s_.pages_.erase(broker_);
    s_.pages_cv_.notify_all();
  }
  ServingPage(const ServingPage&) = delete;
  ServingPage& operator=(const ServingPage&) = delete;

 private:
  TopicService& s_;
  std::string broker_;
  bool done_ = false;
};

void TopicService::WaitForPages(const Context& ctx, const std::string& broker) {
  std::unique_lock lock(pages_mu_);
  // The result of the wait is ignored: a steady stream of pages can delay a full load by at most
  // these five seconds, not prevent it.
  const Context bounded = ctx.WithTimeout(kPagesFirstFor);
  (void)bounded.Wait(lock, pages_cv_, [&] { return !pages_.contains(broker); });
}

// Reads the settings and offsets of the wanted topics and builds their entries, to which `md`
// gives the layout. Names that are missing from `md` or stand there with an error are skipped, so
// the result can be shorter than `wanted` or empty. Failed reads of settings or offsets are logged
// and do not fail the load.
std::vector<TopicInfoPtr> TopicService::LoadTopics(const Context& ctx, const std::string& broker, Admin& admin,
                                                   const ClusterMetadata& md, const std::vector<std::string>& wanted,
                                                   bool full, uint64_t epoch) {
  std::unordered_map<std::string, const TopicMetadata*> by_name;
  // The map points into `md`, which therefore has to outlive this call's use of it.
  for (const TopicMetadata& t : md.topics) by_name.emplace(t.name, &t);
  std::vector<const TopicMetadata*> usable;
  usable.reserve(wanted.size());
  for (const std::string& name : wanted) {
    auto it = by_name.find(name);
    if (it != by_name.end() && it->second->error.empty()) usable.push_back(it->second);
  }
  std::vector<TopicPartition> partitions;
  for (const TopicMetadata* t : usable) {
    for (const PartitionMetadata& p : t->partitions) {
      // Offsets are answered by a partition's leader, so a partition without one is not asked
      // about.
      if (p.leader >= 0) partitions.push_back({t->name, p.id});
    }
  }
  // Waits here and not earlier: LoadAllTopics has published its metadata by now, and the pages
  // waited for may themselves be waiting for exactly that. Waiting before the publication would
  // leave both sides waiting until the time ran out.
  if (full) WaitForPages(ctx, broker);
  // The configuration and both ends of every partition, at the same time.
  auto configs = RunAlongside([&] { return admin.DescribeTopicConfigs(ctx, wanted); });
  std::map<TopicPartition, OffsetPair> offsets = ReadOffsetsOf(ctx, logger_, broker, admin, partitions).value_or(
      std::map<TopicPartition, OffsetPair>{});
  // The request running alongside refers to `wanted` and `ctx`, so it is brought to its end before
  // anything else is done.
  auto described = configs.get();

  std::unordered_map<std::string, ConfigList> config_of;
  if (!described) {
    logger_.Warn("failed to describe configs", {log::F("broker", broker), log::F("error", described.error().message())});
  } else {
    // Lives for this load only, so settings are shared among the topics of one load and not with
    // those of earlier ones.
    ConfigInterner interner;
    for (TopicConfigs& c : *described) {
      if (!c.error.empty()) continue;
      // The catalogue keeps the values only; a topic's settings are read
      // afresh with their synonyms.
      for (ConfigEntry& e : c.entries) std::vector<ConfigSynonym>().swap(e.synonyms);
      config_of[c.topic] = interner.Intern(std::move(c.entries));
    }
    // Frees what is left of the answer before the entries are built, so that a large cluster does
    // not hold both at once.
    described->clear();
  }
  std::vector<TopicInfoPtr> out;
  out.reserve(usable.size());
  for (const TopicMetadata* t : usable) {
    auto c = config_of.find(t->name);
    // Without described settings the topic is still built, and its summary then has no cleanup
    // policy.
    out.push_back(BuildTopicInfo(*t, offsets, c == config_of.end() ? nullptr : &c->second));
  }
  // The topics are returned even when Store drops them because of the epoch: the caller still gets
  // what was read, but the catalogue does not.
  Store(broker, out, full, epoch);
  return out;
}

Result<std::vector<TopicInfoPtr>> TopicService::LoadAllTopics(const Context& ctx, const std::string& broker,
                                                               Flight* flight) {
  // Taken before the first request, so an eviction at any point of the load voids its result.
  const uint64_t epoch = Epoch(broker);
  // A full load uses the admin from `own_admin` where the service was given one, and the ordinary
  // one otherwise.
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.own_admin ? deps_.own_admin(broker) : AdminFor(broker));
  auto read = admin->Metadata(ctx);
  std::shared_ptr<const ClusterMetadata> md =
      read ? std::make_shared<const ClusterMetadata>(std::move(*read)) : nullptr;
  // Published before the slow part of the load begins, so a page waiting in RunningLoadMetadata
  // can go on at once. This happens after a failed read too, with null, so the waiting page wakes
  // and reads the metadata itself.
  if (flight != nullptr) {
    std::lock_guard lock(flight->mu);
    flight->metadata_read = true;
    flight->metadata = md;
    flight->cv.notify_all();
  }
  if (!read) return Fail(Wrap("failed to get metadata", read.error()));
  std::vector<std::string> names;
  names.reserve(md->topics.size());
  for (const TopicMetadata& t : md->topics) {
    if (t.error.empty()) names.push_back(t.name);
  }
  ++full_loads_;
  return LoadTopics(ctx, broker, *admin, *md, names, /*full=*/true, epoch);
}

// Borrows the metadata of a full load that is under way. Null means that there is no load, that
// its read failed or that the caller's context ended; the caller then reads the metadata itself.
std::shared_ptr<const ClusterMetadata> TopicService::RunningLoadMetadata(const Context& ctx,
                                                                         const std::string& broker) {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(flights_mu_);
    auto it = flights_.find(broker);
    if (it == flights_.end()) return nullptr;
    flight = it->second;
  }
  std::unique_lock lock(flight->mu);
  // A load may end before it reads any metadata, for example when no admin can be had. The test
  // for a result wakes the waiting caller in that case too.
  if (!ctx.Wait(lock, flight->cv, [&] { return flight->metadata_read || flight->result.has_value(); })) return nullptr;
  return flight->metadata;
}

Result<TopicInfoPtr> TopicService::LoadAndCacheTopic(const Context& ctx, const std::string& broker,
                                                     const std::string& topic) {
  const uint64_t epoch = Epoch(broker);
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  // All topics are asked for: a request naming a topic creates it on a
  // cluster that creates topics on demand and speaks an older version.
  auto md = admin->Metadata(ctx);
  if (!md) return Fail(Wrap("failed to get metadata", md.error()));
  // The metadata covers all topics, but settings and offsets are read for this one alone. As a
  // partial load it leaves the broker's other entries and its ready state as they are.
  auto loaded = LoadTopics(ctx, broker, *admin, *md, {topic}, /*full=*/false, epoch);
  // An empty result means that the topic is not in the metadata or stands there with an error;
  // both are reported as not found.
  if (loaded.empty()) return Fail(kErrTopicNotFound);
  return loaded.front();
}

Result<TopicInfoPtr> TopicService::GetTopicDetails(const Context& ctx, const std::string& broker,
                                                   const std::string& topic) {
  // Always reads the cluster, even when the catalogue is ready, and refreshes the topic's entry in
  // passing.
  return LoadAndCacheTopic(ctx, broker, topic);
}

Status TopicService::RefreshTopic(const Context& ctx, const std::string& broker, const std::string& topic) {
  ZEVU_RETURN_IF_ERROR(LoadAndCacheTopic(ctx, broker, topic));
  return {};
}

Result<std::vector<api::TopicConfig>> TopicService::GetTopicConfigs(const Context& ctx, const std::string& broker,
                                                                    const std::string& topic) {
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  auto described = admin->DescribeTopicConfigs(ctx, {topic});
  if (!described) return Fail(Wrap("failed to describe topic configs", described.error()));
  if (described->empty()) return Fail(kErrTopicNotFound);
  const TopicConfigs& first = described->front();
  if (!first.error.empty()) {
    Error cause(first.error);
    if (first.code == kCodeUnknownTopicOrPartition) cause = Error(first.error, Error(kErrTopicNotFound));
    return Fail(Wrap("failed to get configs for topic " + topic, cause));
  }
  std::vector<api::TopicConfig> out;
  out.reserve(first.entries.size());
  bool open = false;  // a setting of the topic's own whose default the answer did not give
  for (const ConfigEntry& e : first.entries) {
    out.push_back(ToTopicConfig(e));
    // These are the conditions under which FillBrokerDefaults fills an entry, so the extra request
    // to a broker is made only when there is something to fill.
    open = open || (!out.back().defaultValue && !e.sensitive && e.source == ConfigSourceKind::kDynamicTopic);
  }
  if (open) FillBrokerDefaults(ctx, broker, *admin, out);
  return out;
}

// The cluster gives no default beside a topic's own setting (the value a
// topic without it has): it is the broker's setting the topic's falls back
// to. Without the broker's settings the defaults stay unknown.
void TopicService::FillBrokerDefaults(const Context& ctx, const std::string& broker, Admin& admin,
                                      std::vector<api::TopicConfig>& configs) const {
  // One broker's settings stand for the whole cluster. A broker the admin already knows spares a
  // metadata request; otherwise the first one in the metadata is asked.
  std::optional<int32_t> node = admin.KnownBroker();
  if (!node) {
    auto md = admin.Metadata(ctx);
    if (md && !md->brokers.empty()) node = md->brokers.front().id;
  }
  if (!node) return;
  auto described = admin.DescribeBrokerConfigs(ctx, *node);
  // A failure here is logged and the method returns: the topic's settings have been read, and
  // missing defaults are no reason to withhold them.
  if (!described || described->empty() || !described->front().error.empty()) {
    logger_.Warn("failed to read the broker settings behind topic settings",
                 {log::F("broker", broker),
                  log::F("error", !described ? described.error().message()
                                             : described->empty() ? std::string("no answer")
                                                                  : described->front().error)});
    return;
  }
  std::map<std::string, std::optional<std::string>, std::less<>> values;
  // Entries without a value are kept as absent ones, which BrokerDefault passes over in favour of
  // the next candidate.
  for (const ConfigEntry& e : described->front().entries) values[e.name] = e.value;
  for (api::TopicConfig& c : configs) {
    // Leaves alone a default that is already known, sensitive settings and settings that are not
    // the topic's own.
    if (c.defaultValue || c.isSensitive.value_or(false) || !c.source ||
        c.source->str() != api::ConfigSource::kDynamicTopicConfig) {
      continue;
    }
    c.defaultValue = BrokerDefault(c.name, values);
  }
}

// ---- full loads, coalesced ----

std::shared_ptr<TopicService::Flight> TopicService::JoinFullLoad(const std::string& broker,
                                                               std::string_view failure_message) {
  // Returns the load already running for the broker or starts one. Looking and inserting happen
  // under one lock, so two callers at the same moment share a single load. The failure message is
  // that of the caller who started it; one who joins has no say in it.
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(flights_mu_);
    auto it = flights_.find(broker);
    if (it != flights_.end()) return it->second;
    flight = std::make_shared<Flight>();
    flights_.emplace(broker, flight);
  }
  // Takes the flight out of `flights_` first and sets the result after that: whoever comes once
  // the result is there starts a new load instead of joining a finished one. The comparison makes
  // sure that a load removes only its own flight.
  auto finish = [this, broker, flight](Loaded result) {
    {
      std::lock_guard lock(flights_mu_);
      auto it = flights_.find(broker);
      if (it != flights_.end() && it->second == flight) flights_.erase(it);
    }
    std::lock_guard lock(flight->mu);
    flight->result.emplace(std::move(result));
    flight->cv.notify_all();
  };
  // The load runs on the context of the background work and not on a caller's, so a caller who
  // gives up does not end it for the others.
  bool started = work_.Run([this, broker, finish, flight, message = std::string(failure_message)](const Context& ctx) {
    Loaded r = LoadAllTopics(ctx, broker, flight.get());
    // Nothing is logged when the starter passed no message, as GetTopics does because it logs the
    // failure itself, nor when the load was cut off by the service stopping.
    if (!r && !message.empty() && !ctx.Done()) {
      logger_.Error(message, {log::F("broker", broker), log::F("error", r.error().message())});
    }
    finish(std::move(r));
  });
  // The flight is already visible to others, so it has to get a result even though no job will
  // run; without one they would wait until their own contexts ended.
  if (!started) finish(Fail("the topic service is stopping"));
  return flight;
}

TopicService::Loaded TopicService::Await(const Context& ctx, Flight& flight) {
  std::unique_lock lock(flight.mu);
  ++flight.waiters;
  const bool done = ctx.Wait(lock, flight.cv, [&] { return flight.result.has_value(); });
  --flight.waiters;
  // This caller stops waiting with its own error, while the load goes on for the rest.
  if (!done) return Fail(*ctx.Err());
  // Returned as a copy, since other waiters read the same result.
  return *flight.result;
}

// Starts a load, or leaves the running one to do the work, and does not wait for it. The caller's
// context is not used, because the load outlives the call.
void TopicService::UpdateCache(const Context&, const std::string& broker) {
  JoinFullLoad(broker, "failed to update topics cache");
}

void TopicService::EvictCacheForBroker(const std::string& broker) {
  std::unique_lock lock(cache_mu_);
  // Both steps happen under one lock: no load that began before the eviction can store its topics
  // between them, and later ones take the new epoch.
  cache_.erase(broker);
  ++epochs_[broker];
}

void TopicService::EvictTopicCache(const std::string& broker, const std::string& topic) {
  std::unique_lock lock(cache_mu_);
  auto it = cache_.find(broker);
  if (it != cache_.end()) it->second.topics.erase(topic);
}

// Answers from the catalogue whenever it is ready, even when it is old, and otherwise waits for a
// full load. An old catalogue is refreshed in the background, so the new topics reach a later call
// and not this one.
Result<std::vector<TopicInfoPtr>> TopicService::GetTopics(const Context& ctx, const std::string& broker) {
  bool stale = false;
  {
    std::shared_lock lock(cache_mu_);
    auto it = cache_.find(broker);
    if (it != cache_.end() && it->second.ready) {
      std::vector<TopicInfoPtr> out;
      out.reserve(it->second.topics.size());
      for (const auto& [name, t] : it->second.topics) out.push_back(t);
      const auto& at = it->second.updated_at;
      stale = !at || deps_.now() - *at >= deps_.timing.stale_after;
      // Released before a load is started, so the starting of a thread does not hold back writers
      // of the catalogue.
      lock.unlock();
      if (stale) UpdateCache(Context::Background(), broker);
      return out;
    }
  }
  logger_.Info("topics cache was empty, loading fresh data", {log::F("broker", broker)});
  // The empty message leaves the logging to the lines below. The flight returned by JoinFullLoad
  // lives until the end of this statement and thus through the whole wait.
  Loaded r = Await(ctx, *JoinFullLoad(broker, ""));
  if (!r) {
    logger_.Info("unable to fill topics cache", {log::F("broker", broker), log::F("error", r.error().message())});
    return r;
  }
  if (auto e = ctx.Err()) return Fail(*e);
  return r;
}

// The two empty-handed answers differ for PageTopics: an empty list says that the user has no
// favourites, an absent one that they could not be read.
FavoriteTopicNames TopicService::FavoriteNames(const Context& ctx, const std::string& broker) {
  if (!deps_.favorites) return std::vector<std::string>{};
  auto list = deps_.favorites(ctx);
  if (!list) {
    logger_.Warn("failed to get favorites for topics", {log::F("error", list.error().message())});
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const api::Favorite& f : *list) {
    if (f.brokerName.value_or("") == broker && f.resourceName) names.push_back(*f.resourceName);
  }
  return names;
}

// The catalogue's offsets are as old as its last load, so the message counts of the shown topics
// are read again. If anything fails, the page keeps the counts it came with.
void TopicService::RefreshPageOffsets(const Context& ctx, const std::string& broker,
                                      const std::vector<TopicInfoPtr>& all, api::TopicResponseDto& page) {
  if (!page.topics || page.topics->empty()) return;
  // The keys are views of the names inside the entries of `all`, which keeps them alive for the
  // whole method.
  std::unordered_map<std::string_view, const TopicInfoPtr*> by_name;
  for (const TopicInfoPtr& t : all) by_name.emplace(t->Name, &t);
  std::vector<const TopicInfoPtr*> shown;
  std::vector<TopicPartition> partitions;
  for (const api::Topic& t : *page.topics) {
    auto it = by_name.find(t.name);
    if (it == by_name.end()) continue;
    shown.push_back(it->second);
    for (const auto& [id, p] : (*it->second)->Partitions) {
      if (p.Leader) partitions.push_back({t.name, static_cast<int32_t>(id)});
    }
  }
  if (partitions.empty()) return;
  const uint64_t epoch = Epoch(broker);
  auto admin = AdminFor(broker);
  if (!admin) return;
  // A time limit of its own, since the page is already complete without these figures and should
  // not be held up long by a slow broker.
  const Context bounded = ctx.WithTimeout(deps_.timing.page_offsets_timeout);
  std::optional<std::map<TopicPartition, OffsetPair>> offsets =
      ReadOffsetsOf(bounded, logger_, broker, **admin, partitions);
  if (!offsets) return;
  std::vector<TopicInfoPtr> fresh;
  std::unordered_map<std::string, int64_t> counts;
  for (const TopicInfoPtr* t : shown) {
    // Other callers may be reading the catalogue's entry at this moment, so the offsets are
    // changed in a copy, which then takes its place.
    auto copy = std::make_shared<TopicInfo>(**t);
    for (auto& [id, p] : copy->Partitions) {
      if (!p.Leader) continue;
      auto o = offsets->find({copy->Name, static_cast<int32_t>(id)});
      // A partition that gave no fresh answer goes to -1 and adds nothing to the count; the old
      // offsets are not mixed with the new ones.
      p.OffsetMin = o == offsets->end() ? -1 : o->second.earliest;
      p.OffsetMax = o == offsets->end() ? -1 : o->second.latest;
    }
    counts[copy->Name] = TopicInfoToSummary(*copy).messageCount.value_or(0);
    fresh.push_back(std::move(copy));
  }
  // Stored as a partial load, so `updated_at` stays as it is: looking at pages does not put off
  // the next refresh of the whole catalogue.
  Store(broker, fresh, /*full=*/false, epoch);
  for (api::Topic& t : *page.topics) {
    if (auto it = counts.find(t.name); it != counts.end()) t.messageCount = it->second;
  }
}

Result<api::TopicResponseDto> TopicService::GetTopicsPaged(const Context& ctx, const std::string& broker,
                                                           TopicListQuery q) {
  if (q.page < 1) q.page = 1;
  if (q.per_page < 1) q.per_page = kDefaultTopicPageSize;
  // With a ready catalogue the page is cut from its entries and only the offsets are read afresh.
  // Otherwise the page is put together from the cluster and the catalogue is filled afterwards.
  if (ready(broker)) {
    ZEVU_ASSIGN_OR_RETURN(std::vector<TopicInfoPtr> all, GetTopics(ctx, broker));
    std::vector<api::Topic> summaries;
    summaries.reserve(all.size());
    for (const TopicInfoPtr& t : all) summaries.push_back(TopicInfoToSummary(*t));
    api::TopicResponseDto page = PageTopics(summaries, q, FavoriteNames(ctx, broker));
    RefreshPageOffsets(ctx, broker, all, page);
    return page;
  }
  logger_.Info("topics cache not ready, serving page from broker and filling cache in background",
               {log::F("broker", broker), log::F("page", q.page), log::F("perPage", q.per_page)});
  const uint64_t epoch = Epoch(broker);
  // From here until Done a full load of this broker holds back its requests for settings and
  // offsets, so that those for this page go first.
  ServingPage serving(*this, broker);
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  // A full load running now (begun when the cluster was added or enabled)
  // reads the same metadata: its answer serves the page too.
  std::shared_ptr<const ClusterMetadata> md = RunningLoadMetadata(ctx, broker);
  if (md == nullptr) {
    auto read = admin->Metadata(ctx);
    if (!read) return Fail(Wrap("failed to get metadata", read.error()));
    md = std::make_shared<const ClusterMetadata>(std::move(*read));
  }
  std::vector<api::Topic> summaries;
  summaries.reserve(md->topics.size());
  for (const TopicMetadata& t : md->topics) {
    // The metadata is enough to choose the page: names, the internal flag, partition and replica
    // counts are all there, and neither the filters nor the sort keys need more.
    if (t.error.empty()) summaries.push_back(SummaryFromMetadata(t));
  }
  api::TopicResponseDto page = PageTopics(summaries, q, FavoriteNames(ctx, broker));
  if (!page.topics->empty()) {
    std::vector<std::string> names;
    for (const api::Topic& t : *page.topics) names.push_back(t.name);
    std::unordered_map<std::string, TopicInfoPtr> loaded;
    // Settings and offsets are read for the topics of this page alone: on a cluster with 5000
    // topics, a page of 25 asks about 25.
    for (TopicInfoPtr& t : LoadTopics(ctx, broker, *admin, *md, names, /*full=*/false, epoch)) {
      loaded.emplace(t->Name, std::move(t));
    }
    for (api::Topic& t : *page.topics) {
      auto it = loaded.find(t.name);
      // A topic that could not be loaded keeps the summary made from the metadata, so the page
      // does not lose a row.
      if (it == loaded.end()) continue;
      // Saved and put back, because TopicInfoToSummary builds a new summary without the mark that
      // PageTopics set.
      std::optional<bool> favorite = t.isFavorite;
      t = TopicInfoToSummary(*it->second);
      t.isFavorite = favorite;
    }
  }
  // Called before the full load is started below, which would otherwise hold back for a page that
  // is already finished.
  serving.Done();
  // The whole catalogue fills in the background, unless it is ready by now.
  if (!ready(broker)) JoinFullLoad(broker, "background topics cache fill failed");
  return page;
}

}  // namespace zevu::kafka
