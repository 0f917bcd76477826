/*
 * Turns rows browsed through Jolokia into DTOs, sends messages to a queue's MBean, and follows a
 * queue by polling it. Both reading paths meet in NormalizeMessageRows and ConvertRow:
 * ReadAllMessages takes rows from the head through BrowseHead, then filters and sorts them, while
 * a Follower pages back from the tail. A send resolves its parameters, finds the queue, sends the
 * first copy in the call itself and hands further copies to the repeat runner. Listen must let
 * Follower::Start take its mark before the polling task is spawned; from then on only that task
 * touches the Follower, which therefore has no lock.
 */
#include "libs/brokers/artemis/messages.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "libs/brokers/artemis/services.h"
#include "libs/common/base/text.h"
#include "libs/common/duration/iso8601.h"
#include "libs/common/search/search.h"
#include "libs/core/params/parameters.h"

namespace zevu::artemis {
namespace {

// The smallest int64 sorts below every real time, and since ConvertRow stores only times above 0
// it cannot collide with one.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// A browsed row as the interface shows it, and its time in milliseconds
// (kNoTime without one) for filtering and ordering.
struct Row {
  api::ArtemisMessageDto dto;
  int64_t ts_ms = kNoTime;
};

AttributeMap ToAttributes(const Value::Object& o) {
  AttributeMap out;
  for (const auto& [k, v] : o) out[k] = v;  // a repeated name: the last wins
  return out;
}

// A string as it is, another value in its printed form; none for null.
std::optional<std::string> TextOf(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (const std::string* s = v.AsString()) return *s;
  return TextForm(v);
}

std::optional<std::string> NonEmptyValue(std::optional<std::string> s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// Cuts a time to whole milliseconds, the unit of Row::ts_ms, so that Keep compares like with like.
int64_t MillisOf(const api::Timestamp& t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.ToSys().time_since_epoch()).count();
}

// Always sets id, size, durable and headers, whatever the row lacks. Keep, Start, Poll and Listen
// dereference some of these without a check, so they must stay set here.
Row ConvertRow(const AttributeMap& row) {
  Row r;
  api::ArtemisMessageDto& d = r.dto;
  // The first key that is present decides: {"messageID": 7, "id": 42} gives 7.
  d.id = Int64FromAny(GetMapValue(row, {"messageID", "messageId", "id"}));
  d.address = NonEmptyValue(TextOf(GetMapValue(row, {"address"})));
  std::string body = MessageBody(row);
  const int64_t size = Int64FromAny(GetMapValue(row, {"size", "persistentSize"}));
  // Without a reported size the body's length in bytes stands in, so "é!" counts 3. This must come
  // before the body is moved into the DTO below.
  d.size = size != 0 ? size : static_cast<int64_t>(body.size());
  if (!body.empty()) d.body = std::move(body);
  d.durable = FlagFromAny(GetMapValue(row, {"durable"}));
  const int64_t ts = Int64FromAny(GetMapValue(row, {"timestamp"}));
  d.timestamp = TimeFromMillis(ts);
  // A zero or negative timestamp leaves kNoTime in place, so that the row is not filtered or
  // sorted as if it dated from 1970.
  if (ts > 0) r.ts_ms = ts;
  d.expiration = TimeFromMillis(Int64FromAny(GetMapValue(row, {"expiration"})));
  d.headers = MessageHeaders(row);
  d.priority = Int64FromAny(GetMapValue(row, {"priority"}));
  d.userId = NonEmptyValue(TextOf(GetMapValue(row, {"userID", "userId"})));
  return r;
}

// Tests the search first, then time, size and durability; a row must pass every condition that is
// set. The search sees body, address, header names and header values as separate texts.
bool Keep(const Row& r, const ReadQuery& q, const search::Query& query) {
  if (!query.empty()) {
    std::vector<std::string> texts{r.dto.body.value_or(""), r.dto.address.value_or("")};
    for (const auto& [name, value] : *r.dto.headers) {
      texts.push_back(name);
      texts.push_back(value);
    }
    if (!query.MatchAny(std::span<const std::string>(texts))) return false;
  }
  // A row without a time skips both bounds. Compared with `from`, kNoTime would otherwise always
  // be too early.
  if (r.ts_ms != kNoTime) {
    if (q.from && r.ts_ms < MillisOf(*q.from)) return false;
    if (q.to && r.ts_ms > MillisOf(*q.to)) return false;
  }
  if (q.min_size && *r.dto.size < *q.min_size) return false;
  if (q.max_size && *r.dto.size > *q.max_size) return false;
  if (q.durable && *r.dto.durable != *q.durable) return false;
  return true;
}

// The queue's rows from its head, at most `limit` of them where the broker
// pages (see messages.h).
Result<Value> BrowseHead(const Context& ctx, const JolokiaRuntime& rt, const std::string& mbean, int64_t limit,
                         const log::Logger& logger) {
  const std::string& user = rt.broker->Username;
  const std::string& password = rt.broker->Password;
  // Pages count from 1, so page 1 with `limit` rows per page is the head of the queue.
  auto paged = rt.api.Exec(ctx, rt.url, user, password, mbean, "browse(int,int)", {Value(int64_t{1}), Value(limit)});
  if (paged) return std::move(*paged);
  // Any failure moves on to the next operation, not just a missing one. Only the last attempt's
  // error reaches the caller; the earlier two appear in the debug log alone.
  logger.Debug("artemis paged browse failed, browsing plainly", {log::Err(paged.error())});
  auto plain = rt.api.Exec(ctx, rt.url, user, password, mbean, "browse()", {});
  if (plain) return std::move(*plain);
  logger.Debug("artemis browse failed, listing instead", {log::Err(plain.error())});
  return rt.api.Exec(ctx, rt.url, user, password, mbean, "listMessagesAsJSON", {Value("")});
}

// What one send carries, fixed before the first copy.
struct Outgoing {
  Value headers;
  std::string body;
  bool durable = false;
  bool create_id = true;
};

// What one copy of `m` sends: the placeholders of `values` replaced in the
// body and in the header values (header names stay as written).
Outgoing OutgoingFor(const api::ArtemisMessage& m, const core::params::Values& values) {
  Outgoing out;
  out.body = ReplaceMessagePlaceholders(m.body.value_or(""), values);
  Value::Object headers;
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) {
      headers.emplace_back(name, Value(ReplaceMessagePlaceholders(value, values)));
    }
  }
  // A message without headers still sends an empty map rather than null.
  out.headers = Value::MakeObject(std::move(headers));
  out.durable = m.durable.value_or(false);
  out.create_id = m.createMessageId.value_or(true);
  return out;
}

