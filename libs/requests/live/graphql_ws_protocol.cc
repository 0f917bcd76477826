/*
 * Translates between GraphQL subscription traffic and JSON text in three steps that share no
 * state. The encoders write the client's messages, choosing words by protocol. The decoder sorts a
 * server message into a kind and keeps its payload as raw JSON, which GqlEventOfResult or
 * GqlEventOfErrors then turns into an event. GqlEncodeEvent wraps that event for the receiver.
 * Members are written in a fixed order, and the tests compare the exact text.
 */
#include "libs/requests/live/graphql_ws_protocol.h"

#include <vector>

#include "libs/common/json/raw.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::live {
namespace {

// The JSON kind of a raw text that is known to be valid JSON.
json::Kind GqlRawKind(std::string_view raw) {
  json::Reader r(raw);
  // A text the reader cannot start on gives kEnd, which equals none of the kinds the callers
  // compare with, so it falls into their "wrong kind" branch.
  if (!r.Start()) return json::Kind::kEnd;
  return r.Peek();
}

std::string GqlTypeOnly(std::string_view type) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("type");
  w.String(type);
  w.EndObject();
  return out;
}

// Both protocols use this shape for stopping an operation; only the type word differs.
std::string GqlTypeAndId(std::string_view type, std::string_view id) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("id");
  w.String(id);
  w.Key("type");
  w.String(type);
  w.EndObject();
  return out;
}

// One GraphQL error object in the form the window reads: message,
// extensions, locations, path, each null when the server gave none.
void GqlWriteError(json::Writer& w, std::string_view raw) {
  w.BeginObject();
  if (GqlRawKind(raw) != json::Kind::kObject) {
    // Not an error object (a bare text, say): its JSON text is the message.
    w.Key("message");
    // A JSON string is already a valid message value and is copied with its quotes. Other kinds
    // are quoted as text: the number 42 becomes the message "42".
    if (GqlRawKind(raw) == json::Kind::kString) {
      w.RawValid(raw);
    } else {
      w.String(raw);
    }
    w.Key("extensions");
    w.Null();
    w.Key("locations");
    w.Null();
    w.Key("path");
    w.Null();
    w.EndObject();
    return;
  }
  auto obj = json::RawObject::Parse(raw);
  // Copies the server's raw value for one key, or writes null when the key is missing. Members
  // other than the four asked for below are dropped.
  auto member = [&](std::string_view key) {
    w.Key(key);
    const std::string* v = obj ? obj->Find(key) : nullptr;
    if (v == nullptr) {
      w.Null();
    } else {
      w.RawValid(*v);
    }
  };
  member("message");
  member("extensions");
  member("locations");
  member("path");
  w.EndObject();
}

}  // namespace

// The names are matched exactly, case included. An absent name returns on the first line, so the
// later lines may dereference it.
Result<GqlProtocol> GqlProtocolFromName(const std::optional<std::string>& name) {
  if (!name || name->empty() || *name == "subscriptions-transport-ws") return GqlProtocol::kLegacyWs;
  if (*name == "graphql-ws") return GqlProtocol::kTransportWs;
  return Fail("unsupported subscription protocol: " + *name);
}

// Mind the crossed names: "graphql-ws" is the wire name of kLegacyWs, while GqlProtocolFromName
// maps that same word to kTransportWs.
std::string_view GqlSubprotocol(GqlProtocol p) {
  return p == GqlProtocol::kTransportWs ? "graphql-transport-ws" : "graphql-ws";
}

std::string GqlEncodeInit(GqlProtocol, std::string_view payload) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  if (!payload.empty()) {
    w.Key("payload");
    w.Raw(payload);
  }
  w.Key("type");
  w.String("connection_init");
  w.EndObject();
  // If the writer reports a failure, for instance over the payload, the partial text is discarded
  // and a plain connection_init goes out instead.
  return w.ok() ? out : GqlTypeOnly("connection_init");
}

std::string GqlEncodeSubscribe(GqlProtocol p, std::string_view id, std::string_view query,
                               std::string_view variables) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("id");
  w.String(id);
  w.Key("payload");
  w.BeginObject();
  w.Key("query");
  w.String(query);
  // An empty text would leave the key without a value, so the key is left out too. Numbers keep
  // their spelling: 1.50 is sent as 1.50.
  if (!variables.empty()) {
    w.Key("variables");
    w.Raw(variables);
  }
  w.EndObject();
  w.Key("type");
  w.String(p == GqlProtocol::kTransportWs ? "subscribe" : "start");
  w.EndObject();
  return out;
}

std::string GqlEncodeStop(GqlProtocol p, std::string_view id) {
  return GqlTypeAndId(p == GqlProtocol::kTransportWs ? "complete" : "stop", id);
}

std::string GqlEncodePing() { return GqlTypeOnly("ping"); }
std::string GqlEncodePong() { return GqlTypeOnly("pong"); }
std::string GqlEncodeTerminate() { return GqlTypeOnly("connection_terminate"); }

