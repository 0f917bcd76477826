// The run-state store over the workflow store's table
// scenario_run_metadata (libs/workflow/store/run_state.h): one snapshot per
// run, keyed by the run's history id, overwritten at every save.
//
// Safe from any thread: statements go through the store's single
// connection (each bounded by the caller's context; the tracker gives one
// that is never cancelled). Close does nothing: the wiring closes the
// workflow store itself, after this.
#pragma once

#include <cstdint>
#include <optional>

#include "libs/store/db.h"
#include "libs/workflow/store/run_state.h"
#include "libs/workflow/engine/state.h"

namespace zevu::workflow::engine {

inline constexpr Sentinel kErrRunStateNotConfigured{"scenario run state store is not configured"};

class SqliteStateStore final : public StateStore {
 public:
  // An empty handle makes a store that is not configured: Save and Load
  // fail with kErrRunStateNotConfigured, Delete does nothing.
  explicit SqliteStateStore(store::DB db) : db_(std::move(db)) {}

  Status Save(const Context& ctx, const Snapshot& s) override;
  // One store write for all of them; when it fails, each is saved alone.
  std::vector<Status> SaveAll(const Context& ctx, const std::vector<Snapshot>& snapshots) override;
  Result<std::optional<Snapshot>> Load(const Context& ctx, std::int64_t run_id) override;
  Status Delete(const Context& ctx, std::int64_t run_id) override;
  store::DB::WriteFn DeleteInWrite(std::int64_t run_id) override;
  Status Close() override { return {}; }

 private:
  store::DB db_;
};

// A snapshot as its row of the table (variables as JSON, "{}" for none;
// the time now when the snapshot has none), or the variables' encoding
// error; for a caller that saves one inside its own transaction (the run
// history's first save).
Result<workflow_store::RunStateRow> RunStateRowOf(const Snapshot& s);

}  // namespace zevu::workflow::engine
