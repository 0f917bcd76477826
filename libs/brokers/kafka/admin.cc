// The administration gateway over librdkafka: its Admin API (results on a
// queue of the call's own) and its blocking calls (group listing, offsets
// by time), each bounded by the caller's Context like the client's
// metadata request.
#include "libs/brokers/kafka/admin.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "libs/brokers/kafka/config.h"
#include "libs/brokers/kafka/rdkafka.h"

namespace zevu::kafka {

// Matches exactly three names. IsClusterOwnTopic is wider and takes any name that starts with two
// underscores: "__audit" passes only the wider test, and "_audit" passes neither.
bool IsInternalTopicName(std::string_view name) {
  return name == "__consumer_offsets" || name == "__transaction_state" || name == "__share_group_state";
}

bool IsClusterOwnTopic(std::string_view name) { return IsInternalTopicName(name) || name.starts_with("__"); }

// Judges by the name alone and asks the cluster nothing. An ordinary topic gives an ok status; for
// the others the error text names the topic.
Status RefuseClusterOwnTopic(std::string_view name) {
  if (!IsClusterOwnTopic(name)) return {};
  return Fail("Topic deletion restricted: " + std::string(name) +
              " is one of the cluster's own topics, which zevu never deletes, recreates or clears");
}

// Default for gateways without a cheaper request: it fetches the whole metadata and drops the
// other topics. The brokers stay in the answer, and an unknown topic gives an empty topic list,
// not an error.
Result<ClusterMetadata> Admin::TopicMetadata(const Context& ctx, const std::string& topic) {
  ZEVU_ASSIGN_OR_RETURN(ClusterMetadata md, Metadata(ctx));
  std::erase_if(md.topics, [&](const kafka::TopicMetadata& t) { return t.name != topic; });
  return md;
}

// This default and the one for DeleteRecords below let a gateway that lacks the request answer
// with a plain error; RdKafkaAdmin overrides both.
Result<std::vector<TopicConfigs>> Admin::DescribeBrokerConfigs(const Context&, int32_t) {
  return Fail("the cluster serves no broker configuration");
}

Result<std::vector<PartitionOffset>> Admin::DeleteRecords(const Context&, const std::vector<PartitionOffset>&) {
  return Fail("the cluster serves no record deletion");
}

namespace {

using Clock = std::chrono::steady_clock;

using rdk::QueuePtr;
// These deleters hand librdkafka's objects to smart pointers, so the many early returns below
// release them. A unique_ptr does not call its deleter on null, which lets a ListPtr stand for "no
// list".
struct EventDelete {
  void operator()(rd_kafka_event_t* e) const noexcept { rd_kafka_event_destroy(e); }
};
using EventPtr = std::unique_ptr<rd_kafka_event_t, EventDelete>;
struct OptionsDelete {
  void operator()(rd_kafka_AdminOptions_t* o) const noexcept { rd_kafka_AdminOptions_destroy(o); }
};
using OptionsPtr = std::unique_ptr<rd_kafka_AdminOptions_t, OptionsDelete>;
struct ListDelete {
  void operator()(rd_kafka_topic_partition_list_t* l) const noexcept { rd_kafka_topic_partition_list_destroy(l); }
};
using ListPtr = std::unique_ptr<rd_kafka_topic_partition_list_t, ListDelete>;
// Passed when the pointer is set, because GroupListPtr is a shared_ptr and does not carry the
// deleter in its type. Sharing lets the list travel by copy from the worker thread into the
// caller's result.
struct GroupListDelete {
  void operator()(const rd_kafka_group_list* l) const noexcept { rd_kafka_group_list_destroy(l); }
};
using GroupListPtr = std::shared_ptr<const rd_kafka_group_list>;

// librdkafka returns null for texts it does not have, and building a std::string from null is
// undefined, so its strings go through here.
std::string Text(const char* s) { return s ? s : ""; }

// The text of an entry's error: the cluster's own message when it gave
// one, else librdkafka's name of the code.
std::string ErrorText(rd_kafka_resp_err_t err, const char* message) {
  // Success gives "" whatever the message says, so callers can treat an empty error as success.
  if (err == RD_KAFKA_RESP_ERR_NO_ERROR) return "";
  std::string m = Text(message);
  return m.empty() ? rd_kafka_err2str(err) : m;
}

ListPtr PartitionList(const std::vector<TopicPartition>& partitions) {
  // The size is only a starting capacity and the list grows as needed; it is kept at 1 or more for
  // an empty input.
  ListPtr list(rd_kafka_topic_partition_list_new(static_cast<int>(std::max<size_t>(partitions.size(), 1))));
  for (const TopicPartition& p : partitions) rd_kafka_topic_partition_list_add(list.get(), p.topic.c_str(), p.partition);
  return list;
}

// Copies the entries out, since the list usually belongs to a result event that dies with the
// caller's EventPtr. A null list gives an empty vector, and each entry keeps its own error beside
// its offset.
std::vector<PartitionOffset> Offsets(const rd_kafka_topic_partition_list_t* list) {
  std::vector<PartitionOffset> out;
  if (list == nullptr) return out;
  out.reserve(static_cast<size_t>(list->cnt));
  for (int i = 0; i < list->cnt; ++i) {
    const rd_kafka_topic_partition_t& p = list->elems[i];
    out.push_back({.topic = Text(p.topic),
                   .partition = p.partition,
                   .offset = p.offset,
                   .error = p.err ? rd_kafka_err2str(p.err) : "",
                   .code = static_cast<int32_t>(p.err)});
  }
  return out;
}

// Requests go one of two ways: Call sends an Admin API request and polls a queue for the result,
// and Blocking runs a synchronous librdkafka function on another thread. Both watch the context,
// the time budget and the handle's recorded failures. A failed Result means the request as a whole
// failed; errors of single topics, groups or partitions are inside the returned entries, so
// callers must look at both.
class RdKafkaAdmin final : public Admin {
 public:
  RdKafkaAdmin(std::shared_ptr<rdk::Handle> handle, std::string bootstrap,
               std::function<Result<ClusterMetadata>(const Context&)> metadata)
      : handle_(std::move(handle)), bootstrap_(std::move(bootstrap)), metadata_(std::move(metadata)) {}

