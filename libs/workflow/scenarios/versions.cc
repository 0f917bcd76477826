/*
 * Stores copies of a scenario's state as rows and moves scenarios between them. The repository
 * half maps rows to SQL and back, and the service half decides when a row is taken, restored,
 * listed or dropped. Public service calls given a scenario id load that scenario for the calling
 * user through Mine before they touch its version rows. The rows and the scenario are written by
 * separate calls, so the code orders them, inserting a version first to learn its id, then writing
 * the scenario that points to it, and deletes the new row again if that write fails.
 */
#include "libs/workflow/scenarios/versions.h"

#include <algorithm>

#include "libs/common/base/text.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/json/codec.h"
#include "libs/store/errors.h"
#include "libs/store/migrate/utils.h"
#include "libs/workflow/scenarios/history.h"
#include "libs/workflow/scenarios/service.h"

namespace zevu::workflow::scenarios {
namespace {

// VersionRowOf reads these columns by position, so a change to the order or number here needs the
// same change there.
constexpr std::string_view kVersionColumns =
    "id, scenario_id, scenario_name, version_name, version_hash, creation_time, timeout, author_id, user_id, status, "
    "scenario_creation_time, bpmn_process";

VersionRow VersionRowOf(const store::Row& r) {
  return VersionRow{.ID = r.Int(0),
                    .ScenarioID = r.Int(1),
                    .ScenarioName = r.Text(2),
                    .VersionName = r.Text(3),
                    .VersionHash = r.IsNull(4) ? std::string() : r.Text(4),
                    .CreationTime = r.Text(5),
                    .Timeout = r.NullableText(6),
                    .AuthorID = r.Int(7),
                    .UserID = r.Int(8),
                    .Status = r.Text(9),
                    .ScenarioCreationTime = r.Text(10),
                    .BpmnProcess = r.NullableText(11)};
}

// Turns an empty string into an absent value, so that Insert stores NULL and the full DTO leaves
// the time limit out instead of giving "".
std::optional<std::string> Present(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// Copies the scenario as it stands. ID and CreationTime keep their defaults, since Insert fills
// them in.
VersionRow BuildRow(const ScenarioEntity& s, std::string version_name) {
  return VersionRow{.ScenarioID = s.ID,
                    .ScenarioName = s.Name,
                    .VersionName = std::move(version_name),
                    .VersionHash = store::migrate::BpmnSchemaVersionHash(s.BpmnProcess),
                    .Timeout = s.Timeout,
                    .AuthorID = s.AuthorID,
                    .UserID = s.UserID,
                    .Status = s.Status,
                    .ScenarioCreationTime = HistoryTime(s.CreationDate),
                    .BpmnProcess = s.BpmnProcess};
}

// Needs the scenario as well as the row, because whether a version is the active one is known only
// from the scenario's VersionID.
api::ScenarioVersionDto DtoOf(const VersionRow& row, const ScenarioEntity& s) {
  api::ScenarioVersionDto d;
  d.actual = s.VersionID && *s.VersionID == row.ID;
  auto created = json::Time::Parse(TrimSpace(row.CreationTime));
  // Creation text that can't be parsed shows the current time instead of failing the whole list.
  d.created = created ? *created : json::Time::Now();
  d.id = row.ID;
  d.name = row.ScenarioName;
  // The time limit is shown only while the scenario has an active version; otherwise it is blank
  // for every row, whatever the row holds.
  d.timeout = s.VersionID ? row.Timeout.value_or("") : std::string();
  d.version = row.VersionHash;
  return d;
}

// The version matches the scenario: the same graph, time limit and name.
bool Same(const VersionRow& row, const ScenarioEntity& s, const std::string& hash) {
  // A row stored without a hash is compared by hashing its graph now.
  const std::string row_hash =
      row.VersionHash.empty() ? store::migrate::BpmnSchemaVersionHash(row.BpmnProcess) : row.VersionHash;
  // An absent time limit equals an empty one, because Insert stores both as NULL. The scenario
  // name is compared untrimmed, as BuildRow stores it, so a change in spaces alone counts as a
  // difference.
  return row_hash == hash && row.Timeout.value_or("") == s.Timeout.value_or("") && row.ScenarioName == s.Name;
}

}  // namespace

// ---- rows ----------------------------------------------------------------------

Status VersionRepository::Insert(const Context& ctx, VersionRow& row) const {
  if (!db_) return Fail(std::string("scenario version repository is not configured"));
  // A hash or creation time the caller already set is kept, and whatever is filled in here is
  // visible to the caller through row.
  if (row.VersionHash.empty()) row.VersionHash = store::migrate::BpmnSchemaVersionHash(row.BpmnProcess);
  if (row.CreationTime.empty()) row.CreationTime = HistoryTime(json::Time::Now());
  ZEVU_ASSIGN_OR_RETURN(
      store::ExecResult r,
      db_.Exec(ctx,
               "INSERT INTO scenario_versions (scenario_id, scenario_name, version_name, version_hash, creation_time, "
               "timeout, author_id, user_id, status, scenario_creation_time, bpmn_process) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {row.ScenarioID, row.ScenarioName, row.VersionName, row.VersionHash, row.CreationTime,
                Present(row.Timeout), row.AuthorID, row.UserID, row.Status, row.ScenarioCreationTime,
                Present(row.BpmnProcess)}));
  // Callers need this id to make the row the scenario's active version, or to delete it if their
  // next step fails.
  row.ID = r.last_insert_id;
  return {};
}

Result<std::vector<VersionRow>> VersionRepository::ListByScenarioID(const Context& ctx,
                                                                    std::int64_t scenario_id) const {
  if (!db_) return Fail(std::string("scenario version repository is not configured"));
  // SaveWithSnapshot depends on this order: it takes the oldest versions from the end of the list.
  ZEVU_ASSIGN_OR_RETURN(store::Rows rows,
                        db_.Query(ctx,
                                  "SELECT " + std::string(kVersionColumns) +
                                      " FROM scenario_versions WHERE scenario_id = ? ORDER BY id DESC",
                                  {scenario_id}));
  std::vector<VersionRow> out;
  out.reserve(rows.size());
  for (const store::Row& r : rows) out.push_back(VersionRowOf(r));
  return out;
}

Result<std::optional<VersionRow>> VersionRepository::Get(const Context& ctx, std::int64_t scenario_id,
                                                         std::int64_t id) const {
  if (!db_) return Fail(std::string("scenario version repository is not configured"));
  // Matching on both ids means a version of another scenario is reported as absent, even when its
  // own id exists.
  ZEVU_ASSIGN_OR_RETURN(
      auto row, db_.QueryRow(ctx, "SELECT " + std::string(kVersionColumns) + " FROM scenario_versions WHERE id = ? AND scenario_id = ?",
                             {id, scenario_id}));
  if (!row) return std::optional<VersionRow>();
  return std::optional<VersionRow>(VersionRowOf(*row));
}

Status VersionRepository::Delete(const Context& ctx, std::int64_t scenario_id, std::int64_t id) const {
  if (!db_) return Fail(std::string("scenario version repository is not configured"));
  ZEVU_ASSIGN_OR_RETURN(store::ExecResult r,
                        db_.Exec(ctx, "DELETE FROM scenario_versions WHERE id = ? AND scenario_id = ?", {id, scenario_id}));
  // DELETE succeeds in SQL even when nothing matches, so the affected row count is what tells a
  // missing version from a removed one.
  if (r.rows_affected == 0) return Fail(store::NotFound("sql: no rows in result set"));
  return {};
}

// ---- the service -----------------------------------------------------------------

Result<ScenarioEntity> VersionService::Mine(const Context& ctx, std::int64_t scenario_id) const {
  // The user is resolved first, so a failure there is reported ahead of missing version storage. A
  // scenario that belongs to someone else gives the same not-found error as one that doesn't
  // exist.
  ZEVU_ASSIGN_OR_RETURN(core::user::UserEntity user, deps_.users->GetUser(ctx));
  if (!deps_.db) return Fail(kErrVersionStorageNotConfigured);
  ZEVU_ASSIGN_OR_RETURN(auto s, deps_.scenarios.FindScenarioByIDAndUserID(ctx, scenario_id, user.ID));
  if (!s) return Fail(kErrScenarioNotFound);
  return *s;
}

Result<VersionRow> VersionService::VersionOf(const Context& ctx, std::int64_t scenario_id,
                                             std::int64_t version_id) const {
  ZEVU_ASSIGN_OR_RETURN(auto row, rows_.Get(ctx, scenario_id, version_id));
  if (!row) return Fail(kErrVersionNotFound);
  return *row;
}

Result<api::ScenarioVersionsResponseDto> VersionService::GetScenarioVersions(
    const Context& ctx, std::int64_t scenario_id, std::optional<std::int64_t> page,
    std::optional<std::int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Mine(ctx, scenario_id));
  ZEVU_ASSIGN_OR_RETURN(std::vector<VersionRow> rows, rows_.ListByScenarioID(ctx, scenario_id));
  // Missing or below-1 values fall back to the defaults instead of failing: per_page 0 gives 20
  // and page -3 gives 1.
  const std::int64_t size = per_page && *per_page >= 1 ? *per_page : 20;
  const std::int64_t p = page && *page >= 1 ? *page : 1;
  const duration::PageRange r = duration::WindowOf(rows.size(), p, size);
  // A scenario with no versions still reports at least one page, with an empty list instead of an
  // absent one.
  api::ScenarioVersionsResponseDto out{.name = s.Name,
                                       .pageCount = std::max<std::int64_t>(1, r.pages),
                                       .versions = std::vector<api::ScenarioVersionDto>{}};
  for (std::size_t i = r.first; i < r.end; ++i) out.versions->push_back(DtoOf(rows[i], s));
  return out;
}

