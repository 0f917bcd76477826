// Our Socket.IO client (protocol 5, over Engine.IO 4: engineio.h) for the
// namespace "/": events with JSON arguments, acknowledgements, binary
// attachments received (as base64 texts), and reconnection.
//
//   auto c = live::SioClient::Make({.url = "http://127.0.0.1:3000"});
//   (*c)->On("connect", [](const live::SioArgs&) { … });
//   (*c)->On("news", [](const live::SioArgs& args) { … });
//   (*c)->Connect();                                  // returns at once
//   (void)(*c)->EmitWithAck("hello", {json::RawValue("1")},
//                           [](Result<live::SioArgs> r) { … });
//   (*c)->Disconnect();
//
// The client keeps connecting in its own task: a failed attempt gives
// "connect_error" (args: one {"message": …} object), a lost connection
// "disconnect" (args: the reason), each successful one "connect" (no args).
// After a failure or a loss it tries again after reconnection_interval
// (absent: 1 s doubling up to 5 s, each ±50%), at most
// reconnection_attempts times in a row (absent, 0 or less: without limit);
// once they are spent it stays disconnected until Disconnect. Events
// emitted while disconnected wait (up to 1000) and go out on the next
// connection. Acknowledgements still pending when the connection is lost
// are called with the error "socket has been disconnected".
//
// Listeners and acknowledgement callbacks run on the client's tasks, one
// at a time; they may block (the connection then waits) but must not call
// Disconnect. Thread-safe otherwise: Emit from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/raw.h"

namespace zevu::live {

using SioArgs = std::vector<json::RawValue>;

// Socket.IO packet types; the digit on the wire is the value.
enum class SioType : uint8_t { kConnect = 0, kDisconnect, kEvent, kAck, kConnectError, kBinaryEvent, kBinaryAck };

struct SioPacket {
  SioType type = SioType::kEvent;
  std::string nsp = "/";
  std::optional<int64_t> id;  // acknowledgement id
  std::string data;           // the JSON text after the header ("" when none)
  int attachments = 0;        // binary packets only

  friend bool operator==(const SioPacket&, const SioPacket&) = default;
};

// The text form: type digit, "<attachments>-" for binary packets, the
// namespace and "," unless it is "/", the id, the data.
std::string EncodeSioPacket(const SioPacket& p);
// Fails on an unknown type, a namespace without its ",", a bad attachment
// count or data that is not JSON.
Result<SioPacket> DecodeSioPacket(std::string_view text);

// Reassembles packets from Engine.IO messages: a binary packet waits for
// its attachments, which then stand in its data in place of their
// placeholders as standard base64 texts; it comes out as a plain EVENT or
// ACK.
class SioDecoder {
 public:
  // The packet that is complete with this message, or nothing yet.
  Result<std::optional<SioPacket>> Add(std::string_view message, bool binary);

 private:
  std::optional<SioPacket> pending_;
  std::vector<std::string> attachments_;
};

// An EVENT's data (["name", args…]) split: fails unless it is a list whose
// first member is a text.
Result<std::pair<std::string, SioArgs>> SplitSioEvent(std::string_view data);
// ["name", args…] as JSON text.
std::string JoinSioEvent(std::string_view name, const SioArgs& args);
// The members of a JSON list (an ACK's data); an empty text gives none.
Result<SioArgs> SplitSioArgs(std::string_view data);

// The event names an application may not emit.
bool IsReservedSioEvent(std::string_view name);

// Where the client connects, from the URL the user gave: "http://",
// "https://", "ws://", "wss://" or no scheme (http); the path is not the
// endpoint's (that is the path option) and is left out; the query goes
// with every request.
struct SioEndpoint {
  std::string base;   // "http://host:port" or "https://host:port"
  std::string query;  // without "?"
};
Result<SioEndpoint> ParseSioUrl(std::string_view url);
// "/socket.io/" from "socket.io", "/socket.io" or "/socket.io/"; "" gives
// "/socket.io/".
std::string NormalizeSioPath(std::string_view path);

struct SioOptions {
  std::string url;
  std::string path = "/socket.io/";
  std::optional<int64_t> reconnection_attempts;
  std::optional<int64_t> reconnection_interval_ms;
  // One attempt (the Engine.IO handshake and the namespace's answer) must
  // end within this; absent, 0 or less: 20 s.
  std::optional<int64_t> timeout_ms;
  bool verify_certificate = true;
  std::vector<std::pair<std::string, std::string>> headers;
  bool polling = true;
  bool websocket = true;
};

class SioClient {
 public:
  using Listener = std::function<void(const SioArgs&)>;
  using AckCallback = std::function<void(Result<SioArgs>)>;

  // Checks the URL; connects only at Connect.
  static Result<std::shared_ptr<SioClient>> Make(SioOptions options);

  virtual ~SioClient() = default;

  // Before Connect: one more listener of `event` (several of one name are
  // each called, in the order given).
  virtual void On(std::string event, Listener fn) = 0;
  // Starts the client's task; returns at once.
  virtual void Connect() = 0;

  // Fails with "\"connect\" is a reserved event name" for the reserved
  // names, when the client was disconnected, or when too many events wait.
  virtual Status Emit(std::string_view event, SioArgs args) = 0;
  virtual Status EmitWithAck(std::string_view event, SioArgs args, AckCallback ack) = 0;

  // Leaves the namespace, closes the connection and joins the client's
  // tasks. Idempotent.
  virtual void Disconnect() = 0;

  virtual bool connected() const = 0;
  // "polling", "websocket", or "" while disconnected.
  virtual std::string transport() const = 0;
};

}  // namespace zevu::live
