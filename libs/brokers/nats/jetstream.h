// JetStream spoken as JSON requests over a client (client.h): the request
// itself, and the conversions between the interface's records and the
// JetStream API's own JSON. Private to the family: it brings nlohmann's
// JSON, so only the family's .cc files and tests include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/brokers/nats/client.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/model/gen/NatsBrokerReviewDto.h"
#include "libs/common/model/gen/NatsConsumerDto.h"
#include "libs/common/model/gen/NatsMessageDto.h"
#include "libs/common/model/gen/NatsStreamDto.h"

namespace zevu::nats {

using Json = nlohmann::json;

inline constexpr std::string_view kApiPrefix = "$JS.API.";

// One JetStream API request: `body` (none: an empty payload) to
// "$JS.API." + `op`, the answer within kRequestTimeout and `ctx`. The
// server's error answer becomes an error with its description ("nats:
// stream not found").
Result<Json> Api(const Context& ctx, Client& client, const std::string& op, const std::optional<Json>& body = {});

// Every page of a JetStream listing ("STREAM.LIST", "STREAM.NAMES",
// "CONSUMER.LIST.<stream>"): the elements of `key` in the server's order.
// A page that fails fails the listing (a hung server's time-out is no
// empty list); an answer without elements ends it. `extra` joins each
// page's request body (a subject filter).
Result<std::vector<Json>> ListAll(const Context& ctx, Client& client, const std::string& op, const std::string& key,
                                  const Json& extra = Json::object());

// ---- times and durations ----
// A JetStream time text; none for an absent, unreadable or zero time.
std::optional<json::Time> TimeOf(const Json& j, const char* key);
std::string TimeText(const json::Time& t);

// ---- streams ----
// The JetStream stream configuration a body asks for, named `name`:
// "allowRollup requires denyPurge=false", "maxAge: ..." and the other
// duration refusals are errors.
Result<Json> StreamConfigToJson(const std::string& name, const std::optional<api::NatsStreamConfigDto>& config);
api::NatsStreamConfigDto StreamConfigFromJson(const Json& config);
api::NatsStreamStateDto StreamStateFromJson(const Json& state);
// A stream information answer as the interface shows it.
api::NatsStreamDto StreamInfoToDto(const Json& info, bool favorite);

// ---- consumers ----
// The JetStream consumer configuration of a body. A deliver, acknowledgement
// or replay policy other than the interface's own values is refused
// ("ackPolicy: unknown value ..."); a duration that does not read is refused
// with its field's name ("ackWait: ...").
Result<Json> ConsumerConfigToJson(const std::optional<api::NatsConsumerConfigDto>& config);
api::NatsConsumerConfigDto ConsumerConfigFromJson(const Json& config);
api::NatsConsumerDto ConsumerInfoToDto(const Json& info);

// ---- account ----
api::NatsBrokerReviewDto ReviewFromAccountInfo(const std::string& name, const Json& info);

// ---- messages ----
// What the reply subject of a JetStream delivery ("$JS.ACK.…") tells.
struct DeliveryMeta {
  std::string stream{};
  std::string consumer{};
  uint64_t delivered = 0;
  uint64_t stream_seq = 0;
  uint64_t consumer_seq = 0;
  int64_t timestamp_ns = 0;
  uint64_t pending = 0;
};
std::optional<DeliveryMeta> ParseDeliveryMeta(std::string_view reply);

// Header names as spelled, values of a repeated name joined with ",".
std::map<std::string, std::string> HeaderMap(const std::vector<std::pair<std::string, std::string>>& headers);
// The "NATS/1.0" header block of a stored message, decoded.
std::vector<std::pair<std::string, std::string>> ParseHeaderBlock(std::string_view block);
std::string Base64Decode(std::string_view in);

// A delivery of a consumer as the interface shows it; none when its reply
// subject carries no JetStream metadata.
std::optional<api::NatsMessageDto> DeliveryToDto(const Msg& msg);
// A stored message ("STREAM.MSG.GET" answer's "message") of `stream`.
api::NatsMessageDto StoredToDto(const Json& message, const std::string& stream);

// Whether a stream subject (a pattern with "*" and ">") takes `subject`.
bool SubjectMatches(std::string_view pattern, std::string_view subject);

}  // namespace zevu::nats
