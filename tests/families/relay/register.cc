/*
 * Files the relay family's mapping, adapter, steps, template variant and message action with the
 * shared wiring.
 */
#include "tests/families/relay/register.h"

#include <memory>

#include "libs/core/brokers/mapping.h"
#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "tests/families/relay/relay.h"

namespace zevu::relay {

Status Register(core::Wiring& w) {
  log::Logger logger = w.logger.With({log::F("family", "relay")});
  w.mappings.File(NewMapping());
  // The adapter and the steps must share this one object, or queues filled by Send would not be
  // listed by GetAllQueues.
  auto queues = std::make_shared<Queues>();
  w.adapters.Register(std::make_shared<Adapter>(queues, NewRelayBrokerStorage(), logger));
  w.steps.Register(std::make_shared<Steps>(queues));
  w.catalogue.FileTemplateVariant("RELAY", R"({"payload":"","type":"RELAY"})");
  w.catalogue.FileMessageActions({"SEND_RELAY_MESSAGE"});
  return {};
}

}  // namespace zevu::relay
