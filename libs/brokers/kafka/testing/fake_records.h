// The records of a Kafka cluster in memory behind the record path
// (records.h), for the family's unit tests, kept beside a FakeCluster so
// that the administration gateway answers the same offsets: Add writes
// records into both.
//
// Scans run on the caller's thread (worker i % workers for the i-th
// range, as the real reader assigns them) and count every record they
// hand over; produced records get the next offsets; a tail or a group
// member sees what is added after its start. Faults are set under `mu`.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/brokers/kafka/messages/records.h"
#include "libs/brokers/kafka/testing/fake_cluster.h"

namespace zevu::kafka::testing {

// A key or value that is not set is a null one, which is kept apart from an empty string; the same
// holds for the value of a header.
struct FakeRecord {
  int64_t timestamp_ms = 0;
  std::optional<std::string> key{};
  std::optional<std::string> value{};
  std::vector<std::pair<std::string, std::optional<std::string>>> headers{};
};

// The contents of the records live here, while the cluster holds their timestamps and offsets.
// Readers made by OpenTail and JoinGroup refer back to this object, so it must outlive them, and
// the cluster must outlive it.
class FakeRecords final : public RecordClient {
 public:
  explicit FakeRecords(FakeCluster& cluster) : cluster_(cluster) {}

  // Taken before the cluster's own `mu` wherever both are held, as in AddLocked and ReadFrom. Code
  // that holds the cluster's lock must not call in here, or the two orders could deadlock.
  std::mutex mu;
  // Records by topic and partition, from the partition's earliest offset.
  struct Log {
    // The offset of the first entry in `records`, so offset o is at index o - `earliest`. It stays
    // put when DeleteRecords moves the cluster's start, because the entries here are not removed.
    int64_t earliest = 0;
    std::vector<FakeRecord> records;
  };
  std::map<std::string, std::map<int32_t, Log>> logs;
  // Faults: a partition whose scan or tail fails with the text; every
  // produce refused with the text; a group member whose next read fails.
  std::map<int32_t, std::string> fail_partition;
  std::optional<std::string> refuse_produce;
  // Tested at every Next until it is reset, and before buffered records, so it also holds back
  // records the member has already fetched.
  std::optional<std::string> fail_group_read;
  // What happened: records handed over by scans, the produced records,
  // the ranges scans were asked for, offsets committed by group members,
  // members that left.
  int64_t scanned = 0;
  // Each record as the caller gave it, so a negative partition is still seen here although the
  // record was stored in partition 0.
  std::vector<std::pair<std::string, OutRecord>> produced;
  // Includes ranges whose partition then fails, but not those after the point where a scan was
  // stopped.
  std::vector<PartitionRange> asked;
  // The offset of the last record taken before each commit, not the next one to read.
  std::vector<int64_t> committed;
  int left = 0;

  // Adds records to the partition (made with `partitions` partitions in
  // the cluster when the topic is new).
  void Add(const std::string& topic, int32_t partition, const std::vector<FakeRecord>& records, int partitions = 1) {
    std::lock_guard lock(mu);
    AddLocked(topic, partition, records, partitions);
  }

  // ---- RecordClient ----

  Result<std::vector<PartitionFailure>> Scan(const Context& ctx, const std::string& topic,
                                             std::span<const PartitionRange> ranges, const ScanOptions& options,
                                             const RecordVisitor& visit) override {
    std::vector<PartitionFailure> failed;
    // Also the divisor that assigns ranges to workers, so zero or less is raised to 1.
    const int workers = std::max(1, options.workers);
    for (size_t i = 0; i < ranges.size(); ++i) {
      const PartitionRange r = ranges[i];
      // The range is copied under the lock and visited after its release, so the visitor may
      // itself add or produce records. The views refer to these copies, which live only until the
      // next range.
      std::vector<std::pair<int64_t, FakeRecord>> batch;
      {
        std::lock_guard lock(mu);
        asked.push_back(r);
        // A failing partition adds one entry to the result and the scan goes on with the next
        // range.
        if (auto f = fail_partition.find(r.partition); f != fail_partition.end()) {
          failed.push_back({.partition = r.partition, .error = Error(f->second)});
          continue;
        }
        const Log& log = logs[topic][r.partition];
        // A range that begins before the log starts at its first record, and one that ends after
        // it stops at the last. With `earliest` 10 and two records, the range 8 to 13 yields
        // offsets 10 and 11.
        for (int64_t o = std::max(r.start, log.earliest); o < r.end; ++o) {
          const size_t at = static_cast<size_t>(o - log.earliest);
          if (at >= log.records.size()) break;
          batch.emplace_back(o, log.records[at]);
        }
      }
      for (const auto& [offset, rec] : batch) {
        // A cancelled scan, like one its visitor stops, returns the failures found so far as a
        // normal result; the caller has to know that it was cut short.
        if (ctx.Done()) return failed;
        std::vector<RecordHeader> headers;
        for (const auto& [n, v] : rec.headers) {
          headers.push_back({.name = n, .value = v ? std::optional<std::string_view>(*v) : std::nullopt});
        }
        RecordView view = View(r.partition, offset, rec, headers);
        {
          std::lock_guard lock(mu);
          // Counted before the visit, so the record at which the visitor stops is included.
          ++scanned;
        }
        if (!visit(static_cast<int>(i % static_cast<size_t>(workers)), view)) return failed;
      }
    }
    return failed;
  }

