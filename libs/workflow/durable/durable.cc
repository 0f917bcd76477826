/*
 * Runs registered workflows whose instances are rows of a database. CreateInstance inserts a row,
 * Run claims pending rows and passes them to pool threads or, for asynchronous workflows, starts
 * their activity directly, and the end is written together with the last activity's row. The state
 * column decides who may change a row: ends apply to RUNNING rows only, so a cancelled instance
 * stays cancelled. mu_ covers the registrations, the running set, the pool and the counters; cv_
 * wakes the worker and waiters, pool_cv_ the idle pool threads. Open settles what an earlier
 * process left before anything can be claimed.
 */
#include "libs/workflow/durable/durable.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "libs/common/base/threads.h"
#include "libs/common/json/types.h"
#include "libs/store/db.h"
#include "libs/workflow/store/schema.h"

namespace zevu::workflow::durable {
namespace {

constexpr std::string_view kPending = "PENDING";
constexpr std::string_view kRunning = "RUNNING";


std::string Now() {
  Result<std::string> s = json::Time::Now().Format();
  return s ? *s : std::string();
}

// Stamps and the retention cutoff go through the same Format, because the retention query compares
// them as text.
std::string TimeText(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
  Result<std::string> s = json::Time::FromSys(ns).Format();
  return s ? *s : std::string();
}

// The inverse of StateText, found by trying the listed states. Text that matches none gives an
// empty optional, which GetStatus reports as an error.
std::optional<State> StateFrom(std::string_view s) {
  for (State v :
       {State::kPending, State::kRunning, State::kCompleted, State::kFailed, State::kCanceled, State::kAbandoned}) {
    if (StateText(v) == s) return v;
  }
  return std::nullopt;
}

bool IsUniqueViolation(const Error& e) {
  // SQLITE_CONSTRAINT_UNIQUE (2067).
  const store::SqliteCode* code = e.Find<store::SqliteCode>();
  return code != nullptr && code->extended == 2067;
}

// Must be called from inside a catch block: the bare throw rethrows the exception being handled,
// and with none active the program would terminate.
Error Caught(std::string_view what) {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error(std::string(what) + " panicked: " + e.what());
  } catch (...) {
    return Error(std::string(what) + " panicked");
  }
}

// The wait before retry `n` (1 for the first retry).
std::chrono::milliseconds RetryWait(const RetryOptions& r, int n) {
  // With a first interval of 100 ms and a backoff of 2, retry 3 multiplies twice and waits 400 ms;
  // a max_interval of 300 ms cuts that to 300. A backoff of 1 or less keeps the first interval,
  // and a max_interval of 0 means no cap. Multiplying stops once the wait has reached 1e12, which
  // bounds growth over many retries.
  double wait = static_cast<double>(r.first_interval.count());
  if (r.backoff > 1) {
    for (int i = 1; i < n && wait < 1e12; ++i) wait *= r.backoff;
  }
  auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(wait));
  if (r.max_interval.count() > 0) ms = std::min(ms, r.max_interval);
  return ms;
}

}  // namespace

namespace detail {
// What EndInstance needs of the activity running: shared with the
// activity's context, which may outlive the call.
struct ActivityEnding {
  // orch and execution are set before the context that carries this object is handed out and do
  // not change after that, so they are read without mu.
  Orchestrator* orch = nullptr;
  std::int64_t execution = 0;
  Mutex mu;
  ActivityRow row GUARDED_BY(mu);    // as it stands for the attempt running
  bool open GUARDED_BY(mu) = true;   // the activity has not returned
  bool ended GUARDED_BY(mu) = false; // EndInstance wrote the end
};
}  // namespace detail

namespace {
// Under this key the activity's context carries its ending state. EndInstance, EndInstanceInWrite
// and BeginMark look it up, and do nothing for a context that lacks it.
const ContextKey<std::shared_ptr<detail::ActivityEnding>> kEndingKey{"durable activity"};

// The outcome of an activity as its row says it.
void RecordOutcome(detail::ActivityRow& row, const Result<std::string>& r, const Context& ctx) {
  // A success counts as COMPLETED even while the worker stops. A failure becomes ABANDONED only if
  // the context itself ended with kErrWorkerStopped, so a cancelled or plainly failing activity is
  // FAILED. EndInstance and EndInstanceInWrite compare this text to choose the state of the
  // instance.
  row.state = r ? "COMPLETED" : "FAILED";
  if (!r) {
    std::optional<Error> why = ctx.Err();
    if (why && why->Is(kErrWorkerStopped)) row.state = "ABANDONED";
  }
  if (r) {
    row.result = *r;
  } else {
    row.error = r.error().message();
  }
  row.completed_at = Now();
}
}  // namespace

// These texts are what the state column holds, and several SQL statements in this code spell them
// out. Changing one means changing those statements and the rows already stored.
std::string_view StateText(State s) {
  switch (s) {
    case State::kPending:
      return kPending;
    case State::kRunning:
      return kRunning;
    case State::kCompleted:
      return "COMPLETED";
    case State::kFailed:
      return "FAILED";
    case State::kCanceled:
      return "CANCELED";
    case State::kAbandoned:
      return "ABANDONED";
  }
  return "";
}

