/*
 * Keeps the health of the usable brokers current: a scheduler loop starts a sweep per interval, a
 * sweep checks the brokers on a few threads, and the results go into a cache keyed by broker name.
 * The cached result is also the memory for the next check: its status decides whether a change is
 * reported, its retry count when a failing broker is disabled. Sweeps may overlap, and a set of
 * names under check keeps two of them off the same broker. Builders must be registered before the
 * first sweep, since their map is read without a lock. The connection overview at the end works on
 * the rows it is given and uses none of this.
 */
#include "libs/core/brokers/statistics.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "libs/common/base/secrets.h"
#include "libs/common/base/threads.h"
#include "libs/common/log/round.h"
#include "libs/common/hub/publisher.h"
#include "libs/core/brokers/service.h"
#include "libs/store/repository/core.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;

// Compared with the text of the status a builder reports, so the two must stay equal; otherwise a
// result would bypass both the reset and the count of retries.
constexpr std::string_view kRunning = "RUNNING";
constexpr std::string_view kError = "ERROR";
constexpr std::string_view kAutoDisabledText = "broker disabled after reaching backoff retries limit";

// Keeps a reference, so the publisher must outlive the sink. The result of publishing is dropped:
// a change that could not be published does not affect the sweep.
class HubStatusSink final : public BrokerStatusSink {
 public:
  explicit HubStatusSink(hub::Publisher& publisher) : publisher_(publisher) {}
  void BrokerStatusChanged(const Context&, const BrokerStatusChange& c) override {
    (void)publisher_.PublishBrokerStatus({.autoDisabled = c.auto_disabled,
                                          .brokerName = c.broker_name,
                                          .brokerType = c.broker_type,
                                          .errorMessage = c.error_message,
                                          .previousStatus = c.previous_status,
                                          .status = c.status});
  }

 private:
  hub::Publisher& publisher_;
};

class FunctionStatusSink final : public BrokerStatusSink {
 public:
  explicit FunctionStatusSink(std::function<void(const Context&, const BrokerStatusChange&)> fn) : fn_(std::move(fn)) {}
  void BrokerStatusChanged(const Context& ctx, const BrokerStatusChange& c) override {
    // An empty function makes a sink that does nothing; calling it would throw
    // std::bad_function_call.
    if (fn_) fn_(ctx, c);
  }

 private:
  std::function<void(const Context&, const BrokerStatusChange&)> fn_;
};

}  // namespace

// Assumes success, lets `check` fill in the details, and overrides status and running only if it
// fails, so whatever else `check` wrote is kept. The error text goes through ScrubSecrets because
// a statistic is shown and passed on; an empty text is replaced, so a failure has a message.
api::BrokerStatistic StatisticFromCheck(const store::model::Broker& row,
                                        const std::function<Status(api::BrokerStatistic&)>& check) {
  api::BrokerStatistic s{.name = row.Name, .type = api::BrokerType(row.Type)};
  s.running = true;
  s.status = api::BrokerStatus(api::BrokerStatus::kRunning);
  if (Status st = check(s); !st) {
    s.status = api::BrokerStatus(api::BrokerStatus::kError);
    s.running = false;
    s.errorMessage = st.error().message().empty() ? "unknown error" : ScrubSecrets(st.error().message());
  }
  return s;
}

std::shared_ptr<BrokerStatusSink> NewHubStatusSink(hub::Publisher& publisher) {
  return std::make_shared<HubStatusSink>(publisher);
}

std::shared_ptr<BrokerStatusSink> NewStatusSink(
    std::function<void(const Context& ctx, const BrokerStatusChange& change)> fn) {
  return std::make_shared<FunctionStatusSink>(std::move(fn));
}

// ---- StatisticCache ----

std::optional<api::BrokerStatistic> StatisticCache::Get(const std::string& name) const {
  // The copy is made under the lock, so the caller's statistic stays valid after an update or
  // eviction.
  std::shared_lock lock(mu_);
  auto it = cache_.find(name);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

std::vector<api::BrokerStatistic> StatisticCache::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<api::BrokerStatistic> out;
  out.reserve(cache_.size());
  for (const auto& [name, s] : cache_) out.push_back(s);
  return out;
}

