/*
 * Reads, sends, imports, deletes and follows the records of a Kafka topic on behalf of
 * MessageService. The service's entry points look up the broker by name, and those that act on a
 * topic first confirm through TopicOf that the cluster knows it. A page read turns the query into
 * offset ranges, lets parallel workers each keep their best records under one shared memory
 * budget, then merges, sorts and cuts out the page. Sending has a single-message path that a
 * repeated job calls again for its later messages. Listening joins a consumer group that is
 * deleted when the listen ends, while the live tail polls partitions directly and turns what it
 * gets into a queue of JSON events.
 */
#include "libs/brokers/kafka/messages/messages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <queue>
#include <set>
#include <unordered_map>

#include "libs/common/duration/iso8601.h"
#include "libs/common/json/local_time.h"
#include "libs/common/json/record.h"
#include "libs/common/search/search.h"
#include "libs/core/params/parameters.h"

namespace zevu::kafka {
namespace {

using Clock = std::chrono::steady_clock;

// Stands for "no limit", both as the number of records to keep and as the upper time bound, so the
// comparisons that use it need no special case.
constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

// Overflow gives kUnbounded whatever the signs, so this suits non-negative factors only.
// GetMessages raises page and limit to at least 1 before calling. A page number near the int64
// maximum with limit 10 gives a first index of kUnbounded, and the page comes out empty instead of
// starting at a wrapped, negative index.
int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kUnbounded : out;
}

int64_t MillisOf(const json::Time& t) {
  // The cast cuts off anything finer than a millisecond, the unit in which record timestamps are
  // compared: 1,500.9 ms becomes 1,500.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.ToSys().time_since_epoch()).count();
}

// Where a record stands in the answer's order (see Before).
struct SortKey {
  int64_t timestamp_ms = 0;
  int64_t offset = 0;
  int32_t partition = 0;
};

// Whether `a` comes before `b`: by timestamp (oldest first, or newest
// first), records of the same instant by offset in the same direction
// (offsets compared across partitions), and records of the same instant
// and offset by ascending partition in both directions.
bool Before(const SortKey& a, const SortKey& b, bool descending) {
  if (a.timestamp_ms == b.timestamp_ms) {
    // Within one topic, partition and offset together identify a record, so two different records
    // never tie. The order is therefore total, and pages cut from separate reads of the same
    // records line up.
    if (a.offset == b.offset) return a.partition < b.partition;
    return descending ? a.offset > b.offset : a.offset < b.offset;
  }
  // With descending set, timestamps 5, 9 and 7 are answered as 9, 7, 5. Both directions use strict
  // comparisons, which the heap and sort algorithms require of their predicate.
  return descending ? a.timestamp_ms > b.timestamp_ms : a.timestamp_ms < b.timestamp_ms;
}

// The key repeats the record's timestamp, offset and partition in raw form, because ToTopicMessage
// turns the timestamp into a local time that Before could not compare directly.
struct Kept {
  SortKey key;
  int64_t bytes = 0;  // what it holds against the read's budget
  api::TopicMessage message;
};

// The records one worker of a read keeps: the best `room` in the answer's
// order (all of them when room is unbounded).
class Keeper {
 public:
  Keeper(int64_t room, bool descending) : room_(room), descending_(descending) {}

  // Whether a record with this key would be kept now.
  bool Wants(const SortKey& k) const {
    // The top of the heap is the worst record kept, so one comparison settles it. Asking first
    // spares the caller the copy of a record that would be dropped at once. With room 2, newest
    // first, and timestamps 5 and 9 held, a 7 is wanted because it comes before 5, while a 4 is
    // not.
    return room_ > 0 && (static_cast<int64_t>(heap_.size()) < room_ || Before(k, heap_.front().key, descending_));
  }
  // Keeps `k`; the record it pushes out, if any, goes.
  // Returns the bytes let go (the evicted record's).
  int64_t Keep(Kept k) {
    // Before serves as the heap's "less than", which puts the record that comes last in the answer
    // on top.
    auto worse = [this](const Kept& a, const Kept& b) { return Before(a.key, b.key, descending_); };
    heap_.push_back(std::move(k));
    std::push_heap(heap_.begin(), heap_.end(), worse);
    if (static_cast<int64_t>(heap_.size()) <= room_) return 0;
    // The heap holds one record more than room for a moment; pop_heap moves the worst to the back,
    // from where it is removed. If Wants was not asked first, the record pushed out can be the new
    // one, and the bytes returned are then its own.
    std::pop_heap(heap_.begin(), heap_.end(), worse);
    const int64_t freed = heap_.back().bytes;
    heap_.pop_back();
    return freed;
  }
  // The records are in heap order, not in the answer's order, so the caller has to sort them.
  // Moving records out or clearing the vector ends the keeper's use for further keeping.
  std::vector<Kept>& records() { return heap_; }

