#include "libs/workflow/durable/durable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <map>
#include <filesystem>
#include <thread>

#include "libs/store/sqlite.h"
#include "tests/support/thread_starts.h"

namespace zevu::workflow::durable {
namespace {

using namespace std::chrono_literals;

// A workflow store in a fresh folder and a worker over it, stopped and
// joined at the end of each test.
class DurableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("zevu-durable-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = OpenStore();
  }
  void TearDown() override {
    StopWorker();
    orch_.reset();
    if (db_) (void)db_.Close();
    std::filesystem::remove_all(dir_);
  }

  store::DB OpenStore() {
    auto db = store::DB::Open("sqlite", (dir_ / "workflow.db").string());
    EXPECT_TRUE(db) << db.error().message();
    EXPECT_TRUE(store::ConfigureSQLite(*db));
    return *db;
  }
  std::shared_ptr<Orchestrator> Open(Orchestrator::Options opts = {}) {
    opts.poll_interval = 50ms;
    auto o = Orchestrator::Open(db_, opts);
    EXPECT_TRUE(o) << o.error().message();
    return *o;
  }
  void StartWorker() {
    worker_ctx_ = Context::Background().WithCancel();
    worker_ = std::thread([o = orch_, c = worker_ctx_] { EXPECT_TRUE(o->Run(c)); });
  }
  void StopWorker() {
    if (!worker_.joinable()) return;
    worker_ctx_.Cancel();
    worker_.join();
  }
  InstanceStatus WaitEnd(const Instance& h) {
    Context limit = Context::Background().WithTimeout(30s);
    auto s = orch_->Wait(limit, h);
    EXPECT_TRUE(s) << s.error().message();
    return s.value_or(InstanceStatus{});
  }
  std::int64_t Count(const std::string& sql) {
    auto r = db_.QueryRow(Context::Background(), sql);
    EXPECT_TRUE(r);
    return r && *r ? (*r)->Int(0) : -1;
  }
  // Waits (bounded) until `pred` holds.
  template <class P>
  bool Eventually(P pred) {
    for (int i = 0; i < 3000 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
  }

  std::filesystem::path dir_;
  store::DB db_;
  std::shared_ptr<Orchestrator> orch_;
  Context worker_ctx_ = Context::Background();
  std::thread worker_;
};

// A workflow that runs the activity "act" once with its input.
WorkflowFn OneActivity(RetryOptions retry = {}) {
  return [retry](WorkflowContext& wf, std::string_view input) {
    return wf.ExecuteActivity("act", ActivityOptions{.retry = retry}, input);
  };
}

TEST_F(DurableTest, RunsAnInstanceToItsEndAndFreesItsId) {
  orch_ = Open();
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity(
      "act", [](const Context&, std::string_view in) { return Result<std::string>("echo:" + std::string(in)); }));
  EXPECT_FALSE(orch_->RegisterActivity("act", [](const Context&, std::string_view) { return Result<std::string>(); }));
  auto missing = orch_->CreateInstance(Context::Background(), "x", "nope", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrNotRegistered));

  auto h = orch_->CreateInstance(Context::Background(), "scenario-5", "wf", "in-1");
  ASSERT_TRUE(h) << h.error().message();
  // Pending: the id is taken until the execution has ended.
  auto again = orch_->CreateInstance(Context::Background(), "scenario-5", "wf", "in-2");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrInstanceActive));
  EXPECT_EQ(again.error().message(), "workflow instance scenario-5 is still active");

  StartWorker();
  InstanceStatus s = WaitEnd(*h);
  EXPECT_EQ(s.state, State::kCompleted);
  EXPECT_EQ(s.result.value_or(""), "echo:in-1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_activities WHERE state = 'COMPLETED' AND attempt = 1"), 1);

  auto next = orch_->CreateInstance(Context::Background(), "scenario-5", "wf", "in-3");
  ASSERT_TRUE(next) << "an ended instance frees its id";
  EXPECT_NE(next->execution, h->execution);
  EXPECT_EQ(WaitEnd(*next).result.value_or(""), "echo:in-3");
}

