// Inside the drivers library only: the driver plug-in as the host declares
// it, and the step from a started plug-in child to a Process, kept apart
// from the manager so that gRPC stays in process.cc.
#pragma once

#include <memory>

#include "contracts/driver/manifest.h"
#include "libs/common/base/error.h"

namespace zevu::plugin {
class Client;
class GrpcPlugin;
}  // namespace zevu::plugin

namespace zevu::drivers {

class Process;

// "zevu.driver": its client side wraps the connection in a DriverService
// client; the host serves nothing.
std::shared_ptr<plugin::GrpcPlugin> NewDriverPlugin();

// Dispenses the driver plug-in from the started `client` and makes the
// Process over it; on failure the child is killed ("dispense driver plugin
// %q: ...", "driver plugin %q returned unexpected client %T").
Result<std::shared_ptr<Process>> DispenseProcess(const driver::manifest::DriverEntry& entry,
                                                 std::unique_ptr<plugin::Client> client);

}  // namespace zevu::drivers