// The queue's MBean and whether the broker checks the credentials that
// "sendMessage" is given (its security is on), in one exchange. When the
// broker does not say, the credentials are sent.
struct SendTarget {
  std::string mbean;
  bool with_password = true;
};

// Sends the queue search and the security read as one batch, then picks the queue's MBean from the
// names found. Only the search is essential: if the read fails or has an unexpected form,
// with_password keeps its default of true.
Result<SendTarget> LocateForSend(const Context& ctx, const JolokiaRuntime& rt, const std::string& address,
                                 const std::string& queue) {
  const std::vector<JolokiaRequest> reqs = {
      {.Type = "search", .MBean = std::string(kQueuePattern)},
      {.Type = "read", .MBean = std::string(kBrokerPattern), .Attribute = "SecurityEnabled"}};
  ZEVU_ASSIGN_OR_RETURN(auto items, rt.api.Batch(ctx, rt.url, rt.broker->Username, rt.broker->Password, reqs));
  // The answers are matched to `reqs` by position: 0 is the search, 1 the security flag.
  // Reordering the requests means changing these indexes too.
  if (!items[0]) return Fail(items[0].error());
  const Value::Array* list = items[0]->AsArray();
  if (list == nullptr) return Fail("unexpected jolokia search response type: " + std::string(TypeName(*items[0])));
  std::vector<std::string> names;
  for (const auto& n : *list) {
    if (const std::string* s = n.AsString()) names.push_back(*s);
  }
  SendTarget t;
  ZEVU_ASSIGN_OR_RETURN(t.mbean, FindQueueMBean(IndexQueueMBeans(names), address, queue));
  if (!items[1]) return t;
  const Value::Object* brokers = items[1]->AsObject();
  if (brokers == nullptr) return t;
  // The broker pattern can match several brokers, so the queue's own broker name is needed to
  // choose among their flags.
  const std::string owner = ParseObjectName(t.mbean)["broker"];
  const Value* flag = nullptr;
  for (const auto& [name, attrs] : *brokers) {
    const Value* v = attrs.Find("SecurityEnabled");
    if (v == nullptr) continue;
    // The first flag found is a fallback, and one from the queue's own broker replaces it. With
    // brokers a (true) and b (false) and a queue on b, the flag starts as a's and ends as b's, so
    // no password goes along.
    if (flag == nullptr || ParseObjectName(name)["broker"] == owner) flag = v;
  }
  if (flag != nullptr) {
    if (const bool* b = flag->AsBool()) t.with_password = *b;
    // Text counts as off only when it is "false" in any letter case; other text keeps the password
    // in the call.
    if (const std::string* s = flag->AsString()) t.with_password = ToLower(*s) != "false";
  }
  return t;
}