TEST_F(DurableTest, RetriesAsTheOptionsSay) {
  struct Case {
    const char* name;
    int max_attempts;
    int failures;
    State want;
    int calls;
  };
  const Case cases[] = {
      {"one attempt is never retried", 1, 1, State::kFailed, 1},
      {"zero means one attempt", 0, 1, State::kFailed, 1},
      {"the third attempt succeeds", 3, 2, State::kCompleted, 3},
      {"attempts run out", 2, 5, State::kFailed, 2},
  };
  orch_ = Open();
  std::map<std::string, std::atomic<int>> calls;
  std::map<std::string, int> failures;
  for (const Case& c : cases) {
    calls[c.name] = 0;
    failures[c.name] = c.failures;
    ASSERT_TRUE(orch_->RegisterWorkflow(
        c.name, OneActivity({.max_attempts = c.max_attempts, .first_interval = 1ms, .backoff = 2})));
  }
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context&, std::string_view in) -> Result<std::string> {
    int n = ++calls[std::string(in)];
    if (n <= failures[std::string(in)]) return Fail("attempt " + std::to_string(n) + " failed");
    return std::string("ok");
  }));
  StartWorker();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = orch_->CreateInstance(Context::Background(), c.name, c.name, c.name);
    ASSERT_TRUE(h);
    InstanceStatus s = WaitEnd(*h);
    EXPECT_EQ(s.state, c.want);
    EXPECT_EQ(calls[c.name].load(), c.calls);
    if (c.want == State::kFailed) {
      EXPECT_EQ(s.error.value_or(""), "attempt " + std::to_string(c.calls) + " failed");
    }
  }
}

// An activity that records its instance's end before it returns: from
// then on the instance reads as ended and its id is free, and nothing the
// activity or its workflow does afterwards changes its records.
TEST_F(DurableTest, AnActivityMayRecordItsInstancesEndBeforeItReturns) {
  orch_ = Open();
  EXPECT_TRUE(EndInstance(Context::Background(), std::string("x"))) << "outside an activity: nothing";
  ASSERT_TRUE(orch_->RegisterWorkflow("once", OneActivity({.max_attempts = 3})));
  // The workflow asks for a second activity after the end.
  ASSERT_TRUE(orch_->RegisterWorkflow("twice", [](WorkflowContext& wf, std::string_view in) -> Result<std::string> {
    Result<std::string> r = wf.ExecuteActivity("act", {}, in);
    Result<std::string> more = wf.ExecuteActivity("act", {}, in);
    EXPECT_FALSE(more);
    if (!more) {
      EXPECT_TRUE(more.error().Is(kErrInstanceEnded)) << more.error().message();
    }
    return r;
  }));
  ASSERT_TRUE(orch_->RegisterWorkflow("idle", [](WorkflowContext&, std::string_view) {
    return Result<std::string>("idle");
  }));
  // What each activity saw right after it recorded the end; shared with
  // the activity, which runs on the worker's tasks.
  struct Seen {
    std::string state;
    std::string id_taken;  // the error of a new instance under the id
    int calls = 0;
  };
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, Seen> seen;
  };
  auto shared = std::make_shared<Shared>();
  ASSERT_TRUE(orch_->RegisterActivity("act", [shared, o = orch_.get(), db = db_](
                                                 const Context& c, std::string_view in) -> Result<std::string> {
    const std::string key(in);
    const bool fail = key.starts_with("fail");
    {
      std::lock_guard l(shared->mu);
      if (++shared->seen[key].calls > 1) return std::string("called again");
    }
    Result<std::string> outcome = fail ? Result<std::string>(Fail("broken")) : Result<std::string>("sent:3");
    EXPECT_TRUE(EndInstance(c, outcome));
    EXPECT_TRUE(EndInstance(c, std::string("second"))) << "a second end does nothing";
    const Context bg = Context::Background();
    auto row = db.QueryRow(bg, "SELECT state FROM durable_instances WHERE instance_id = ? ORDER BY id DESC LIMIT 1",
                           {key});
    auto again = o->CreateInstance(bg, key, "idle", "");
    {
      std::lock_guard l(shared->mu);
      Seen& s = shared->seen[key];
      s.state = row && *row ? (*row)->Text(0) : "not read";
      s.id_taken = again ? "" : again.error().message();
    }
    shared->cv.notify_all();
    // What the activity returns now is not recorded.
    return fail ? Result<std::string>("ignored") : Result<std::string>(Fail("ignored"));
  }));
  StartWorker();
  struct Case {
    const char* id;
    const char* workflow;
    State want;
    std::optional<std::string> result, error;
  };
  const Case cases[] = {
      {"ok", "once", State::kCompleted, "sent:3", std::nullopt},
      {"fail-no-retry", "once", State::kFailed, std::nullopt, "broken"},
      {"ok-then-more", "twice", State::kCompleted, "sent:3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto h = orch_->CreateInstance(Context::Background(), c.id, c.workflow, c.id);
    ASSERT_TRUE(h) << h.error().message();
    InstanceStatus s = WaitEnd(*h);
    Seen got;
    {
      // The instance ends before its activity has returned.
      std::unique_lock l(shared->mu);
      ASSERT_TRUE(shared->cv.wait_for(l, 30s, [&] { return !shared->seen[c.id].state.empty(); }));
      got = shared->seen[c.id];
    }
    EXPECT_EQ(got.state, StateText(c.want)) << "ended before the activity returned";
    EXPECT_EQ(got.id_taken, "") << "the id is free before the activity returned";
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(s.state, c.want);
    EXPECT_EQ(s.result, c.result);
    EXPECT_EQ(s.error, c.error);
  }
  // Once every task has returned: no retry, no second activity, and the
  // records as the end wrote them.
  StopWorker();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::lock_guard l(shared->mu);
    EXPECT_EQ(shared->seen[c.id].calls, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_activities a JOIN durable_instances i ON a.instance = i.id "
                    "WHERE i.instance_id = '" + std::string(c.id) + "' AND i.workflow <> 'idle'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances WHERE instance_id = '" + std::string(c.id) +
                    "' AND workflow <> 'idle' AND state = '" + std::string(StateText(c.want)) + "'"),
              1);
  }
}

