// The driver manager: one plug-in process per driver key, started on first
// use and kept for every connection of that driver, and the table of open
// connections (connection id -> driver key).
//
// Start proves that the started program is the driver the manifest
// describes (DriverInfo against the entry, then HealthCheck) before anyone
// uses it. A process found ended when it is next looked up (Start,
// ProcessForConnection) is dropped with its connections and started again
// on the next use; a call that was running on it fails with the
// transport's error.
//
// Thread-safe. The lock is never held while a program starts, while a
// contract call runs or while a process is killed; two first uses of one
// driver may both launch a program, and the later one stops its own and
// returns the first.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/databases/drivers/registry.h"

namespace zevu::drivers {

class Process;

inline constexpr std::chrono::milliseconds kDefaultStartupTimeout{15000};

class Manager {
 public:
  // `log` gets the plug-ins' output and the host's own lines.
  Manager(std::shared_ptr<const Registry> registry, std::shared_ptr<BinaryResolver> resolver, log::Logger log);
  ~Manager();  // stops what still runs
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Zero and negative values are ignored.
  void SetStartupTimeout(std::chrono::milliseconds d);
  std::chrono::milliseconds StartupTimeout() const;

  // The running process of the driver that `driver_name` (key, database
  // type or alias) designates, started when needed.
  Result<std::shared_ptr<Process>> Start(const Context& ctx, std::string_view driver_name);

  // A new connection under a fresh random UUID; returns the id.
  Result<std::string> Connect(const Context& ctx, std::string_view driver_name, std::string_view dsn);
  // Opens the connection `connection_id` on the driver's process and records
  // it (replacing an earlier record of the id).
  Status ConnectWithID(const Context& ctx, std::string_view driver_name, std::string_view dsn,
                       std::string_view connection_id);
  // "unknown connection %q", "driver process %q is not running".
  Result<std::shared_ptr<Process>> ProcessForConnection(std::string_view connection_id) const;
  // Disconnects on the driver; the record goes whatever the driver says.
  Status Disconnect(const Context& ctx, std::string_view connection_id);

  // Stops the process of `key` (normalised, no alias look-up) and forgets
  // its connections.
  void Stop(std::string_view key);
  // Stops `process` and forgets its connections when it is still the
  // driver's registered process (a call on it got no answer: the program is
  // gone or its channel broke); the next use starts the driver again.
  void Retire(const std::shared_ptr<Process>& process);
  // Stops every process and empties both tables; the manager stays usable.
  void StopAll();

  const std::shared_ptr<const Registry>& registry() const { return registry_; }

 private:
  std::shared_ptr<const Registry> registry_;
  std::shared_ptr<BinaryResolver> resolver_;
  log::Logger log_;
  mutable std::mutex mu_;
  std::chrono::milliseconds startup_timeout_ = kDefaultStartupTimeout;
  std::map<std::string, std::shared_ptr<Process>, std::less<>> processes_;
  std::map<std::string, std::string, std::less<>> connections_;
};

// A random UUID in its 36-character text form.
std::string NewUUID();

}  // namespace zevu::drivers
