// The READ_ALL_MESSAGES step: lists what one queue, topic, stream or tube
// of a registered broker holds now (never waiting for more), keeps the
// messages whose body is a JSON object, optionally reduces each to the
// values its binding rules pick, and stores the list under the step's
// "resultProperty" (plain or "%{name}"), replacing the variable's older
// value, also with an empty list.
//
// The queue selector and the message filter come from the raw graph text
// (their typed records keep only "brokerType"); a filter's "brokerType",
// when given, must name the selector's family ("KSQLDB" counting as
// "KAFKA"). The listing is the family's ReadAll (libs/core/steps.h):
// nothing is removed from the broker, and a NATS listing reads the stream
// through a consumer of its own, never through the user's durable one (a
// "durableName", or the selector's "groupName", only picks the subjects
// that consumer filters).
//
// Failures, "READ_ALL_MESSAGES <uuid>: " followed by: "resultProperty is
// required" (before anything is read), "node uuid is empty", the graph's
// reading error, "node \"<uuid>\" not found in BPMN", "queueSelector is
// missing", "queueSelector: …", "queueSelector.brokerType is empty",
// "messageFilter.brokerType \"A\" does not match queueSelector.brokerType
// \"B\"", "broker \"<type>\" is not supported or service is nil", or the
// family's own ("kafka: topicName required", "rabbit filter: …", a
// broker's error). Before that the node's own: "READ_ALL_MESSAGES node
// <uuid>: properties required", "… : <decoding error>", "… : BPMN JSON
// недоступен".
//
// Keeps no state; calls run at once from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/workflow/engine/executor.h"

namespace zevu::core {
class StepRegistry;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

class ReadAllExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    // The families' steps; outlives the executor.
    const core::StepRegistry* families = nullptr;
    std::shared_ptr<context::Store> context_store{};
    // The binding projection's warnings.
    log::Logger logger{};
  };
  explicit ReadAllExecutor(Deps deps);

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Deps deps_;
};

// The bodies that are JSON objects, in their order.
std::vector<vars::Value> JSONObjects(const std::vector<std::string>& bodies);

}  // namespace zevu::workflow::steps