// The arguments must follow the order of the parameter types in kSendOperation. with_password
// governs only the password argument; the Jolokia request itself is still made with the broker's
// credentials.
Status SendOnce(const Context& ctx, const JolokiaRuntime& rt, const std::string& mbean, const Outgoing& out,
                bool with_password) {
  std::vector<Value> args = {out.headers,
                             Value(kTextMessageType),
                             Value(out.body),
                             Value(out.durable),
                             Value(rt.broker->Username),
                             Value(with_password ? rt.broker->Password : std::string()),
                             Value(out.create_id)};
  ZEVU_RETURN_IF_ERROR(rt.api.Exec(ctx, rt.url, rt.broker->Username, rt.broker->Password, mbean,
                                   std::string(kSendOperation), std::move(args)));
  return {};
}

// The state of one listen: its mark (every message at or below it was
// there before the listen or has been passed on), the queue's
// MessagesAdded at the last poll, and the ids passed on above the mark.
class Follower {
 public:
  Follower(std::shared_ptr<BrokerService> brokers, std::string broker, std::string address, std::string queue)
      : brokers_(std::move(brokers)),
        broker_(std::move(broker)),
        address_(std::move(address)),
        queue_(std::move(queue)) {}

  // Takes the mark: the highest id at the queue's tail now.
  Status Start(const Context& ctx) {
    // The counters are read before the rows. A message arriving in between moves MessagesAdded
    // past the stored value, so the next poll looks at the queue again.
    ZEVU_ASSIGN_OR_RETURN(auto at, Locate(ctx));
    ZEVU_ASSIGN_OR_RETURN(Counters c, ReadCounters(ctx, at));
    added_ = c.added;
    // Starts at the last page and goes towards the head until a page has rows. The queue may
    // shrink after its count was read: with 401 messages the last page is 3, but if only 390
    // remain that page is empty and page 2 holds the tail. An empty queue leaves the mark at 0.
    for (int64_t page = Pages(c.count), read = 0; page >= 1 && read < kListenDepth; --page, read += kListenPage) {
      ZEVU_ASSIGN_OR_RETURN(auto rows, Page(ctx, at, page));
      if (rows.empty()) continue;
      // Takes the highest id of the page instead of relying on the last row to carry it.
      for (const auto& row : rows) mark_ = std::max(mark_, *ConvertRow(row).dto.id);
      break;
    }
    return {};
  }

