/*
 * Runs the step that reads all messages a selector and filter pick out and stores them as one list
 * variable of the scenario. Execute() checks the node, takes the selector and filter as raw text
 * from the graph, finds the broker family by the selector's type and lets it read. The bodies are
 * then narrowed to JSON objects, projected when binding rules are given, and merged into the
 * context store as the last action, so a failed step stores nothing.
 */
#include "libs/workflow/engine/steps/read_all.h"

#include <optional>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/projection.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/families.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace {

// A filter's own "brokerType", when it names one.
std::optional<std::string> FilterBrokerType(std::string_view raw) {
  // A filter that is empty, does not parse or names no type yields none here, not an error;
  // Execute() then skips the type comparison and passes the filter text on to the family as it is.
  if (raw.empty()) return std::nullopt;
  Result<json::RawObject> f = json::RawObject::Parse(raw);
  if (!f) return std::nullopt;
  const std::string* t = f->Find("brokerType");
  std::string type;
  if (t == nullptr || !json::Decode(*t, type) || type.empty()) return std::nullopt;
  return type;
}

}  // namespace

// Keeps the order of the bodies but drops those that are empty, do not parse or are not objects:
// of "", "[1]" and {"a":1} only the last remains. The result can therefore be shorter than the
// input.
std::vector<vars::Value> JSONObjects(const std::vector<std::string>& bodies) {
  std::vector<vars::Value> out;
  for (const std::string& b : bodies) {
    if (b.empty()) continue;
    Result<vars::Value> v = vars::FromJson(b);
    if (v && v->kind() == vars::Value::Kind::kObject) out.push_back(std::move(*v));
  }
  return out;
}

ReadAllExecutor::ReadAllExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> ReadAllExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  if (!call.node.properties) return Fail("READ_ALL_MESSAGES node " + uuid + ": properties required");
  Result<api::ReadAllMessagesPropertiesDto> props = call.node.properties->AsReadAllMessagesPropertiesDto();
  if (!props) return Fail(Wrap("READ_ALL_MESSAGES node " + uuid, props.error()));
  if (call.graph_text.empty()) return Fail("READ_ALL_MESSAGES node " + uuid + ": BPMN JSON недоступен");
  // Checked here too, although ReadAllKind() makes no executor without these services, because an
  // executor can also be constructed directly from Deps.
  if (!deps_.context_store || deps_.families == nullptr) return Fail("READ_ALL_MESSAGES: executor is not configured");

  const std::string prefix = "READ_ALL_MESSAGES " + uuid;
  const std::string name = props->resultProperty ? engine::NormalizePropertyRef(*props->resultProperty) : "";
  // Covers both a property that is absent and one that is empty after normalizing.
  if (name.empty()) return Fail(prefix + ": resultProperty is required");
  // Null counts as absent, so a selector of null gets the "queueSelector is missing" error.
  Result<std::optional<std::string>> selector = NodePropertyRaw(call.graph_text, uuid, "queueSelector", true);
  if (!selector) return Fail(Wrap(prefix, selector.error()));
  if (!*selector) return Fail(prefix + ": queueSelector is missing");
  Result<std::string> type = SelectorBrokerType(**selector);
  if (!type) return Fail(Wrap(prefix, type.error()));
  // The same node was found just now: a failure here cannot happen.
  std::string filter = NodePropertyRaw(call.graph_text, uuid, "messageFilter", true)
                           .value_or(std::nullopt)
                           .value_or("");
  // Both types are normalized before comparing, so an alias matches its family: a KSQLDB filter
  // goes with a KAFKA selector when the family filed that alias. The error still quotes both types
  // as written.
  if (std::optional<std::string> ft = FilterBrokerType(filter); ft && NormalBrokerType(*deps_.families, *ft) != NormalBrokerType(*deps_.families, *type)) {
    return Fail(prefix + ": messageFilter.brokerType " + Quoted(*ft) + " does not match queueSelector.brokerType " +
                Quoted(*type));
  }
  Result<std::shared_ptr<const core::StepFamily>> family = FamilyFor(*deps_.families, *type, core::StepKind::kReadAll);
  if (!family) return Fail(Wrap(prefix, family.error()));
  Result<std::vector<std::string>> bodies = (*family)->ReadAll(call.ctx, **selector, filter);
  if (!bodies) return Fail(Wrap(prefix, bodies.error()));

  std::vector<vars::Value> objects = JSONObjects(*bodies);
  vars::List stored;
  stored.reserve(objects.size());
  // Without rules the whole objects are stored; with rules, what the projection makes of them.
  if (props->bindingRules && !props->bindingRules->empty()) {
    for (vars::Variables& o : engine::ProjectJSON(&deps_.logger, call.scope.scenario_id, uuid, *props->bindingRules,
                                                  objects)) {
      stored.push_back(vars::Value(std::move(o)));
    }
  } else {
    stored = std::move(objects);
  }
  // Runs even when no object was left, in which case the variable holds an empty list.
  deps_.context_store->MergeVariables(call.scope.scenario_id, {{name, vars::Value(std::move(stored))}});
  return 0;
}

StepKind ReadAllKind() {
  return {api::BpmnNodeType::kReadAllMessages, "READ_ALL_MESSAGES: executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            // A null executor tells the caller that services are missing, so that the kind gets
            // its no-op twin.
            if (s.families == nullptr || !s.context_store) return nullptr;
            return std::make_shared<const ReadAllExecutor>(
                ReadAllExecutor::Deps{.families = s.families, .context_store = s.context_store, .logger = s.logger});
          }};
}

}  // namespace zevu::workflow::steps
