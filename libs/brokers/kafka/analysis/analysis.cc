/*
 * Scans a topic's records in the background and gathers counts, offsets, timestamps, sizes and
 * distinct keys and values, for the topic as a whole and per partition. Analyze puts a Task in the
 * map under broker and topic and hands Run to the worker group; Run calls Read, which feeds
 * records into the AnalysisStats, then turns these into the stored result. Get answers from the
 * same Task, with progress until the result is there. The map and the Tasks are shared between
 * callers and workers under mu_. Run and Watch hold their own pointer to the Task, so they go on
 * working with it after it has left the map.
 */
#include "libs/brokers/kafka/analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace zevu::kafka {
namespace {

constexpr int64_t kHourMs = 3'600'000;
// 14 days of 86,400,000 ms. The minimum timestamp starts this far past the given time, so that
// records stamped up to then can pull it down.
constexpr int64_t kFourteenDaysMs = 1'209'600'000;
// An analysis reads its whole range; this only bounds a run that the
// cluster keeps feeding slowly.
constexpr std::chrono::hours kReadLimit{6};

int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- statistics ----

AnalysisStats::AnalysisStats(int64_t now_ms) : min_ts_(now_ms + kFourteenDaysMs) {}

// Takes one record into the totals. It does no locking of its own; the scan calls it with the
// service's mu_ held.
void AnalysisStats::Apply(int64_t offset, int64_t timestamp_ms, std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
  ++total_;
  min_offset_ = std::min(min_offset_, offset);
  max_offset_ = std::max(max_offset_, offset);
  min_ts_ = std::min(min_ts_, timestamp_ms);
  max_ts_ = std::max(max_ts_, timestamp_ms);
  // Rounds down to the start of the hour: 7,260,000 leaves a remainder of 60,000 and counts under
  // 7,200,000. Records stamped 0 or below get no hour, though they still count in the minimum
  // timestamp above.
  if (timestamp_ms > 0) ++hourly_[timestamp_ms - timestamp_ms % kHourMs];
  auto take = [](std::optional<std::string_view> bytes, int64_t& nulls, Sizes& sizes, HllSketch& distinct) {
    // An empty key or value counts as a null one and stays out of the sizes, so the averages and
    // percentiles cover non-empty ones only.
    if (!bytes || bytes->empty()) {
      ++nulls;
      return;
    }
    const auto n = static_cast<int64_t>(bytes->size());
    sizes.sum += n;
    sizes.min = std::min(sizes.min, n);
    sizes.max = std::max(sizes.max, n);
    sizes.sketch.Update(n);
    distinct.Update(*bytes);
  };
  take(key, null_keys_, keys_, uniq_keys_);
  take(value, null_values_, values_, uniq_values_);
}

// The divisor is the number of sizes the sketch took in, not the number of messages. The average
// is a whole number: a sum of 10 over 4 sizes gives 2. With no sizes at all, min and avg are given
// as 0.
api::TopicAnalysisSizeStats AnalysisStats::SizesDto(const Sizes& s) {
  api::TopicAnalysisSizeStats out;
  const auto count = static_cast<int64_t>(s.sketch.count());
  out.sum = s.sum;
  out.min = count == 0 ? 0 : s.min;
  out.max = s.max;
  out.avg = count == 0 ? 0 : s.sum / count;
  out.prctl50 = s.sketch.Quantile(0.5);
  out.prctl75 = s.sketch.Quantile(0.75);
  out.prctl95 = s.sketch.Quantile(0.95);
  out.prctl99 = s.sketch.Quantile(0.99);
  out.prctl999 = s.sketch.Quantile(0.999);
  return out;
}

api::TopicAnalysisStatsDto AnalysisStats::ToDto() const {
  api::TopicAnalysisStatsDto out;
  out.totalMsgs = total_;
  out.minOffset = total_ == 0 ? 0 : min_offset_;
  out.maxOffset = max_offset_;
  out.minTimestamp = min_ts_;
  out.maxTimestamp = max_ts_;
  out.nullKeys = null_keys_;
  out.nullValues = null_values_;
  auto distinct = [&](const HllSketch& s) {
    // The sketch only estimates, so the figure is rounded and kept between 0 and the message
    // count: an estimate of 1003.4 over 1000 messages is given as 1000.
    const double e = std::max(0.0, std::round(s.Estimate()));
    return std::min<int64_t>(total_, static_cast<int64_t>(e));
  };
  out.approxUniqKeys = distinct(uniq_keys_);
  out.approxUniqValues = distinct(uniq_values_);
  out.keySize = SizesDto(keys_);
  out.valueSize = SizesDto(values_);
  std::vector<api::HourlyMsgCounts> hours;
  hours.reserve(hourly_.size());
  for (const auto& [start, count] : hourly_) {
    api::HourlyMsgCounts h;
    h.hourStart = start;
    h.count = count;
    hours.push_back(h);
  }
  out.hourlyMsgCounts = std::move(hours);
  return out;
}

// ---- the service ----

struct AnalysisService::Task {
  // All guarded by the service's mu_.
  int64_t started_at = 0;
  float completeness = 0;
  int64_t msgs_scanned = 0;
  int64_t bytes_scanned = 0;
  int64_t approx_msgs = 0;  // the sum of the partitions' ranges
  std::unique_ptr<AnalysisStats> total;
  std::map<int32_t, std::unique_ptr<AnalysisStats>> partitions;
  // Its presence marks the run as over: Get then answers it instead of the progress, Analyze lets
  // a new start replace the task, and Watch sends its notice.
  std::optional<api::TopicAnalysisResult> result;
  std::optional<Context> run;  // the run's own context, once it began
  // Cancel takes the task out of the map, so this flag is how Run and Watch, which hold the task
  // themselves, learn of it.
  bool cancelled = false;
};

AnalysisService::AnalysisService(Deps deps) : deps_(std::move(deps)) {}

AnalysisService::~AnalysisService() { Stop(); }

void AnalysisService::Stop() { work_.Stop(); }

int64_t AnalysisService::Now() const { return deps_.now_ms ? deps_.now_ms() : SystemNowMs(); }

// Starts a run and returns without waiting for it. The task enters the map before the work is
// queued, so a second start for the same topic is refused while the first has no result.
Status AnalysisService::Analyze(const std::string& broker, const std::string& topic) {
  auto task = std::make_shared<Task>();
  task->started_at = Now();
  task->total = std::make_unique<AnalysisStats>(task->started_at);
  {
    std::lock_guard lock(mu_);
    auto& slot = tasks_[{broker, topic}];
    // A finished task, failed or not, does not block a new start; its old result is dropped as the
    // slot is overwritten.
    if (slot && !slot->result) return Fail(Error(kErrTopicAlreadyAnalyzing));
    slot = task;
  }
  const bool started = work_.Run([this, broker, topic, task](const Context& root) { Run(root, broker, topic, task); });
  if (!started) {
    std::lock_guard lock(mu_);
    // The lock was released in between, so the entry is removed only if it is still this call's
    // task.
    if (auto it = tasks_.find({broker, topic}); it != tasks_.end() && it->second == task) tasks_.erase(it);
    return Fail("the topic analysis is shutting down");
  }
  return {};
}

// Analyze plus a watcher that tells when the run ends. Without a notice factory it is Analyze
// alone.
Status AnalysisService::AnalyzeTopic(const Context& ctx, const std::string& broker, const std::string& topic) {
  ZEVU_RETURN_IF_ERROR(Analyze(broker, topic));
  if (!deps_.notice) return {};
  ZEVU_ASSIGN_OR_RETURN(Notice notice, deps_.notice(ctx));
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mu_);
    auto it = tasks_.find({broker, topic});
    // A Cancel may have come in since the start; then there is nothing left to watch.
    if (it == tasks_.end()) return {};
    task = it->second;
  }
  work_.Run([this, broker, topic, task, notice = std::move(notice)](const Context& root) {
    Watch(root, broker, topic, task, notice);
  });
  return {};
}

