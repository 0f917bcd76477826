// Broker health statistics: the latest health of every usable broker, kept
// in memory per broker name, checked by each family's statistic builder in
// health sweeps; a broker whose check fails three times in a row is
// disabled. Beside it the connection overview (brokers grouped by family).
//
// Sweeps run once at start, on the scheduler's timer, and after every
// change to the stored brokers (SweepAfterChange, which the brokers
// handler and the import call before they answer). A sweep checks every
// usable broker at the same time, each check bounded by kCheckTimeout, so
// it lasts as long as its slowest check; a broker whose check from an
// earlier sweep still runs is not checked twice.
//
// Status changes go to the status sink (set once the live hub exists),
// which never blocks: a stuck live subscriber cannot hold up a sweep.
//
// Threads: every operation is safe from any thread; sweeps may overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/BrokerStatistic.h"
#include "libs/common/model/gen/BrokerTypeGroup.h"
#include "libs/core/broker_type.h"
#include "libs/store/model/broker.h"

namespace zevu::hub {
class Publisher;
}

namespace zevu::core::brokers {

class Service;

// The deadline of one broker's check.
inline constexpr std::chrono::seconds kCheckTimeout{15};
// Failed checks in a row that are tolerated; the next one disables.
inline constexpr int64_t kMaxRetries = 2;
// The scheduler's interval when "statistic.interval" is unset or zero.
inline constexpr std::chrono::seconds kDefaultStatisticInterval{10};
// A sweep checks at most this many brokers at the same time.
inline constexpr size_t kSweepParallel = 256;

// What each family offers the sweeps: the check of one broker. It fills
// Name and Type from the row, and Status "RUNNING" with Running true when
// the broker answers, "ERROR" with Running false and ErrorMessage when it
// does not (also when the broker is not in the family's storage); it may add
// UptimeInMillis, MemUsed and DiskFree, never Retries. It gives up when
// `ctx` ends. Safe from any thread.
class BrokerStatisticBuilder {
 public:
  virtual ~BrokerStatisticBuilder() = default;
  virtual api::BrokerStatistic BuildStatistic(const Context& ctx, const store::model::Broker& row) = 0;
  virtual BrokerType GetBrokerType() const = 0;
};

// The statistic of `row` from its family's check, as BrokerStatisticBuilder
// describes it: Name and Type from the row, "RUNNING" with Running true,
// then `check` runs and may add figures (or mark the broker down itself);
// its failure gives "ERROR", Running false and the failure's text,
// scrubbed of secrets ("unknown error" when it has none).
api::BrokerStatistic StatisticFromCheck(const store::model::Broker& row,
                                        const std::function<Status(api::BrokerStatistic&)>& check);

// The statistic builder of a family of type `FamilyType` whose service has
// storage() (a FamilyBrokerStorage) and Verify(ctx, broker): the broker is
// looked up by the row's name and verified; a family with figures
// overrides AddFigures, which runs after a passed check.
template <class FamilyService, BrokerType FamilyType>
class FamilyStatisticBuilder : public BrokerStatisticBuilder {
 public:
  explicit FamilyStatisticBuilder(std::shared_ptr<FamilyService> service) : service_(std::move(service)) {}
  BrokerType GetBrokerType() const final { return FamilyType; }
  // Never fails: every error becomes a statistic with status ERROR.
  api::BrokerStatistic BuildStatistic(const Context& ctx, const store::model::Broker& row) final {
    return StatisticFromCheck(row, [&](api::BrokerStatistic& s) -> Status {
      ZEVU_ASSIGN_OR_RETURN(auto broker, service_->storage()->GetBrokerByNameOrError(row.Name));
      ZEVU_RETURN_IF_ERROR(service_->Verify(ctx, *broker));
      return AddFigures(ctx, row, s);
    });
  }

 protected:
  virtual Status AddFigures(const Context& /*ctx*/, const store::model::Broker& /*row*/, api::BrokerStatistic& /*s*/) {
    return {};
  }
  const std::shared_ptr<FamilyService>& service() const { return service_; }