void StatisticCache::Update(const std::string& name, api::BrokerStatistic statistic) {
  std::unique_lock lock(mu_);
  cache_[name] = std::move(statistic);
}

void StatisticCache::Evict(const std::string& name) {
  std::unique_lock lock(mu_);
  cache_.erase(name);
}

void StatisticCache::EvictNotPresent(const std::vector<Broker>& brokers) {
  // Built before the lock is taken, so readers wait just for the walk over the cache.
  std::set<std::string> names;
  for (const auto& b : brokers) names.insert(b.Name);
  std::unique_lock lock(mu_);
  for (auto it = cache_.begin(); it != cache_.end();) {
    // erase() returns the following iterator; stepping on from an erased one would be undefined.
    it = names.contains(it->first) ? std::next(it) : cache_.erase(it);
  }
}

// ---- StatisticService ----

StatisticService::StatisticService(Service& brokers, Context root, log::Logger logger)
    : brokers_(brokers), root_(root.WithCancel()), logger_(std::move(logger)) {}

// Cancels but joins nothing: threads still inside a sweep have to be finished before the service
// is destroyed.
StatisticService::~StatisticService() { Stop(); }

// Takes no lock. A null builder is ignored, and a second one for the same type replaces the first.
void StatisticService::RegisterBuilder(std::shared_ptr<BrokerStatisticBuilder> builder) {
  if (builder) builders_[builder->GetBrokerType()] = std::move(builder);
}

// Locked, so the sink can be swapped while sweeps run; null turns notices off.
void StatisticService::SetStatusSink(std::shared_ptr<BrokerStatusSink> sink) {
  std::lock_guard<std::mutex> g(mu_);
  sink_ = std::move(sink);
}

void StatisticService::Stop() { root_.Cancel(); }

// Runs on the caller's thread until the sweep is done. It uses root_, so Stop() ends it; a sweep
// given another context ends with that one.
void StatisticService::SweepAfterChange() { ResetStatistics(root_); }

bool StatisticService::BeginCheck(const std::string& name) {
  std::lock_guard<std::mutex> g(mu_);
  // Testing and claiming are one step under the lock, so of two sweeps asking for a name one gets
  // true. Each true must be followed by EndCheck, or later sweeps would skip the broker.
  return checking_.insert(name).second;
}

void StatisticService::EndCheck(const std::string& name) {
  std::lock_guard<std::mutex> g(mu_);
  checking_.erase(name);
}

// Returns once its workers are joined. If the brokers cannot be read, the cache is left alone:
// treating that as an empty list would evict the entries and lose their retry counts.
void StatisticService::ResetStatistics(const Context& ctx) {
  if (ctx.Done()) return;
  auto enabled = brokers_.GetEnabledBrokers(ctx);
  if (!enabled) {
    logger_.Error("failed to get enabled brokers for statistics", {log::Err(enabled.error())});
    return;
  }
  cache_.EvictNotPresent(*enabled);
  // Brokers whose check from an overlapping sweep still runs are left to it.
  std::vector<Broker> todo;
  for (auto& b : *enabled) {
    if (BeginCheck(b.Name)) todo.push_back(std::move(b));
  }
  if (todo.empty()) return;

  std::mutex next_mu;
  // Index of the first broker not yet taken. Threads draw from it one at a time, so a slow check
  // holds up one thread: with three brokers and two threads, whichever finishes first takes index
  // 2.
  size_t next = 0;
  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> g(next_mu);
        if (next == todo.size()) return;
        i = next++;
      }
      // A check that throws is this broker's failed check alone: the
      // broker is checked again on the next sweep.
      try {
        UpdateStatistics(ctx, todo[i]);
      } catch (const std::exception& e) {
        logger_.Error("broker health check failed", {log::F("broker", todo[i].Name), log::F("error", e.what())});
      } catch (...) {
        logger_.Error("broker health check failed", {log::F("broker", todo[i].Name)});
      }
      // Also reached after a throw. A cancelled sweep still goes through the rest of the list,
      // which releases the names it claimed.
      EndCheck(todo[i].Name);
    }
  };
  // The count includes the calling thread, hence the loop from 1; a single broker starts no extra
  // thread.
  const size_t n = std::min(todo.size(), kSweepParallel);
  std::vector<std::thread> workers;
  // With room reserved, push_back cannot fail while it takes over a running thread.
  workers.reserve(n);
  // Fewer threads than asked for (the system refused more) share the
  // checks; this thread takes its share too.
  for (size_t i = 1; i < n; ++i) {
    auto t = StartThread("health sweep", work);
    if (!t) {
      logger_.Warn("health sweep runs on fewer threads",
                   {log::F("threads", static_cast<int64_t>(workers.size() + 1)), log::Err(t.error())});
      break;
    }
    workers.push_back(std::move(*t));
  }
  struct JoinAll {
    std::vector<std::thread>& threads;
    ~JoinAll() {
      for (auto& t : threads) t.join();
    }
  } join{workers};
  work();
}

