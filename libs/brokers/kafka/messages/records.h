// The record path of the Kafka family: reading ranges of partitions,
// writing records and waiting for the cluster's acknowledgement, following
// the new records of partitions, and reading a topic as a member of a
// consumer group. The librdkafka implementation (records.cc) makes a
// handle of its own for every call from the broker's settings; tests give
// the message service a fake.
//
// Records are handed over as views (RecordView) that point into the
// reader's buffers: they are valid only during the call that receives them,
// so a reader that looks at many records copies only those it keeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/brokers/kafka/config.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::kafka {

struct RecordHeader {
  std::string_view name;
  std::optional<std::string_view> value;  // none: a header without a value
};

struct RecordView {
  int32_t partition = 0;
  int64_t offset = 0;
  int64_t timestamp_ms = -1;  // since the epoch; -1 when the record has none
  std::optional<std::string_view> key;
  std::optional<std::string_view> value;
  std::span<const RecordHeader> headers;
};

// Offsets [start, end) of one partition.
struct PartitionRange {
  int32_t partition = 0;
  int64_t start = 0;
  int64_t end = 0;
};

struct PartitionFailure {
  int32_t partition = 0;
  Error error;
};

struct ScanOptions {
  // Threads that receive the records: the records of one partition always
  // reach the same one, in offset order (partition i: worker i % workers).
  int workers = 1;
  // The scan ends when this much time has passed, with what was read.
  std::chrono::milliseconds deadline{30000};
  // The most one fetch from the cluster brings.
  int64_t fetch_max_bytes = 10 << 20;
};

// Receives one record on worker `worker`; false stops the whole scan.
using RecordVisitor = std::function<bool(int worker, const RecordView& record)>;

// A record to write. A partition below 0 leaves the choice to the
// producer's partitioner.
struct OutRecord {
  int32_t partition = -1;
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Follows partitions from given offsets on.
class TailReader {
 public:
  virtual ~TailReader() = default;
  // Waits up to `wait` for records, then hands over what has arrived (in
  // partition order as it came, each partition in offset order) without
  // waiting further, at most about `max_bytes` of keys and values: the
  // number of records handed over. A partition the cluster refuses, or a
  // cluster no broker of which can be reached, is the error.
  virtual Result<size_t> Poll(const Context& ctx, std::chrono::milliseconds wait, int64_t max_bytes,
                              const std::function<void(const RecordView&)>& take) = 0;
};

// A member of a consumer group reading one topic.
class GroupReader {
 public:
  virtual ~GroupReader() = default;
  // Waits for the next record and hands it to `take`: true then; false
  // when `ctx` ended first. A failure of the reader is the error.
  virtual Result<bool> Next(const Context& ctx, const std::function<void(const RecordView&)>& take) = 0;
  // Commits the group's position after the record handed over last.
  virtual Status Commit() = 0;
  // Leaves the group, waiting for it at most until `within` ends (leaving
  // then goes on alone); later calls do nothing.
  virtual Status Close(const Context& within) = 0;
};

class RecordClient {
 public:
  virtual ~RecordClient() = default;

  // Reads every range, handing each record to `visit`. Ends when every
  // range is read, `visit` returned false, `ctx` ended or the deadline
  // passed; what ends one partition early (the cluster refused it) is
  // listed in the answer and the others go on. A failure of the whole
  // reader (no broker reachable) is listed for every partition not yet
  // read.
  virtual Result<std::vector<PartitionFailure>> Scan(const Context& ctx, const std::string& topic,
                                                     std::span<const PartitionRange> ranges,
                                                     const ScanOptions& options, const RecordVisitor& visit) = 0;

  // Writes the records in order and waits until the cluster has
  // acknowledged every one of them (or refused one: "record N: <reason>",
  // N counted from 1). Bounded by `ctx` and the handle's own time-out.
  virtual Status Produce(const Context& ctx, const std::string& topic, std::span<const OutRecord> records) = 0;

  // Follows the partitions, each from its offset on (pairs of partition
  // and offset).
  virtual Result<std::unique_ptr<TailReader>> OpenTail(const Context& ctx, const std::string& topic,
                                                       const std::vector<std::pair<int32_t, int64_t>>& from) = 0;

  // Joins the group `group` (which must be new) on `topic`. A partition
  // assigned to this member starts at its offset in `from` when it has
  // one, otherwise at its newest offset. Records are committed only by
  // GroupReader::Commit.
  virtual Result<std::unique_ptr<GroupReader>> JoinGroup(const Context& ctx, const std::string& topic,
                                                         const std::string& group,
                                                         const std::vector<std::pair<int32_t, int64_t>>& from) = 0;
};

// Makes the record client of a broker (the real one: a librdkafka handle
// per call, made from the broker's settings).
using RecordClientFactory = std::function<Result<std::shared_ptr<RecordClient>>(const KafkaBroker& broker)>;

RecordClientFactory RdKafkaRecordClientFactory(log::Logger logger);

}  // namespace zevu::kafka
