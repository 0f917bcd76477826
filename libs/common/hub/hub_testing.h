// For the hub's tests: the HTTP server with the hub mounted on a loopback
// port of its own, a WebSocket+STOMP client on Beast with its own small
// frame reader (not the hub's), raw HTTP requests, and a logger that keeps
// what it is given.
//
// Compiled once into zevu_hub_testing (hub_testing.cc): Beast and Asio stay
// out of the tests that include this.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/status.h"
#include "libs/common/log/log.h"
#include "tests/support/wait.h"

namespace zevu::hub::testing {

using namespace std::chrono_literals;

// Keeps every entry's message (and level).
class CaptureSink : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override;
  void Flush() override {}

  std::vector<std::string> Lines() const;
  bool Has(std::string_view part) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<log::Level, std::string>> lines_;
};

// A client's view of one frame.
struct Got {
  std::string command;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent (escaped)
  std::string body;

  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
};

// Frames out of a WebSocket message text; written apart from the hub's
// reader so that each checks the other.
std::vector<Got> SplitFrames(std::string_view data);

// One frame's text.
std::string FrameText(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h,
                      std::string_view body = {});

struct Handshake {
  std::string origin{};
  std::string host = "127.0.0.1";
  std::vector<std::string> protocols = {"v12.stomp", "v11.stomp", "v10.stomp"};
  std::string user{};  // "X-Test-User": the session's user id
  int rcvbuf = 0;      // the client socket's receive buffer (0: the default)
};

// WebSocket close codes the tests look for.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;

// A WebSocket client whose reads are bounded by a time limit.
class WsClient {
 public:
  explicit WsClient(uint16_t port, Handshake hs = {});
  // Closes (the WebSocket close handshake, at most 5 s), then drops the
  // connection.
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  const std::string& protocol() const;

  // One WebSocket message.
  void Raw(std::string_view text);
  // One WebSocket message sent as WebSocket frames of `fragment` bytes.
  void RawFragments(std::string_view text, size_t fragment);
  void Send(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h = {},
            std::string_view body = {});
  // The messages sent from now on are binary (true) or text (false).
  void Binary(bool binary);
  // CONNECT for 1.2 and its CONNECTED.
  void Connect(std::string_view versions = "1.2");
  // SUBSCRIBE with a receipt, and the RECEIPT; messages of the subscription
  // that came before it are left for Next.
  void Subscribe(std::string_view dest, std::string_view id, std::string_view ack = {});

  // The next frame (waits at most 60 s; an empty command when none came,
  // and the connection is dropped then).
  Got Next();
  // The next frame that is not `skip`, keeping the skipped ones.
  Got NextSkipping(std::string_view skip);
  std::vector<Got> TakeSkipped();

  // After a read failed: whether the server ended the WebSocket with a
  // close frame, and the code and reason it sent.
  bool closed() const;
  uint16_t close_code() const;
  std::string close_text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain request on a new connection: the status code and the body.
struct RawReply {
  int status = 0;
  std::string head;
  std::string body;
};
RawReply RawRequest(uint16_t port, const std::string& text);

// A handshake request text with the given extra header lines.
std::string UpgradeRequest(std::string_view host, std::string_view extra,
                           std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==", std::string_view version = "13",
                           bool upgrade = true);

// The HTTP server with the hub at "/core/streams": the frame's CORS
// middleware, then a user id from "X-Test-User" (1 without it, none with
// "X-Test-User: none").
class HubServer {
 public:
  explicit HubServer(hub::ServerOptions opts = {}, bool loopback_host = true);
  ~HubServer();

  uint16_t port() const { return server_->port(); }
  hub::Server& hub() { return *hub_; }
  http::Server& http() { return *server_; }
  CaptureSink& log() { return *sink_; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::unique_ptr<hub::Server> hub_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace zevu::hub::testing