// The caller has claimed the broker's name, so no other sweep changes its entry between the read
// of the previous result and the write of the new one.
void StatisticService::UpdateStatistics(const Context& sweep, const Broker& broker) {
  if (!broker.Enabled) {
    cache_.Evict(broker.Name);
    return;
  }
  std::shared_ptr<BrokerStatisticBuilder> builder;
  if (auto type = ParseBrokerType(broker.Type)) {
    if (auto it = builders_.find(*type); it != builders_.end()) builder = it->second;
  }
  if (!builder) {
    logger_.Warn("no statistic builder for broker type", {log::F("type", broker.Type), log::F("broker", broker.Name)});
    return;
  }
  std::optional<api::BrokerStatistic> previous = cache_.Get(broker.Name);
  // Stays empty on a first check, which makes the first status count as a change.
  std::optional<std::string> previous_status;
  if (previous && previous->status) previous_status = previous->status->str();

  api::BrokerStatistic stat;
  {
    // The timeout belongs to this check, so a hanging broker uses up its own time and not the
    // sweep's.
    Context check = sweep.WithTimeout(kCheckTimeout);
    stat = builder->BuildStatistic(check, broker);
    check.Cancel();
  }
  // A check cut short by the end of the sweep's own context (shut-down)
  // says nothing about the broker.
  if (sweep.Done()) return;
  // Without a status there is nothing to count or compare. The next result that has one is
  // reported as a change.
  if (!stat.status) {
    cache_.Update(broker.Name, std::move(stat));
    return;
  }
  const std::string status = stat.status->str();
  std::string error_message;
  if (status == kRunning) {
    stat.retries.reset();
  } else if (status == kError) {
    // Counts failures in a row; a RUNNING result clears the number. If kMaxRetries were 3,
    // failures one to three would be cached and the fourth would disable the broker.
    const int64_t count = previous && previous->retries ? *previous->retries + 1 : 1;
    stat.retries = count;
    error_message = stat.errorMessage.value_or("");
    if (count > kMaxRetries) {
      if (!DisableBroker(sweep, broker)) {
        // Not written: the broker stays enabled, and the next failed check
        // tries again.
        cache_.Update(broker.Name, std::move(stat));
        return;
      }
      logger_.Error(std::string(kAutoDisabledText),
                    {log::F("id", broker.ID), log::F("name", broker.Name), log::F("maxRetries", kMaxRetries),
                     log::F("lastError", error_message)});
      // Sent from here because the status may well be ERROR as before, and the comparison below
      // would then drop the notice.
      Notify(sweep, {.broker_name = broker.Name,
                     .broker_type = broker.Type,
                     .previous_status = previous_status,
                     .status = status,
                     .auto_disabled = true,
                     .error_message = std::string(kAutoDisabledText)});
      // Going on to the Update below would bring back the entry DisableBroker has just evicted.
      return;
    }
  }
  // The results RUNNING, ERROR, ERROR, RUNNING give three notices: for the first, the second and
  // the fourth.
  if (!previous_status || *previous_status != status) {
    Notify(sweep, {.broker_name = broker.Name,
                   .broker_type = broker.Type,
                   .previous_status = previous_status,
                   .status = status,
                   .auto_disabled = false,
                   .error_message = error_message});
  }
  cache_.Update(broker.Name, std::move(stat));
}

