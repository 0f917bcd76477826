// A small durable-workflow layer of our own over the workflow store: what
// the scenario engine needs and nothing more.
//
//   auto orch = *durable::Orchestrator::Open(workflow_db, {.logger = logger});
//   orch->RegisterActivity("RunScenario", [&](const Context& c, std::string_view in) { ... });
//   orch->RegisterWorkflow("ScenarioWorkflow", [](durable::WorkflowContext& wf, std::string_view in) {
//     return wf.ExecuteActivity("RunScenario", {.retry = {.max_attempts = 1}}, in);
//   });
//   tasks.Start("workflow worker", [orch](const Context& c) { (void)orch->Run(c); });
//   Result<durable::Instance> h = orch->CreateInstance(ctx, "scenario-12", "ScenarioWorkflow", input);
//   orch->CancelInstance(ctx, *h);
//
// Instances. An instance is one execution of a registered workflow with
// one argument (text), created under an id the caller chooses. While an
// instance is active (pending or running) its id is taken: a second
// CreateInstance with that id fails with kErrInstanceActive. Once it has
// ended (completed, failed, cancelled or abandoned) the id is free again,
// and the rows of every execution stay in the store (the handle names one
// execution).
//
// Durability. Instances and their activities are rows of the tables
// durable_instances and durable_activities in the workflow store, beside
// the run history. Nothing that began is replayed: instances that an
// earlier process left active are abandoned when the store is opened
// (Open), so their ids are free and nothing runs them again. Whoever owns
// the work decides how it continues (the scenario engine resumes a run
// from its snapshot when a user asks for it). The one exception is an
// instance of a workflow registered with `restart_unbegun` whose activity
// had not written its begin mark (BeginMark): it did nothing yet, so Open
// makes it pending again and the worker runs it, once (a created instance
// is never lost to the end of the process). Likewise, when the worker
// stops, the instances still running see their context end with
// kErrWorkerStopped; those that then fail are recorded as abandoned, not
// as failed.
//
// The worker (Run) claims pending instances of its queue in creation order
// and runs each on a task of a pool of its own (at most
// Options::max_running at once; a task idle for a while ends), and returns
// once its context has ended and every instance it claimed has returned.
// An instance of an asynchronous workflow (RegisterAsyncWorkflow) takes no
// task: its activity is started and reports its own end. While the worker
// runs with room and no pending instance of its queue waits, such an
// instance is claimed in its own creation (written running, its activity
// started by CreateInstance) rather than in a second write by the worker;
// otherwise it waits, pending, its turn in creation order. A task that
// cannot be started fails its one instance (recorded as failed, with the
// reason); the worker goes on. One worker per store.
//
// Writes. The rows go through the store's group commit (store::DB::Write):
// each write is committed before the call that made it goes on, sharing a
// commit with the writes of other instances made meanwhile. An activity's
// row is written once its outcome is known, with the instance's next
// write (the next activity's, or the instance's end): while it runs, its
// instance's row says RUNNING, and a process that dies meanwhile leaves
// that row for the next Open to abandon.
//
// Ending from inside an activity. An activity that tells others of its
// outcome before it returns (a status it reports) may first record it as
// its instance's end (EndInstance): whoever it told then finds the
// instance ended and its id free.
//
// Threads. Every member may be called from any thread. Workflow and
// activity functions run on the worker's tasks and must return once their
// context ends. Statements go through the store's single connection, each
// bounded by the caller's context; the rows that record an instance's end
// are written with a context of their own, so a cancelled instance still
// records it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/base/thread_annotations.h"
#include "libs/common/log/log.h"
#include "libs/store/db.h"

