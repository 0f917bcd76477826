/*
 * Turns a driver name into a running plug-in process, and a connection id into the process that
 * serves it. Start resolves the name, reuses or launches the program, validates it and only then
 * registers it; Connect and ConnectWithID go through Start and record the id once the driver has
 * accepted it. Later calls go from id to driver key to process. Both tables share one mutex, and
 * each path that removes a process stops it after releasing the lock, so a slow shutdown does not
 * block other callers.
 */
#include "libs/databases/drivers/manager.h"

#include <cxxabi.h>
#include <openssl/rand.h>

#include "contracts/driver/catalog.h"
#include "contracts/driver/handshake.h"
#include "libs/common/base/quote.h"
#include "libs/databases/drivers/driver_error.h"
#include "libs/databases/drivers/host_plugin.h"
#include "libs/databases/drivers/log_lines.h"
#include "libs/databases/drivers/process.h"
#include "libs/databases/plugin/plugin.h"

namespace zevu::drivers {
namespace {

using driver::catalog::Normalize;

}  // namespace

std::string NewUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  // Marks the UUID as version 4 by forcing the high half of byte 6: 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the two top bits to 10, the RFC variant: 0x12 becomes 0x92.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 group the digits 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

Manager::Manager(std::shared_ptr<const Registry> registry, std::shared_ptr<BinaryResolver> resolver, log::Logger log)
    : registry_(std::move(registry)), resolver_(std::move(resolver)), log_(std::move(log)) {}

Manager::~Manager() { StopAll(); }

void Manager::SetStartupTimeout(std::chrono::milliseconds d) {
  if (d.count() <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  startup_timeout_ = d;
}

std::chrono::milliseconds Manager::StartupTimeout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return startup_timeout_;
}

Result<std::shared_ptr<Process>> Manager::Start(const Context& ctx, std::string_view driver_name) {
  if (!registry_) return Fail("driver registry is not configured");
  const DriverEntry* found = registry_->Resolve(driver_name);
  if (found == nullptr) return Fail(Tagged("unknown driver " + Quote(driver_name), kErrUnknownDriver));
  const DriverEntry& entry = *found;
  std::chrono::milliseconds timeout;
  std::shared_ptr<Process> dead;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = processes_.find(entry.Key); it != processes_.end()) {
      if (!it->second->Exited()) return it->second;
      // The program died: forget it and its connections, and start anew.
      dead = std::move(it->second);
      processes_.erase(it);
      // These connections lived in the dead program. Left in the table, their ids would lead to
      // the new process, which never opened them.
      std::erase_if(connections_, [&](const auto& c) { return c.second == entry.Key; });
    }
    timeout = startup_timeout_;
  }
  if (dead) {
    log_.Warn("database driver process ended; starting it again", {log::F("driver_key", entry.Key)});
    dead->Stop();
  }
  if (!resolver_) return Fail("driver binary resolver is not configured");
  auto path = resolver_->BinaryPath(ctx, entry);
  if (!path)
    return Fail(Tagged(Wrap("resolve driver binary " + Quote(entry.Key), path.error()), kErrDriverNotInstalled));
  if (path->empty())
    return Fail(Tagged("driver binary path for " + Quote(entry.Key) + " is empty", kErrDriverNotInstalled));

  Context start_ctx = ctx.WithTimeout(timeout);
  // One deadline covers both the launch and Validate. The context is cancelled on each way out,
  // success included, so nothing that outlives this call may depend on it.
  struct CancelOnReturn {
    Context c;
    ~CancelOnReturn() { c.Cancel(); }
  } cancel{start_ctx};

  // Each source has its own writer because a writer buffers unfinished lines: sharing one would
  // join pieces of different streams. Three of them log at warn through the label stderr; the
  // phase and component fields tell them apart.
  auto startup_stderr = std::make_shared<LogLineWriter>(
      log_, "stderr", std::vector{log::F("driver_key", entry.Key), log::F("phase", "startup")});
  auto out = std::make_shared<LogLineWriter>(log_, "stdout", std::vector{log::F("driver_key", entry.Key)});
  auto err = std::make_shared<LogLineWriter>(log_, "stderr", std::vector{log::F("driver_key", entry.Key)});
  auto host = std::make_shared<LogLineWriter>(
      log_, "stderr", std::vector{log::F("driver_key", entry.Key), log::F("component", "zevu-driver-plugin")});

  // The program runs only while it is the file discovery found (the
  // resolver's check: its pin, or the manifest's digest), still a regular
  // file with an execute bit, writable by nobody but its owner. Both are
  // checked on the open file that then runs.
  std::string program = *path;

  plugin::ClientConfig config;
  config.handshake = {.protocol_version = driver::kProtocolVersion,
                      .max_message_bytes = driver::kMaxMessageBytes,
                      .magic_cookie_key = driver::kMagicCookieKey,
                      .magic_cookie_value = driver::kMagicCookieValue};
  config.plugins[driver::kPluginName] = NewDriverPlugin();
  config.program = program;
  config.start_timeout = timeout;
  // Captures copies, since the callback is stored in the client's configuration and the locals
  // here end with Start. The file check runs first, and its failure skips the resolver's check.
  config.verify = [program, resolver = resolver_, entry](int fd) -> Status {
    ZEVU_RETURN_IF_ERROR(CheckProgramFile(fd, program));
    return resolver->VerifyProgram(entry, fd, program);
  };
  config.startup_stderr = [startup_stderr](std::string_view b) { startup_stderr->Write(b); };
  config.stdout_sink = [out](std::string_view b) { out->Write(b); };
  config.stderr_sink = [err](std::string_view b) { err->Write(b); };
  config.host_log = [host](std::string_view b) { host->Write(b); };

  auto client = std::make_unique<plugin::Client>(std::move(config));
  if (auto s = client->Start(start_ctx); !s) {
    client->Kill();
    return Fail(Tagged(Wrap("start driver plugin " + Quote(entry.Key), s.error()), kErrDriverStart));
  }
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Process> process, DispenseProcess(entry, std::move(client)));
  // Runs before registration, so no other caller can get a process that failed validation.
  if (auto v = process->Validate(start_ctx); !v) {
    process->Stop();
    return Fail(Tagged(v.error(), kErrDriverStart));
  }
  std::shared_ptr<Process> stored;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto [it, added] = processes_.emplace(entry.Key, process);
    if (added) return process;
    stored = it->second;  // another start won: keep it, stop ours
  }
  process->Stop();
  return stored;
}

