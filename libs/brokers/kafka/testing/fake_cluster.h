// A Kafka cluster in memory behind the administration gateway, for the
// family's unit tests, answering as a real cluster answers where
// librdkafka's mock cluster serves no such request: describing and
// altering settings (AlterConfigs replaces a topic's whole set of dynamic
// settings), creating and deleting topics (a deleted topic may stay
// "marked for deletion" for a while; a new one may stay out of the
// metadata for a few looks), adding partitions, offsets by time, and
// groups (listing, describing, committed offsets, commits, deletion).
//
// Tests set the state and faults directly under `mu` (or before any call);
// every call is counted by name in `calls`, and `gate` (when set) runs at
// the start of every call with the call's name and arguments, outside the
// lock, so that a test can hold a call back.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/brokers/kafka/admin.h"

namespace zevu::kafka::testing {

// The offsets of the records are implied, not stored: entry i of `timestamps` stands for offset
// `earliest` + i, and Latest, ListOffsets and DeleteRecords all count that way. A partition left
// at its defaults is empty, starts and ends at offset 0, and has broker 1 as leader and only
// replica.
struct FakePartition {
  int32_t leader = 1;  // -1: no leader
  std::vector<int32_t> replicas{1};
  std::vector<int32_t> isr{1};
  int64_t earliest = 0;
  // Record timestamps (ms) from offset `earliest` on; the latest offset is
  // earliest + timestamps.size() unless `latest` is set.
  std::vector<int64_t> timestamps;
  // Once set, it wins over the computed end, so timestamps appended later no longer move what
  // Latest returns. It allows a partition with more offsets than timestamps, such as an end of 100
  // with no timestamps at all.
  std::optional<int64_t> latest;
  // With `earliest` 5 and three timestamps the result is 8, one past the last record, which has
  // offset 7.
  int64_t Latest() const { return latest.value_or(earliest + static_cast<int64_t>(timestamps.size())); }
};

// A partition's id is its index in `partitions`, so a topic that is to have partition 2 needs
// three entries.
struct FakeTopic {
  std::vector<FakePartition> partitions;
  // The topic's own (dynamic) settings.
  std::map<std::string, std::string> settings;
  // Only Metadata reports this text; describing settings, listing offsets and committing do not
  // look at it.
  std::string error;  // the metadata's error for the topic
};

// The fields are passed through to the group's description as they stand. That a member exists at
// all is what makes CommitOffsets and DeleteGroups refuse the group.
struct FakeMember {
  std::string member_id, client_id, client_host;
  std::string metadata, assignment;  // consumer-protocol bytes
};

// `state` is only reported. Whether the group counts as in use is decided by `members`, so a test
// that wants a consistent active group sets both: a "Stable" group with no members still accepts
// commits and can be deleted.
struct FakeGroup {
  std::string protocol_type = "consumer";
  std::string state = "Empty";
  std::string protocol = "range";
  // Resolved against the cluster's `brokers` when the group is described; an id that is not among
  // them gives a description without a coordinator.
  int32_t coordinator = 1;
  std::string error{};  // the group-level error of its description
  std::vector<FakeMember> members{};
  // A partition with no entry here has no committed offset, which FetchOffsets answers as -1 when
  // that partition is asked for by name.
  std::map<TopicPartition, int64_t> committed{};
};

// The administration calls share one shape: Enter counts the call and runs the gate, then `mu` is
// taken, then a fault set for the whole call fails the Result. Trouble with a single topic,
// partition or group is mostly put in that item's own error and code, so the other items of the
// call still take effect.
class FakeCluster final : public Admin {
 public:
  using Gate = std::function<void(std::string_view call, const std::vector<std::string>& args)>;