Result<std::shared_ptr<Orchestrator>> Orchestrator::Open(store::DB db, Options opts) {
  if (!db) return Fail("durable workflows: no workflow store");
  if (opts.queue.empty()) opts.queue = "default";
  if (opts.max_running == 0) opts.max_running = 1;
  // If Prepare fails, this pointer is dropped and the destructor runs StopPool, which returns at
  // once because no thread or instance exists yet.
  std::shared_ptr<Orchestrator> o(new Orchestrator(std::move(db), std::move(opts)));
  ZEVU_RETURN_IF_ERROR(o->Prepare());
  return o;
}

Status Orchestrator::Prepare() {
  Context bg = Context::Background();
  ZEVU_RETURN_IF_ERROR(workflow_store::Migrate(db_));
  if (opts_.retention.count() > 0) {
    // Activities are deleted before their instances, because the first DELETE finds them through
    // the instance rows that the second one removes. A retention of 24 hours drops what completed
    // more than 24 hours ago; zero or less keeps everything.
    std::string before = TimeText(std::chrono::system_clock::now() - opts_.retention);
    if (auto r = db_.Exec(bg,
                          "DELETE FROM durable_activities WHERE instance IN (SELECT id FROM durable_instances "
                          "WHERE completed_at IS NOT NULL AND completed_at < ?)",
                          {before});
        !r) {
      return Fail(Wrap("durable workflows retention", r.error()));
    }
    if (auto r =
            db_.Exec(bg, "DELETE FROM durable_instances WHERE completed_at IS NOT NULL AND completed_at < ?", {before});
        !r) {
      return Fail(Wrap("durable workflows retention", r.error()));
    }
  }
  // What an earlier process left before its activity began anything runs
  // now, once.
  auto again = db_.Query(bg,
                         "UPDATE durable_instances SET state = 'PENDING', started_at = NULL "
                         "WHERE state IN ('PENDING', 'RUNNING') AND restart_unbegun = 1 RETURNING instance_id");
  if (!again) return Fail(Wrap("durable workflows: restart instances", again.error()));
  for (const store::Row& r : *again) restarted_.push_back(r.Text(0));
  if (!restarted_.empty() && opts_.logger) {
    std::string ids;
    for (const std::string& id : restarted_) ids += (ids.empty() ? "" : ",") + id;
    opts_.logger->Info("workflow instances an earlier process left before they began start again",
                       {log::F("instanceIds", ids)});
  }
  // Nothing else of an earlier process runs any more: its active instances
  // are abandoned, never replayed.
  std::string now = Now();
  // The instances restarted above are PENDING by now as well. The restart_unbegun = 0 condition is
  // what keeps this statement from abandoning them, so the two updates must keep opposite
  // conditions.
  auto left = db_.Query(bg,
                        "UPDATE durable_instances SET state = 'ABANDONED', completed_at = ?, "
                        "error = 'left active by an earlier process' "
                        "WHERE state IN ('PENDING', 'RUNNING') AND restart_unbegun = 0 RETURNING instance_id",
                        {now});
  if (!left) return Fail(Wrap("durable workflows: abandon instances", left.error()));
  for (const store::Row& r : *left) abandoned_.push_back(r.Text(0));
  if (auto r = db_.Exec(bg,
                        "UPDATE durable_activities SET state = 'ABANDONED', completed_at = ? "
                        "WHERE state = 'RUNNING'",
                        {now});
      !r) {
    return Fail(Wrap("durable workflows: abandon activities", r.error()));
  }
  if (!abandoned_.empty() && opts_.logger) {
    std::string ids;
    for (const std::string& id : abandoned_) ids += (ids.empty() ? "" : ",") + id;
    opts_.logger->Info("workflow instances left active by an earlier process abandoned", {log::F("instanceIds", ids)});
  }
  return {};
}

Orchestrator::~Orchestrator() {
  // Run joins its tasks before it returns; a worker still running here is
  // a bug of the owner, and its threads must not outlive the object.
  StopPool(Error(kErrWorkerStopped));
}

Status Orchestrator::RegisterWorkflow(std::string name, WorkflowFn fn, WorkflowOptions opts) {
  MutexLock lock(mu_);
  if (!fn) return Fail("register workflow " + name + ": no function");
  // emplace does not overwrite, so the first registration under a name stays and a second one
  // fails. The name is copied, not moved, because the error message still needs it.
  if (!workflows_.emplace(name, Registered{.fn = std::move(fn), .opts = opts}).second) {
    return Fail("workflow " + name + " is already registered");
  }
  return {};
}

Status Orchestrator::RegisterAsyncWorkflow(std::string name, std::string activity, AsyncActivityFn fn,
                                           WorkflowOptions opts) {
  MutexLock lock(mu_);
  if (!fn) return Fail("register workflow " + name + ": no function");
  // A set async member is what marks a workflow as asynchronous for CreateInstance and Run; fn
  // stays empty. The activity name is used just for the row that ExecuteAsync records.
  if (!workflows_.emplace(name, Registered{.opts = opts, .activity = std::move(activity), .async = std::move(fn)})
           .second) {
    return Fail("workflow " + name + " is already registered");
  }
  return {};
}

Status Orchestrator::RegisterActivity(std::string name, ActivityFn fn) {
  MutexLock lock(mu_);
  if (!fn) return Fail("register activity " + name + ": no function");
  if (!activities_.emplace(name, std::move(fn)).second) return Fail("activity " + name + " is already registered");
  return {};
}

// The pointer is used by ExecuteActivity after the lock is gone, so registered activities must
// stay where they are. Code that erased or replaced entries while workflows run would leave that
// pointer dangling.
const ActivityFn* Orchestrator::Activity(std::string_view name) const {
  MutexLock lock(mu_);
  auto it = activities_.find(name);
  return it == activities_.end() ? nullptr : &it->second;
}