  Status Produce(const Context&, const std::string& topic, std::span<const OutRecord> records) override {
    std::lock_guard lock(mu);
    // Refuses the batch before anything is stored, so no part of it can be read afterwards.
    if (refuse_produce) return Fail("record 1: " + *refuse_produce);
    for (const OutRecord& r : records) {
      FakeRecord rec{.timestamp_ms = NowMs(), .key = r.key, .value = r.value, .headers = {}};
      for (const auto& [n, v] : r.headers) rec.headers.emplace_back(n, v);
      // A negative partition, one the sender left open, goes to partition 0. The lock is held for
      // the whole batch, so its records for one partition get consecutive offsets and no reader
      // sees half of it.
      AddLocked(topic, std::max(r.partition, 0), {rec}, 1);
      produced.emplace_back(topic, r);
    }
    return {};
  }

  Result<std::unique_ptr<TailReader>> OpenTail(const Context&, const std::string& topic,
                                               const std::vector<std::pair<int32_t, int64_t>>& from) override {
    return std::unique_ptr<TailReader>(new Tail(*this, topic, from));
  }

  Result<std::unique_ptr<GroupReader>> JoinGroup(const Context&, const std::string& topic, const std::string& group,
                                                 const std::vector<std::pair<int32_t, int64_t>>& from) override {
    {
      std::lock_guard lock(cluster_.mu);
      // Registers the group so that the administration calls can list, describe and delete it. A
      // group of the same name is replaced, its committed offsets included. It has no members, and
      // reading starts at the offsets passed in, not at committed ones.
      cluster_.groups[group] = FakeGroup{};
    }
    return std::unique_ptr<GroupReader>(new Member(*this, topic, from));
  }

 private:
  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  static RecordView View(int32_t partition, int64_t offset, const FakeRecord& rec,
                         const std::vector<RecordHeader>& headers) {
    RecordView v;
    v.partition = partition;
    v.offset = offset;
    v.timestamp_ms = rec.timestamp_ms;
    if (rec.key) v.key = *rec.key;
    if (rec.value) v.value = *rec.value;
    v.headers = headers;
    return v;
  }

  // The caller holds `mu`; the cluster's lock is taken here. The topic is made if new and grown
  // until the partition exists: partition 2 with `partitions` 1 gives three partitions.
  void AddLocked(const std::string& topic, int32_t partition, const std::vector<FakeRecord>& records,
                 int partitions) {
    Log& log = logs[topic][partition];
    log.records.insert(log.records.end(), records.begin(), records.end());
    std::lock_guard lock(cluster_.mu);
    FakeTopic& t = cluster_.topics[topic];
    while (static_cast<int>(t.partitions.size()) < std::max(partitions, partition + 1)) t.partitions.emplace_back();
    FakePartition& p = t.partitions[static_cast<size_t>(partition)];
    // Appended in the same order as the records, so the cluster's end moves by as many offsets as
    // the log grew.
    for (const FakeRecord& r : records) p.timestamps.push_back(r.timestamp_ms);
  }

  // The records of the partitions from their offsets on, `offsets`
  // advanced past what was read.
  std::vector<std::tuple<int32_t, int64_t, FakeRecord>> ReadFrom(const std::string& topic,
                                                                  std::map<int32_t, int64_t>& offsets) {
    std::vector<std::tuple<int32_t, int64_t, FakeRecord>> out;
    for (auto& [partition, next] : offsets) {
      // The cluster's view of the partition (DeleteRecords moves its start).
      int64_t earliest = 0;
      {
        std::lock_guard lock(cluster_.mu);
        auto t = cluster_.topics.find(topic);
        if (t != cluster_.topics.end() && partition < static_cast<int32_t>(t->second.partitions.size())) {
          earliest = t->second.partitions[static_cast<size_t>(partition)].earliest;
        }
      }
      const Log& log = logs[topic][partition];
      // Offsets that DeleteRecords removed are skipped: a reader waiting at 3 goes on at 5 if the
      // cluster's start is now 5.
      next = std::max(next, earliest);
      for (;;) {
        const int64_t at = next - log.earliest;
        if (at < 0 || at >= static_cast<int64_t>(log.records.size())) break;
        out.emplace_back(partition, next, log.records[static_cast<size_t>(at)]);
        ++next;
      }
    }
    return out;
  }

