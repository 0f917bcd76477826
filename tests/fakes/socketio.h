// A Socket.IO server of our own on loopback (socketio_fake.js: npm
// socket.io 4 under Node), for the live session tests.
#pragma once

#include <string>

#include "tests/peers/peer.h"

namespace zevu::fakes {

struct SocketIoFakeOptions {
  std::string path = "/socket.io";
  // "both", "polling" or "websocket": the transports the server accepts.
  std::string transports = "both";
  // The server's heartbeat (0: socket.io's own, 25 s and 20 s).
  int ping_interval_ms = 0;
  int ping_timeout_ms = 0;
};

struct SocketIoFake : peers::Peer {
  std::string host = "127.0.0.1";
  int port = 0;
  int control_port = 0;
  // "http://<host>:<port>".
  std::string Url() const;
  // The control server's answers (JSON texts); each throws
  // peers::StartError when the fake does not answer.
  std::string Log() const;          // the events received
  std::string Connections() const;  // every connection so far
  std::string Clients() const;      // the sockets connected now
  // Sends `event` with `args_json` (a JSON list) to every socket.
  void EmitToAll(const std::string& event, const std::string& args_json) const;
  // Drops every connection and closes the port, opening it again after
  // `down_ms`.
  void Restart(int down_ms) const;
};

SocketIoFake StartSocketIoFake(SocketIoFakeOptions options = {}, peers::Duration timeout = peers::Duration(30000));

}  // namespace zevu::fakes
