/*
 * Answers the consumer-group queries of a Kafka cluster and carries out two changes to a group,
 * offset reset and deletion. Group lists are filtered, described through DescribeRaw, which
 * decodes the members' bytes, and then joined with offsets: lag is a partition's latest offset
 * minus the committed one, summed per group. Requests made group by group in the describe fallback
 * and for the page run through ForEachLimited, each index writing only its own slot, so no lock is
 * taken. A reset proves the group inactive and the body valid before it commits anything. The
 * methods share deps_ and pass the Admin they got from it down to the helpers.
 */
#include "libs/brokers/kafka/groups/groups.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/base/threads.h"
#include "libs/common/duration/paginate.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace zevu::kafka {
namespace {

using OffsetMap = std::map<TopicPartition, int64_t>;

// The cast matters: std::isspace is undefined for a negative value, which a plain char above 127
// can be.
bool IsBlankChar(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Kafka's usual way to write a partition: topic "orders" and partition 3 give "orders-3". Used for
// error texts only; a topic may itself contain dashes, so the text is not meant to be split again.
std::string TopicPartitionText(const std::string& topic, int64_t partition) {
  return topic + "-" + std::to_string(partition);
}

// Runs fn(i) for every i below n on at most `limit` threads at once; an
// index not yet begun when the context ends is left alone.
template <class Fn>
void ForEachLimited(const Context& ctx, size_t n, int limit, Fn&& fn) {
  // Without this, workers would be 0 and workers - 1 below would wrap to a huge size_t.
  if (n == 0) return;
  // The caller counts as one worker. With n = 3 and limit = 8 there are 3 workers, so 2 threads
  // are started. A limit of 0 or less becomes 1 before the cast, since a negative int cast to
  // size_t would lift the limit altogether.
  const size_t workers = std::min<size_t>(n, static_cast<size_t>(std::max(1, limit)));
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment gives each index to exactly one worker, so fn may write to element i of
    // a presized vector without a lock. Whatever else fn touches is used from several threads at
    // once. The counter runs past n by one step per finishing worker, which is harmless.
    for (size_t i = next++; i < n; i = next++) {
      // Checked after the index is claimed: that index is then never run, so callers must be able
      // to tell an untouched slot from a finished one.
      if (ctx.Err()) return;
      fn(i);
    }
  };
  // Fewer threads than asked for (the system refused more) share the work.
  std::vector<std::thread> threads;
  // Reserved up front so that push_back does not reallocate while threads are already running.
  threads.reserve(workers - 1);
  for (size_t t = 1; t < workers; ++t) {
    auto started = StartThread("kafka groups", work);
    if (!started) break;
    threads.push_back(std::move(*started));
  }
  // The calling thread takes indices too, so the work gets done even if no thread could be
  // started.
  work();
  // The workers hold references to next, fn and other locals of this call, so they must end before
  // it returns. Joining also makes the slots they wrote visible to the caller.
  for (std::thread& t : threads) t.join();
}

// The byte rates stay null because a group description carries only the coordinator's id, host and
// port.
std::optional<api::KafkaConsumerGroupBroker> CoordinatorOf(const DescribedGroup& g) {
  if (!g.coordinator) return std::nullopt;
  return api::KafkaConsumerGroupBroker{.bytesInPerSec = std::nullopt,
                                       .bytesOutPerSec = std::nullopt,
                                       .host = g.coordinator->host,
                                       .id = g.coordinator->id,
                                       .port = g.coordinator->port};
}

// The group's committed offsets everywhere; a partition without a commit
// gives no entry.
Result<OffsetMap> FetchGroupOffsets(const Context& ctx, Admin& admin, const std::string& id) {
  // The empty partition list asks for every partition the group has committed to, rather than for
  // none.
  auto r = admin.FetchOffsets(ctx, id, {});
  if (!r) return Fail(Wrap("failed to fetch offsets for group " + id, r.error()));
  // The request can succeed as a call and still carry an error for the whole group; both end as a
  // failure here, so an empty map means the group has no usable commits.
  if (!r->error.empty()) return Fail("error fetching offsets for group " + id + ": " + r->error);
  OffsetMap out;
  for (const PartitionOffset& p : r->offsets) {
    // Kafka reports offset -1 for a partition without a commit. Left in, it would count as a
    // position and inflate the lag by one more than the whole log.
    if (p.error.empty() && p.offset >= 0) out[{p.topic, p.partition}] = p.offset;
  }
  return out;
}

// The latest offset of each partition the cluster answered for.
Result<OffsetMap> EndOffsets(const Context& ctx, Admin& admin, const std::set<TopicPartition>& partitions) {
  OffsetMap out;
  // An empty set is answered here, without a request to the cluster.
  if (partitions.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(std::vector<PartitionOffset> answer,
                        admin.ListOffsets(ctx, {partitions.begin(), partitions.end()}, kOffsetLatest));
  for (const PartitionOffset& p : answer) {
    // A partition with an error is dropped rather than failing the lot; callers look ends up with
    // find and leave out the lag of a partition that is missing.
    if (p.error.empty() && p.offset >= 0) out[{p.topic, p.partition}] = p.offset;
  }
  return out;
}

// The topic's partitions as the cluster lists them; none for a topic it
// does not know.
Result<std::vector<int32_t>> PartitionsOf(const Context& ctx, Admin& admin, const std::string& topic) {
  ZEVU_ASSIGN_OR_RETURN(ClusterMetadata md, admin.Metadata(ctx));
  std::vector<int32_t> out;
  for (const TopicMetadata& t : md.topics) {
    // Names are compared exactly. An unknown topic leaves the list empty, which is a success, so
    // callers decide what that means.
    if (t.name != topic) continue;
    for (const PartitionMetadata& p : t.partitions) out.push_back(p.id);
    break;
  }
  return out;
}

std::vector<TopicPartition> OnTopic(const std::string& topic, const std::vector<int32_t>& partitions) {
  std::vector<TopicPartition> out;
  out.reserve(partitions.size());
  for (int32_t p : partitions) out.push_back({topic, p});
  return out;
}

// The payload hands the caller the refused partitions one by one, next to the text meant for
// people.
Error Refusal(std::string text, std::vector<PartitionOffset> refused) {
  return Error(std::move(text)).WithPayload(RefusedPartitions{std::move(refused)});
}

// Gives "orders-3 (reason), orders-5 (reason)". Call it before the vector is moved into Refusal,
// as both callers do.
std::string RefusedList(const std::vector<PartitionOffset>& refused) {
  std::string out;
  for (const PartitionOffset& p : refused) {
    if (!out.empty()) out += ", ";
    out += TopicPartitionText(p.topic, p.partition) + " (" + p.error + ")";
  }
  return out;
}

// The offsets of the partitions at `timestamp`; a partition the cluster
// gives none for fails the lot, naming it.
Result<std::map<int32_t, int64_t>> OffsetsAt(const Context& ctx, Admin& admin, const std::string& topic,
                                            const std::vector<int32_t>& partitions, int64_t timestamp) {
  std::map<int32_t, int64_t> out;
  if (partitions.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(std::vector<PartitionOffset> answer, admin.ListOffsets(ctx, OnTopic(topic, partitions), timestamp));
  std::vector<PartitionOffset> refused;
  for (PartitionOffset& p : answer) {
    // Unlike EndOffsets, only an error counts as a refusal here. A negative offset without an
    // error is kept, because the TIMESTAMP reset reads it as "no record at or after that time".
    if (!p.error.empty()) {
      refused.push_back(std::move(p));
      continue;
    }
    out[p.partition] = p.offset;
  }
  if (!refused.empty()) {
    // The text has to be built first, since the next line moves the vector away.
    std::string text = "the cluster gave no offset for " + RefusedList(refused);
    return Fail(Refusal(std::move(text), std::move(refused)));
  }
  return out;
}

// The field names the part of the request that is wrong. ResetOffsets recognises this payload and
// passes such an error on without a prefix.
Error InvalidBody(std::string text, std::string field) {
  return Error(std::move(text)).WithPayload(InvalidResetBody{std::move(field)});
}

// Partition numbers of the request as the cluster numbers them.
Result<std::vector<int32_t>> PartitionNumbers(const std::vector<int64_t>& asked, const char* field) {
  std::vector<int32_t> out;
  std::set<int64_t> seen;
  for (int64_t p : asked) {
    // The range is checked before the narrowing cast below; a larger number would otherwise turn
    // into some other partition's.
    if (p < 0 || p > std::numeric_limits<int32_t>::max()) {
      return Fail(InvalidBody("partition " + std::to_string(p) + " is not a partition number", field));
    }
    // Repeats are dropped and the first-seen order is kept: 3, 1, 3 gives 3, 1.
    if (seen.insert(p).second) out.push_back(static_cast<int32_t>(p));
  }
  return out;
}

}  // namespace

// Blanks are removed and letters raised before comparing, so "PreparingRebalance" and "Preparing
// Rebalance" both give PREPARING_REBALANCE. Pass the broker's own text, not a result of this
// function: underscores are not removed, so PREPARING_REBALANCE as input gives UNKNOWN.
std::string MapGroupState(std::string_view broker_state) {
  std::string s;
  for (char c : broker_state) {
    if (!IsBlankChar(c)) s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (s == "DEAD" || s == "EMPTY" || s == "STABLE") return s;
  if (s == "PREPARINGREBALANCE") return "PREPARING_REBALANCE";
  if (s == "COMPLETINGREBALANCE") return "COMPLETING_REBALANCE";
  return "UNKNOWN";
}

// Rank for sorting by state, from 0 for a stable group to 5 for a state not known here. It maps
// the name itself, so it takes the broker's text like MapGroupState.
int StateWeight(std::string_view broker_state) {
  const std::string s = MapGroupState(broker_state);
  if (s == "STABLE") return 0;
  if (s == "COMPLETING_REBALANCE") return 1;
  if (s == "PREPARING_REBALANCE") return 2;
  if (s == "EMPTY") return 3;
  if (s == "DEAD") return 4;
  return 5;
}

// The filter holds mapped names such as "EMPTY", compared exactly, while g.state is still the
// broker's text; hence the mapping first. An empty filter lets every group through.
bool MatchesStateFilter(const DescribedGroup& g, const std::vector<std::string>& states) {
  if (states.empty()) return true;
  const std::string s = MapGroupState(g.state);
  return std::find(states.begin(), states.end(), s) != states.end();
}

ConsumerGroupService::ConsumerGroupService(Deps deps) : deps_(std::move(deps)) {}

// ---- description ----

Result<std::vector<DescribedGroup>> ConsumerGroupService::DescribeRaw(const Context& ctx, Admin& admin,
                                                                      const std::vector<std::string>& ids) {
  // Fails only when the request as a whole fails. An error on a single group travels in that
  // group's error field, which callers must check before they use the rest.
  ZEVU_ASSIGN_OR_RETURN(std::vector<GroupDescription> answer, admin.DescribeGroups(ctx, ids));
  std::vector<DescribedGroup> out;
  out.reserve(answer.size());
  for (GroupDescription& d : answer) {
    // The description's fields are moved out, so from here on the log lines must read g.id and not
    // d.id.
    DescribedGroup g{.error = std::move(d.error),
                     .id = std::move(d.id),
                     .state = std::move(d.state),
                     .coordinator = std::move(d.coordinator),
                     .members = {}};
    g.members.reserve(d.members.size());
    for (GroupMember& m : d.members) {
      GroupMemberDescription member{.member_id = std::move(m.member_id),
                                    .client_id = std::move(m.client_id),
                                    .client_host = std::move(m.client_host),
                                    .subscription = {},
                                    .assignment = {}};
      // Undecodable member bytes are only logged. The member stays in the list, so the member
      // count still holds, though its topics may be missing from the results.
      if (Status st = DecodeConsumerMemberMetadata(m.metadata, member.subscription); !st) {
        deps_.logger.Debug("failed to decode consumer group member metadata",
                           {log::F("group", g.id), log::F("member", member.member_id),
                            log::F("error", st.error().message())});
      }
      // On failure the assignment keeps its initial value, version 0 without topics, and so adds
      // no topic or partition to the views.
      if (auto a = DecodeConsumerMemberAssignments(m.assignment)) {
        member.assignment = std::move(*a);
      } else {
        deps_.logger.Debug("failed to decode consumer group member assignments",
                           {log::F("group", g.id), log::F("member", member.member_id),
                            log::F("error", a.error().message())});
      }
      g.members.push_back(std::move(member));
    }
    out.push_back(std::move(g));
  }
  return out;
}

Result<std::vector<DescribedGroup>> ConsumerGroupService::DescribeAllGroups(const Context& ctx, Admin& admin,
                                                                            const std::string& search,
                                                                            const std::vector<std::string>& states) {
  auto listed = admin.ListGroups(ctx);
  if (!listed) return Fail(Wrap("failed to list consumer groups", listed.error()));
  const std::string needle = Lower(search);
  std::vector<std::string> ids;
  for (const GroupListing& g : *listed) {
    // Groups of other protocols, such as Kafka Connect's, share the broker's group list, but their
    // member bytes are not in the consumer format. An empty protocol type is let through, as a
    // group without members may report none.
    if (!g.protocol_type.empty() && Lower(g.protocol_type) != "consumer") {
      deps_.logger.Debug("skipping non-consumer group from consumer groups response",
                         {log::F("group", g.id), log::F("protocolType", g.protocol_type)});
      continue;
    }
    // Case-insensitive substring match: the search "PAY" finds "eu-payments". It runs before the
    // describe, so groups it rules out cost no further request.
    if (!needle.empty() && Lower(g.id).find(needle) == std::string::npos) continue;
    ids.push_back(g.id);
  }
  // Returning here keeps an empty id list from reaching the describe request.
  if (ids.empty()) return std::vector<DescribedGroup>{};
  return DescribeWithFallback(ctx, admin, ids, states);
}

Result<std::vector<DescribedGroup>> ConsumerGroupService::DescribeWithFallback(const Context& ctx, Admin& admin,
                                                                               const std::vector<std::string>& ids,
                                                                               const std::vector<std::string>& states) {
  auto batch = DescribeRaw(ctx, admin, ids);
  if (batch) {
    std::vector<DescribedGroup> out;
    for (DescribedGroup& g : *batch) {
      // In a batch that succeeded, a group with its own error is left out without a retry; the
      // fallback below is only for a batch that failed as a whole.
      if (g.error.empty() && MatchesStateFilter(g, states)) out.push_back(std::move(g));
    }
    return out;
  }
  deps_.logger.Warn("failed to describe consumer groups in batch, falling back to per-group describe",
                    {log::F("groupCount", static_cast<int64_t>(ids.size())),
                     log::F("error", batch.error().message())});
  return DescribeIndividually(ctx, admin, ids, batch.error(), states);
}

Result<std::vector<DescribedGroup>> ConsumerGroupService::DescribeIndividually(
    const Context& ctx, Admin& admin, const std::vector<std::string>& ids, const Error& batch,
    const std::vector<std::string>& states) {
  // Both flags stay false when the context ended before this group's turn, so such a group counts
  // as neither described nor skipped.
  struct Slot {
    DescribedGroup group;
    bool described = false;
    bool skipped = false;
  };
  // Sized before the threads start and not resized while they run, so each one can write its own
  // element.
  std::vector<Slot> slots(ids.size());
  ForEachLimited(ctx, ids.size(), deps_.parallel, [&](size_t i) {
    Slot& slot = slots[i];
    const std::string& id = ids[i];
    auto r = DescribeRaw(ctx, admin, {id});
    if (!r) {
      slot.skipped = true;
      deps_.logger.Warn("failed to describe consumer group, skipping it",
                        {log::F("group", id), log::F("error", r.error().message())});
    } else if (r->empty()) {
      slot.skipped = true;
      deps_.logger.Warn("describe consumer group returned no data, skipping it", {log::F("group", id)});
    } else if (!r->front().error.empty()) {
      slot.skipped = true;
      deps_.logger.Warn("describe consumer group returned group-level error, skipping it",
                        {log::F("group", id), log::F("error", r->front().error)});
    } else {
      slot.group = std::move(r->front());
      slot.described = true;
    }
  });
  int64_t skipped = 0;
  int64_t described = 0;
  std::vector<DescribedGroup> out;
  // Slots are read in the order of ids, so the result does not depend on which thread finished
  // first.
  for (Slot& s : slots) {
    if (s.skipped) ++skipped;
    if (!s.described) continue;
    // Counted before the state filter, so that a filter matching nothing is not taken for a
    // failure. With 3 ids, 1 skipped and 2 described but filtered out, the result is an empty list
    // and not an error.
    ++described;
    if (MatchesStateFilter(s.group, states)) out.push_back(std::move(s.group));
  }
  if (described > 0 || ids.empty()) {
    if (skipped > 0) {
      deps_.logger.Warn("skipped consumer groups after per-group describe fallback",
                        {log::F("skippedGroups", skipped), log::F("describedGroups", described)});
    }
    return out;
  }
  // Reached when not one group could be described. The batch error goes along as it stands, since
  // the failures of the single groups were only logged.
  return Fail(Error("failed to describe consumer groups: batch describe failed (" + batch.message() +
                        "), per-group fallback also failed",
                    batch));
}

// ---- the page, the detail, the topic view ----

std::vector<api::KafkaConsumerGroup> ConsumerGroupService::BuildConsumerGroups(
    const Context& ctx, Admin& admin, const std::vector<DescribedGroup>& groups) {
  // An empty optional marks a group whose offsets could not be fetched. Its row still appears,
  // with a lag of 0 and the topics of its members' assignments.
  std::vector<std::optional<OffsetMap>> committed(groups.size());
  ForEachLimited(ctx, groups.size(), deps_.parallel, [&](size_t i) {
    auto r = FetchGroupOffsets(ctx, admin, groups[i].id);
    if (!r) {
      deps_.logger.Warn("failed to fetch offsets", {log::F("group", groups[i].id), log::F("error", r.error().message())});
      return;
    }
    committed[i] = std::move(*r);
  });
  // The groups' partitions are merged so that one request gets the end offsets for all of them; a
  // partition shared by several groups is asked for once.
  std::set<TopicPartition> all;
  for (const auto& c : committed) {
    if (!c) continue;
    for (const auto& [tp, off] : *c) all.insert(tp);
  }
  OffsetMap ends;
  // Without end offsets the rows are still built, each with a lag of 0, because the loop below
  // finds no partition in the empty map.
  if (auto r = EndOffsets(ctx, admin, all)) {
    ends = std::move(*r);
  } else {
    deps_.logger.Warn("failed to fetch end offsets for consumer groups", {log::F("error", r.error().message())});
  }
  std::vector<api::KafkaConsumerGroup> out;
  out.reserve(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const DescribedGroup& g = groups[i];
    std::set<std::string> topics;
    int64_t behind = 0;
    if (committed[i]) {
      for (const auto& [tp, off] : *committed[i]) {
        topics.insert(tp.topic);
        // Commits at 40 and 95 against ends of 50 and 100 give 10 + 5 = 15. A partition without a
        // known end adds nothing.
        if (auto e = ends.find(tp); e != ends.end()) behind += e->second - off;
      }
    }
    for (const GroupMemberDescription& m : g.members) {
      // Topics assigned but not yet committed to count as well; the set keeps a topic found both
      // ways from counting twice.
      for (const TopicPartitions& tp : m.assignment.topics) topics.insert(tp.topic);
    }
    out.push_back({.coordinator = CoordinatorOf(g),
                   .groupId = g.id,
                   .members = static_cast<int64_t>(g.members.size()),
                   .messagesBehind = behind,
                   .partitionAssignor = std::nullopt,
                   .simple = false,
                   .state = api::ConsumerGroupState(MapGroupState(g.state)),
                   .topics = static_cast<int64_t>(topics.size())});
  }
  return out;
}

Result<api::KafkaConsumerGroupsPageResponse> ConsumerGroupService::GetConsumerGroupsPage(const Context& ctx,
                                                                                         const std::string& broker,
                                                                                         GroupPageQuery q) {
  // q is a copy, so filling in the defaults does not touch the caller's query.
  if (q.page < 1) q.page = 1;
  if (q.per_page < 1) q.per_page = 25;
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Admin> admin, deps_.admin(broker));
  // Every matching group is described before paging, because the sort may need state and member
  // count. Offsets are the costlier part and are fetched later, for the page's groups only.
  ZEVU_ASSIGN_OR_RETURN(std::vector<DescribedGroup> groups, DescribeAllGroups(ctx, *admin, q.search, q.states));
  const bool desc = q.sort_order == "DESC";
  // Ties in state or member count fall back to the id, and any other order_by sorts by id alone.
  auto key_less = [&](const DescribedGroup& a, const DescribedGroup& b) {
    if (q.order_by == "STATE") {
      int wa = StateWeight(a.state), wb = StateWeight(b.state);
      if (wa != wb) return wa < wb;
    } else if (q.order_by == "MEMBERS") {
      if (a.members.size() != b.members.size()) return a.members.size() < b.members.size();
    }
    std::string la = Lower(a.id), lb = Lower(b.id);
    if (la != lb) return la < lb;
    // Ids that differ only in case, such as "App" and "app", need this last step. std::sort is not
    // stable, so without it they could swap places between two requests and show up on two pages
    // or none.
    return a.id < b.id;
  };
  std::sort(groups.begin(), groups.end(), [&](const DescribedGroup& a, const DescribedGroup& b) {
    // Descending order swaps the arguments instead of negating the result: a negated comparison
    // would call equal elements less than each other, which std::sort does not allow. The
    // tie-breaks are reversed along with the key.
    return desc ? key_less(b, a) : key_less(a, b);
  });
  // A page far past the end is empty: the window never overflows.
  const duration::PageRange window = duration::WindowOf(groups.size(), q.page, q.per_page);
  // Takes the groups by move, so the window above had to read their size first.
  std::vector<DescribedGroup> page = duration::TakeRange(std::move(groups), window);
  return api::KafkaConsumerGroupsPageResponse{.consumerGroups = BuildConsumerGroups(ctx, *admin, page),
                                              .pageCount = window.pages};
}

Result<api::KafkaConsumerGroupDetails> ConsumerGroupService::GetConsumerGroupDetail(const Context& ctx,
                                                                                    const std::string& broker,
                                                                                    const std::string& id) {
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Admin> admin, deps_.admin(broker));
  auto described = DescribeRaw(ctx, *admin, {id});
  if (!described) return Fail(Wrap("failed to describe group " + id, described.error()));
  if (described->empty()) return Fail("consumer group " + id + " not found");
  const DescribedGroup& g = described->front();
  if (!g.error.empty()) return Fail("error describing group " + id + ": " + g.error);
  // A failure here ends the call, whereas the page view only logs it and keeps the group's row.
  ZEVU_ASSIGN_OR_RETURN(OffsetMap committed, FetchGroupOffsets(ctx, *admin, id));
  std::set<TopicPartition> wanted;
  for (const auto& [tp, off] : committed) wanted.insert(tp);
  for (const GroupMemberDescription& m : g.members) {
    for (const TopicPartitions& tp : m.assignment.topics) {
      for (int64_t p : tp.partitions) wanted.insert({tp.topic, static_cast<int32_t>(p)});
    }
  }
  OffsetMap ends;
  if (auto r = EndOffsets(ctx, *admin, wanted)) {
    ends = std::move(*r);
  } else {
    deps_.logger.Warn("failed to fetch end offsets", {log::F("error", r.error().message())});
  }
  // Sorted by topic (byte order), then partition.
  std::map<std::pair<std::string, int64_t>, api::KafkaConsumerGroupTopicPartition> rows;
  // First pass: one row for each committed partition. The lag is set only when the end is known,
  // so a null lag means unknown and differs from 0.
  for (const auto& [tp, off] : committed) {
    api::KafkaConsumerGroupTopicPartition row{.consumerId = std::nullopt,
                                              .currentOffset = off,
                                              .endOffset = std::nullopt,
                                              .host = std::nullopt,
                                              .messagesBehind = std::nullopt,
                                              .partition = tp.partition,
                                              .topic = tp.topic};
    if (auto e = ends.find(tp); e != ends.end()) {
      row.endOffset = e->second;
      row.messagesBehind = e->second - off;
    }
    rows.emplace(std::pair{tp.topic, static_cast<int64_t>(tp.partition)}, std::move(row));
  }
  for (const GroupMemberDescription& m : g.members) {
    for (const TopicPartitions& tp : m.assignment.topics) {
      for (int64_t p : tp.partitions) {
        // Second pass: adds the owners. A partition with a commit keeps its offsets and gains host
        // and consumer; an assigned one without a commit gets a new row with no offsets. If two
        // members name the same partition, the later one stays.
        auto [it, fresh] = rows.try_emplace(std::pair{tp.topic, p});
        if (fresh) {
          it->second.topic = tp.topic;
          it->second.partition = p;
        }
        it->second.host = m.client_host;
        it->second.consumerId = m.member_id;
      }
    }
  }
  std::vector<api::KafkaConsumerGroupTopicPartition> partitions;
  partitions.reserve(rows.size());
  std::set<std::string> topics;
  int64_t behind = 0;
  for (auto& [key, row] : rows) {
    // The topic must be read before the row is moved out below.
    topics.insert(row.topic);
    // Rows with an unknown lag count as 0 in the sum.
    behind += row.messagesBehind.value_or(0);
    partitions.push_back(std::move(row));
  }
  return api::KafkaConsumerGroupDetails{.coordinator = CoordinatorOf(g),
                                        .groupId = id,
                                        .members = static_cast<int64_t>(g.members.size()),
                                        .messagesBehind = behind,
                                        .partitionAssignor = std::nullopt,
                                        .partitions = std::move(partitions),
                                        .simple = false,
                                        .state = api::ConsumerGroupState(MapGroupState(g.state)),
                                        .topics = static_cast<int64_t>(topics.size())};
}

Result<std::vector<api::KafkaConsumerGroup>> ConsumerGroupService::GetConsumerGroupsForTopic(
    const Context& ctx, const std::string& broker, const std::string& topic) {
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Admin> admin, deps_.admin(broker));
  ZEVU_ASSIGN_OR_RETURN(std::vector<DescribedGroup> groups, DescribeAllGroups(ctx, *admin, "", {}));
  std::vector<int32_t> partitions;
  std::map<int32_t, int64_t> ends;
  auto listed = PartitionsOf(ctx, *admin, topic);
  // The topic's own metadata and end offsets are required for this view, so their failure ends the
  // call; a single group's failure further down only drops that group.
  if (!listed) return Fail(Wrap("failed to list end offsets for topic " + topic, listed.error()));
  partitions = std::move(*listed);
  if (!partitions.empty()) {
    auto answer = admin->ListOffsets(ctx, OnTopic(topic, partitions), kOffsetLatest);
    if (!answer) return Fail(Wrap("failed to list end offsets for topic " + topic, answer.error()));
    for (const PartitionOffset& p : *answer) {
      if (p.error.empty() && p.offset >= 0) ends[p.partition] = p.offset;
    }
  }
  std::vector<api::KafkaConsumerGroup> out;
  for (const DescribedGroup& g : groups) {
    std::map<int32_t, int64_t> committed;
    // The guard is needed because an empty partition list asks FetchOffsets for all partitions, as
    // FetchGroupOffsets does. For a topic without partitions, only assignments can bring a group
    // in.
    if (!partitions.empty()) {
      auto r = admin->FetchOffsets(ctx, g.id, OnTopic(topic, partitions));
      if (!r) {
        deps_.logger.Warn("failed to fetch offsets for group",
                          {log::F("group", g.id), log::F("error", r.error().message())});
        continue;
      }
      for (const PartitionOffset& p : r->offsets) {
        if (p.topic == topic && p.error.empty() && p.offset >= 0) committed[p.partition] = p.offset;
      }
    }
    bool assigned = false;
    for (const GroupMemberDescription& m : g.members) {
      for (const TopicPartitions& tp : m.assignment.topics) assigned = assigned || tp.topic == topic;
    }
    // A group belongs to the topic if it has a commit there or a member assigned to it. One that
    // merely consumed other topics is left out.
    if (committed.empty() && !assigned) continue;
    int64_t behind = 0;
    for (const auto& [p, off] : committed) {
      if (auto e = ends.find(p); e != ends.end()) behind += e->second - off;
    }
    // Lag covers this topic alone, hence the fixed topic count of 1, while members counts the
    // whole group, including those assigned elsewhere.
    out.push_back({.coordinator = CoordinatorOf(g),
                   .groupId = g.id,
                   .members = static_cast<int64_t>(g.members.size()),
                   .messagesBehind = behind,
                   .partitionAssignor = std::nullopt,
                   .simple = false,
                   .state = api::ConsumerGroupState(MapGroupState(g.state)),
                   .topics = 1});
  }
  return out;
}

