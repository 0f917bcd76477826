// The topic analysis: on request, one topic of a registered cluster is
// read in the background from the earliest to the latest offset each
// partition had when the analysis began, and summarised per partition and
// for the whole topic: record and empty counts, offset and time ranges,
// key and value sizes with quantiles (KLL sketches), distinct keys and
// values (HyperLogLog sketches of their bytes) and records per hour.
//
// While it runs its progress can be read; when it ends, its result (or
// its error) stays in memory until it is cancelled or a new analysis of
// the topic replaces it, and the user who started it gets one notice. At
// most one analysis of a topic runs at a time. Runs and their watches are
// on threads of the service's own, under its own context: the request that
// started one does not end it, Cancel and Stop do. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/analysis/sketches.h"
#include "libs/brokers/kafka/messages/records.h"
#include "libs/brokers/kafka/topics/topics.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/TopicAnalysis.h"

namespace zevu::kafka {

inline constexpr Sentinel kErrTopicAlreadyAnalyzing{"Topic is already analyzing"};
inline constexpr Sentinel kErrAnalysisNotFound{"Kafka cluster analysis is not started or completed"};

// The statistics of one set of records (a partition, or the whole topic).
class AnalysisStats {
 public:
  // `now_ms`: when the set was made; the smallest time starts 14 days
  // later, so that the first record's time replaces it.
  explicit AnalysisStats(int64_t now_ms);
  // One record: its offset, time (ms since the epoch), key and value
  // (none or empty: counted as empty, not sized, not counted as distinct).
  void Apply(int64_t offset, int64_t timestamp_ms, std::optional<std::string_view> key,
             std::optional<std::string_view> value);
  int64_t total() const { return total_; }
  int64_t bytes() const { return keys_.sum + values_.sum; }
  api::TopicAnalysisStatsDto ToDto() const;

 private:
  struct Sizes {
    int64_t sum = 0;
    int64_t min = INT64_MAX;
    int64_t max = 0;
    KllSketch sketch{200, 8};
  };
  static api::TopicAnalysisSizeStats SizesDto(const Sizes& s);

  int64_t total_ = 0;
  int64_t min_offset_ = INT64_MAX, max_offset_ = 0;
  int64_t min_ts_, max_ts_ = 0;
  int64_t null_keys_ = 0, null_values_ = 0;
  Sizes keys_, values_;
  HllSketch uniq_keys_, uniq_values_;
  std::map<int64_t, int64_t> hourly_;  // hour start (ms) -> records
};

class AnalysisService {
 public:
  // Sends the notice of an analysis's end to the user who started it.
  using Notice = std::function<void(const std::string& broker, const std::string& topic)>;

  struct Deps {
    // The gateway of a registered cluster ("kafka cluster not found: X").
    std::function<Result<std::shared_ptr<Admin>>(const std::string& broker)> admin;
    // The stored record of a registered cluster.
    std::function<Result<std::shared_ptr<const KafkaBroker>>(const std::string& broker)> broker;
    RecordClientFactory records;
    // The notice for the caller of a start; null: no notices.
    std::function<Result<Notice>(const Context& ctx)> notice;
    log::Logger logger;
    std::chrono::milliseconds watch_interval{5000};
    std::function<int64_t()> now_ms{};  // default: the system clock
  };

  explicit AnalysisService(Deps deps);
  ~AnalysisService();

  // Starts an analysis: "Topic is already analyzing" while one of the topic
  // runs. A finished one is replaced.
  Status Analyze(const std::string& broker, const std::string& topic);
  // Analyze, then the notice's watch for the caller; a caller whose notice
  // cannot be made gets that error, while the analysis goes on.
  Status AnalyzeTopic(const Context& ctx, const std::string& broker, const std::string& topic);
  // Ends and forgets the topic's analysis, running or finished; nothing
  // when there is none.
  void Cancel(const std::string& broker, const std::string& topic);
  // The progress while it runs, the result once it ended; none when there
  // is no analysis.
  std::optional<api::TopicAnalysis> Get(const std::string& broker, const std::string& topic) const;
  // Get, or "Kafka cluster analysis is not started or completed".
  Result<api::TopicAnalysis> GetTopicAnalysis(const std::string& broker, const std::string& topic) const;

  // Ends every run and watch and waits for them; later starts fail.
  void Stop();

 private:
  struct Task;
  void Run(const Context& ctx, const std::string& broker, const std::string& topic, const std::shared_ptr<Task>& task);
  Status Read(const Context& ctx, const std::string& broker, const std::string& topic,
              const std::shared_ptr<Task>& task);
  void Watch(const Context& ctx, const std::string& broker, const std::string& topic, const std::shared_ptr<Task>& task,
             const Notice& notice);
  int64_t Now() const;

  Deps deps_;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Task>> tasks_;  // guarded by mu_
  BackgroundWork work_;
};

}  // namespace zevu::kafka