// Works in three steps: reserve room under mu_, write the row without the lock, then settle the
// reservation under mu_ again. An origin makes creation repeatable: if origin o1 already made
// instance a, a call with id b and origin o1 inserts nothing and returns a with its execution
// number.
Result<Instance> Orchestrator::CreateInstance(const Context& ctx, std::string_view id, std::string_view workflow,
                                              std::string_view input, std::string_view queue,
                                              std::string_view origin) {
  bool restart_unbegun = false;
  // An instance of an asynchronous workflow of the worker's queue, while
  // the worker runs with room and no pending instance waits before it, is
  // claimed in its own creation: written running, and its activity started
  // here, instead of a second write and a hand-over to the worker.
  bool direct = false;
  {
    MutexLock lock(mu_);
    auto it = workflows_.find(workflow);
    if (it == workflows_.end()) {
      return Fail(Error("workflow " + std::string(workflow) + " " + std::string(kErrNotRegistered.text),
                        Error(kErrNotRegistered)));
    }
    restart_unbegun = it->second.opts.restart_unbegun;
    // Reserved slots count as taken, so creations that run at the same time cannot pass the limit
    // together. With max_running 4, three running and one reserved, 4 < 4 is false and the new
    // instance is written pending.
    direct = it->second.async && base_ && !backlog_ && (queue.empty() || queue == opts_.queue) &&
             running_.size() + reserved_ < opts_.max_running;
    if (direct) ++reserved_;
  }
  std::int64_t execution = 0;
  std::string made_as;  // the id of the execution an earlier creation of the origin made
  Status r = db_.Write(ctx, [&](store::Tx& tx) -> Status {
    // Reset at the start so that the function gives the same result if it is run more than once.
    made_as.clear();
    if (!origin.empty()) {
      ZEVU_ASSIGN_OR_RETURN(std::optional<store::Row> earlier,
                            tx.QueryRow(ctx, "SELECT id, instance_id FROM durable_instances WHERE origin = ?", {origin}));
      if (earlier) {
        execution = earlier->Int(0);
        made_as = earlier->Text(1);
        return {};
      }
    }
    const std::string now = Now();
    ZEVU_ASSIGN_OR_RETURN(
        store::ExecResult w,
        tx.Exec(ctx,
                "INSERT INTO durable_instances (instance_id, workflow, queue, input, state, created_at, started_at, "
                "restart_unbegun, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {id, workflow, queue.empty() ? std::string_view(opts_.queue) : queue, input,
                 direct ? kRunning : kPending, now, direct ? store::Arg(now) : store::Arg(nullptr), restart_unbegun,
                 origin.empty() ? store::Arg(nullptr) : store::Arg(origin)}));
    execution = w.last_insert_id;
    return {};
  });
  const bool made = r && made_as.empty();
  // Claimed in its creation: run here, unless the worker stopped meanwhile.
  std::optional<std::pair<Context, Registered>> run;
  {
    MutexLock lock(mu_);
    // The reservation is given up in the same locked section that adds the execution to running_.
    // Between two sections the worker could see the slot as free and claim one instance too many.
    if (direct) --reserved_;
    // base_ is looked at again because Run resets it when it stops, which can happen during the
    // write.
    if (made && direct && base_) {
      Context ictx = base_->WithCancel();
      running_.insert_or_assign(execution, ictx);
      run.emplace(std::move(ictx), workflows_.find(workflow)->second);
    } else if (made && !direct) {
      // The counter tells Run that a pending row appeared while its claim was under way. backlog_
      // makes later creations go through the queue too, so they do not overtake this one.
      ++pending_made_;
      backlog_ = true;
      wake_ = true;
    }
  }
  if (direct) cv_.notify_all();  // a stop may wait for the reservation
  if (r && !made_as.empty()) return Instance{made_as, execution};
  if (!r) {
    if (IsUniqueViolation(r.error())) {
      return Fail(Error("workflow instance " + std::string(id) + " is still active", Error(kErrInstanceActive)));
    }
    return Fail(Wrap("create workflow instance " + std::string(id), r.error()));
  }
  // The update below touches the row only while it is RUNNING, so an instance cancelled in the
  // meantime stays cancelled. If the update fails, that is logged and the caller still gets its
  // instance.
  if (direct && !run) {
    // The worker stopped between the reservation and the write: pending
    // again, for the next worker (or the next Open, should this fail too).
    if (Status back = db_.Write(Context::Background(),
                                [&](store::Tx& tx) -> Status {
                                  ZEVU_RETURN_IF_ERROR(tx.Exec(Context::Background(),
                                                               "UPDATE durable_instances SET state = 'PENDING', "
                                                               "started_at = NULL WHERE id = ? AND state = 'RUNNING'",
                                                               {execution}));
                                  return {};
                                });
        !back && opts_.logger) {
      opts_.logger->Warn("workflow instance made pending again", {log::F("execution", execution), log::Err(back.error())});
    }
    {
      MutexLock lock(mu_);
      ++pending_made_;
      backlog_ = true;
      wake_ = true;
    }
  }
  if (!direct || !run) cv_.notify_all();
  // Called without mu_, because the activity may call its done callback before returning, and that
  // callback locks mu_.
  if (run) ExecuteAsync(Claimed{execution, std::string(id), std::string(workflow), std::string(input)},
                        std::move(run->first), run->second);
  return Instance{std::string(id), execution};
}

