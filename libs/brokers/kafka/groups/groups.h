// The Kafka consumer groups of a cluster: a filtered, sorted page of them
// with member counts, topics, states and lag; one group's partitions
// (committed offset, end offset, lag, owning member); the groups that read
// one topic; moving a group's committed offsets on a topic (to the earliest
// or latest offsets, to those at a time, or to given ones); deleting a
// group.
//
// Groups are found with one listing of the cluster's groups (every broker
// asked) and described in one exchange; when that fails, one group at a
// time (at most 8 at once), leaving out the groups that cannot be
// described. Every member's subscription and assignment are decoded from
// the consumer protocol (consumer_protocol.h); a member whose bytes do not
// decode stays, with nothing decoded. Each group shows its own
// coordinator, as its description names it.
//
// Nothing is kept between requests: every call describes and fetches anew
// through the cluster's administration gateway. Safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/admin.h"
#include "libs/brokers/kafka/groups/consumer_protocol.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/KafkaConsumerGroup.h"
#include "libs/common/model/gen/KafkaConsumerGroupDetails.h"
#include "libs/common/model/gen/KafkaConsumerGroupOffsetsReset.h"
#include "libs/common/model/gen/KafkaConsumerGroupsPageResponse.h"

namespace zevu::kafka {

struct GroupMemberDescription {
  std::string member_id;
  std::string client_id;
  std::string client_host;
  MemberSubscription subscription;  // empty when the bytes did not decode
  MemberAssignment assignment;      // empty when the bytes did not decode
};

// One described consumer group.
struct DescribedGroup {
  std::string error;  // the group's own error, "" when none
  std::string id;
  std::string state;  // as the broker says it: "Stable", "PreparingRebalance" ...
  std::optional<BrokerNode> coordinator;
  std::vector<GroupMemberDescription> members;
};

// The state as the interface names it: blanks removed and upper-cased,
// "DEAD", "EMPTY", "STABLE", "PREPARING_REBALANCE",
// "COMPLETING_REBALANCE", or "UNKNOWN" for anything else.
std::string MapGroupState(std::string_view broker_state);
// Sort weight, smaller first: STABLE, COMPLETING_REBALANCE,
// PREPARING_REBALANCE, EMPTY, DEAD, then the rest.
int StateWeight(std::string_view broker_state);
// An empty list accepts every group.
bool MatchesStateFilter(const DescribedGroup& g, const std::vector<std::string>& states);

// What a reset or a deletion was refused for, carried on its error
// (err.Find<...>()) so that the interface can say so.
// The request's body asks for something impossible: `field` names it.
struct InvalidResetBody {
  std::string field;
};
// The cluster refused the request for these partitions (their errors in
// `error`); nothing is reported as done that was not.
struct RefusedPartitions {
  std::vector<PartitionOffset> refused;
};

// The cluster refused to delete the group (its reason in the error's text:
// a group with members is not deleted).
struct RefusedDeletion {};

// What the group page asks for.
struct GroupPageQuery {
  int64_t page = 1;       // below 1: 1
  int64_t per_page = 25;  // below 1: 25
  std::string search{};  // part of the id, letter case ignored; "" for all
  std::vector<std::string> states{};  // interface state names; empty: all
  std::string order_by = "NAME";    // "NAME", "STATE", "MEMBERS"
  std::string sort_order = "ASC";   // "DESC" exactly reverses
};

class ConsumerGroupService {
 public:
  struct Deps {
    // The gateway of a registered cluster, by name ("kafka cluster not
    // found: X" otherwise).
    std::function<Result<std::shared_ptr<Admin>>(const std::string& broker)> admin;
    log::Logger logger;
    // Descriptions and offset fetches that run at once, one group each.
    int parallel = 8;
  };

  explicit ConsumerGroupService(Deps deps);

  Result<api::KafkaConsumerGroupsPageResponse> GetConsumerGroupsPage(const Context& ctx, const std::string& broker,
                                                                     GroupPageQuery q);
  Result<api::KafkaConsumerGroupDetails> GetConsumerGroupDetail(const Context& ctx, const std::string& broker,
                                                                const std::string& id);
  // The groups that committed offsets on the topic or whose members are
  // assigned it, with their lag there.
  Result<std::vector<api::KafkaConsumerGroup>> GetConsumerGroupsForTopic(const Context& ctx, const std::string& broker,
                                                                         const std::string& topic);
  // Only while the group has no active members (state Empty or Dead).
  Status ResetOffsets(const Context& ctx, const std::string& broker, const std::string& id,
                      const api::KafkaConsumerGroupOffsetsReset& reset);
  Status DeleteConsumerGroup(const Context& ctx, const std::string& broker, const std::string& id);

  // The cluster's consumer groups whose id contains `search` (letter case
  // ignored), described, in the states asked for.
  Result<std::vector<DescribedGroup>> DescribeAllGroups(const Context& ctx, Admin& admin, const std::string& search,
                                                        const std::vector<std::string>& states);

 private:
  Result<std::vector<DescribedGroup>> DescribeWithFallback(const Context& ctx, Admin& admin,
                                                           const std::vector<std::string>& ids,
                                                           const std::vector<std::string>& states);
  Result<std::vector<DescribedGroup>> DescribeIndividually(const Context& ctx, Admin& admin,
                                                           const std::vector<std::string>& ids, const Error& batch,
                                                           const std::vector<std::string>& states);
  Result<std::vector<DescribedGroup>> DescribeRaw(const Context& ctx, Admin& admin,
                                                  const std::vector<std::string>& ids);
  std::vector<api::KafkaConsumerGroup> BuildConsumerGroups(const Context& ctx, Admin& admin,
                                                           const std::vector<DescribedGroup>& groups);
  Status EnsureGroupInactive(const Context& ctx, Admin& admin, const std::string& id);

  Deps deps_;
};

}  // namespace zevu::kafka