  Result<ClusterMetadata> Metadata(const Context& ctx) override { return metadata_(ctx); }

  Result<std::vector<TopicConfigs>> DescribeTopicConfigs(const Context& ctx,
                                                         const std::vector<std::string>& topics) override {
    // Nothing to describe: the empty answer is given before the controller check, so the cluster
    // is not contacted.
    if (topics.empty()) return std::vector<TopicConfigs>{};
    ZEVU_RETURN_IF_ERROR(NeedController(ctx));
    return Describe(ctx, RD_KAFKA_RESOURCE_TOPIC, topics);
  }

  std::optional<int32_t> KnownBroker() override {
    // A timeout of 0 makes this read only what the handle already knows, with no request sent. A
    // negative id means that no controller is known yet.
    if (int32_t id = rd_kafka_controllerid(handle_->get(), 0); id >= 0) return id;
    return std::nullopt;
  }

  Result<std::vector<TopicConfigs>> DescribeBrokerConfigs(const Context& ctx, int32_t node) override {
    // librdkafka sends a broker resource to that broker itself.
    return Describe(ctx, RD_KAFKA_RESOURCE_BROKER, {std::to_string(node)});
  }

  Result<std::vector<PartitionOffset>> ListOffsets(const Context& ctx, const std::vector<TopicPartition>& partitions,
                                                   int64_t timestamp) override {
    // A partition is asked for once: the request refuses duplicates.
    std::set<TopicPartition> unique(partitions.begin(), partitions.end());
    // Checked on the set rather than on the input, though both are empty together. Because of the
    // set, the answer is ordered by TopicPartition and has one entry per distinct partition, so it
    // need not line up with the caller's vector.
    if (unique.empty()) return std::vector<PartitionOffset>{};
    // The list is shared with the worker thread. If the caller leaves early, librdkafka may still
    // be writing into it, so it must live until both sides have let go.
    auto list = std::make_shared<ListPtr>(PartitionList({unique.begin(), unique.end()}));
    // The offset field works in both directions: it carries the timestamp into the request, and
    // librdkafka overwrites it with the offset found.
    for (int i = 0; i < (*list)->cnt; ++i) (*list)->elems[i].offset = timestamp;
    ZEVU_ASSIGN_OR_RETURN(rd_kafka_resp_err_t err, Blocking<rd_kafka_resp_err_t>(ctx, [h = handle_, list](int ms) {
                            return rd_kafka_offsets_for_times(h->get(), list->get(), ms);
                          }));
    // This is the error of the whole lookup. A partition that failed alone has its error in its
    // own entry.
    if (err != RD_KAFKA_RESP_ERR_NO_ERROR) return Fail(std::string(rd_kafka_err2str(err)));
    return Offsets(list->get());
  }