bool StatisticService::DisableBroker(const Context& sweep, const Broker& broker) {
  // Only the flag of the row as it is now: a change a request wrote since
  // the sweep read the row stays.
  if (auto st = brokers_.repository().SetEnabled(sweep, broker.ID, false); !st) {
    logger_.Error("failed to disable broker in DB", {log::F("name", broker.Name), log::Err(st.error())});
    return false;
  }
  cache_.Evict(broker.Name);
  if (auto adapter = brokers_.adapters().Get(broker.Type)) (*adapter)->OnBrokerDisable(broker);
  // The family's storage loses the broker at once.
  brokers_.UpdateBrokersForType(sweep, broker.Type);
  return true;
}

void StatisticService::Notify(const Context& ctx, const BrokerStatusChange& change) {
  std::shared_ptr<BrokerStatusSink> sink;
  {
    // The sink is copied under the lock and called outside it. A slow sink then does not block
    // BeginCheck and EndCheck, which share this mutex, and the copy keeps the sink alive if it is
    // replaced meanwhile.
    std::lock_guard<std::mutex> g(mu_);
    sink = sink_;
  }
  if (sink) sink->BrokerStatusChanged(ctx, change);
}

// ---- StatisticScheduler ----

StatisticScheduler::StatisticScheduler(StatisticService& service, std::chrono::milliseconds interval,
                                       log::Logger logger)
    : service_(service),
      interval_(interval.count() > 0
                    ? interval
                    : std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultStatisticInterval)),
      logger_(std::move(logger)) {}

// Blocks the calling thread until Stop() or the end of `ctx`. The first sweep comes one interval
// after the start, not at once.
void StatisticScheduler::Start(const Context& ctx) {
  logger_.Info("statistic scheduler started",
               {log::F("interval", static_cast<int64_t>(interval_.count())), log::F("unit", "ms")});
  auto next = std::chrono::steady_clock::now() + interval_;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      Context tick = ctx.WithDeadline(next);
      // Ends on Stop(), on the end of `ctx` or at the tick's deadline; the tests that follow tell
      // these apart. The lock is released before the sweep, so Stop() need not wait for it.
      tick.Wait(lock, cv_, [&] { return stopped_; });
      if (stopped_) {
        logger_.Info("statistic scheduler stopped");
        return;
      }
    }
    if (ctx.Done()) {
      logger_.Info("statistic scheduler stopped (context cancelled)");
      return;
    }
    log::RunRound(logger_, "statistic scheduler", [&]() -> Status {
      // Given `ctx` and not `tick`, whose deadline has already passed.
      service_.ResetStatistics(ctx);
      return {};
    });
    // Ticks missed while the sweep ran are dropped.
    auto now = std::chrono::steady_clock::now();
    // Counting from the planned time keeps the beat free of the sweep's length. With a 10 s
    // interval and a tick at 10, a sweep ending at 14 is followed by a tick at 20, and one ending
    // at 23 by a tick at 33.
    next += interval_;
    if (next <= now) next = now + interval_;
  }
}

void StatisticScheduler::Stop() {
  {
    // Set under the waiting thread's mutex; otherwise the notify could fall between its test and
    // its sleep and be missed. The flag is not cleared, so a later Start() returns at its first
    // wait.
    std::lock_guard<std::mutex> g(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

// ---- connection overview ----

std::vector<api::BrokerTypeGroup> BuildBrokerConnectionsResponse(const std::vector<Broker>& brokers) {
  // The map puts the groups in order of type, and its pointers lead into the caller's rows, so
  // nothing is copied before the answer is built. Redis "b", Kafka "z" and Redis "a" become KAFKA
  // with z, then REDIS with a and b.
  std::map<std::string, std::vector<const Broker*>> groups;
  for (const auto& b : brokers) groups[b.Type].push_back(&b);
  std::vector<api::BrokerTypeGroup> out;
  for (auto& [type, members] : groups) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Broker* a, const Broker* b) { return a->Name < b->Name; });
    api::BrokerTypeGroup g;
    g.type = api::BrokerType(type);
    auto& list = g.brokers.emplace();
    for (const Broker* b : members) list.push_back({.enabled = b->Enabled, .id = b->ID, .name = b->Name});
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace zevu::core::brokers
