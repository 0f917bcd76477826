// The Tarantool family's client: one iproto connection to one server
// (greeting, CHAP-SHA1 authentication, EVAL, SELECT, PING), shared by every
// operation on its broker: requests carry sync ids and answers are matched
// to them, so concurrent requests wait only for their own answers. The
// connection does not reconnect; a broken one says so through Connected()
// and the service makes a new one. Asio and OpenSSL stay in client.cc.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/tarantool/msgpack.h"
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
// The largest answer a client accepts; a longer one breaks the connection.
inline constexpr size_t kMaxFrameBytes = 128u << 20;

class Client {
 public:
  virtual ~Client() = default;
  // Runs a Lua chunk with no arguments; the values it returns.
  virtual Result<std::vector<msgpack::Value>> Eval(const Context& ctx, std::string_view lua) = 0;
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

// ---- the wire form, for the client and its tests ----
struct Frame {
  msgpack::Value header;
  msgpack::Value body;
};
// Takes one whole frame (length, header, body) from the front of `buffer`:
// nullopt while more bytes are needed; an error wrapping kErrProtocol when
// the bytes are no iproto frame or the frame is longer than `max_bytes`.
Result<std::optional<Frame>> TakeFrame(std::string& buffer, size_t max_bytes = kMaxFrameBytes);
// The answer's data (the values of IPROTO_DATA) or its error: a server
// error wraps kErrServer with the server's text.
Result<std::vector<msgpack::Value>> AnswerData(const Frame& frame);
// The frame of one request.
std::string EncodeRequest(uint64_t code, uint64_t sync, std::string_view body);
// The CHAP-SHA1 scramble of `password` with the greeting's base64 salt.
Result<std::string> Scramble(std::string_view salt_base64, std::string_view password);

}  // namespace zevu::tarantool
