// Messages of Artemis queues, reached only through the queue MBean's
// management operations: sent ("sendMessage", repeated sends included),
// browsed without being consumed, read by id, and followed (Listen) by
// polling. The interface handler and the scenario engine call these.
//
// Sending: the message goes out as a text message through the queue's
// "sendMessage". The broker's own security checks the user and password
// given to that operation, so the broker's password is sent along only
// when the broker says its security is enabled (read in the same Jolokia
// exchange as the queue's lookup); otherwise the operation gets an empty
// password. Further copies (iteration above 1, bounded by
// repeat::CheckIterations) run on the family's repeat runner: they stop when
// the broker leaves the registry or the backend stops, and end with one
// notice to the user.
//
// Browsing reads the queue from its head with the paged "browse(int,int)"
// (the broker's plain "browse()" stops at its management-browse-page-size,
// 200 unless configured), falling back to "browse()" and then to
// "listMessagesAsJSON" on brokers without it. At most the read's limit
// (kReadLimit when none) rows are looked at, before any filter.
//
// Following: the broker numbers its messages from one counter that only
// grows, so a listen remembers the highest id present when it starts and
// passes on messages above it, whatever their timestamps say (the broker's
// and the backend's clocks need not agree). Each poll reads the queue's
// MessagesAdded counter and, only when it moved, reads the queue from its
// tail backwards, a page at a time, until it meets a message it knows (so a
// queue of any depth costs one page a poll), at most kListenDepth rows.
// Nothing is consumed or acknowledged on the broker.
//
// Safe from any thread; no mutable state besides what the listen and
// repeat tasks own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/value.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/ArtemisMessage.h"
#include "libs/common/model/gen/ArtemisMessageDto.h"
#include "libs/common/model/gen/Param.h"

namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}

namespace zevu::artemis {

// The queue MBean's operation a message is sent with, and its arguments'
// message type: a text message.
inline constexpr std::string_view kSendOperation =
    "sendMessage(java.util.Map,int,java.lang.String,boolean,java.lang.String,java.lang.String,boolean)";
inline constexpr int kTextMessageType = 3;
// Rows a read looks at when it names no limit.
inline constexpr int64_t kReadLimit = 5000;
// How often a listen polls, how many rows one page of its tail reading
// holds, and how deep one poll reads at most.
inline constexpr std::chrono::milliseconds kListenInterval{1000};
inline constexpr int64_t kListenPage = 200;
inline constexpr int64_t kListenDepth = 5000;
// Ids of passed-on messages a listen keeps; beyond that the oldest go and
// its mark rises to them.
inline constexpr size_t kListenRemembered = 100000;

// Resolves a message's parameters for each copy; none: placeholders are
// sent as written.
using ParamResolver = std::shared_ptr<const core::params::MessageParameters>;

// What a read keeps and how it orders (every bound inclusive; a message
// without a timestamp passes both time bounds and sorts as the oldest).
struct ReadQuery {
  std::optional<std::string> search{};  // a search expression; empty or blank: everything
  std::optional<int64_t> limit{};       // rows looked at; kReadLimit when none or below 1
  std::optional<int64_t> min_size{}, max_size{};
  std::optional<api::Timestamp> from{}, to{};
  std::optional<bool> durable{};
  std::optional<std::string> order{};  // exactly "OLDEST_FIRST": oldest first; else newest first
};

class MessageService {
 public:
  struct Deps {
    std::shared_ptr<BrokerService> brokers{};
    // Runs the repeated sends and the listen tasks; joined when the backend stops.
    std::shared_ptr<repeat::Runner> tasks{};
    ParamResolver params{};
    log::Logger logger{};
    std::chrono::milliseconds poll_interval = kListenInterval;
  };
  explicit MessageService(Deps deps);

  // Sends the message to the queue (found under `address`, or by its name
  // alone when `address` is empty) and returns once the broker took the
  // first copy. Parameters, when the message has any and a resolver is
  // set, are resolved afresh for every copy and replace the placeholders
  // of the body and of the header values; one that cannot be resolved
  // fails that copy before it goes out (the first: the call, with
  // core::params::kErrUnresolvedParameter). The iteration count is checked
  // before anything is sent; an unreadable interval is a warning and means
  // no pause.
  Status SendMessage(const Context& ctx, const std::string& broker, const std::string& address,
                     const std::string& queue, const api::ArtemisMessage& message);

  // The queue's messages that pass `q`, browsed without consuming them.
  Result<std::vector<api::ArtemisMessageDto>> ReadAllMessages(const Context& ctx, const std::string& broker,
                                                              const std::string& address, const std::string& queue,
                                                              const ReadQuery& q);
  // The message with `id` among the first kReadLimit rows, or none.
  Result<std::optional<api::ArtemisMessageDto>> GetMessage(const Context& ctx, const std::string& broker,
                                                           const std::string& address, const std::string& queue,
                                                           int64_t id);

  // Follows the queue from now on (see above). The mark is taken before it
  // returns, so a message sent after the call is passed on. Each message
  // is handed to the subscription before it counts as passed on; messages
  // found by one poll come newest first. A failed start or poll ends the
  // subscription with "artemis listen: <cause>" as its error. The listen
  // ends with Close, the end of `ctx` or the backend's stop.
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& address, const std::string& queue);

 private:
  Deps deps_;
};

// ---- forms ----

// The placeholders ("{{name}}", "${name}") of the names in `values`
// replaced in one pass (core::params::ReplacePlaceholders).
std::string ReplaceMessagePlaceholders(std::string text, const std::map<std::string, std::string>& values);
// The rows of a browse or listing answer: a list of objects, or a JSON text
// of one ("" and null: none). "unexpected message row type: <type>",
// "unexpected messages payload type: <type>".
Result<std::vector<AttributeMap>> NormalizeMessageRows(const Value& payload);
// The row's text: "body", "text", then "message", the first holding a value.
std::string MessageBody(const AttributeMap& row);
// The row's eight typed property maps merged into one, later maps winning.
std::map<std::string, std::string> MessageHeaders(const AttributeMap& row);
void MergeMessagePropertyMap(std::map<std::string, std::string>& target, const Value& value);
// One browsed row as the interface shows it.
api::ArtemisMessageDto ConvertMessageRow(const AttributeMap& row);
// A decimal size ("" gives none).
Result<std::optional<int64_t>> ParseSizeQuery(std::string_view text);

}  // namespace zevu::artemis