 private:
  std::shared_ptr<FamilyService> service_;
};

// A change of a broker's health, as the sweeps report it.
struct BrokerStatusChange {
  std::string broker_name;
  std::string broker_type;
  std::optional<std::string> previous_status;  // none for the first check
  std::string status;
  bool auto_disabled = false;
  std::string error_message;  // "" when none
};

// Where status changes go: stored per user and pushed to the live
// subscribers. Must return without waiting on any subscriber.
class BrokerStatusSink {
 public:
  virtual ~BrokerStatusSink() = default;
  virtual void BrokerStatusChanged(const Context& ctx, const BrokerStatusChange& change) = 0;
};

// The sink that hands every change to the live hub's broker-status
// destination (hub::Publisher::PublishBrokerStatus, which never blocks).
std::shared_ptr<BrokerStatusSink> NewHubStatusSink(hub::Publisher& publisher);
// A sink over a function (for the notification service, which stores the
// change for every user and pushes it: `fn` must not wait on a subscriber).
std::shared_ptr<BrokerStatusSink> NewStatusSink(
    std::function<void(const Context& ctx, const BrokerStatusChange& change)> fn);

class StatisticCache {
 public:
  std::optional<api::BrokerStatistic> Get(const std::string& name) const;
  std::vector<api::BrokerStatistic> GetAll() const;  // copies, in no fixed order
  void Update(const std::string& name, api::BrokerStatistic statistic);
  void Evict(const std::string& name);
  // Drops every entry whose name is not one of `brokers`.
  void EvictNotPresent(const std::vector<store::model::Broker>& brokers);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, api::BrokerStatistic> cache_;  // guarded by mu_
};

class StatisticService {
 public:
  // `root` is the service's own context (the process's): sweeps after a
  // change run on a child of it, never on the request's context, and Stop
  // ends them. `brokers` must outlive the service.
  StatisticService(Service& brokers, Context root, log::Logger logger);
  ~StatisticService();

  // Files `builder` under its family; a later one replaces it. Start-up
  // only, before the first sweep.
  void RegisterBuilder(std::shared_ptr<BrokerStatisticBuilder> builder);
  // Where status changes go from now on (null: nowhere).
  void SetStatusSink(std::shared_ptr<BrokerStatusSink> sink);

  std::vector<api::BrokerStatistic> GetStatistics() const { return cache_.GetAll(); }
  const StatisticCache& cache() const { return cache_; }

  // One health sweep on `ctx`; returns when every check of the sweep has
  // ended. Checks that end because `ctx` ended count for nothing.
  void ResetStatistics(const Context& ctx);
  // One health sweep on the service's own context, after a change; waits
  // for it like ResetStatistics.
  void SweepAfterChange();

  // Ends the service's context: running sweeps stop waiting on their
  // checks and later ones do nothing.
  void Stop();

 private:
  void UpdateStatistics(const Context& sweep, const store::model::Broker& broker);
  bool DisableBroker(const Context& sweep, const store::model::Broker& broker);
  void Notify(const Context& ctx, const BrokerStatusChange& change);
  // Marks `name` as being checked; false when a check of it already runs.
  bool BeginCheck(const std::string& name);
  void EndCheck(const std::string& name);

  Service& brokers_;
  Context root_;
  log::Logger logger_;
  std::map<BrokerType, std::shared_ptr<BrokerStatisticBuilder>> builders_;  // filled before the first sweep
  StatisticCache cache_;
  std::mutex mu_;
  std::shared_ptr<BrokerStatusSink> sink_;  // guarded by mu_
  std::set<std::string> checking_;          // guarded by mu_
};

// Runs a sweep every `interval` until stopped: Start runs the loop in the
// calling thread (the first sweep one interval after the call); Stop or the
// end of the context ends it.
class StatisticScheduler {
 public:
  // A non-positive interval becomes kDefaultStatisticInterval.
  StatisticScheduler(StatisticService& service, std::chrono::milliseconds interval, log::Logger logger);
  void Start(const Context& ctx);
  void Stop();
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  StatisticService& service_;
  std::chrono::milliseconds interval_;
  log::Logger logger_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;  // guarded by mu_
};

// The connection overview: every given broker as {enabled, id, name},
// grouped by family in ascending order of the type text, by name within a
// group; only families with a broker appear.
std::vector<api::BrokerTypeGroup> BuildBrokerConnectionsResponse(const std::vector<store::model::Broker>& brokers);

}  // namespace zevu::core::brokers