  class Tail final : public TailReader {
   public:
    Tail(FakeRecords& owner, std::string topic, const std::vector<std::pair<int32_t, int64_t>>& from)
        : owner_(owner), topic_(std::move(topic)), next_(from.begin(), from.end()) {}
    // Hands over everything available at once and returns its count, or 0 when the wait ends or
    // the context is done. The size argument has no effect here.
    Result<size_t> Poll(const Context& ctx, std::chrono::milliseconds wait, int64_t,
                        const std::function<void(const RecordView&)>& take) override {
      const auto until = std::chrono::steady_clock::now() + wait;
      for (;;) {
        std::vector<std::tuple<int32_t, int64_t, FakeRecord>> got;
        {
          std::lock_guard lock(owner_.mu);
          // Checked before reading, so a failure moves no offset. Only this tail's own partitions
          // count.
          for (const auto& [partition, next] : next_) {
            if (auto f = owner_.fail_partition.find(partition); f != owner_.fail_partition.end()) {
              return Fail("partition " + std::to_string(partition) + ": " + f->second);
            }
          }
          got = owner_.ReadFrom(topic_, next_);
        }
        if (!got.empty()) {
          for (const auto& [partition, offset, rec] : got) {
            std::vector<RecordHeader> headers;
            for (const auto& [n, v] : rec.headers) {
              headers.push_back({.name = n, .value = v ? std::optional<std::string_view>(*v) : std::nullopt});
            }
            // Called without the lock, so the receiver may add records; the next Poll finds those.
            take(View(partition, offset, rec, headers));
          }
          return got.size();
        }
        // Tested only after a look at the log, so even a wait of zero returns records that are
        // already there.
        if (ctx.Done() || std::chrono::steady_clock::now() >= until) return size_t{0};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }

   private:
    FakeRecords& owner_;
    std::string topic_;
    std::map<int32_t, int64_t> next_;
  };

  class Member final : public GroupReader {
   public:
    Member(FakeRecords& owner, std::string topic, const std::vector<std::pair<int32_t, int64_t>>& from)
        : owner_(owner), topic_(std::move(topic)), next_(from.begin(), from.end()) {}
    // Delivers one record per call and has no time limit of its own: it waits until a record
    // comes, the fault is set, or the context is done, which gives false.
    Result<bool> Next(const Context& ctx, const std::function<void(const RecordView&)>& take) override {
      for (;;) {
        if (ctx.Done()) return false;
        {
          std::lock_guard lock(owner_.mu);
          if (owner_.fail_group_read) return Fail(*owner_.fail_group_read);
          // Refilled only when empty, so records added meanwhile come after those already
          // buffered. `next_` has then moved past the whole buffer, not just past what was
          // delivered.
          if (pending_.empty()) {
            for (auto& r : owner_.ReadFrom(topic_, next_)) pending_.push_back(std::move(r));
          }
        }
        if (!pending_.empty()) {
          // A copy, not a reference, because the next line erases the element.
          const auto [partition, offset, rec] = pending_.front();
          pending_.erase(pending_.begin());
          std::vector<RecordHeader> headers;
          for (const auto& [n, v] : rec.headers) {
            headers.push_back({.name = n, .value = v ? std::optional<std::string_view>(*v) : std::nullopt});
          }
          take(View(partition, offset, rec, headers));
          last_ = offset;
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    // Notes only the newest record since the last commit: after offsets 4, 5 and 6 a commit adds
    // just 6, and a second one adds nothing. The group's offsets in the cluster are not changed.
    Status Commit() override {
      std::lock_guard lock(owner_.mu);
      if (last_) owner_.committed.push_back(*last_);
      last_.reset();
      return {};
    }
    Status Close(const Context&) override {
      std::lock_guard lock(owner_.mu);
      // Closing again is allowed and counts the member as left only once.
      if (!closed_) ++owner_.left;
      closed_ = true;
      return {};
    }

   private:
    FakeRecords& owner_;
    std::string topic_;
    std::map<int32_t, int64_t> next_;
    std::vector<std::tuple<int32_t, int64_t, FakeRecord>> pending_;
    std::optional<int64_t> last_;
    bool closed_ = false;
  };

  FakeCluster& cluster_;
};

}  // namespace zevu::kafka::testing
