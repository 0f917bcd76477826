// The table scenario_schedules of the main store: time schedules that
// start scenarios.
//
//   ScheduleRepository repo(main_db);
//   ScheduleEntity s{.ScenarioID = 7, .UserID = me, .Name = "nightly", .Cron = "@daily",
//                    .CreationDate = scenarios::NowUTC(), .Enable = true};
//   ZEVU_RETURN_IF_ERROR(repo.InsertSchedule(ctx, s));   // s.ID is set
//
// Finds answer no record and no error when no row matches; an update or a
// delete by id and owner that changes no row answers store::kErrNotFound.
// Errors carry the action first ("find schedule: ..."). The firing columns
// (run_count, last_fire_at, pending_fire_at) are written only by
// ClaimFiring, SettleFiring and UndoFiring, so a change of the schedule and
// a firing never overwrite each other's columns. Every operation is one statement; the repository holds
// only the store handle: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"

namespace zevu::workflow::schedules {

inline constexpr std::string_view kKindCron = "CRON";
inline constexpr std::string_view kKindOnce = "ONCE";

// One row of the table scenario_schedules.
struct ScheduleEntity {
  std::int64_t ID = 0;
  std::int64_t ScenarioID = 0;
  std::int64_t UserID = 0;  // the owner; the scenario starts as this user
  std::string Name{};
  std::optional<std::string> Cron{};      // expression of a CRON schedule
  std::optional<std::string> FireTime{};  // planned time of a ONCE schedule (RFC 3339)
  std::optional<std::int64_t> Iterations{};  // absent or not above 0: unlimited
  json::Time CreationDate{};
  bool Enable = false;
  std::string Kind{kKindCron};
  std::int64_t RunCount = 0;
  std::optional<std::string> LastFireAt{};  // RFC 3339 in UTC
  // The firing recorded (ClaimFiring) whose run is not known to be started
  // yet (SettleFiring): a process that ended in between left it for the
  // next one to finish.
  std::optional<std::string> PendingFireAt{};
  friend bool operator==(const ScheduleEntity&, const ScheduleEntity&) = default;
};

// The RFC 3339 text of an instant in UTC, with only the fraction digits
// needed ("2026-12-18T10:00:00Z", "2026-12-18T10:00:00.5Z").
std::string FireTimeText(const json::Time& t);

class ScheduleRepository {
 public:
  explicit ScheduleRepository(store::DB db) : db_(std::move(db)) {}

  // Sets s.ID.
  Status InsertSchedule(const Context& ctx, ScheduleEntity& s) const;
  // Writes scenario, name, expression, fire time, iterations, enable and
  // kind by id and owner.
  Status UpdateSchedule(const Context& ctx, const ScheduleEntity& s) const;
  Result<std::optional<ScheduleEntity>> FindScheduleByIDAndUserID(const Context& ctx, std::int64_t id,
                                                                  std::int64_t user_id) const;
  // Newest first.
  Result<std::vector<ScheduleEntity>> ListSchedulesByScenarioIDAndUserID(const Context& ctx,
                                                                         std::int64_t scenario_id,
                                                                         std::int64_t user_id) const;
  // Every owner's, oldest first.
  Result<std::vector<ScheduleEntity>> ListEnabledSchedules(const Context& ctx) const;
  Status DeleteSchedule(const Context& ctx, std::int64_t id, std::int64_t user_id) const;
  // A row whose flag already has the value counts as changed.
  Status SetScheduleEnabled(const Context& ctx, std::int64_t id, std::int64_t user_id, bool enable) const;

  // Records a firing of `s` as it was read: last_fire_at = `at` (and
  // pending_fire_at, until SettleFiring), run_count = s.RunCount + 1 and,
  // when `disable`, enable = 0; only while the row
  // still has s.RunCount, so that two firings of the same reading cannot
  // both count. False when the row had moved on (or is gone).
  Result<bool> ClaimFiring(const Context& ctx, const ScheduleEntity& s, const json::Time& at, bool disable) const;
  // Takes back a claimed firing whose start failed: the row's firing
  // columns (and enable, when the claim cleared it) as `s` had them, while
  // the row still holds that claim.
  Status UndoFiring(const Context& ctx, const ScheduleEntity& s, bool disabled) const;
  // The firing at `at` (its pending_fire_at text) has its run started.
  Status SettleFiring(const Context& ctx, std::int64_t id, std::string_view at) const;
  // The schedules with a firing not settled, of every owner.
  Result<std::vector<ScheduleEntity>> ListPendingFirings(const Context& ctx) const;

 private:
  store::DB db_;
};

}  // namespace zevu::workflow::schedules
