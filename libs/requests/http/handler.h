// The request sends of the interface: POST /core/api/requests/send and
// /core/api/requests/send/multiple run the body's request through the
// pipeline. The stored requests' handler (libs/requests/collections) serves
// the two operations and hands them here once it has filled the masked
// credentials.
//
// Failures: no body, or one that is no HTTP request: VALIDATION_ERROR
// "invalid request body" {"field": "body"}; a failed send:
// REQUEST_SEND_ERROR with its cause ({"requestId": id} when the body has a
// non-zero id); a stored request not found: REQUEST_NOT_FOUND; too many
// iterations: VALIDATION_ERROR {"field": "iterations"}; anything else is
// logged ("rest requests handler error") and answered
// SOMETHING_WENT_WRONG. Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "api/gen/requests/fwd.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"

namespace zevu::http_run {

class RequestService;

class SendOperations {
 public:
  SendOperations(std::shared_ptr<RequestService> service, log::Logger logger);

  Result<api::SendRequestResponseObject> SendRequest(Context& ctx, api::SendRequestRequestObject request);
  Result<api::SendRequestMultipleResponseObject> SendRequestMultiple(Context& ctx,
                                                                     api::SendRequestMultipleRequestObject request);

 private:
  Error MapError(const Error& err, int64_t request_id) const;

  std::shared_ptr<RequestService> service_;
  log::Logger logger_;
};

}  // namespace zevu::http_run
