// The run history in the workflow store: the tables scenario_runs_history
// (one row per run) and scenario_run_metadata (a run's snapshot, written by
// the run-state store), made by the store's schema
// (libs/workflow/store/schema.h), and the operations the engine and start-up need
// of them: a run's start and end, the marking of runs that an earlier
// process left unfinished, the latest run of scenarios, one run by id, and
// a scenario's runs page by page.
//
// Times are written in UTC as RFC 3339 with up to nine fraction digits
// ("2026-03-01T09:15:02.5Z") and compared as text. The repository keeps no
// state; statements go through the store's single connection, each
// bounded by the caller's context. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/store/db.h"
#include "libs/workflow/engine/records.h"

namespace zevu::workflow::scenarios {

inline constexpr Sentinel kErrHistoryNotConfigured{"scenario history repository is not configured"};

// One scenario_runs_history row.
struct HistoryRow {
  std::int64_t id = 0;
  std::int64_t scenario_id = 0;
  std::optional<std::string> scenario_name;
  std::string state;
  std::optional<std::string> launch_type;
  std::string start_time;
  std::optional<std::string> end_time;
  std::optional<std::int64_t> duration_ms;
  std::string creation_time;
  std::optional<std::string> initiator;
};

// The filters, order and page of a scenario's run list; every field may
// be absent, and texts are used as they come.
struct HistoryQuery {
  std::optional<std::int64_t> page{};      // from 1 (absent, or below 1: 1)
  std::optional<std::int64_t> per_page{};  // absent, or below 1: 15
  std::optional<std::string> state{};
  std::optional<std::string> launch_type{};
  // "LAUNCH" (the start within the bounds; also when absent or unknown),
  // "COMPLETION" (an end within them) or "PERIOD" (the run's span meets
  // them, a run without an end being still open). Bounds are inclusive.
  std::optional<std::string> date_search_type{};
  std::optional<json::Time> start_date{};
  std::optional<json::Time> end_date{};
  // "DURATION", "END_TIME" or "START_TIME" (also when absent or unknown);
  // descending unless the order is exactly "ASC"; the id breaks ties.
  std::optional<std::string> sort_by{};
  std::optional<std::string> sort_order{};
};

struct HistoryPage {
  std::vector<HistoryRow> rows;
  std::int64_t page_count = 1;  // at least 1
};

class HistoryRepository final : public engine::RunHistory {
 public:
  // An empty handle makes a repository that is not configured.
  explicit HistoryRepository(store::DB db) : db_(std::move(db)) {}

  // engine::RunHistory. InsertStart trims the name (empty: NULL).
  Result<std::int64_t> InsertStart(const Context& ctx, std::int64_t scenario_id, std::string_view name, bool scheduled,
                                   const FirstSnapshot& first, const AlsoInWrite& also = {}) const override;
  // Fails with the store's no-rows error for an unknown run and with
  // "scenario run history %d not found" for a row without a start time.
  Status Complete(const Context& ctx, std::int64_t run_id, std::string_view state, bool drop_snapshot,
                  const AlsoInWrite& also = {}) const override;
  Status Complete(const Context& ctx, std::int64_t run_id, std::string_view state) const {
    return Complete(ctx, run_id, state, false);
  }
  Result<std::optional<engine::RunRow>> Latest(const Context& ctx, std::int64_t scenario_id) const override;

  // Every STARTED row becomes TERMINATED with the end time now and its
  // duration (NULL when the start does not read as a time). Returns the
  // ids changed, in order; on a failed update, those changed so far and
  // the error.
  std::pair<std::vector<std::int64_t>, Status> MarkInterrupted(const Context& ctx) const;
  Result<std::optional<HistoryRow>> Get(const Context& ctx, std::int64_t run_id) const;
  // One page of the scenario's runs, paged by the store (the page count
  // from a count of the same filter); a page past the end is empty.
  Result<HistoryPage> List(const Context& ctx, std::int64_t scenario_id, const HistoryQuery& query) const;
  // The latest run of each listed scenario that has runs (no order).
  Result<std::vector<HistoryRow>> ListLatestRunPerScenario(const Context& ctx,
                                                           const std::vector<std::int64_t>& scenario_ids) const;

 private:
  store::DB db_;
};

// The time text of the run history for `t` (UTC).
std::string HistoryTime(const json::Time& t);

}  // namespace zevu::workflow::scenarios