TEST_F(DurableTest, CancelsPendingAndRunningInstances) {
  orch_ = Open();
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context& c, std::string_view) -> Result<std::string> {
    runs++;
    started = true;
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    c.Wait(lock, cv, [] { return false; });
    return Fail(*c.Err());
  }));
  auto pending = orch_->CreateInstance(Context::Background(), "p", "wf", "");
  ASSERT_TRUE(pending);
  ASSERT_TRUE(orch_->CancelInstance(Context::Background(), *pending));
  EXPECT_EQ(orch_->GetStatus(Context::Background(), *pending)->state, State::kCanceled);

  StartWorker();
  auto running = orch_->CreateInstance(Context::Background(), "r", "wf", "");
  ASSERT_TRUE(running);
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  ASSERT_TRUE(orch_->CancelInstance(Context::Background(), *running));
  EXPECT_EQ(WaitEnd(*running).state, State::kCanceled);
  // The task ends with the cancellation; the row stays cancelled.
  ASSERT_TRUE(Eventually([&] { return Count("SELECT COUNT(*) FROM durable_activities WHERE state = 'FAILED'") == 1; }));
  EXPECT_EQ(orch_->GetStatus(Context::Background(), *running)->state, State::kCanceled);
  EXPECT_EQ(runs.load(), 1) << "the pending one never ran";
  // Cancelling what has ended changes nothing.
  EXPECT_TRUE(orch_->CancelInstance(Context::Background(), *running));
  EXPECT_FALSE(orch_->CancelInstance(Context::Background(), Instance{"gone", 999}));
}

TEST_F(DurableTest, StoppingTheWorkerAbandonsWhatRunsAndJoinsIt) {
  orch_ = Open();
  std::atomic<bool> started{false}, returned{false};
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context& c, std::string_view) -> Result<std::string> {
    started = true;
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lock(mu);
    c.Wait(lock, cv, [] { return false; });
    EXPECT_TRUE(c.Err()->Is(kErrWorkerStopped));
    std::this_thread::sleep_for(50ms);  // a slow clean-up is waited for
    returned = true;
    return Fail(*c.Err());
  }));
  StartWorker();
  auto h = orch_->CreateInstance(Context::Background(), "scenario-1", "wf", "");
  ASSERT_TRUE(h);
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  StopWorker();
  EXPECT_TRUE(returned) << "Run returns only after its tasks";
  auto s = orch_->GetStatus(Context::Background(), *h);
  EXPECT_EQ(s->state, State::kAbandoned);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_activities WHERE state = 'ABANDONED'"), 1);
  EXPECT_TRUE(orch_->CreateInstance(Context::Background(), "scenario-1", "wf", "")) << "the id is free";
}