 private:
  int64_t room_;
  bool descending_;
  std::vector<Kept> heap_;  // a max-heap by the answer's order: the worst on top
};

// The texts a search looks at, into `texts` (reused from record to record).
void SearchTexts(const RecordView& r, std::vector<std::string_view>& texts) {
  // The entries are views into the record, valid only while it is. Clearing keeps the vector's
  // capacity, so a worker stops allocating once it has met its record with the most headers.
  texts.clear();
  // A null value, key or header value is searched as an empty text.
  texts.push_back(r.value.value_or(std::string_view()));
  texts.push_back(r.key.value_or(std::string_view()));
  for (const RecordHeader& h : r.headers) {
    texts.push_back(h.name);
    texts.push_back(h.value.value_or(std::string_view()));
  }
}

// Counts the payload only: key, value, header names and header values. The overhead of strings and
// maps is not in it, so the read budget bounds record data, not the exact memory in use.
int64_t HeldBytes(const RecordView& r) {
  int64_t n = static_cast<int64_t>(r.key.value_or("").size() + r.value.value_or("").size());
  for (const RecordHeader& h : r.headers) n += static_cast<int64_t>(h.name.size() + h.value.value_or("").size());
  return n;
}

// The partitions asked for, each once in the order given, or the topic's.
std::vector<int32_t> SelectPartitions(const std::vector<int64_t>& asked, const TopicMetadata& topic) {
  std::vector<int32_t> out;
  // An empty request means the whole topic. A request whose entries are all rejected below gives
  // an empty list instead, so it never widens to every partition.
  if (asked.empty()) {
    for (const PartitionMetadata& p : topic.partitions) out.push_back(p.id);
    return out;
  }
  std::set<int64_t> seen;
  for (int64_t p : asked) {
    // The range test comes before the narrowing cast, so a large number cannot turn into some
    // other partition's id. Asking for 3, 1, 3, -1 gives 3, 1. Ids the topic does not have pass
    // through; a caller that minds must check them itself.
    if (p < 0 || p > std::numeric_limits<int32_t>::max() || !seen.insert(p).second) continue;
    out.push_back(static_cast<int32_t>(p));
  }
  return out;
}

std::vector<TopicPartition> PartitionList(const std::string& topic, const std::vector<int32_t>& partitions) {
  std::vector<TopicPartition> out;
  out.reserve(partitions.size());
  for (int32_t p : partitions) out.push_back({.topic = topic, .partition = p});
  return out;
}

// The offsets the cluster answered, by partition; an entry with an error
// is left out (its error in `errors` when given).
std::map<int32_t, int64_t> OffsetsByPartition(const std::vector<PartitionOffset>& answer,
                                              std::map<int32_t, std::string>* errors = nullptr) {
  std::map<int32_t, int64_t> out;
  for (const PartitionOffset& o : answer) {
    if (!o.error.empty()) {
      // The map is added to, not cleared, so one map can gather the errors of several answers. For
      // a partition that failed in more than one, the later text stays.
      if (errors != nullptr) (*errors)[o.partition] = o.error;
      continue;
    }
    out[o.partition] = o.offset;
  }
  return out;
}

// The live-tail events.
struct PhaseDto {
  std::optional<std::string> name;
};
constexpr json::FieldDesc kPhaseFields[] = {json::Optional<&PhaseDto::name>("name")};
void WriteValue(json::Writer& w, const PhaseDto& v) { json::WriteRecord(w, &v, kPhaseFields); }
Status ReadValue(json::Reader& r, PhaseDto& v) { return json::ReadRecord(r, &v, kPhaseFields, "KafkaTopicMessagePhase"); }

// One event of the stream. As TailSource builds them, type tells which other field is set: PHASE
// goes with phase, CONSUMING with consuming and MESSAGE with message.
struct EventDto {
  std::optional<api::KafkaTopicMessageConsuming> consuming;
  std::optional<api::TopicMessage> message;
  std::optional<PhaseDto> phase;
  std::string type;
};
constexpr json::FieldDesc kEventFields[] = {
    json::Optional<&EventDto::consuming>("consuming"),
    json::Optional<&EventDto::message>("message"),
    json::Optional<&EventDto::phase>("phase"),
    json::Required<&EventDto::type>("type"),
};
void WriteValue(json::Writer& w, const EventDto& v) { json::WriteRecord(w, &v, kEventFields); }
Status ReadValue(json::Reader& r, EventDto& v) { return json::ReadRecord(r, &v, kEventFields, "KafkaTopicMessageEvent"); }

// Puts the event under an outer "message" key, so an event that carries a record has that key
// twice, one inside the other: {"message":{"type":"MESSAGE","message":{...}}}.
struct EventWrapperDto {
  EventDto message;
};
constexpr json::FieldDesc kWrapperFields[] = {json::Required<&EventWrapperDto::message>("message")};
void WriteValue(json::Writer& w, const EventWrapperDto& v) { json::WriteRecord(w, &v, kWrapperFields); }

// The import file's elements.
constexpr json::FieldDesc kImportFields[] = {
    json::Optional<&ImportedMessage::content>("content"),
    json::Optional<&ImportedMessage::key>("key"),
    json::Optional<&ImportedMessage::headers>("headers"),
    json::Required<&ImportedMessage::partition>("partition"),
};

}  // namespace

// Partition is the one field an element must carry; content, key and headers may be absent and
// then stay unset.
Status ReadValue(json::Reader& r, ImportedMessage& v) { return json::ReadRecord(r, &v, kImportFields, "KafkaMessage"); }

Result<std::vector<ImportedMessage>> ParseImportFile(std::string_view file) {
  std::optional<std::vector<ImportedMessage>> list;
  ZEVU_RETURN_IF_ERROR(json::Decode(file, list));
  // If decoding leaves the list unset, the caller gets an empty one, which ImportMessages accepts
  // without sending anything.
  return list.value_or(std::vector<ImportedMessage>{});
}

// Copies the texts out of the view, so the result can outlive the record. A null key or value
// becomes an empty string of size 0, and the two cases can no longer be told apart afterwards.
api::TopicMessage ToTopicMessage(const RecordView& r) {
  api::TopicMessage m;
  m.content = std::string(r.value.value_or(std::string_view()));
  m.key = std::string(r.key.value_or(std::string_view()));
  m.keySize = static_cast<int64_t>(m.key->size());
  m.valueSize = static_cast<int64_t>(m.content->size());
  // Without headers both headers and headersSize stay unset, which is why readers of the size fall
  // back to 0.
  if (!r.headers.empty()) {
    std::map<std::string, std::string> headers;
    int64_t size = 0;
    for (const RecordHeader& h : r.headers) {
      std::string_view value = h.value.value_or(std::string_view());
      // Kafka allows a header name to repeat but the map does not: the last value wins, while the
      // size counts every header of the record. Headers a=1 and a=22 give one entry, a=22, and a
      // size of 2 + 3 = 5.
      headers.insert_or_assign(std::string(h.name), std::string(value));
      size += static_cast<int64_t>(h.name.size() + value.size());
    }
    m.headers = std::move(headers);
    m.headersSize = size;
  }
  m.offset = r.offset;
  m.partition = r.partition;
  m.timestamp = json::LocalTimeFromMillis(r.timestamp_ms);
  switch (r.timestamp_kind) {
    case TimestampKind::kCreate:
      m.timestampType = api::TopicMessageTimestampType(api::TopicMessageTimestampType::kCreateTime);
      break;
    case TimestampKind::kLogAppend:
      m.timestampType = api::TopicMessageTimestampType(api::TopicMessageTimestampType::kLogAppendTime);
      break;
    case TimestampKind::kNone:
      m.timestampType = api::TopicMessageTimestampType(api::TopicMessageTimestampType::kNoTimestampType);
      break;
  }
  return m;
}