// Works on the execution number, not on the text id. The row is set to CANCELED first and the
// running code is told afterwards through its context. The call does not wait for that code to
// finish, and the end it writes later finds no RUNNING row to change.
Status Orchestrator::CancelInstance(const Context& ctx, const Instance& instance) {
  std::int64_t changed = 0;
  Status r = db_.Write(ctx, [&](store::Tx& tx) -> Status {
    ZEVU_ASSIGN_OR_RETURN(store::ExecResult w, tx.Exec(ctx,
                                                       "UPDATE durable_instances SET state = 'CANCELED', completed_at "
                                                       "= ? WHERE id = ? AND state IN ('PENDING', 'RUNNING')",
                                                       {Now(), instance.execution}));
    changed = w.rows_affected;
    return {};
  });
  if (!r) return Fail(Wrap("cancel workflow instance " + instance.id, r.error()));
  // No changed row means either an ended instance, which is a success here, or an unknown one. The
  // extra query tells them apart.
  if (changed == 0) {
    auto found = db_.QueryRow(ctx, "SELECT 1 FROM durable_instances WHERE id = ?", {instance.execution});
    if (!found) return Fail(Wrap("cancel workflow instance " + instance.id, found.error()));
    if (!*found) return Fail(Error(kErrInstanceNotFound));
    return {};  // ended already
  }
  {
    MutexLock lock(mu_);
    auto it = running_.find(instance.execution);
    if (it != running_.end()) it->second.Cancel();
    // Counted for pending instances too, which have no entry in running_, so that Wait reads the
    // row again.
    ended_++;
  }
  cv_.notify_all();
  return {};
}

Result<InstanceStatus> Orchestrator::GetStatus(const Context& ctx, const Instance& instance) const {
  auto row = db_.QueryRow(ctx, "SELECT state, result, error FROM durable_instances WHERE id = ?", {instance.execution});
  if (!row) return Fail(row.error());
  if (!*row) return Fail(Error(kErrInstanceNotFound));
  InstanceStatus s;
  std::optional<State> state = StateFrom((*row)->Text(0));
  if (!state) return Fail("workflow instance " + instance.id + ": unknown state " + (*row)->Text(0));
  s.state = *state;
  s.result = (*row)->NullableText(1);
  s.error = (*row)->NullableText(2);
  return s;
}

Result<InstanceStatus> Orchestrator::Wait(const Context& ctx, const Instance& instance) const {
  for (;;) {
    std::uint64_t seen;
    {
      MutexLock lock(mu_);
      // The count must be taken before the row is read. If it is 7, the row still says RUNNING and
      // the instance then ends, the count is 8 and the wait below returns at once. Taken after the
      // read, that end would go unnoticed until the poll interval. The count covers all instances,
      // so another one's end just causes one more read.
      seen = ended_;
    }
    ZEVU_ASSIGN_OR_RETURN(InstanceStatus s, GetStatus(ctx, instance));
    if (s.Ended()) return s;
    MutexLock lock(mu_);
    // Ends are counted under mu_, so one that happens after the read above
    // is seen here; the poll interval covers a worker of another process.
    // (Context::Wait calls the predicate with the lock held, which the
    // analysis cannot see through the std::unique_lock.)
    bool more = ctx.Wait(lock.native(), cv_, [&]() NO_THREAD_SAFETY_ANALYSIS { return ended_ != seen; });
    if (!more && ctx.Done()) return Fail(*ctx.Err());
  }
}

// Moves up to n of the oldest pending rows of this queue to RUNNING in a single UPDATE that also
// returns them, so two workers on the same database do not get the same row. A failure leaves
// nothing claimed.
Result<std::vector<Orchestrator::Claimed>> Orchestrator::Claim(std::size_t n) {
  const Context bg = Context::Background();
  std::vector<Claimed> out;
  ZEVU_RETURN_IF_ERROR(db_.Write(bg, [&](store::Tx& tx) -> Status {
    out.clear();
    ZEVU_ASSIGN_OR_RETURN(store::Rows rows,
                          tx.Query(bg,
                                   "UPDATE durable_instances SET state = 'RUNNING', started_at = ? "
                                   "WHERE id IN (SELECT id FROM durable_instances WHERE state = 'PENDING' AND queue = ? "
                                   "ORDER BY id LIMIT ?) RETURNING id, instance_id, workflow, input",
                                   {Now(), opts_.queue, static_cast<std::int64_t>(n)}));
    for (const store::Row& r : rows) out.push_back({r.Int(0), r.Text(1), r.Text(2), r.Text(3)});
    return {};
  }));
  // SQLite promises no order for RETURNING, whatever the subquery sorts by. Rows that come back as
  // 7, 5, 6 are put in order so that the oldest starts first.
  std::sort(out.begin(), out.end(), [](const Claimed& a, const Claimed& b) { return a.execution < b.execution; });
  return out;
}

