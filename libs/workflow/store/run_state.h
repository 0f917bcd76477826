// The runs' snapshots in the workflow store (table scenario_run_metadata,
// step 2 of schema.h): one row per run, keyed by the run's history id,
// written over at every save. The rows as texts; what they mean (the
// graph, the state graph, the variables) is the engine's
// (libs/workflow/engine/state.h and sqlite_state.h).
//
// Every statement on the table is here: the engine's run-state store and
// the run history (a run's first snapshot goes with its row, its deletion
// with its end) both call these, on the store or inside a transaction of
// their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::workflow::workflow_store {

struct RunStateRow {
  std::int64_t run_id = 0;
  std::string initial_graph;  // "{}" when empty
  std::string state_graph;    // "{}" when empty
  std::string variables;      // a JSON object
  std::string updated_at;     // RFC 3339
};

// Writes `row` over the run's row, or inserts it. A row with the same
// graph gets its state, variables and time only (about half the cost of
// the whole upsert).
Status SaveRunState(const Context& ctx, zevu::store::Tx& tx, const RunStateRow& row);

// The run's row with the scenario of its history row (0 when that row is
// gone), or none.
struct LoadedRunState {
  RunStateRow row;
  std::int64_t scenario_id = 0;
  std::optional<std::string> updated_at;  // as stored; null when absent
};
Result<std::optional<LoadedRunState>> LoadRunState(const Context& ctx, const zevu::store::DB& db, std::int64_t run_id);

// Deletes the run's row; a run without one is no error.
Status DeleteRunState(const Context& ctx, zevu::store::Tx& tx, std::int64_t run_id);

}  // namespace zevu::workflow::workflow_store
