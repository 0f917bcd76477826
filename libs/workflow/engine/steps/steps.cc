#include "libs/workflow/engine/steps/steps.h"

#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/sub_scenario.h"
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include "libs/workflow/engine/steps/script.h"
#endif

namespace zevu::workflow::steps {

engine::Executors MakeExecutors(const StepServices& s) {
  engine::Executors out;
  if (s.families != nullptr && s.templates) {
    out.send_message = std::make_shared<const SendMessageExecutor>(SendMessageExecutor::Deps{
        .templates = s.templates, .families = s.families, .context_store = s.context_store, .logger = s.logger});
  }
  if (s.families != nullptr && s.context_store) {
    out.read_message = std::make_shared<const ReadMessageExecutor>(
        ReadMessageExecutor::Deps{.families = s.families, .context_store = s.context_store});
    out.read_all_messages = std::make_shared<const ReadAllExecutor>(
        ReadAllExecutor::Deps{.families = s.families, .context_store = s.context_store, .logger = s.logger});
  }
  // Without a request service the step exists and says so.
  out.rest = std::make_shared<const RestExecutor>(RestExecutor::Deps{.requests = s.requests,
                                                                     .collection_of = s.request_collection,
                                                                     .context_store = s.context_store,
                                                                     .logger = s.logger});
  if (s.sql_credentials && s.sql_shared && s.scenarios && s.context_store) {
    out.send_sql = std::make_shared<const SqlExecutor>(SqlExecutor::Deps{.credentials = s.sql_credentials,
                                                                         .shared = s.sql_shared,
                                                                         .scenarios = s.scenarios,
                                                                         .context_store = s.context_store,
                                                                         .logger = s.logger});
  }
  out.sub_scenario = std::make_shared<const SubScenarioExecutor>(
      SubScenarioExecutor::Deps{.scenarios = s.scenarios, .context_store = s.context_store});
#ifdef ZEVU_STEPS_HAVE_SCRIPT
  if (s.context_store) {
    out.script = std::make_shared<const ScriptExecutor>(ScriptExecutor::Deps{.context_store = s.context_store});
  }
#endif
  return out;
}

}  // namespace zevu::workflow::steps