namespace zevu::workflow::durable {

// An active instance holds the id (CreateInstance).
inline constexpr Sentinel kErrInstanceActive{"workflow instance is still active"};
// The reason a running instance's context ends with when the worker stops.
inline constexpr Sentinel kErrWorkerStopped{"workflow worker stopped"};
inline constexpr Sentinel kErrNotRegistered{"not registered"};
inline constexpr Sentinel kErrInstanceNotFound{"workflow instance not found"};
// An activity asked of an instance whose end has been recorded.
inline constexpr Sentinel kErrInstanceEnded{"workflow instance has ended"};

struct RetryOptions {
  // Attempts in all; 0 and 1 both mean one attempt, no retry.
  int max_attempts = 1;
  // Wait before the first retry, multiplied by `backoff` (when above 1)
  // for each later one, at most `max_interval` (when set).
  std::chrono::milliseconds first_interval{0};
  std::chrono::milliseconds max_interval{0};
  double backoff = 0;
  // No retry starts later than this after the first attempt (0: no limit).
  std::chrono::milliseconds retry_timeout{0};
};

struct ActivityOptions {
  std::string queue = "default";  // recorded; activities run on the instance's task
  RetryOptions retry{};
};

// The handle of one execution of an instance.
struct Instance {
  std::string id;
  std::int64_t execution = 0;  // the row of durable_instances
  friend bool operator==(const Instance&, const Instance&) = default;
};

enum class State { kPending, kRunning, kCompleted, kFailed, kCanceled, kAbandoned };
std::string_view StateText(State s);  // "PENDING", …, "ABANDONED"

struct InstanceStatus {
  State state = State::kPending;
  std::optional<std::string> result;
  std::optional<std::string> error;
  bool Ended() const { return state != State::kPending && state != State::kRunning; }
};

class Orchestrator;

namespace detail {
// An activity that has run, written with its instance's next write.
struct ActivityRow {
  int seq = 0;
  std::string name, queue, state;
  int attempt = 1, max_attempts = 1;
  std::optional<std::string> result, error;
  std::string scheduled_at, completed_at;
};
struct ActivityEnding;
}  // namespace detail

// From inside an activity, with its context (or one made from it): records
// `outcome` as the activity's outcome and its instance's end, in one write,
// now rather than once the workflow function returns. For a workflow whose
// last activity this is and whose result is the activity's. The instance's
// records then stay as written: what the activity and the workflow
// function return changes nothing, no retry follows, and a further
// ExecuteActivity fails with kErrInstanceEnded. An instance cancelled
// meanwhile stays cancelled. Outside an activity of this layer, once the
// activity has returned, or called a second time, it does nothing.
// Failures: the store's (logged too); the end is then written as usual,
// once the workflow function returns.
Status EndInstance(const Context& ctx, const Result<std::string>& outcome);

// EndInstance inside the caller's own store write: `write` records the
// activity's outcome and the instance's end in the caller's transaction
// (null outside an activity of this layer, once the activity has returned
// or its end is written); the caller then calls `written` with whether
// that write was committed. Until then the end counts as not written: a
// write that failed leaves it to EndInstance, or to the activity's return.
struct EndWrite {
  std::function<Status(store::Tx& tx)> write;
  std::function<void(bool committed)> written;
};
EndWrite EndInstanceInWrite(const Context& ctx, const Result<std::string>& outcome);

// From inside an activity, with its context (or one made from it): the
// statement that records, in the caller's own transaction, that the
// activity has begun its work (see Durability above). Null outside an
// activity of this layer.
std::function<Status(store::Tx& tx)> BeginMark(const Context& ctx);

// What a workflow function is given.
class WorkflowContext {
 public:
  // Ends when the instance is cancelled (kErrCanceled) or the worker stops
  // (kErrWorkerStopped); carries the values of the worker's context.
  const Context& ctx() const { return ctx_; }
  const Instance& instance() const { return instance_; }

  // Runs the registered activity `name` with `input` on this task, with up
  // to opts.retry.max_attempts attempts, recording each in the store, and
  // returns its result or its last error. An unknown name fails with an
  // error wrapping kErrNotRegistered.
  Result<std::string> ExecuteActivity(std::string_view name, const ActivityOptions& opts, std::string_view input);

