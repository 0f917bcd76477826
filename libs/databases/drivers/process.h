// One running driver plug-in: thin wrappers over the contract's calls that
// turn an error carried in an answer into a DriverError (see
// driver_error.h). A failed call (the program died, the deadline passed, a
// gRPC status) comes back as it is, without an answer. Every call carries
// the caller's context: its deadline, and its cancellation.
//
// Calls on one process are not serialised: several connections, and
// several calls on one connection, may use it at once from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "contracts/driver/manifest.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "zevu/driver/v1/driver.pb.h"

namespace zevu::plugin {
class Client;
}

namespace zevu::drivers {

namespace pb = ::zevu::driver::v1;
using driver::manifest::DriverEntry;

class Process {
 public:
  struct Impl;
  Process(std::string key, DriverEntry driver, std::unique_ptr<plugin::Client> client, std::unique_ptr<Impl> impl);
  ~Process();  // stops the child

  const std::string& DriverKey() const { return key_; }
  const DriverEntry& Driver() const { return driver_; }

  Result<pb::DriverInfoResponse> DriverInfo(const Context& ctx);
  Result<pb::HealthCheckResponse> HealthCheck(const Context& ctx);
  Status Connect(const Context& ctx, std::string_view connection_id, std::string_view dsn);
  Status Disconnect(const Context& ctx, std::string_view connection_id);
  Status Ping(const Context& ctx, std::string_view connection_id);
  // operation_id: a new random UUID when empty; fetch_size: 200 when 0.
  Result<pb::OpenQueryResponse> OpenQuery(const Context& ctx, pb::OpenQueryRequest request);
  // fetch_size: 200 when 0.
  Result<pb::FetchRowsResponse> FetchRows(const Context& ctx, pb::FetchRowsRequest request);
  // The same into `out`, which may live on the caller's arena (its rows
  // are then made there, with no allocation of their own).
  Status OpenQueryInto(const Context& ctx, pb::OpenQueryRequest request, pb::OpenQueryResponse* out);
  Status FetchRowsInto(const Context& ctx, pb::FetchRowsRequest request, pb::FetchRowsResponse* out);
  // The same answer as it came over the wire (its rows still encoded, for
  // the caller to read as it goes); a driver error it carries is returned
  // as for FetchRows.
  Status FetchRowsWire(const Context& ctx, pb::FetchRowsRequest request, std::string* wire);
  Status CloseResultSet(const Context& ctx, std::string_view result_set_id);
  // operation_id: a new random UUID when empty.
  Result<pb::ExecResponse> Exec(const Context& ctx, pb::ExecRequest request);
  Status Cancel(const Context& ctx, std::string_view operation_id, std::string_view result_set_id);

  // DriverInfo against the entry, then HealthCheck.
  Status Validate(const Context& ctx);
  // Kills the child once; later calls do nothing. Safe from any thread.
  void Stop();
  // Whether the child has ended.
  bool Exited() const;
  int pid() const;

 private:
  std::string key_;
  DriverEntry driver_;
  std::unique_ptr<plugin::Client> client_;
  std::unique_ptr<Impl> impl_;
};

// The reported driver against its manifest entry (database type, driver
// name, module, version and file name where the entry has them, byte for
// byte; aliases as normalised sets).
Status ValidateDriverInfo(const pb::DriverInfoResponse* info, const DriverEntry& entry);

}  // namespace zevu::drivers