// Moves the handles of finished tasks out of the pool so that the caller can join them after
// releasing mu_.
void Orchestrator::ReapLocked(std::vector<std::thread>& out) {
  for (auto it = pool_.begin(); it != pool_.end();) {
    if (it->second.ended) {
      out.push_back(std::move(it->second.thread));
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
}

void Orchestrator::DispatchLocked(Claimed c, Context ictx) {
  running_.insert_or_assign(c.execution, ictx);
  ready_.push_back(Ready{std::move(c), std::move(ictx)});
  // idle_ still counts tasks that were notified but have not woken yet, so it is compared with the
  // whole queue. With one idle task and two ready instances a new thread is started; with two idle
  // tasks one notification is enough.
  if (idle_ >= ready_.size()) {
    pool_cv_.notify_one();
    return;
  }
  // The caller holds mu_, and the new task locks it first thing. Its pool_ entry therefore exists
  // before the task can look for its slot.
  const std::uint64_t slot = next_slot_++;
  Result<std::thread> t = StartThread("workflow instance", [this, slot] { PoolTask(slot); });
  if (t) {
    pool_[slot].thread = std::move(*t);
    return;
  }
  // The tasks there are take it in its turn; without any, it fails alone.
  if (!pool_.empty()) return;
  // The back of ready_ is the instance pushed above. It is parked in failed_, because recording
  // its end needs a database write and mu_, and Run does that through FailClaimed once the lock is
  // released.
  Ready r = std::move(ready_.back());
  ready_.pop_back();
  running_.erase(r.claimed.execution);
  failed_.push_back({std::move(r.claimed), t.error()});
}

// Call without mu_. The execution has already left running_, so what remains is to write the
// failure and then count the end for waiters.
void Orchestrator::FailClaimed(const Claimed& c, const Error& why) {
  if (opts_.logger) {
    opts_.logger->Warn("workflow instance could not run",
                       {log::F("instanceId", c.id), log::F("execution", c.execution), log::Err(why)});
  }
  (void)Finish(c.execution, Fail(Wrap("workflow " + c.workflow, why)), false, std::nullopt);
  {
    MutexLock lock(mu_);
    ended_++;
  }
  cv_.notify_all();
}

void Orchestrator::PoolTask(std::uint64_t slot) {
  // A few idle tasks stay for the next instances; the others end once idle
  // for a while.
  constexpr std::size_t kKeptIdle = 8;
  MutexLock lock(mu_);
  for (;;) {
    // Ready instances are taken before pool_stop_ is looked at, so what was queued when the worker
    // stopped still runs and has its end recorded.
    if (!ready_.empty()) {
      Ready r = std::move(ready_.front());
      ready_.pop_front();
      lock.Unlock();
      Execute(std::move(r.claimed), std::move(r.ctx));
      lock.Lock();
      continue;
    }
    if (pool_stop_) break;
    ++idle_;
    bool woken = pool_cv_.wait_for(lock.native(), opts_.pool_idle,
                                   [this]() REQUIRES(mu_) { return !ready_.empty() || pool_stop_; });
    --idle_;
    // After the decrement idle_ counts the other idle tasks. When the ninth idle task times out it
    // sees 8 and ends; with eight idle tasks one sees 7 and waits again.
    if (!woken && idle_ >= kKeptIdle) break;
  }
  // StopPool may have taken the entry out already in order to join this thread, so the slot can be
  // missing.
  if (auto it = pool_.find(slot); it != pool_.end()) it->second.ended = true;
  cv_.notify_all();  // the worker joins it
}

// Cancels what runs, lets the pool drain and returns once running_ is empty. The flag is set under
// mu_ before the notification, so a task about to go idle does not miss it.
void Orchestrator::StopPool(const Error& why) {
  {
    MutexLock lock(mu_);
    for (auto& [id, c] : running_) c.Cancel(why);
    pool_stop_ = true;
  }
  pool_cv_.notify_all();
  // Instances claimed and not begun run too: told the worker stopped, they
  // end at once and record it.
  for (;;) {
    std::vector<std::thread> all;
    {
      MutexLock lock(mu_);
      // The handles are taken out and joined without mu_, since the tasks need that lock to fetch
      // ready instances and to record their ends. The loop repeats until no thread is left in the
      // pool.
      for (auto& [slot, t] : pool_) all.push_back(std::move(t.thread));
      pool_.clear();
    }
    if (all.empty()) break;
    for (std::thread& t : all) {
      if (t.joinable()) t.join();
    }
  }
  MutexLock lock(mu_);
  // Asynchronous instances end on threads of their own.
  while (!running_.empty()) cv_.wait(lock.native());
  // Cleared so that a later Run can start pool tasks that stay.
  pool_stop_ = false;
}

Status Orchestrator::Run(const Context& ctx) {
  {
    MutexLock lock(mu_);
    // One worker at a time: the loop, base_ and the pool belong to a single Run, and a second call
    // fails at once.
    if (worker_) return Fail("workflow worker is already running");
    worker_ = true;
  }
  // Wakes the loop below when the worker's context ends.
  Context::Registration on_done = ctx.OnDone([this] {
    MutexLock lock(mu_);
    wake_ = true;
    cv_.notify_all();
  });
  // The instances' contexts keep the worker's values but not its
  // cancellation: the worker ends them itself, with kErrWorkerStopped.
  const Context base = ctx.Detached();
  {
    MutexLock lock(mu_);
    base_ = base;
  }
  // No room at the last look: the end of an instance may make some.
  bool full = false;
  // Whether to look for pending instances: at the first round, while some
  // of this process may wait (backlog_), and once the poll interval has
  // passed (those of another process). An instance's end alone makes no
  // look: what it frees goes to the next creation.
  bool look = true;
  while (!ctx.Done()) {
    std::vector<std::thread> finished;
    std::size_t room = 0;
    std::uint64_t made_before = 0;
    {
      MutexLock lock(mu_);
      ReapLocked(finished);
      const std::size_t taken = running_.size() + reserved_;
      room = opts_.max_running > taken ? opts_.max_running - taken : 0;
      full = room == 0;
      // Cleared before the claim, under the lock. A wake that arrives during the claim sets it
      // again, and the wait at the end of the round then returns immediately.
      wake_ = false;
      made_before = pending_made_;
      if (backlog_) look = true;
    }
    for (std::thread& t : finished) t.join();
    if (room > 0 && look) {
      look = false;
      Result<std::vector<Claimed>> claimed = Claim(room);
      if (claimed && claimed->size() < room) {
        // Every pending instance of the queue is claimed, unless one was
        // made since the claim began.
        MutexLock lock(mu_);
        // Example: the count was 5 before the claim and is 6 now, so a row was made that the claim
        // may have missed, and backlog_ stays set. Clearing it lets creations claim their own
        // instances directly again.
        if (pending_made_ == made_before) backlog_ = false;
      }
      if (!claimed) {
        if (opts_.logger) opts_.logger->Warn("workflow worker: claim instances", {log::Err(claimed.error())});
        // The next try comes after the wait below, so a failing database is not asked in a tight
        // loop.
        look = true;
      } else {
        std::vector<std::pair<Claimed, Context>> async;
        std::vector<std::pair<Claimed, Error>> failed;
        {
          MutexLock lock(mu_);
          for (Claimed& c : *claimed) {
            auto it = workflows_.find(c.workflow);
            Context ictx = base.WithCancel();
            // Asynchronous instances take no pool thread. An instance whose workflow is not
            // registered goes to the pool as well, where Execute ends it with the not registered
            // error.
            if (it != workflows_.end() && it->second.async) {
              running_.insert_or_assign(c.execution, ictx);
              async.emplace_back(std::move(c), std::move(ictx));
            } else {
              DispatchLocked(std::move(c), std::move(ictx));
            }
          }
          failed.swap(failed_);
        }
        // Both loops run after mu_ is released, because FailClaimed and ExecuteAsync lock it
        // themselves.
        for (auto& [c, why] : failed) FailClaimed(c, why);
        for (auto& [c, ictx] : async) {
          Registered w;
          {
            MutexLock lock(mu_);
            // Copied under the lock so that the call below works on its own function object.
            w = workflows_.find(c.workflow)->second;
          }
          ExecuteAsync(std::move(c), std::move(ictx), w);
        }
        // With room for 3 and 3 claimed there may be a fourth, so another round follows without
        // waiting. Two claimed of 3 means the queue was empty at that moment.
        if (claimed->size() == room) {  // more may be waiting
          look = true;
          continue;
        }
      }
    }
    MutexLock lock(mu_);
    // Wakes for news, for a stop, for room after a full round, or for a finished pool thread to
    // join. Running into the time limit is what triggers a look for instances made by another
    // process.
    const bool woken = cv_.wait_for(lock.native(), opts_.poll_interval, [&]() REQUIRES(mu_) {
      if (wake_ || ctx.Done()) return true;
      if (full && running_.size() < opts_.max_running) return true;
      for (const auto& [slot, t] : pool_) {
        if (t.ended) return true;
      }
      return false;
    });
    if (!woken) look = true;
  }
  // Stop: no instance is claimed in its creation any more (those being
  // written are made pending again), every running instance is told, then
  // joined.
  {
    MutexLock lock(mu_);
    base_.reset();
    // Creations may not claim directly under the next worker until it has looked for rows left
    // pending here.
    backlog_ = true;
    while (reserved_ > 0) cv_.wait(lock.native());
  }
  StopPool(Error(kErrWorkerStopped));
  MutexLock lock(mu_);
  // Given up last, so that no second worker can start while instances of this one are still
  // ending.
  worker_ = false;
  return {};
}

// Runs the single activity of an asynchronous workflow with one attempt. The caller must have put
// the execution into running_ already: done takes it out, and StopPool waits for that, so an
// activity that does not call done holds up the stop.
void Orchestrator::ExecuteAsync(Claimed c, Context ictx, const Registered& w) {
  detail::ActivityRow row;
  row.seq = 1;
  row.name = w.activity;
  row.queue = "default";
  row.attempt = 1;
  row.max_attempts = 1;
  row.scheduled_at = Now();
  auto ending = std::make_shared<detail::ActivityEnding>();
  ending->orch = this;
  ending->execution = c.execution;
  {
    MutexLock lock(ending->mu);
    ending->row = row;
  }
  const Context actx = ictx.WithValue(kEndingKey, ending);
  auto once = std::make_shared<std::atomic<bool>>(false);
  auto done = [this, c, ictx, ending, once](Result<std::string> r) {
    // The first call wins. If the activity reports its result and then throws, the failure from
    // the catch block below is dropped here and the recorded end stands.
    if (once->exchange(true)) return;
    bool ended;
    detail::ActivityRow ran;
    {
      MutexLock lock(ending->mu);
      ending->open = false;
      ended = ending->ended;
      ran = ending->row;
    }
    // If EndInstance has written the end already, just the bookkeeping below is left.
    if (!ended) {
      RecordOutcome(ran, r, ictx);
      std::optional<Error> why = ictx.Err();
      (void)Finish(c.execution, r, why && why->Is(kErrWorkerStopped), ran);
    }
    {
      // The end is written before it is counted, so a waiter woken by the count reads the final
      // state.
      MutexLock lock(mu_);
      running_.erase(c.execution);
      ended_++;
    }
    cv_.notify_all();
  };
  try {
    w.async(actx, c.input, done);
  } catch (...) {
    done(Fail(Caught("workflow " + c.workflow)));
  }
}

// Runs a claimed instance on a pool thread, from the function call to the written end. The
// function is copied under mu_ and called without it, because workflow code may take long and may
// call back into the orchestrator.
void Orchestrator::Execute(Claimed c, Context ictx) {
  WorkflowFn fn;
  {
    MutexLock lock(mu_);
    auto it = workflows_.find(c.workflow);
    if (it != workflows_.end()) fn = it->second.fn;
  }
  Result<std::string> r = Fail("workflow " + c.workflow + " " + std::string(kErrNotRegistered.text));
  std::optional<WorkflowContext::ActivityRow> activity;
  bool ended = false;  // written by EndInstance
  if (fn) {
    WorkflowContext wf(this, ictx, Instance{c.id, c.execution});
    try {
      r = fn(wf, c.input);
    } catch (...) {
      r = Fail(Caught("workflow " + c.workflow));
    }
    // ran_ holds the last activity, which is not written yet. For a workflow with three activities
    // the first two rows were written as the next one began, and the third goes in with the end.
    activity = std::move(wf.ran_);
    ended = wf.ended_;
  }
  std::optional<Error> why = ictx.Err();
  if (!ended) (void)Finish(c.execution, r, why && why->Is(kErrWorkerStopped), activity);
  {
    MutexLock lock(mu_);
    running_.erase(c.execution);
    ended_++;
  }
  cv_.notify_all();
}

// Writes an activity that has run inside a write of its instance.
Status WorkflowContext::WriteActivity(store::Tx& tx, std::int64_t instance, const std::optional<ActivityRow>& a) {
  if (!a) return {};
  // The instance column takes the execution number, the id of the durable_instances row, and not
  // the text id given by the caller.
  ZEVU_RETURN_IF_ERROR(tx.Exec(Context::Background(),
                               "INSERT INTO durable_activities (instance, seq, name, queue, state, attempt, "
                               "max_attempts, result, error, scheduled_at, completed_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?)",
                               {instance, a->seq, a->name, a->queue, a->state, a->attempt, a->max_attempts, a->result,
                                a->error, a->scheduled_at, a->completed_at}));
  return {};
}

// Writes the last activity and the end of the instance in one transaction, so that neither is
// stored alone. A success gives COMPLETED even during a stop; a failure gives ABANDONED while
// stopping and FAILED otherwise. The activity row is inserted even if the instance was cancelled
// and its own row stays unchanged.
Status Orchestrator::WriteEnd(store::Tx& tx, std::int64_t execution, const Result<std::string>& r, bool stopping,
                              const std::optional<WorkflowContext::ActivityRow>& activity) {
  // A cancelled execution stays cancelled (the WHERE leaves it alone).
  std::string_view state =
      r ? StateText(State::kCompleted) : (stopping ? StateText(State::kAbandoned) : StateText(State::kFailed));
  store::Arg result = r ? store::Arg(*r) : store::Arg(nullptr);
  store::Arg error = r ? store::Arg(nullptr) : store::Arg(r.error().message());
  const Context bg = Context::Background();
  ZEVU_RETURN_IF_ERROR(WorkflowContext::WriteActivity(tx, execution, activity));
  ZEVU_RETURN_IF_ERROR(tx.Exec(bg,
                               "UPDATE durable_instances SET state = ?, result = ?, error = ?, completed_at = ? "
                               "WHERE id = ? AND state = 'RUNNING'",
                               {state, std::move(result), std::move(error), Now(), execution}));
  return {};
}

Status Orchestrator::Finish(std::int64_t execution, const Result<std::string>& r, bool stopping,
                            const std::optional<WorkflowContext::ActivityRow>& activity) {
  const Context bg = Context::Background();
  // A failed write is logged and also returned. Execute and done ignore the status, while
  // EndInstance passes it to the activity.
  Status w = db_.Write(bg, [&](store::Tx& tx) { return WriteEnd(tx, execution, r, stopping, activity); });
  if (!w && opts_.logger) {
    opts_.logger->Warn("workflow instance end", {log::F("execution", execution), log::Err(w.error())});
  }
  return w;
}

// Lets an activity write the end of its instance before it returns. e.mu is held across the
// database write, so the code that closes the activity waits and then sees ended. Locks are taken
// in the order e.mu, then mu_; taking them the other way round elsewhere could deadlock. If the
// write fails, ended stays false and the normal end of the run writes the outcome.
Status EndInstance(const Context& ctx, const Result<std::string>& outcome) {
  const std::shared_ptr<detail::ActivityEnding>* found = ctx.Value(kEndingKey);
  if (found == nullptr || !*found) return {};
  detail::ActivityEnding& e = **found;
  MutexLock lock(e.mu);
  if (!e.open || e.ended) return {};
  detail::ActivityRow row = e.row;
  RecordOutcome(row, outcome, ctx);
  ZEVU_RETURN_IF_ERROR(e.orch->Finish(e.execution, outcome, row.state == "ABANDONED", row));
  e.ended = true;
  {
    MutexLock l(e.orch->mu_);
    e.orch->ended_++;
  }
  e.orch->cv_.notify_all();
  return {};
}

// Like EndInstance, but the end joins a transaction of the caller: write is to run inside it, and
// written is to be told afterwards whether it committed. Both hold the ending state through a
// shared pointer, so it lives as long as they do. An empty EndWrite comes back when the context
// has no open activity or the end is already written.
EndWrite EndInstanceInWrite(const Context& ctx, const Result<std::string>& outcome) {
  const std::shared_ptr<detail::ActivityEnding>* found = ctx.Value(kEndingKey);
  if (found == nullptr || !*found) return {};
  std::shared_ptr<detail::ActivityEnding> e = *found;
  detail::ActivityRow row;
  {
    MutexLock lock(e->mu);
    if (!e->open || e->ended) return {};
    row = e->row;
  }
  RecordOutcome(row, outcome, ctx);
  const bool stopping = row.state == "ABANDONED";
  EndWrite w;
  w.write = [e, outcome, stopping, row](store::Tx& tx) -> Status {
    return Orchestrator::WriteEnd(tx, e->execution, outcome, stopping, row);
  };
  w.written = [e](bool committed) {
    // After a rollback the row is still RUNNING. ended must stay false then, or the run would skip
    // writing its end.
    if (!committed) return;
    {
      MutexLock lock(e->mu);
      if (e->ended) return;
      e->ended = true;
    }
    {
      MutexLock l(e->orch->mu_);
      e->orch->ended_++;
    }
    e->orch->cv_.notify_all();
  };
  return w;
}

// Gives a statement to run inside the activity's own first write. Committed together with it, the
// mark decides what Prepare does after a crash: before the commit the instance starts again, after
// it the instance is abandoned. Returns an empty function when the context belongs to no activity.
std::function<Status(store::Tx& tx)> BeginMark(const Context& ctx) {
  const std::shared_ptr<detail::ActivityEnding>* found = ctx.Value(kEndingKey);
  if (found == nullptr || !*found) return nullptr;
  const std::int64_t execution = (*found)->execution;
  return [execution](store::Tx& tx) -> Status {
    ZEVU_RETURN_IF_ERROR(
        tx.Exec(Context::Background(), "UPDATE durable_instances SET restart_unbegun = 0 WHERE id = ?", {execution}));
    return {};
  };
}

Result<std::string> WorkflowContext::ExecuteActivity(std::string_view name, const ActivityOptions& opts,
                                                     std::string_view input) {
  const ActivityFn* fn = orch_->Activity(name);
  if (fn == nullptr) {
    return Fail(
        Error("activity " + std::string(name) + " " + std::string(kErrNotRegistered.text), Error(kErrNotRegistered)));
  }
  if (ended_) {
    return Fail(Error("activity " + std::string(name) + ": " + std::string(kErrInstanceEnded.text),
                      Error(kErrInstanceEnded)));
  }
  // Zero or a negative setting still gives one attempt.
  const int max_attempts = std::max(1, opts.retry.max_attempts);
  // The activity before, if any, is written now: the instance's rows keep
  // the order of its activities.
  if (ran_) {
    Status w = orch_->db_.Write(ctx_, [&](store::Tx& tx) { return WriteActivity(tx, instance_.execution, ran_); });
    if (!w) return Fail(Wrap("schedule activity " + std::string(name), w.error()));
    // Reset only after the write succeeded, so the row is neither lost on a failure nor inserted
    // twice.
    ran_.reset();
  }
  ActivityRow row;
  row.seq = ++next_seq_;
  row.name = std::string(name);
  row.queue = opts.queue;
  row.max_attempts = max_attempts;
  row.scheduled_at = Now();
  auto ending = std::make_shared<detail::ActivityEnding>();
  ending->orch = orch_;
  ending->execution = instance_.execution;
  const Context actx = ctx_.WithValue(kEndingKey, ending);
  const auto first = Context::Clock::now();
  Result<std::string> r = Fail("activity " + std::string(name) + " did not run");
  for (int attempt = 1;; ++attempt) {
    row.attempt = attempt;
    {
      // Refreshed for every attempt, so an end written by the activity itself carries the number
      // of the attempt that wrote it.
      MutexLock lock(ending->mu);
      ending->row = row;
    }
    try {
      r = (*fn)(actx, input);
    } catch (...) {
      r = Fail(Caught("activity " + std::string(name)));
    }
    {
      MutexLock lock(ending->mu);
      // Once the activity has ended the instance a further attempt would run for a finished
      // instance, so even a failed result is not retried.
      if (ending->ended) break;
    }
    if (r || attempt >= max_attempts || ctx_.Done()) break;
    auto wait = RetryWait(opts.retry, attempt);
    // The limit counts from the start of the first attempt and includes the coming wait. With a
    // timeout of 10 s, 9 s gone and a wait of 2 s, 11 s is past the limit, and the last failure is
    // returned without sleeping.
    if (opts.retry.retry_timeout.count() > 0 && Context::Clock::now() + wait > first + opts.retry.retry_timeout) break;
    if (!ctx_.SleepFor(wait)) break;
  }
  {
    // Closed under the lock, so an EndInstance call that comes later, perhaps from a thread the
    // activity left behind, finds open false and writes nothing.
    MutexLock lock(ending->mu);
    ending->open = false;
    ended_ = ending->ended;
  }
  if (ended_) return r;  // the activity and the instance's end are written
  // One row stands for all attempts: success on the third try is stored as a single COMPLETED row
  // with attempt 3, and the earlier errors are not kept.
  RecordOutcome(row, r, ctx_);
  // Written with the instance's next write (Orchestrator::Finish).
  ran_ = std::move(row);
  return r;
}

}  // namespace zevu::workflow::durable
