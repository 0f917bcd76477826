// A plug-in process host of our own: the backend starts a plug-in program
// as a child process and talks to it over gRPC on a Unix socket.
//
// The conversation, host side first:
//   1. The host opens the program file, lets the caller check that open
//      file (checksum, permissions), makes a private folder (mode 0700) and
//      runs exactly the checked file in a process group of its own, with
//      the handshake's magic cookie, the protocol versions and the folder
//      in its environment, and a pipe as its standard input.
//   2. The plug-in (Serve) checks the cookie, listens on a socket in that
//      folder and prints one line on its standard output:
//        core-version|app-version|network|address|protocol
//      e.g. "1|1|unix|/tmp/zevu-plugin-Ab12Cd/plugin.sock|grpc".
//   3. The host reads that line within the start time-out, checks it (core
//      version 1, its own protocol version, "unix", a socket inside the
//      folder it made, "grpc") and connects.
//   4. From then on the child's standard output and standard error reach
//      the caller's sinks chunk by chunk, from a reader thread of the host.
//   5. Kill closes the child's standard input (a plug-in ends when it sees
//      that, and also when the backend dies), waits a moment, then kills
//      the whole process group and reaps the child.
//
// gRPC stays out of this header: the plug-in declarations see the channel
// and the server builder through forward declarations.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace grpc {
class Channel;
class ServerBuilder;
}  // namespace grpc

namespace zevu::plugin {

// Both sides must agree on all three.
struct HandshakeConfig {
  int protocol_version = 1;
  // The largest gRPC message each side sends and takes; 0: gRPC's default
  // (4 MiB taken).
  int max_message_bytes = 0;
  // Handed to the child in its environment, so that the child can tell it
  // was started by this host and not run by hand.
  std::string magic_cookie_key;
  std::string magic_cookie_value;
};

// One named plug-in: how the host wraps its connection, and how a plug-in
// program serves it.
class GrpcPlugin {
 public:
  virtual ~GrpcPlugin() = default;
  // Host side: the client over the connection to the child.
  virtual Result<std::any> GrpcClient(const std::shared_ptr<grpc::Channel>& channel) = 0;
  // Plug-in side: registers the plug-in's services with the server.
  virtual Status GrpcServer(grpc::ServerBuilder& builder) = 0;
};

using PluginSet = std::map<std::string, std::shared_ptr<GrpcPlugin>, std::less<>>;

// Receives a stream's bytes as they arrive (not split into lines).
using OutputSink = std::function<void(std::string_view bytes)>;

struct ClientConfig {
  HandshakeConfig handshake;
  PluginSet plugins;
  std::string program;  // path of the program to run, no arguments
  // NAME=value added to the environment the child gets: the backend's own
  // environment plus the handshake's variables.
  std::vector<std::string> env;
  std::chrono::milliseconds start_timeout{std::chrono::minutes(1)};
  // Checks the opened program before it runs; the file descriptor is the
  // one that will be run, so what was checked is what runs.
  std::function<Status(int fd)> verify;
  OutputSink startup_stderr;  // the child's standard error until the handshake
  OutputSink stdout_sink;     // its standard output after the handshake line
  OutputSink stderr_sink;     // its standard error after the handshake
  OutputSink host_log;        // the host's own lines, each ending in "\n"
};

// One plug-in child. Thread-safe; Kill may be called from any thread.
class Client {
 public:
  explicit Client(ClientConfig config);
  ~Client();  // kills the child when it still runs
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Launches the program and completes the handshake within the start
  // time-out (or until `ctx` ends), then connects. On failure the child is
  // killed and the reason returned ("timeout while waiting for plugin to
  // start", "plugin exited before we could connect", ...).
  Status Start(const Context& ctx);

  // The client side of the plug-in named `name`, over the connection.
  Result<std::any> Dispense(std::string_view name);

  // Ends the child and its process group; waits for it. Idempotent.
  void Kill();

  // The child's process id (its process group id too), 0 before Start.
  int pid() const;
  // Whether the child has ended (also after Kill).
  bool Exited() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The plug-in side: a program built on this host calls Serve from main.
struct ServeConfig {
  HandshakeConfig handshake;
  PluginSet plugins;
};

// Checks the cookie (a program run by hand prints why it will not serve and
// returns 1), listens, prints the handshake line, and serves until its
// standard input ends or it gets SIGTERM or SIGINT. Returns the exit status
// for main. Call it before starting threads of one's own.
int Serve(const ServeConfig& config);

// The environment variables of the conversation besides the cookie.
inline constexpr const char* kProtocolVersionsEnv = "ZEVU_PLUGIN_PROTOCOL_VERSIONS";
inline constexpr const char* kSocketDirEnv = "ZEVU_PLUGIN_SOCKET_DIR";

}  // namespace zevu::plugin
