// The READ_MESSAGE step: waits for one message on a topic, queue, stream or
// tube of a registered broker, optionally only for one whose headers match
// a regular expression and within a time limit, and binds values of its
// JSON body to run variables by the step's binding rules.
//
// The queue selector comes from the raw graph text (the typed record keeps
// only "brokerType"); "KSQLDB" reads the Kafka cluster its "brokerName"
// names. The read is the family's ReadOne (libs/core/steps.h): no message
// the step passes by leaves the broker, and with RabbitMQ and Tarantool the
// message it keeps leaves the queue only once its variables are bound (a
// body the rules cannot read stays in the queue). Headers are matched as
// one JSON object, keys in ascending order ({} for none), by an RE2 pattern
// found anywhere in it unless it anchors itself. The binding rules are a
// JSON template of the expected body whose text leaves "%{name}" bind the
// value at the same place (objects by key, lists by position); the
// variables of one step are stored together.
//
// Failures, "READ_MESSAGE <uuid>: " followed by: "node uuid is empty", the
// graph's reading error, "node \"<uuid>\" not found in BPMN",
// "queueSelector is missing", "queueSelector: …", "queueSelector.brokerType
// is empty", "headerRegex: …", "broker \"<type>\" is not supported or
// service is nil", "bindingRules JSON: …" (all of these before the broker
// is asked), the family's selector and listen errors, "timeout waiting for
// a matching message", "subscription closed", "message body JSON: …", or
// the run's own error when it is stopped (within a second). Before that
// the node's own: "READ_MESSAGE node <uuid>: properties required", "… :
// <decoding error>", "… : BPMN JSON недоступен".
//
// Keeps no state; calls run at once from any thread, each with its own
// read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "libs/common/base/error.h"
#include "libs/workflow/engine/executor.h"

namespace zevu::core {
class StepRegistry;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

class ReadMessageExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    // The families' steps; outlives the executor.
    const core::StepRegistry* families = nullptr;
    std::shared_ptr<context::Store> context_store{};
  };
  explicit ReadMessageExecutor(Deps deps);

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Deps deps_;
};

// The headers as one compact JSON object, keys in ascending byte order,
// values as JSON texts ("{}" for none).
std::string HeadersJSONString(const std::unordered_map<std::string, std::string>& headers);

// Applies the binding rules (a JSON template, see above) to `body` into
// `out`. Empty rules or an empty body bind nothing; "bindingRules JSON: …"
// and "message body JSON: …" for texts that are no JSON.
Status ApplyNestedBindingRules(std::string_view rules, std::string_view body, vars::Variables& out);

}  // namespace zevu::workflow::steps
