/*
 * Turns each generated request object into a call on the service, the spaces or the queues, and
 * wraps what comes back in the 200 response. The usual path is to check the names, then the body
 * where there is one, make the call, and on failure map the error together with the names from the
 * request. A refused check returns before the call, so the broker is not asked. Lists of spaces,
 * queues and tasks are fetched first and cut into pages here, while tuples arrive already paged.
 */
#include "libs/brokers/tarantool/handler.h"

#include "libs/brokers/tarantool/errors.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/codes/common.h"

namespace zevu::tarantool {
namespace {

// Builds the error for a request refused here. It is made directly from the catalogue code and
// does not pass through errors_, which handles the failures of the calls.
Error Validation(const std::string& message, const std::string& field = {}) {
  std::optional<apierror::Details> details;
  // An empty field leaves the details unset, so a message about several names at once carries no
  // single field to blame.
  if (!field.empty()) details = apierror::Details{{"field", field}};
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {message}, {}, 0, details));
}

// Shared by the methods that need a body, so a missing one gives the same message and field in
// each of them.
Error InvalidBody() { return Validation("invalid request body", "body"); }

// Collects the names a failed call is reported with. The keys must be spelled as the error table
// spells them: a row that asks for spaceName finds its value only under that key. A key given
// twice keeps the last value.
apierror::Details Names(std::initializer_list<std::pair<const char*, std::string>> values) {
  apierror::Details d;
  for (const auto& [k, v] : values) d[k] = v;
  return d;
}

// Copies the entries into one JSON object; the map itself is left as it was. An empty map gives an
// empty object, not null.
json::Any ObjectOf(const std::map<std::string, json::Any>& m) {
  return json::Any::MakeObject(json::Any::Object(m.begin(), m.end()));
}

// These messages name several parameters because the checks that use them test the names together
// and do not tell which one was empty.
constexpr char kQueueNames[] = "brokerName and queueName are required";
constexpr char kTaskNames[] = "brokerName, queueName and taskId are required";
constexpr char kSpaceNames[] = "brokerName and spaceName are required";

}  // namespace

// The pointers are kept as given and the methods use them without a null check, so all three must
// be set. ErrorTable() returns a view of a static array, which outlives the handler.
Handler::Handler(std::shared_ptr<Service> service, std::shared_ptr<const Spaces> spaces,
                 std::shared_ptr<const Queues> queues, log::Logger logger)
    : service_(std::move(service)),
      spaces_(std::move(spaces)),
      queues_(std::move(queues)),
      errors_("tarantool handler error", ErrorTable(), std::move(logger)) {}

Result<api::GetServerConfigResponseObject> Handler::GetServerConfig(Context& ctx,
                                                                    api::GetServerConfigRequestObject request) {
  // The name is not checked here, unlike in the space and queue methods: an empty one goes to the
  // service as it is, and a failure comes back through the map.
  auto r = service_->GetBrokerConfig(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}})));
  return api::GetServerConfig200JSONResponse{std::move(*r)};
}

Result<api::GetServerInfoResponseObject> Handler::GetServerInfo(Context& ctx, api::GetServerInfoRequestObject request) {
  // Follows the same path as GetServerConfig, with the broker's review in place of its
  // configuration.
  auto r = service_->GetBrokerReview(ctx, request.BrokerName);
  if (!r) return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}})));
  return api::GetServerInfo200JSONResponse{std::move(*r)};
}

// ---- spaces ----

Result<api::GetAllSpacesResponseObject> Handler::GetAllSpaces(Context& ctx, api::GetAllSpacesRequestObject request) {
  if (request.BrokerName.empty()) return Fail(Validation("brokerName is required", "brokerName"));
  const auto& p = request.Params;
  // The search text goes down with the call, while the favourite and internal flags are applied to
  // the result below.
  auto r = spaces_->GetSpaces(ctx, request.BrokerName, p.Search);
  if (!r) return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}})));
  std::vector<api::TarantoolSpaceDto> kept;
  for (auto& s : *r) {
    // A flag that is absent counts as false on both sides: without OnlyFavorites nothing is
    // dropped here, and with it a space whose isFavorite is unset is dropped like one marked
    // false.
    if (p.OnlyFavorites.value_or(false) && !s.isFavorite.value_or(false)) continue;
    // The system spaces are shown only when asked for, beside the user's.
    if (!p.ShowInternal.value_or(false) && s.internal.value_or(false)) continue;
    // The space is moved out, so the fetched list must not be read after this loop.
    kept.push_back(std::move(s));
  }
  // Paging comes after the filters so that the page count covers only what is shown: with 30
  // spaces fetched and 12 kept, the pages are made from the 12.
  auto page = duration::Paginate(kept, p.Page, p.PerPage);
  api::GetAllSpaces200JSONResponse out;
  out.pageCount = page.pages;
  out.spaces = std::vector<api::TarantoolSpaceDto>(page.items.begin(), page.items.end());
  return out;
}

