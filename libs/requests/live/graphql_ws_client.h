// A GraphQL subscription client over one WebSocket connection, for either
// sub-protocol of graphql_ws_protocol.h. Every subscription registered with
// it rides on that connection.
//
//   GqlSubscriptionClient client(
//       {.url = "ws://127.0.0.1:4000/graphql", .protocol = GqlProtocol::kTransportWs},
//       {.deliver = …, .completed = …, .failed = …, .disconnected = …});
//   std::thread run([&] { (void)client.Run(ctx); });
//   ZEVU_ASSIGN_OR_RETURN(std::string id, client.Subscribe("subscription { n }", ""));
//   …
//   client.Unsubscribe(id);   // the last one: the run ends by itself
//   run.join();
//
// Run connects (the handshake with the configured headers, sub-protocol and
// certificate rule), sends connection_init, waits for connection_ack, then
// sends every registered subscription and reads until the run ends. A
// connection that cannot be made, or that is lost, is made again every
// retry_pause until retry_for has passed since the trouble began; the
// subscriptions are sent again on the new connection.
//
// The reactions run on Run's thread, one at a time, without the client's
// lock: `deliver` may wait (a full queue), holding up the other
// subscriptions of the connection meanwhile.
//
// Subscribe, Unsubscribe and Close may be called from any thread; none
// waits for the network (messages are queued on the connection).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/requests/live/graphql_ws_protocol.h"

namespace zevu::live {

class WsConnection;

struct GqlClientOptions {
  std::string url;
  GqlProtocol protocol = GqlProtocol::kLegacyWs;
  // Sent with the opening handshake.
  std::vector<std::pair<std::string, std::string>> headers;
  bool verify_certificate = true;
  // The opening handshake; zero: no limit of its own.
  std::chrono::milliseconds handshake_timeout{0};
  // From connection_init to connection_ack.
  std::chrono::milliseconds init_timeout{60000};
  // The longest silence of the server before the connection counts as lost.
  std::chrono::milliseconds read_timeout{60000};
  std::chrono::milliseconds write_timeout{60000};
  std::chrono::milliseconds retry_for{60000};
  std::chrono::milliseconds retry_pause{1000};
  size_t max_message_bytes = 10485760;
};

struct GqlClientReactions {
  // An event (NEXT or ERROR) of subscription `id`. An error ends the run
  // with it.
  std::function<Status(const std::string& id, GqlEvent event)> deliver;
  // The server completed subscription `id`.
  std::function<void(const std::string& id)> completed;
  // The client failed (retries ran out, the server refused the connection
  // or sent what is no message); the error it gives back ends the run.
  std::function<Status(const Error& error)> failed;
  // The connection was lost (a new one is tried).
  std::function<void()> disconnected;
};

class GqlSubscriptionClient {
 public:
  GqlSubscriptionClient(GqlClientOptions options, GqlClientReactions reactions);
  ~GqlSubscriptionClient();
  GqlSubscriptionClient(const GqlSubscriptionClient&) = delete;
  GqlSubscriptionClient& operator=(const GqlSubscriptionClient&) = delete;

  // Registers an operation (`variables`: a JSON object text, or empty for
  // none) under a new random UUID and gives that id. Sent at once when the
  // connection is up and acknowledged, else once it is. Fails when the
  // message could not be queued on the connection, or the client is closed.
  Result<std::string> Subscribe(const std::string& query, const std::string& variables);
  // Stops subscription `id` (the protocol's stop or complete message when
  // the server has it running); an unknown id is ignored. When no
  // subscription is left, the run ends.
  void Unsubscribe(const std::string& id);
  // Connects and serves until `ctx` ends, Close is called, no subscription
  // is left (after the first one), or the client fails (that error).
  Status Run(const Context& ctx);
  // Ends the run and closes the connection; later Subscribe calls fail.
  void Close();

  // Whether Run has returned (or Close was called).
  bool ended() const;
  const GqlClientOptions& options() const { return options_; }

 private:
  struct Sub {
    std::string query;
    std::string variables;
    bool sent = false;         // on the current connection
    bool server_done = false;  // the server ended it (complete or error)
  };

  // One connection: handshake, init, reading. Returns how it ended.
  enum class Outcome { kLost, kOver };
  Outcome Serve(const Context& ctx, const std::shared_ptr<WsConnection>& conn, Status& failure,
                bool& acknowledged);
  void SendPendingLocked();

  const GqlClientOptions options_;
  const GqlClientReactions reactions_;

  mutable std::mutex mu_;
  std::map<std::string, Sub> subs_;
  std::shared_ptr<WsConnection> conn_;
  bool acked_ = false;
  bool had_subs_ = false;
  bool ended_ = false;
  Context stop_ = Context::Background().WithCancel();
};

}  // namespace zevu::live
