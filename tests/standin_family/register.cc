#include "tests/standin_family/register.h"

#include <memory>

#include "api/gen/operations.h"
#include "libs/common/log/log.h"
#include "libs/core/registry.h"
#include "tests/standin_family/adapter.h"
#include "tests/standin_family/client.h"
#include "tests/standin_family/handler.h"
#include "tests/standin_family/lookup.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {

Status RegisterStandin(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "standin")});
  auto service = std::make_shared<Service>(NewLoopbackClient(), logger);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  w.operations.set_lookup(std::make_shared<LookupHandler>(std::make_shared<Handler>(service, logger)));
  return {};
}

}  // namespace zevu::standin
