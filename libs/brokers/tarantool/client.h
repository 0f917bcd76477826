// The Tarantool family's client: one iproto connection to one server
// (greeting, CHAP-SHA1 authentication, EVAL, SELECT, PING), shared by every
// operation on its broker: requests carry sync ids and answers are matched
// to them, so concurrent requests wait only for their own answers. The
// connection does not reconnect; a broken one says so through Connected()
// and the service makes a new one. Asio and OpenSSL stay in client.cc.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/brokers/tarantool/wire.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::tarantool {

// Where and as whom a client connects.
struct ClientOptions {
  std::string host{};
  std::optional<int> port{};  // none: the address named no port
  std::string user{};         // empty: the guest session, no authentication
  std::string password{};
  bool operator==(const ClientOptions&) const = default;
};

// Every request waits at most this long for its answer (and less when the
// caller's context ends first).
inline constexpr std::chrono::seconds kRequestTimeout{60};

class Client {
 public:
  virtual ~Client() = default;
  // Runs a Lua chunk with no arguments; the values it returns.
  virtual Result<std::vector<msgpack::Value>> Eval(const Context& ctx, std::string_view lua) = 0;
  // The answer of a request its caller stopped waiting for.
  using LateAnswer = std::function<void(Result<std::vector<msgpack::Value>>)>;
  // Eval whose answer is never dropped: when `ctx` ends first, the call
  // returns `ctx`'s error at once and `late` gets the answer when it comes
  // (on the connection's thread: it must not wait; it may Post), so that a
  // request that changes the server (a queue take) is not lost to a caller
  // that left. The default waits as Eval does.
  virtual Result<std::vector<msgpack::Value>> EvalOr(const Context& ctx, std::string_view lua, LateAnswer late) {
    (void)late;
    return Eval(ctx, lua);
  }
  // Sends a Lua chunk without waiting for its answer (which is dropped);
  // requests go out in the order they were made. Nothing when the
  // connection is not open. The default sends nothing.
  virtual void Post(std::string_view lua) { (void)lua; }
  // Up to `limit` tuples of a space's index from `offset` on, in index
  // order (iterator ALL).
  virtual Result<std::vector<msgpack::Value>> Select(const Context& ctx, uint64_t space_id, uint64_t index_id,
                                                     uint64_t offset, uint64_t limit) = 0;
  virtual Status Ping(const Context& ctx) = 0;
  // False once the connection broke or was closed.
  virtual bool Connected() const = 0;
  // Closes the connection; requests in flight fail.
  virtual void Close() = 0;
};

// Opens a connection within `ctx`: connects, reads the greeting and
// authenticates. Errors wrap kErrConnection (or kErrServer for a refused
// login).
Result<std::shared_ptr<Client>> Connect(const Context& ctx, const ClientOptions& options);

}  // namespace zevu::tarantool