// Builds the JSON body of one event. The type alone decides whether a phase is added, and a null
// message or consuming leaves that field unset, so callers pass just the part that belongs to the
// type.
std::string LiveEventBody(std::string_view type, const api::TopicMessage* message,
                          const api::KafkaTopicMessageConsuming* consuming) {
  EventWrapperDto w;
  w.message.type = std::string(type);
  if (type == "PHASE") w.message.phase = PhaseDto{.name = "Polling"};
  if (message != nullptr) w.message.message = *message;
  if (consuming != nullptr) w.message.consuming = *consuming;
  // Every text can be written (invalid UTF-8 becomes U+FFFD).
  auto body = json::Encode(w);
  return body ? std::move(*body) : std::string();
}

MessageService::MessageService(Deps deps) : deps_(std::move(deps)) {}

// Doubles as the check that the topic exists: a failed request, an error reported for the topic
// itself and a topic absent from the answer all fail here, before the caller acts on the topic.
Result<TopicMetadata> MessageService::TopicOf(const Context& ctx, Admin& admin, const std::string& topic) const {
  auto md = admin.TopicMetadata(ctx, topic);
  if (!md) return Fail(Wrap("failed to get metadata", md.error()));
  for (TopicMetadata& t : md->topics) {
    if (t.name != topic) continue;
    if (!t.error.empty()) return Fail(Error("topic " + topic + " error: " + t.error));
    return std::move(t);
  }
  return Fail(Error("topic " + topic + " not found"));
}

// ---- reading ----

