#include "libs/workflow/engine/executor.h"

#include "libs/common/model/gen/BpmnNodeType.h"

namespace zevu::workflow::engine {
namespace {

const ContextKey<RunScope> kRunScopeKey{"scenario run scope"};

using api::BpmnNodeType;

class Noop final : public TaskExecutor {
 public:
  explicit Noop(std::string text) : text_(std::move(text)) {}
  Result<int> Execute(const StepCall&) const override { return Fail(text_); }

 private:
  const std::string text_;
};

std::string NoopText(std::string_view type) {
  if (type == BpmnNodeType::kRest) return "REST task executor is not configured";
  if (type == BpmnNodeType::kScript) return "SCRIPT task executor is not configured";
  if (type == BpmnNodeType::kSubScenario) return "SUB_SCENARIO: scenario runner is not configured";
  return std::string(type) + ": executor is not configured";
}

}  // namespace

Context WithRunScope(const Context& ctx, RunScope scope) { return ctx.WithValue(kRunScopeKey, std::move(scope)); }

const RunScope* RunScopeFrom(const Context& ctx) { return ctx.Value(kRunScopeKey); }

std::shared_ptr<const TaskExecutor> NoopExecutor(std::string_view node_type) {
  return std::make_shared<Noop>(NoopText(node_type));
}

Executors Executors::WithNoopTwins() const {
  Executors out = *this;
  auto fill = [](std::shared_ptr<const TaskExecutor>& e, std::string_view type) {
    if (!e) e = NoopExecutor(type);
  };
  fill(out.rest, BpmnNodeType::kRest);
  fill(out.script, BpmnNodeType::kScript);
  fill(out.send_sql, BpmnNodeType::kSendSql);
  fill(out.read_message, BpmnNodeType::kReadMessage);
  fill(out.read_all_messages, BpmnNodeType::kReadAllMessages);
  fill(out.send_message, BpmnNodeType::kSendMessage);
  fill(out.sub_scenario, BpmnNodeType::kSubScenario);
  return out;
}

const TaskExecutor* Executors::For(std::string_view t) const {
  if (t == BpmnNodeType::kRest) return rest.get();
  if (t == BpmnNodeType::kScript) return script.get();
  if (t == BpmnNodeType::kSendSql) return send_sql.get();
  if (t == BpmnNodeType::kReadMessage) return read_message.get();
  if (t == BpmnNodeType::kReadAllMessages) return read_all_messages.get();
  if (t == BpmnNodeType::kSendMessage) return send_message.get();
  if (t == BpmnNodeType::kSubScenario) return sub_scenario.get();
  return nullptr;
}

}  // namespace zevu::workflow::engine
