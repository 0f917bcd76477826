// The write side of the topic service: creating, deleting, cloning and
// recreating topics, changing their settings and adding partitions. Each
// operation talks to the cluster, then reloads the topic into the catalogue
// (or drops it) and answers with the topic as it now stands.
#include <algorithm>
#include <set>

#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/topics/topics.h"

namespace zevu::kafka {
namespace {

int64_t Millis(std::chrono::milliseconds d) { return static_cast<int64_t>(d.count()); }

// The first refusal among the cluster's answers, or null.
const NamedResult* FirstRefusal(const std::vector<NamedResult>& results) {
  // The pointer leads into `results`, so the caller keeps that vector alive while it reads the
  // refusal; the callers here hold the answer in a local. An empty vector holds no refusal and
  // gives null.
  for (const NamedResult& r : results) {
    if (!r.error.empty()) return &r;
  }
  return nullptr;
}

// What clone and recreation copy of a topic's settings: every entry that
// is not read-only and not the cluster's default. Entries whose value the
// cluster hid are left out and named in `hidden`.
std::vector<std::pair<std::string, std::string>> CopiedSettings(const TopicInfo& t, std::vector<std::string>* hidden) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ConfigEntry& e : t.Configs) {
    // An entry that comes from a broker's setting passes this test, so the copy receives it as a
    // setting of its own. For a topic with its own cleanup.policy, a static broker entry and a
    // default one, the first two are copied.
    if (e.read_only || e.source == ConfigSourceKind::kDefault) continue;
    // An absent value is what marks an entry as hidden. An empty text is a value like any other
    // and is copied as it is.
    if (!e.value) {
      hidden->push_back(e.name);
      continue;
    }
    out.emplace_back(e.name, *e.value);
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace

// Looks for the topic up to `visibility_attempts` times, since a new topic may take a moment to
// appear in the cluster's metadata. The first look that finds it also puts it into the catalogue.
// Whatever error a look ends with leads to another look, not just a missing topic.
Result<TopicInfoPtr> TopicService::LoadTopicAfterCreation(const Context& ctx, const std::string& broker,
                                                          const std::string& topic) {
  const Timing& t = deps_.timing;
  for (int attempt = 0; attempt < t.visibility_attempts; ++attempt) {
    auto loaded = LoadAndCacheTopic(ctx, broker, topic);
    if (loaded) return loaded;
    // A pause cut short means the caller's context ended: its own error is returned then, not the
    // "not visible" one.
    if (!ctx.SleepFor(t.visibility_pause)) return Fail(*ctx.Err());
  }
  // The last failed look is followed by a pause too, so the time waited is pause times attempts: 5
  // looks with 5 ms pauses give 25 ms. kErrTopicNotVisible goes in as the cause, which keeps the
  // kind of failure recognisable beneath the text.
  return Fail(Error("topic " + topic + ": " + std::string(kErrTopicNotVisible.text), Error(kErrTopicNotVisible))
                  .WithPayload(TopicWait{.waited_ms = Millis(t.visibility_pause) * t.visibility_attempts}));
}

Result<TopicInfoPtr> TopicService::CreateTopic(const Context& ctx, const std::string& broker,
                                               const api::TopicCreation& body) {
  if (body.name.empty()) return Fail(kErrInvalidTopicArguments);
  // Figures that are absent, zero or negative become 1, so partitions = 0 without a replication
  // factor asks for one partition with one replica. The replication factor is dereferenced only
  // once value_or(0) has shown it to be present and above zero.
  NewTopic topic{.name = body.name,
                 .partitions = static_cast<int32_t>(body.partitions > 0 ? body.partitions : 1),
                 .replication_factor =
                     static_cast<int32_t>(body.replicationFactor.value_or(0) > 0 ? *body.replicationFactor : 1),
                 .configs = {}};
  if (body.configs) topic.configs.assign(body.configs->begin(), body.configs->end());
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  // A creation can fail in two ways: the request itself fails, or the request succeeds and its
  // answer carries a refusal for the topic. Both need checking before the wait below starts.
  auto created = admin->CreateTopics(ctx, {topic});
  if (!created) return Fail(Wrap("failed to create topic", created.error()));
  if (const NamedResult* r = FirstRefusal(*created)) {
    return Fail(Wrap("failed to create topic " + topic.name, Error(r->error)));
  }
  // By now the cluster has accepted the topic. An error from this wait therefore does not mean
  // that nothing was created, and a second CreateTopic may be refused because the name is taken.
  return LoadTopicAfterCreation(ctx, broker, topic.name);
}

Status TopicService::DeleteTopic(const Context& ctx, const std::string& broker, const std::string& topic) {
  if (broker.empty() || topic.empty()) return Fail(kErrInvalidTopicArguments);
  // Checked before the cluster is contacted, so a refused name never reaches DeleteTopics.
  ZEVU_RETURN_IF_ERROR(RefuseClusterOwnTopic(topic));
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  auto deleted = admin->DeleteTopics(ctx, {topic});
  if (!deleted) return Fail(Wrap("failed to delete topic", deleted.error()));
  if (const NamedResult* r = FirstRefusal(*deleted)) {
    Error cause(r->error);
    // The cluster's words stay as the text and kErrTopicNotFound becomes the cause, so a caller
    // can tell a missing topic from other refusals.
    if (r->code == kCodeUnknownTopicOrPartition) cause = Error(r->error, Error(kErrTopicNotFound));
    return Fail(Wrap("failed to delete topic " + topic, cause));
  }
  // Reached only once the cluster has accepted the deletion. The entry of this one topic goes; the
  // broker's other entries and the ready state stay, so the next list needs no full load.
  EvictTopicCache(broker, topic);
  logger_.Info("topic deleted", {log::F("broker", broker), log::F("topic", topic)});
  return {};
}

Result<TopicInfoPtr> TopicService::CloneTopic(const Context& ctx, const std::string& broker,
                                              const std::string& source, const std::string& new_name) {
  if (new_name.empty()) return Fail(kErrInvalidTopicArguments);
  // The source is read from the cluster rather than taken from the catalogue, so the clone follows
  // the layout and settings of this moment.
  auto src = LoadAndCacheTopic(ctx, broker, source);
  if (!src) return Fail(Wrap("source topic not found", src.error()));
  std::vector<std::string> hidden;
  auto settings = CopiedSettings(**src, &hidden);
  // Hidden values are only logged here, whereas RecreateTopic refuses: the source topic lives on
  // with its settings, so a clone without them destroys nothing.
  if (!hidden.empty()) {
    logger_.Warn("settings whose value the cluster hides are not copied to the clone",
                 {log::F("broker", broker), log::F("topic", source), log::F("settings", JoinNames(hidden))});
  }
  api::TopicCreation body;
  body.name = new_name;
  body.partitions = (*src)->PartitionCount;
  body.replicationFactor = (*src)->ReplicationFactor;
  body.configs = std::map<std::string, std::string>(settings.begin(), settings.end());
  // CreateTopic brings its own checks, the floor of 1 for both figures and the wait until the
  // topic shows. A target name already in use comes back as the cluster's refusal.
  return CreateTopic(ctx, broker, body);
}

Result<TopicInfoPtr> TopicService::RecreateTopic(const Context& ctx, const std::string& broker,
                                                 const std::string& topic) {
  // DeleteTopic makes the same check again; made here, it also comes before the topic is loaded.
  ZEVU_RETURN_IF_ERROR(RefuseClusterOwnTopic(topic));
  ZEVU_ASSIGN_OR_RETURN(TopicInfoPtr old, LoadAndCacheTopic(ctx, broker, topic));
  std::vector<std::string> hidden;
  auto settings = CopiedSettings(*old, &hidden);
  // A setting that cannot be read back cannot be set again: the topic stays
  // as it is rather than losing it.
  if (!hidden.empty()) {
    return Fail("cannot recreate topic " + topic + ": the cluster hides the value of its settings " +
                JoinNames(hidden) + ", which would be lost");
  }
  // The layout and settings are gathered before the deletion, because afterwards the cluster can
  // no longer give them. From then on `again` is what the topic is rebuilt from.
  NewTopic again{.name = topic,
                 .partitions = static_cast<int32_t>(std::max<int64_t>(old->PartitionCount, 1)),
                 .replication_factor = static_cast<int32_t>(std::max<int64_t>(old->ReplicationFactor, 1)),
                 .configs = std::move(settings)};
  // The point of no return: whatever can refuse the recreation in advance has to stand above this
  // line. DeleteTopic also drops the catalogue entry, so a failed recreation leaves no stale topic
  // in the list.
  ZEVU_RETURN_IF_ERROR(DeleteTopic(ctx, broker, topic));
  return CreateWithRetries(ctx, broker, again);
}

// Expects the topic to have just been deleted. The cluster may still be finishing that deletion
// and refuse the name, so there is one pause before the first attempt and one after each failed
// attempt.
Result<TopicInfoPtr> TopicService::CreateWithRetries(const Context& ctx, const std::string& broker,
                                                     const NewTopic& topic) {
  const Timing& t = deps_.timing;
  // What the topic was, for the user to make it again should this fail.
  DeletedTopic lost{.name = topic.name,
                    .partitions = topic.partitions,
                    .replication_factor = topic.replication_factor,
                    .configs = topic.configs};
  // Every way out that leaves the topic deleted goes through this function. It logs the layout and
  // settings, then nests two errors: the inner one carries the lost topic as its payload, the
  // outer one the time waited. Settings read like "cleanup.policy=compact, retention.ms=1000".
  auto fail = [&](const Error& last, int64_t waited_ms) {
    std::string settings;
    for (const auto& [k, v] : topic.configs) settings += (settings.empty() ? "" : ", ") + k + "=" + v;
    logger_.Error("topic deleted and not made again",
                  {log::F("broker", broker), log::F("topic", topic.name),
                   log::F("partitions", static_cast<int64_t>(topic.partitions)),
                   log::F("replicationFactor", static_cast<int64_t>(topic.replication_factor)),
                   log::F("settings", settings), log::F("error", last.message())});
    Error cause = Error(last.message(), last).WithPayload(lost);
    return Fail(Error("failed to recreate topic " + topic.name + " after retries: the topic was deleted and could " +
                          "not be made again (" + last.message() + ")",
                      std::move(cause))
                    .WithPayload(TopicWait{.waited_ms = waited_ms}));
  };
  // Counted before the pause is taken, so a pause broken off by the context still enters in full.
  int64_t waited = Millis(t.recreate_pause);
  if (!ctx.SleepFor(t.recreate_pause)) return fail(*ctx.Err(), waited);
  auto admin = AdminFor(broker);
  if (!admin) return fail(admin.error(), waited);
  // Stays the reported reason only when `recreate_attempts` is zero or less and the loop never
  // runs.
  Error last("no attempt was made");
  for (int attempt = 0; attempt < t.recreate_attempts; ++attempt) {
    auto created = (*admin)->CreateTopics(ctx, {topic});
    if (created) {
      const NamedResult* r = FirstRefusal(*created);
      // Made again: from here on it is the wait of any new topic.
      if (r == nullptr) return LoadTopicAfterCreation(ctx, broker, topic.name);
      last = Error(r->error);
    } else {
      last = created.error();
    }
    // With 5 ms pauses and 10 attempts the total is 5 + 10 * 5 = 55 ms, the figure the final error
    // reports.
    waited += Millis(t.recreate_pause);
    if (!ctx.SleepFor(t.recreate_pause)) return fail(*ctx.Err(), waited);
  }
  return fail(last, waited);
}

Result<TopicInfoPtr> TopicService::UpdateTopicConfig(const Context& ctx, const std::string& broker,
                                                     const std::string& topic,
                                                     const std::map<std::string, std::string>& configs) {
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  // The cluster's request replaces the whole set of the topic's own
  // settings: the set is read first, so that the settings not named keep
  // their values.
  auto described = admin->DescribeTopicConfigs(ctx, {topic});
  if (!described) return Fail(Wrap("failed to update topic config: failed to read its settings", described.error()));
  // One topic was asked for, so the answer is taken from the front; an empty answer counts as a
  // missing topic.
  if (described->empty()) return Fail(kErrTopicNotFound);
  const TopicConfigs& current = described->front();
  if (!current.error.empty()) {
    Error cause(current.error);
    if (current.code == kCodeUnknownTopicOrPartition) cause = Error(current.error, Error(kErrTopicNotFound));
    return Fail(Wrap("failed to alter config for topic " + topic, cause));
  }
  std::map<std::string, std::string> merged;
  std::vector<std::string> hidden;
  for (const ConfigEntry& e : current.entries) {
    // Only the topic's own settings are carried over. Sending inherited values along would pin
    // them on the topic, and later changes of the broker's setting would no longer reach it.
    if (e.source != ConfigSourceKind::kDynamicTopic || e.read_only) continue;
    // This test comes before the one for hidden values: a setting the change names gets a new
    // value anyway, so its old one need not be readable.
    if (configs.contains(e.name)) continue;
    if (!e.value) {
      hidden.push_back(e.name);
      continue;
    }
    merged[e.name] = *e.value;
  }
  if (!hidden.empty()) {
    return Fail("failed to update topic config: the cluster hides the value of the settings " + JoinNames(hidden) +
                " of topic " + topic + ", which the change would clear; give their values in the change");
  }
  // With cleanup.policy=compact and retention.ms=1000 on the topic, a change of retention.ms=2000
  // sends both entries, the second with 2000. An empty change sends the topic's own set back as it
  // was.
  for (const auto& [k, v] : configs) merged[k] = v;
  auto altered = admin->AlterTopicConfigs(ctx, topic, {merged.begin(), merged.end()});
  if (!altered) return Fail(Wrap("failed to update topic config", altered.error()));
  for (const NamedResult& r : *altered) {
    if (r.name == topic && !r.error.empty()) {
      return Fail(Wrap("failed to alter config for topic " + topic, Error(r.error)));
    }
  }
  return LoadAndCacheTopic(ctx, broker, topic);
}

Result<TopicInfoPtr> TopicService::IncreasePartitions(const Context& ctx, const std::string& broker,
                                                      const std::string& topic, int64_t total) {
  ZEVU_ASSIGN_OR_RETURN(TopicInfoPtr current, LoadAndCacheTopic(ctx, broker, topic));
  // `total` is the count the topic shall end with, not the number to add: from 3 partitions, 5
  // adds two and 3 is refused. The comparison uses a fresh load, since a catalogue entry may lag
  // behind.
  if (total <= current->PartitionCount) {
    return Fail("requested partition count " + std::to_string(total) + " must be greater than current " +
                std::to_string(current->PartitionCount));
  }
  ZEVU_ASSIGN_OR_RETURN(auto admin, AdminFor(broker));
  // Capped before it is narrowed: 3,000,000,000 becomes 2,147,483,647 instead of wrapping round to
  // a negative number.
  auto raised = admin->CreatePartitions(ctx, topic, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
  if (!raised) return Fail(Wrap("failed to increase partitions", raised.error()));
  if (const NamedResult* r = FirstRefusal(*raised)) {
    return Fail(Wrap("failed to increase partitions for topic " + topic, Error(r->error)));
  }
  return LoadAndCacheTopic(ctx, broker, topic);
}

}  // namespace zevu::kafka
