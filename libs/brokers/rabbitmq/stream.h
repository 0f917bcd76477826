// The RabbitMQ stream protocol, as far as reading a stream needs it: our
// own small client. One read is one connection: peer properties, SASL
// PLAIN, tune, open of the virtual host, one subscription from a chosen
// offset with credit given back for the chunks taken, every chunk's CRC-32
// checked, its records handed over one at a time, then unsubscribe and
// close. The records are AMQP 1.0 messages (amqp10.h).
//
// Every wait is bounded by the caller's Context and by kStreamRequestLimit
// a request; frames are bounded by kMaxStreamFrame. The connection always
// goes to the configured host and port, whatever addresses the broker
// advertises. TLS checks the server's certificate chain against the
// system's trusted roots always, and its name unless turned off, as the
// family's AMQP connections do.
//
// Threads: a read runs on its caller's thread; the handler is called on
// that thread, one record at a time, in stream order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"

namespace zevu::rabbitmq {

// The longest one protocol request (and the dial) may wait for its answer.
inline constexpr std::chrono::seconds kStreamRequestLimit{10};
// The largest frame accepted from the broker.
inline constexpr uint32_t kMaxStreamFrame = 64u << 20;
// The stream ports when the broker lists none of its own.
inline constexpr int kDefaultStreamPort = 5552;
inline constexpr int kDefaultStreamTlsPort = 5551;

struct StreamParams {
  std::string host;
  int port = kDefaultStreamPort;
  std::string vhost = "/";
  std::string username;
  std::string password;
  bool tls = false;
  bool verify_hostname = true;
};

// Where a subscription starts.
struct StreamOffset {
  enum class Kind : uint16_t { kFirst = 1, kLast = 2, kNext = 3, kOffset = 4, kTimestamp = 5 };
  Kind kind = Kind::kFirst;
  int64_t value = 0;  // the offset (kOffset) or milliseconds since 1970 (kTimestamp)
};

struct StreamRead {
  std::string stream;
  std::string consumer_name;  // sent as the subscription's "name" property; none when empty
  StreamOffset offset;
  uint16_t initial_credit = 100;  // chunks the broker may send ahead (0 counts as 1)
  // The read ends normally after `window` from the subscription, or when
  // no chunk has come for `idle` (zero: no such end).
  std::chrono::milliseconds window{10000};
  std::chrono::milliseconds idle{0};
};

// One record of a chunk: its offset in the stream, the chunk's time
// (milliseconds since 1970) and the message's encoded bytes.
struct StreamRecord {
  uint64_t offset = 0;
  int64_t timestamp = 0;
  std::string data;
};

// Returns false to end the read.
using StreamHandler = std::function<bool(StreamRecord&& record)>;

// Errors: "create stream environment: …" (connection, authentication,
// virtual host), "create stream consumer: …" (the subscription, e.g.
// "stream does not exist"), "stream read: …" (a broken connection, a chunk
// that fails its CRC check or does not parse). The end of `ctx` is its
// own error. Records already handed over stay with the caller.
class StreamClient {
 public:
  virtual ~StreamClient() = default;
  virtual Status Read(const Context& ctx, const StreamParams& p, const StreamRead& read, const StreamHandler& each) = 0;
};

std::shared_ptr<StreamClient> NewStreamClient();

// ---- the chunk format, shared with the tests ----

// The records of one chunk (the bytes of a Deliver frame after its
// subscription id), with the CRC-32 of its data checked. Records before
// `from` are left out. Non-user chunks (offset tracking) give none.
// Errors: "chunk …" and what is wrong.
Result<std::vector<StreamRecord>> ParseChunk(std::string_view chunk, uint64_t from = 0);

// A chunk of user records, each a simple entry, for tests and fakes.
std::string BuildChunk(uint64_t first_offset, int64_t timestamp, const std::vector<std::string>& records);

// The text of a stream response code ("stream does not exist" …).
std::string StreamResponseText(uint16_t code);

}  // namespace zevu::rabbitmq
