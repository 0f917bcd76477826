// For tests: a family adapter whose check is decided by the row's
// "address" property: "ok" passes, "down" fails with "connection refused",
// "hang" waits for the context to end, "optional" fails an optional part
// (a warning in warnings mode, a failure without it), anything else fails
// with "unknown address". It records what the registry hands it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/core/adapter.h"

namespace zevu::core::brokers::testing {

class FakeAdapter : public BrokerAdapterService {
 public:
  explicit FakeAdapter(BrokerType type, log::Logger logger = {}) : type_(type), logger_(std::move(logger)) {}

  BrokerType GetBrokerType() const override { return type_; }

  void UpdateBrokers(const Context&, const std::vector<store::model::Broker>& rows) override {
    std::lock_guard<std::mutex> g(mu_);
    usable_.clear();
    for (const auto& r : rows) {
      if (r.Type == BrokerTypeName(type_)) usable_.insert(r.Name);
    }
    ++updates_;
  }

  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) override {
    ++verifies_;
    const std::string address = row.Properties.Get("address");
    CheckOutcome out;
    if (address == "ok" || address.empty()) {
    } else if (address == "down") {
      out.status = Fail("connection refused");
    } else if (address == "hang") {
      (void)ctx.SleepFor(std::chrono::hours(1));
      out.status = Fail(ctx.Err().value_or(Error("woke")));
    } else if (address == "optional") {
      if (warnings_mode) {
        out.warnings["schemaRegistry"].push_back("schema registry unreachable");
      } else {
        out.status = Fail("schema registry unreachable");
      }
    } else if (address == "long") {
      out.status = Fail(fail_text);
    } else {
      out.status = Fail("unknown address");
    }
    RecordCheck(logger_, row, std::move(out));
  }

  void OnBrokerDisable(const store::model::Broker& row) override {
    if (on_disable) on_disable(row);
    std::lock_guard<std::mutex> g(mu_);
    disabled_.push_back(row.Name);
  }

  Result<std::vector<Queue>> GetAllQueues(const Context&, const store::model::Broker&) override { return {}; }
  void ClearCache(const std::vector<std::string>&) override {}

  std::set<std::string> usable() const {
    std::lock_guard<std::mutex> g(mu_);
    return usable_;
  }
  std::vector<std::string> disabled() const {
    std::lock_guard<std::mutex> g(mu_);
    return disabled_;
  }
  int updates() const {
    std::lock_guard<std::mutex> g(mu_);
    return updates_;
  }
  int verifies() const { return verifies_; }

  std::string fail_text;                                        // the failure of address "long"
  std::function<void(const store::model::Broker&)> on_disable;  // called first in OnBrokerDisable

 private:
  BrokerType type_;
  log::Logger logger_;
  mutable std::mutex mu_;
  std::set<std::string> usable_;
  std::vector<std::string> disabled_;
  int updates_ = 0;
  std::atomic<int> verifies_{0};
};

}  // namespace zevu::core::brokers::testing
