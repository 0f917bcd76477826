// The iproto wire form: request frames, answer frames taken whole from the
// bytes read, and the data or error of an answer. Only msgpack below it, so
// the fuzz target builds it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/common/base/error.h"

namespace zevu::tarantool {

// The server could not be reached, the connection broke or was closed, or
// the login failed on the way.
inline constexpr Sentinel kErrConnection{"tarantool connection failed"};
// The bytes read were no iproto answer (or an answer longer than allowed).
inline constexpr Sentinel kErrProtocol{"tarantool protocol error"};
// The server answered a request with an error (its text follows): a Lua
// error of a chunk, a refused login, a refused change.
inline constexpr Sentinel kErrServer{"tarantool server error"};

// The largest answer a client accepts; a longer one breaks the connection.
inline constexpr size_t kMaxFrameBytes = 128u << 20;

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
