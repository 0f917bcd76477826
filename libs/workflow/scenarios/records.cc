/*
 * Reads one scenario row into the record a run works from, and writes the status column alone,
 * either at once in a store write or as a closure to be run later on a transaction. Both status
 * paths use the same statement and ignore the number of rows changed, so an id that matches no row
 * still counts as success.
 */
#include "libs/workflow/scenarios/records.h"

namespace zevu::workflow::scenarios {

Result<std::optional<engine::ScenarioRecord>> ScenarioRecordsRepository::Get(const Context& ctx,
                                                                             std::int64_t id) const {
  // The fields below are read by position, so the order of this column list and the indexes 0 to 5
  // must change together.
  auto row =
      db_.QueryRow(ctx, "SELECT id, name, timeout, status, bpmn_process, user_id FROM scenarios WHERE id = ?", {id});
  if (!row) return Fail(Wrap("find scenario", row.error()));
  if (!*row) return std::optional<engine::ScenarioRecord>();
  const store::Row& r = **row;
  return std::optional<engine::ScenarioRecord>(engine::ScenarioRecord{.id = r.Int(0),
                                                                      .name = r.Text(1),
                                                                      .timeout = r.NullableText(2),
                                                                      .status = r.Text(3),
                                                                      .bpmn_process = r.NullableText(4),
                                                                      .user_id = r.Int(5)});
}

store::DB::WriteFn ScenarioRecordsRepository::StatusWrite(std::int64_t id, std::string_view status) const {
  // The closure may run after this call has returned, so it owns a copy of the status text and
  // uses a background context instead of a caller's.
  return [id, status = std::string(status)](store::Tx& tx) -> Status {
    if (auto r = tx.Exec(Context::Background(), "UPDATE scenarios SET status = ? WHERE id = ?", {status, id}); !r) {
      return Fail(Wrap("update scenario status", r.error()));
    }
    return {};
  };
}

Status ScenarioRecordsRepository::SetStatus(const Context& ctx, std::int64_t id, std::string_view status) const {
  // Shares its commit with the other runs' status changes made meanwhile.
  Status r = db_.Write(ctx, [&](store::Tx& tx) -> Status {
    ZEVU_RETURN_IF_ERROR(tx.Exec(ctx, "UPDATE scenarios SET status = ? WHERE id = ?", {status, id}));
    return {};
  });
  // The action is added here, once, so a failure of the write as a whole carries the same prefix
  // as a failed statement.
  if (!r) return Fail(Wrap("update scenario status", r.error()));
  return {};
}

}  // namespace zevu::workflow::scenarios