  // The messages that arrived since the last poll, newest first.
  Result<std::vector<api::ArtemisMessageDto>> Poll(const Context& ctx) {
    ZEVU_ASSIGN_OR_RETURN(auto at, Locate(ctx));
    ZEVU_ASSIGN_OR_RETURN(Counters c, ReadCounters(ctx, at));
    // Needs both values. If the broker does not give a readable MessagesAdded, every poll reads
    // the tail instead of assuming that nothing came.
    const bool unchanged = c.added && added_ && *c.added == *added_;
    added_ = c.added;
    // Ordered by descending id, which gives newest first. It also drops repeats: when messages
    // leave the head between two page reads, rows shift towards page 1 and can be met a second
    // time.
    std::map<int64_t, api::ArtemisMessageDto, std::greater<>> found;
    if (unchanged) return std::vector<api::ArtemisMessageDto>{};
    for (int64_t page = Pages(c.count), read = 0; page >= 1 && read < kListenDepth; --page, read += kListenPage) {
      ZEVU_ASSIGN_OR_RETURN(auto rows, Page(ctx, at, page));
      bool known = false;
      for (const auto& row : rows) {
        Row r = ConvertRow(row);
        const int64_t id = *r.dto.id;
        // The mark alone is not enough, since it does not move with each message passed on. With
        // mark 10 and 11 and 12 passed on, a page holding 9 to 13 yields only 13.
        if (id <= mark_ || passed_.contains(id)) {
          // Notes the match without leaving the row loop, because newer messages can follow a
          // known one on the same page.
          known = true;
        } else {
          found.emplace(id, std::move(r.dto));
        }
      }
      // The queue keeps arrival order: everything before a known message
      // is known too.
      if (known) break;
    }
    std::vector<api::ArtemisMessageDto> out;
    out.reserve(found.size());
    for (auto& [id, m] : found) out.push_back(std::move(m));
    return out;
  }

  // Remembers an id, and past kListenRemembered gives up the smallest and lifts the mark to it, so
  // that id still counts as known. If the room were 3, mark 10 with 11, 12 and 13 remembered would
  // become mark 11 with 12, 13 and 14 once 14 is added.
  void Passed(int64_t id) {
    passed_.insert(id);
    if (passed_.size() > kListenRemembered) {
      mark_ = std::max(mark_, *passed_.begin());
      passed_.erase(passed_.begin());
    }
  }

 private:
  struct Located {
    JolokiaRuntime rt;
    std::string mbean;
  };
  struct Counters {
    std::optional<int64_t> added;
    int64_t count = 0;
  };

  // Rounds up, so a partly filled last page counts: 200 messages give 1 page, 201 give 2. It is
  // also the number of the tail page, provided Page asks for the same page size.
  static int64_t Pages(int64_t count) { return count <= 0 ? 0 : (count + kListenPage - 1) / kListenPage; }

  // Runs anew for Start and for each poll, so a broker that left the registry or a queue that is
  // gone ends the listen with an error. The runtime is kept beside the name because the later
  // calls use its URL and credentials.
  Result<Located> Locate(const Context& ctx) {
    ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker_));
    ZEVU_ASSIGN_OR_RETURN(auto mbean, brokers_->LookupQueueMBean(ctx, rt, address_, queue_));
    return Located{.rt = std::move(rt), .mbean = std::move(mbean)};
  }

  Result<Counters> ReadCounters(const Context& ctx, const Located& at) {
    const std::vector<JolokiaRequest> reqs = {{.Type = "read", .MBean = at.mbean, .Attribute = "MessagesAdded"},
                                              {.Type = "read", .MBean = at.mbean, .Attribute = "MessageCount"}};
    const ArtemisBroker& b = *at.rt.broker;
    ZEVU_ASSIGN_OR_RETURN(auto items, at.rt.api.Batch(ctx, at.rt.url, b.Username, b.Password, reqs));
    // The count is required, as the tail page is worked out from it. A failed MessagesAdded read
    // only leaves `added` empty.
    if (!items[1]) return Fail(items[1].error());
    Counters c;
    c.count = Int64FromAny(*items[1]);
    if (items[0]) c.added = AsInt64Ptr(*items[0]);
    return c;
  }

  // Has no fallback to the other browse operations, since following needs to address pages; a
  // broker that refuses the paged browse fails the listen.
  Result<std::vector<AttributeMap>> Page(const Context& ctx, const Located& at, int64_t page) {
    const ArtemisBroker& b = *at.rt.broker;
    ZEVU_ASSIGN_OR_RETURN(Value v, at.rt.api.Exec(ctx, at.rt.url, b.Username, b.Password, at.mbean,
                                                  "browse(int,int)", {Value(page), Value(kListenPage)}));
    return NormalizeMessageRows(v);
  }

  std::shared_ptr<BrokerService> brokers_;
  const std::string broker_, address_, queue_;
  // Starts at 0, so after a Start on an empty queue any positive id counts as new.
  int64_t mark_ = 0;
  std::optional<int64_t> added_;
  // Must stay an ordered set: Passed relies on begin() being the smallest id.
  std::set<int64_t> passed_;
};

}  // namespace

