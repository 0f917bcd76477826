// rabbitmq-server on loopback with the management, stream and
// stream_management plugins, and its own epmd.
#pragma once

#include "tests/peers/peer.h"

namespace zevu::peers {

struct RabbitMqOptions {
  std::vector<std::string> plugins = {"rabbitmq_management", "rabbitmq_stream", "rabbitmq_stream_management"};
  std::vector<std::string> config;  // more rabbitmq.conf lines ("key = value")
  // SIGTERM and a wait of up to 30 s on Stop(); by default the broker (whose
  // data goes away with its folder) is killed, which takes no time.
  bool graceful_stop = false;
  Duration timeout{420000};  // a JVM or Erlang start on two busy cores can take minutes
};

struct RabbitMq : Peer {
  std::string host;         // "127.0.0.1"
  int amqp_port = 0;        // AMQP 0-9-1
  int management_port = 0;  // HTTP management interface, /api/...
  int stream_port = 0;      // stream protocol (advertised as 127.0.0.1:stream_port)
  int epmd_port = 0;
  int dist_port = 0;     // Erlang distribution
  std::string user;      // administrator, all permissions on vhost "/"
  std::string password;  // random
  std::string node;      // "zevutest<amqp_port>@localhost"
  // "http://127.0.0.1:P".
  std::string ManagementUrl() const;
  // rabbitmqctl -n node `args`, with this broker's HOME (cookie) and epmd.
  RunResult Ctl(const std::vector<std::string>& args) const;
};

// Starts epmd, then the broker on free ports, and waits until the AMQP
// listener sends connection.start, GET /api/overview answers 200 and the
// stream listener answers PeerProperties. Takes 6-30 s: tests that can
// share one broker use SharedRabbitMq().
RabbitMq StartRabbitMq(const RabbitMqOptions& options = {});

// One broker for the whole test program, started on first use and stopped
// when the program exits; every caller gets the same one (use names of your
// own: queues, exchanges, vhosts). A failed start is remembered and thrown
// to every caller. Register such a program with zevu_test(... ONE_PROCESS)
// so that CTest runs its cases in one process.
const RabbitMq& SharedRabbitMq();

}  // namespace zevu::peers