Result<api::ScenarioVersionFullDto> VersionService::GetScenarioVersion(const Context& ctx, std::int64_t scenario_id,
                                                                       std::int64_t version_id) const {
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Mine(ctx, scenario_id));
  ZEVU_ASSIGN_OR_RETURN(VersionRow row, VersionOf(ctx, scenario_id, version_id));
  api::ScenarioVersionFullDto d;
  d.actual = s.VersionID && *s.VersionID == row.ID;
  d.id = row.ID;
  // This is the version's own name, whereas the name in the list entries from DtoOf is the
  // scenario's.
  d.name = row.VersionName;
  d.scenarioId = row.ScenarioID;
  d.scenarioName = row.ScenarioName;
  d.scenarioTimeout = Present(row.Timeout);
  // A version without a graph is returned with no schema; a graph that is present but doesn't
  // decode fails the call.
  if (row.BpmnProcess && !row.BpmnProcess->empty()) {
    api::BpmnProcessDto graph;
    ZEVU_RETURN_IF_ERROR(json::Decode(*row.BpmnProcess, graph));
    d.schema = std::move(graph);
  }
  d.version = row.VersionHash;
  return d;
}

Status VersionService::CreateVersion(const Context& ctx, std::int64_t scenario_id, std::string_view name) const {
  const std::string trimmed = TrimSpace(name);
  // A name of spaces only is refused before any lookup.
  if (trimmed.empty()) return Fail(kErrValidation);
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Mine(ctx, scenario_id));
  ZEVU_ASSIGN_OR_RETURN(std::vector<VersionRow> rows, rows_.ListByScenarioID(ctx, scenario_id));
  // With MaxVersions 3, two existing rows pass (3 < 3 is false) and three fail (3 < 4). Nothing is
  // evicted here, so the user has to delete a version first.
  if (s.MaxVersions < static_cast<std::int64_t>(rows.size()) + 1) return Fail(kErrTooManyVersions);
  VersionRow row = BuildRow(s, trimmed);
  ZEVU_RETURN_IF_ERROR(rows_.Insert(ctx, row));
  // The scenario can only name the version once the insert has given it an id. If this update
  // fails, the row is removed again and the update's error is returned.
  s.VersionID = row.ID;
  if (Status st = deps_.scenarios.UpdateScenario(ctx, s); !st) {
    (void)rows_.Delete(ctx, scenario_id, row.ID);  // not left behind as a version nothing names
    return st;
  }
  return {};
}

