// What the read-step tests share: a family that holds messages in memory
// (a read of one takes the first that matches and is used well, the others
// stay; a read of all hands over every body), and a fixture with a Kafka
// and a RabbitMQ one filed, an etcd one that serves nothing, and both read
// executors over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"

namespace zevu::workflow::steps::testing {

// A family whose queue holds the messages a test gave it: a read of one
// takes the first that matches and is used well (the others stay), a read
// of all hands over every body. It says it serves the kinds it was given.
class Holder final : public core::StepFamily {
 public:
  using core::StepFamily::ReadOne;
  explicit Holder(core::BrokerType t,
                  std::vector<core::StepKind> serves = {core::StepKind::kReadOne, core::StepKind::kReadAll})
      : type_(t), serves_(std::move(serves)) {}
  core::BrokerType GetBrokerType() const override { return type_; }
  bool Serves(core::StepKind kind) const override {
    return std::find(serves_.begin(), serves_.end(), kind) != serves_.end();
  }
  void Put(listen::Envelope e) {
    std::lock_guard lock(mu_);
    held_.push_back(std::move(e));
  }
  Result<listen::Envelope> ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                   std::optional<std::chrono::milliseconds> within,
                                   const core::MessageUse& use) const override {
    {
      std::lock_guard lock(mu_);
      selectors_.push_back(std::string(selector));
      for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (match && !match(*it)) continue;
        if (use) ZEVU_RETURN_IF_ERROR(use(*it));
        listen::Envelope e = *it;
        held_.erase(it);
        return e;
      }
    }
    const Context waiting = within ? ctx.WithTimeout(*within) : ctx;
    while (!waiting.Done()) waiting.SleepFor(std::chrono::hours(1));
    if (std::optional<Error> e = ctx.Err()) return Fail(*e);
    return Fail(core::kErrNoMatchInTime);
  }
  Result<std::vector<std::string>> ReadAll(const Context&, std::string_view selector,
                                           std::string_view filter) const override {
    std::lock_guard lock(mu_);
    selectors_.push_back(std::string(selector));
    filters_.push_back(std::string(filter));
    std::vector<std::string> out;
    for (const auto& e : held_) out.push_back(e.Body);
    return out;
  }
  size_t Held() const {
    std::lock_guard lock(mu_);
    return held_.size();
  }
  std::vector<std::string> selectors() const {
    std::lock_guard lock(mu_);
    return selectors_;
  }
  std::vector<std::string> filters() const {
    std::lock_guard lock(mu_);
    return filters_;
  }

 private:
  core::BrokerType type_;
  std::vector<core::StepKind> serves_;
  mutable std::mutex mu_;
  mutable std::vector<listen::Envelope> held_;
  mutable std::vector<std::string> selectors_, filters_;
};

inline listen::Envelope Message(std::string body, std::unordered_map<std::string, std::string> headers = {}) {
  listen::Envelope e;
  e.Body = std::move(body);
  e.Headers = std::move(headers);
  return e;
}

inline std::string ReadNode(std::string_view uuid, std::string_view type, std::string_view props) {
  return std::string(R"({"uuid":")") + std::string(uuid) + R"(","type":")" + std::string(type) +
         R"(","properties":)" + std::string(props) + "}";
}

class ReadSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    families_.Register(kafka_);
    families_.FileAlias("KSQLDB", core::BrokerType::kKafka);  // as the Kafka registration files it
    families_.Register(rabbit_);
    families_.Register(core::NewUnsupportedSteps(core::BrokerType::kEtcd));
  }
  vars::Value Var(std::int64_t scenario, const std::string& name) {
    auto v = store_->GetContextMap(scenario);
    if (!v || !v->contains(name)) return vars::Value("<unset>");
    return v->at(name);
  }

  core::StepRegistry families_;
  std::shared_ptr<Holder> kafka_ = std::make_shared<Holder>(core::BrokerType::kKafka);
  std::shared_ptr<Holder> rabbit_ = std::make_shared<Holder>(core::BrokerType::kRabbitmq);
  std::shared_ptr<context::Store> store_ = std::make_shared<context::Store>();
  ReadMessageExecutor one_{{.families = &families_, .context_store = store_}};
  ReadAllExecutor all_{{.families = &families_, .context_store = store_}};
};

}  // namespace zevu::workflow::steps::testing
