/*
 * Manages the queues and tasks of a Tarantool broker by evaluating Lua chunks on the server and
 * turning the returned msgpack values into DTOs. An operation gets its client from the shared
 * service, confirms through CheckQueueModule or GetQueue that the module or tube is there, then
 * sends its chunk. Task records are decoded by position, so code that reads tasks first asks
 * GetQueue for the queue's type. Listen and ReadOne take a task, hand it on, then acknowledge it,
 * and release one that was not handed on. Listen works in a spawned task that feeds a
 * subscription, ReadOne within the caller's own call.
 */
#include "libs/brokers/tarantool/queues.h"

#include <algorithm>
#include <regex>
#include <set>

#include "libs/brokers/repeat/repeat.h"
#include "libs/brokers/tarantool/errors.h"
#include "libs/brokers/tarantool/lua.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/BrokerType.h"
#include "libs/common/model/gen/FavoriteType.h"
#include "libs/common/model/gen/TarantoolQueueType.h"
#include "libs/common/model/gen/TarantoolTaskStatus.h"
#include "libs/core/favorite/service.h"

namespace zevu::tarantool {
namespace {

using msgpack::Value;
using QT = api::TarantoolQueueType;

// Pairs of API type and the kind string the queue module uses, searched in both directions below.
// A type without a row here reads back as kUnknown and is created as a plain fifo.
constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
    {QT::kFifo, "fifo"},         {QT::kUtube, "utube"},           {QT::kFifoTtl, "fifottl"},
    {QT::kUtubeTtl, "utubettl"}, {QT::kLimFifoTtl, "limfifottl"},
};

std::string TypeOfKind(const std::string& kind) {
  for (const auto& [type, k] : kKinds) {
    if (k == kind) return std::string(type);
  }
  return std::string(QT::kUnknown);
}

std::string KindOfType(const std::string& type) {
  for (const auto& [t, k] : kKinds) {
    if (t == type) return std::string(k);
  }
  // Unlike TypeOfKind, an unmatched input gets a working default, so the two are not exact
  // inverses: a kind missing from the table becomes kUnknown, and kUnknown becomes "fifo".
  return "fifo";
}

std::string TaskText(const Value& v) { return v.is_nil() ? "" : PlainText(v); }

// Decodes one tuple of the _queue space by position: name, id, space name, kind, options. Nullopt
// means the tuple is too short or not an array; callers decide whether to skip it or fail.
std::optional<api::TarantoolQueueDto> QueueFromTuple(const Value& t) {
  if (!t.is_array() || t.array.size() < 5) return std::nullopt;
  api::TarantoolQueueDto q;
  q.name = TaskText(t.array[0]);
  q.id = SafeLong(t.array[1]);
  q.spaceName = TaskText(t.array[2]);
  q.type = QT(TypeOfKind(TaskText(t.array[3])));
  // Options stay unset when the map is empty or the field is something else, so readers see one
  // form of "no options".
  if (t.array[4].is_map() && !t.array[4].map.empty()) {
    std::map<std::string, json::Any> opts;
    for (const auto& [k, v] : t.array[4].map) opts[PlainText(k)] = ToJsonSafe(v);
    q.options = std::move(opts);
  }
  return q;
}

// The record's field at `pos`, or null; pos < 0 means the type has none.
const Value* Field(const Value& rec, int pos) {
  // A record shorter than its layout gives null for the tail fields, which the caller then leaves
  // unset instead of reading past the array.
  return pos >= 0 && static_cast<size_t>(pos) < rec.array.size() ? &rec.array[pos] : nullptr;
}

// Gives the payload as an object whatever its stored shape: a map keeps its keys, while a scalar
// or list is wrapped, so 5 becomes {"value": 5}. A missing or nil payload stays nullopt, which is
// distinct from an empty object.
std::optional<std::map<std::string, json::Any>> TaskData(const Value* v) {
  if (v == nullptr || v->is_nil()) return std::nullopt;
  json::Any a = ToJsonSafe(*v);
  if (a.kind() == json::Any::Kind::kObject)
    return std::map<std::string, json::Any>(a.as_object().begin(), a.as_object().end());
  return std::map<std::string, json::Any>{{"value", std::move(a)}};
}

// Encodes the decoded payload as the JSON text that Listen and ReadOne hand on, so a wrapped
// scalar goes out in its wrapped form. No payload and a failed encoding both give "{}", so the
// body is valid JSON in either case.
std::string TaskBody(const api::TarantoolTaskDto& t) {
  if (!t.data) return "{}";
  json::Any::Object o(t.data->begin(), t.data->end());
  auto text = json::Encode(json::Any::MakeObject(std::move(o)));
  return text ? *text : "{}";
}

// Binds the local name queue that the rest of a chunk uses. It is local to one chunk, so a chunk
// that mentions queue has to start with this line.
std::string ModuleLine() { return "local queue = require('queue')\n"; }

// One call of a tube on one task ("release", "ack"), as a chunk.
std::string TaskCall(const std::string& quoted_tube, std::string_view what, int64_t id) {
  // The tube must already be a quoted Lua literal, and the method name goes in as raw Lua, so pass
  // fixed words there. With "ack" and id 7 the call ends in :ack(7).
  return ModuleLine() + "queue.tube[" + quoted_tube + "]:" + std::string(what) + "(" + std::to_string(id) +
         ")\nreturn true";
}

}  // namespace