// ---- forms ----

std::string ReplaceMessagePlaceholders(std::string text, const std::map<std::string, std::string>& values) {
  return core::params::ReplacePlaceholders(text, values);
}

Result<std::vector<AttributeMap>> NormalizeMessageRows(const Value& payload) {
  std::vector<AttributeMap> out;
  if (payload.is_null()) return out;
  const Value* list = &payload;
  // Declared outside the block below because `list` may point to it until the rows are copied.
  Value decoded;
  if (const std::string* s = payload.AsString()) {
    if (s->empty()) return out;
    ZEVU_ASSIGN_OR_RETURN(decoded, ParseValue(*s));
    // Checked here so that the error names the type found inside the text; the check further down
    // would report the payload's own type, a string.
    if (decoded.AsArray() == nullptr) {
      return Fail("json: cannot unmarshal " + std::string(TypeName(decoded)) + " into a list of message rows");
    }
    list = &decoded;
  }
  const Value::Array* items = list->AsArray();
  if (items == nullptr) return Fail("unexpected messages payload type: " + std::string(TypeName(payload)));
  out.reserve(items->size());
  for (const auto& item : *items) {
    const Value::Object* o = item.AsObject();
    // One entry that is not an object fails the whole answer rather than being skipped.
    if (o == nullptr) return Fail("unexpected message row type: " + std::string(TypeName(item)));
    out.push_back(ToAttributes(*o));
  }
  return out;
}

std::string MessageBody(const AttributeMap& row) {
  for (std::string_view key : {"body", "text", "message"}) {
    Value v = GetMapValue(row, {key});
    // Only null or a missing key moves on to the next one. An empty "body" beside a filled "text"
    // still gives the empty text, which ConvertRow then shows as no body.
    if (auto text = TextOf(v)) return *text;
  }
  return {};
}

// Ignores anything but an object and overwrites names already in `target`; a null value becomes an
// empty text, so its name is kept.
void MergeMessagePropertyMap(std::map<std::string, std::string>& target, const Value& value) {
  const Value::Object* o = value.AsObject();
  if (o == nullptr) return;
  for (const auto& [name, v] : *o) target[name] = TextOf(v).value_or("");
}

std::map<std::string, std::string> MessageHeaders(const AttributeMap& row) {
  std::map<std::string, std::string> out;
  // The order settles clashes: "a" as 5 in IntProperties and "x" in StringProperties ends as "x",
  // because strings are merged later.
  for (std::string_view key : {"ShortProperties", "ByteProperties", "LongProperties", "IntProperties",
                               "StringProperties", "DoubleProperties", "BooleanProperties", "FloatProperties"}) {
    MergeMessagePropertyMap(out, GetMapValue(row, {key}));
  }
  return out;
}

api::ArtemisMessageDto ConvertMessageRow(const AttributeMap& row) { return ConvertRow(row).dto; }