Result<api::GetSpaceResponseObject> Handler::GetSpace(Context& ctx, api::GetSpaceRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  auto r = spaces_->GetSpace(ctx, request.BrokerName, request.SpaceName);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  return api::GetSpace200JSONResponse{std::move(*r)};
}

Result<api::CreateSpaceResponseObject> Handler::CreateSpace(Context& ctx, api::CreateSpaceRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  // The body is dereferenced in the call below, so this check has to stay ahead of it.
  if (!request.Body) return Fail(InvalidBody());
  auto r = spaces_->CreateSpace(ctx, request.BrokerName, request.SpaceName, *request.Body);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  return api::CreateSpace200JSONResponse{std::move(*r)};
}

Result<api::DeleteSpaceResponseObject> Handler::DeleteSpace(Context& ctx, api::DeleteSpaceRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  // The call gives only a status, so success is answered with an empty 200 response.
  if (auto st = spaces_->DeleteSpace(ctx, request.BrokerName, request.SpaceName); !st) {
    return Fail(errors_.Map(st.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  return api::DeleteSpace200Response{};
}

// ---- tuples ----

Result<api::GetTuplesResponseObject> Handler::GetTuples(Context& ctx, api::GetTuplesRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  const auto& p = request.Params;
  // Page and PerPage are passed down instead of being applied here, so the page count in the
  // answer is the one Spaces worked out and no second paging may be added.
  auto r = spaces_->GetTuples(ctx, request.BrokerName, request.SpaceName, p.Search, p.Page, p.PerPage);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  api::GetTuples200JSONResponse out;
  out.pageCount = r->page_count;
  out.tuples = std::move(r->tuples);
  return out;
}

Result<api::InsertTupleResponseObject> Handler::InsertTuple(Context& ctx, api::InsertTupleRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  if (!request.Body) return Fail(InvalidBody());
  std::vector<json::Any> values;
  // Each entry gives one field of the tuple, in the order sent. A body without values gives an
  // empty list, which is still passed on for Spaces to judge.
  for (const auto& entry : request.Body->values.value_or(std::vector<std::map<std::string, json::Any>>{})) {
    // An entry with the single key "value" is a wrapper and stands for what it holds: {"value": 5}
    // gives the field 5. Other entries are fields that are objects themselves: {"a": 1} stays
    // {"a": 1}, and so does {"value": 5, "a": 1} with both its keys.
    if (entry.size() == 1 && entry.begin()->first == "value") {
      values.push_back(entry.begin()->second);
    } else {
      values.push_back(ObjectOf(entry));
    }
  }
  auto r = spaces_->InsertTuple(ctx, request.BrokerName, request.SpaceName, values);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  return api::InsertTuple200JSONResponse{std::move(*r)};
}

Result<api::DeleteTupleResponseObject> Handler::DeleteTuple(Context& ctx, api::DeleteTupleRequestObject request) {
  if (request.BrokerName.empty() || request.SpaceName.empty()) return Fail(Validation(kSpaceNames));
  if (!request.Body) return Fail(InvalidBody());
  const auto& body = *request.Body;
  std::optional<json::Any> key;
  // A single entry gives its value whatever its key is called, so {"id": 7} becomes the key 7.
  // This differs from InsertTuple, where only the name "value" is unwrapped.
  if (body.value && body.value->size() == 1) key = body.value->begin()->second;
  // With two or more entries the names are kept: {"id": 7, "n": 2} is passed on as one object.
  if (body.value && body.value->size() > 1) key = ObjectOf(*body.value);
  // An absent or empty value map matched neither case above and left the key unset, so it is
  // refused here together with a missing or empty index.
  if (!body.index || body.index->empty() || !key) return Fail(Validation("index and value must be provided"));
  if (auto st = spaces_->DeleteTuple(ctx, request.BrokerName, request.SpaceName, *body.index, key); !st) {
    return Fail(errors_.Map(st.error(), Names({{"brokerName", request.BrokerName}, {"spaceName", request.SpaceName}})));
  }
  return api::DeleteTuple200Response{};
}

// ---- queues ----

Result<api::GetQueuesResponseObject> Handler::GetQueues(Context& ctx, api::GetQueuesRequestObject request) {
  if (request.BrokerName.empty()) return Fail(Validation("brokerName is required", "brokerName"));
  const auto& p = request.Params;
  // Left unset when the request names no type, so that Queues can tell no filter from a chosen
  // one.
  std::optional<std::string> type;
  if (p.Type) type = p.Type->str();
  auto r = queues_->GetQueues(ctx, request.BrokerName, p.Search, type);
  if (!r) return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}})));
  std::vector<api::TarantoolQueueDto> kept;
  for (auto& q : *r) {
    if (p.OnlyFavorites.value_or(false) && !q.isFavorite.value_or(false)) continue;
    kept.push_back(std::move(q));
  }
  // As with spaces, the favourites filter runs first and the page count covers only the queues
  // kept.
  auto page = duration::Paginate(kept, p.Page, p.PerPage);
  api::GetQueues200JSONResponse out;
  out.pageCount = page.pages;
  out.queues = std::vector<api::TarantoolQueueDto>(page.items.begin(), page.items.end());
  return out;
}

