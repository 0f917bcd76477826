// The scenario tables of the main store as scenario management reads and
// writes them: scenario_groups (a user's named folders of scenarios) and
// scenarios (the stored graphs with their start variables), plus the
// removal of a scenario's schedules when it goes.
//
//   Repository repo(main_db);
//   ScenarioEntity s{.Name = "orders", .UserID = me, .AuthorID = me, .CreationDate = NowUTC()};
//   ZEVU_RETURN_IF_ERROR(repo.InsertScenario(ctx, s));   // s.ID is set
//   auto mine = repo.FindScenarioByIDAndUserID(ctx, s.ID, me);   // none for another owner
//
// Finds answer no record and no error when no row matches; an update or a
// delete of a group by id and owner that changes no row answers
// store::kErrNotFound. Errors carry the action first ("find scenario:
// ..."). Times of the DATETIME columns are bound in the store's written
// form in UTC. Every operation is one statement (SettleInterrupted: a
// read and an update). The repository holds only the store handle: safe
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"

namespace zevu::workflow::scenarios {

// Scenario statuses as stored (ScenarioStatus).
inline constexpr std::string_view kStatusCreated = "CREATED";
inline constexpr std::string_view kStatusRunning = "RUNNING";
inline constexpr std::string_view kStatusCanceled = "CANCELED";

// One row of the table scenarios.
struct ScenarioEntity {
  std::int64_t ID = 0;
  std::string Name{};
  std::int64_t UserID = 0;    // the owner
  std::int64_t AuthorID = 0;
  std::optional<std::int64_t> GroupID{};
  std::optional<std::string> Timeout{};  // the run's time limit (ISO-8601 duration)
  std::string Status{kStatusCreated};
  bool Validated = false;
  json::Time CreationDate{};
  std::optional<std::string> BpmnProcess{};     // the graph as JSON text
  std::optional<std::string> StartVariables{};  // the start variables as JSON text
  std::optional<std::int64_t> VersionID{};      // the active version
  std::int64_t MaxVersions = 10;
  friend bool operator==(const ScenarioEntity&, const ScenarioEntity&) = default;
};

// One row of the table scenario_groups.
struct GroupEntity {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string Name{};
  json::Time CreatedAt{};
  json::Time UpdatedAt{};
};

// The current time in UTC, as every writer of these tables stamps rows.
json::Time NowUTC();

class Repository {
 public:
  explicit Repository(store::DB db) : db_(std::move(db)) {}

  // Groups. ListGroupsByUserID orders by name (byte order: "Beta" before
  // "alpha"); ExistsGroupNameForUser compares names exactly and leaves out
  // `except` when given (a rename to the group's own name is no clash).
  Result<std::vector<GroupEntity>> ListGroupsByUserID(const Context& ctx, std::int64_t user_id) const;
  Status InsertGroup(const Context& ctx, GroupEntity& group) const;
  Status UpdateGroupName(const Context& ctx, std::int64_t id, std::int64_t user_id, std::string_view name,
                         const json::Time& updated) const;
  Status DeleteGroup(const Context& ctx, std::int64_t id, std::int64_t user_id) const;
  Result<bool> ExistsGroupNameForUser(const Context& ctx, std::int64_t user_id, std::string_view name,
                                      std::optional<std::int64_t> except = std::nullopt) const;
  Result<std::int64_t> CountScenariosInGroup(const Context& ctx, std::int64_t group_id) const;
  Result<std::vector<std::int64_t>> ListScenarioIDsByGroupID(const Context& ctx, std::int64_t group_id) const;
  Result<std::optional<GroupEntity>> FindGroupByIDAndUserID(const Context& ctx, std::int64_t id,
                                                            std::int64_t user_id) const;

  // Scenarios. FindScenarioByID looks at every owner (the engine's and the
  // versions' reads); ListByUserID is newest first, of one group when
  // given, kept to the names that contain `search` (letter case aside,
  // Unicode rules) when it is not empty.
  Result<std::optional<ScenarioEntity>> FindScenarioByID(const Context& ctx, std::int64_t id) const;
  Result<std::optional<ScenarioEntity>> FindScenarioByIDAndUserID(const Context& ctx, std::int64_t id,
                                                                  std::int64_t user_id) const;
  Result<std::vector<std::int64_t>> ListScenarioIDsByUserID(const Context& ctx, std::int64_t user_id) const;
  Result<bool> ExistsByNameAndUserID(const Context& ctx, std::string_view name, std::int64_t user_id) const;
  Result<std::vector<ScenarioEntity>> ListByUserID(const Context& ctx, std::int64_t user_id,
                                                   std::optional<std::int64_t> group_id,
                                                   std::optional<std::string> search) const;
  // Sets s.ID.
  Status InsertScenario(const Context& ctx, ScenarioEntity& s) const;
  // Inserts `s` and, in the same transaction, writes the graph that
  // `graph_for(new id)` makes (none: the row keeps s.BpmnProcess): a graph
  // whose node ids follow its scenario's id is stored whole or not at all.
  // Sets s.ID and s.BpmnProcess.
  using GraphFor = std::function<Result<std::optional<std::string>>(std::int64_t id)>;
  Status InsertScenarioWithGraph(const Context& ctx, ScenarioEntity& s, const GraphFor& graph_for) const;
  // Writes every column but the id, the owner and the creation date, by id
  // and owner (a mismatch changes nothing and is not reported).
  Status UpdateScenario(const Context& ctx, const ScenarioEntity& s) const;
  // As UpdateScenario, the creation date written too.
  Status UpdateScenarioFromVersionSnapshot(const Context& ctx, const ScenarioEntity& s) const;
  Status DeleteSchedulesByScenarioID(const Context& ctx, std::int64_t scenario_id) const;
  Status DeleteScenario(const Context& ctx, std::int64_t id) const;

  // At start-up, before any run: no scenario runs yet, so every scenario
  // still marked RUNNING (its run was cut off with the process that ran
  // it, or its last status could not be written) becomes CANCELED, and
  // can be deleted and started again. Returns the ids changed.
  Result<std::vector<std::int64_t>> SettleInterrupted(const Context& ctx) const;

  const store::DB& db() const { return db_; }

 private:
  store::DB db_;
};

}  // namespace zevu::workflow::scenarios
