// Evolution steps: each brings one part of a store of earlier shape to the
// current shape. Every step probes first and changes the store only where it
// differs from the target, so it may run at every start (steps that leave
// something out say so through the logger they are given); a step whose
// statements belong together runs them in one transaction, so a step that
// stops half-way leaves the store as it found it and runs again next start.
#pragma once

#include <string_view>

#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"

namespace zevu::store::migrate {

Status EnsureScenarioVersionIDColumn(const DB& db);
Status EnsureScenarioMaxVersionColumn(const DB& db);
Status EnsureScenarioStartVariablesColumn(const DB& db);
// kind, run_count, last_fire_at, pending_fire_at and the index
// idx_scenario_schedules_enabled.
Status EnsureScenarioScheduleColumns(const DB& db);
// The table scenario_versions with its index and version_hash column, and a
// hash for every version that lacks one. Also run on the workflow store.
Status EnsureScenarioVersionsSchema(const DB& db);
// created -> created_at and updated -> updated_at on the audited tables.
Status EnsureCoreTimestampColumnsMigrated(const DB& db, const log::Logger& logger);
Status EnsureRequestsParamsColumn(const DB& db);
Status EnsureUserHttpCollectionsColumnSQLite(const DB& db);
Status EnsureUserHttpCollectionsUniquePair(const DB& db, const log::Logger& logger);
Status EnsureUserTemplatesColumnSQLite(const DB& db);
Status EnsureUserTemplatesUniquePair(const DB& db, const log::Logger& logger);
Status EnsureHttpFoldersPathColumnSQLite(const DB& db);
Status EnsureHttpRequestsAuthColumnSQLite(const DB& db);
Status EnsureHttpResponsesRequestAuthColumnSQLite(const DB& db);

// The copies of the earlier HTTP-only request and response rows into
// requests and responses (legacy_copy.cc).
Status EnsureHTTPRequestsMigrated(const DB& db, const log::Logger& logger);
Status EnsureHTTPResponsesMigrated(const DB& db, const log::Logger& logger);
// The statement that makes legacy_copies, the copies' bookkeeping, where it
// is missing.
std::string_view LegacyCopiesTable();

// Every step above in its order; the first failure stops the chain.
Status RunEvolutionSteps(const DB& db, const log::Logger& logger);

// The tables the steps above make where they are missing (scenario_versions
// with its index, legacy_copies), made in `tx`: a new store gets them in the
// transaction that makes its other tables, and then has nothing to evolve.
Status CreateEvolvedTables(Tx& tx);

}  // namespace zevu::store::migrate
