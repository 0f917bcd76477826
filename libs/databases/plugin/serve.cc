// The plug-in side of the conversation (see plugin.h).
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/databases/plugin/plugin.h"

namespace zevu::plugin {

int Serve(const ServeConfig& config) {
  const char* cookie = std::getenv(config.handshake.magic_cookie_key.c_str());
  if (cookie == nullptr || config.handshake.magic_cookie_value != cookie) {
    std::fprintf(stderr,
                 "This program is a plug-in of the zevu backend and is not meant to be run directly.\n"
                 "The backend starts it when it needs it.\n");
    return 1;
  }
  const char* versions = std::getenv(kProtocolVersionsEnv);
  std::string wanted = std::to_string(config.handshake.protocol_version);
  bool supported = false;
  if (versions != nullptr) {
    std::string list = versions;
    size_t start = 0;
    for (;;) {
      size_t comma = list.find(',', start);
      supported = supported || list.substr(start, comma - start) == wanted;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (!supported) {
    std::fprintf(stderr, "plugin: the host does not speak protocol version %s\n", wanted.c_str());
    return 1;
  }
  const char* dir = std::getenv(kSocketDirEnv);
  if (dir == nullptr || *dir != '/') {
    std::fprintf(stderr, "plugin: %s is not set\n", kSocketDirEnv);
    return 1;
  }
  const std::string socket = std::string(dir) + "/plugin.sock";

  // SIGTERM and SIGINT are taken by sigwait below, on this thread; block
  // them before gRPC starts its threads so that none of those gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + socket, grpc::InsecureServerCredentials());
  if (config.handshake.max_message_bytes > 0) {
    builder.SetMaxReceiveMessageSize(config.handshake.max_message_bytes);
    builder.SetMaxSendMessageSize(config.handshake.max_message_bytes);
  }
  for (const auto& [name, p] : config.plugins) {
    if (auto s = p->GrpcServer(builder); !s) {
      std::fprintf(stderr, "plugin %s: %s\n", name.c_str(), s.error().message().c_str());
      return 1;
    }
  }
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) {
    std::fprintf(stderr, "plugin: cannot listen on %s\n", socket.c_str());
    return 1;
  }
  std::printf("1|%s|unix|%s|grpc\n", wanted.c_str(), socket.c_str());
  std::fflush(stdout);

  // The host closes our standard input when it lets us go, and the kernel
  // does when the host dies: either way we stop.
  if (Status watching = StartDetachedThread("plugin stdin",
                                             [] {
                                               char buf[256];
                                               while (::read(0, buf, sizeof buf) > 0) {
                                               }
                                               ::kill(::getpid(), SIGTERM);
                                             });
      !watching) {
    std::fprintf(stderr, "plugin: %s\n", watching.error().message().c_str());
    server->Shutdown(std::chrono::system_clock::now());
    ::unlink(socket.c_str());
    return 1;
  }
  int sig = 0;
  sigwait(&stop_signals, &sig);
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  ::unlink(socket.c_str());
  return 0;
}

}  // namespace zevu::plugin
