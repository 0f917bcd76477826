// The Kafka topic service: for every registered cluster an in-memory
// catalogue of its topics (partitions, replicas, in-sync replicas, earliest
// and latest offsets, configuration), the topic list of the interface
// (search, internal filter, sort, favourites, pages), one topic's details
// and configuration, and the topic administration (topics.cc and
// topic_admin.cc).
//
// The first listing of a cluster is answered from the cluster itself (all
// names from one metadata request, configuration and offsets only for the
// page) while the whole catalogue fills in the background; later listings
// are answered from memory, and a catalogue 30 s old or older is refreshed
// in the background. Full loads of one cluster that overlap are one load:
// every caller gets its result. Catalogue entries are built once and never
// changed; a reload replaces them.
//
// Background loads run on threads of the service's own, under its own
// context, so that a caller who leaves does not cancel a load others share,
// and over a gateway of their own (Deps::own_admin), so that a page served
// from the cluster meanwhile is answered without waiting for them; Stop()
// ends them and waits for them. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/brokers/kafka/adapter.h"
#include "libs/brokers/kafka/admin.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/Favorite.h"
#include "libs/common/model/gen/Topic.h"
#include "libs/common/model/gen/TopicConfig.h"
#include "libs/common/model/gen/TopicCreation.h"
#include "libs/common/model/gen/TopicDetails.h"
#include "libs/common/model/gen/TopicResponseDto.h"

namespace zevu::kafka {

struct ReplicaInfo {
  int64_t Broker = 0;
  bool InSync = false;
  bool Leader = false;
};

struct PartitionInfo {
  int64_t ID = 0;
  std::optional<int64_t> Leader;  // absent when the cluster names none
  std::vector<ReplicaInfo> Replicas;
  int64_t InSyncReplicas = 0;
  int64_t OffsetMin = -1;  // -1: not known
  int64_t OffsetMax = -1;  // the offset the next record gets; -1: not known
};

// A topic's settings as the cluster described them, in its order. The
// entries are shared: a catalogue load keeps one copy of each distinct
// entry and of each distinct list, so 10,000 topics with the cluster's
// defaults hold one list of about 40 entries, not 10,000 of them.
class ConfigList {
 public:
  using Entries = std::vector<std::shared_ptr<const ConfigEntry>>;
  class Iterator {
   public:
    using value_type = ConfigEntry;  // NOLINT(readability-identifier-naming): the standard's name
    using difference_type = std::ptrdiff_t;  // NOLINT(readability-identifier-naming): the standard's name
    Iterator() = default;
    explicit Iterator(Entries::const_iterator it) : it_(it) {}
    const ConfigEntry& operator*() const { return **it_; }
    const ConfigEntry* operator->() const { return it_->get(); }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    Entries::const_iterator it_;
  };

  ConfigList() = default;
  explicit ConfigList(std::shared_ptr<const Entries> entries) : entries_(std::move(entries)) {}
  // A list of its own (not shared): for tests and single topics.
  explicit ConfigList(const std::vector<ConfigEntry>& entries);

  Iterator begin() const { return entries_ ? Iterator(entries_->begin()) : Iterator(); }
  Iterator end() const { return entries_ ? Iterator(entries_->end()) : Iterator(); }
  bool empty() const { return !entries_ || entries_->empty(); }
  size_t size() const { return entries_ ? entries_->size() : 0; }
  // Whether the two share one list (interned by the same load).
  bool SharesWith(const ConfigList& other) const { return entries_ != nullptr && entries_ == other.entries_; }

 private:
  std::shared_ptr<const Entries> entries_;
};

// Keeps one copy of each distinct entry and each distinct list it is given
// (for one catalogue load; not safe for concurrent use).
class ConfigInterner {
 public:
  ConfigList Intern(std::vector<ConfigEntry> entries);