TEST_F(DurableTest, OpeningAbandonsWhatAnEarlierProcessLeftActive) {
  {
    // An earlier process: one instance running (claimed, its row written
    // as the worker writes it) and one pending, then gone.
    auto early = Open();
    ASSERT_TRUE(early->RegisterWorkflow("wf", OneActivity()));
    ASSERT_TRUE(early->CreateInstance(Context::Background(), "scenario-1", "wf", "a"));
    ASSERT_TRUE(early->CreateInstance(Context::Background(), "scenario-2", "wf", "b"));
    ASSERT_TRUE(db_.Exec(Context::Background(),
                         "UPDATE durable_instances SET state = 'RUNNING' WHERE instance_id = 'scenario-1'"));
  }
  std::atomic<int> runs{0};
  orch_ = Open();
  EXPECT_EQ(orch_->AbandonedAtOpen(), (std::vector<std::string>{"scenario-1", "scenario-2"}));
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context&, std::string_view in) {
    runs++;
    return Result<std::string>(std::string(in));
  }));
  StartWorker();
  // Nothing of the earlier process runs again; the ids are free.
  auto h = orch_->CreateInstance(Context::Background(), "scenario-1", "wf", "fresh");
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(WaitEnd(*h).result.value_or(""), "fresh");
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances WHERE state = 'ABANDONED'"), 2);
}

TEST_F(DurableTest, RunsAtMostMaxRunningAtOnce) {
  Orchestrator::Options opts;
  opts.max_running = 3;
  orch_ = Open(opts);
  std::atomic<int> now{0}, most{0}, done{0};
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context&, std::string_view) {
    int n = ++now;
    int m = most.load();
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
    std::this_thread::sleep_for(20ms);
    --now;
    ++done;
    return Result<std::string>("");
  }));
  StartWorker();
  std::vector<Instance> all;
  for (int i = 0; i < 10; ++i) {
    auto h = orch_->CreateInstance(Context::Background(), "i" + std::to_string(i), "wf", "");
    ASSERT_TRUE(h);
    all.push_back(*h);
  }
  for (const Instance& h : all) EXPECT_EQ(WaitEnd(h).state, State::kCompleted);
  EXPECT_EQ(done.load(), 10);
  EXPECT_LE(most.load(), 3);
}


// Instances run on a pool of tasks that grows to what runs at once and
// shrinks when idle: twenty that wait for each other all run together,
// and instances after the idle tasks have ended still run, one by one and
// together again.
TEST_F(DurableTest, ThePoolGrowsToWhatRunsAtOnceAndShrinksWhenIdle) {
  Orchestrator::Options opts;
  opts.pool_idle = 1ms;
  orch_ = Open(opts);
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, wanted = 0;
  ASSERT_TRUE(orch_->RegisterWorkflow("wf", OneActivity()));
  ASSERT_TRUE(orch_->RegisterActivity("act", [&](const Context& c, std::string_view) -> Result<std::string> {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    // Each waits until all of its round have started (bounded).
    if (!Context(c).WithTimeout(30s).Wait(lock, cv, [&] { return started >= wanted; })) {
      return Fail("the others did not start");
    }
    return std::string("ok");
  }));
  StartWorker();
  auto round = [&](int n, bool together) {
    {
      std::lock_guard lock(mu);
      started = 0;
      wanted = together ? n : 0;
    }
    std::vector<Instance> all;
    for (int i = 0; i < n; ++i) {
      auto h = orch_->CreateInstance(Context::Background(), "i" + std::to_string(i), "wf", "");
      ASSERT_TRUE(h) << h.error().message();
      if (!together) {
        EXPECT_EQ(WaitEnd(*h).state, State::kCompleted);
      } else {
        all.push_back(*h);
      }
    }
    for (const Instance& h : all) {
      InstanceStatus s = WaitEnd(h);
      EXPECT_EQ(s.state, State::kCompleted) << s.error.value_or("");
    }
  };
  round(20, true);
  round(30, false);
  round(20, true);
}