// Drops a running or finished analysis. The entry goes at once, so Get finds nothing and a new
// start is accepted even while the old run is still winding down on its own Task.
void AnalysisService::Cancel(const std::string& broker, const std::string& topic) {
  std::lock_guard lock(mu_);
  auto it = tasks_.find({broker, topic});
  if (it == tasks_.end()) return;
  Task& t = *it->second;
  t.cancelled = true;
  if (t.run) t.run->Cancel();
  tasks_.erase(it);
}

std::optional<api::TopicAnalysis> AnalysisService::Get(const std::string& broker, const std::string& topic) const {
  std::lock_guard lock(mu_);
  auto it = tasks_.find({broker, topic});
  if (it == tasks_.end()) return std::nullopt;
  const Task& t = *it->second;
  api::TopicAnalysis out;
  if (t.result) {
    out.result = *t.result;
  } else {
    api::TopicAnalysisProgress p;
    p.startedAt = t.started_at;
    p.completenessPercent = t.completeness;
    p.msgsScanned = t.msgs_scanned;
    p.bytesScanned = t.bytes_scanned;
    out.progress = p;
  }
  return out;
}

Result<api::TopicAnalysis> AnalysisService::GetTopicAnalysis(const std::string& broker,
                                                             const std::string& topic) const {
  auto a = Get(broker, topic);
  if (!a) return Fail(Error(kErrAnalysisNotFound));
  return std::move(*a);
}

