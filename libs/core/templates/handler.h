// The interface's templates area over the template service.
//
// Inputs are checked before the service is called: an empty "templateName"
// or "brokerType" is VALIDATION_ERROR with {"field": …}. A template the
// caller does not see answers like a missing one: TEMPLATE_HEADER_NOT_FOUND
// with the id (TEMPLATE_NOT_FOUND for id 0); an update or share by someone
// who is not the author is NOT_ALLOWED; anything else is logged
// ("templates handler error") and answered SOMETHING_WENT_WRONG. A success
// that changes templates is audited. Safe from any thread.
#pragma once

#include <memory>

#include "api/gen/templates/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "libs/core/templates/service.h"

namespace zevu::core::brokers {
class Auditor;
}

namespace zevu::core::templates {

class Handler final : public api::TemplatesOperations {
 public:
  Handler(std::shared_ptr<const Service> service, std::shared_ptr<brokers::Auditor> auditor, log::Logger logger);

  Result<api::GetAllTemplateHeadersResponseObject> GetAllTemplateHeaders(
      Context& ctx, api::GetAllTemplateHeadersRequestObject request) override;
  Result<api::CopyTemplateResponseObject> CopyTemplate(Context& ctx, api::CopyTemplateRequestObject request) override;
  Result<api::GetAllTemplatedQueuesResponseObject> GetAllTemplatedQueues(
      Context& ctx, api::GetAllTemplatedQueuesRequestObject request) override;
  Result<api::ShareTemplateResponseObject> ShareTemplate(Context& ctx,
                                                         api::ShareTemplateRequestObject request) override;
  Result<api::GetTemplateHeadersResponseObject> GetTemplateHeaders(
      Context& ctx, api::GetTemplateHeadersRequestObject request) override;
  Result<api::AddTemplateResponseObject> AddTemplate(Context& ctx, api::AddTemplateRequestObject request) override;
  Result<api::DeleteTemplateResponseObject> DeleteTemplate(Context& ctx,
                                                           api::DeleteTemplateRequestObject request) override;
  Result<api::GetTemplateResponseObject> GetTemplate(Context& ctx, api::GetTemplateRequestObject request) override;
  Result<api::UpdateTemplateResponseObject> UpdateTemplate(Context& ctx,
                                                           api::UpdateTemplateRequestObject request) override;

 private:
  Error Map(const Error& err, apierror::Details details = {}) const;
  void Audit(const Context& ctx, std::string_view code, std::map<std::string, std::string> args) const;

  std::shared_ptr<const Service> service_;
  std::shared_ptr<brokers::Auditor> auditor_;
  log::Logger logger_;
  ErrorMap errors_;
};

}  // namespace zevu::core::templates
