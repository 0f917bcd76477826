#include "libs/workflow/engine/steps/rest.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/text.h"
#include "libs/common/model/gen/BpmnNodeType.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/RestPropertiesDto.h"
#include "libs/requests/params/service.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/placeholders.h"
#include "libs/workflow/engine/projection.h"
#include "libs/workflow/engine/steps/kind.h"

namespace zevu::workflow::steps {
namespace {

log::Field IdOrNull(std::string_view key, const std::optional<std::int64_t>& id) {
  if (id) return log::F(key, *id);
  return log::Field{std::string(key), "null"};
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string UrlForLog(std::string_view url) {
  size_t end = url.find_first_of("?#");
  std::string_view kept = url.substr(0, end);
  // "scheme://user:password@host/…" -> "scheme://host/…"
  size_t scheme = kept.find("://");
  size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t path = kept.find('/', authority);
  std::string_view host_part = kept.substr(authority, path == std::string_view::npos ? path : path - authority);
  size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(kept);
  return std::string(kept.substr(0, authority)) + std::string(kept.substr(authority + at + 1));
}

vars::Variables RestResponseBindings(const std::optional<std::string>& rules,
                                     const std::optional<std::vector<api::HeaderBindingRuleDto>>& header_rules,
                                     const api::HttpResponseDto& answer) {
  vars::Variables bound;
  const bool has_body = answer.body && !answer.body->data.empty();
  if (rules && !rules->empty() && has_body) {
    Result<vars::Value> r = vars::FromJson(*rules);
    bool usable = r && r->kind() == vars::Value::Kind::kObject;
    if (usable) {
      for (const auto& [path, name] : r->as_object()) {
        if (name.kind() != vars::Value::Kind::kString && !name.is_null()) usable = false;
      }
    }
    Result<vars::Value> body = usable ? vars::FromJson(answer.body->data) : Result<vars::Value>(Fail("unused"));
    if (usable && body && body->kind() == vars::Value::Kind::kObject) {
      for (const auto& [path, ref] : r->as_object()) {
        if (ref.is_null()) continue;
        std::optional<vars::Value> v = engine::ValueAtDotPath(*body, path);
        if (!v) continue;
        std::string name = engine::NormalizePropertyRef(ref.as_string());
        if (!name.empty()) bound[name] = std::move(*v);
      }
    }
  }
  if (header_rules && !header_rules->empty() && answer.headers) {
    for (const api::HeaderBindingRuleDto& rule : *header_rules) {
      if ((rule.enabled && !*rule.enabled) || !rule.header || !rule.propertyName) continue;
      std::string name = engine::NormalizePropertyRef(*rule.propertyName);
      if (name.empty()) continue;
      for (const auto& [header, value] : *answer.headers) {
        if (SameLetters(header, *rule.header)) {
          if (!value.empty()) bound[name] = vars::Value(value);
          break;
        }
      }
    }
  }
  return bound;
}

RestExecutor::RestExecutor(Deps deps) : deps_(std::move(deps)) {}

Result<int> RestExecutor::Execute(const engine::StepCall& call) const {
  const std::string uuid = call.node.uuid.value_or("");
  if (!call.node.properties) return Fail("REST node " + uuid + ": properties required");
  Result<api::RestPropertiesDto> props = call.node.properties->AsRestPropertiesDto();
  if (!props) return Fail(Wrap("REST node " + uuid, props.error()));

  const std::int64_t scenario = call.scope.scenario_id;
  const log::Logger& log = deps_.logger;
  log.Info("REST step starting", {log::F("scenarioId", scenario), log::F("node", uuid),
                                  IdOrNull("collectionId", props->collectionId),
                                  IdOrNull("requestId", props->requestId)});
  auto failed = [&](std::string_view line, const Error& err, std::string_view url = {}) -> Result<int> {
    if (!line.empty()) {
      log::Logger about = log.With({log::F("scenarioId", scenario), IdOrNull("collectionId", props->collectionId),
                                    IdOrNull("requestId", props->requestId)});
      if (url.empty()) {
        about.Error(line, {log::Err(err)});
      } else {
        about.Error(line, {log::F("url", UrlForLog(url)), log::Err(err)});
      }
    }
    log.Error("REST step failed", {log::F("scenarioId", scenario), log::F("node", uuid), log::Err(err)});
    return Fail(err);
  };

  if (!deps_.requests || !deps_.collection_of) return failed("", Error("REST executor is not configured"));
  if (!props->requestId) {
    Error e("REST: requestId is required");
    return failed(e.message(), e);
  }
  if (!props->collectionId) {
    Error e("REST: collectionId is required");
    return failed(e.message(), e);
  }
  const std::int64_t request_id = *props->requestId, collection_id = *props->collectionId;
  Result<std::int64_t> collection = deps_.collection_of(call.ctx, request_id);
  if (!collection) return failed("REST: load request failed", Wrap("REST: load request", collection.error()));
  if (*collection != collection_id) {
    return failed("REST: request does not belong to collection",
                  Error("REST: request " + std::to_string(request_id) + " does not belong to collection " +
                        std::to_string(collection_id)));
  }
  Result<api::HttpRequestDto> request = deps_.requests->GetRequestDTO(call.ctx, request_id);
  if (!request) return failed("REST: build request DTO failed", Wrap("REST: build request DTO", request.error()));
  if (deps_.context_store) {
    if (std::optional<vars::Variables> now = deps_.context_store->GetContextMap(scenario)) {
      std::optional<engine::TextVariables> texts = engine::VariablesToStringMap(&*now);
      if (Status put = engine::ApplyPercentBracesToHTTPRequest(&*request, texts ? &*texts : nullptr); !put) {
        return failed("REST: run variables failed", Wrap("REST", put.error()));
      }
    }
  }
  Result<api::HttpResponseDto> answer = deps_.requests->SendRequest(call.ctx, *request);
  if (!answer) return failed("REST: SendRequest failed", Wrap("REST: send", answer.error()), request->url.value_or(""));
  if (answer->status && *answer->status >= 400) {
    return failed("", Error("REST: HTTP status " + std::to_string(*answer->status)));
  }
  if (deps_.context_store) {
    vars::Variables bound = RestResponseBindings(props->bindingRules, props->headersBindingRules, *answer);
    if (!bound.empty()) deps_.context_store->MergeVariables(scenario, bound);
  }
  log.Info("REST step finished", {log::F("scenarioId", scenario), log::F("node", uuid)});
  return 0;
}

// Without a request service the step exists and says so.
StepKind RestKind() {
  return {api::BpmnNodeType::kRest, "REST task executor is not configured",
          [](const StepServices& s) -> std::shared_ptr<const engine::TaskExecutor> {
            return std::make_shared<const RestExecutor>(RestExecutor::Deps{.requests = s.requests,
                                                                           .collection_of = s.request_collection,
                                                                           .context_store = s.context_store,
                                                                           .logger = s.logger});
          }};
}

}  // namespace zevu::workflow::steps
