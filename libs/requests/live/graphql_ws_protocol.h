// The messages of GraphQL over WebSocket, in both sub-protocols a server
// may speak:
//
//   kTransportWs  WebSocket sub-protocol "graphql-transport-ws" (the
//                 graphql-ws library): connection_init / connection_ack,
//                 subscribe / next / error / complete, ping / pong.
//   kLegacyWs     WebSocket sub-protocol "graphql-ws" (the older
//                 subscriptions-transport-ws library): connection_init /
//                 connection_ack / connection_error / ka, start / data /
//                 error / complete / stop, connection_terminate.
//
// The user picks one by the names of the request's subscriptionProtocol:
// "graphql-ws" selects kTransportWs, "subscriptions-transport-ws" (and no
// value) kLegacyWs.
//
// Pure functions over texts: no network, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu::live {

enum class GqlProtocol { kTransportWs, kLegacyWs };

// The protocol a request's subscriptionProtocol names; none: kLegacyWs.
// Another value fails with "unsupported subscription protocol: X".
Result<GqlProtocol> GqlProtocolFromName(const std::optional<std::string>& name);
// What Sec-WebSocket-Protocol offers for `p`.
std::string_view GqlSubprotocol(GqlProtocol p);

// ---- client to server ----

// connection_init, with `payload` (a JSON object text) when not empty.
std::string GqlEncodeInit(GqlProtocol p, std::string_view payload = {});
// subscribe (kTransportWs) or start (kLegacyWs) of operation `id`:
// {"query": query, "variables": variables} ("variables" left out when
// `variables` is empty; else a JSON object text taken as it stands).
std::string GqlEncodeSubscribe(GqlProtocol p, std::string_view id, std::string_view query,
                               std::string_view variables);
// complete (kTransportWs) or stop (kLegacyWs) of operation `id`.
std::string GqlEncodeStop(GqlProtocol p, std::string_view id);
// ping and pong (kTransportWs only): the client's keep-alive, and the
// answer to the server's ping.
std::string GqlEncodePing();
std::string GqlEncodePong();
// connection_terminate (kLegacyWs only; kTransportWs just closes).
std::string GqlEncodeTerminate();

// ---- server to client ----

struct GqlServerMessage {
  enum class Kind {
    kAck,              // connection_ack
    kKeepAlive,        // ka (kLegacyWs), pong (kTransportWs)
    kPing,             // ping (kTransportWs): answer with a pong
    kResult,           // next / data: `payload` is the execution result
    kError,            // error of operation `id`: `payload` is the error list
    kComplete,         // complete of operation `id`
    kConnectionError,  // connection_error (kLegacyWs): `payload` the error
  };
  Kind kind = Kind::kAck;
  std::string id;
  // Raw JSON text of the message's payload ("null" when it had none).
  std::string payload = "null";
};

// Reads one text message. A text that is no JSON object, has no "type",
// or a type this protocol does not have, fails ("invalid message: …",
// "unknown message type: X").
Result<GqlServerMessage> GqlDecodeServerMessage(GqlProtocol p, std::string_view text);

// ---- events of one subscription ----

struct GqlEvent {
  enum class Type { kNext, kError, kComplete };
  Type type = Type::kNext;
  // kNext: the result's data (a JSON object or null); kError: the error
  // in its JSON form. Raw JSON text; empty for kComplete.
  std::string json;
};

// The event of one execution result (the payload of next / data): ERROR
// with its "errors" when the list is there and not empty, else NEXT with
// its "data" when that is an object or null, else ERROR with the reason.
GqlEvent GqlEventOfResult(std::string_view payload);
// The event of an error message: its payload as a list of GraphQL error
// objects, each with "message", "extensions", "locations" ({"line",
// "column"}) and "path" (null when absent); a single object counts as a
// list of one.
GqlEvent GqlEventOfErrors(std::string_view payload);
// ERROR with one error whose message is `message` and whose other members
// are null (the lost connection: "Disconnected from GraphQL server").
GqlEvent GqlEventOfMessage(std::string_view message);

inline constexpr std::string_view kGqlDisconnected = "Disconnected from GraphQL server";

// The event as the window receives it: {"payload": …, "type": "NEXT"},
// {"error": …, "type": "ERROR"}, {"type": "COMPLETE"}.
std::string GqlEncodeEvent(const GqlEvent& e);
// The acknowledgement of a new subscription: {"subscriptionTopic":
// destination, "type": "CONNECTION_ACK"}.
std::string GqlEncodeAck(std::string_view destination);

}  // namespace zevu::live
