// The messages of Kafka topics: browsed and searched (GetMessages), sent
// (one record, or repeated by the repeat runner), imported, deleted up to
// the high watermark, followed through a consumer group of their own
// (Listen, for the scenario engine) and followed live (OpenTail, for the
// hub's live tail). The scenario engine calls GetMessages, Listen and
// SendMessage directly.
//
// A read looks at every selected partition at once within its offset and
// time bounds and its depth (the newest or the oldest `search_depth`
// offsets of each partition), keeps only what the search expression
// matches, and holds no more than the page asks for: the best page x limit
// records in the answer's order, and never more than one memory budget of
// keys, values and headers for the whole read (a read that reaches it
// stops, and answers what it holds). Records are never cached.
//
// A send asks the cluster for the acknowledgement of every broker in sync
// and fails when a record is refused. Repeated sends run on the repeat
// runner (bounded, ended when the broker leaves or the backend stops, one
// notice at the end). A message's parameters are resolved anew for every
// send, before anything is sent.
//
// Safe from any thread; the only state is what the listen and repeat tasks
// own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/messages/formats.h"
#include "libs/brokers/kafka/messages/records.h"
#include "libs/brokers/kafka/storage.h"
#include "libs/brokers/listen/live.h"
#include "libs/brokers/repeat/repeat.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/common/listen/subscription.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/KafkaMessage.h"
#include "libs/common/model/gen/KafkaTopicMessagesResponse.h"
#include "libs/common/model/gen/TopicMessage.h"

namespace zevu::core::params {
class MessageParameters;  // libs/core/params/parameters.h
}

namespace zevu::kafka {

// A page of GetTopicMessages when the request names no limit, and the
// offsets of each partition it looks at when it names no depth.
inline constexpr int64_t kDefaultMessageLimit = 100;
inline constexpr int64_t kDefaultSearchDepth = 5000;
// Keys, values and headers one read holds at most, over all its partitions.
inline constexpr int64_t kReadBudgetBytes = 32 << 20;
// One read of the records ends after this long with what it has.
inline constexpr std::chrono::seconds kReadDeadline{30};
// The largest import file.
inline constexpr size_t kImportFileLimit = 64u << 20;

// What a read selects; the defaults read one page of the oldest records.
struct MessageQuery {
  int64_t from_offset = 0;  // 0 or less: from the earliest offset
  int64_t to_offset = 0;    // exclusive; 0 or less: to the end
  std::optional<json::Time> from_date{};  // records this old or newer
  std::optional<json::Time> to_date{};    // records older than this
  int64_t limit = kDefaultMessageLimit;   // below 1: 10
  int64_t page = 1;                       // from 1; below 1: 1
  std::vector<int64_t> partitions{};      // empty: every partition of the topic
  std::string search{};                   // a search expression; blank: everything
  std::string seek_direction = "FORWARD";  // exactly "FORWARD": oldest first; anything else newest first
  int64_t search_depth = kDefaultSearchDepth;  // offsets looked at per partition
};

// An element of an import file.
struct ImportedMessage {
  std::optional<std::string> content{};
  std::optional<std::string> key{};
  std::optional<std::map<std::string, std::string>> headers{};
  int64_t partition = 0;
};
// The elements of an import file: a JSON array of messages (null and []
// hold none). Of each element content, key, headers and partition count;
// other members are passed over.
Result<std::vector<ImportedMessage>> ParseImportFile(std::string_view file);

struct MessageLimits {
  int64_t read_budget_bytes = kReadBudgetBytes;
  std::chrono::milliseconds read_deadline = kReadDeadline;
  // Threads that look at the records of one read (the read's two clients
  // fetch for two each). Fewer fall behind the clients, which then stop
  // fetching until their next round, up to a second later.
  int read_workers = 4;
  // A live tail's cycle waits this long for new records.
  std::chrono::milliseconds tail_wait{2000};
  // The most one cycle of a live tail takes.
  int64_t tail_cycle_bytes = 10 << 20;
  // How long a listen waits for its task to end when it is closed, and for
  // the deletion of its group.
  std::chrono::seconds listen_release{15};
};

class MessageService {
 public:
  struct Deps {
    std::shared_ptr<const KafkaBrokerStorage> storage{};
    // The administration gateway of a registered cluster.
    std::function<Result<std::shared_ptr<Admin>>(const std::string& broker)> admin{};
    RecordClientFactory records{};
    // Runs repeated sends and the listens' tasks; joined when the backend
    // stops. Without one there are neither.
    std::shared_ptr<repeat::Runner> tasks{};
    // Resolves a message's parameters; none: placeholders are sent as
    // written.
    std::shared_ptr<const core::params::MessageParameters> params{};
    // Reloads the topic's entry in the topic catalogue (after a deletion).
    std::function<Status(const Context&, const std::string& broker, const std::string& topic)> refresh_topic{};
    // The broker's Schema Registry, for the formats of the records read;
    // none: formats come from the bytes alone.
    SchemaTypeLookup schema_types{};
    log::Logger logger{};
    MessageLimits limits{};
  };
  explicit MessageService(Deps deps);

