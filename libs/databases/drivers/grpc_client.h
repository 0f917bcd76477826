// Inside the drivers library only: the gRPC side of a Process and the
// host's declaration of the driver plug-in.
#pragma once

#include <memory>

#include "libs/databases/drivers/process.h"
#include "libs/databases/plugin/plugin.h"
#include "zevu/driver/v1/driver.grpc.pb.h"

namespace zevu::drivers {

using DriverServiceClient = pb::DriverService::StubInterface;

struct Process::Impl {
  std::shared_ptr<DriverServiceClient> service;
  // The connection under `service`, for calls whose answers are read as
  // they came (FetchRowsWire).
  std::shared_ptr<grpc::Channel> channel;
};

// What the driver plug-in's client side gives: the service client and its
// connection.
struct DriverClients {
  std::shared_ptr<DriverServiceClient> service;
  std::shared_ptr<grpc::Channel> channel;
};

// The driver plug-in as the host declares it: its client side wraps the
// connection in a DriverService client; the host serves nothing.
class DriverPlugin : public plugin::GrpcPlugin {
 public:
  Result<std::any> GrpcClient(const std::shared_ptr<grpc::Channel>& channel) override;
  Status GrpcServer(grpc::ServerBuilder& builder) override;
};

}  // namespace zevu::drivers