// Turns a task record into a DTO using the field positions of the given queue type. At least an id
// and a state field are required; fields the type lacks, or the record is too short for, stay
// unset.
std::optional<api::TarantoolTaskDto> TaskFromTuple(const Value& rec, const std::string& type) {
  if (!rec.is_array() || rec.array.size() < 2) return std::nullopt;
  api::TarantoolTaskDto t;
  t.taskId = SafeLong(rec.array[0]);
  // The state is a one-character string. Another length or an unlisted character leaves state
  // unset, and GetTasks then drops the task whenever a status filter is given.
  if (rec.array[1].is_string() && rec.array[1].bytes.size() == 1) {
    switch (rec.array[1].bytes[0]) {
      case 'r':
        t.state = api::TarantoolTaskStatus(api::TarantoolTaskStatus::kReady);
        break;
      case 't':
        t.state = api::TarantoolTaskStatus(api::TarantoolTaskStatus::kTaken);
        break;
      case '-':
        t.state = api::TarantoolTaskStatus(api::TarantoolTaskStatus::kDone);
        break;
      case '!':
        t.state = api::TarantoolTaskStatus(api::TarantoolTaskStatus::kBuried);
        break;
      case '~':
        t.state = api::TarantoolTaskStatus(api::TarantoolTaskStatus::kDelayed);
        break;
      default:
        break;
    }
  }
  // Zero-based positions of the fields that vary by type; id and state are fixed at 0 and 1, and
  // -1 marks a field the type does not have.
  struct Layout {
    int data, utube, next_event, ttl, ttr, pri, created;
  };
  // The default suits a plain fifo, [id, state, data], and also serves types not named below.
  Layout l{2, -1, -1, -1, -1, -1, -1};
  if (type == QT::kUtube) l = {2, 3, -1, -1, -1, -1, -1};
  // Types with a time to live carry five extra fields before the payload. An eight-field fifottl
  // record therefore has created at 6 and data at 7; utubettl puts the sub-queue name at 7 and
  // moves data to 8.
  if (type == QT::kFifoTtl || type == QT::kLimFifoTtl) l = {7, -1, 2, 3, 4, 5, 6};
  if (type == QT::kUtubeTtl) l = {8, 7, 2, 3, 4, 5, 6};
  if (const Value* v = Field(rec, l.utube)) t.utube = TaskText(*v);
  if (const Value* v = Field(rec, l.next_event)) t.nextEvent = SafeLong(*v);
  if (const Value* v = Field(rec, l.ttl)) t.ttl = SafeLong(*v);
  if (const Value* v = Field(rec, l.ttr)) t.ttr = SafeLong(*v);
  if (const Value* v = Field(rec, l.pri)) t.pri = SafeLong(*v);
  if (const Value* v = Field(rec, l.created)) t.created = SafeLong(*v);
  t.data = TaskData(Field(rec, l.data));
  return t;
}

