// tarantool 2.6 on loopback with a user and a password.
#pragma once

#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::peers {

struct TarantoolOptions {
  std::string user = "zevu";  // created with the "super" role
  std::string password;       // random when empty
  // Lua run once the user exists, before the server counts as ready (spaces,
  // functions, more users). It sees the user's name as `zevu_user`.
  std::string init_lua;
  int memtx_memory_mb = 128;
  Duration timeout{30000};
};

struct Tarantool : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;      // iproto
  std::string user;
  std::string password;
  // Evaluates `lua` on the server as the user, through net.box in a
  // separate tarantool client process; prints what it returns, as JSON, on
  // stdout.
  RunResult Eval(std::string_view lua) const;
};

// Starts tarantool on a port it picks itself (box.info.listen), creates the
// user and waits until it answers IPROTO_PING.
Tarantool StartTarantool(const TarantoolOptions& options = {});

}  // namespace zevu::peers