 private:
  friend class Orchestrator;
  using ActivityRow = detail::ActivityRow;
  static Status WriteActivity(store::Tx& tx, std::int64_t instance, const std::optional<ActivityRow>& row);
  WorkflowContext(Orchestrator* o, Context ctx, Instance instance)
      : orch_(o), ctx_(std::move(ctx)), instance_(std::move(instance)) {}
  Orchestrator* orch_;
  Context ctx_;
  Instance instance_;
  int next_seq_ = 0;
  std::optional<ActivityRow> ran_;  // not written yet
  bool ended_ = false;              // the end written by EndInstance
};

using WorkflowFn = std::function<Result<std::string>(WorkflowContext& wf, std::string_view input)>;
using ActivityFn = std::function<Result<std::string>(const Context& ctx, std::string_view input)>;
// An activity that holds no thread while it runs: it begins, returns soon,
// and calls `done` once, from any thread, with its outcome (`done` writes
// the instance's end to the store).
using AsyncActivityFn = std::function<void(const Context& ctx, std::string_view input,
                                           std::function<void(Result<std::string>)> done)>;

struct WorkflowOptions {
  // An instance whose activity had not begun (BeginMark) when the process
  // ended runs at the next Open instead of being abandoned.
  bool restart_unbegun = false;
};

class Orchestrator {
 public:
  struct Options {
    std::string queue = "default";   // the worker's queue
    std::size_t max_running = 1024;  // instances run at once
    // A pool task idle this long ends, unless it is one of the few kept.
    std::chrono::milliseconds pool_idle{30000};
    // How often the worker looks for instances it was not told of.
    std::chrono::milliseconds poll_interval{1000};
    // Ended instances older than this are deleted when the store is
    // opened (0: kept for ever).
    std::chrono::hours retention{24 * 30};
    std::optional<log::Logger> logger{};
  };

  // Makes the tables when missing, deletes ended instances past the
  // retention and abandons the instances an earlier process left active
  // (logged, with their ids, as "workflow instances left active by an
  // earlier process abandoned").
  static Result<std::shared_ptr<Orchestrator>> Open(store::DB db, Options opts);

  // Register before the worker runs; a name taken fails.
  Status RegisterWorkflow(std::string name, WorkflowFn fn, WorkflowOptions opts = {});
  Status RegisterActivity(std::string name, ActivityFn fn);
  // A workflow of the one asynchronous activity `activity`, run once (no
  // retry): the instance's result is the activity's, its activity row is
  // recorded as a workflow function's would be.
  Status RegisterAsyncWorkflow(std::string name, std::string activity, AsyncActivityFn fn, WorkflowOptions opts = {});

  // A pending instance of `workflow` (registered) on `queue` ("" is the
  // default queue) with `input` (or one claimed at once, see the worker
  // above). kErrInstanceActive (wrapped, naming the id) while an active
  // instance holds `id`. With an `origin`, a second
  // creation of the same origin makes nothing and answers the execution
  // made for it first, whatever became of it.
  Result<Instance> CreateInstance(const Context& ctx, std::string_view id, std::string_view workflow,
                                  std::string_view input, std::string_view queue = {}, std::string_view origin = {});
  // Cancels the execution: a pending one never runs, a running one sees its
  // context end with kErrCanceled and ends cancelled whatever it returns.
  // An execution that has ended already is left as it is (success).
  Status CancelInstance(const Context& ctx, const Instance& instance);
  Result<InstanceStatus> GetStatus(const Context& ctx, const Instance& instance) const;
  // Waits until the execution has ended (or `ctx` ends).
  Result<InstanceStatus> Wait(const Context& ctx, const Instance& instance) const;

  // The worker; see above. A second worker on the same orchestrator fails.
  Status Run(const Context& ctx);

  // The ids of the instances Open abandoned, and of those it made pending
  // again (restart_unbegun).
  const std::vector<std::string>& AbandonedAtOpen() const { return abandoned_; }
  const std::vector<std::string>& RestartedAtOpen() const { return restarted_; }

  ~Orchestrator();
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

