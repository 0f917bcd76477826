#include "libs/workflow/engine/steps/read_message.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/graph.h"
#include "libs/workflow/engine/steps/document.h"
#include "libs/workflow/engine/steps/families.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace {

// The text leaf "%{name}" (trimmed, the name trimmed and not empty).
std::optional<std::string> BindingName(std::string_view leaf) {
  std::string_view t = engine::Trimmed(leaf);
  if (t.size() < 4 || !t.starts_with("%{") || t.back() != '}') return std::nullopt;
  std::string_view inner = t.substr(2, t.size() - 3);
  if (inner.find('}') != std::string_view::npos) return std::nullopt;
  std::string_view name = engine::Trimmed(inner);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

void ApplyRules(const vars::Value& rule, const vars::Value& value, vars::Variables& out) {
  using K = vars::Value::Kind;
  switch (rule.kind()) {
    case K::kObject:
      if (value.kind() != K::kObject) return;
      for (const auto& [key, member] : rule.as_object()) {
        if (const vars::Value* v = value.Find(key)) ApplyRules(member, *v, out);
      }
      return;
    case K::kList: {
      if (value.kind() != K::kList) return;
      const size_t n = std::min(rule.as_list().size(), value.as_list().size());
      for (size_t i = 0; i < n; ++i) ApplyRules(rule.as_list()[i], value.as_list()[i], out);
      return;
    }
    case K::kString:
      if (std::optional<std::string> name = BindingName(rule.as_string())) out[*name] = value;
      return;
    default:
      return;
  }
}

// The header filter: none, or the compiled pattern.
using HeaderPattern = std::shared_ptr<const re2::RE2>;

bool HeadersMatch(const HeaderPattern& pattern, const listen::Envelope& m) {
  return !pattern || re2::RE2::PartialMatch(HeadersJSONString(m.Headers), *pattern);
}

}  // namespace

std::string HeadersJSONString(const std::unordered_map<std::string, std::string>& headers) {
  if (headers.empty()) return "{}";
  std::vector<std::pair<std::string_view, std::string_view>> sorted(headers.begin(), headers.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out = "{";
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ',';
    json::AppendQuoted(out, sorted[i].first);
    out += ':';
    json::AppendQuoted(out, sorted[i].second);
  }
  return out + "}";
}

Status ApplyNestedBindingRules(std::string_view rules, std::string_view body, vars::Variables& out) {
  if (rules.empty() || body.empty()) return {};
  Result<vars::Value> rule = vars::FromJson(rules);
  if (!rule) return Fail(Wrap("bindingRules JSON", rule.error()));
  Result<vars::Value> value = vars::FromJson(body);
  if (!value) return Fail(Wrap("message body JSON", value.error()));
  ApplyRules(*rule, *value, out);
  return {};
}

ReadMessageExecutor::ReadMessageExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> ReadMessageExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  if (!call.node.properties) return Fail("READ_MESSAGE node " + uuid + ": properties required");
  Result<api::ReadMessagePropertiesDto> props = call.node.properties->AsReadMessagePropertiesDto();
  if (!props) return Fail(Wrap("READ_MESSAGE node " + uuid, props.error()));
  if (call.graph_text.empty()) return Fail("READ_MESSAGE node " + uuid + ": BPMN JSON недоступен");
  if (!deps_.context_store || deps_.families == nullptr) return Fail("READ_MESSAGE: executor is not configured");

  const std::string prefix = "READ_MESSAGE " + uuid;
  Result<std::optional<std::string>> selector = NodePropertyRaw(call.graph_text, uuid, "queueSelector", false);
  if (!selector) return Fail(Wrap(prefix, selector.error()));
  if (!*selector) return Fail(Wrap(prefix, Error("queueSelector is missing")));
  Result<std::string> type = SelectorBrokerType(**selector);
  if (!type) return Fail(Wrap(prefix, type.error()));

  HeaderPattern pattern;
  if (props->headerRegex && !props->headerRegex->empty()) {
    auto re = std::make_shared<re2::RE2>(*props->headerRegex, re2::RE2::Quiet);
    if (!re->ok()) return Fail(Wrap(prefix, Wrap("headerRegex", Error(re->error()))));
    pattern = std::move(re);
  }
  std::optional<std::chrono::milliseconds> within;
  if (props->timeout && *props->timeout > 0) {
    within = std::chrono::seconds(std::min<int64_t>(*props->timeout, int64_t{1} << 40));
  }
  Result<std::shared_ptr<const core::StepFamily>> family = FamilyFor(*deps_.families, *type, core::StepKind::kReadOne);
  if (!family) return Fail(Wrap(prefix, family.error()));

  core::MessageMatch match;
  if (pattern) match = [pattern](const listen::Envelope& m) { return HeadersMatch(pattern, m); };
  // Rules that are no JSON fail before the broker is asked. The values are
  // bound while the broker still holds the message: a body that does not
  // bind leaves it where it was.
  std::optional<vars::Value> rule;
  if (props->bindingRules && !props->bindingRules->empty()) {
    Result<vars::Value> read = vars::FromJson(*props->bindingRules);
    if (!read) return Fail(Wrap(prefix, Wrap("bindingRules JSON", read.error())));
    rule = std::move(*read);
  }
  const std::int64_t scenario = call.scope.scenario_id;
  context::Store& store = *deps_.context_store;
  core::MessageUse bind = [&rule, scenario, &store](const listen::Envelope& m) -> Status {
    if (!rule || m.Body.empty()) return {};
    Result<vars::Value> value = vars::FromJson(m.Body);
    if (!value) return Fail(Wrap("message body JSON", value.error()));
    vars::Variables bound;
    ApplyRules(*rule, *value, bound);
    store.MergeVariables(scenario, bound);
    return {};
  };
  Result<listen::Envelope> got = (*family)->ReadOne(call.ctx, **selector, match, within, bind);
  if (!got) {
    // A stopped run ends its family's subscription too, and a family may
    // report that ("subscription closed") before it sees the run's end: the
    // run's own reason is what the read ended for.
    if (std::optional<Error> ended = call.ctx.Err()) return Fail(Wrap(prefix, *ended));
    return Fail(Wrap(prefix, got.error()));
  }
  return 0;
}

StepKind ReadMessageKind() {
  return {api::BpmnNodeType::kReadMessage, "READ_MESSAGE: executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            if (s.families == nullptr || !s.context_store) return nullptr;
            return std::make_shared<const ReadMessageExecutor>(
                ReadMessageExecutor::Deps{.families = s.families, .context_store = s.context_store});
          }};
}

}  // namespace zevu::workflow::steps