Result<std::string> Manager::Connect(const Context& ctx, std::string_view driver_name, std::string_view dsn) {
  std::string id = NewUUID();
  ZEVU_RETURN_IF_ERROR(ConnectWithID(ctx, driver_name, dsn, id));
  return id;
}

Status Manager::ConnectWithID(const Context& ctx, std::string_view driver_name, std::string_view dsn,
                              std::string_view connection_id) {
  // Checked before Start, so that an empty id does not launch a program.
  if (connection_id.empty()) return Fail("connection id is required");
  ZEVU_ASSIGN_OR_RETURN(auto process, Start(ctx, driver_name));
  // A refusal returns here, before the id is recorded, so a failed connect leaves an earlier
  // record of that id untouched.
  ZEVU_RETURN_IF_ERROR(process->Connect(ctx, connection_id, dsn));
  std::lock_guard<std::mutex> lock(mu_);
  connections_.insert_or_assign(std::string(connection_id), process->DriverKey());
  return {};
}

Result<std::shared_ptr<Process>> Manager::ProcessForConnection(std::string_view connection_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto c = connections_.find(connection_id);
  if (c == connections_.end()) return Fail(Tagged("unknown connection " + Quote(connection_id), kErrUnknownConnection));
  auto p = processes_.find(c->second);
  // An exited process is only reported here: this const look-up leaves both tables as they are,
  // and the next Start of the driver clears its entries.
  if (p == processes_.end() || p->second->Exited()) {
    return Fail(Tagged("driver process " + Quote(c->second) + " is not running", kErrUnknownConnection));
  }
  return p->second;
}

Status Manager::Disconnect(const Context& ctx, std::string_view connection_id) {
  ZEVU_ASSIGN_OR_RETURN(auto process, ProcessForConnection(connection_id));
  Status s = process->Disconnect(ctx, connection_id);
  std::lock_guard<std::mutex> lock(mu_);
  // The lock was free during the driver's call, so another thread may have removed the id; hence
  // the fresh look-up.
  if (auto it = connections_.find(connection_id); it != connections_.end()) connections_.erase(it);
  return s;
}

void Manager::Stop(std::string_view key) {
  std::shared_ptr<Process> process;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::string k = Normalize(key);
    if (auto it = processes_.find(k); it != processes_.end()) {
      process = std::move(it->second);
      processes_.erase(it);
    }
    std::erase_if(connections_, [&](const auto& c) { return c.second == k; });
  }
  if (process) process->Stop();
}

void Manager::Retire(const std::shared_ptr<Process>& process) {
  if (!process) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = processes_.find(process->DriverKey());
    // Compares the process itself, not just the key. If two callers lose process P1, the first
    // retires it and a Start registers P2; the second then finds P2 under the key and returns,
    // leaving P2 and its connections alone.
    if (it == processes_.end() || it->second != process) return;
    processes_.erase(it);
    std::erase_if(connections_, [&](const auto& c) { return c.second == process->DriverKey(); });
  }
  log_.Warn("database driver process lost; it starts again on next use", {log::F("driver_key", process->DriverKey())});
  process->Stop();
}

void Manager::StopAll() {
  std::map<std::string, std::shared_ptr<Process>, std::less<>> taken;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapping empties the table in one step. A process that a concurrent Start registers after
    // this point is not in taken and keeps running.
    taken.swap(processes_);
    connections_.clear();
  }
  for (auto& [key, process] : taken) process->Stop();
}

}  // namespace zevu::drivers