// Overwrites the scenario's working state with the version's copy. No version is taken of the
// state being replaced, so edits not yet saved as a version are lost. The owner and the version
// limit stay those of the scenario.
Status VersionService::ChangeVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const {
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Mine(ctx, scenario_id));
  ZEVU_ASSIGN_OR_RETURN(VersionRow row, VersionOf(ctx, scenario_id, version_id));
  s.Name = row.ScenarioName;
  s.AuthorID = row.AuthorID;
  s.Timeout = row.Timeout;
  // The status saved in the row is not restored: the scenario goes back to the created state and
  // counts as not validated, whatever it was when the version was taken.
  s.Status = std::string(kStatusCreated);
  s.Validated = false;
  s.BpmnProcess = row.BpmnProcess;
  // If the saved creation date can't be parsed, the scenario keeps its own; both branches pass the
  // date through ToSys and FromSys.
  if (auto created = json::Time::Parse(TrimSpace(row.ScenarioCreationTime))) {
    s.CreationDate = json::Time::FromSys(created->ToSys());
  } else {
    s.CreationDate = json::Time::FromSys(s.CreationDate.ToSys());
  }
  s.VersionID = row.ID;
  return deps_.scenarios.UpdateScenarioFromVersionSnapshot(ctx, s);
}

Status VersionService::DeleteVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const {
  ZEVU_ASSIGN_OR_RETURN(ScenarioEntity s, Mine(ctx, scenario_id));
  ZEVU_ASSIGN_OR_RETURN(VersionRow row, VersionOf(ctx, scenario_id, version_id));
  // The active version can't be deleted, as the scenario would then name a row that is gone.
  // Another version has to be made active first.
  if (s.VersionID && *s.VersionID == row.ID) return Fail(kErrActiveVersion);
  return rows_.Delete(ctx, scenario_id, version_id);
}

