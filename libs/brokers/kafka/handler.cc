#include "libs/brokers/kafka/handler.h"

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/errors.h"

namespace zevu::kafka {

Handler::Handler(std::shared_ptr<Service> service, log::Logger logger, CompanionServices companions)
    : service_(std::move(service)), logger_(std::move(logger)), companions_(std::move(companions)) {}

Error Handler::Map(const Error& err, const apierror::Details& details) const {
  return KafkaHTTPError(&logger_, err, details);
}

}  // namespace zevu::kafka
