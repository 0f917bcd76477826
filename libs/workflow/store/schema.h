// The workflow store's schema, whole: every table of the second SQLite
// file (the run history, the runs' snapshots, the daily run counts, the
// scenario versions, the durable layer's instances and activities), made
// and brought up to date in one place by numbered evolution steps.
//
//   if (Status s = workflow_store::Migrate(workflow_db); !s) return Fail(Wrap("workflow history migrate", s.error()));
//
// Each step probes the store first and changes it only where it differs
// from the shape the step makes, so the whole list runs at every start and
// on every store users already have: a fresh file, a store of any earlier
// shape, one that a start cut short left half made. A step whose
// statements belong together runs them in one transaction. The stored
// user_version is not used and stays as it is. Steps are added at the end
// with the next number and never changed once released.
//
//   1  the run history: scenario_runs_history (the older
//      scenario_launch_history renamed to it) and its indexes
//   2  the runs' snapshots: scenario_run_metadata (run_state.h)
//   3  the daily run counts: scenario_runs_daily and its triggers, filled
//      from the runs a store had before them
//   4  the scenario versions: scenario_versions (the step the main store
//      shares)
//   5  the durable layer: durable_instances and durable_activities
//   6  durable_instances.restart_unbegun: an instance whose activity had
//      not begun when the process ended runs at the next start
//   7  durable_instances.origin: what a start stands for (a schedule's
//      firing), one instance per origin
//
// Safe to call from any thread; the store's single connection orders it
// with everything else.
#pragma once

#include <span>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/store/db.h"

namespace zevu::workflow::workflow_store {

struct Step {
  int number;
  std::string_view name;
  Status (*run)(const zevu::store::DB& db);
};

// The steps in their order.
std::span<const Step> Steps();

// Runs every step in order; the first failure stops it, with the step's
// own text ("rename scenario_launch_history: …", "scenario_versions
// schema: …", the store's error). Nothing for an empty handle.
Status Migrate(const zevu::store::DB& db);

}  // namespace zevu::workflow::workflow_store