Queues::Queues(std::shared_ptr<Service> service, std::shared_ptr<const Spaces> spaces,
               std::shared_ptr<const core::favorite::Service> favorites, std::shared_ptr<repeat::Runner> tasks)
    : service_(std::move(service)),
      spaces_(std::move(spaces)),
      favorites_(std::move(favorites)),
      tasks_(std::move(tasks)) {}

// Loads the module on the server as a probe. A failure is reported with kErrQueueModule attached,
// so callers can tell a server without the module from a connection that could not be had, which
// returns earlier.
Status Queues::CheckQueueModule(const Context& ctx, const std::string& broker) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  if (auto r = client->Eval(ctx, "require('queue')"); !r) {
    return Fail(Error("queue module is unavailable: " + r.error().message(), Error(kErrQueueModule)));
  }
  return {};
}

// Reads the whole _queue space in one call, filters on this side, then moves the user's favorites
// to the front. An absent or empty filter lets everything through.
Result<std::vector<api::TarantoolQueueDto>> Queues::GetQueues(const Context& ctx, const std::string& broker,
                                                              const std::optional<std::string>& search,
                                                              const std::optional<std::string>& type) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  ZEVU_RETURN_IF_ERROR(CheckQueueModule(ctx, broker));
  auto r = client->Eval(ctx,
                        "local result = {}\nfor _, tuple in box.space._queue:pairs() do table.insert(result, tuple) "
                        "end\nreturn result\n");
  if (!r) {
    service_->logger().Error("failed to fetch queues", {log::F("broker", broker), log::Err(r.error())});
    return Fail(Wrap("failed to retrieve Tarantool queues", r.error()));
  }
  std::vector<api::TarantoolQueueDto> all;
  if (const Value* list = FirstValue(*r); list != nullptr && list->is_array()) {
    for (const auto& t : list->array) {
      // An element that is not an array is passed over silently, while an array that is too short
      // is logged below. Neither fails the listing.
      if (!t.is_array()) continue;
      auto q = QueueFromTuple(t);
      if (!q) {
        service_->logger().Warn("skipping malformed _queue tuple",
                                {log::F("size", static_cast<int64_t>(t.array.size()))});
        continue;
      }
      // The search is a case-sensitive substring test on the name; the type must equal the API
      // type name, not the module's kind string.
      if (search && !search->empty() && q->name->find(*search) == std::string::npos) continue;
      if (type && !type->empty() && q->type->str() != *type) continue;
      all.push_back(std::move(*q));
    }
  }
  // Favorites are an extra: without the service, or when its look-up fails, the list is returned
  // unmarked in server order.
  if (!favorites_) return all;
  auto favs =
      favorites_->GetFavorites(ctx, std::string(api::BrokerType::kTarantool), std::string(api::FavoriteType::kQueue));
  if (!favs) {
    service_->logger().Warn("failed to get favorites for queues", {log::Err(favs.error())});
    return all;
  }
  std::set<std::string> names;
  for (const auto& f : *favs) {
    // Favorites come back for the broker type as a whole, so those saved for other brokers are
    // filtered out here; otherwise an equal queue name elsewhere would be marked.
    if (f.brokerName == broker && f.resourceName) names.insert(*f.resourceName);
  }
  // Two passes into separate lists keep the server order within each group: with b and d as
  // favorites, a b c d becomes b d a c.
  std::vector<api::TarantoolQueueDto> first, rest;
  for (auto& q : all) {
    if (names.contains(*q.name)) {
      q.isFavorite = true;
      first.push_back(std::move(q));
    } else {
      rest.push_back(std::move(q));
    }
  }
  first.insert(first.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return first;
}

