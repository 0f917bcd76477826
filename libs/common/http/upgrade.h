// Taking a request's connection away from the HTTP server, for the
// WebSocket upgrade of the live channel. Includes Asio and Beast: only the
// code that runs WebSocket sessions includes it.
//
//   zevu::Status HandleWS(http::Exchange& x) {
//     if (!http::OriginAllowed(origin, host, cors)) return Fail(http::NewHTTPError(403));
//     auto conn = http::TakeConnection(x);
//     if (!conn) return Fail(conn.error());
//     websocket::stream<tcp::socket> ws(std::move(conn->socket));
//     ws.accept(conn->request);  // or async_accept; the session is yours
//     …
//   }
//
// Register the upgrade route on the light lane (server.Light().GET(…)), so
// that it is served while every pool handler is blocked.
//
// After TakeConnection the server writes nothing for this request and
// forgets the connection: the caller owns the socket, its lifetime and its
// shutdown (end it when the server's context() ends). The socket keeps its
// executor, that of one of the server's I/O threads (one thread runs it, so
// its handlers never run at once), so asynchronous operations on it run on
// that I/O thread; they must not block.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "libs/common/base/error.h"
#include "libs/common/http/exchange.h"

namespace zevu::http {

struct TakenConnection {
  boost::asio::ip::tcp::socket socket;
  // The request as received (method, target, headers, body), for the
  // WebSocket handshake.
  boost::beast::http::request<boost::beast::http::string_body> request;
  // Bytes the client sent after the request (hand them to the next reader).
  boost::beast::flat_buffer buffer;
};

// Takes the connection of `x`. Fails when the request did not come from the
// HTTP server, the connection was already taken, or an answer has begun.
Result<TakenConnection> TakeConnection(Exchange& x);

}  // namespace zevu::http
