// Monitoring of a user's scenarios over the run history: the latest run
// of each scenario that has run, and three charts (runs per day with the
// failed ones, runs per month, totals of all, failed and running runs).
//
//   MonitoringService m({.scenarios = Repository(main_db), .users = users,
//                        .history = history, .history_db = workflow_db});
//   auto page = m.GetScenariosMonitoring(ctx, 1, 20, std::nullopt, std::nullopt);
//
// Charts group and count in the workflow store (only the groups travel);
// the list reads one row per scenario. A run is placed by its start time
// (UTC day or month of the stored text); chart bounds are inclusive, a
// bare date as an end bound meaning the whole day. Times shown are in
// the zone named by TZ (the local zone when it names none), in whole
// seconds. Without the history the lists are empty and the totals zero.
//
// Errors of its own: kErrForbidden (a chart for another initiator) and
// "validation error: chart time" (wrapping kErrMonitoringValidation).
// No state: safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/user/service.h"
#include "libs/store/db.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/repository.h"
#include "libs/workflow/scenarios/services.h"

namespace zevu::workflow::scenarios {

inline constexpr Sentinel kErrForbidden{"forbidden"};
inline constexpr Sentinel kErrMonitoringValidation{"validation error"};

struct ChartDayBucket {
  std::string day;  // YYYY-MM-DD (UTC)
  std::int64_t total = 0;
  std::int64_t unsuccessful = 0;
};
struct ChartMonthBucket {
  std::string month;  // YYYY-MM (UTC)
  std::int64_t total = 0;
};
struct Chart3Totals {
  std::int64_t total = 0;
  std::int64_t error = 0;
  std::int64_t run = 0;
};

// The chart aggregates over scenario_runs_history; an empty id list gives
// an empty result (zeros) without a statement.
class ChartAggregates {
 public:
  explicit ChartAggregates(store::DB db) : db_(std::move(db)) {}
  Result<std::vector<ChartDayBucket>> ByDay(const Context& ctx, const std::vector<std::int64_t>& ids,
                                            std::optional<json::Time> from, std::optional<json::Time> to,
                                            std::optional<std::string> state) const;
  Result<std::vector<ChartMonthBucket>> ByMonth(const Context& ctx, const std::vector<std::int64_t>& ids,
                                                std::optional<json::Time> from, std::optional<json::Time> to,
                                                std::optional<std::string> state) const;
  Result<Chart3Totals> Totals(const Context& ctx, const std::vector<std::int64_t>& ids) const;

 private:
  store::DB db_;
};

// A chart bound: RFC 3339 (with or without a fraction), a date and time
// without zone (UTC) or a bare date (midnight UTC; as an end bound the
// day's last nanosecond). Absent or blank: no bound.
Result<std::optional<json::Time>> ParseChartTime(const std::optional<std::string>& text, bool end);

class MonitoringService final : public Monitoring {
 public:
  struct Deps {
    Repository scenarios;
    std::shared_ptr<const core::user::Service> users;
    // Both absent: no run history.
    std::shared_ptr<const HistoryRepository> history{};
    store::DB history_db{};
  };
  explicit MonitoringService(Deps deps) : deps_(std::move(deps)), charts_(deps_.history_db) {}

  Result<api::ScenariosMonitoringResponseDto> GetScenariosMonitoring(
      const Context& ctx, std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
      std::optional<api::ScenariosMonitoringSortField> sort_by,
      std::optional<api::SortOrder> sort_order) const override;
  Result<api::ScenariosChart1ResponseDto> GetScenariosChart1(
      const Context& ctx, const std::optional<api::ScenariosChart1RequestDto>& request) const override;
  Result<api::ScenariosChart2ResponseDto> GetScenariosChart2(
      const Context& ctx, const std::optional<api::ScenariosChart2RequestDto>& request) const override;
  Result<api::ScenariosChart3ResponseDto> GetScenariosChart3(const Context& ctx) const override;

 private:
  bool Configured() const { return deps_.history && deps_.history_db; }

  Deps deps_;
  ChartAggregates charts_;
};

}  // namespace zevu::workflow::scenarios
