/*
 * Moves every service record of the one Deps into the handler, and turns a failure into its HTTP
 * answer by passing it, with the handler's own logger, to KafkaHTTPError.
 */
#include "libs/brokers/kafka/handler.h"

#include <utility>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/errors.h"

namespace zevu::kafka {

Handler::Handler(Deps deps)
    : service_(std::move(deps.service)),
      logger_(std::move(deps.logger)),
      companions_(std::move(deps.companions)),
      groups_(std::move(deps.groups)),
      messages_(std::move(deps.messages)),
      nodes_(std::move(deps.nodes)) {}

Error Handler::Map(const Error& err, const apierror::Details& details) const {
  return KafkaHTTPError(&logger_, err, details);
}

}  // namespace zevu::kafka
