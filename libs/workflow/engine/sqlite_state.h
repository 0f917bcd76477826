// The run-state store over the workflow store's table
// scenario_run_metadata: one snapshot per run, keyed by the run's history
// id, overwritten at every save.
//
// Safe from any thread: statements go through the store's single
// connection (each bounded by the caller's context; the tracker gives one
// that is never cancelled). Close does nothing: the wiring closes the
// workflow store itself, after this.
#pragma once

#include <cstdint>
#include <optional>

#include "libs/store/db.h"
#include "libs/workflow/engine/state.h"

namespace zevu::workflow::engine {

inline constexpr Sentinel kErrRunStateNotConfigured{"scenario run state store is not configured"};

class SqliteStateStore final : public StateStore {
 public:
  // An empty handle makes a store that is not configured: Save and Load
  // fail with kErrRunStateNotConfigured, Delete does nothing.
  explicit SqliteStateStore(store::DB db) : db_(std::move(db)) {}

  Status Save(const Context& ctx, const Snapshot& s) override;
  Result<std::optional<Snapshot>> Load(const Context& ctx, std::int64_t run_id) override;
  Status Delete(const Context& ctx, std::int64_t run_id) override;
  Status Close() override { return {}; }

 private:
  store::DB db_;
};

// The statement and arguments of a snapshot's upsert, for a caller that
// saves one inside its own transaction (the run history's first save).
struct SnapshotUpsert {
  static constexpr std::string_view kSQL =
      "INSERT INTO scenario_run_metadata (scenario_runs_history_id, initial_graph, state_graph, variables, "
      "updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(scenario_runs_history_id) DO UPDATE SET initial_graph = "
      "excluded.initial_graph, state_graph = excluded.state_graph, variables = excluded.variables, updated_at = "
      "excluded.updated_at";
  // The arguments of kSQL, or the variables' encoding error.
  static Result<std::vector<store::Arg>> Args(const Snapshot& s);
};

}  // namespace zevu::workflow::engine