  Result<std::vector<PartitionOffset>> DeleteRecords(const Context& ctx,
                                                     const std::vector<PartitionOffset>& before) override {
    if (before.empty()) return std::vector<PartitionOffset>{};
    ListPtr list(rd_kafka_topic_partition_list_new(static_cast<int>(before.size())));
    for (const PartitionOffset& p : before) {
      // Records before this offset are deleted. The interface's kOffsetLatest is translated to
      // librdkafka's end marker, which means everything up to the partition's high watermark;
      // other offsets pass as they are, so 42 removes records up to and including 41.
      rd_kafka_topic_partition_list_add(list.get(), p.topic.c_str(), p.partition)->offset =
          p.offset == kOffsetLatest ? RD_KAFKA_OFFSET_END : p.offset;
    }
    rd_kafka_DeleteRecords_t* req = rd_kafka_DeleteRecords_new(list.get());
    // Call runs the lambda before it returns, so capturing by reference is fine. librdkafka copies
    // the request when it is issued, which is why req is freed straight after, before the outcome
    // is looked at, on a single path for success and failure.
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_DELETERECORDS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_DeleteRecords(handle_->get(), &req, 1, o, q);
    });
    rd_kafka_DeleteRecords_destroy(req);
    if (!ev) return Fail(ev.error());
    const rd_kafka_DeleteRecords_result_t* r = rd_kafka_event_DeleteRecords_result(ev->get());
    // The accessor returns null when the event is not a record deletion result.
    if (r == nullptr) return Fail("no record deletion in the answer");
    // On success, the offset of each entry is the partition's new low watermark, the first offset
    // that still remains, and not the one that was asked for.
    return Offsets(rd_kafka_DeleteRecords_result_offsets(r));
  }