// Looks up one queue and doubles as the existence check for other methods, which rely on its
// kErrQueueNotFound to report a missing queue before they run their own chunk.
Result<api::TarantoolQueueDto> Queues::GetQueue(const Context& ctx, const std::string& broker,
                                                const std::string& queue) const {
  if (queue.empty()) return Fail(Error("queue name must not be null or empty", Error(kErrInvalid)));
  ZEVU_RETURN_IF_ERROR(CheckQueueModule(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  const std::string q = QuoteLuaString(queue);
  // Both the live tube and its _queue record must exist. Lua counts from 1, so tuple[1] is the
  // name that QueueFromTuple reads at index 0. The match is returned inside a table, making the
  // first value a list of one tuple.
  auto r = client->Eval(ctx, ModuleLine() + "if queue.tube[" + q +
                                 "] == nil then return nil end\n"
                                 "for _, tuple in box.space._queue:pairs() do\n"
                                 "  if tuple[1] == " +
                                 q + " then return {tuple} end\nend\nreturn nil\n");
  if (!r) {
    service_->logger().Error("failed to fetch queue",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    return Fail(Wrap("failed to retrieve Tarantool queue", r.error()));
  }
  const Value* v = FirstValue(*r);
  // The empty-list case has to be settled here, because the checks below index element 0.
  if (v == nullptr || v->is_nil() || (v->is_array() && v->array.empty())) {
    return Fail(Error("queue not found: " + queue, Error(kErrQueueNotFound)));
  }
  if (!v->is_array()) return Fail(Error("unexpected response format for queue: " + queue, Error(kErrUnexpected)));
  if (!v->array[0].is_array()) return Fail(Error("malformed queue tuple for: " + queue, Error(kErrUnexpected)));
  auto dto = QueueFromTuple(v->array[0]);
  if (!dto) return Fail(Error("failed to parse queue data for: " + queue, Error(kErrUnexpected)));
  return *dto;
}

// Combines the module's task counts and call counts. A section missing from the answer leaves its
// part of the result unset, whereas a counter missing inside a section reads as 0.
Result<api::TarantoolQueueReviewDto> Queues::GetQueueReview(const Context& ctx, const std::string& broker,
                                                            const std::string& queue) const {
  // The queue itself is not needed, but this turns an unknown name into a not-found error instead
  // of a failure from the statistics call.
  ZEVU_RETURN_IF_ERROR(GetQueue(ctx, broker, queue));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  auto r = client->Eval(ctx, ModuleLine() + "return queue.statistics(" + QuoteLuaString(queue) + ")\n");
  if (!r) {
    service_->logger().Error("failed to fetch queue statistics",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    return Fail(Wrap("failed to retrieve Tarantool queue statistics", r.error()));
  }
  const Value* v = FirstValue(*r);
  if (v == nullptr || v->is_nil())
    return Fail(Error("unexpected response from queue.statistics", Error(kErrUnexpected)));
  auto stats = CastToMap(*v);
  if (!stats) return Fail(Error("failed to parse queue statistics: not an object", Error(kErrUnexpected)));
  // Dereferences the map without checking it, so it is used just after an is_map test on the
  // section.
  auto num = [](const std::optional<TextMap>& m, const std::string& key) -> int64_t {
    auto it = m->find(key);
    return it == m->end() ? 0 : SafeLong(*it->second);
  };
  api::TarantoolQueueReviewDto out;
  if (auto it = stats->find("tasks"); it != stats->end() && it->second->is_map()) {
    auto m = CastToMap(*it->second);
    out.tasks = api::TarantoolQueueTaskStats{.buried = num(m, "buried"),
                                             .delayed = num(m, "delayed"),
                                             .done = num(m, "done"),
                                             .ready = num(m, "ready"),
                                             .taken = num(m, "taken"),
                                             .total = num(m, "total")};
  }
  if (auto it = stats->find("calls"); it != stats->end() && it->second->is_map()) {
    auto m = CastToMap(*it->second);
    // The server's "delete" counter lands in dlt, since delete is a reserved word in C++.
    // Designated initializers must follow the order in which the struct declares its members.
    out.calls = api::TarantoolQueueCallStats{.ack = num(m, "ack"),
                                             .bury = num(m, "bury"),
                                             .delay = num(m, "delay"),
                                             .dlt = num(m, "delete"),
                                             .kick = num(m, "kick"),
                                             .put = num(m, "put"),
                                             .release = num(m, "release"),
                                             .take = num(m, "take"),
                                             .touch = num(m, "touch"),
                                             .ttl = num(m, "ttl"),
                                             .ttr = num(m, "ttr")};
  }
  return out;
}

// Creates a tube and returns its record as read back from the server. An empty, unknown or
// unlisted type yields a fifo queue rather than an error.
Result<api::TarantoolQueueDto> Queues::CreateQueue(
    const Context& ctx, const std::string& broker, const std::string& queue, const std::string& type,
    const std::optional<std::map<std::string, json::Any>>& options) const {
  // Compiled once and shared by later calls. The plus sign also rejects an empty name, and names
  // with dashes, dots or spaces fail before the server is contacted.
  static const std::regex kName("^[a-zA-Z0-9_]+$");
  if (!std::regex_match(queue, kName)) {
    return Fail(Error("queue name must be alphanumeric (underscores allowed)", Error(kErrInvalid)));
  }
  std::string t = type.empty() || type == QT::kUnknown ? std::string(QT::kFifo) : type;
  const std::string kind = KindOfType(t);
  // Mapping the kind back gives the type that was really created. An unlisted type becomes kind
  // "fifo" and then kFifo; without this step the filtered read-back below would look for the
  // original text and miss the new queue.
  t = TypeOfKind(kind);
  ZEVU_RETURN_IF_ERROR(CheckQueueModule(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::string chunk = ModuleLine() + "queue.create_tube(" + QuoteLuaString(queue) + ", " + QuoteLuaString(kind);
  if (options && !options->empty()) chunk += ", " + MapToLuaTable(*options);
  chunk += ")\nreturn true";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error("failed to create queue",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    return Fail(Wrap("failed to create Tarantool queue", r.error()));
  }
  ZEVU_ASSIGN_OR_RETURN(auto all, GetQueues(ctx, broker, std::nullopt, t));
  for (auto& q : all) {
    if (q.name == queue) return q;
  }
  return Fail(Error("created queue not found in _queue space: " + queue, Error(kErrQueueNotFound)));
}

Status Queues::DeleteQueue(const Context& ctx, const std::string& broker, const std::string& queue) const {
  if (queue.empty()) return Fail(Error("queue name must not be null or empty", Error(kErrInvalid)));
  ZEVU_RETURN_IF_ERROR(CheckQueueModule(ctx, broker));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  const std::string q = QuoteLuaString(queue);
  // The existence test runs in the same chunk as the drop, so no second round trip is needed. A
  // missing queue raises a Lua error and surfaces as a failed delete, not as kErrQueueNotFound.
  const std::string chunk = ModuleLine() + "if queue.tube[" + q + "] == nil then error(\"Queue not found: \" .. " + q +
                            ") end\nqueue.tube[" + q + "]:drop()\nreturn true\n";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error("failed to delete queue",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    return Fail(Wrap("failed to delete Tarantool queue", r.error()));
  }
  return {};
}

// Lists a queue's tasks by reading its backing space directly, so nothing is taken from the tube
// and the tasks keep their state. The search goes along with the space read; status and order are
// applied here.
Result<std::vector<api::TarantoolTaskDto>> Queues::GetTasks(const Context& ctx, const std::string& broker,
                                                            const std::string& queue,
                                                            const std::optional<std::string>& search,
                                                            const std::optional<std::string>& order,
                                                            const std::optional<std::string>& status) const {
  ZEVU_ASSIGN_OR_RETURN(auto q, GetQueue(ctx, broker, queue));
  if (!q.spaceName || q.spaceName->empty()) return Fail(Error("queue has no space name", Error(kErrUnexpected)));
  auto raw = spaces_->GetRawTuples(ctx, broker, *q.spaceName, search);
  if (!raw) {
    service_->logger().Error("failed to fetch tasks",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(raw.error())});
    return Fail(Wrap("failed to retrieve Tarantool tasks", raw.error()));
  }
  const std::string type = q.type ? q.type->str() : std::string(QT::kFifo);
  std::vector<api::TarantoolTaskDto> out;
  for (const auto& rec : *raw) {
    auto t = TaskFromTuple(rec, type);
    if (!t) continue;
    if (status && !status->empty() && (!t->state || t->state->str() != *status)) continue;
    out.push_back(std::move(*t));
  }
  // Just this exact word gives descending order; an absent or different value sorts oldest first.
  const bool newest = order && *order == "NEWEST_FIRST";
  // A task without a creation time counts as 0. Plain fifo and utube records have none, so their
  // keys are equal and the stable sort keeps the order of the space in both directions.
  std::stable_sort(out.begin(), out.end(), [newest](const auto& a, const auto& b) {
    return newest ? a.created.value_or(0) > b.created.value_or(0) : a.created.value_or(0) < b.created.value_or(0);
  });
  return out;
}

// Puts one task whose payload is JSON text, decoded on the server. Empty text puts nil; text that
// is not valid JSON makes the decoder raise, which comes back as a failed put.
Status Queues::CreateTask(const Context& ctx, const std::string& broker, const std::string& queue,
                          const std::string& data, const std::map<std::string, json::Any>& options) const {
  ZEVU_RETURN_IF_ERROR(GetQueue(ctx, broker, queue));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::string arg = "nil";
  if (!data.empty()) {
    arg = "require('json').decode(\"";
    // Escapes the JSON for a double-quoted Lua literal, so {"a":1} is sent as {\"a\":1}.
    // Backslashes are doubled so that JSON's own escapes reach the decoder intact, and a raw line
    // break would otherwise end the literal.
    for (char c : data) {
      switch (c) {
        case '\\':
          arg += "\\\\";
          break;
        case '"':
          arg += "\\\"";
          break;
        case '\n':
          arg += "\\n";
          break;
        case '\r':
          arg += "\\r";
          break;
        default:
          arg += c;
      }
    }
    arg += "\")";
  }
  std::string chunk = ModuleLine() + "local task = queue.tube[" + QuoteLuaString(queue) + "]:put(" + arg;
  if (!options.empty()) chunk += ", " + MapToLuaTable(options);
  chunk += ")\nreturn true";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error("failed to put task",
                             {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    return Fail(Wrap("failed to put Tarantool task", r.error()));
  }
  return {};
}

// Shared body of the single-number task commands. It waits for the server's answer and reports a
// failure, unlike the posted releases further down. The command is inserted as raw Lua, so callers
// pass fixed method names.
Status Queues::TaskCommand(const Context& ctx, const std::string& broker, const std::string& queue,
                           const std::string& command, const char* log_message, const char* error_text,
                           int64_t id) const {
  ZEVU_RETURN_IF_ERROR(GetQueue(ctx, broker, queue));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  const std::string chunk = ModuleLine() + "queue.tube[" + QuoteLuaString(queue) + "]:" + command + "(" +
                            std::to_string(id) + ")\nreturn true";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error(
        log_message, {log::F("broker", broker), log::F("queue", queue), log::F("taskId", id), log::Err(r.error())});
    return Fail(Wrap(error_text, r.error()));
  }
  return {};
}

Status Queues::DeleteTask(const Context& ctx, const std::string& broker, const std::string& queue, int64_t id) const {
  return TaskCommand(ctx, broker, queue, "delete", "failed to delete task", "failed to delete Tarantool task", id);
}

Status Queues::BuryTask(const Context& ctx, const std::string& broker, const std::string& queue, int64_t id) const {
  return TaskCommand(ctx, broker, queue, "bury", "failed to bury task", "failed to bury Tarantool task", id);
}

Status Queues::AcknowledgeTask(const Context& ctx, const std::string& broker, const std::string& queue,
                               int64_t id) const {
  return TaskCommand(ctx, broker, queue, "ack", "failed to acknowledge task", "failed to acknowledge Tarantool task",
                     id);
}

Status Queues::KickTasks(const Context& ctx, const std::string& broker, const std::string& queue, int64_t count) const {
  // The count travels in the id parameter, since both are the one number in the call: a count of 5
  // gives :kick(5).
  return TaskCommand(ctx, broker, queue, "kick", "failed to kick tasks", "failed to kick Tarantool tasks", count);
}

// Starts a background loop that takes tasks and sends their bodies to the returned subscription.
// Queue look-up and connection errors come back from this call; later take errors reach the reader
// through the subscription.
Result<std::shared_ptr<listen::Subscription>> Queues::Listen(const Context& ctx, const std::string& broker,
                                                             const std::string& queue) const {
  if (queue.empty()) return Fail(Error("tarantool listen: queueName required", Error(kErrInvalid)));
  ZEVU_ASSIGN_OR_RETURN(auto q, GetQueue(ctx, broker, queue));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // The runner is needed here alone; the other operations work without one.
  if (!tasks_) return Fail(Error("tarantool listen: no task runner"));
  const std::string type = q.type ? q.type->str() : std::string(QT::kFifo);
  const std::string tube = QuoteLuaString(queue);
  // The time limit makes an idle take return with nothing, after which the loop checks for a stop
  // and asks again.
  const std::string take = ModuleLine() + "local tube = queue.tube[" + tube +
                           "]\nif tube == nil then error('tube not found') end\nreturn tube:take(" +
                           std::to_string(kListenTakeSeconds) + ")\n";
  auto sub = std::make_shared<listen::ChanSub>();
  log::Logger logger = service_->logger();
  // Captures are held by value because the loop outlives this call. The caller's context is kept
  // under its own name, apart from the runner's context that arrives as the argument.
  auto started = tasks_->Spawn([client, sub, take, tube, type, caller = ctx, logger](const Context& task) {
    // One context gathers three reasons to stop: the runner's own context, the caller's context,
    // and the closing of the subscription.
    Context run = task.WithCancel();
    auto on_caller = caller.OnDone([run] { run.Cancel(); });
    auto on_close = sub->Done().OnDone([run] { run.Cancel(); });
    // A destructor closes the message stream on each return path, so a reader is not left waiting
    // after the loop ends.
    struct CloseMsgs {
      listen::ChanSub& s;
      ~CloseMsgs() { s.CloseMsgs(); }
    } close_msgs{*sub};
    // A take the listen stopped waiting for still runs to its end on the
    // server: a task it took then goes back to the tube.
    auto give_back = [client, type, tube](Result<std::vector<Value>> late) {
      if (!late) return;
      const Value* v = FirstValue(*late);
      if (v == nullptr || !v->is_array()) return;
      auto t = TaskFromTuple(*v, type);
      if (t && t->taskId) client->Post(TaskCall(tube, "release", *t->taskId));
    };
    while (!run.Done()) {
      auto r = client->EvalOr(run, take, give_back);
      if (!r) {
        // After a stop the error is a result of the cancellation, so the subscription is not
        // failed for it.
        if (run.Done()) return;
        sub->Fail(Wrap("tarantool listen: take", r.error()));
        return;
      }
      const Value* v = FirstValue(*r);
      if (v == nullptr || !v->is_array()) continue;
      auto t = TaskFromTuple(*v, type);
      if (!t) continue;
      if (run.Done() || !sub->Send(TaskBody(*t))) {
        // Not handed on: back to the tube for the next taker.
        client->Post(TaskCall(tube, "release", *t->taskId));
        return;
      }
      // The ack runs under the runner's context, not run: a reader who closes right after
      // receiving the message does not cancel the ack for it. A failed ack is logged and the loop
      // goes on, since the body has already been sent.
      if (auto ack = client->Eval(task.WithTimeout(kPingLimit), TaskCall(tube, "ack", *t->taskId)); !ack) {
        logger.Warn("tarantool listen: acknowledge failed", {log::F("taskId", *t->taskId), log::Err(ack.error())});
      }
    }
  });
  // When the runner refuses the task no loop exists to end the subscription, so it is closed here
  // before the error is returned.
  if (!started) {
    (void)sub->Close();
    return Fail(Wrap("tarantool listen", started.error()));
  }
  return std::shared_ptr<listen::Subscription>(sub);
}

// Takes tasks until one matches, lets use handle it, acknowledges it and returns it. An empty
// match accepts the first task. Without a deadline it runs until the caller's context stops it or
// an error occurs.
Result<listen::Envelope> Queues::ReadOne(const Context& ctx, const std::string& broker, const std::string& queue,
                                         const core::MessageMatch& match,
                                         std::optional<Context::Clock::time_point> deadline,
                                         const core::MessageUse& use) const {
  if (queue.empty()) return Fail(Error("tarantool listen: queueName required", Error(kErrInvalid)));
  // The read's bound covers everything from here, the look-up of the queue
  // and the connection included.
  const Context read = deadline ? ctx.WithDeadline(*deadline) : ctx;
  auto in_time = [&](const Error& e) { return core::InTimeOr(ctx, read, e); };
  auto q = GetQueue(read, broker, queue);
  if (!q) return Fail(in_time(q.error()));
  auto connected = service_->GetClient(read, broker);
  if (!connected) return Fail(in_time(connected.error()));
  std::shared_ptr<Client> client = std::move(*connected);
  const std::string type = q->type ? q->type->str() : std::string(QT::kFifo);
  const std::string tube = QuoteLuaString(queue);
  // The tasks passed by, taken and not acknowledged: back to the tube, in
  // their order, on every way out, without waiting on the server (a server
  // that hangs holds no step; the connection keeps the order).
  std::vector<int64_t> held;
  // Declared after held, client and tube so that it is destroyed before them; its references are
  // still valid when the destructor runs.
  struct ReleaseAtEnd {
    std::vector<int64_t>& held;
    Client& client;
    const std::string& tube;
    ~ReleaseAtEnd() {
      for (int64_t id : held) client.Post(TaskCall(tube, "release", id));
    }
  } release_at_end{held, *client, tube};
  // The look-ups may have used up the time, and returning here avoids taking a task that would
  // have to go straight back.
  if (deadline && Context::Clock::now() >= *deadline) return Fail(core::kErrNoMatchInTime);
  // A take the read stopped waiting for still runs to its end on the
  // server: a task it took then goes back to the tube.
  auto give_back = [client, type, tube](Result<std::vector<Value>> late) {
    if (!late) return;
    const Value* v = FirstValue(*late);
    if (v == nullptr || !v->is_array()) return;
    auto t = TaskFromTuple(*v, type);
    if (t && t->taskId) client->Post(TaskCall(tube, "release", *t->taskId));
  };
  const std::string take = ModuleLine() + "local tube = queue.tube[" + tube +
                           "]\nif tube == nil then error('tube not found') end\nreturn tube:take(" +
                           std::to_string(kReadOneTakeSeconds) + ")\n";
  for (;;) {
    // The caller's stop is tested before the deadline, so a cancelled call reports its own error
    // and not a lack of matches. The same order is kept after a failed take.
    if (ctx.Done()) return Fail(*ctx.Err());
    if (deadline && Context::Clock::now() >= *deadline) return Fail(core::kErrNoMatchInTime);
    auto r = client->EvalOr(read, take, give_back);
    if (!r) {
      if (ctx.Done()) return Fail(*ctx.Err());
      if (read.Done()) return Fail(core::kErrNoMatchInTime);
      return Fail(Wrap("tarantool listen: take", r.error()));
    }
    const Value* v = FirstValue(*r);
    if (v == nullptr || !v->is_array()) continue;
    auto t = TaskFromTuple(*v, type);
    // Without an id a task can be neither acknowledged nor released, so it is passed over.
    if (!t || !t->taskId) continue;
    listen::Envelope env{.Body = TaskBody(*t)};
    if (ctx.Done() || (match && !match(env))) {
      // Kept taken rather than released at once, as the tube could hand the same task straight
      // back. If 4 and 5 do not match and 6 does, 6 is acknowledged first, then 4 and 5 are
      // released on return.
      held.push_back(*t->taskId);
      continue;
    }
    if (use) {
      // Runs before the ack, so a message the caller could not handle goes back to the tube, and
      // the caller's own error is returned unwrapped.
      if (Status used = use(env); !used) {
        held.push_back(*t->taskId);
        return Fail(used.error());
      }
    }
    // Within the caller's stop, not the read's bound: the message was found
    // in time.
    if (auto ack = client->Eval(ctx.WithTimeout(kPingLimit), TaskCall(tube, "ack", *t->taskId)); !ack) {
      // By now use may have succeeded, yet the task is released, so the same message can be read
      // and handled again. Code passed as use has to tolerate that.
      held.push_back(*t->taskId);
      return Fail(Wrap("tarantool listen: ack", ack.error()));
    }
    return env;
  }
}

}  // namespace zevu::tarantool
