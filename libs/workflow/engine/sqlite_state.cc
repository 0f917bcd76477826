#include "libs/workflow/engine/sqlite_state.h"

namespace zevu::workflow::engine {

Result<std::vector<store::Arg>> SnapshotUpsert::Args(const Snapshot& s) {
  std::string vars = "{}";
  if (s.variables) {
    ZEVU_ASSIGN_OR_RETURN(vars, vars::ToJson(*s.variables));
  }
  json::Time at = s.updated_at.IsZero() ? json::Time::Now() : s.updated_at;
  ZEVU_ASSIGN_OR_RETURN(std::string when, at.Format());
  return std::vector<store::Arg>{s.run_id, s.initial_graph.empty() ? std::string("{}") : s.initial_graph,
                                 s.state_graph.empty() ? std::string("{}") : s.state_graph, std::move(vars),
                                 std::move(when)};
}

Status SqliteStateStore::Save(const Context& ctx, const Snapshot& s) {
  if (!db_) return Fail(kErrRunStateNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(std::vector<store::Arg> args, SnapshotUpsert::Args(s));
  // One write of the store's group commit: committed, with the writes of
  // other runs made meanwhile, before Save returns. A run's later saves
  // keep the graph of its first one: the state alone is written over,
  // which costs about half the upsert. Any other row (none yet, another
  // graph) takes the whole upsert.
  return db_.Write(ctx, [&](store::Tx& tx) -> Status {
    ZEVU_ASSIGN_OR_RETURN(store::ExecResult updated,
                          tx.Exec(ctx,
                                  "UPDATE scenario_run_metadata SET state_graph = ?, variables = ?, updated_at = ? "
                                  "WHERE scenario_runs_history_id = ? AND initial_graph = ?",
                                  {args[2], args[3], args[4], args[0], args[1]}));
    if (updated.rows_affected > 0) return {};
    ZEVU_RETURN_IF_ERROR(tx.Exec(ctx, SnapshotUpsert::kSQL, args));
    return {};
  });
}

Result<std::optional<Snapshot>> SqliteStateStore::Load(const Context& ctx, std::int64_t run_id) {
  if (!db_) return Fail(kErrRunStateNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(
      std::optional<store::Row> row,
      db_.QueryRow(ctx,
                   "SELECT m.scenario_runs_history_id, h.scenario_id, m.initial_graph, m.state_graph, m.variables, "
                   "m.updated_at FROM scenario_run_metadata m LEFT JOIN scenario_runs_history h ON h.id = "
                   "m.scenario_runs_history_id WHERE m.scenario_runs_history_id = ?",
                   {run_id}));
  if (!row) return std::optional<Snapshot>();
  Snapshot s;
  s.run_id = row->Int(0);
  s.scenario_id = row->NullableInt(1).value_or(0);
  s.initial_graph = row->Text(2);
  s.state_graph = row->Text(3);
  if (std::string text = row->Text(4); !text.empty()) {
    ZEVU_ASSIGN_OR_RETURN(vars::Variables v, vars::VariablesFromJson(text));
    s.variables = std::move(v);
  }
  if (std::optional<std::string> at = row->NullableText(5)) {
    if (Result<json::Time> t = json::Time::Parse(*at)) s.updated_at = *t;
  }
  return std::optional<Snapshot>(std::move(s));
}

Status SqliteStateStore::Delete(const Context& ctx, std::int64_t run_id) {
  if (!db_) return {};
  return db_.Write(ctx, [&](store::Tx& tx) -> Status {
    ZEVU_RETURN_IF_ERROR(tx.Exec(ctx, "DELETE FROM scenario_run_metadata WHERE scenario_runs_history_id = ?", {run_id}));
    return {};
  });
}

}  // namespace zevu::workflow::engine
