// Saved versions of scenarios in the workflow store (table
// scenario_versions): a copy of what a scenario row held at one moment
// (name, time limit, author, owner, status, creation date, graph),
// known by the MD5 of its graph text. The scenario row names its active
// version (version_id) and how many it keeps (max_version).
//
//   VersionService v({.scenarios = Repository(main_db), .users = users, .db = workflow_db, .logger = logger});
//   ZEVU_RETURN_IF_ERROR(v.CreateVersion(ctx, id, "before the release"));
//
// A save takes a version unless the saved scenario equals its active one
// (same graph hash, time limit and name); a named version is always
// taken; either becomes the active one. At the limit a save with eviction
// drops the oldest versions (the active one among them clears the
// scenario's), one without it, and a named version, fail with
// kErrTooManyVersions. Errors are those of services.h; no state: safe from
// any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/core/user/service.h"
#include "libs/store/db.h"
#include "libs/workflow/scenarios/repository.h"
#include "libs/workflow/scenarios/services.h"

namespace zevu::workflow::scenarios {

// One scenario_versions row.
struct VersionRow {
  std::int64_t ID = 0;
  std::int64_t ScenarioID = 0;
  std::string ScenarioName{};  // as stored in the scenario, untrimmed
  std::string VersionName{};
  std::string VersionHash{};
  std::string CreationTime{};  // set on insert when empty
  std::optional<std::string> Timeout{};
  std::int64_t AuthorID = 0;
  std::int64_t UserID = 0;
  std::string Status{};
  std::string ScenarioCreationTime{};
  std::optional<std::string> BpmnProcess{};
};

class VersionRepository {
 public:
  explicit VersionRepository(store::DB db) : db_(std::move(db)) {}
  // Sets row.ID (and the hash and creation time when empty).
  Status Insert(const Context& ctx, VersionRow& row) const;
  // Newest first.
  Result<std::vector<VersionRow>> ListByScenarioID(const Context& ctx, std::int64_t scenario_id) const;
  Result<std::optional<VersionRow>> Get(const Context& ctx, std::int64_t scenario_id, std::int64_t id) const;
  // store::kErrNotFound when no row went.
  Status Delete(const Context& ctx, std::int64_t scenario_id, std::int64_t id) const;

 private:
  store::DB db_;
};

class VersionService final : public Versions {
 public:
  struct Deps {
    Repository scenarios;
    std::shared_ptr<const core::user::Service> users;
    store::DB db{};  // the workflow store; empty: not configured
    log::Logger logger{};
  };
  explicit VersionService(Deps deps) : deps_(std::move(deps)), rows_(deps_.db) {}

  Result<api::ScenarioVersionsResponseDto> GetScenarioVersions(const Context& ctx, std::int64_t scenario_id,
                                                               std::optional<std::int64_t> page,
                                                               std::optional<std::int64_t> per_page) const override;
  Result<api::ScenarioVersionFullDto> GetScenarioVersion(const Context& ctx, std::int64_t scenario_id,
                                                         std::int64_t version_id) const override;
  Status CreateVersion(const Context& ctx, std::int64_t scenario_id, std::string_view name) const override;
  Status ChangeVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const override;
  Status DeleteVersion(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const override;
  Result<std::optional<api::ScenarioVersionDto>> CurrentVersion(const Context& ctx,
                                                                const ScenarioEntity& scenario) const override;
  // The new version is inserted before `write`, and the evicted ones are
  // deleted only after it succeeded: a failed write leaves the versions as
  // they were.
  Status SaveWithSnapshot(const Context& ctx, ScenarioEntity& scenario, bool evict,
                          const Write& write) const override;

 private:
  // The caller's scenario and, when `version_id` is given, its version.
  Result<ScenarioEntity> Mine(const Context& ctx, std::int64_t scenario_id) const;
  Result<VersionRow> VersionOf(const Context& ctx, std::int64_t scenario_id, std::int64_t version_id) const;

  Deps deps_;
  VersionRepository rows_;
};

}  // namespace zevu::workflow::scenarios
