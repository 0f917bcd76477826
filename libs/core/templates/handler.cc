/*
 * Serves the template endpoints: a handler checks the request, calls the Service and wraps the
 * result in the generated 200 response. Refusals built by ValidationError are HTTP errors already
 * and go out directly, while errors from the service or from decoding a stored template pass
 * through Map with the request's id or names as details. Add, update, delete, share and copy also
 * write an audit entry, and only once the service has succeeded. The handler keeps nothing between
 * requests.
 */
#include "libs/core/templates/handler.h"

#include <utility>

#include "api/gen/templates/types.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/errors/codes/templates.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/ActionEnum.h"
#include "libs/common/model/param_types.h"
#include "libs/core/brokers/handler.h"

namespace zevu::core::templates {
namespace {

// Holds only what translates one to one. Template-not-found is absent because Map chooses between
// two codes for it, depending on the details.
constexpr ErrorMap::Entry kTemplateErrors[] = {
    {&kErrNotAllowed, apierror::kNotAllowed},
};

Error ValidationError(std::string_view field, std::string_view text) {
  return apierror::ToHTTPError(
      apierror::New(apierror::kValidationError, {text}, {}, 0, apierror::Details{{"field", std::string(field)}}));
}

Error InvalidBody() { return ValidationError("body", "invalid request body"); }

apierror::Details IDDetails(int64_t id) {
  // Without an id, Map answers a missing template with the general kTemplateNotFound. An id of 7
  // gives {"id", 7} and so kTemplateHeaderNotFound naming 7.
  if (id == 0) return {};
  return {{"id", id}};
}

Result<api::TemplateDto> ToAPITemplateDto(const TemplateDtoRaw& raw) {
  api::TemplateDto out;
  out.creationDate = raw.CreationDate;
  out.name = raw.Name;
  out.queue = raw.Queue;
  // The template is kept as JSON text. When there is none, template_ stays unset, since decoding
  // nothing would fail the whole request.
  if (!raw.Template.empty()) {
    api::MessageTemplate t;
    ZEVU_RETURN_IF_ERROR(json::Decode(raw.Template, t));
    out.template_ = std::move(t);
  }
  return out;
}

std::string RecipientLogins(const std::optional<api::ShareWithUsersDto>& share) {
  std::string out;
  if (!share || !share->userDtos) return out;
  for (const auto& u : *share->userDtos) {
    if (!u.login || u.login->empty()) continue;
    // Tests the text built so far and not the position, so a skipped first user leaves no leading
    // comma: no login, "ann", "bob" gives "ann,bob".
    if (!out.empty()) out += ",";
    out += *u.login;
  }
  return out;
}

std::string Text(const std::optional<std::string>& s) { return s.value_or(""); }

// A parameter of a kind the parameter service does not know is refused
// before the template is stored (`prefix` leads the field's name).
std::optional<Error> UnknownParams(const api::MessageTemplate& t, const std::string& prefix) {
  // Only the first unknown kind is reported, with params looked at before paramsV1. The prefix is
  // empty when the body is the template itself and "template." when it is nested in an update.
  auto bad = api::UnknownParamType(t.params, prefix + "params");
  if (!bad) bad = api::UnknownParamType(t.paramsV1, prefix + "paramsV1");
  if (!bad) return std::nullopt;
  return ValidationError(bad->field, bad->message);
}

// The template's queue is shown and sent by its broker and queue types:
// values outside them are refused before anything is stored.
std::optional<Error> UnknownQueueKinds(const std::optional<api::Queue>& queue) {
  if (!queue) return std::nullopt;
  // Absent fields pass; only a value that is present and not valid is refused.
  if (queue->brokerType && !queue->brokerType->Valid()) return ValidationError("queue.brokerType", "invalid broker type");
  if (queue->type && !queue->type->Valid()) return ValidationError("queue.type", "invalid queue type");
  return std::nullopt;
}

}  // namespace

// The logger is copied into logger_ and not moved, because errors_ is built from the same
// parameter afterwards.
Handler::Handler(std::shared_ptr<const Service> service, std::shared_ptr<brokers::Auditor> auditor, log::Logger logger)
    : service_(std::move(service)),
      auditor_(std::move(auditor)),
      logger_(logger),
      errors_("templates handler error", kTemplateErrors, logger) {}

Error Handler::Map(const Error& err, apierror::Details details) const {
  // An error that already carries an HTTP or API form skips the template rules and goes straight
  // to errors_.
  if (!http::AsHTTPError(err) && !apierror::FromError(err)) {
    if (err.Is(kErrTemplateNotFound)) {
      if (auto it = details.find("id"); it != details.end()) {
        // The id must have been stored as int64_t: std::get throws on any other alternative of the
        // variant.
        int64_t id = std::get<int64_t>(it->second);
        return apierror::ToHTTPError(apierror::New(apierror::kTemplateHeaderNotFound, {id}, {}, 0, details));
      }
      return apierror::ToHTTPError(apierror::New(apierror::kTemplateNotFound, {}, {}, 0, details));
    }
    if (err.Is(kErrBrokerTypeRequired)) return ValidationError("brokerType", "brokerType is required");
  }
  return errors_.Map(err, std::move(details));
}

void Handler::Audit(const Context& ctx, std::string_view code, std::map<std::string, std::string> args) const {
  // The auditor may be null; the action then goes through without an entry.
  if (auditor_) auditor_->DoAudit(ctx, code, args);
}

Result<api::GetAllTemplateHeadersResponseObject> Handler::GetAllTemplateHeaders(
    Context& ctx, api::GetAllTemplateHeadersRequestObject request) {
  auto list = service_->SearchTemplateHeaders(ctx, request.Params.Search.value_or(""));
  if (!list) return Fail(Map(list.error()));
  return api::GetAllTemplateHeaders200JSONResponse{std::move(*list)};
}

Result<api::GetAllTemplatedQueuesResponseObject> Handler::GetAllTemplatedQueues(
    Context& ctx, api::GetAllTemplatedQueuesRequestObject) {
  auto queues = service_->GetAllTemplatedQueues(ctx);
  if (!queues) return Fail(Map(queues.error()));
  return api::GetAllTemplatedQueues200JSONResponse{std::move(*queues)};
}

Result<api::GetTemplateHeadersResponseObject> Handler::GetTemplateHeaders(
    Context& ctx, api::GetTemplateHeadersRequestObject request) {
  const auto& p = request.Params;
  if (p.BrokerType.str().empty()) return Fail(ValidationError("brokerType", "brokerType is required"));
  auto list = service_->GetTemplateHeaders(ctx, request.BrokerName, p.BrokerType.str(), request.QueueName,
                                           p.QueueParent.value_or(""), p.ShowInternal.value_or(false));
  if (!list) {
    // These details hold no id, so a missing template is reported here with the general code.
    return Fail(Map(list.error(), {{"brokerName", request.BrokerName}, {"queueName", request.QueueName}}));
  }
  return api::GetTemplateHeaders200JSONResponse{std::move(*list)};
}

Result<api::AddTemplateResponseObject> Handler::AddTemplate(Context& ctx, api::AddTemplateRequestObject request) {
  const auto& p = request.Params;
  if (p.TemplateName.empty()) return Fail(ValidationError("templateName", "templateName is required"));
  // Emptiness is tested before Valid so that a missing type and an unknown one get different
  // messages.
  if (p.BrokerType.str().empty()) return Fail(ValidationError("brokerType", "brokerType is required"));
  if (!p.BrokerType.Valid()) return Fail(ValidationError("brokerType", "invalid broker type"));
  std::string body;
  if (request.Body) {
    // Parameter kinds are checked before the service is called, so a refused template is never
    // stored.
    if (auto refused = UnknownParams(*request.Body, "")) return Fail(*refused);
    auto text = request.Body->MarshalJSON();
    if (!text) return Fail(ValidationError("template", "invalid template body"));
    body = std::move(*text);
  }
  auto h = service_->AddTemplate(ctx, request.BrokerName, request.QueueName, p.BrokerType.str(), p.TemplateName,
                                 p.Parent.value_or(""), p.Internal.value_or(false), body);
  if (!h) {
    return Fail(
        Map(h.error(),
            {{"brokerName", request.BrokerName}, {"queueName", request.QueueName}, {"templateName", p.TemplateName}}));
  }
  // Uses the name in the returned header, not the one requested. It has to run before the header
  // is moved into the response.
  Audit(ctx, api::ActionEnum::kCreateTemplate,
        {{"brokerName", request.BrokerName}, {"queueName", request.QueueName}, {"templateName", Text(h->name)}});
  return api::AddTemplate200JSONResponse{std::move(*h)};
}

Result<api::GetTemplateResponseObject> Handler::GetTemplate(Context& ctx, api::GetTemplateRequestObject request) {
  auto raw = service_->GetVisibleTemplate(ctx, request.Id);
  if (!raw) {
    logger_.Error("failed to get template", {log::Err(raw.error())});
    return Fail(Map(raw.error(), IDDetails(request.Id)));
  }
  auto dto = ToAPITemplateDto(*raw);
  if (!dto) {
    logger_.Error("failed to map template to DTO", {log::Err(dto.error())});
    return Fail(Map(dto.error(), IDDetails(request.Id)));
  }
  return api::GetTemplate200JSONResponse{std::move(*dto)};
}

Result<api::UpdateTemplateResponseObject> Handler::UpdateTemplate(Context& ctx,
                                                                  api::UpdateTemplateRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  // The checks on the queue and the parameters come before the service call, so a refused update
  // changes nothing.
  if (auto refused = UnknownQueueKinds(request.Body->queue)) return Fail(*refused);
  // Name and queue are handed over as optionals, so the service can tell a field left out from one
  // that was set.
  UpdateTemplateRequest update{.Name = request.Body->name, .Queue = request.Body->queue, .Template = {}};
  if (request.Body->template_) {
    if (auto refused = UnknownParams(*request.Body->template_, "template.")) return Fail(*refused);
    auto text = request.Body->template_->MarshalJSON();
    if (!text) return Fail(ValidationError("template", "invalid template body"));
    update.Template = std::move(*text);
  }
  auto raw = service_->UpdateTemplate(ctx, request.Id, update);
  if (!raw) {
    logger_.Error("failed to update template", {log::Err(raw.error())});
    return Fail(Map(raw.error(), IDDetails(request.Id)));
  }
  // Written before the stored template is decoded: the update has already taken place, so it is
  // recorded even if building the response fails below.
  Audit(ctx, api::ActionEnum::kUpdateTemplate,
        {{"brokerName", raw->Queue ? Text(raw->Queue->brokerName) : ""},
         {"queueName", raw->Queue ? Text(raw->Queue->name) : ""},
         {"templateName", Text(raw->Name)}});
  auto dto = ToAPITemplateDto(*raw);
  if (!dto) {
    logger_.Error("failed to map template to DTO", {log::Err(dto.error())});
    return Fail(Map(dto.error(), IDDetails(request.Id)));
  }
  return api::UpdateTemplate200JSONResponse{std::move(*dto)};
}

Result<api::DeleteTemplateResponseObject> Handler::DeleteTemplate(Context& ctx,
                                                                  api::DeleteTemplateRequestObject request) {
  // Read first because the audit entry needs the broker, queue and template names, which cannot be
  // looked up once the template is gone.
  auto raw = service_->GetTemplate(ctx, request.Id);
  if (!raw) {
    logger_.Error("failed to get template before delete", {log::Err(raw.error())});
    return Fail(Map(raw.error(), IDDetails(request.Id)));
  }
  if (auto st = service_->DeleteTemplate(ctx, request.Id); !st) {
    logger_.Error("failed to delete template", {log::Err(st.error())});
    return Fail(Map(st.error(), IDDetails(request.Id)));
  }
  Audit(ctx, api::ActionEnum::kDeleteTemplate,
        {{"brokerName", raw->Queue ? Text(raw->Queue->brokerName) : ""},
         {"queueName", raw->Queue ? Text(raw->Queue->name) : ""},
         {"templateName", Text(raw->Name)}});
  return api::DeleteTemplate200Response{};
}

Result<api::ShareTemplateResponseObject> Handler::ShareTemplate(Context& ctx, api::ShareTemplateRequestObject request) {
  if (!request.Body) return Fail(InvalidBody());
  // Fetched for the audit entry, which takes its broker, queue and name from here and the
  // recipients from the request. A missing template also ends the call at this point, before
  // anything is shared.
  auto raw = service_->GetTemplate(ctx, request.Id);
  if (!raw) return Fail(Map(raw.error(), IDDetails(request.Id)));
  auto h = service_->ShareTemplate(ctx, request.Id, *request.Body);
  if (!h) return Fail(Map(h.error(), IDDetails(request.Id)));
  Audit(ctx, api::ActionEnum::kShareTemplate,
        {{"brokerName", raw->Queue ? Text(raw->Queue->brokerName) : ""},
         {"queueName", raw->Queue ? Text(raw->Queue->name) : ""},
         {"templateName", Text(raw->Name)},
         {"recipientLogins", RecipientLogins(request.Body)}});
  return api::ShareTemplate200JSONResponse{std::move(*h)};
}

Result<api::CopyTemplateResponseObject> Handler::CopyTemplate(Context& ctx, api::CopyTemplateRequestObject request) {
  const auto& p = request.Params;
  // One error covers the three names and lists them all under "fields", whichever of them is
  // missing.
  if (p.TemplateName.empty() || p.BrokerName.empty() || p.QueueName.empty()) {
    return Fail(apierror::ToHTTPError(apierror::New(
        apierror::kValidationError, {std::string("templateName, brokerName, queueName are required")}, {}, 0,
        apierror::Details{{"fields", apierror::RawJSON{R"(["templateName","brokerName","queueName"])"}}})));
  }
  if (p.BrokerType.str().empty()) return Fail(ValidationError("brokerType", "brokerType is required"));
  if (!p.BrokerType.Valid()) return Fail(ValidationError("brokerType", "invalid broker type"));
  auto h = service_->CopyTemplate(ctx, request.Id, p.TemplateName, p.BrokerName, p.QueueName, p.BrokerType.str(),
                                  p.Parent.value_or(""));
  if (!h) {
    // The id is the source template's. It is passed even when it is 0, so a missing source is
    // always reported with its id, unlike in the calls that use IDDetails.
    return Fail(Map(h.error(), {{"id", request.Id},
                                {"templateName", p.TemplateName},
                                {"brokerName", p.BrokerName},
                                {"queueName", p.QueueName}}));
  }
  // Records where the copy went, with the name from the new header; the source is not part of the
  // entry.
  Audit(ctx, api::ActionEnum::kCopyTemplate,
        {{"brokerName", p.BrokerName}, {"queueName", p.QueueName}, {"templateName", Text(h->name)}});
  return api::CopyTemplate200JSONResponse{std::move(*h)};
}

}  // namespace zevu::core::templates