  // Not recursive. Enter, Calls and AllCalls lock it themselves, so they must not be called by a
  // thread that holds it; this is why the calls run Enter before taking their own lock.
  std::mutex mu;
  // The order matters: Metadata names the first broker as the one that answered, and a new topic's
  // replicas are taken from the front of the list.
  std::vector<BrokerNode> brokers{{1, "b1", 9091}, {2, "b2", 9092}, {3, "b3", 9093}};
  std::map<std::string, FakeTopic> topics;
  // The broker-level values of every setting a topic may have.
  std::map<std::string, std::string> defaults{{"cleanup.policy", "delete"},
                                              {"retention.ms", "604800000"},
                                              {"segment.bytes", "1073741824"},
                                              {"min.insync.replicas", "1"}};
  // Settings whose value the cluster never shows.
  std::set<std::string> sensitive;
  // Metadata looks that do not yet show a newly created topic.
  int hide_new_topics_for = 0;
  // Creations of a just-deleted name refused as "marked for deletion".
  int marked_for_deletion_for = 0;
  // Tested before the topic is looked up, so with it set even an unknown name gets the "disabled"
  // error and no topic is removed.
  bool deletion_disabled = false;
  // Each text fails its whole call before any topic, group or offset is read or changed. The call
  // has by then been counted and its gate has run. The fault stays until the test resets it.
  std::optional<std::string> fail_metadata, fail_describe, fail_offsets, fail_list_groups, fail_commit,
      fail_delete_records, fail_delete_groups;
  // Partitions whose commit the cluster refuses (not authorised).
  std::set<TopicPartition> refuse_commit;
  // Group ids whose single description fails (a coordinator not reached).
  std::set<std::string> undescribable;
  // Group ids a description answers nothing for.
  std::set<std::string> described_as_missing;
  // Group ids whose committed offsets cannot be read.
  std::set<std::string> offsets_unreadable;
  std::map<std::string, FakeGroup> groups;
  std::map<std::string, int> calls;
  // Runs before the call reads the cluster's state, so changes the gate makes under `mu` are
  // already visible to the call it was run for.
  Gate gate;

  // ---- Admin ----

  Result<ClusterMetadata> Metadata(const Context&) override {
    Enter("Metadata", {});
    std::lock_guard lock(mu);
    if (fail_metadata) return Fail(*fail_metadata);
    ClusterMetadata md;
    md.brokers = brokers;
    // An empty broker list has no front element to read, so -1 stands for no broker.
    md.answered_by = brokers.empty() ? -1 : brokers.front().id;
    for (auto& [name, t] : topics) {
      // Each Metadata call uses up one hidden look per new topic. With `hide_new_topics_for` at 2,
      // the first two looks leave the topic out and the third shows it. Only Metadata consults the
      // counter: describing the topic or listing its offsets works at once.
      if (auto it = unseen_.find(name); it != unseen_.end() && it->second > 0) {
        --it->second;
        continue;
      }
      kafka::TopicMetadata tm{.name = name, .partitions = {}, .error = t.error, .internal = IsInternalTopicName(name)};
      for (size_t i = 0; i < t.partitions.size(); ++i) {
        const FakePartition& p = t.partitions[i];
        tm.partitions.push_back(
            {.id = static_cast<int32_t>(i), .leader = p.leader, .replicas = p.replicas, .in_sync = p.isr});
      }
      md.topics.push_back(std::move(tm));
    }
    return md;
  }