Result<api::KafkaTopicMessagesResponse> MessageService::GetMessages(const Context& ctx, const std::string& broker,
                                                                    const std::string& topic,
                                                                    const MessageQuery& q) const {
  const auto began = std::chrono::steady_clock::now();
  if (topic.empty()) return Fail(Error("topic name is required"));
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.storage->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_ASSIGN_OR_RETURN(TopicMetadata meta, TopicOf(ctx, *admin, topic));
  const std::vector<int32_t> partitions = SelectPartitions(q.partitions, meta);
  const int64_t page = std::max<int64_t>(q.page, 1);
  // A limit below 1 becomes 10 and a page below 1 becomes 1, so room is at least 1 and the first
  // index never negative. Any seek direction other than exactly FORWARD, the empty one included,
  // reads newest first.
  const int64_t limit = q.limit < 1 ? 10 : q.limit;
  const int64_t depth = std::max<int64_t>(q.search_depth, 0);
  const bool descending = q.seek_direction != "FORWARD";
  log::Logger logger = deps_.logger.With({log::F("broker", broker), log::F("topic", topic)});
  // Partition trouble is logged, not returned: the caller still gets the records of the partitions
  // that could be read.
  auto partition_failed = [&](int32_t partition, std::string_view error) {
    logger.Warn("error reading partition", {log::F("partition", static_cast<int64_t>(partition)),
                                            log::F("error", std::string(error))});
  };

  // The partitions' bounds, then the time bounds as offsets.
  const std::vector<TopicPartition> tps = PartitionList(topic, partitions);
  std::map<int32_t, std::string> errors;
  std::map<int32_t, int64_t> first, last;
  if (!tps.empty()) {
    auto earliest = admin->ListOffsets(ctx, tps, kOffsetEarliest);
    // When the first request fails, its error is carried over into latest, so the single test
    // below covers both. Both maps then stay empty, each partition is skipped as having no
    // records, and the answer is an empty page with a warning per partition.
    auto latest = earliest ? admin->ListOffsets(ctx, tps, kOffsetLatest) : earliest;
    if (!latest) {
      for (int32_t p : partitions) partition_failed(p, "failed to read offsets: " + latest.error().message());
    } else {
      first = OffsetsByPartition(*earliest, &errors);
      last = OffsetsByPartition(*latest, &errors);
    }
  }
  std::map<int32_t, int64_t> from_time, to_time;
  if ((q.from_date || q.to_date) && !tps.empty()) {
    // Errors of single partitions are not collected here. Such a partition has no entry in the map
    // and keeps its whole offset range, while the timestamp test on each record still applies the
    // date.
    auto bound = [&](const json::Time& t, std::map<int32_t, int64_t>& out) -> Status {
      ZEVU_ASSIGN_OR_RETURN(auto answer, admin->ListOffsets(ctx, tps, MillisOf(t)));
      out = OffsetsByPartition(answer);
      return {};
    };
    Status st = q.from_date ? bound(*q.from_date, from_time) : Status{};
    if (st && q.to_date) st = bound(*q.to_date, to_time);
    if (!st) {
      // The records' own times still bound the answer.
      logger.Warn("failed to resolve timestamp offsets, reading the partitions whole", {log::Err(st.error())});
      // Both maps are cleared, because the start may have been resolved before the request for the
      // end failed.
      from_time.clear();
      to_time.clear();
    }
  }

  std::vector<PartitionRange> ranges;
  for (int32_t p : partitions) {
    if (auto e = errors.find(p); e != errors.end()) {
      partition_failed(p, "failed to read offsets for partition " + std::to_string(p) + ": " + e->second);
      continue;
    }
    auto f = first.find(p);
    auto l = last.find(p);
    if (f == first.end() || l == last.end() || l->second <= f->second) continue;  // empty
    // The query's offsets can only narrow what the partition holds, and 0 or less means no bound.
    // The end is exclusive, as is the latest offset, which is one past the last record.
    int64_t start = q.from_offset > 0 ? std::max(f->second, q.from_offset) : f->second;
    int64_t end = q.to_offset > 0 ? std::min(l->second, q.to_offset) : l->second;
    // An answered -1 leaves that bound open: no record is that new (the
    // start), or every record is older (the end).
    if (auto t = from_time.find(p); t != from_time.end() && t->second >= 0) start = std::max(start, t->second);
    if (auto t = to_time.find(p); t != to_time.end() && t->second >= 0) end = std::min(end, t->second);
    if (start >= end) continue;
    // The depth limits each partition separately and keeps the side the reader begins from. With
    // offsets 150 to 500 and depth 50, newest first reads 450 to 500 and FORWARD reads 150 to 200.
    // Since depth is smaller than the distance here, neither sum can overflow.
    if (depth < end - start) {
      if (descending) {
        start = end - depth;
      } else {
        end = start + depth;
      }
    }
    // Tested again because a depth of 0 has just made the range empty.
    if (start >= end) continue;
    ranges.push_back({.partition = p, .start = start, .end = end});
  }

  // The read: each worker keeps the best records of its partitions; all
  // share one budget.
  const search::Query query = search::Compile(q.search);
  // Every record up to the end of the page asked for must be kept, as the earlier pages have to be
  // skipped in sorted order: page 3 with limit 10 keeps 30.
  const int64_t room = SaturatingMul(page, limit);
  const int64_t from_ms = q.from_date ? MillisOf(*q.from_date) : std::numeric_limits<int64_t>::min();
  const int64_t to_ms = q.to_date ? MillisOf(*q.to_date) : kUnbounded;
  // There are never more workers than ranges, so 8 configured workers and 3 ranges give 3. The
  // inner max keeps the upper bound at 1 when there are no ranges, since clamp needs its bounds in
  // order.
  const int workers = std::clamp<int>(deps_.limits.read_workers, 1, std::max<int>(1, static_cast<int>(ranges.size())));
  // Each worker touches only its own element of these vectors, so they need no lock. What the
  // workers share are the two atomics below.
  std::vector<Keeper> keepers(static_cast<size_t>(workers), Keeper(room, descending));
  std::vector<int64_t> matched(static_cast<size_t>(workers), 0);
  std::vector<std::set<int32_t>> faulted(static_cast<size_t>(workers));
  std::vector<std::vector<std::string_view>> search_texts(static_cast<size_t>(workers));
  std::atomic<int64_t> held{0};
  std::atomic<bool> over_budget{false};
  const int64_t budget = deps_.limits.read_budget_bytes;
  std::vector<PartitionFailure> failures;
  if (!ranges.empty()) {
    ZEVU_ASSIGN_OR_RETURN(auto client, deps_.records(*record));
    auto visit = [&](int w, const RecordView& r) -> bool {
      auto& keeper = keepers[static_cast<size_t>(w)];
      try {
        if (faulted[static_cast<size_t>(w)].contains(r.partition)) return true;
        // The offset bounds only cut down what is read; this test decides. The start date is
        // included and the end date is not.
        if (r.timestamp_ms < from_ms || r.timestamp_ms >= to_ms) return true;
        if (!query.empty()) {
          std::vector<std::string_view>& texts = search_texts[static_cast<size_t>(w)];
          SearchTexts(r, texts);
          if (!query.MatchAny(std::span<const std::string_view>(texts))) return true;
        }
        // Counted before the keeper is asked, so matches that no longer fit the page are counted
        // too. hasNext depends on that.
        ++matched[static_cast<size_t>(w)];
        const SortKey key{.timestamp_ms = r.timestamp_ms, .offset = r.offset, .partition = r.partition};
        if (!keeper.Wants(key)) return true;
        const int64_t bytes = HeldBytes(r);
        // The bytes are reserved before the record is copied, so workers running side by side
        // cannot each take the last of the budget. fetch_add returns the old sum, hence the second
        // addition. With a budget of 100 and 90 held, a record of 20 is refused, even if keeping
        // it would have pushed out one of 30.
        if (held.fetch_add(bytes) + bytes > budget) {
          held.fetch_sub(bytes);
          over_budget = true;
          return false;
        }
        // Keep returns the bytes of the record it pushed out, and giving them back keeps held
        // equal to what all the keepers hold together.
        held.fetch_sub(keeper.Keep({.key = key, .bytes = bytes, .message = ToTopicMessage(r)}));
        return true;
      } catch (const std::exception& e) {
        // Confined to the partition: it adds nothing to the answer.
        logger.Error("recovered fault while reading kafka partition",
                     {log::F("partition", static_cast<int64_t>(r.partition)), log::F("panic", e.what())});
        // Later records of this partition are skipped by the first test in the visitor, and those
        // already kept are removed before the sort. The worker goes on with its other partitions.
        faulted[static_cast<size_t>(w)].insert(r.partition);
        return true;
      }
    };
    ScanOptions options{.workers = workers, .deadline = deps_.limits.read_deadline};
    auto scanned = client->Scan(ctx, topic, ranges, options, visit);
    if (!scanned) {
      for (const PartitionRange& r : ranges) partition_failed(r.partition, scanned.error().message());
      // When the scan fails as a whole, records gathered up to then are discarded, so the answer
      // is an empty page, not an arbitrary part of one.
      for (Keeper& k : keepers) k.records().clear();
    } else {
      failures = std::move(*scanned);
    }
  }
  if (over_budget) {
    logger.Warn("message read stopped on its memory budget, results may be incomplete",
                {log::F("budgetBytes", budget)});
  }
  // A partition that failed partway is left out entirely, since its kept records would show a gap
  // the reader could not see.
  std::set<int32_t> dropped;
  for (const PartitionFailure& f : failures) {
    partition_failed(f.partition, f.error.message());
    dropped.insert(f.partition);
  }
  for (const auto& set : faulted) dropped.insert(set.begin(), set.end());

  // The answer's order and page.
  std::vector<Kept> all;
  int64_t total = 0;
  for (size_t w = 0; w < keepers.size(); ++w) {
    total += matched[w];
    for (Kept& k : keepers[w].records()) {
      // Each keeper holds the best room records of its own partitions, so together they contain
      // the best room of them all. With 3 workers and room 20, up to 60 records meet here and the
      // sort finds the right 20.
      if (!dropped.contains(k.key.partition)) all.push_back(std::move(k));
    }
  }
  std::sort(all.begin(), all.end(), [descending](const Kept& a, const Kept& b) { return Before(a.key, b.key, descending); });
  const int64_t first_index = SaturatingMul(page - 1, limit);
  api::KafkaTopicMessagesResponse out;
  out.items.emplace();
  int64_t bytes = 0;
  // Page 3 with limit 10 takes indexes 20 to 29. The test against room is needed because the
  // merged list can be longer than that.
  for (int64_t i = first_index; i < static_cast<int64_t>(all.size()) && i < room; ++i) {
    api::TopicMessage& m = all[static_cast<size_t>(i)].message;
    bytes += m.keySize.value_or(0) + m.valueSize.value_or(0);
    out.items->push_back(std::move(m));
  }
  // Room reaches to the end of this page, so one match beyond it means another page: for page 2
  // with limit 10, 21 matches set it and 20 do not.
  out.hasNext = total > room;
  // Done after the cut, so the work is spent on the messages of the page and not on every record
  // kept.
  FormatReader(deps_.schema_types, broker, logger).Fill(ctx, *out.items);
  out.metadata = api::KafkaTopicMessageConsuming{};
  out.metadata->messagesConsumed = static_cast<int64_t>(out.items->size());
  out.metadata->bytesConsumed = bytes;
  // How long the read took, which the window shows as its elapsed time.
  out.metadata->elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  return out;
}

