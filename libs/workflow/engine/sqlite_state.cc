/*
 * Translates between a run's snapshot and its row in the workflow store, and runs the saves, loads
 * and deletes on it. Both save paths encode through RunStateRowOf before they open a write, so a
 * snapshot that cannot be encoded never reaches the database. Each method checks for an empty
 * handle first.
 */
#include "libs/workflow/engine/sqlite_state.h"

namespace zevu::workflow::engine {

Result<workflow_store::RunStateRow> RunStateRowOf(const Snapshot& s) {
  workflow_store::RunStateRow row{.run_id = s.run_id, .initial_graph = s.initial_graph, .state_graph = s.state_graph};
  row.variables = "{}";
  if (s.variables) {
    ZEVU_ASSIGN_OR_RETURN(row.variables, vars::ToJson(*s.variables));
  }
  json::Time at = s.updated_at.IsZero() ? json::Time::Now() : s.updated_at;
  ZEVU_ASSIGN_OR_RETURN(row.updated_at, at.Format());
  return row;
}

Status SqliteStateStore::Save(const Context& ctx, const Snapshot& s) {
  if (!db_) return Fail(kErrRunStateNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(workflow_store::RunStateRow row, RunStateRowOf(s));
  // One write of the store's group commit: committed, with the writes of
  // other runs made meanwhile, before Save returns.
  return db_.Write(ctx, [&](store::Tx& tx) { return workflow_store::SaveRunState(ctx, tx, row); });
}

std::vector<Status> SqliteStateStore::SaveAll(const Context& ctx, const std::vector<Snapshot>& snapshots) {
  std::vector<Status> out(snapshots.size());
  if (!db_) {
    for (Status& s : out) s = std::unexpected(Error(kErrRunStateNotConfigured));
    return out;
  }
  std::vector<workflow_store::RunStateRow> rows;
  // Maps each row back to its snapshot, since those that fail to encode are left out: if the
  // second of three fails, `at` is {0, 2} and the outcome of rows[1] belongs in out[2].
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    Result<workflow_store::RunStateRow> row = RunStateRowOf(snapshots[i]);
    if (!row) {
      out[i] = std::unexpected(row.error());
      continue;
    }
    rows.push_back(std::move(*row));
    at.push_back(i);
  }
  if (rows.empty()) return out;
  // The first row that fails ends the shared write with its error, which says nothing about the
  // other rows; hence the single writes below.
  Status all = db_.Write(ctx, [&](store::Tx& tx) -> Status {
    for (const workflow_store::RunStateRow& row : rows) ZEVU_RETURN_IF_ERROR(workflow_store::SaveRunState(ctx, tx, row));
    return {};
  });
  if (all) return out;
  // One row's failure must not fail the others.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    out[at[k]] = db_.Write(ctx, [&](store::Tx& tx) { return workflow_store::SaveRunState(ctx, tx, rows[k]); });
  }
  return out;
}

Result<std::optional<Snapshot>> SqliteStateStore::Load(const Context& ctx, std::int64_t run_id) {
  if (!db_) return Fail(kErrRunStateNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(std::optional<workflow_store::LoadedRunState> found,
                        workflow_store::LoadRunState(ctx, db_, run_id));
  // A run without a saved state is a success with no snapshot, distinct from a failed read.
  if (!found) return std::optional<Snapshot>();
  Snapshot s;
  s.run_id = found->row.run_id;
  s.scenario_id = found->scenario_id;
  s.initial_graph = std::move(found->row.initial_graph);
  s.state_graph = std::move(found->row.state_graph);
  if (!found->row.variables.empty()) {
    ZEVU_ASSIGN_OR_RETURN(vars::Variables v, vars::VariablesFromJson(found->row.variables));
    s.variables = std::move(v);
  }
  if (found->updated_at) {
    // A time that does not parse is passed over and leaves updated_at at its default, whereas
    // variables that do not parse fail the whole load.
    if (Result<json::Time> t = json::Time::Parse(*found->updated_at)) s.updated_at = *t;
  }
  return std::optional<Snapshot>(std::move(s));
}

store::DB::WriteFn SqliteStateStore::DeleteInWrite(std::int64_t run_id) {
  if (!db_) return nullptr;
  // Captures the id by value and uses a background context, because the caller runs this later,
  // inside a write of its own.
  return [run_id](store::Tx& tx) { return workflow_store::DeleteRunState(Context::Background(), tx, run_id); };
}

Status SqliteStateStore::Delete(const Context& ctx, std::int64_t run_id) {
  if (!db_) return {};
  return db_.Write(ctx, [&](store::Tx& tx) { return workflow_store::DeleteRunState(ctx, tx, run_id); });
}

}  // namespace zevu::workflow::engine
