// AMQP 1.0 messages as a RabbitMQ stream stores them: the sections of one
// message (header, annotations, properties, application properties, body,
// footer) decoded from their encoded form. Only what the family shows is
// kept: the properties, the application properties and message
// annotations as JSON values, and the body.
//
// The decoder reads untrusted bytes: every length is checked against what
// is left, nesting is bounded (kMaxDepth), a count can never promise more
// elements than the bytes could hold, and a malformed message is an error,
// never a crash. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::rabbitmq::amqp10 {

// How deep lists, maps, arrays and described values may nest.
inline constexpr int kMaxDepth = 32;
// How many list, map and array elements one message may hold in all.
inline constexpr size_t kMaxElements = 100000;

// The message properties section. Identifiers keep their type as JSON (a
// number, a text; a UUID as its 36-character text; a binary as its bytes).
struct Properties {
  std::optional<json::Any> message_id;
  std::optional<std::string> user_id;
  std::optional<std::string> to;
  std::optional<std::string> subject;
  std::optional<std::string> reply_to;
  std::optional<json::Any> correlation_id;
  std::optional<std::string> content_type;
  std::optional<std::string> content_encoding;
  std::optional<int64_t> absolute_expiry_time;  // milliseconds since 1970
  std::optional<int64_t> creation_time;         // milliseconds since 1970
  std::optional<std::string> group_id;
  std::optional<int64_t> group_sequence;
  std::optional<std::string> reply_to_group_id;
};

using Entries = std::vector<std::pair<std::string, json::Any>>;

struct Message {
  std::optional<Properties> properties;  // present when the message has the section
  Entries application_properties;        // in the message's order
  Entries message_annotations;           // keys are symbols ("x-routing-key" …)
  // The first data section; else an amqp-value section holding a text or a
  // binary; none for other bodies.
  std::optional<std::string> body;
};

// Decodes one message. Errors: "amqp 1.0: " and what is wrong with the
// bytes, at which offset.
Result<Message> DecodeMessage(std::string_view bytes);

// The plain text of an identifier or property value: a text unchanged, a
// number in decimal, true or false, anything else as its JSON text.
std::string TextOf(const json::Any& v);

// ---- encoding, for tests and fakes ----

// Writes the sections of `m` (properties, application properties and
// message annotations with text, number and boolean values, the body as
// one data section).
std::string EncodeMessage(const Message& m);

}  // namespace zevu::rabbitmq::amqp10