// ---- sending ----

Status MessageService::SendOnce(const Context& ctx, const KafkaBroker& broker, const std::string& topic,
                                const api::KafkaMessage& message) const {
  core::params::Values values;
  // Parameters are resolved on each call, so every message of a repeated send resolves them anew.
  // A failure here ends the send before anything reaches the cluster.
  if (deps_.params && message.params && !message.params->empty()) {
    ZEVU_ASSIGN_OR_RETURN(values, deps_.params->Resolve(ctx, *message.params));
  }
  if (message.partition > std::numeric_limits<int32_t>::max()) {
    return Fail(Error("partition " + std::to_string(message.partition) + " is out of range"));
  }
  OutRecord rec;
  // All negative partitions are folded into -1, and the test above makes the narrowing cast exact.
  rec.partition = message.partition < 0 ? -1 : static_cast<int32_t>(message.partition);
  // Placeholders are replaced in the key, the content and the header values; header names go out
  // as written. An absent key or content is left unassigned and does not become an empty text.
  if (message.key) rec.key = core::params::ReplacePlaceholders(*message.key, values);
  if (message.content) rec.value = core::params::ReplacePlaceholders(*message.content, values);
  if (message.headers) {
    for (const auto& [name, value] : *message.headers) {
      rec.headers.emplace_back(name, core::params::ReplacePlaceholders(value, values));
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.records(broker));
  if (Status st = client->Produce(ctx, topic, std::span<const OutRecord>(&rec, 1)); !st) {
    return Fail(Wrap("failed to send message", st.error()));
  }
  deps_.logger.Info("message sent", {log::F("broker", broker.Name), log::F("topic", topic),
                                     log::F("partition", static_cast<int64_t>(rec.partition))});
  return {};
}

Status MessageService::SendMessage(const Context& ctx, const std::string& broker, const std::string& topic,
                                   const api::KafkaMessage& message) const {
  if (topic.empty()) return Fail(Error("topic name is required"));
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.storage->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_RETURN_IF_ERROR(TopicOf(ctx, *admin, topic));
  return SendOnce(ctx, *record, topic, message);
}

Status MessageService::SendRepeated(const Context& ctx, const std::string& broker, const std::string& topic,
                                    const api::KafkaMessage& message) const {
  ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(message.iteration));
  // Without an iteration, or with 1 or less, this is a plain send that needs no task runner.
  const int64_t count = message.iteration.value_or(1) > 1 ? *message.iteration : 1;
  if (count > 1 && !deps_.tasks) return Fail(Error(repeat::kErrStopped));
  // Checked before the first message goes out, so a repeat that is refused here has sent nothing.
  if (count > 1) ZEVU_RETURN_IF_ERROR(deps_.tasks->CheckRoom());
  // The first message is sent within the call, so a wrong topic or an unreachable cluster is
  // reported to the caller and no job is started.
  ZEVU_RETURN_IF_ERROR(SendMessage(ctx, broker, topic, message));
  if (count <= 1) return {};
  auto pause = duration::ParseFlexibleInterval(message.interval);
  // By now a message has been sent, so an interval that cannot be parsed is only logged and the
  // job runs with a pause of 0.
  if (!pause) {
    deps_.logger.Warn("failed to parse kafka message interval",
                      {log::F("broker", broker), log::F("topic", topic),
                       log::F("interval", message.interval.value_or("")), log::Err(pause.error())});
  }
  auto storage = deps_.storage;
  // The job keeps what it needs of this service, which it may outlive.
  auto self = std::make_shared<const MessageService>(deps_);
  return deps_.tasks->Start(
      ctx, {.broker = broker,
            .destination = topic,
            .count = count,
            .pause = pause.value_or(std::chrono::nanoseconds(0)),
            .send = [self, storage, broker, topic, message](const Context& c) -> Status {
              // The broker is looked up again for every send, so the job works with the current
              // entry. When the lookup fails, the error carries kErrBrokerRemoved as its cause,
              // which sets it apart from a failed send.
              auto record = storage->GetBrokerByNameOrError(broker);
              if (!record) return Fail(Error(record.error().message(), Error(repeat::kErrBrokerRemoved)));
              return self->SendOnce(c, **record, topic, message);
            },
            .broker_present = [storage, broker] { return storage->Contains(broker); }});
}