Result<std::optional<int64_t>> ParseSizeQuery(std::string_view text) {
  if (text.empty()) return std::optional<int64_t>();
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  int64_t out = 0;
  // std::from_chars takes a leading minus but no plus, so a plus is stepped over by hand.
  auto [p, ec] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), text.data() + text.size(), out);
  // The parse must reach the end of the text: "3x" reads 3 but stops at the x and is refused as
  // invalid syntax, while twenty nines are reported as out of range.
  if (digits.empty() || ec != std::errc() || p != text.data() + text.size()) {
    return Fail("parsing \"" + std::string(text) + "\": " +
                (ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax"));
  }
  return std::optional<int64_t>(out);
}

// ---- the service ----

MessageService::MessageService(Deps deps) : deps_(std::move(deps)) {}

Status MessageService::SendMessage(const Context& ctx, const std::string& broker, const std::string& address,
                                   const std::string& queue, const api::ArtemisMessage& message) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, deps_.brokers->RuntimeByName(broker));
  ZEVU_RETURN_IF_ERROR(repeat::CheckIterations(message.iteration));
  // A missing iteration, or one of 1 or less that passes the check, means a single copy.
  const int64_t count = message.iteration.value_or(1) > 1 ? *message.iteration : 1;
  // Asked before the first copy goes out, so that a runner without room refuses the call while
  // nothing has been sent.
  if (count > 1) ZEVU_RETURN_IF_ERROR(deps_.tasks->CheckRoom());
  std::chrono::nanoseconds pause{0};
  if (message.interval) {
    auto p = duration::ParseFlexibleInterval(*message.interval);
    if (p) {
      pause = *p;
    } else {
      deps_.logger.Warn("failed to parse artemis message interval",
                        {log::F("broker", broker), log::F("address", address), log::F("queue", queue),
                         log::F("interval", *message.interval), log::Err(p.error())});
    }
  }

  // Each copy is made afresh, its parameters resolved again (generated
  // values differ from copy to copy); one that cannot be resolved fails
  // that copy before anything of it goes out.
  auto make = [resolver = deps_.params, message](const Context& c) -> Result<Outgoing> {
    core::params::Values values;
    if (resolver && message.params && !message.params->empty()) {
      ZEVU_ASSIGN_OR_RETURN(values, resolver->Resolve(c, *message.params));
    }
    return OutgoingFor(message, values);
  };
  // Runs before the queue is looked up, so a message whose parameters cannot be resolved causes no
  // request to the broker.
  ZEVU_ASSIGN_OR_RETURN(Outgoing out, make(ctx));
  ZEVU_ASSIGN_OR_RETURN(SendTarget target, LocateForSend(ctx, rt, address, queue));
  ZEVU_RETURN_IF_ERROR(SendOnce(ctx, rt, target.mbean, out, target.with_password));
  if (count <= 1) return {};

  auto brokers = deps_.brokers;
  // `count` is the total and includes the copy already sent: iteration 3 leaves two for the
  // runner. Each repeat looks up the broker and the queue again and so follows a changed
  // registration, but with_password stays as the first exchange found it.
  auto st = deps_.tasks->Start(
      ctx, repeat::Job{.broker = broker,
                       .destination = address + "/" + queue,
                       .count = count,
                       .pause = pause,
                       .send = [brokers, broker, address, queue, make,
                                with_password = target.with_password](const Context& c) -> Status {
                         ZEVU_ASSIGN_OR_RETURN(auto now, brokers->RuntimeByName(broker));
                         ZEVU_ASSIGN_OR_RETURN(Outgoing copy, make(c));
                         ZEVU_ASSIGN_OR_RETURN(auto mbean, brokers->LookupQueueMBean(c, now, address, queue));
                         return SendOnce(c, now, mbean, copy, with_password);
                       },
                       .broker_present = [storage = brokers->storage(),
                                          broker] { return storage->GetBrokerByNameOrError(broker).has_value(); }});
  // The first copy has been delivered by now, so this is only logged; an error would tell the
  // caller that the send had failed.
  if (!st) {
    deps_.logger.Warn("artemis send: repeats not started", {log::F("broker", broker), log::Err(st.error())});
  }
  return {};
}

Result<std::vector<api::ArtemisMessageDto>> MessageService::ReadAllMessages(const Context& ctx,
                                                                            const std::string& broker,
                                                                            const std::string& address,
                                                                            const std::string& queue,
                                                                            const ReadQuery& q) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, deps_.brokers->RuntimeByName(broker));
  const int64_t limit = q.limit && *q.limit >= 1 ? *q.limit : kReadLimit;
  ZEVU_ASSIGN_OR_RETURN(auto mbean, deps_.brokers->LookupQueueMBean(ctx, rt, address, queue));
  ZEVU_ASSIGN_OR_RETURN(Value payload, BrowseHead(ctx, rt, mbean, limit, deps_.logger));
  ZEVU_ASSIGN_OR_RETURN(auto rows, NormalizeMessageRows(payload));
  // The fallback operations take no limit, so the rows are cut here, before the filters. The limit
  // thus counts from the head: with four messages and limit 2, newest first gives 2 then 1, not 4
  // then 3.
  if (static_cast<int64_t>(rows.size()) > limit) rows.resize(static_cast<size_t>(limit));

  const search::Query query = search::Compile(q.search.value_or(""));
  std::vector<Row> kept;
  for (const auto& row : rows) {
    Row r = ConvertRow(row);
    if (Keep(r, q, query)) kept.push_back(std::move(r));
  }
  const bool oldest_first = q.order && *q.order == "OLDEST_FIRST";
  // The sort is stable, so rows with equal times, or with none, keep their order in the queue in
  // both directions.
  std::stable_sort(kept.begin(), kept.end(), [oldest_first](const Row& a, const Row& b) {
    return oldest_first ? a.ts_ms < b.ts_ms : a.ts_ms > b.ts_ms;
  });
  std::vector<api::ArtemisMessageDto> out;
  out.reserve(kept.size());
  for (auto& r : kept) out.push_back(std::move(r.dto));
  return out;
}

