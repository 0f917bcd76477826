/*
 * Keeps step executors in a table by node type and carries a run's scope inside its context. A
 * null executor removes a row, and a type without one yields null from the lookup, so callers must
 * test the pointer.
 */
#include "libs/workflow/engine/executor.h"

namespace zevu::workflow::engine {
namespace {

const ContextKey<RunScope> kRunScopeKey{"scenario run scope"};

class Noop final : public TaskExecutor {
 public:
  explicit Noop(std::string text) : text_(std::move(text)) {}
  Result<int> Execute(const StepCall&) const override { return Fail(text_); }

 private:
  // Never changed after construction, so concurrent calls can share one object.
  const std::string text_;
};

}  // namespace

Context WithRunScope(const Context& ctx, RunScope scope) { return ctx.WithValue(kRunScopeKey, std::move(scope)); }

const RunScope* RunScopeFrom(const Context& ctx) { return ctx.Value(kRunScopeKey); }

std::shared_ptr<const TaskExecutor> NoopExecutor(std::string text) { return std::make_shared<Noop>(std::move(text)); }

Executors::Executors(std::initializer_list<Row> rows) {
  // Going through Set means a repeated type keeps its last executor and a null one adds no row.
  for (const auto& [type, executor] : rows) Set(type, executor);
}

Executors& Executors::Set(std::string_view node_type, std::shared_ptr<const TaskExecutor> executor) {
  if (!executor) {
    if (auto it = rows_.find(node_type); it != rows_.end()) rows_.erase(it);
    return *this;
  }
  rows_.insert_or_assign(std::string(node_type), std::move(executor));
  return *this;
}

// The pointer is borrowed from the table: replacing or removing the row can end its life.
const TaskExecutor* Executors::For(std::string_view node_type) const {
  auto it = rows_.find(node_type);
  return it == rows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Executors::Types() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [type, e] : rows_) out.push_back(type);
  return out;
}

}  // namespace zevu::workflow::engine