Status MessageService::ImportMessages(const Context& ctx, const std::string& broker, const std::string& topic,
                                      const std::vector<ImportedMessage>& messages) const {
  if (topic.empty()) return Fail(Error("topic name is required"));
  // An empty import succeeds before the broker is looked up, so it does so even for an unknown
  // broker.
  if (messages.empty()) return {};
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.storage->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_RETURN_IF_ERROR(TopicOf(ctx, *admin, topic));
  std::vector<OutRecord> records;
  records.reserve(messages.size());
  for (const ImportedMessage& m : messages) {
    // The whole list is checked and built before Produce is called, so one partition out of range
    // fails the import with nothing sent.
    if (m.partition > std::numeric_limits<int32_t>::max()) {
      return Fail(Error("failed to import messages: partition " + std::to_string(m.partition) + " is out of range"));
    }
    OutRecord r;
    r.partition = m.partition < 0 ? -1 : static_cast<int32_t>(m.partition);
    // Imported texts go out exactly as they stand in the file; unlike in SendOnce, no placeholders
    // are replaced.
    r.key = m.key;
    r.value = m.content;
    if (m.headers) r.headers.assign(m.headers->begin(), m.headers->end());
    records.push_back(std::move(r));
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.records(*record));
  if (Status st = client->Produce(ctx, topic, records); !st) return Fail(Wrap("failed to import messages", st.error()));
  deps_.logger.Info("messages imported", {log::F("broker", broker), log::F("topic", topic),
                                          log::F("count", static_cast<int64_t>(records.size()))});
  return {};
}

Status MessageService::DeleteMessages(const Context& ctx, const std::string& broker, const std::string& topic,
                                      const std::vector<int64_t>& partitions) const {
  if (topic.empty()) return Fail(Error("topic name is required"));
  ZEVU_RETURN_IF_ERROR(deps_.storage->GetBrokerByNameOrError(broker));
  // Refused before the admin client is even fetched, so no delete request for such a topic can
  // reach the cluster.
  ZEVU_RETURN_IF_ERROR(RefuseClusterOwnTopic(topic));
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_ASSIGN_OR_RETURN(TopicMetadata meta, TopicOf(ctx, *admin, topic));
  std::vector<int64_t> asked;
  // Unlike a read, which quietly skips impossible partitions, a delete fails on the first one.
  // Nothing has been deleted at that point, because the request goes out only after the whole list
  // has passed.
  for (int64_t p : partitions) {
    if (p < 0 || p > std::numeric_limits<int32_t>::max()) {
      return Fail(Error("failed to delete records for topic " + topic + " partition " + std::to_string(p) +
                        ": no such partition"));
    }
    // Asked of the cluster, a partition it does not have would wait out
    // the request's time-out.
    if (std::none_of(meta.partitions.begin(), meta.partitions.end(),
                     [&](const PartitionMetadata& m) { return m.id == p; })) {
      return Fail(Error("failed to delete records for topic " + topic + " partition " + std::to_string(p) +
                        ": no such partition (the topic has " + std::to_string(meta.partitions.size()) + ")"));
    }
    asked.push_back(p);
  }
  // An empty list from the caller selects every partition, so it empties the whole topic. Repeated
  // ids are reduced to one.
  const std::vector<int32_t> selected = SelectPartitions(asked, meta);
  if (selected.empty()) return {};
  std::vector<PartitionOffset> before;
  // Asks for everything up to each partition's end as the cluster sees it, with no separate
  // request for the end offsets.
  for (int32_t p : selected) before.push_back({.topic = topic, .partition = p, .offset = kOffsetLatest, .error = "", .code = 0});
  auto answer = admin->DeleteRecords(ctx, before);
  if (!answer) return Fail(Wrap("failed to delete records", answer.error()));
  std::vector<PartitionOffset> sorted = *answer;
  // Sorted so that, when several partitions fail, the error names the lowest-numbered one whatever
  // the order of the answer. Other partitions of the same request may have been emptied all the
  // same.
  std::sort(sorted.begin(), sorted.end(),
            [](const PartitionOffset& a, const PartitionOffset& b) { return a.partition < b.partition; });
  for (const PartitionOffset& o : sorted) {
    if (!o.error.empty()) {
      return Fail(Error("failed to delete records for topic " + topic + " partition " + std::to_string(o.partition) +
                        ": " + o.error));
    }
  }
  if (deps_.refresh_topic) {
    // The records are already gone, so a failed refresh is logged and the delete still succeeds.
    if (Status st = deps_.refresh_topic(ctx, broker, topic); !st) {
      deps_.logger.Warn("failed to refresh topic cache after message mutation",
                        {log::F("broker", broker), log::F("topic", topic), log::Err(st.error())});
    }
  }
  std::string list;
  for (int32_t p : selected) list += (list.empty() ? "" : ",") + std::to_string(p);
  deps_.logger.Info("messages deleted", {log::F("broker", broker), log::F("topic", topic), log::F("partitions", list)});
  return {};
}

// ---- listening ----

namespace {

// What a listen's task and its subscription share.
class ListenState {
 public:
  ListenState(std::unique_ptr<GroupReader> reader, std::string group, std::string broker,
              std::function<Result<std::shared_ptr<Admin>>(const std::string&)> admin, std::chrono::seconds limit)
      : reader_(std::move(reader)),
        group_(std::move(group)),
        broker_(std::move(broker)),
        admin_(std::move(admin)),
        limit_(limit) {}

  GroupReader& reader() { return *reader_; }
  const std::string& group() const { return group_; }

  // Leaves the group and deletes it, once, within the release limit, cut
  // short by `stop` (listen::Release); later calls answer the same.
  Status Release(const Context& stop) {
    // Held for the whole release, so a second caller waits for the first to finish and then gets
    // its result.
    std::lock_guard lock(release_mu_);
    if (released_) return released_status_;
    released_ = true;
    listen::Release(stop, std::chrono::duration_cast<std::chrono::milliseconds>(limit_), [&](const Context& ctx) {
      // The order matters: Kafka refuses to delete a group that still has members. The delete is
      // tried even when leaving failed, and the error from leaving is the one reported.
      Status left = reader_->Close(ctx);
      Status deleted = DeleteGroup(ctx);
      released_status_ = !left ? Status(Fail(Wrap("kafka listen", left.error()))) : deleted;
    });
    return released_status_;
  }

