#include "apps/zevu/compose/adapters.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "libs/store/repository/core.h"

namespace zevu::compose {

void AdapterRegistry::Register(std::shared_ptr<BrokerAdapterService> adapter) {
  if (!adapter) return;
  std::string type = adapter->GetBrokerType();
  std::unique_lock lock(mu_);
  adapters_[std::move(type)] = std::move(adapter);
}

std::shared_ptr<BrokerAdapterService> AdapterRegistry::Get(std::string_view type) const {
  std::shared_lock lock(mu_);
  auto it = adapters_.find(std::string(type));
  return it == adapters_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<BrokerAdapterService>> AdapterRegistry::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<BrokerAdapterService>> all;
  all.reserve(adapters_.size());
  for (const auto& [type, adapter] : adapters_) all.push_back(adapter);
  return all;
}

namespace {

// The verifications of one start-up. Shared with the worker threads, which
// may outlive the call when an adapter ignores its context.
struct VerifyRun {
  struct Job {
    store::model::Broker broker;
    std::shared_ptr<BrokerAdapterService> adapter;
    std::optional<Status> result;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Job> jobs;
  size_t next = 0;      // guarded by mu
  size_t finished = 0;  // guarded by mu
  bool abandoned = false;

  // Takes jobs until none is left or the run was given up.
  void Work(const Context& ctx) {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> g(mu);
        if (abandoned || next == jobs.size()) return;
        i = next++;
      }
      // The job's broker and adapter are not touched by anyone else until
      // its result is in.
      Status r = jobs[i].adapter->VerifyBroker(ctx, jobs[i].broker);
      {
        std::lock_guard<std::mutex> g(mu);
        if (!abandoned) jobs[i].result = std::move(r);
        ++finished;
      }
      cv.notify_all();
    }
  }
};

}  // namespace

Status ReverifyEnabledBrokersAtStartup(const Context& ctx, const store::repository::BrokerRepository& repo,
                                       const AdapterRegistry& adapters, const log::Logger& logger,
                                       std::chrono::milliseconds limit) {
  auto all = repo.FindAll(ctx);
  if (!all) return Fail(Wrap("startup broker reverify", all.error()));

  auto run = std::make_shared<VerifyRun>();
  for (auto& b : *all) {
    if (!b.Enabled) continue;
    auto adapter = adapters.Get(b.Type);
    if (!adapter) continue;
    run->jobs.push_back({std::move(b), std::move(adapter), std::nullopt});
  }
  if (run->jobs.empty()) return {};

  Context verify_ctx = ctx.WithTimeout(limit);
  size_t n = std::min(run->jobs.size(), kStartupVerifyParallel);
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (size_t i = 0; i < n; ++i) workers.emplace_back([run, verify_ctx] { run->Work(verify_ctx); });

  bool complete;
  {
    std::unique_lock<std::mutex> lock(run->mu);
    complete = verify_ctx.Wait(lock, run->cv, [&] { return run->finished == run->jobs.size(); });
    if (!complete) run->abandoned = true;
  }
  if (complete) {
    for (auto& t : workers) t.join();
  } else {
    // Workers still inside an adapter keep only the shared run alive.
    for (auto& t : workers) t.detach();
    logger.Warn("startup broker reverify ran out of time",
                {log::F("limit", static_cast<int64_t>(limit.count())), log::F("unit", "ms")});
  }

  // From here on only this thread reads the jobs: finished ones have their
  // result, the rest failed with the context's error.
  Error late = verify_ctx.Err().value_or(Error(kErrDeadlineExceeded));
  for (auto& job : run->jobs) {
    std::optional<Status> result;
    {
      std::lock_guard<std::mutex> g(run->mu);
      result = job.result;
    }
    bool verified = result.has_value() && result->has_value();
    std::optional<std::string> last_error;
    if (!verified) last_error = result.has_value() ? result->error().message() : late.message();
    store::model::Broker b = job.broker;  // a copy: an abandoned worker may still read its own
    if (b.Verified == verified && b.LastError == last_error) continue;
    b.Verified = verified;
    b.LastError = last_error;
    if (auto saved = repo.Update(ctx, b); !saved) {
      logger.Error("persist broker after startup reverify failed", {log::F("name", b.Name), log::Err(saved.error())});
    }
  }
  return {};
}

Status UpdateAllBrokers(const Context& ctx, const store::repository::BrokerRepository& repo,
                        const AdapterRegistry& adapters, const log::Logger& logger) {
  auto enabled = repo.FindEnabled(ctx);
  if (!enabled) return Fail(Wrap("failed to load enabled brokers", enabled.error()));
  for (const auto& adapter : adapters.GetAll()) {
    if (auto r = adapter->UpdateBrokers(ctx, *enabled); !r) {
      logger.Warn("broker adapter rejected the stored brokers",
                  {log::F("type", adapter->GetBrokerType()), log::Err(r.error())});
    }
  }
  return {};
}

}  // namespace zevu::compose
