// What a scenario run records outside itself, as the run activity needs
// it: the stored scenario it runs (main store), its row of the run history
// (workflow store) and the status notices for the users. The
// implementations over the stores live in libs/workflow/scenarios; tests
// give fakes.
//
// All are called from the run's tasks, many runs at once; implementations
// guard their own state. Their failures are logged by the run and never
// end it, apart from reading the scenario and inserting the run's row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/store/db.h"
#include "libs/workflow/engine/state.h"

namespace zevu::workflow::engine {

// Run states of the history (ScenarioLaunchState).
struct RunState {
  static constexpr std::string_view kStarted = "STARTED";
  static constexpr std::string_view kDone = "DONE";
  static constexpr std::string_view kError = "ERROR";
  static constexpr std::string_view kCanceled = "CANCELED";
  static constexpr std::string_view kTerminated = "TERMINATED";
};

// Scenario statuses a run writes (ScenarioStatus).
struct ScenarioStatus {
  static constexpr std::string_view kCreated = "CREATED";
  static constexpr std::string_view kRunning = "RUNNING";
  static constexpr std::string_view kDone = "DONE";
  static constexpr std::string_view kError = "ERROR";
  static constexpr std::string_view kCanceled = "CANCELED";
};

// What a run reads of a stored scenario.
struct ScenarioRecord {
  std::int64_t id = 0;
  std::string name{};
  std::optional<std::string> timeout{};       // ISO-8601 duration
  std::string status{};                       // as stored ("" when empty)
  std::optional<std::string> bpmn_process{};  // the graph as JSON text
  std::int64_t user_id = 0;                   // the owner
};

class ScenarioRecords {
 public:
  virtual ~ScenarioRecords() = default;
  // The scenario of any owner; none when there is no such scenario.
  virtual Result<std::optional<ScenarioRecord>> Get(const Context& ctx, std::int64_t id) const = 0;
  // Writes the scenario's status alone: what a user saves meanwhile stays.
  virtual Status SetStatus(const Context& ctx, std::int64_t id, std::string_view status) const = 0;
  // SetStatus as a statement of a write of the scenarios' store, for a
  // notifier that stores its notices there (StatusNotifier); none when the
  // records cannot give one.
  virtual store::DB::WriteFn StatusWrite(std::int64_t, std::string_view) const { return nullptr; }
};

// One row of the run history.
struct RunRow {
  std::int64_t id = 0;
  std::int64_t scenario_id = 0;
  std::string state;
  std::string start_time;
};

class RunHistory {
 public:
  virtual ~RunHistory() = default;
  // Inserts the run's STARTED row ("SCHEDULE" or "USER") and returns its
  // id. When `first` is given it is called with that id, and the snapshot
  // it returns (if any) is saved in the same transaction: a run never
  // exists without its first snapshot.
  // `also`, when given, runs in the same transaction too (what the run's
  // owner records with the run's beginning: its durable instance's begun
  // mark).
  using FirstSnapshot = std::function<std::optional<Snapshot>(std::int64_t run_id)>;
  using AlsoInWrite = std::function<Status(store::Tx& tx)>;
  virtual Result<std::int64_t> InsertStart(const Context& ctx, std::int64_t scenario_id, std::string_view name,
                                           bool scheduled, const FirstSnapshot& first,
                                           const AlsoInWrite& also = {}) const = 0;
  // Sets the run's final state, end time and duration; with
  // `drop_snapshot` the run's snapshot is deleted in the same transaction
  // (a run that ended DONE cannot be resumed). The history keeps the
  // snapshots beside its rows: a run's first snapshot and its deletion at
  // the end go with the run's rows. `also`, when given, runs in the same
  // transaction (what the run's owner records with the run's end: its
  // durable instance's end).
  virtual Status Complete(const Context& ctx, std::int64_t run_id, std::string_view state, bool drop_snapshot,
                          const AlsoInWrite& also = {}) const = 0;
  // The scenario's latest run (by start time, then id), or none.
  virtual Result<std::optional<RunRow>> Latest(const Context& ctx, std::int64_t scenario_id) const = 0;
};

// The users' notices of a scenario's status change (and the live push).
class StatusNotifier {
 public:
  virtual ~StatusNotifier() = default;
  virtual void ScenarioStatusChanged(std::int64_t scenario_id, const std::string& name, std::string_view status,
                                     const std::string& previous, const std::string& error) const = 0;
  // Whether the notices are stored in the scenarios' store, so that the
  // status itself can be written with them (ScenarioStatusWritten).
  virtual bool StoresWithScenarios() const { return false; }
  // ScenarioStatusChanged with `status_write` (the scenario's new status)
  // written in the same write as the notices, or alone when none are
  // stored, before the change is pushed; its outcome. Only where
  // StoresWithScenarios().
  virtual Status ScenarioStatusWritten(std::int64_t scenario_id, const std::string& name, std::string_view status,
                                       const std::string& previous, const std::string& error,
                                       const store::DB::WriteFn& status_write) const {
    (void)status_write;
    ScenarioStatusChanged(scenario_id, name, status, previous, error);
    return Fail("the notices are not stored with the scenarios");
  }
};

}  // namespace zevu::workflow::engine