  // One page of the topic's records (see above): items [] when nothing
  // matched, hasNext when more matched than the pages up to this one hold.
  // Failures confined to one partition are logged and that partition adds
  // nothing.
  Result<api::KafkaTopicMessagesResponse> GetMessages(const Context& ctx, const std::string& broker,
                                                      const std::string& topic, const MessageQuery& query) const;

  // Sends one record built from `message` (its partition, key, content as
  // the value, headers), its parameters resolved first. No repeats, no
  // notice. "topic %s not found" for a topic the cluster does not have
  // (it is never made by sending to it).
  Status SendMessage(const Context& ctx, const std::string& broker, const std::string& topic,
                     const api::KafkaMessage& message) const;
  // SendMessage, then the message's further iterations on the repeat
  // runner (each after its interval). The count is checked first.
  Status SendRepeated(const Context& ctx, const std::string& broker, const std::string& topic,
                      const api::KafkaMessage& message) const;
  // Writes every message of an import file in one call, in file order.
  Status ImportMessages(const Context& ctx, const std::string& broker, const std::string& topic,
                        const std::vector<ImportedMessage>& messages) const;
  // Deletes every record of the partitions (all of the topic's when none
  // are named) up to their high watermark.
  Status DeleteMessages(const Context& ctx, const std::string& broker, const std::string& topic,
                        const std::vector<int64_t>& partitions) const;

  // Follows the topic's records written after this call returns, as a
  // member of the new group "zevu-listen-<uuid>": each record becomes an
  // envelope (value as body, headers as text) and its offset is committed
  // once the subscription took it. A read failure reaches the subscriber
  // as its error. When the subscription is closed, or its task ends for
  // any reason (the end of `ctx`, a failure, the backend stopping), the
  // member leaves and the group is deleted; Close answers that deletion.
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, const std::string& broker,
                                                       const std::string& topic) const;

  // The live tail of the partitions (all of the topic's when none are
  // named) from their current end: a cycle after another, each the events
  // {"type":"PHASE","phase":{"name":"Polling"}}, one CONSUMING with the
  // cycle's statistics, and one MESSAGE per record, every event as the
  // hub body {"message": event}. A partition the cluster refuses, or a
  // cluster that can no longer be reached, ends the source with its error.
  Result<std::unique_ptr<listen::LiveSource>> OpenTail(const Context& ctx, const std::string& broker,
                                                       const std::string& topic,
                                                       const std::vector<int64_t>& partitions) const;

  const Deps& deps() const { return deps_; }

 private:
  Status SendOnce(const Context& ctx, const KafkaBroker& broker, const std::string& topic,
                  const api::KafkaMessage& message) const;
  Result<TopicMetadata> TopicOf(const Context& ctx, Admin& admin, const std::string& topic) const;

  Deps deps_;
};

// A record as the interface shows it: key and value as text, headers by
// name (a later one of the same name wins), sizes, and the timestamp in the
// backend's local time offset.
api::TopicMessage ToTopicMessage(const RecordView& record);

// The body of one live-tail event on the hub: {"message": event}.
std::string LiveEventBody(std::string_view type, const api::TopicMessage* message,
                          const api::KafkaTopicMessageConsuming* consuming);

}  // namespace zevu::kafka
