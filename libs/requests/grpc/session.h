// Live gRPC streaming sessions: a server-, client- or bidirectional-
// streaming call opened from the window and kept open while the user sends
// further messages, closes the sending side or ends the call. Every message
// that passes in either direction, the server's metadata and the end of the
// call become events (GrpcStreamEventDto) with a running sequence number.
//
//   grpc_run::ConnectionService sessions(grpc, logger);
//   live::EventQueue<api::GrpcStreamEventDto> events(64);
//   auto done = sessions.Connect(ctx, id, request, [&](auto e) { return events.TryPush(std::move(e)); });
//   if (!done) return done.error();              // nothing was left open
//   (void)sessions.SendMessage(id, R"({"text":"hi"})");
//   while (auto ev = events.Next(*done)) Relay(*ev);   // until the session ended and all was read
//
// Events of a session, in the order they pass: "MESSAGE" "OUTBOUND" for each
// message sent (the request's enabled messages at Connect, then every
// SendMessage), "MESSAGE" "INBOUND" for each message received; when the call
// ends: "ERROR" with the status message (unless the call ended well or the
// message is empty), "METADATA" when the server sent header metadata,
// "TRAILERS" when it sent trailers, then "COMPLETE". A received message
// that cannot be decoded gives an "ERROR" with the decoder's text and ends
// the call; a failure of the receiving task itself gives "ERROR" "grpc recv
// panic: …" and nothing after it. A sink that has no room loses the event;
// its sequence number is spent all the same, so a gap shows the loss. Every
// event is offered before the done signal fires.
//
// Writes are bounded: a message (or the half-close) the server does not take
// within `write_timeout` (a server that stopped reading) fails the send and
// ends the session, so that a caller never waits longer than that. No lock
// of the service is held during network work; a session's own lock only
// keeps its sends and its half-close in order.
//
// Thread-safe. The destructor ends every session and waits for their tasks.
// No gRPC header here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/GrpcRequestDto.h"
#include "libs/common/model/gen/GrpcStreamEventDto.h"

namespace zevu::grpc_run {

class GrpcService;

// "connection not found: %s" (the session id).
inline constexpr std::string_view kErrSessionNotFound = "connection not found: ";
inline constexpr std::string_view kErrRequestStreamClosed = "request stream is closed";
// The payload prefix of a failure of the receiving task.
inline constexpr std::string_view kRecvPanicPrefix = "grpc recv panic: ";

struct SessionOptions {
  // How long one message or the half-close may take to be taken by the
  // server.
  std::chrono::milliseconds write_timeout{10000};
};

class ConnectionService {
 public:
  // The send side of the caller's event queue: offers one event without
  // waiting, false when there was no room (the event is lost).
  using EventSink = std::function<bool(api::GrpcStreamEventDto)>;

  ConnectionService(std::shared_ptr<const GrpcService> grpc, log::Logger logger, SessionOptions options = {});
  ~ConnectionService();
  ConnectionService(const ConnectionService&) = delete;
  ConnectionService& operator=(const ConnectionService&) = delete;

  // Substitutes the parameters, checks that the method is a streaming one
  // ("method.type must be a streaming type (…)"), prepares and opens the
  // call under a child of `ctx` (its end ends the session), sends the
  // enabled messages and, for a method that is not client streaming,
  // half-closes at once. Then the session is reachable under `id` (an
  // earlier one of that id is no longer, but lives on) and its events go
  // to `out`. Gives the done signal: a context that ends once the session
  // has ended. On error nothing is left open.
  Result<Context> Connect(const Context& ctx, const std::string& id, api::GrpcRequestDto request, EventSink out);
  // One more message (JSON text, parameters substituted): "connection not
  // found: %s", "request stream is closed", the message errors, or the
  // send's own failure.
  Status SendMessage(std::string_view id, std::string_view payload);
  // Closes the sending side; a second call does nothing. The receiving
  // side stays open.
  Status CloseSend(std::string_view id);
  // Ends the session (the call is cancelled); unknown ids are ignored.
  void Close(std::string_view id);

  // Sessions reachable by id.
  size_t size() const;

  struct Session;

 private:
  std::shared_ptr<Session> Find(std::string_view id) const;
  Status SendOne(Session& s, const std::string& payload);
  void Finished(Session& s);

  std::shared_ptr<const GrpcService> grpc_;
  log::Logger logger_;
  SessionOptions options_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> conns_;
  // Every session whose task runs, reachable or replaced.
  std::map<const Session*, std::shared_ptr<Session>> running_;
  std::condition_variable idle_;
};

}  // namespace zevu::grpc_run
