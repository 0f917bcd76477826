// The NATS family's handler: its area of the generated interface over the
// services. Required path values are tested first; every failure leaves
// through the family's mapping (errors.h) with the operation's naming
// values as details.
#pragma once

#include <memory>

#include "api/gen/nats/operations.h"
#include "api/gen/nats/types.h"
#include "libs/brokers/nats/consumers.h"
#include "libs/brokers/nats/messages.h"
#include "libs/brokers/nats/service.h"
#include "libs/brokers/nats/streams.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/log/log.h"

namespace zevu::core::brokers {
// A forward declaration is enough because the header only holds a shared_ptr to Auditor. Code that
// creates one or calls into it needs the full type.
class Auditor;
}

namespace zevu::nats {

// Each operation of the generated interface is an override here, so a signature that drifts from
// the generated one fails to compile instead of silently adding a new method. The object's only
// data member is the Parts it was built from, and the work itself belongs to the services held
// there.
class Handler final : public api::NatsOperations {
 public:
  // Collaborators travel as one aggregate, so a caller can name the ones it sets and a new one
  // does not change the constructor's signature. Every pointer starts out null and the handler
  // shares ownership of whatever it is given.
  struct Parts {
    std::shared_ptr<Service> service{};
    std::shared_ptr<Streams> streams{};
    std::shared_ptr<Consumers> consumers{};
    std::shared_ptr<Messages> messages{};
    std::shared_ptr<core::brokers::Auditor> auditor{};  // none: nothing audited
    log::Logger logger{};
  };
  // Takes the parts by value, so a caller may hand over its pointers with a move or keep its own
  // copies.
  explicit Handler(Parts parts);

  // This and the operations below take the request by value, which leaves the body free to move
  // fields out of it, and report failure through the Result rather than by exception.
  Result<api::GetNatsBrokerConfigResponseObject> GetNatsBrokerConfig(
      Context& ctx, api::GetNatsBrokerConfigRequestObject request) override;
  Result<api::GetNatsBrokerReviewResponseObject> GetNatsBrokerReview(
      Context& ctx, api::GetNatsBrokerReviewRequestObject request) override;
  Result<api::GetAllNatsConsumersResponseObject> GetAllNatsConsumers(
      Context& ctx, api::GetAllNatsConsumersRequestObject request) override;
  Result<api::CreateNatsConsumerResponseObject> CreateNatsConsumer(
      Context& ctx, api::CreateNatsConsumerRequestObject request) override;
  Result<api::GetNatsConsumersResponseObject> GetNatsConsumers(Context& ctx,
                                                               api::GetNatsConsumersRequestObject request) override;
  Result<api::DeleteNatsConsumerResponseObject> DeleteNatsConsumer(
      Context& ctx, api::DeleteNatsConsumerRequestObject request) override;
  Result<api::GetNatsMessagesResponseObject> GetNatsMessages(Context& ctx,
                                                             api::GetNatsMessagesRequestObject request) override;
  Result<api::GetAllNatsMessagesResponseObject> GetAllNatsMessages(
      Context& ctx, api::GetAllNatsMessagesRequestObject request) override;
  Result<api::GetNatsMessageResponseObject> GetNatsMessage(Context& ctx,
                                                           api::GetNatsMessageRequestObject request) override;
  Result<api::SendNatsMessageResponseObject> SendNatsMessage(Context& ctx,
                                                             api::SendNatsMessageRequestObject request) override;
  Result<api::GetNatsStreamResponseObject> GetNatsStream(Context& ctx,
                                                         api::GetNatsStreamRequestObject request) override;
  Result<api::GetNatsStreamsResponseObject> GetNatsStreams(Context& ctx,
                                                           api::GetNatsStreamsRequestObject request) override;
  Result<api::CreateNatsStreamResponseObject> CreateNatsStream(Context& ctx,
                                                               api::CreateNatsStreamRequestObject request) override;
  Result<api::DeleteNatsStreamResponseObject> DeleteNatsStream(Context& ctx,
                                                               api::DeleteNatsStreamRequestObject request) override;
  Result<api::PurgeNatsStreamResponseObject> PurgeNatsStream(Context& ctx,
                                                             api::PurgeNatsStreamRequestObject request) override;
  Result<api::UpdateNatsStreamResponseObject> UpdateNatsStream(Context& ctx,
                                                               api::UpdateNatsStreamRequestObject request) override;

 private:
  // Returns the bare unexpected rather than a Result of one response type, so operations with
  // different response objects can all return it directly. It is const and leaves the parts
  // untouched.
  std::unexpected<Error> Failed(const Error& err, apierror::Details details) const;

  // Held for the handler's whole life, which keeps the shared services alive as long as the
  // handler is.
  Parts p_;
};

}  // namespace zevu::nats
