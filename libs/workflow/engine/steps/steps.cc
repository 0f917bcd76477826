#include "libs/workflow/engine/steps/steps.h"

#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {
namespace {

using api::BpmnNodeType;
using Made = std::shared_ptr<const engine::TaskExecutor>;

// One row a step kind: its node type, the text its no-op twin fails with,
// and how its executor is made from the backend's services (null when
// they are missing).
struct StepKind {
  std::string_view type;
  std::string_view unconfigured;
  Made (*make)(const StepServices& s);
};

constexpr StepKind kStepKinds[] = {
    {BpmnNodeType::kSendMessage, "SEND_MESSAGE: executor is not configured",
     [](const StepServices& s) -> Made {
       if (s.families == nullptr || !s.templates) return nullptr;
       return std::make_shared<const SendMessageExecutor>(SendMessageExecutor::Deps{
           .templates = s.templates, .families = s.families, .context_store = s.context_store, .logger = s.logger});
     }},
    {BpmnNodeType::kReadMessage, "READ_MESSAGE: executor is not configured",
     [](const StepServices& s) -> Made {
       if (s.families == nullptr || !s.context_store) return nullptr;
       return std::make_shared<const ReadMessageExecutor>(
           ReadMessageExecutor::Deps{.families = s.families, .context_store = s.context_store});
     }},
    {BpmnNodeType::kReadAllMessages, "READ_ALL_MESSAGES: executor is not configured",
     [](const StepServices& s) -> Made {
       if (s.families == nullptr || !s.context_store) return nullptr;
       return std::make_shared<const ReadAllExecutor>(
           ReadAllExecutor::Deps{.families = s.families, .context_store = s.context_store, .logger = s.logger});
     }},
    // Without a request service the step exists and says so.
    {BpmnNodeType::kRest, "REST task executor is not configured",
     [](const StepServices& s) -> Made {
       return std::make_shared<const RestExecutor>(RestExecutor::Deps{.requests = s.requests,
                                                                      .collection_of = s.request_collection,
                                                                      .context_store = s.context_store,
                                                                      .logger = s.logger});
     }},
    {BpmnNodeType::kSendSql, "SEND_SQL: executor is not configured",
     [](const StepServices& s) -> Made {
       if (!s.sql_credentials || !s.sql_shared || !s.scenarios || !s.context_store) return nullptr;
       return std::make_shared<const SqlExecutor>(SqlExecutor::Deps{.credentials = s.sql_credentials,
                                                                    .shared = s.sql_shared,
                                                                    .scenarios = s.scenarios,
                                                                    .context_store = s.context_store,
                                                                    .logger = s.logger});
     }},
    {BpmnNodeType::kSubScenario, "SUB_SCENARIO: scenario runner is not configured",
     [](const StepServices& s) -> Made {
       return std::make_shared<const SubScenarioExecutor>(
           SubScenarioExecutor::Deps{.scenarios = s.scenarios, .context_store = s.context_store});
     }},
    // The script step exists only in builds with the script engine.
    {BpmnNodeType::kScript, "SCRIPT task executor is not configured",
     [](const StepServices& s) -> Made {
#ifdef ZEVU_STEPS_HAVE_SCRIPT
       if (!s.context_store) return nullptr;
       return std::make_shared<const ScriptExecutor>(ScriptExecutor::Deps{.context_store = s.context_store});
#else
       (void)s;
       return nullptr;
#endif
     }},
};

}  // namespace

engine::Executors MakeExecutors(const StepServices& s) {
  engine::Executors out;
  for (const StepKind& kind : kStepKinds) {
    Made made = kind.make(s);
    out.Set(kind.type, made ? std::move(made) : engine::NoopExecutor(std::string(kind.unconfigured)));
  }
  return out;
}

}  // namespace zevu::workflow::steps