// An instance of a workflow registered to restart what had not begun:
// one that an earlier process left pending, or running before its
// activity wrote its begin mark, runs at the next open, once; one whose
// activity had begun is abandoned as any other. The rows are left as a
// killed process leaves them.
TEST_F(DurableTest, AStartWhoseActivityHadNotBegunRunsAtTheNextOpen) {
  struct Case {
    const char* name;
    bool claimed, begun, restart;
    bool runs;
  } cases[] = {
      {"never claimed", false, false, true, true},
      {"claimed, not begun", true, false, true, true},
      {"begun", true, true, true, false},
      {"a workflow that restarts nothing", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> ran{0};
    auto setup = [&](Orchestrator& o) {
      ASSERT_TRUE(o.RegisterAsyncWorkflow(
          "W", "A",
          [&](const Context& ctx, std::string_view input, std::function<void(Result<std::string>)> done) {
            ++ran;
            // The mark goes with the activity's own write.
            auto mark = BeginMark(ctx);
            ASSERT_TRUE(mark);
            ASSERT_TRUE(db_.Write(ctx, [&](store::Tx& tx) { return mark(tx); }));
            done(std::string(input));
          },
          {.restart_unbegun = c.restart}));
    };
    orch_ = Open();
    setup(*orch_);
    auto h = orch_->CreateInstance(Context::Background(), std::string("i-") + c.name, "W", "in");
    ASSERT_TRUE(h) << h.error().message();
    if (c.claimed) {
      ASSERT_TRUE(db_.Exec(Context::Background(), "UPDATE durable_instances SET state = 'RUNNING' WHERE id = ?",
                           {h->execution}));
    }
    if (c.begun) {
      ASSERT_TRUE(db_.Exec(Context::Background(), "UPDATE durable_instances SET restart_unbegun = 0 WHERE id = ?",
                           {h->execution}));
    }
    orch_.reset();  // the process ends

    orch_ = Open();
    setup(*orch_);
    EXPECT_EQ(orch_->RestartedAtOpen().size(), c.runs ? 1u : 0u);
    EXPECT_EQ(orch_->AbandonedAtOpen().size(), c.runs ? 0u : 1u);
    StartWorker();
    InstanceStatus s = WaitEnd(*h);
    EXPECT_EQ(s.state, c.runs ? State::kCompleted : State::kAbandoned);
    EXPECT_EQ(ran.load(), c.runs ? 1 : 0);
    if (c.runs) {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances WHERE restart_unbegun = 0 AND id = " +
                      std::to_string(h->execution)),
                1)
          << "its activity marked it begun";
    }
    StopWorker();
    orch_.reset();
  }
}

// While the worker runs with room and nothing waits before it, an
// instance of an asynchronous workflow is claimed in its creation: one
// write from the creation to its activity's start (there were two, the
// creation and the worker's claim), its row running from that write on.
// Once the worker is full, new instances wait, pending, and run in the
// order they were made as places free.
TEST_F(DurableTest, AnInstanceIsClaimedInItsCreationWhileTheWorkerHasRoom) {
  Orchestrator::Options opts;
  opts.max_running = 2;
  opts.poll_interval = 1h;  // no look of its own in between
  auto made = Orchestrator::Open(db_, opts);
  ASSERT_TRUE(made) << made.error().message();
  orch_ = *made;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> began;
  std::map<std::string, std::function<void(Result<std::string>)>> held;
  std::map<std::string, std::int64_t> writes_at_start;
  ASSERT_TRUE(orch_->RegisterAsyncWorkflow(
      "W", "A", [&](const Context&, std::string_view input, std::function<void(Result<std::string>)> done) {
        std::lock_guard lock(mu);
        began.emplace_back(input);
        writes_at_start[std::string(input)] = db_.Writes().writes;
        held[std::string(input)] = std::move(done);
        cv.notify_all();
      }));
  auto begun = [&](const std::string& in) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return held.count(in) > 0; });
  };
  auto end = [&](const std::string& in) {
    std::function<void(Result<std::string>)> done;
    {
      std::lock_guard lock(mu);
      done = std::move(held[in]);
    }
    done(in);
  };
  StartWorker();
  // Until the worker has looked at what was pending, a creation waits for
  // its claim; from then on one write starts it. Tried one at a time
  // (each ended before the next), up to a bound.
  std::vector<Instance> all;
  std::int64_t writes = 0;
  for (int i = 0; i < 50 && writes != 1; ++i) {
    const std::string in = "p" + std::to_string(i);
    const std::int64_t before = db_.Writes().writes;
    auto h = orch_->CreateInstance(Context::Background(), in, "W", in);
    ASSERT_TRUE(h);
    ASSERT_TRUE(begun(in));
    {
      std::lock_guard lock(mu);
      writes = writes_at_start[in] - before;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances WHERE state = 'RUNNING' AND started_at IS NOT NULL "
                    "AND id = " + std::to_string(h->execution)),
              1);
    end(in);
    EXPECT_EQ(WaitEnd(*h).state, State::kCompleted);
  }
  EXPECT_EQ(writes, 1) << "a creation with its claim";
  {
    std::lock_guard lock(mu);
    began.clear();
  }

  // Full (first and a run): b, c and d wait; each place freed goes to the
  // next in turn.
  for (const char* in : {"first", "a"}) {
    auto h = orch_->CreateInstance(Context::Background(), in, "W", in);
    ASSERT_TRUE(h);
    ASSERT_TRUE(begun(in));
    all.push_back(*h);
  }
  for (const char* in : {"b", "c", "d"}) {
    auto h = orch_->CreateInstance(Context::Background(), in, "W", in);
    ASSERT_TRUE(h);
    all.push_back(*h);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances WHERE state = 'PENDING'"), 3);
  const char* order[][2] = {{"first", "b"}, {"a", "c"}, {"b", "d"}};
  for (const auto& [ending, next] : order) {
    end(ending);
    ASSERT_TRUE(begun(next)) << next;
  }
  end("c");
  end("d");
  for (const Instance& h : all) EXPECT_EQ(WaitEnd(h).state, State::kCompleted);
  std::lock_guard lock(mu);
  EXPECT_EQ(began, (std::vector<std::string>{"first", "a", "b", "c", "d"}));
}