void AnalysisService::Run(const Context& root, const std::string& broker, const std::string& topic,
                          const std::shared_ptr<Task>& task) {
  Context run = root.WithCancel();
  {
    std::lock_guard lock(mu_);
    task->run = run;
    // A Cancel that came before the line above found no context to cancel and left only the flag.
    // Both sides hold mu_, so one of them always sees the other.
    if (task->cancelled) run.Cancel();
  }
  const std::string name = broker + "/" + topic;
  Status st;
  // An exception becomes an ordinary failure. Without a result the task would count as running,
  // and further starts for the topic would be refused until a Cancel.
  try {
    st = Read(run, broker, topic, task);
  } catch (const std::exception& e) {
    deps_.logger.Error("recovered panic during topic analysis",
                       {log::F("topic", name), log::F("error", std::string(e.what()))});
    st = Fail(std::string("panic during topic analysis: ") + e.what());
  }
  run.Cancel();
  std::lock_guard lock(mu_);
  api::TopicAnalysisResult r;
  r.startedAt = task->started_at;
  r.finishedAt = Now();
  if (!st) {
    deps_.logger.Error("Error analyzing topic", {log::F("topic", name), log::F("error", st.error().message())});
    r.error = st.error().message();
  } else {
    r.totalStats = task->total->ToDto();
    std::vector<api::TopicAnalysisStatsDto> parts;
    for (const auto& [id, stats] : task->partitions) {
      api::TopicAnalysisStatsDto d = stats->ToDto();
      d.partition = id;
      parts.push_back(std::move(d));
    }
    r.partitionStats = std::move(parts);
    deps_.logger.Info("topic analysis finished", {log::F("topic", name)});
  }
  task->result = std::move(r);
}

