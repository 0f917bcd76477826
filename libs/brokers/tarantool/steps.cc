/*
 * Scenario steps for Tarantool tubes are served here by turning the JSON text of a selector, and
 * for a listing that of a filter, into calls on the shared Queues object. Listen and ReadOne read
 * the selector through one field table and hand the queues a broker name and a tube name. ReadAll
 * picks the same two keys singly, lists the tube's tasks and encodes their data. A selector or
 * filter that cannot be read ends the step before the queues are called.
 */
#include "libs/brokers/tarantool/steps.h"

#include <string>
#include <utility>

#include "libs/brokers/tarantool/queues.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"

namespace zevu::tarantool {
namespace {

constexpr json::FieldDesc kSelectorFields[] = {
    json::Optional<&core::StepSelector::broker_name>("brokerName"),
    json::Optional<&core::StepSelector::broker_type>("brokerType"),
    json::Optional<&core::StepSelector::space_name>("spaceName"),
};

constexpr json::FieldDesc kFilterFields[] = {
    json::Optional<&core::StepFilter::search>("search"),
    json::Optional<&core::StepFilter::order_by>("orderBy"),
    json::Optional<&core::StepFilter::status>("status"),
};

// Absent and empty text count alike: a selector with "brokerName": "" is refused just as one
// without the key, so the dereferences after this check always have a value.
bool NoText(const std::optional<std::string>& s) { return !s || s->empty(); }

}  // namespace

Steps::Steps(std::shared_ptr<const Queues> queues) : queues_(std::move(queues)) {}

Result<std::shared_ptr<listen::Subscription>> Steps::Listen(const Context& ctx, std::string_view selector) const {
  auto s = core::ReadStepSelector(selector, kSelectorFields, "TarantoolSelectorDto");
  if (!s) return Fail(Wrap("tarantool selector", s.error()));
  if (NoText(s->broker_name) || NoText(s->space_name)) {
    return Fail(Error("tarantool: brokerName and spaceName required"));
  }
  return queues_->Listen(ctx, *s->broker_name, *s->space_name);
}

Result<listen::Envelope> Steps::ReadOne(const Context& ctx, std::string_view selector, const core::MessageMatch& match,
                                        std::optional<std::chrono::milliseconds> within,
                                        const core::MessageUse& use) const {
  // Taken before the selector is parsed, and passed on as a point in time rather than a span, so
  // the wait does not start anew further down.
  const std::optional<Context::Clock::time_point> deadline = core::ReadDeadline(within);
  auto s = core::ReadStepSelector(selector, kSelectorFields, "TarantoolSelectorDto");
  if (!s) return Fail(Wrap("tarantool selector", s.error()));
  if (NoText(s->broker_name) || NoText(s->space_name)) {
    return Fail(Error("tarantool: brokerName and spaceName required"));
  }
  return queues_->ReadOne(ctx, *s->broker_name, *s->space_name, match, deadline, use);
}

Result<std::vector<std::string>> Steps::ReadAll(const Context& ctx, std::string_view selector,
                                                std::string_view filter) const {
  auto broker = core::SelectorText(selector, "brokerName");
  if (!broker) return Fail(Wrap("tarantool", broker.error()));
  auto tube = core::SelectorText(selector, "spaceName");
  if (!tube) return Fail(Wrap("tarantool", tube.error()));
  auto f = core::ReadStepFilter(filter, kFilterFields, "tarantoolListFilter");
  if (!f) return Fail(Wrap("tarantool filter", f.error()));
  ZEVU_ASSIGN_OR_RETURN(auto tasks, queues_->GetTasks(ctx, *broker, *tube, f->search, f->order_by, f->status));
  // A task's body is its data as JSON (keys in ascending order); a task
  // without data has none and is left out.
  std::vector<std::string> bodies;
  for (const api::TarantoolTaskDto& t : tasks) {
    if (!t.data) continue;
    // Data that cannot be encoded is passed over without failing the step, so the answer can hold
    // fewer bodies than the tube has tasks with data.
    if (auto text = json::Encode(*t.data)) bodies.push_back(std::move(*text));
  }
  return bodies;
}

}  // namespace zevu::tarantool