// Checks the shape first, then reads type, id and payload, and last maps the type word to a kind.
// The id and payload are not checked against the kind, so a result without an id comes back with
// an empty one.
Result<GqlServerMessage> GqlDecodeServerMessage(GqlProtocol p, std::string_view text) {
  auto obj = json::RawObject::Parse(text);
  if (!obj) return Fail("invalid message: " + obj.error().message());
  if (GqlRawKind(text) != json::Kind::kObject) return Fail(std::string("invalid message: not an object"));
  const std::string* type_raw = obj->Find("type");
  std::string type;
  if (type_raw == nullptr || GqlRawKind(*type_raw) != json::Kind::kString) {
    return Fail(std::string("invalid message: no type"));
  }
  {
    json::Reader r(*type_raw);
    r.StartValid();
    (void)r.ReadString(type);
  }
  GqlServerMessage m;
  // A numeric id keeps its JSON text, so 7 and "7" both give the id 7. Other kinds of value are
  // ignored and leave the id empty.
  if (const std::string* id = obj->Find("id"); id != nullptr) {
    if (GqlRawKind(*id) == json::Kind::kString) {
      json::Reader r(*id);
      r.StartValid();
      (void)r.ReadString(m.id);
    } else if (GqlRawKind(*id) == json::Kind::kNumber) {
      m.id = *id;
    }
  }
  if (const std::string* payload = obj->Find("payload"); payload != nullptr) m.payload = *payload;

  using K = GqlServerMessage::Kind;
  // connection_ack, complete and error are common to both protocols; every other word is accepted
  // only in its own, so "data" under kTransportWs is an unknown type.
  const bool modern = p == GqlProtocol::kTransportWs;
  if (type == "connection_ack") {
    m.kind = K::kAck;
  } else if (type == "complete") {
    m.kind = K::kComplete;
  } else if (type == "error") {
    m.kind = K::kError;
  } else if (modern && type == "next") {
    m.kind = K::kResult;
  } else if (modern && type == "ping") {
    m.kind = K::kPing;
  } else if (modern && type == "pong") {
    // A pong needs no answer; its use is that it was read, which restarts the client's read
    // timeout.
    m.kind = K::kKeepAlive;
  } else if (!modern && type == "data") {
    m.kind = K::kResult;
  } else if (!modern && type == "ka") {
    m.kind = K::kKeepAlive;
  } else if (!modern && type == "connection_error") {
    m.kind = K::kConnectionError;
  } else {
    // GqlSubscriptionClient::Serve looks for this prefix to skip such messages rather than end the
    // run, so keep the two in step.
    return Fail("unknown message type: " + type);
  }
  return m;
}

// Errors are looked at before data, so a result with both becomes an error event and its partial
// data is dropped. An "errors" value that is no array is ignored.
GqlEvent GqlEventOfResult(std::string_view payload) {
  auto obj = json::RawObject::Parse(payload);
  if (!obj || GqlRawKind(payload) != json::Kind::kObject) {
    return GqlEventOfMessage("invalid subscription result: not an object");
  }
  if (const std::string* errors = obj->Find("errors");
      errors != nullptr && GqlRawKind(*errors) == json::Kind::kArray) {
    GqlEvent e = GqlEventOfErrors(*errors);
    if (e.json != "[]") return e;  // an empty list counts as none
  }
  const std::string* data = obj->Find("data");
  // A result with neither errors nor data counts as a null result, not as a failure.
  if (data == nullptr) return {GqlEvent::Type::kNext, "null"};
  json::Kind k = GqlRawKind(*data);
  if (k != json::Kind::kObject && k != json::Kind::kNull) {
    return GqlEventOfMessage("invalid subscription result: data is no object");
  }
  auto compact = json::Compact(*data);
  return {GqlEvent::Type::kNext, compact ? *compact : std::string("null")};
}

GqlEvent GqlEventOfErrors(std::string_view payload) {
  std::vector<std::string> items;
  // An array gives one item per element and any other payload a single item, so {"message":"x"}
  // and [{"message":"x"}] produce the same event.
  if (GqlRawKind(payload) == json::Kind::kArray) {
    json::Reader r(payload);
    r.StartValid();
    (void)r.ReadArray("errors", [&]() -> Status {
      items.emplace_back(r.Raw());
      return {};
    });
  } else {
    items.emplace_back(payload);
  }
  std::string out;
  json::Writer w(out);
  w.BeginArray();
  for (const std::string& item : items) GqlWriteError(w, item);
  w.EndArray();
  return {GqlEvent::Type::kError, out};
}

// Writes the same four members in the same order as GqlWriteError, so locally made errors look
// like those of a server.
GqlEvent GqlEventOfMessage(std::string_view message) {
  std::string out;
  json::Writer w(out);
  w.BeginArray();
  w.BeginObject();
  w.Key("message");
  w.String(message);
  w.Key("extensions");
  w.Null();
  w.Key("locations");
  w.Null();
  w.Key("path");
  w.Null();
  w.EndObject();
  w.EndArray();
  return {GqlEvent::Type::kError, out};
}

std::string GqlEncodeEvent(const GqlEvent& e) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  switch (e.type) {
    case GqlEvent::Type::kNext:
      w.Key("payload");
      // A key needs a value: an empty text is written as null to keep the object valid JSON.
      w.RawValid(e.json.empty() ? std::string_view("null") : std::string_view(e.json));
      w.Key("type");
      w.String("NEXT");
      break;
    case GqlEvent::Type::kError:
      w.Key("error");
      w.RawValid(e.json.empty() ? std::string_view("null") : std::string_view(e.json));
      w.Key("type");
      w.String("ERROR");
      break;
    case GqlEvent::Type::kComplete:
      w.Key("type");
      w.String("COMPLETE");
      break;
  }
  w.EndObject();
  return out;
}

// Unlike connection_ack, which comes from the server, this record is made on the client's side and
// names the topic the events will arrive on.
std::string GqlEncodeAck(std::string_view destination) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("subscriptionTopic");
  w.String(destination);
  w.Key("type");
  w.String("CONNECTION_ACK");
  w.EndObject();
  return out;
}

}  // namespace zevu::live