  Result<std::vector<NamedResult>> CreateTopics(const Context& ctx, const std::vector<NewTopic>& topics) override {
    ZEVU_RETURN_IF_ERROR(NeedController(ctx));
    std::vector<rd_kafka_NewTopic_t*> made;
    // The topics are raw pointers, so each way out must call this once. It destroys the elements
    // but not the array, which stays with the vector.
    auto free_made = [&] { rd_kafka_NewTopic_destroy_array(made.data(), made.size()); };
    char err[512];
    for (const NewTopic& t : topics) {
      rd_kafka_NewTopic_t* nt =
          rd_kafka_NewTopic_new(t.name.c_str(), t.partitions, t.replication_factor, err, sizeof err);
      // The constructor rejects bad arguments locally and explains itself in err. No topic has
      // been sent yet, so one bad definition stops the whole batch.
      if (nt == nullptr) {
        free_made();
        return Fail(std::string(err));
      }
      // The topic joins the vector before its settings are applied, so that free_made also covers
      // it when a setting is refused below.
      made.push_back(nt);
      for (const auto& [k, v] : t.configs) {
        if (rd_kafka_resp_err_t e = rd_kafka_NewTopic_set_config(nt, k.c_str(), v.c_str())) {
          free_made();
          return Fail(std::string(rd_kafka_err2str(e)));
        }
      }
    }
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_CREATETOPICS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_CreateTopics(handle_->get(), made.data(), made.size(), o, q);
    });
    free_made();
    // Failing here means that no usable answer came back. A topic the cluster refused, for
    // instance because it exists, shows up as an entry with its error and code.
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_topic_result_t** r =
        rd_kafka_CreateTopics_result_topics(rd_kafka_event_CreateTopics_result(ev->get()), &n);
    return TopicResults(r, n);
  }

  Result<std::vector<NamedResult>> DeleteTopics(const Context& ctx, const std::vector<std::string>& topics) override {
    ZEVU_RETURN_IF_ERROR(NeedController(ctx));
    std::vector<rd_kafka_DeleteTopic_t*> del;
    for (const std::string& t : topics) del.push_back(rd_kafka_DeleteTopic_new(t.c_str()));
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_DELETETOPICS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_DeleteTopics(handle_->get(), del.data(), del.size(), o, q);
    });
    // Frees the request objects and leaves the vector's own storage alone; it runs before the
    // outcome is checked so that a failed call does not leak them.
    rd_kafka_DeleteTopic_destroy_array(del.data(), del.size());
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_topic_result_t** r =
        rd_kafka_DeleteTopics_result_topics(rd_kafka_event_DeleteTopics_result(ev->get()), &n);
    return TopicResults(r, n);
  }

  Result<std::vector<NamedResult>> CreatePartitions(const Context& ctx, const std::string& topic,
                                                    int32_t total) override {
    ZEVU_RETURN_IF_ERROR(NeedController(ctx));
    char err[512];
    // The count is the topic's new total, not the number to add: growing a topic from 3 partitions
    // by 2 takes a total of 5.
    rd_kafka_NewPartitions_t* np = rd_kafka_NewPartitions_new(topic.c_str(), static_cast<size_t>(total), err, sizeof err);
    if (np == nullptr) return Fail(std::string(err));
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_CREATEPARTITIONS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_CreatePartitions(handle_->get(), &np, 1, o, q);
    });
    rd_kafka_NewPartitions_destroy(np);
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_topic_result_t** r =
        rd_kafka_CreatePartitions_result_topics(rd_kafka_event_CreatePartitions_result(ev->get()), &n);
    return TopicResults(r, n);
  }

  Result<std::vector<NamedResult>> AlterTopicConfigs(
      const Context& ctx, const std::string& topic,
      const std::vector<std::pair<std::string, std::string>>& configs) override {
    ZEVU_RETURN_IF_ERROR(NeedController(ctx));
    // This request replaces the topic's whole set of overrides: a setting left out of configs goes
    // back to its default. To change one setting, the caller has to pass the existing overrides
    // along with it.
    rd_kafka_ConfigResource_t* res = rd_kafka_ConfigResource_new(RD_KAFKA_RESOURCE_TOPIC, topic.c_str());
    for (const auto& [k, v] : configs) {
      if (rd_kafka_resp_err_t e = rd_kafka_ConfigResource_set_config(res, k.c_str(), v.c_str())) {
        // The resource is still owned here, because nothing has been sent, so it is freed before
        // leaving.
        rd_kafka_ConfigResource_destroy(res);
        return Fail(std::string(rd_kafka_err2str(e)));
      }
    }
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_ALTERCONFIGS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_AlterConfigs(handle_->get(), &res, 1, o, q);
    });
    rd_kafka_ConfigResource_destroy(res);
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_ConfigResource_t** r =
        rd_kafka_AlterConfigs_result_resources(rd_kafka_event_AlterConfigs_result(ev->get()), &n);
    std::vector<NamedResult> out;
    for (size_t i = 0; i < n; ++i) {
      // The name, message and code are copied because they belong to the event, which is destroyed
      // when this method returns.
      out.push_back({.name = Text(rd_kafka_ConfigResource_name(r[i])),
                     .error = ErrorText(rd_kafka_ConfigResource_error(r[i]), rd_kafka_ConfigResource_error_string(r[i])),
                     .code = static_cast<int32_t>(rd_kafka_ConfigResource_error(r[i]))});
    }
    return out;
  }

  Result<std::vector<GroupListing>> ListGroups(const Context& ctx) override {
    // Null asks for every group. This fetches the full descriptions and keeps only the id and the
    // protocol type.
    ZEVU_ASSIGN_OR_RETURN(GroupListPtr list, ListAndDescribe(ctx, nullptr));
    std::vector<GroupListing> out;
    for (int i = 0; i < list->group_cnt; ++i) {
      out.push_back({.id = Text(list->groups[i].group), .protocol_type = Text(list->groups[i].protocol_type)});
    }
    return out;
  }

  Result<std::vector<GroupDescription>> DescribeGroups(const Context& ctx,
                                                       const std::vector<std::string>& ids) override {
    if (ids.empty()) return std::vector<GroupDescription>{};
    // One group is looked up alone; several come from one listing of all.
    ZEVU_ASSIGN_OR_RETURN(GroupListPtr list, ListAndDescribe(ctx, ids.size() == 1 ? &ids[0] : nullptr));
    // The map points into list, which stays alive until the end of this method; everything
    // returned is copied out of it.
    std::map<std::string, const rd_kafka_group_info*> by_id;
    for (int i = 0; i < list->group_cnt; ++i) by_id.emplace(Text(list->groups[i].group), &list->groups[i]);
    std::vector<GroupDescription> out;
    out.reserve(ids.size());
    // Walking the requested ids, not the listing, gives one description per id in the caller's
    // order, a repeated id included.
    for (const std::string& id : ids) {
      auto it = by_id.find(id);
      if (it == by_id.end()) {
        // A group that the listing does not name is reported as "Dead" without a coordinator, and
        // not as an error, the state Kafka gives a group that does not exist.
        out.push_back({.id = id, .error = "", .state = "Dead", .protocol_type = "", .protocol = "",
                       .coordinator = std::nullopt, .members = {}});
        continue;
      }
      const rd_kafka_group_info& g = *it->second;
      GroupDescription d{.id = id,
                         .error = g.err ? rd_kafka_err2str(g.err) : "",
                         .state = Text(g.state),
                         .protocol_type = Text(g.protocol_type),
                         .protocol = Text(g.protocol),
                         .coordinator = BrokerNode{.id = g.broker.id, .host = Text(g.broker.host), .port = g.broker.port},
                         .members = {}};
      for (int m = 0; m < g.member_cnt; ++m) {
        const rd_kafka_group_member_info& mi = g.members[m];
        // Metadata and assignment are binary and may contain zero bytes, so they are copied by
        // length and not as C strings. Where the pointer is null the length is forced to 0, which
        // gives an empty string.
        d.members.push_back(
            {.member_id = Text(mi.member_id),
             .client_id = Text(mi.client_id),
             .client_host = Text(mi.client_host),
             .metadata = std::string(static_cast<const char*>(mi.member_metadata),
                                     mi.member_metadata ? static_cast<size_t>(mi.member_metadata_size) : 0),
             .assignment = std::string(static_cast<const char*>(mi.member_assignment),
                                       mi.member_assignment ? static_cast<size_t>(mi.member_assignment_size) : 0)});
      }
      out.push_back(std::move(d));
    }
    return out;
  }

  Result<GroupOffsets> FetchOffsets(const Context& ctx, const std::string& group,
                                    const std::vector<TopicPartition>& partitions) override {
    ListPtr list;
    // With no partitions given the list stays null, which asks for every partition the group has
    // committed offsets for. An empty list would not say the same.
    if (!partitions.empty()) list = PartitionList(partitions);
    rd_kafka_ListConsumerGroupOffsets_t* req = rd_kafka_ListConsumerGroupOffsets_new(group.c_str(), list.get());
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_LISTCONSUMERGROUPOFFSETS,
                   [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
                     rd_kafka_ListConsumerGroupOffsets(handle_->get(), &req, 1, o, q);
                   });
    rd_kafka_ListConsumerGroupOffsets_destroy(req);
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_group_result_t** r = rd_kafka_ListConsumerGroupOffsets_result_groups(
        rd_kafka_event_ListConsumerGroupOffsets_result(ev->get()), &n);
    GroupOffsets out;
    // No group in the answer gives an empty result without an error.
    if (n == 0) return out;
    // Exactly one group was asked for, so only the first result is read. Its error is kept beside
    // the offsets and does not fail the call.
    if (const rd_kafka_error_t* e = rd_kafka_group_result_error(r[0])) out.error = rd_kafka_error_string(e);
    out.offsets = Offsets(rd_kafka_group_result_partitions(r[0]));
    return out;
  }

  Result<std::vector<PartitionOffset>> CommitOffsets(const Context& ctx, const std::string& group,
                                                     const std::vector<PartitionOffset>& offsets) override {
    // There is nothing to commit, so the group's coordinator is not contacted.
    if (offsets.empty()) return std::vector<PartitionOffset>{};
    ListPtr list(rd_kafka_topic_partition_list_new(static_cast<int>(offsets.size())));
    for (const PartitionOffset& p : offsets) {
      rd_kafka_topic_partition_list_add(list.get(), p.topic.c_str(), p.partition)->offset = p.offset;
    }
    rd_kafka_AlterConsumerGroupOffsets_t* req = rd_kafka_AlterConsumerGroupOffsets_new(group.c_str(), list.get());
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_ALTERCONSUMERGROUPOFFSETS,
                   [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
                     rd_kafka_AlterConsumerGroupOffsets(handle_->get(), &req, 1, o, q);
                   });
    rd_kafka_AlterConsumerGroupOffsets_destroy(req);
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_group_result_t** r = rd_kafka_AlterConsumerGroupOffsets_result_groups(
        rd_kafka_event_AlterConsumerGroupOffsets_result(ev->get()), &n);
    // Unlike in FetchOffsets, a missing group result is a failure here, because nothing would
    // confirm that the commit took place.
    if (n == 0) return Fail("no answer for the group in the commit's reply");
    std::vector<PartitionOffset> out = Offsets(rd_kafka_group_result_partitions(r[0]));
    // The group's error fails the call when no partition entries came with it. Otherwise the
    // entries are returned, each with its own error and code.
    if (const rd_kafka_error_t* e = rd_kafka_group_result_error(r[0]); e != nullptr && out.empty()) {
      return Fail(std::string(rd_kafka_error_string(e)));
    }
    return out;
  }

  Result<std::vector<NamedResult>> DeleteGroups(const Context& ctx, const std::vector<std::string>& ids) override {
    // librdkafka 2.0 aborts the process when the broker does not serve the
    // request; a cluster that serves no group listing serves no deletion.
    if (auto listed = ListAndDescribe(ctx, ids.empty() ? nullptr : &ids[0]); !listed) {
      // The listing serves only as a probe and its content is dropped. Its failure is reported
      // with this prefix, so the deletion request is not sent.
      return Fail("the cluster serves no group administration: " + listed.error().message());
    }
    std::vector<rd_kafka_DeleteGroup_t*> del;
    for (const std::string& id : ids) del.push_back(rd_kafka_DeleteGroup_new(id.c_str()));
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_DELETEGROUPS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_DeleteGroups(handle_->get(), del.data(), del.size(), o, q);
    });
    rd_kafka_DeleteGroup_destroy_array(del.data(), del.size());
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    const rd_kafka_group_result_t** r =
        rd_kafka_DeleteGroups_result_groups(rd_kafka_event_DeleteGroups_result(ev->get()), &n);
    std::vector<NamedResult> out;
    for (size_t i = 0; i < n; ++i) {
      // A null error means that the group was deleted; it becomes an empty text and code 0. As
      // with topics, one refused group does not fail the others.
      const rd_kafka_error_t* e = rd_kafka_group_result_error(r[i]);
      out.push_back({.name = Text(rd_kafka_group_result_name(r[i])),
                     .error = e ? rd_kafka_error_string(e) : "",
                     .code = e ? static_cast<int32_t>(rd_kafka_error_code(e)) : 0});
    }
    return out;
  }

 private:
  // Shared by topic creation, topic deletion and partition growth, which report in the same form.
  // The array belongs to the result event, so the caller must still hold the event while this
  // copies from it.
  static std::vector<NamedResult> TopicResults(const rd_kafka_topic_result_t** r, size_t n) {
    std::vector<NamedResult> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      out.push_back({.name = Text(rd_kafka_topic_result_name(r[i])),
                     .error = ErrorText(rd_kafka_topic_result_error(r[i]), rd_kafka_topic_result_error_string(r[i])),
                     .code = static_cast<int32_t>(rd_kafka_topic_result_error(r[i]))});
    }
    return out;
  }

  // The smaller of the context's remaining time and kRequestTimeout. A context without a deadline
  // gets kRequestTimeout, and one with less time left, say 300 ms, gets those 300 ms.
  Clock::duration Budget(const Context& ctx) const {
    return std::min<Clock::duration>(ctx.Remaining().value_or(kRequestTimeout), kRequestTimeout);
  }
  // The conversion cuts off fractions, so 0.4 ms would become 0, and an expired budget is
  // negative. Both are raised to 1, because librdkafka needs a positive timeout.
  static int Millis(Clock::duration d) {
    return std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  }

  // The call's time ran out (`ended`: the caller's context ended first).
  Error NoAnswer(const std::optional<Error>& ended, Clock::duration budget) const {
    // Builds "no answer from <bootstrap> within 5000 ms (last error: ...)" for a 5 s budget. When
    // the context ended first, the time is left out and the context's message is appended.
    std::string text = "no answer from " + bootstrap_;
    if (!ended) text += " within " + std::to_string(Millis(budget)) + " ms";
    if (std::string last = handle_->events().LastCause(); !last.empty()) text += " (last error: " + last + ")";
    // The cause differs so that callers can tell the two apart: the context's own error if it
    // ended the wait, kErrNoAnswer if the budget ran out.
    if (ended) return Error(text + ": " + ended->message(), *ended);
    return Error(text, Error(kErrNoAnswer));
  }

  // Requests that go to the cluster's controller wait for one until their
  // time is up; a cluster whose metadata names no broker as its controller
  // (librdkafka's mock cluster names broker 0, which it does not have) would
  // keep them waiting that long. Such a call fails at once instead.
  // One DescribeConfigs request for resources of one type.
  Result<std::vector<TopicConfigs>> Describe(const Context& ctx, rd_kafka_ResourceType_t type,
                                             const std::vector<std::string>& topics) {
    std::vector<rd_kafka_ConfigResource_t*> resources;
    resources.reserve(topics.size());
    // The type applies to all the names: topic names for topics, and the node id as text for a
    // broker.
    for (const std::string& t : topics) resources.push_back(rd_kafka_ConfigResource_new(type, t.c_str()));
    auto ev = Call(ctx, RD_KAFKA_ADMIN_OP_DESCRIBECONFIGS, [&](const rd_kafka_AdminOptions_t* o, rd_kafka_queue_t* q) {
      rd_kafka_DescribeConfigs(handle_->get(), resources.data(), resources.size(), o, q);
    });
    rd_kafka_ConfigResource_destroy_array(resources.data(), resources.size());
    if (!ev) return Fail(ev.error());
    size_t n = 0;
    // The result array and all the strings below it are owned by the event, so everything is
    // copied before ev goes out of scope.
    const rd_kafka_ConfigResource_t** res =
        rd_kafka_DescribeConfigs_result_resources(rd_kafka_event_DescribeConfigs_result(ev->get()), &n);
    std::vector<TopicConfigs> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      TopicConfigs tc{.topic = Text(rd_kafka_ConfigResource_name(res[i])),
                      .error = ErrorText(rd_kafka_ConfigResource_error(res[i]),
                                         rd_kafka_ConfigResource_error_string(res[i])),
                      .code = static_cast<int32_t>(rd_kafka_ConfigResource_error(res[i])),
                      .entries = {}};
      size_t m = 0;
      const rd_kafka_ConfigEntry_t** entries = rd_kafka_ConfigResource_configs(res[i], &m);
      tc.entries.reserve(m);
      for (size_t j = 0; j < m; ++j) {
        // A null value is kept as nullopt and not turned into "", so a value that is withheld, as
        // for sensitive settings, stays distinct from one that is really empty.
        const char* value = rd_kafka_ConfigEntry_value(entries[j]);
        // The source is cast straight from librdkafka's number, so ConfigSourceKind has to keep
        // the same numbering as rd_kafka_ConfigSource_t.
        ConfigEntry entry{.name = Text(rd_kafka_ConfigEntry_name(entries[j])),
                          .value = value ? std::optional<std::string>(value) : std::nullopt,
                          .source = static_cast<ConfigSourceKind>(rd_kafka_ConfigEntry_source(entries[j])),
                          .read_only = rd_kafka_ConfigEntry_is_read_only(entries[j]) != 0,
                          .sensitive = rd_kafka_ConfigEntry_is_sensitive(entries[j]) != 0,
                          .synonyms = {}};
        size_t k = 0;
        // Synonyms are the other places the setting could take its value from, each with its own
        // source; their order is kept as librdkafka gives it.
        const rd_kafka_ConfigEntry_t** synonyms = rd_kafka_ConfigEntry_synonyms(entries[j], &k);
        entry.synonyms.reserve(k);
        for (size_t x = 0; x < k; ++x) {
          const char* v = rd_kafka_ConfigEntry_value(synonyms[x]);
          entry.synonyms.push_back({.name = Text(rd_kafka_ConfigEntry_name(synonyms[x])),
                                    .value = v ? std::optional<std::string>(v) : std::nullopt,
                                    .source = static_cast<ConfigSourceKind>(rd_kafka_ConfigEntry_source(synonyms[x]))});
        }
        tc.entries.push_back(std::move(entry));
      }
      out.push_back(std::move(tc));
    }
    return out;
  }

  Status NeedController(const Context& ctx) {
    // Known from the handle's last metadata answer: nothing to ask. (A
    // metadata request of librdkafka's that names no topic names every
    // topic it has seen, 10,000 of them after a listing of a large
    // cluster.)
    if (int32_t known = rd_kafka_controllerid(handle_->get(), 0); known >= 0 && handle_->brokers().Has(known)) {
      return {};
    }
    struct Answer {
      rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
      std::vector<int32_t> brokers;
    };
    ZEVU_ASSIGN_OR_RETURN(Answer a, Blocking<Answer>(ctx, [h = handle_](int ms) {
                            const rd_kafka_metadata_t* md = nullptr;
                            Answer out;
                            // The 0 and the null topic restrict the request to topics this handle
                            // already knows, which is far less than a full listing on a fresh
                            // handle. Only the broker ids are taken from the answer.
                            out.err = rd_kafka_metadata(h->get(), 0, nullptr, &md, ms);
                            if (md) {
                              for (int i = 0; i < md->broker_cnt; ++i) out.brokers.push_back(md->brokers[i].id);
                              rd_kafka_metadata_destroy(md);
                            }
                            return out;
                          }));
    if (a.err != RD_KAFKA_RESP_ERR_NO_ERROR) return Fail(std::string(rd_kafka_err2str(a.err)));
    // Recorded on the handle so that the next call can take the short way out above.
    handle_->brokers().Set(a.brokers);
    const int32_t controller = rd_kafka_controllerid(handle_->get(), 0);
    // If the brokers are 1, 2 and 3 and the controller is given as 0, or as -1 for unknown, the
    // call fails here and does not wait out its whole budget.
    if (std::find(a.brokers.begin(), a.brokers.end(), controller) == a.brokers.end()) {
      return Fail("the cluster names no controller among its brokers (it names " + std::to_string(controller) +
                  "), and this request needs one");
    }
    return {};
  }

  // One Admin API call: `issue` sends it with options bounded by the call's
  // time and a queue of its own; the result event comes back, or the
  // failure that ended the wait.
  template <class Issue>
  Result<EventPtr> Call(const Context& ctx, rd_kafka_admin_op_t op, Issue&& issue) {
    // A context that has already ended sends nothing.
    if (auto err = ctx.Err()) return Fail(*err);
    // Serves callbacks that are already waiting, so that older errors are recorded before the mark
    // is taken and are not blamed on this call.
    rd_kafka_poll(handle_->get(), 0);
    const uint64_t mark = handle_->events().Mark();
    const Clock::duration budget = Budget(ctx);
    OptionsPtr options(rd_kafka_AdminOptions_new(handle_->get(), op));
    char err[512];
    // librdkafka gets the same time limit as the loop below, so it gives up on the request itself
    // at about the time the caller does.
    if (rd_kafka_AdminOptions_set_request_timeout(options.get(), Millis(budget), err, sizeof err)) {
      return Fail(std::string(err));
    }
    // A queue used by this call alone means that the event polled from it can only be this call's
    // answer, even with several calls running on one handle.
    QueuePtr queue(rd_kafka_queue_new(handle_->get()));
    issue(options.get(), queue.get());
    const Clock::time_point until = Clock::now() + budget;
    for (;;) {
      // Waits at most 20 ms at a time, which bounds how late an ended context or a recorded
      // failure is noticed.
      EventPtr ev(rd_kafka_queue_poll(queue.get(), 20));
      if (ev) {
        if (rd_kafka_resp_err_t e = rd_kafka_event_error(ev.get())) {
          rd_kafka_poll(handle_->get(), 0);
          // A failure recorded since the mark explains more than the event's own error, so it
          // comes first. After it, a timeout or transport error is worded as no answer, and the
          // rest keep librdkafka's text.
          if (auto failure = handle_->events().FailureSince(mark)) return Fail(*failure);
          if (e == RD_KAFKA_RESP_ERR__TIMED_OUT || e == RD_KAFKA_RESP_ERR__TRANSPORT) {
            return Fail(NoAnswer(ctx.Err(), budget));
          }
          return Fail(ErrorText(e, rd_kafka_event_error_string(ev.get())));
        }
        // The event is handed over as it is; the caller reads the result out of it with the
        // accessor that matches op.
        return ev;
      }
      rd_kafka_poll(handle_->get(), 0);  // serves the error callback here
      if (auto failure = handle_->events().FailureSince(mark)) return Fail(*failure);
      if (auto e = ctx.Err()) return Fail(NoAnswer(e, budget));
      if (Clock::now() >= until) return Fail(NoAnswer(std::nullopt, budget));
    }
  }

  // A blocking librdkafka call, run on a thread of its own (it cannot be
  // cut short) with the call's time, so that the caller can leave early.
  template <class T, class Fn>
  Result<T> Blocking(const Context& ctx, Fn fn) {
    if (auto err = ctx.Err()) return Fail(*err);
    rd_kafka_poll(handle_->get(), 0);
    const uint64_t mark = handle_->events().Mark();
    const Clock::duration budget = Budget(ctx);
    // Shared by the caller and the worker. It lives on the heap because the worker may finish
    // after the caller has left and must still have somewhere to put its value.
    struct State {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<T> value;
    };
    auto state = std::make_shared<State>();
    // The lambda owns fn and a copy of the state, and the timeout is fixed before the start. fn
    // must in turn own what it uses, as the callers do by capturing the handle and their arguments
    // by value.
    rdk::Background::Run([state, fn = std::move(fn), ms = Millis(budget)]() mutable {
      // Runs without the lock, so the caller can keep checking for failures and for the end of its
      // time meanwhile.
      T v = fn(ms);
      std::lock_guard lock(state->mu);
      state->value.emplace(std::move(v));
      state->cv.notify_all();
    });
    const Clock::time_point until = Clock::now() + budget;
    std::unique_lock lock(state->mu);
    while (!state->value) {
      // Polling may run the handle's callbacks, so it is done without the lock; the worker can
      // then publish its value at any moment.
      lock.unlock();
      rd_kafka_poll(handle_->get(), 0);
      lock.lock();
      // The value may have arrived while the lock was released, and its notification would then be
      // missed. Looking again also lets a finished answer win over a failure or a timeout noticed
      // in the same round.
      if (state->value) break;
      if (auto failure = handle_->events().FailureSince(mark)) return Fail(*failure);
      if (auto e = ctx.Err()) return Fail(NoAnswer(e, budget));
      Clock::time_point now = Clock::now();
      if (now >= until) return Fail(NoAnswer(std::nullopt, budget));
      // Sleeps until the worker notifies, but no longer than 20 ms or the time left: with 5 ms to
      // go it waits 5 ms.
      state->cv.wait_for(lock, std::min<Clock::duration>(std::chrono::milliseconds(20), until - now));
    }
    return std::move(*state->value);
  }

  // Every group of every broker, described by its coordinator (`one`: only
  // that group described).
  Result<GroupListPtr> ListAndDescribe(const Context& ctx, const std::string* one) {
    struct Answer {
      rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
      GroupListPtr list;
    };
    std::optional<std::string> group;
    // The id is copied because the worker thread may still be using it after the caller, and the
    // string behind one, are gone.
    if (one) group = *one;
    ZEVU_ASSIGN_OR_RETURN(Answer a, Blocking<Answer>(ctx, [h = handle_, group](int ms) {
                            const rd_kafka_group_list* list = nullptr;
                            Answer out;
                            out.err = rd_kafka_list_groups(h->get(), group ? group->c_str() : nullptr, &list, ms);
                            // Taken over even when an error came with it, as a partial listing
                            // does, so the list is freed on every path.
                            if (list) out.list.reset(list, GroupListDelete());
                            return out;
                          }));
    // A partial list (a broker did not answer) is no list.
    if (a.err == RD_KAFKA_RESP_ERR__PARTIAL) return Fail("not every broker answered the group listing");
    if (a.err != RD_KAFKA_RESP_ERR_NO_ERROR) return Fail(std::string(rd_kafka_err2str(a.err)));
    // Guards the callers, which read the list without a null check.
    if (!a.list) return Fail("no group listing in the answer");
    return a.list;
  }

  std::shared_ptr<rdk::Handle> handle_;
  std::string bootstrap_;
  std::function<Result<ClusterMetadata>(const Context&)> metadata_;
};

}  // namespace

// The handle is shared with the gateway and with the worker threads it starts, so it lives until
// the last of them is done. Metadata requests go through the given function, so it must stay
// callable for as long as the gateway is used.
std::shared_ptr<Admin> NewRdKafkaAdmin(std::shared_ptr<rdk::Handle> handle, std::string bootstrap,
                                       std::function<Result<ClusterMetadata>(const Context&)> metadata) {
  return std::make_shared<RdKafkaAdmin>(std::move(handle), std::move(bootstrap), std::move(metadata));
}

}  // namespace zevu::kafka