  Result<std::vector<TopicConfigs>> DescribeTopicConfigs(const Context&,
                                                         const std::vector<std::string>& names) override {
    Enter("DescribeTopicConfigs", names);
    std::lock_guard lock(mu);
    if (fail_describe) return Fail(*fail_describe);
    std::vector<TopicConfigs> out;
    for (const std::string& name : names) {
      auto it = topics.find(name);
      if (it == topics.end()) {
        // An unknown topic becomes an entry with an error and no settings, so the remaining names
        // are still described and the answer keeps one entry per name asked.
        out.push_back({.topic = name,
                       .error = "This server does not host this topic-partition.",
                       .code = kCodeUnknownTopicOrPartition,
                       .entries = {}});
        continue;
      }
      TopicConfigs tc{.topic = name, .error = "", .code = 0, .entries = {}};
      // Every known topic also shows this one read-only entry, whose source is not the topic. It
      // is not in `defaults` as they are first set, so AlterTopicConfigs would then refuse it as
      // an unknown name; a caller that sends back everything it was shown fails here.
      tc.entries.push_back({.name = "name.read.only",
                            .value = "x",
                            .source = ConfigSourceKind::kStaticBroker,
                            .read_only = true,
                            .sensitive = false});
      // The union of both maps: a setting made on the topic is listed even if it has no default,
      // and one present in both gives a single entry.
      std::set<std::string> keys;
      for (const auto& [k, v] : defaults) keys.insert(k);
      for (const auto& [k, v] : it->second.settings) keys.insert(k);
      for (const std::string& k : keys) {
        auto own = it->second.settings.find(k);
        bool hidden = sensitive.contains(k);
        ConfigEntry e{.name = k,
                      .value = std::nullopt,
                      .source = own != it->second.settings.end() ? ConfigSourceKind::kDynamicTopic
                                                                 : ConfigSourceKind::kDefault,
                      .read_only = false,
                      .sensitive = hidden};
        // A sensitive setting keeps its empty value, while its source still tells whether the
        // topic overrides it. For the others the topic's own value wins; if there is none, the key
        // came from `defaults`, so the lookup there finds it.
        if (!hidden) e.value = own != it->second.settings.end() ? own->second : defaults[k];
        tc.entries.push_back(std::move(e));
      }
      out.push_back(std::move(tc));
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> ListOffsets(const Context&, const std::vector<TopicPartition>& partitions,
                                                   int64_t timestamp) override {
    Enter("ListOffsets", {std::to_string(timestamp)});
    std::lock_guard lock(mu);
    if (fail_offsets) return Fail(*fail_offsets);
    std::set<TopicPartition> seen;
    std::vector<PartitionOffset> out;
    for (const TopicPartition& tp : partitions) {
      // A partition named twice fails the whole call, not just its own entry, so callers have to
      // remove duplicates before they ask.
      if (!seen.insert(tp).second) {
        return Fail("Broker: Invalid request: duplicate partition " + tp.topic + "-" + std::to_string(tp.partition));
      }
      // The offset stays -1 both for an unknown partition, which also carries an error, and for a
      // time later than every record, which does not. A caller tells them apart by the error.
      PartitionOffset po{.topic = tp.topic, .partition = tp.partition, .offset = -1, .error = "", .code = 0};
      const FakePartition* p = Find(tp);
      if (p == nullptr) {
        po.error = "Broker: Unknown topic or partition";
        po.code = kCodeUnknownTopicOrPartition;
      } else if (timestamp == kOffsetEarliest) {
        po.offset = p->earliest;
      } else if (timestamp == kOffsetLatest) {
        po.offset = p->Latest();
      } else {
        // Takes the first record in offset order whose time is not before the one asked for, even
        // if the times are not sorted. With `earliest` 10 and times 100, 300, 200, asking for 150
        // gives offset 11 and asking for 400 leaves -1.
        for (size_t i = 0; i < p->timestamps.size(); ++i) {
          if (p->timestamps[i] >= timestamp) {
            po.offset = p->earliest + static_cast<int64_t>(i);
            break;
          }
        }
      }
      out.push_back(std::move(po));
    }
    return out;
  }

  Result<std::vector<NamedResult>> CreateTopics(const Context&, const std::vector<NewTopic>& list) override {
    std::vector<std::string> args;
    for (const NewTopic& t : list) args.push_back(t.name);
    Enter("CreateTopics", args);
    std::lock_guard lock(mu);
    std::vector<NamedResult> out;
    for (const NewTopic& t : list) {
      NamedResult r{.name = t.name, .error = "", .code = 0};
      // DeleteTopics has already erased the topic, so this counter alone refuses the name. With
      // `marked_for_deletion_for` at 2, two creations are refused and the third goes through. The
      // code equals that of an existing topic, so only the text tells the two cases apart.
      if (marked_.contains(t.name) && marked_[t.name] > 0) {
        --marked_[t.name];
        r.error = "Topic '" + t.name + "' is marked for deletion.";
        r.code = kCodeTopicAlreadyExists;
      } else if (topics.contains(t.name)) {
        r.error = "Topic '" + t.name + "' already exists.";
        // The existing topic keeps its partitions and settings; nothing of the new request is
        // merged into it.
        r.code = kCodeTopicAlreadyExists;
      } else if (t.replication_factor > static_cast<int32_t>(brokers.size())) {
        // This refusal also keeps the index into `brokers` below within range.
        r.error = "Replication factor: " + std::to_string(t.replication_factor) +
                  " larger than available brokers: " + std::to_string(brokers.size()) + ".";
        r.code = 38;
      } else {
        FakeTopic ft;
        for (int32_t i = 0; i < t.partitions; ++i) {
          FakePartition p;
          p.replicas.clear();
          // Every partition gets the same replicas, the first brokers of the list. With brokers 1,
          // 2, 3 and a factor of 2, each has replicas 1 and 2, both in sync, and leader 1.
          for (int32_t k = 0; k < t.replication_factor; ++k) p.replicas.push_back(brokers[k].id);
          p.isr = p.replicas;
          p.leader = p.replicas.front();
          ft.partitions.push_back(p);
        }
        for (const auto& [k, v] : t.configs) ft.settings[k] = v;
        topics[t.name] = std::move(ft);
        // Only creations that succeed are recorded; a refused request shows up in `calls` but not
        // here.
        created.push_back(t);
        if (hide_new_topics_for > 0) unseen_[t.name] = hide_new_topics_for;
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  Result<std::vector<NamedResult>> DeleteTopics(const Context&, const std::vector<std::string>& names) override {
    Enter("DeleteTopics", names);
    std::lock_guard lock(mu);
    std::vector<NamedResult> out;
    for (const std::string& name : names) {
      NamedResult r{.name = name, .error = "", .code = 0};
      if (deletion_disabled) {
        r.error = "Topic deletion is disabled.";
        r.code = 73;
      } else if (topics.erase(name) == 0) {
        r.error = "This server does not host this topic-partition.";
        r.code = kCodeUnknownTopicOrPartition;
      } else {
        // Written even when the setting is 0, which replaces any count left from an earlier
        // deletion; CreateTopics treats 0 as free to use.
        marked_[name] = marked_for_deletion_for;
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  // `total` is the count wanted afterwards, not the number to add: a topic with 3 partitions and a
  // total of 5 gains two, while a total of 3 or less is refused and changes nothing. The added
  // partitions are empty and have the default leader and replica, whatever the topic's other
  // partitions use.
  Result<std::vector<NamedResult>> CreatePartitions(const Context&, const std::string& topic, int32_t total) override {
    Enter("CreatePartitions", {topic, std::to_string(total)});
    std::lock_guard lock(mu);
    NamedResult r{.name = topic, .error = "", .code = 0};
    auto it = topics.find(topic);
    if (it == topics.end()) {
      r.error = "This server does not host this topic-partition.";
      r.code = kCodeUnknownTopicOrPartition;
    } else if (total <= static_cast<int32_t>(it->second.partitions.size())) {
      r.error = "Topic currently has " + std::to_string(it->second.partitions.size()) +
                " partitions, which is higher than the requested " + std::to_string(total) + ".";
      r.code = 37;
    } else {
      while (static_cast<int32_t>(it->second.partitions.size()) < total) it->second.partitions.emplace_back();
    }
    return std::vector<NamedResult>{r};
  }

  Result<std::vector<NamedResult>> AlterTopicConfigs(
      const Context&, const std::string& topic,
      const std::vector<std::pair<std::string, std::string>>& configs) override {
    std::vector<std::string> args{topic};
    // Each setting reaches the gate as one "name=value" text after the topic, so a test can check
    // exactly what was sent.
    for (const auto& [k, v] : configs) args.push_back(k + "=" + v);
    Enter("AlterTopicConfigs", args);
    std::lock_guard lock(mu);
    NamedResult r{.name = topic, .error = "", .code = 0};
    auto it = topics.find(topic);
    if (it == topics.end()) {
      r.error = "This server does not host this topic-partition.";
      r.code = kCodeUnknownTopicOrPartition;
      return std::vector<NamedResult>{r};
    }
    // All names are checked before anything is cleared. One unknown name thus refuses the request
    // as a whole and leaves the topic's present settings as they were.
    for (const auto& [k, v] : configs) {
      if (!defaults.contains(k)) {
        r.error = "Unknown topic config name: " + k;
        r.code = 40;
        return std::vector<NamedResult>{r};
      }
    }
    // The whole set is replaced: what is not named returns to its default.
    it->second.settings.clear();
    // For a topic with its own `retention.ms`, a request that names only `cleanup.policy` leaves
    // just the latter, and describing it shows `retention.ms` at 604800000 again. An empty list
    // drops every setting of the topic.
    for (const auto& [k, v] : configs) it->second.settings[k] = v;
    return std::vector<NamedResult>{r};
  }

  Result<std::vector<GroupListing>> ListGroups(const Context&) override {
    Enter("ListGroups", {});
    std::lock_guard lock(mu);
    if (fail_list_groups) return Fail(*fail_list_groups);
    std::vector<GroupListing> out;
    // Groups of every protocol type are listed, not only "consumer" ones.
    for (const auto& [id, g] : groups) out.push_back({.id = id, .protocol_type = g.protocol_type});
    return out;
  }

  Result<std::vector<GroupDescription>> DescribeGroups(const Context&, const std::vector<std::string>& ids) override {
    Enter("DescribeGroups", ids);
    std::lock_guard lock(mu);
    std::vector<GroupDescription> out;
    for (const std::string& id : ids) {
      // One such id fails the whole call, even if the other ids could be described; asking for
      // those without it still works.
      if (undescribable.contains(id)) return Fail("Local: Timed out: no answer from the coordinator of " + id);
      // The id is left out of the answer, which is then shorter than the request, so results have
      // to be matched by id and not by position.
      if (described_as_missing.contains(id)) continue;
      auto it = groups.find(id);
      if (it == groups.end()) {
        // A group the cluster does not hold is described as "Dead" with no error, so the absence
        // of an error does not prove that the group exists.
        out.push_back({.id = id, .error = "", .state = "Dead", .protocol_type = "", .protocol = "",
                       .coordinator = std::nullopt, .members = {}});
        continue;
      }
      const FakeGroup& g = it->second;
      GroupDescription d{.id = id,
                         .error = g.error,
                         .state = g.state,
                         .protocol_type = g.protocol_type,
                         .protocol = g.protocol,
                         .coordinator = Broker(g.coordinator),
                         .members = {}};
      for (const FakeMember& m : g.members) {
        d.members.push_back({.member_id = m.member_id,
                             .client_id = m.client_id,
                             .client_host = m.client_host,
                             .metadata = m.metadata,
                             .assignment = m.assignment});
      }
      out.push_back(std::move(d));
    }
    return out;
  }

  Result<GroupOffsets> FetchOffsets(const Context&, const std::string& group,
                                    const std::vector<TopicPartition>& partitions) override {
    Enter("FetchOffsets", {group});
    std::lock_guard lock(mu);
    if (offsets_unreadable.contains(group)) return Fail("Broker: Coordinator not available");
    GroupOffsets out;
    auto it = groups.find(group);
    // An unknown group is not an error: its answer holds no offsets, even when partitions were
    // named.
    if (it == groups.end()) return out;
    // An empty list asks for everything the group has committed. A list of partitions is answered
    // one for one, with -1 where nothing was committed.
    if (partitions.empty()) {
      for (const auto& [tp, off] : it->second.committed) {
        out.offsets.push_back({.topic = tp.topic, .partition = tp.partition, .offset = off, .error = "", .code = 0});
      }
      return out;
    }
    for (const TopicPartition& tp : partitions) {
      auto c = it->second.committed.find(tp);
      out.offsets.push_back({.topic = tp.topic,
                             .partition = tp.partition,
                             .offset = c == it->second.committed.end() ? -1 : c->second,
                             .error = "",
                             .code = 0});
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> CommitOffsets(const Context&, const std::string& group,
                                                     const std::vector<PartitionOffset>& offsets) override {
    std::vector<std::string> args{group};
    for (const PartitionOffset& p : offsets) {
      args.push_back(p.topic + "-" + std::to_string(p.partition) + "@" + std::to_string(p.offset));
    }
    Enter("CommitOffsets", args);
    std::lock_guard lock(mu);
    if (fail_commit) return Fail(*fail_commit);
    // Creates the group if it is not there yet, so committing to a new id makes an empty group.
    // This comes after the `fail_commit` check, so a call that fails as a whole creates none.
    FakeGroup& g = groups[group];
    std::vector<PartitionOffset> out;
    for (const PartitionOffset& p : offsets) {
      PartitionOffset r = p;
      // A group with members refuses every partition here. The test comes first, so it hides an
      // unknown or refused partition.
      if (!g.members.empty()) {
        r.error = "Broker: Unknown member";
        r.code = 25;
      } else if (Find({p.topic, p.partition}) == nullptr) {
        r.error = "Broker: Unknown topic or partition";
        r.code = kCodeUnknownTopicOrPartition;
      } else if (refuse_commit.contains({p.topic, p.partition})) {
        r.error = "Broker: Topic authorization failed";
        r.code = 29;
      } else {
        // Accepted partitions are stored even if others in the same call are refused. A commit can
        // therefore succeed in part, and the caller has to look at each entry's error.
        g.committed[{p.topic, p.partition}] = p.offset;
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  Result<std::vector<NamedResult>> DeleteGroups(const Context&, const std::vector<std::string>& ids) override {
    Enter("DeleteGroups", ids);
    std::lock_guard lock(mu);
    if (fail_delete_groups) return Fail(*fail_delete_groups);
    std::vector<NamedResult> out;
    for (const std::string& id : ids) {
      NamedResult r{.name = id, .error = "", .code = 0};
      auto it = groups.find(id);
      if (it == groups.end()) {
        r.error = "Broker: The group id does not exist";
        r.code = 69;
      } else if (!it->second.members.empty()) {
        r.error = "Broker: The group is not empty";
        r.code = 68;
      } else {
        groups.erase(it);
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  // The records below each offset go: the partition's earliest offset
  // becomes it (kOffsetLatest: the high watermark).
  Result<std::vector<PartitionOffset>> DeleteRecords(const Context&,
                                                     const std::vector<PartitionOffset>& before) override {
    std::vector<std::string> args;
    for (const PartitionOffset& p : before) args.push_back(p.topic + "-" + std::to_string(p.partition));
    Enter("DeleteRecords", args);
    std::lock_guard lock(mu);
    if (fail_delete_records) return Fail(*fail_delete_records);
    std::vector<PartitionOffset> out;
    for (const PartitionOffset& b : before) {
      PartitionOffset r{.topic = b.topic, .partition = b.partition, .offset = -1, .error = "", .code = 0};
      FakePartition* p = Find(TopicPartition{.topic = b.topic, .partition = b.partition});
      if (p == nullptr) {
        r.error = "Broker: Unknown topic or partition";
        r.code = kCodeUnknownTopicOrPartition;
      } else {
        // An offset beyond the end is cut to the end, so the start can never pass it. With offsets
        // 2 up to 7, a request for 4 drops two records and makes 4 the start; one for 50 drops all
        // five and makes it 7.
        const int64_t to = b.offset == kOffsetLatest ? p->Latest() : std::min(b.offset, p->Latest());
        const int64_t gone = std::max<int64_t>(0, to - p->earliest);
        const int64_t latest = p->Latest();
        // With `latest` set there may be fewer timestamps than offsets, so the number erased is
        // held to what the vector has.
        p->timestamps.erase(p->timestamps.begin(), p->timestamps.begin() + std::min<int64_t>(
                                                                            gone, static_cast<int64_t>(p->timestamps.size())));
        // A request below the present start changes nothing: the start never moves back.
        p->earliest = std::max(p->earliest, to);
        if (!p->latest && p->earliest + static_cast<int64_t>(p->timestamps.size()) != latest) p->latest = latest;
        r.offset = p->earliest;
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  // ---- for tests ----

  int Calls(const std::string& name) {
    std::lock_guard lock(mu);
    // Uses find so that asking about a call that was never made gives 0 without adding an entry to
    // `calls`.
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }
  int AllCalls() {
    std::lock_guard lock(mu);
    int n = 0;
    for (const auto& [k, v] : calls) n += v;
    return n;
  }
  // Every topic made, in order, as it was asked for.
  std::vector<NewTopic> created;

 private:
  // The gate is copied under the lock and run after its release. It may thus block, or take `mu`
  // and change the state, without stopping other threads' calls, and a test may replace `gate`
  // while an earlier copy still runs.
  void Enter(std::string_view call, const std::vector<std::string>& args) {
    Gate g;
    {
      std::lock_guard lock(mu);
      ++calls[std::string(call)];
      g = gate;
    }
    if (g) g(call, args);
  }
  // The caller must hold `mu`, and the pointer is good only while it does: adding partitions or
  // deleting the topic invalidates it. A negative or too large partition number gives null, like
  // an unknown topic.
  const FakePartition* Find(const TopicPartition& tp) const {
    auto it = topics.find(tp.topic);
    if (it == topics.end() || tp.partition < 0 || tp.partition >= static_cast<int32_t>(it->second.partitions.size())) {
      return nullptr;
    }
    return &it->second.partitions[static_cast<size_t>(tp.partition)];
  }
  // Reuses the bounds checks of the const form. Casting the const away is valid because this
  // overload is only called on a cluster that is not const.
  FakePartition* Find(const TopicPartition& tp) {
    return const_cast<FakePartition*>(static_cast<const FakeCluster&>(*this).Find(tp));
  }
  std::optional<BrokerNode> Broker(int32_t id) const {
    for (const BrokerNode& b : brokers) {
      if (b.id == id) return b;
    }
    return std::nullopt;
  }
  // Looks still to be hidden per topic: set by CreateTopics, counted down by Metadata.
  std::map<std::string, int> unseen_;  // guarded by mu
  // Refusals still to come per deleted name: set by DeleteTopics, counted down by CreateTopics.
  std::map<std::string, int> marked_;  // guarded by mu
};

}  // namespace zevu::kafka::testing
