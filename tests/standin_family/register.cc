#include "tests/standin_family/register.h"

#include <memory>

#include "libs/common/log/log.h"
#include "libs/core/registry.h"
#include "tests/standin_family/adapter.h"
#include "tests/standin_family/client.h"
#include "tests/standin_family/service.h"

namespace zevu::standin {

Status RegisterStandin(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "standin")});
  auto service = std::make_shared<Service>(NewLoopbackClient(), logger);
  w.adapters.Register(std::make_shared<Adapter>(service, logger));
  // The handler goes into the interface's area slot once Wiring carries
  // them; until then the family is reached through its adapter only.
  return {};
}

}  // namespace zevu::standin
