// The read-all step on its own, over a family that holds messages in
// memory (testing/reads.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/rest.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/sql.h"
#include "libs/workflow/engine/steps/steps.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/engine/steps/testing/reads.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/requests/script/engine.h"
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::GraphOf;
using testing::Message;
using testing::ReadNode;
using testing::ReadSteps;

TEST_F(ReadSteps, ReadAllStoresTheJSONObjectsTheQueueHolds) {
  kafka_->Put(Message(R"({"id":1,"v":"a"})"));
  kafka_->Put(Message("[1,2]"));
  kafka_->Put(Message("plain text"));
  kafka_->Put(Message(R"({"id":2,"v":"b"})"));
  const std::string selector = R"({"brokerType":"KAFKA","brokerName":"k","topicName":"t"})";
  const std::string filter = R"({"brokerType":"KSQLDB","search":"id"})";
  auto got = Call(ReadNode("a1", "READ_ALL_MESSAGES",
                           R"({"queueSelector":)" + selector + R"(,"messageFilter":)" + filter +
                               R"(,"resultProperty":"%{ all }"})"),
                  5)
                 .Run(all_);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(vars::ToJson(Var(5, "all")).value_or(""), R"([{"id":1,"v":"a"},{"id":2,"v":"b"}])");
  EXPECT_EQ(kafka_->filters().back(), filter);
  EXPECT_EQ(kafka_->selectors().back(), selector);
  EXPECT_EQ(kafka_->Held(), 4u);

  // Empty queue: an empty list replaces the older value.
  auto empty = Call(ReadNode("a1", "READ_ALL_MESSAGES",
                             R"({"queueSelector":{"brokerType":"RABBITMQ"},"resultProperty":"all"})"),
                    5)
                   .Run(all_);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(vars::ToJson(Var(5, "all")).value_or(""), "[]");
  EXPECT_EQ(rabbit_->filters().back(), "") << "no filter: the empty one";
}

TEST_F(ReadSteps, ReadAllRefusesFaultyNodesBeforeReading) {
  struct Fault {
    std::string props, text;
  } faults[] = {
      {R"({"queueSelector":{"brokerType":"KAFKA"}})", "READ_ALL_MESSAGES a2: resultProperty is required"},
      {R"({"queueSelector":{"brokerType":"KAFKA"},"resultProperty":"%{ }"})",
       "READ_ALL_MESSAGES a2: resultProperty is required"},
      {R"({"resultProperty":"x"})", "READ_ALL_MESSAGES a2: queueSelector is missing"},
      {R"({"queueSelector":null,"resultProperty":"x"})", "READ_ALL_MESSAGES a2: queueSelector is missing"},
      {R"({"queueSelector":{"brokerType":"KAFKA"},"messageFilter":{"brokerType":"RABBITMQ"},"resultProperty":"x"})",
       R"(READ_ALL_MESSAGES a2: messageFilter.brokerType "RABBITMQ" does not match queueSelector.brokerType "KAFKA")"},
      {R"({"queueSelector":{"brokerType":"ETCD"},"resultProperty":"x"})",
       R"(READ_ALL_MESSAGES a2: broker "ETCD" is not supported or service is nil)"},
  };
  for (const Fault& f : faults) {
    auto got = Call(ReadNode("a2", "READ_ALL_MESSAGES", f.props), 5).Run(all_);
    ASSERT_FALSE(got) << f.props;
    EXPECT_TRUE(got.error().message().starts_with(f.text)) << got.error().message();
  }
  EXPECT_TRUE(kafka_->filters().empty()) << "nothing was read";
}

// The read steps take a family for what it says it serves: one filed under
// a type that never read before is read, one that does not serve the kind
// is refused as an unknown one, before anything reaches it.
TEST_F(ReadSteps, ReadStepsGoToTheFamiliesThatServeThem) {
  auto etcd = std::make_shared<testing::Holder>(core::BrokerType::kEtcd);
  etcd->Put(Message(R"({"k":1})"));
  families_.Register(etcd);
  auto nats = std::make_shared<testing::Holder>(core::BrokerType::kNats, std::vector{core::StepKind::kReadOne});
  nats->Put(Message(R"({"k":2})"));
  families_.Register(nats);

  auto all = Call(ReadNode("a3", "READ_ALL_MESSAGES",
                           R"({"queueSelector":{"brokerType":"ETCD"},"resultProperty":"got"})"),
                  6)
                 .Run(all_);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(Var(6, "got").as_list().size(), 1u);
  auto one = Call(ReadNode("r4", "READ_MESSAGE", R"({"queueSelector":{"brokerType":"NATS"}})"), 6).Run(one_);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(nats->Held(), 0u);

  nats->Put(Message(R"({"k":3})"));
  auto refused = Call(ReadNode("a4", "READ_ALL_MESSAGES",
                               R"({"queueSelector":{"brokerType":"NATS"},"resultProperty":"got"})"),
                      6)
                     .Run(all_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(READ_ALL_MESSAGES a4: broker "NATS" is not supported or service is nil)");
  EXPECT_TRUE(nats->filters().empty()) << "the family that does not read all was not asked";
}

}  // namespace
}  // namespace zevu::workflow::steps