Status AnalysisService::Read(const Context& ctx, const std::string& broker, const std::string& topic,
                             const std::shared_ptr<Task>& task) {
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.broker(broker));
  auto md = admin->TopicMetadata(ctx, topic);
  if (!md) return Fail(Wrap("failed to get metadata", md.error()));
  // A topic the cluster does not have has no partitions to read.
  std::vector<TopicPartition> partitions;
  for (const TopicMetadata& t : md->topics) {
    if (t.name != topic) continue;
    for (const PartitionMetadata& p : t.partitions) partitions.push_back({topic, p.id});
  }
  std::map<int32_t, PartitionRange> ranges;
  if (!partitions.empty()) {
    ZEVU_ASSIGN_OR_RETURN(auto earliest, admin->ListOffsets(ctx, partitions, kOffsetEarliest));
    ZEVU_ASSIGN_OR_RETURN(auto latest, admin->ListOffsets(ctx, partitions, kOffsetLatest));
    // Joins the two answers by partition: the earliest offset becomes the start of the range, the
    // latest its end.
    for (const auto& [list, is_start] : {std::pair{&earliest, true}, std::pair{&latest, false}}) {
      for (const PartitionOffset& o : *list) {
        // One partition without offsets fails the whole analysis, whereas a partition that fails
        // later, during the scan, only logs a warning.
        if (!o.error.empty()) {
          return Fail("failed to read the offsets of partition " + std::to_string(o.partition) + ": " + o.error);
        }
        PartitionRange& r = ranges[o.partition];
        r.partition = o.partition;
        (is_start ? r.start : r.end) = o.offset;
      }
    }
  }
  std::vector<PartitionRange> to_read;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, r] : ranges) {
      // Empty partitions get statistics too, so they appear in the result with zero messages.
      task->partitions[id] = std::make_unique<AnalysisStats>(Now());
      if (r.end > r.start) {
        // The end is exclusive: offsets 40 to 100 add 60. It is an upper estimate, as compaction
        // leaves gaps in the offsets, so a complete run may end below 100 percent.
        task->approx_msgs += r.end - r.start;
        to_read.push_back(r);
      }
    }
  }
  if (to_read.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(auto reader, deps_.records(*record));
  ScanOptions options;
  options.workers = 1;
  options.deadline = kReadLimit;
  auto failures = reader->Scan(ctx, topic, to_read, options, [&](int, const RecordView& rec) {
    if (ctx.Done()) return false;
    // Taken per record, so Get can read the progress between two records.
    std::lock_guard lock(mu_);
    task->total->Apply(rec.offset, rec.timestamp_ms, rec.key, rec.value);
    if (auto it = task->partitions.find(rec.partition); it != task->partitions.end()) {
      it->second->Apply(rec.offset, rec.timestamp_ms, rec.key, rec.value);
    }
    const int64_t n = task->total->total();
    if (n > 0 && task->approx_msgs != 0) {
      task->msgs_scanned = n;
      task->bytes_scanned = task->total->bytes();
      // With 60 messages expected, 30 read give 50 percent.
      task->completeness =
          static_cast<float>(std::min(100.0, static_cast<double>(n) / static_cast<double>(task->approx_msgs) * 100.0));
    }
    return true;
  });
  // Looked at before the scan's own outcome, so a stopped run is not reported as a read failure.
  if (ctx.Done()) {
    deps_.logger.Info("topic analysis stopped", {log::F("topic", broker + "/" + topic)});
    return {};
  }
  if (!failures) return Fail(Wrap("failed to read the topic", failures.error()));
  // A partition that could not be read to its end keeps what was read.
  for (const PartitionFailure& f : *failures) {
    deps_.logger.Warn("a partition's analysis ended early",
                      {log::F("topic", broker + "/" + topic), log::F("partition", static_cast<int64_t>(f.partition)),
                       log::F("error", f.error.message())});
  }
  return {};
}

void AnalysisService::Watch(const Context& root, const std::string& broker, const std::string& topic,
                            const std::shared_ptr<Task>& task, const Notice& notice) {
  // The result is looked for once a tick, so the notice follows the end of
  // the run within one interval.
  for (;;) {
    if (!root.SleepFor(deps_.watch_interval)) return;
    std::lock_guard lock(mu_);
    if (task->cancelled) return;  // nobody waits for it any more
    // Leaving the loop also releases mu_, so the notice below runs without the lock and may call
    // the service.
    if (task->result) break;      // told even when a new start replaced it since
  }
  notice(broker, topic);
}

}  // namespace zevu::kafka
