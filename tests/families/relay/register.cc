#include "tests/families/relay/register.h"

#include <memory>

#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "tests/families/relay/relay.h"

namespace zevu::relay {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "relay")});
  auto queues = std::make_shared<Queues>();
  w.adapters.Register(std::make_shared<Adapter>(queues, logger));
  w.steps.Register(std::make_shared<Steps>(queues));
  w.catalogue.FileTemplateVariant("RELAY", R"({"payload":"","type":"RELAY"})");
  w.catalogue.FileMessageActions({"SEND_RELAY_MESSAGE"});
  return {};
}

}  // namespace zevu::relay
