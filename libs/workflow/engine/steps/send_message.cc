#include "libs/workflow/engine/steps/send_message.h"

#include <utility>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/writer.h"
#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace {

// The end of the JSON string token that opens at `i` (one past its quote).
size_t StringTokenEnd(std::string_view s, size_t i) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
    } else if (s[j] == '"') {
      return j + 1;
    }
  }
  return s.size();
}

// "KAFKA" as "kafka": how a family's missing sender is named.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Result<std::optional<std::string>> ReplaceInTemplateBody(std::string_view body, const engine::TextVariables& vars) {
  json::RawValue whole;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, whole));
  std::string out;
  bool changed = false;
  // Open containers ('{' or '['), and whether the next text in the
  // innermost object is a member name.
  std::vector<char> open;
  bool expect_key = false;
  size_t copied = 0;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"') {
      const size_t end = StringTokenEnd(body, i);
      const bool is_key = !open.empty() && open.back() == '{' && expect_key;
      if (!open.empty() && !is_key) {
        std::string text;
        if (json::Decode(body.substr(i, end - i), text) && text.find("%{") != std::string::npos) {
          // The whole body is bounded as one substitution.
          const std::size_t room = engine::kMaxSubstitutedBytes - std::min(engine::kMaxSubstitutedBytes, out.size());
          ZEVU_ASSIGN_OR_RETURN(std::string replaced, engine::ReplacePercentBraces(text, vars, room));
          if (replaced != text) {
            out.append(body.substr(copied, i - copied));
            json::AppendQuoted(out, replaced);
            if (out.size() > engine::kMaxSubstitutedBytes) {
              return Fail(Error(std::string(engine::kErrSubstitutionTooLarge.text) + ": more than 16 MiB",
                                Error(engine::kErrSubstitutionTooLarge)));
            }
            copied = end;
            changed = true;
          }
        }
      }
      i = end;
      continue;
    }
    switch (c) {
      case '{':
        open.push_back('{');
        expect_key = true;
        break;
      case '[':
        open.push_back('[');
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        expect_key = false;
        break;
      case ':':
        expect_key = false;
        break;
      case ',':
        expect_key = !open.empty() && open.back() == '{';
        break;
      default:
        break;
    }
    ++i;
  }
  if (!changed) return std::optional<std::string>();
  out.append(body.substr(copied));
  return std::optional<std::string>(std::move(out));
}

SendMessageExecutor::SendMessageExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> SendMessageExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  if (!call.node.properties) return Fail("SEND_MESSAGE node " + uuid + ": properties required");
  Result<api::SendMessagePropertiesDto> props = call.node.properties->AsSendMessagePropertiesDto();
  if (!props) return Fail(Wrap("SEND_MESSAGE node " + uuid, props.error()));
  if (!props->templateHeaderId) return Fail("SEND_MESSAGE node " + uuid + ": templateHeaderId is required");
  if (!deps_.templates) return Fail("SEND_MESSAGE: executor is not configured");

  const std::string prefix = "node " + uuid;
  Result<core::templates::TemplateDtoRaw> t = deps_.templates(call.ctx, *props->templateHeaderId);
  if (!t) return Fail(Wrap(prefix, t.error()));
  if (!t->Template.empty() && deps_.context_store) {
    std::optional<vars::Variables> vars = deps_.context_store->GetContextMap(call.scope.scenario_id);
    std::optional<engine::TextVariables> texts = engine::VariablesToStringMap(vars ? &*vars : nullptr);
    if (texts && !texts->empty()) {
      Result<std::optional<std::string>> body = ReplaceInTemplateBody(t->Template, *texts);
      if (!body && body.error().Is(engine::kErrSubstitutionTooLarge)) {
        return Fail(Wrap(prefix, Wrap("SEND_MESSAGE", body.error())));
      }
      if (!body) return Fail(Wrap(prefix, Wrap("SEND_MESSAGE: parse template for context vars", body.error())));
      if (*body) t->Template = std::move(**body);
    }
  }
  if (Status sent = Send(call.ctx, *t); !sent) return Fail(Wrap(prefix, sent.error()));
  return 1;
}

Status SendMessageExecutor::Send(const Context& ctx, const core::templates::TemplateDtoRaw& t) const {
  if (!t.Queue) return Fail("template: queue is missing");
  const api::Queue& q = *t.Queue;
  if (!q.brokerType) return Fail("template: brokerType is required");
  if (!q.brokerName || !q.name) return Fail("template: brokerName and queue name are required");
  const std::string& type = q.brokerType->str();
  auto unsupported = [&] { return Fail("unsupported broker type for template send: " + type); };
  Result<std::shared_ptr<const core::StepFamily>> family =
      deps_.families ? deps_.families->Get(type) : Result<std::shared_ptr<const core::StepFamily>>(Fail(""));
  if (!family) {
    // A family of the program that filed no steps has no sender.
    if (core::ParseBrokerType(type)) return Fail(LowerAscii(type) + " sender is not configured");
    return unsupported();
  }
  if (!(*family)->Serves(core::StepKind::kSend)) return unsupported();
  return (*family)->Send(ctx, q, t.Template);
}

StepKind SendMessageKind() {
  return {api::BpmnNodeType::kSendMessage, "SEND_MESSAGE: executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            if (s.families == nullptr || !s.templates) return nullptr;
            return std::make_shared<const SendMessageExecutor>(SendMessageExecutor::Deps{
                .templates = s.templates, .families = s.families, .context_store = s.context_store, .logger = s.logger});
          }};
}

}  // namespace zevu::workflow::steps
