/*
 * Reads and writes one snapshot row per run, with the run's history id as the key. A save first
 * tries a narrow update that matches only while the stored initial graph is the same, and falls
 * back to a full upsert when that changed no row. Saving and deleting run on the caller's
 * transaction, so they take effect only with its commit; loading reads through the store handle.
 */
#include "libs/workflow/store/run_state.h"

namespace zevu::workflow::workflow_store {

namespace {
// An empty text is not valid JSON, so an empty object is stored in its place.
std::string OrEmptyObject(const std::string& s) { return s.empty() ? std::string("{}") : s; }
}  // namespace

Status SaveRunState(const Context& ctx, zevu::store::Tx& tx, const RunStateRow& row) {
  const std::string initial = OrEmptyObject(row.initial_graph);
  const std::string state = OrEmptyObject(row.state_graph);
  const std::string vars = row.variables.empty() ? std::string("{}") : row.variables;
  // The stored graph is compared with the filled-in text: a run saved with an empty graph holds
  // {}, and the next save with an empty graph still matches it.
  ZEVU_ASSIGN_OR_RETURN(zevu::store::ExecResult updated,
                        tx.Exec(ctx,
                                "UPDATE scenario_run_metadata SET state_graph = ?, variables = ?, updated_at = ? "
                                "WHERE scenario_runs_history_id = ? AND initial_graph = ?",
                                {state, vars, row.updated_at, row.run_id, initial}));
  if (updated.rows_affected > 0) return {};
  // Either the run has no row yet or its graph differs. The conflict clause covers the second case
  // by replacing the columns in place, so the row keeps its own id.
  ZEVU_RETURN_IF_ERROR(tx.Exec(ctx,
                               "INSERT INTO scenario_run_metadata (scenario_runs_history_id, initial_graph, state_graph, "
                               "variables, updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(scenario_runs_history_id) DO "
                               "UPDATE SET initial_graph = excluded.initial_graph, state_graph = excluded.state_graph, "
                               "variables = excluded.variables, updated_at = excluded.updated_at",
                               {row.run_id, initial, state, vars, row.updated_at}));
  return {};
}

Result<std::optional<LoadedRunState>> LoadRunState(const Context& ctx, const zevu::store::DB& db,
                                                   std::int64_t run_id) {
  ZEVU_ASSIGN_OR_RETURN(
      std::optional<zevu::store::Row> r,
      db.QueryRow(ctx,
                  "SELECT m.scenario_runs_history_id, h.scenario_id, m.initial_graph, m.state_graph, m.variables, "
                  "m.updated_at FROM scenario_run_metadata m LEFT JOIN scenario_runs_history h ON h.id = "
                  "m.scenario_runs_history_id WHERE m.scenario_runs_history_id = ?",
                  {run_id}));
  if (!r) return std::optional<LoadedRunState>();
  LoadedRunState out;
  out.row.run_id = r->Int(0);
  // The left join gives NULL when the history row is gone; the snapshot is still returned, with
  // scenario 0.
  out.scenario_id = r->NullableInt(1).value_or(0);
  out.row.initial_graph = r->Text(2);
  out.row.state_graph = r->Text(3);
  out.row.variables = r->Text(4);
  out.updated_at = r->NullableText(5);
  if (out.updated_at) out.row.updated_at = *out.updated_at;
  return std::optional<LoadedRunState>(std::move(out));
}

Status DeleteRunState(const Context& ctx, zevu::store::Tx& tx, std::int64_t run_id) {
  ZEVU_RETURN_IF_ERROR(tx.Exec(ctx, "DELETE FROM scenario_run_metadata WHERE scenario_runs_history_id = ?", {run_id}));
  return {};
}

}  // namespace zevu::workflow::workflow_store