 private:
  Status DeleteGroup(const Context& ctx) {
    auto fail = [&](const Error& cause) -> Status {
      return Fail(Wrap("kafka listen: delete group " + group_, cause));
    };
    auto admin = admin_(broker_);
    if (!admin) return Fail(admin.error());
    auto answer = (*admin)->DeleteGroups(ctx, {group_});
    if (!answer) return fail(answer.error());
    for (const NamedResult& r : *answer) {
      // The request as a whole can succeed while the entry for this group carries an error, so
      // both are checked.
      if (r.name == group_ && !r.error.empty()) return fail(Error(r.error));
    }
    return {};
  }

  std::unique_ptr<GroupReader> reader_;
  const std::string group_;
  const std::string broker_;
  std::function<Result<std::shared_ptr<Admin>>(const std::string&)> admin_;
  const std::chrono::seconds limit_;

  std::mutex release_mu_;
  bool released_ = false;    // guarded by release_mu_
  Status released_status_;  // guarded by release_mu_
};

}  // namespace

Result<std::shared_ptr<listen::Subscription>> MessageService::Listen(const Context& ctx, const std::string& broker,
                                                                     const std::string& topic) const {
  if (topic.empty()) return Fail(Error("kafka listen: topicName required"));
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.storage->GetBrokerByNameOrError(broker));
  // Checked before the group is joined, because it is the task started below that reads and later
  // removes the group.
  if (!deps_.tasks || !deps_.tasks->Running()) return Fail(Wrap("kafka listen", Error(repeat::kErrStopped)));
  auto admin = deps_.admin(broker);
  if (!admin) return Fail(Wrap("kafka listen", admin.error()));
  auto meta = TopicOf(ctx, **admin, topic);
  if (!meta) return Fail(Wrap("kafka listen", meta.error()));
  // The member starts where the partitions end now, so that every record
  // written after Listen returned is delivered, however long joining the
  // group takes.
  std::vector<std::pair<int32_t, int64_t>> from;
  const std::vector<int32_t> partitions = SelectPartitions({}, *meta);
  if (auto ends = (*admin)->ListOffsets(ctx, PartitionList(topic, partitions), kOffsetLatest); ends) {
    for (const auto& [p, offset] : OffsetsByPartition(*ends)) from.emplace_back(p, offset);
  } else {
    deps_.logger.Warn("kafka listen: end offsets unknown, starting at the newest records",
                      {log::F("broker", broker), log::F("topic", topic), log::Err(ends.error())});
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.records(*record));
  // The group belongs to this one listen and is deleted with it, so its name must not be shared
  // with another consumer.
  const std::string group = listen::EphemeralID();
  auto reader = client->JoinGroup(ctx, topic, group, from);
  if (!reader) return Fail(Wrap("kafka listen", reader.error()));
  auto state = std::make_shared<ListenState>(std::move(*reader), group, broker, deps_.admin,
                                             deps_.limits.listen_release);
  // The task leaves and deletes the group on its way out, after the
  // subscription's close, the caller's end or the backend's stop ended the
  // reading: no closer waits on the cluster.
  auto sub = std::make_shared<listen::ChanSub>();
  log::Logger logger = deps_.logger.With({log::F("broker", broker), log::F("topic", topic), log::F("group", group)});
  // The task gets a weak pointer, so a task still waiting to start does not keep alive a
  // subscription that nobody holds any more.
  std::weak_ptr<listen::ChanSub> weak = sub;
  auto started = deps_.tasks->Spawn([state, weak, caller = ctx, logger](const Context& task) {
    // Built before anything that can return, so every way out of the task closes the message
    // channel and releases the group. The channel is closed first, so a subscriber does not wait
    // for the cluster while the group is being deleted.
    struct End {
      ListenState& s;
      std::weak_ptr<listen::ChanSub> sub;
      const Context& task;
      ~End() {
        if (auto p = sub.lock()) p->CloseMsgs();
        if (Status st = s.Release(task); !st) logger.Warn("kafka listen: group left behind", {log::Err(st.error())});
      }
      log::Logger logger;
    } end{*state, weak, task, logger};
    auto sub = weak.lock();
    // The subscription was dropped before the task began; the guard above still deletes the group.
    if (!sub) return;
    Context read = task.WithCancel();
    auto on_caller = caller.OnDone([read] { read.Cancel(); });
    auto on_close = sub->Done().OnDone([read] { read.Cancel(); });
    while (!read.Done()) {
      // A fresh envelope for each record, so headers of one message cannot leak into the next. As
      // in ToTopicMessage, a repeated header name keeps its last value.
      listen::Envelope env;
      auto got = state->reader().Next(read, [&](const RecordView& r) {
        env.Body = std::string(r.value.value_or(std::string_view()));
        for (const RecordHeader& h : r.headers) {
          env.Headers.insert_or_assign(std::string(h.name), std::string(h.value.value_or(std::string_view())));
        }
      });
      if (!got) {
        // An error after read was cancelled only reflects the end of the listen, so it is not
        // passed on to the subscriber as a failure.
        if (!read.Done()) sub->Fail(Wrap("kafka listen", got.error()));
        return;
      }
      if (!*got) return;
      // Handed on first, committed after: a record the subscription never
      // took is not counted as read.
      if (!sub->Send(std::move(env.Body), std::move(env.Headers))) return;
      // A failed commit does not stop the delivery; the loop logs it and goes on with the next
      // record.
      if (Status st = state->reader().Commit(); !st) logger.Warn("kafka listen: commit failed", {log::Err(st.error())});
    }
  });
  // No task will run, so nothing else would leave and delete the group that was joined above.
  if (!started) {
    (void)state->Release(ctx);
    return Fail(Wrap("kafka listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(std::move(sub));
}

// ---- live tail ----

namespace {

// Turns polls of the tail into single events. Nothing here is locked, so Next must not be called
// from two threads at once.
class TailSource final : public listen::LiveSource {
 public:
  TailSource(std::unique_ptr<TailReader> reader, std::vector<int32_t> partitions, MessageLimits limits,
             FormatReader formats)
      : reader_(std::move(reader)), limits_(limits), formats_(std::move(formats)) {
    for (size_t i = 0; i < partitions.size(); ++i) order_.emplace(partitions[i], i);
  }

  // A cycle says it polls before it waits: the first phase goes out as soon
  // as the tail stands at the partitions' end, so that a subscriber knows
  // from then on that every new record reaches it.
  Result<std::optional<hub::BusMessage>> Next(const Context& ctx) override {
    // New events are made only once the queue is empty. A poll that yields two records makes
    // successive calls return PHASE, CONSUMING, MESSAGE, MESSAGE and then PHASE again. Each branch
    // queues at least one event, which is what allows front to be read below without a test.
    if (events_.empty()) {
      if (polling_) {
        ZEVU_RETURN_IF_ERROR(Cycle(ctx));
      } else {
        events_.push_back(LiveEventBody("PHASE", nullptr, nullptr));
      }
      // Skipped when Cycle fails, so a further call would poll again without announcing another
      // phase.
      polling_ = !polling_;
    }
    hub::BusMessage m{{{"content-type", "application/json"}}, std::move(events_.front())};
    events_.pop_front();
    return std::optional<hub::BusMessage>(std::move(m));
  }

 private:
  Status Cycle(const Context& ctx) {
    if (auto err = ctx.Err()) return Fail(*err);
    const Clock::time_point began = Clock::now();
    std::vector<api::TopicMessage> got;
    int64_t bytes = 0;
    auto polled = reader_->Poll(ctx, limits_.tail_wait, limits_.tail_cycle_bytes, [&](const RecordView& r) {
      got.push_back(ToTopicMessage(r));
      const api::TopicMessage& m = got.back();
      bytes += m.headersSize.value_or(0) + m.keySize.value_or(0) + m.valueSize.value_or(0);
    });
    if (!polled) {
      // If the context has ended, its own error is returned unwrapped, so the caller can tell a
      // cancelled tail from one that broke.
      if (auto err = ctx.Err()) return Fail(*err);
      return Fail(Wrap("live tail ended", polled.error()));
    }
    // Records arrive in whatever order the poll hands them over. They are put in the order of the
    // partitions selected, then by offset, which keeps each partition's records in the order they
    // were written.
    std::stable_sort(got.begin(), got.end(), [this](const api::TopicMessage& a, const api::TopicMessage& b) {
      const size_t pa = Rank(a.partition), pb = Rank(b.partition);
      return pa != pb ? pa < pb : a.offset < b.offset;
    });
    formats_.Fill(ctx, got);
    api::KafkaTopicMessageConsuming c;
    c.bytesConsumed = bytes;
    c.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    c.isCancelled = false;
    c.filterApplyErrors = 0;
    c.messagesConsumed = static_cast<int64_t>(got.size());
    // Queued even when the poll brought no records, so the subscriber gets the counters of an idle
    // cycle as well, and ahead of the messages they count.
    events_.push_back(LiveEventBody("CONSUMING", nullptr, &c));
    for (const api::TopicMessage& m : got) events_.push_back(LiveEventBody("MESSAGE", &m, nullptr));
    return {};
  }

  // The place of a partition in the selection: for 4, 1 partition 4 ranks 0 and partition 1 ranks
  // 1. One that was not selected gets 2, the size of the map, and so sorts last.
  size_t Rank(int64_t partition) const {
    auto it = order_.find(static_cast<int32_t>(partition));
    return it == order_.end() ? order_.size() : it->second;
  }

  std::unique_ptr<TailReader> reader_;
  MessageLimits limits_;
  FormatReader formats_;
  std::unordered_map<int32_t, size_t> order_;
  std::deque<std::string> events_;
  bool polling_ = false;  // the phase of the cycle under way has gone out
};

}  // namespace

Result<std::unique_ptr<listen::LiveSource>> MessageService::OpenTail(const Context& ctx, const std::string& broker,
                                                                     const std::string& topic,
                                                                     const std::vector<int64_t>& partitions) const {
  if (topic.empty()) return Fail(Error("topic name is required"));
  ZEVU_ASSIGN_OR_RETURN(auto record, deps_.storage->GetBrokerByNameOrError(broker));
  ZEVU_ASSIGN_OR_RETURN(auto admin, deps_.admin(broker));
  ZEVU_ASSIGN_OR_RETURN(TopicMetadata meta, TopicOf(ctx, *admin, topic));
  const std::vector<int32_t> selected = SelectPartitions(partitions, meta);
  std::vector<std::pair<int32_t, int64_t>> from;
  if (!selected.empty()) {
    auto ends = admin->ListOffsets(ctx, PartitionList(topic, selected), kOffsetLatest);
    // Stricter than Listen, which falls back to the newest records: without known end offsets the
    // tail is not opened, neither when the request fails nor when a single partition does.
    if (!ends) return Fail(Wrap("failed to resolve end offsets", ends.error()));
    std::map<int32_t, std::string> errors;
    const std::map<int32_t, int64_t> offsets = OffsetsByPartition(*ends, &errors);
    if (!errors.empty()) {
      // The map is ordered by partition, so the error names the lowest-numbered partition that
      // failed.
      return Fail(Error("failed to resolve end offsets: partition " + std::to_string(errors.begin()->first) + ": " +
                        errors.begin()->second));
    }
    for (int32_t p : selected) {
      auto it = offsets.find(p);
      from.emplace_back(p, it == offsets.end() ? 0 : it->second);
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, deps_.records(*record));
  auto reader = client->OpenTail(ctx, topic, from);
  if (!reader) return Fail(Wrap("failed to follow the topic", reader.error()));
  // The source takes ownership of the reader and gets the same selection the offsets were asked
  // for, whose order then decides how the records of a cycle are sorted.
  return std::unique_ptr<listen::LiveSource>(new TailSource(
      std::move(*reader), selected, deps_.limits,
      FormatReader(deps_.schema_types, broker, deps_.logger.With({log::F("broker", broker), log::F("topic", topic)}))));
}

}  // namespace zevu::kafka
