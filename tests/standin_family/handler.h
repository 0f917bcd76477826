// The stand-in family's handler: its area's operations over the service.
// Every failure leaves through the family's ErrorMap, bound once when the
// handler is made (errors.h holds the table).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/log/log.h"
#include "libs/core/error_map.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {

class Handler {
 public:
  Handler(std::shared_ptr<Service> service, log::Logger logger);

  // The queues of one broker; "queue name is required" style failures and
  // a missing broker leave as catalogue errors, anything else as
  // SOMETHING_WENT_WRONG.
  Result<std::vector<core::Queue>> GetQueues(const Context& ctx, const std::string& broker) const;
  // One queue by name.
  Result<core::Queue> GetQueue(const Context& ctx, const std::string& broker, const std::string& queue) const;

 private:
  std::shared_ptr<Service> service_;
  core::ErrorMap errors_;
};

}  // namespace zevu::standin