 private:
  struct EntryHash {
    size_t operator()(const ConfigEntry& e) const;
  };
  struct ListHash {
    size_t operator()(const ConfigList::Entries& l) const;
  };
  std::unordered_map<ConfigEntry, std::shared_ptr<const ConfigEntry>, EntryHash> entries_;
  std::unordered_map<ConfigList::Entries, std::shared_ptr<const ConfigList::Entries>, ListHash> lists_;
};

// One topic of the catalogue.
struct TopicInfo {
  std::string Name;
  bool Internal = false;
  int64_t PartitionCount = 0;
  int64_t ReplicationFactor = 0;  // the largest replica count of a partition
  std::map<int64_t, PartitionInfo> Partitions;
  ConfigList Configs;  // empty when they could not be read
};
using TopicInfoPtr = std::shared_ptr<const TopicInfo>;

// What a recreation that deleted a topic and could not make it again
// leaves the user to make it with, carried on its error
// (err.Find<DeletedTopic>()).
struct DeletedTopic {
  std::string name;
  int32_t partitions = 0;
  int32_t replication_factor = 0;
  std::vector<std::pair<std::string, std::string>> configs;
};

api::Topic TopicInfoToSummary(const TopicInfo& t);
api::TopicDetails TopicInfoToDetails(const TopicInfo& t);
// The value the setting has without the topic's own: the first of its
// synonyms that is not the topic's (a broker's setting in another unit
// converted: log.retention.hours to milliseconds for retention.ms), or its
// value when it is the built-in default; absent when the cluster gave none.
std::optional<std::string> DefaultValue(const ConfigEntry& e);
// A topic setting's default from the broker's settings by name (`broker`:
// the broker's answer, a hidden or unset value absent): the first broker
// setting it falls back to that has a value, in the topic setting's unit;
// absent for a setting no broker setting stands behind.
std::optional<std::string> BrokerDefault(std::string_view setting,
                                         const std::map<std::string, std::optional<std::string>, std::less<>>& broker);
api::TopicConfig ToTopicConfig(const ConfigEntry& e);

// What the topic list asks for.
struct TopicListQuery {
  int64_t page = 1;       // below 1: 1
  int64_t per_page = 25;  // below 1: 25
  std::string search;     // any part of the name, letter case ignored
  bool show_internal = false;
  std::string order_by;    // "NAME", "SIZE", "REPLICATION_FACTOR", "OUT_OF_SYNC_REPLICAS", "TOTAL_PARTITIONS"
  std::string sort_order;  // "DESC" (any case) or ascending
  bool only_favorites = false;
};

// The favourite topic names of one cluster: null when they could not be
// read (the list is then answered without favourites).
using FavoriteTopicNames = std::optional<std::vector<std::string>>;

// Filters, sorts, puts the favourites first and cuts the page: the page's
// summaries and the page count.
api::TopicResponseDto PageTopics(const std::vector<api::Topic>& summaries, const TopicListQuery& q,
                                 const FavoriteTopicNames& favorites);
// Sorts by the key, ascending unless the direction is "DESC" in any case.
void SortTopics(std::vector<api::Topic>& topics, std::string_view order_by, std::string_view sort_order);

// Runs work on threads of its own, each under a child of one context that
// Stop() cancels before it joins them all.
class BackgroundWork {
 public:
  BackgroundWork();
  ~BackgroundWork();
  // False, and nothing runs, once stopped or when no thread can be made.
  bool Run(std::function<void(const Context&)> fn);
  void Stop();

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by mu_
  };
  Context root_;
  std::mutex mu_;
  bool stopped_ = false;   // guarded by mu_
  std::vector<Job> jobs_;  // guarded by mu_
};