// Scans the result of a whole read, so each call browses up to kReadLimit rows even when the
// message is at the head.
Result<std::optional<api::ArtemisMessageDto>> MessageService::GetMessage(const Context& ctx,
                                                                         const std::string& broker,
                                                                         const std::string& address,
                                                                         const std::string& queue, int64_t id) {
  ZEVU_ASSIGN_OR_RETURN(auto all, ReadAllMessages(ctx, broker, address, queue, {.order = "NEWEST_FIRST"}));
  for (auto& m : all) {
    if (m.id == id) return std::optional(std::move(m));
  }
  return std::optional<api::ArtemisMessageDto>();
}

Result<std::shared_ptr<listen::Subscription>> MessageService::Listen(const Context& ctx, const std::string& broker,
                                                                     const std::string& address,
                                                                     const std::string& queue) {
  // Both names are required, unlike a send or read, which can find a queue with an empty address.
  // This is reported by the call itself, not through a subscription.
  if (address.empty() || queue.empty()) return Fail("artemis listen: addressName and queueName required");
  auto sub = std::make_shared<listen::ChanSub>();
  auto follower = std::make_shared<Follower>(deps_.brokers, broker, address, queue);
  if (auto st = follower->Start(ctx); !st) {
    // A listen that cannot start still answers: its subscription carries
    // the failure and ends at once.
    sub->Fail(Wrap("artemis listen", st.error()));
    // Comes after Fail, so that the failure is already in place when the reader meets the end.
    sub->CloseMsgs();
    return std::shared_ptr<listen::Subscription>(sub);
  }
  const auto interval = deps_.poll_interval;
  auto started = deps_.tasks->Spawn([follower, sub, caller = ctx, interval](const Context& task) {
    // Three things can end `poll`: the task's own context, the caller's context and the closing of
    // the subscription. Requests and the sleep both use it, so each of these ends the listen in
    // either state.
    Context poll = task.WithCancel();
    auto on_caller = caller.OnDone([poll] { poll.Cancel(); });
    auto on_close = sub->Done().OnDone([poll] { poll.Cancel(); });
    // Its destructor closes the message side on every return below, after any Fail made on that
    // path, so a reader is not left waiting.
    struct CloseMsgs {
      listen::ChanSub& s;
      ~CloseMsgs() { s.CloseMsgs(); }
    } close_msgs{*sub};
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      auto found = follower->Poll(poll);
      if (!found) {
        // A poll cut short by cancellation also returns an error; ending here without Fail lets
        // the reader see a plain end.
        if (poll.Done()) return;
        sub->Fail(Wrap("artemis listen", found.error()));
        return;
      }
      for (auto& m : *found) {
        std::unordered_map<std::string, std::string> headers(m.headers->begin(), m.headers->end());
        // Handed on first, counted as passed on after.
        if (!sub->Send(m.body.value_or(""), std::move(headers))) return;
        follower->Passed(*m.id);
      }
      // Polls are timed from the schedule, not from the end of the last one: at 1000 ms, a round
      // that took 300 ms is followed by a 700 ms sleep. After one of 2500 ms the next starts at
      // once, and the missed turns are dropped rather than made up in a burst.
      next += interval;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;
      if (!poll.SleepFor(next - now)) return;
    }
  });
  // Without a task nobody else would end the subscription, so it is closed here before the call
  // fails.
  if (!started) {
    (void)sub->Close();
    return Fail(Wrap("artemis listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(sub);
}

}  // namespace zevu::artemis