Result<api::GetTarantoolQueueResponseObject> Handler::GetTarantoolQueue(Context& ctx,
                                                                        api::GetTarantoolQueueRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  auto r = queues_->GetQueue(ctx, request.BrokerName, request.QueueName);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  return api::GetTarantoolQueue200JSONResponse{std::move(*r)};
}

Result<api::GetTarantoolQueueReviewResponseObject> Handler::GetTarantoolQueueReview(
    Context& ctx, api::GetTarantoolQueueReviewRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  auto r = queues_->GetQueueReview(ctx, request.BrokerName, request.QueueName);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  return api::GetTarantoolQueueReview200JSONResponse{std::move(*r)};
}

Result<api::CreateTarantoolQueueResponseObject> Handler::CreateTarantoolQueue(
    Context& ctx, api::CreateTarantoolQueueRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  if (!request.Body) return Fail(InvalidBody());
  // A request that names no type creates a fifo queue. Options are passed on as they came, even
  // when absent.
  const std::string type =
      request.Params.Type ? request.Params.Type->str() : std::string(api::TarantoolQueueType::kFifo);
  auto r = queues_->CreateQueue(ctx, request.BrokerName, request.QueueName, type, request.Body->options);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  return api::CreateTarantoolQueue200JSONResponse{std::move(*r)};
}

Result<api::DeleteTarantoolQueueResponseObject> Handler::DeleteTarantoolQueue(
    Context& ctx, api::DeleteTarantoolQueueRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  if (auto st = queues_->DeleteQueue(ctx, request.BrokerName, request.QueueName); !st) {
    return Fail(errors_.Map(st.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  return api::DeleteTarantoolQueue200Response{};
}

// ---- tasks ----

Result<api::GetQueueTasksResponseObject> Handler::GetQueueTasks(Context& ctx, api::GetQueueTasksRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  const auto& p = request.Params;
  std::optional<std::string> order, status;
  if (p.OrderBy) order = p.OrderBy->str();
  if (p.Status) status = p.Status->str();
  // Search, order and status are applied below this call, and the result is cut into pages here
  // without further filtering, so the order Queues gives is the order shown.
  auto r = queues_->GetTasks(ctx, request.BrokerName, request.QueueName, p.Search, order, status);
  if (!r) {
    return Fail(errors_.Map(r.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  auto page = duration::Paginate(*r, p.Page, p.PerPage);
  api::GetQueueTasks200JSONResponse out;
  out.pageCount = page.pages;
  out.tasks = std::vector<api::TarantoolTaskDto>(page.items.begin(), page.items.end());
  return out;
}

Result<api::CreateQueueTaskResponseObject> Handler::CreateQueueTask(Context& ctx,
                                                                    api::CreateQueueTaskRequestObject request) {
  if (request.BrokerName.empty() || request.QueueName.empty()) return Fail(Validation(kQueueNames));
  if (!request.Body) return Fail(InvalidBody());
  // Missing data is sent as an empty string and missing options as an empty map, so a body with
  // neither still creates a task. Only a request without a body is refused.
  auto st = queues_->CreateTask(ctx, request.BrokerName, request.QueueName, request.Body->data.value_or(""),
                                request.Body->options.value_or(std::map<std::string, json::Any>{}));
  if (!st) {
    return Fail(errors_.Map(st.error(), Names({{"brokerName", request.BrokerName}, {"queueName", request.QueueName}})));
  }
  return api::CreateQueueTask200Response{};
}

// Task identifiers start at 0: every identifier that is not negative names
// a task.
#define ZEVU_TARANTOOL_TASK_OP(Op, Call)                                                            \
  Result<api::Op##ResponseObject> Handler::Op(Context& ctx, api::Op##RequestObject request) {       \
    if (request.BrokerName.empty() || request.QueueName.empty() || request.TaskId < 0) {            \
      return Fail(Validation(kTaskNames));                                                          \
    }                                                                                               \
    if (auto st = queues_->Call(ctx, request.BrokerName, request.QueueName, request.TaskId); !st) { \
      return Fail(errors_.Map(st.error(), Names({{"brokerName", request.BrokerName},                \
                                                 {"queueName", request.QueueName},                  \
                                                 {"taskId", std::to_string(request.TaskId)}})));    \
    }                                                                                               \
    return api::Op##200Response {};                                                                 \
  }

// The first name picks the generated request and response types and the handler method, the second
// the Queues method it calls. DeleteQueueTask with TaskId 0 therefore reaches DeleteTask, while -1
// is refused with the kTaskNames message. A failure also carries the task id, written as text.
ZEVU_TARANTOOL_TASK_OP(DeleteQueueTask, DeleteTask)
ZEVU_TARANTOOL_TASK_OP(AcknowledgeQueueTask, AcknowledgeTask)
ZEVU_TARANTOOL_TASK_OP(BuryQueueTask, BuryTask)
#undef ZEVU_TARANTOOL_TASK_OP

}  // namespace zevu::tarantool