class TopicService final : public TopicCache {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::chrono::milliseconds stale_after{30000};
    // The look-ups of a new topic and the pause after each failed one.
    int visibility_attempts = 5;
    std::chrono::milliseconds visibility_pause{500};
    // Recreation: the pause after the deletion, the creation attempts and
    // the pause after each failed one.
    std::chrono::milliseconds recreate_pause{1000};
    int recreate_attempts = 10;
    // How long a page from the catalogue waits for its fresh offsets.
    std::chrono::milliseconds page_offsets_timeout{5000};
  };

  struct Deps {
    // The gateway of a registered cluster, by name ("kafka cluster not
    // found: X" otherwise).
    std::function<Result<std::shared_ptr<Admin>>(const std::string& broker)> admin;
    // A gateway of its own for a full load (its connections serve nothing
    // else, so a page served from the cluster meanwhile never waits behind
    // the load's requests for every topic and partition); null: `admin`.
    std::function<Result<std::shared_ptr<Admin>>(const std::string& broker)> own_admin;
    // The favourite topics of every cluster (type KAFKA, favourite TOPIC);
    // null: none are kept.
    std::function<Result<std::vector<api::Favorite>>(const Context&)> favorites;
    log::Logger logger;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    Timing timing{};
  };

  explicit TopicService(Deps deps);
  ~TopicService() override;

  // ---- the catalogue ----

  Result<api::TopicResponseDto> GetTopicsPaged(const Context& ctx, const std::string& broker, TopicListQuery q);
  // Every topic of the cluster (no defined order): from memory once the
  // catalogue is ready, else after a full load.
  Result<std::vector<TopicInfoPtr>> GetTopics(const Context& ctx, const std::string& broker);
  // The topic as the cluster has it now, stored into the catalogue; "topic
  // not found" when the cluster has no such topic.
  Result<TopicInfoPtr> GetTopicDetails(const Context& ctx, const std::string& broker, const std::string& topic);
  Status RefreshTopic(const Context& ctx, const std::string& broker, const std::string& topic);
  // Always read from the cluster.
  Result<std::vector<api::TopicConfig>> GetTopicConfigs(const Context& ctx, const std::string& broker,
                                                        const std::string& topic);

  // A full load in the background, shared with any running one; failures
  // are logged. Returns at once.
  void UpdateCache(const Context& ctx, const std::string& broker) override;
  void EvictCacheForBroker(const std::string& broker) override;
  void EvictTopicCache(const std::string& broker, const std::string& topic);

  // ---- the administration (topic_admin.cc) ----

  Result<TopicInfoPtr> CreateTopic(const Context& ctx, const std::string& broker, const api::TopicCreation& body);
  Status DeleteTopic(const Context& ctx, const std::string& broker, const std::string& topic);
  Result<TopicInfoPtr> CloneTopic(const Context& ctx, const std::string& broker, const std::string& source,
                                  const std::string& new_name);
  Result<TopicInfoPtr> RecreateTopic(const Context& ctx, const std::string& broker, const std::string& topic);
  // Sets the named settings and keeps every other setting of the topic.
  Result<TopicInfoPtr> UpdateTopicConfig(const Context& ctx, const std::string& broker, const std::string& topic,
                                         const std::map<std::string, std::string>& configs);
  Result<TopicInfoPtr> IncreasePartitions(const Context& ctx, const std::string& broker, const std::string& topic,
                                          int64_t total);

  // Ends the background loads and waits for them; later ones do not start.
  void Stop();

  // For tests: the number of full loads begun.
  int64_t full_loads() const;
  bool ready(const std::string& broker) const;
  // For tests: whether a full load of `broker` runs, and how many callers
  // wait for its result.
  bool loading(const std::string& broker) const;
  int load_waiters(const std::string& broker) const;

 private:
  // The defaults of a topic's own settings that the cluster's answer did
  // not give, from the broker's settings.
  void FillBrokerDefaults(const Context& ctx, const std::string& broker, Admin& admin,
                          std::vector<api::TopicConfig>& configs) const;
  using Loaded = Result<std::vector<TopicInfoPtr>>;
  struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Loaded> result;  // guarded by mu
    int waiters = 0;               // callers in Await; guarded by mu
    // The load's metadata once it has it (nothing when reading it failed),
    // for a page served from the cluster meanwhile; guarded by mu.
    bool metadata_read = false;
    std::shared_ptr<const ClusterMetadata> metadata;
  };
  struct BrokerCache {
    std::unordered_map<std::string, TopicInfoPtr> topics;
    bool ready = false;
    std::optional<Clock::time_point> updated_at;
  };

  // The topics of `wanted` (in that order) found in `md` without an error,
  // with their configuration and offsets; stored full or partial.
  std::vector<TopicInfoPtr> LoadTopics(const Context& ctx, const std::string& broker, Admin& admin,
                                       const ClusterMetadata& md, const std::vector<std::string>& wanted, bool full,
                                       uint64_t epoch);
  // `flight`, when given, is told the metadata as soon as it is read.
  Result<std::vector<TopicInfoPtr>> LoadAllTopics(const Context& ctx, const std::string& broker,
                                                  Flight* flight = nullptr);
  // The metadata of the full load of `broker` running now, once it has it;
  // nothing when none runs or it could not read it.
  std::shared_ptr<const ClusterMetadata> RunningLoadMetadata(const Context& ctx, const std::string& broker);
  Result<TopicInfoPtr> LoadAndCacheTopic(const Context& ctx, const std::string& broker, const std::string& topic);
  // The message counts of a page answered from the catalogue, read again
  // from the cluster (the catalogue's offsets are as old as its last load)
  // and stored; the catalogue's counts stand when the cluster does not
  // answer within Timing::page_offsets_timeout.
  void RefreshPageOffsets(const Context& ctx, const std::string& broker, const std::vector<TopicInfoPtr>& all,
                          api::TopicResponseDto& page);
  Result<TopicInfoPtr> LoadTopicAfterCreation(const Context& ctx, const std::string& broker, const std::string& topic);
  // The coalesced full load of `broker`: joins the running one or starts
  // one on the background threads, which then logs a failure with
  // `failure_message` (nothing when it is empty).
  std::shared_ptr<Flight> JoinFullLoad(const std::string& broker, std::string_view failure_message);
  // Waits for `flight` as long as `ctx` lasts.
  Loaded Await(const Context& ctx, Flight& flight);
  void Store(const std::string& broker, const std::vector<TopicInfoPtr>& topics, bool full, uint64_t epoch);
  uint64_t Epoch(const std::string& broker) const;
  FavoriteTopicNames FavoriteNames(const Context& ctx, const std::string& broker);
  Result<std::shared_ptr<Admin>> AdminFor(const std::string& broker);
  // Recreation after the deletion: the pause, then the creation attempts.
  Result<TopicInfoPtr> CreateWithRetries(const Context& ctx, const std::string& broker, const NewTopic& topic);

  Deps deps_;
  log::Logger& logger_;
  BackgroundWork work_;

  mutable std::shared_mutex cache_mu_;
  std::unordered_map<std::string, BrokerCache> cache_;  // guarded by cache_mu_
  // Bumped when a broker's catalogue is dropped, so that a load begun
  // before does not store into the new one.
  std::unordered_map<std::string, uint64_t> epochs_;  // guarded by cache_mu_

  mutable std::mutex flights_mu_;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;  // guarded by flights_mu_
  std::atomic<int64_t> full_loads_{0};

  // Pages being served from a cluster now, by broker: a full load of that
  // cluster sends its own requests for every topic once they are answered
  // (within kPagesFirstFor), so that a page's few requests do not wait at
  // the cluster behind them.
  mutable std::mutex pages_mu_;
  std::condition_variable pages_cv_;
  std::unordered_map<std::string, int> pages_;  // guarded by pages_mu_
  class ServingPage;
  void WaitForPages(const Context& ctx, const std::string& broker);

};

}  // namespace zevu::kafka