// A task that cannot be started fails its one instance, and the worker
// runs the next.
TEST_F(DurableTest, AnInstanceWithoutATaskFailsAloneAndTheWorkerGoesOn) {
  orch_ = Open();
  ASSERT_TRUE(orch_->RegisterWorkflow("W", [](WorkflowContext&, std::string_view in) -> Result<std::string> {
    return std::string(in);
  }));
  StartWorker();
  // The process's deadline thread is there before threads run out.
  Context deadline = Context::Background().WithTimeout(1h);
  Context::Registration armed = deadline.OnDone([] {});
  Result<Instance> failed = Fail("not made");
  {
    test::FailThreadStarts none;
    failed = orch_->CreateInstance(Context::Background(), "a", "W", "x");
    ASSERT_TRUE(failed);
    InstanceStatus s = WaitEnd(*failed);
    EXPECT_EQ(s.state, State::kFailed);
    EXPECT_TRUE(s.error.value_or("").find("start thread workflow instance: ") != std::string::npos)
        << s.error.value_or("");
  }
  auto next = orch_->CreateInstance(Context::Background(), "b", "W", "y");
  ASSERT_TRUE(next);
  InstanceStatus s = WaitEnd(*next);
  EXPECT_EQ(s.state, State::kCompleted);
  EXPECT_EQ(s.result.value_or(""), "y");
}

// A creation asked twice for one origin makes one execution; the second
// answers the first's, before and after it ended.
TEST_F(DurableTest, OneExecutionAnOrigin) {
  orch_ = Open();
  ASSERT_TRUE(orch_->RegisterWorkflow("W", [](WorkflowContext&, std::string_view in) -> Result<std::string> {
    return std::string(in);
  }));
  auto a = orch_->CreateInstance(Context::Background(), "s-1", "W", "x", {}, "firing 1");
  ASSERT_TRUE(a) << a.error().message();
  auto again = orch_->CreateInstance(Context::Background(), "s-1", "W", "x", {}, "firing 1");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *a);
  StartWorker();
  EXPECT_EQ(WaitEnd(*a).state, State::kCompleted);
  auto late = orch_->CreateInstance(Context::Background(), "s-1", "W", "x", {}, "firing 1");
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, *a) << "an ended execution still stands for its origin";
  auto other = orch_->CreateInstance(Context::Background(), "s-1", "W", "x", {}, "firing 2");
  ASSERT_TRUE(other);
  EXPECT_NE(other->execution, a->execution);
  EXPECT_EQ(WaitEnd(*other).state, State::kCompleted);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM durable_instances"), 2);
}

}  // namespace
}  // namespace zevu::workflow::durable