 private:
  friend class WorkflowContext;
  friend Status EndInstance(const Context& ctx, const Result<std::string>& outcome);
  friend EndWrite EndInstanceInWrite(const Context& ctx, const Result<std::string>& outcome);

// From inside an activity, with its context (or one made from it): the
// statement that records, in the caller's own transaction, that the
// activity has begun its work (see Durability above). Null outside an
// activity of this layer.
std::function<Status(store::Tx& tx)> BeginMark(const Context& ctx);
  struct Claimed {
    std::int64_t execution;
    std::string id, workflow, input;
  };
  struct Ready {
    Claimed claimed;
    Context ctx;
  };
  struct PoolThread {
    std::thread thread;
    bool ended = false;
  };
  struct Registered {
    WorkflowFn fn{};
    WorkflowOptions opts{};
    // An asynchronous workflow's activity.
    std::string activity{};
    AsyncActivityFn async{};
  };

  Orchestrator(store::DB db, Options opts) : db_(std::move(db)), opts_(std::move(opts)) {}
  Status Prepare();
  Result<std::vector<Claimed>> Claim(std::size_t n);
  void Execute(Claimed c, Context ictx);
  // Starts the activity of an asynchronous workflow; its `done` ends the
  // instance.
  void ExecuteAsync(Claimed c, Context ictx, const Registered& w);
  // Records the end of a claimed execution that did not run.
  void FailClaimed(const Claimed& c, const Error& why);
  // The execution's end with its last activity, in `tx`.
  static Status WriteEnd(store::Tx& tx, std::int64_t execution, const Result<std::string>& r, bool stopping,
                         const std::optional<detail::ActivityRow>& activity);
  // Writes the execution's end with its last activity (logged when the
  // write fails).
  Status Finish(std::int64_t execution, const Result<std::string>& r, bool stopping,
                const std::optional<detail::ActivityRow>& activity);
  // A pool task: runs ready instances until the pool stops or it has been
  // idle for a while (and others are idle too).
  void PoolTask(std::uint64_t slot);
  // Hands a claimed instance to the pool, starting a task when none is
  // idle (under mu_).
  void DispatchLocked(Claimed c, Context ictx) REQUIRES(mu_);
  // Tells every running instance `why`, lets the pool drain and end, and
  // joins it.
  void StopPool(const Error& why);
  void ReapLocked(std::vector<std::thread>& out) REQUIRES(mu_);
  const ActivityFn* Activity(std::string_view name) const;

  const store::DB db_;
  const Options opts_;
  std::vector<std::string> abandoned_;
  std::vector<std::string> restarted_;

  mutable Mutex mu_;
  mutable std::condition_variable cv_;  // work to claim, a task ended, an instance ended
  std::condition_variable pool_cv_;     // an instance ready, the pool stopping
  std::map<std::string, Registered, std::less<>> workflows_ GUARDED_BY(mu_);
  std::map<std::string, ActivityFn, std::less<>> activities_ GUARDED_BY(mu_);
  std::map<std::int64_t, Context> running_ GUARDED_BY(mu_);  // claimed and not ended, by execution
  std::deque<Ready> ready_ GUARDED_BY(mu_);                  // claimed, waiting for a pool task
  // Claimed, no task could be started for them.
  std::vector<std::pair<Claimed, Error>> failed_ GUARDED_BY(mu_);
  std::map<std::uint64_t, PoolThread> pool_ GUARDED_BY(mu_);
  std::uint64_t next_slot_ GUARDED_BY(mu_) = 0;
  std::size_t idle_ GUARDED_BY(mu_) = 0;  // pool tasks waiting for an instance
  bool pool_stop_ GUARDED_BY(mu_) = false;
  bool worker_ GUARDED_BY(mu_) = false;
  bool wake_ GUARDED_BY(mu_) = false;
  std::uint64_t ended_ GUARDED_BY(mu_) = 0;  // count of ended executions, for Wait
  // While the worker runs: the context its instances are made from, for an
  // instance claimed in its creation (CreateInstance).
  std::optional<Context> base_ GUARDED_BY(mu_);
  // Creations claiming their instance whose write is under way.
  std::size_t reserved_ GUARDED_BY(mu_) = 0;
  // Pending instances may wait to be claimed (so a new one waits its turn
  // behind them), and how many were made pending.
  bool backlog_ GUARDED_BY(mu_) = true;
  std::uint64_t pending_made_ GUARDED_BY(mu_) = 0;
};

}  // namespace zevu::workflow::durable
