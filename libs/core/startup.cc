#include "libs/core/startup.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/store/repository/core.h"

namespace zevu::core {
namespace {

// The verifications of one start-up. Shared with the worker threads, which
// may outlive the call when an adapter ignores its context.
struct VerifyRun {
  struct Job {
    store::model::Broker row;  // as read; never touched by a worker
    std::shared_ptr<BrokerAdapterService> adapter;
    std::optional<store::model::Broker> verified;  // the row after its check; guarded by mu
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
      // The worker checks its own copy; the job's row is only read.
      store::model::Broker row = jobs[i].row;
      jobs[i].adapter->VerifyBroker(ctx, row, /*warnings_mode=*/false);
      {
        std::lock_guard<std::mutex> g(mu);
        if (!abandoned) jobs[i].verified = std::move(row);
        ++finished;
      }
      cv.notify_all();
    }
  }
};

bool Changed(const store::model::Broker& before, const store::model::Broker& after) {
  return before.Enabled != after.Enabled || before.Verified != after.Verified || before.LastError != after.LastError;
}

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
    run->jobs.push_back({std::move(b), std::move(*adapter), std::nullopt});
  }
  if (run->jobs.empty()) return {};

  Context verify_ctx = ctx.WithTimeout(limit);
  size_t n = std::min(run->jobs.size(), kStartupVerifyParallel);
  std::vector<std::thread> workers;
  workers.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto t = StartThread("broker reverify", [run, verify_ctx] { run->Work(verify_ctx); });
    if (!t) {
      logger.Warn("startup broker reverify runs on fewer threads",
                  {log::F("threads", static_cast<int64_t>(workers.size())), log::Err(t.error())});
      break;
    }
    workers.push_back(std::move(*t));
  }
  // Not one thread: the checks run here, one after another.
  if (workers.empty()) run->Work(verify_ctx);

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
  // checked row, the rest failed with the context's error.
  Error late = verify_ctx.Err().value_or(Error(kErrDeadlineExceeded));
  for (auto& job : run->jobs) {
    std::optional<store::model::Broker> checked;
    {
      std::lock_guard<std::mutex> g(run->mu);
      checked = job.verified;
    }
    store::model::Broker b = checked ? std::move(*checked) : job.row;
    if (!checked) RecordCheck(logger, b, {.status = Fail(late), .warnings = {}});
    if (!Changed(job.row, b)) continue;
    if (auto saved = repo.Update(ctx, b); !saved) {
      logger.Error("persist broker after startup reverify failed", {log::F("name", b.Name), log::Err(saved.error())});
    }
  }
  return {};
}

Status UpdateAllBrokers(const Context& ctx, const store::repository::BrokerRepository& repo,
                        const AdapterRegistry& adapters) {
  auto enabled = repo.FindEnabled(ctx);
  if (!enabled) return Fail(Wrap("failed to load enabled brokers", enabled.error()));
  for (const auto& adapter : adapters.GetAll()) adapter->UpdateBrokers(ctx, *enabled);
  return {};
}

}  // namespace zevu::core