Result<std::optional<api::ScenarioVersionDto>> VersionService::CurrentVersion(const Context& ctx,
                                                                              const ScenarioEntity& s) const {
  // No storage, no active version and an active id whose row is missing all give an empty result,
  // not an error; only a failing query does that.
  if (!deps_.db || !s.VersionID) return std::optional<api::ScenarioVersionDto>();
  ZEVU_ASSIGN_OR_RETURN(auto row, rows_.Get(ctx, s.ID, *s.VersionID));
  if (!row) return std::optional<api::ScenarioVersionDto>();
  return std::optional<api::ScenarioVersionDto>(DtoOf(*row, s));
}

// Plans evictions, takes a version if the scenario differs from its active one, calls write, then
// carries out the evictions. The scenario passed in is changed along the way: on success its
// VersionID names the active version, and when the insert or the write fails it is put back as it
// was.
Status VersionService::SaveWithSnapshot(const Context& ctx, ScenarioEntity& s, bool evict, const Write& write) const {
  if (!deps_.db) return Fail(kErrVersionStorageNotConfigured);
  // Room for one more, by the limit stored with the scenario.
  ZEVU_ASSIGN_OR_RETURN(auto stored, deps_.scenarios.FindScenarioByID(ctx, s.ID));
  if (!stored) return Fail(kErrValidation);
  ZEVU_ASSIGN_OR_RETURN(std::vector<VersionRow> rows, rows_.ListByScenarioID(ctx, s.ID));
  const auto n = static_cast<std::int64_t>(rows.size());
  const std::int64_t limit = stored->MaxVersions;
  const bool room = limit >= n + 1;
  if (!room && !evict) return Fail(kErrTooManyVersions);
  // The oldest go until one more fits; a limit below 1 never fits, so all go.
  const std::int64_t over = room ? 0 : (limit >= 1 ? n + 1 - limit : n);
  std::vector<std::int64_t> evicted;
  // Copied before the loop below, which may clear VersionID, so that a restore brings that back
  // too.
  const ScenarioEntity before = s;
  for (std::int64_t i = 0; i < over; ++i) {
    // The list is newest first, so this walks from its end. With limit 3 and 5 rows, over is 5 + 1
    // - 3 = 3: indexes 4, 3 and 2 are marked, and the two left plus the new one make 3.
    const VersionRow& oldest = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
    evicted.push_back(oldest.ID);
    // With its active version marked for eviction, the scenario has nothing to compare with below,
    // so a new version is taken even if nothing changed.
    if (s.VersionID && *s.VersionID == oldest.ID) s.VersionID.reset();
  }

  const std::string hash = store::migrate::BpmnSchemaVersionHash(s.BpmnProcess);
  std::optional<std::int64_t> taken;
  std::optional<VersionRow> active;
  if (s.VersionID) {
    // The id may name a row that no longer exists; active then stays empty and a new version is
    // taken.
    ZEVU_ASSIGN_OR_RETURN(active, rows_.Get(ctx, s.ID, *s.VersionID));
  }
  if (active && Same(*active, s, hash)) {
    deps_.logger.Info("New version is the same as the current version",
                      {log::F("scenarioId", s.ID), log::F("versionId", active->ID), log::F("versionHash", hash)});
  } else {
    const std::string name = TrimSpace(s.Name);
    // The version is named after the trimmed scenario name, or "snapshot" when that is blank; the
    // row's ScenarioName keeps the untrimmed text.
    VersionRow row = BuildRow(s, name.empty() ? std::string("snapshot") : name);
    if (Status st = rows_.Insert(ctx, row); !st) {
      s = before;
      return st;
    }
    taken = row.ID;
    s.VersionID = row.ID;
  }
  // The scenario handed to write already carries the new VersionID, so the caller's write stores
  // it together with the other changes.
  if (Status st = write(s); !st) {
    // Set only when this call inserted a row, so a failed write of an unchanged scenario doesn't
    // delete the active version it was already using.
    if (taken) (void)rows_.Delete(ctx, s.ID, *taken);
    s = before;
    return st;
  }
  // The scenario is already saved at this point, so a failed delete is logged and the save still
  // succeeds. The leftover row is counted again by the next save with eviction, which marks it
  // once more.
  for (std::int64_t id : evicted) {
    if (Status st = rows_.Delete(ctx, s.ID, id); !st) {
      deps_.logger.Warn("delete oldest scenario version", {log::F("scenarioId", s.ID), log::Err(st.error())});
      continue;
    }
    deps_.logger.Info("Oldest version deleted to free up space for a new one",
                      {log::F("scenarioId", s.ID), log::F("deletedVersionId", id)});
  }
  return {};
}

}  // namespace zevu::workflow::scenarios