// ---- reset and deletion ----

Status ConsumerGroupService::EnsureGroupInactive(const Context& ctx, Admin& admin, const std::string& id) {
  // The listing comes first because Kafka can describe a group that does not exist as Dead, which
  // would pass the state check below and let a reset go on for a mistyped id.
  auto listed = admin.ListGroups(ctx);
  if (!listed) return Fail(Wrap("failed to list consumer groups", listed.error()));
  const bool known = std::any_of(listed->begin(), listed->end(), [&](const GroupListing& g) { return g.id == id; });
  if (!known) return Fail("consumer group " + id + " not found");
  auto described = DescribeRaw(ctx, admin, {id});
  if (!described) return Fail(Wrap("failed to describe group " + id, described.error()));
  if (described->empty()) return Fail("consumer group " + id + " not found");
  const std::string& state = described->front().state;
  std::string s;
  for (char c : state) s.push_back(IsBlankChar(c) ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (s == "DEAD" || s == "EMPTY") return {};
  // Shows the broker's own wording of the state, not the upper-case form used to compare.
  return Fail("group's offsets can be reset only if group is inactive, but group is in " + state + " state");
}

Status ConsumerGroupService::ResetOffsets(const Context& ctx, const std::string& broker, const std::string& id,
                                          const api::KafkaConsumerGroupOffsetsReset& reset) {
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Admin> admin, deps_.admin(broker));
  // Runs before anything else is examined, so a request with both an active group and a bad body
  // reports the group. Kafka refuses commits from outside while a group has members.
  ZEVU_RETURN_IF_ERROR(EnsureGroupInactive(ctx, *admin, id));
  const std::string& type = reset.resetType.str();
  const std::string& topic = reset.topic;

  // The partitions asked for, or every partition of the topic.
  auto partitions = [&]() -> Result<std::vector<int32_t>> {
    // A missing list and an empty one both mean the whole topic.
    if (reset.partitions && !reset.partitions->empty()) return PartitionNumbers(*reset.partitions, "partitions");
    auto listed = PartitionsOf(ctx, *admin, topic);
    if (!listed) return Fail(Wrap("failed to get metadata for topic " + topic, listed.error()));
    return listed;
  };
  auto resolve = [&]() -> Result<std::map<int32_t, int64_t>> {
    if (type == "EARLIEST" || type == "LATEST") {
      ZEVU_ASSIGN_OR_RETURN(std::vector<int32_t> parts, partitions());
      return OffsetsAt(ctx, *admin, topic, parts, type == "EARLIEST" ? kOffsetEarliest : kOffsetLatest);
    }
    if (type == "TIMESTAMP") {
      ZEVU_ASSIGN_OR_RETURN(std::vector<int32_t> parts, partitions());
      ZEVU_ASSIGN_OR_RETURN(auto at, OffsetsAt(ctx, *admin, topic, parts, *reset.resetToTimestamp));
      // Latest offsets are the starting values, overwritten where the time was found. With {0:
      // 120, 1: -1} for the time and {0: 500, 1: 80} as latest, the targets are {0: 120, 1: 80}.
      ZEVU_ASSIGN_OR_RETURN(auto targets, OffsetsAt(ctx, *admin, topic, parts, kOffsetLatest));
      // A time after the newest record leaves the partition at its end.
      for (const auto& [p, off] : at) {
        if (off >= 0) targets[p] = off;
      }
      return targets;
    }
    // OFFSET: the given offsets, kept within what each partition holds.
    std::vector<int64_t> asked;
    for (const api::KafkaPartitionOffset& po : *reset.partitionsOffsets) asked.push_back(po.partition);
    ZEVU_ASSIGN_OR_RETURN(std::vector<int32_t> parts, PartitionNumbers(asked, "partitionsOffsets"));
    ZEVU_ASSIGN_OR_RETURN(auto earliest, admin->ListOffsets(ctx, OnTopic(topic, parts), kOffsetEarliest));
    ZEVU_ASSIGN_OR_RETURN(auto latest, admin->ListOffsets(ctx, OnTopic(topic, parts), kOffsetLatest));
    // Bounds by partition; one the cluster gave no offset for has no entry here.
    std::map<int32_t, int64_t> low, high;
    for (const PartitionOffset& p : earliest) {
      if (p.error.empty() && p.offset >= 0) low[p.partition] = p.offset;
    }
    for (const PartitionOffset& p : latest) {
      if (p.error.empty() && p.offset >= 0) high[p.partition] = p.offset;
    }
    std::map<int32_t, int64_t> targets;
    for (const api::KafkaPartitionOffset& po : *reset.partitionsOffsets) {
      // The cast cannot change the value, as PartitionNumbers has already refused numbers outside
      // the range.
      const auto p = static_cast<int32_t>(po.partition);
      // An entry without an offset counts as 0 and is then raised to the earliest offset like any
      // other low value.
      const int64_t offset = po.offset.value_or(0);
      int64_t target = offset;
      // With 100 as earliest and 500 as latest, 40 becomes 100, 900 becomes 500 and 250 stays.
      // Each adjustment is logged, since the caller gets no other sign of it.
      if (auto l = low.find(p); l != low.end() && offset < l->second) {
        target = l->second;
        deps_.logger.Warn("offset below earliest, resetting to earliest",
                          {log::F("partition", po.partition), log::F("offset", offset), log::F("earliest", target)});
      } else if (auto h = high.find(p); h != high.end() && offset > h->second) {
        target = h->second;
        deps_.logger.Warn("offset above latest, resetting to latest",
                          {log::F("partition", po.partition), log::F("offset", offset), log::F("latest", target)});
      }
      // If a partition is listed twice, its last entry decides.
      targets[p] = target;
    }
    return targets;
  };

  // These three checks must stand before resolve(): it dereferences resetToTimestamp and
  // partitionsOffsets, and treats any type other than the first three as OFFSET.
  if (type == "TIMESTAMP" && !reset.resetToTimestamp) {
    return Fail(InvalidBody("resetToTimestamp is required when TIMESTAMP reset type used", "resetToTimestamp"));
  }
  if (type == "OFFSET" && (!reset.partitionsOffsets || reset.partitionsOffsets->empty())) {
    return Fail(InvalidBody("partitionsOffsets is required when OFFSET reset type used", "partitionsOffsets"));
  }
  if (type != "EARLIEST" && type != "LATEST" && type != "TIMESTAMP" && type != "OFFSET") {
    return Fail(InvalidBody("unknown resetType: " + type, "resetType"));
  }
  // The topic and the partitions named must be the cluster's: asked of the
  // cluster, others wait out the request's time-out.
  {
    auto md = admin->Metadata(ctx);
    if (!md) return Fail(Wrap("failed to get metadata for topic " + topic, md.error()));
    auto t = std::find_if(md->topics.begin(), md->topics.end(), [&](const TopicMetadata& m) { return m.name == topic; });
    if (t == md->topics.end() || t->partitions.empty()) {
      return Fail(InvalidBody("topic " + topic + " is not a topic of the cluster", "topic"));
    }
    auto check = [&](int64_t p, const char* field) -> Status {
      if (p < 0 || p > std::numeric_limits<int32_t>::max()) return {};  // refused below as no partition number
      if (std::any_of(t->partitions.begin(), t->partitions.end(), [&](const PartitionMetadata& m) { return m.id == p; })) {
        return {};
      }
      return Fail(InvalidBody("partition " + std::to_string(p) + " is not a partition of topic " + topic + ", which has " +
                                  std::to_string(t->partitions.size()),
                              field));
    };
    // Only the list that the reset type uses is checked; an OFFSET reset ignores reset.partitions.
    if (type == "OFFSET") {
      for (const api::KafkaPartitionOffset& po : *reset.partitionsOffsets) {
        ZEVU_RETURN_IF_ERROR(check(po.partition, "partitionsOffsets"));
      }
    } else if (reset.partitions) {
      for (int64_t p : *reset.partitions) ZEVU_RETURN_IF_ERROR(check(p, "partitions"));
    }
  }
  auto targets = resolve();
  if (!targets) {
    // Errors in the request itself go back unchanged, so their text speaks of the field alone;
    // failures from the cluster get the prefix.
    if (targets.error().Find<InvalidResetBody>()) return Fail(targets.error());
    return Fail(Wrap("failed to resolve target offsets", targets.error()));
  }
  if (targets->empty()) return {};

  // One administrative commit (no member, no generation) of every target.
  std::vector<PartitionOffset> commit;
  commit.reserve(targets->size());
  for (const auto& [p, off] : *targets) {
    commit.push_back({.topic = topic, .partition = p, .offset = off, .error = "", .code = 0});
  }
  // The vector is passed without a move because its size is needed for the message below.
  auto answer = admin->CommitOffsets(ctx, id, commit);
  if (!answer) return Fail(Wrap("failed to commit offsets for group " + id, answer.error()));
  std::vector<PartitionOffset> refused;
  // Kafka answers a commit partition by partition, so some targets may be in place even when this
  // call fails. The payload names the ones that are not.
  for (PartitionOffset& p : *answer) {
    if (!p.error.empty()) refused.push_back(std::move(p));
  }
  if (!refused.empty()) {
    std::string text = "failed to commit offsets for group " + id + ": the cluster refused " +
                       std::to_string(refused.size()) + " of " + std::to_string(commit.size()) +
                       " partitions: " + RefusedList(refused);
    return Fail(Refusal(std::move(text), std::move(refused)));
  }
  return {};
}

Status ConsumerGroupService::DeleteConsumerGroup(const Context& ctx, const std::string& broker,
                                                 const std::string& id) {
  ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<Admin> admin, deps_.admin(broker));
  // The group's state is not checked here as it is for a reset; Kafka itself refuses to delete a
  // group that still has members.
  auto answer = admin->DeleteGroups(ctx, {id});
  if (!answer) return Fail(Wrap("failed to delete consumer group " + id, answer.error()));
  for (const NamedResult& r : *answer) {
    if (r.name == id && !r.error.empty()) {
      // The payload separates the cluster's refusal from a request that failed on the way, which
      // the check above returns without it.
      return Fail(Error("failed to delete group " + id + ": " + r.error).WithPayload(RefusedDeletion{}));
    }
  }
  return {};
}

}  // namespace zevu::kafka
