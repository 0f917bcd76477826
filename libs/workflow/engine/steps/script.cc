#include "libs/workflow/engine/steps/script.h"

#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/workflow/engine/steps/kind.h"

// The step exists only in builds with the script engine; without it the
// kind's row stays, and its no-op twin fails the step.
#ifdef ZEVU_STEPS_HAVE_SCRIPT
#include <cmath>
#include <string>
#include <utility>

#include "libs/requests/script/engine.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/engine/placeholders.h"
#endif

namespace zevu::workflow::steps {
#ifdef ZEVU_STEPS_HAVE_SCRIPT
namespace {

constexpr std::string_view kEmptyName = "setVariable: имя переменной пустое";

// A value out of the script as a run variable.
vars::Value ScriptToVariable(const script::Value& v) {
  using K = script::Value::Kind;
  switch (v.kind()) {
    case K::kUndefined:
    case K::kNull:
    case K::kFunction:
    case K::kCycle:
      return vars::Value();
    case K::kBool:
      return vars::Value(v.boolean());
    case K::kNumber: {
      const double d = v.number();
      constexpr double kExact = 9007199254740992.0;  // 2^53
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= kExact && !(d == 0 && std::signbit(d))) {
        return vars::Value(static_cast<std::int64_t>(d));
      }
      return vars::Value(d);
    }
    case K::kString:
      return vars::Value(v.text());
    case K::kBytes:
      return vars::Value::Bytes(v.text());
    case K::kArray: {
      vars::List items;
      items.reserve(v.items().size());
      for (const script::Value& i : v.items()) items.push_back(ScriptToVariable(i));
      return vars::Value(std::move(items));
    }
    case K::kObject: {
      vars::Object members;
      for (const auto& [name, m] : v.members()) members[name] = ScriptToVariable(m);
      return vars::Value(std::move(members));
    }
  }
  return vars::Value();
}

}  // namespace

ScriptExecutor::ScriptExecutor(Deps deps) : ScriptExecutor(std::move(deps), script::Limits{}) {}

ScriptExecutor::ScriptExecutor(Deps deps, const script::Limits& limits)
    : deps_(std::move(deps)), limits_(std::make_unique<const script::Limits>(limits)) {}

ScriptExecutor::~ScriptExecutor() = default;

Result<int> ScriptExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  if (!call.node.properties) return Fail("SCRIPT node " + uuid + ": properties required");
  Result<api::ScriptPropertiesDto> props = call.node.properties->AsScriptPropertiesDto();
  if (!props) return Fail(Wrap("SCRIPT node " + uuid, props.error()));
  if (!props->script || engine::Trimmed(*props->script).empty()) return Fail("SCRIPT: script is required");

  std::string text = *props->script;
  if (deps_.context_store) {
    if (std::optional<vars::Variables> v = deps_.context_store->GetContextMap(call.scope.scenario_id)) {
      Result<std::string> put = engine::SubstitutePercentBracesJSONLiterals(text, *v);
      if (!put) return Fail(Wrap("SCRIPT", put.error()));
      text = std::move(*put);
    }
  }
  std::string_view source = engine::Trimmed(text);
  if (source.empty()) return Fail("SCRIPT: пустой скрипт");

  Result<std::unique_ptr<script::Runtime>> rt = script::Runtime::New(call.ctx, *limits_);
  if (!rt) {
    if (std::optional<Error> ended = call.ctx.Err()) return Fail(Wrap("SCRIPT", *ended));
    return Fail(Wrap("SCRIPT", rt.error()));
  }
  vars::Variables pending;
  script::HostObject execution;
  execution.Function("setVariable", [&pending](script::Args& a) -> Result<script::Reply> {
    const script::Value::Kind k = a.kind(0);
    std::string name = (k == script::Value::Kind::kUndefined || k == script::Value::Kind::kNull) ? "" : a.Text(0);
    if (name.empty()) return script::Reply::Throw(std::string(kEmptyName));
    ZEVU_ASSIGN_OR_RETURN(script::Value value, a.Data(1));
    pending[std::move(name)] = ScriptToVariable(value);
    return script::Reply::Undefined();
  });
  (*rt)->BindObject("execution", execution);
  script::Outcome out = (*rt)->Run(call.ctx, source);
  if (!out.ok()) {
    // A stopped run (or one past its time limit) ends with the run's own
    // error, so the run ends as stopped, not as failed by its script.
    if (std::optional<Error> ended = call.ctx.Err()) return Fail(Wrap("SCRIPT", *ended));
    return Fail(Wrap("SCRIPT", Error(out.text)));
  }
  if (deps_.context_store && !pending.empty()) deps_.context_store->MergeVariables(call.scope.scenario_id, pending);
  return 0;
}

#endif

StepKind ScriptKind() {
  return {api::BpmnNodeType::kScript, "SCRIPT task executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
#ifdef ZEVU_STEPS_HAVE_SCRIPT
            if (!s.context_store) return nullptr;
            return std::make_shared<const ScriptExecutor>(ScriptExecutor::Deps{.context_store = s.context_store});
#else
            (void)s;
            return nullptr;
#endif
          }};
}

}  // namespace zevu::workflow::steps
