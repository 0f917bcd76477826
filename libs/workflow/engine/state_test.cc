/*
 * Tests how a run's tracker turns node and edge events into saved snapshots, and how a snapshot is
 * read back. Most tracker tests seed a Tracker from kGraph through NewTracker(), drive it with
 * calls, then compare Current() with what RecordingStore kept. The store has two views: the list
 * of saves in arrival order, for counting and ordering, and the latest snapshot by run id, which
 * Load() answers from and Delete() clears. The snapshot tests work on hand-made Snapshot values or
 * put one straight into the store.
 */
#include "libs/workflow/engine/state.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"

namespace zevu::workflow::engine {
namespace {

// Remembers every save in the order it reached the store; a save may be
// held back a little to shuffle the order in which concurrent savers
// arrive.
class RecordingStore final : public StateStore {
 public:
  Status Save(const Context& ctx, const Snapshot& s) override {
    // Refusing an ended context lets a test see which context the tracker saves with: a save that
    // is recorded was made with a live one.
    if (ctx.Done()) return Fail("saved with an ended context");
    if (jitter) {
      // One generator per thread, seeded from the thread id, so the savers share no random state
      // that would itself need a lock.
      thread_local std::minstd_rand rng(std::hash<std::thread::id>()(std::this_thread::get_id()));
      if (rng() % 4 == 0) std::this_thread::yield();
      if (rng() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
    }
    // Taken after the delay, not before it: a saver that sleeps here can be overtaken, which is
    // the reordering the jitter is for.
    std::lock_guard lock(mu_);
    // A refused save leaves both saves_ and by_id_ as they were.
    if (fail) return Fail("disk full");
    saves_.push_back(s);
    by_id_[s.run_id] = s;
    return {};
  }
  Result<std::optional<Snapshot>> Load(const Context&, std::int64_t run_id) override {
    std::lock_guard lock(mu_);
    if (run_id == broken_id) return Fail("load failed");
    auto it = by_id_.find(run_id);
    if (it == by_id_.end()) return std::optional<Snapshot>();
    return std::optional<Snapshot>(it->second);
  }
  Status Delete(const Context& ctx, std::int64_t run_id) override {
    if (ctx.Done()) return Fail("deleted with an ended context");
    std::lock_guard lock(mu_);
    // Only the latest snapshot goes; saves_ keeps its history. The count rises even when the id
    // had no snapshot.
    by_id_.erase(run_id);
    ++deletes;
    return {};
  }
  Status Close() override { return {}; }

  std::vector<Snapshot> saves() {
    std::lock_guard lock(mu_);
    return saves_;
  }
  // Makes a snapshot loadable without counting as a save.
  void Put(Snapshot s) {
    std::lock_guard lock(mu_);
    by_id_[s.run_id] = std::move(s);
  }
  bool jitter = false;
  bool fail = false;
  // Load() fails for this run id; the default matches no run id used in these tests.
  std::int64_t broken_id = -1;
  int deletes = 0;

 private:
  std::mutex mu_;
  std::vector<Snapshot> saves_;
  std::map<std::int64_t, Snapshot> by_id_;
};

// Uses EXPECT because ASSERT cannot leave a function that returns a value; after a failed decode
// the caller still gets a process, and the test is already marked as failed.
BpmnProcessDto StateGraph(std::string_view json) {
  BpmnProcessDto p;
  Status r = json::Decode(json, p);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return p;
}

// The third node has no uuid. Seeding leaves it out, so the state holds two nodes, while the
// schema read from the same text still has three.
constexpr std::string_view kGraph = R"({"nodes":[{"uuid":"N1","type":"REST"},{"uuid":"N2"},{"type":"SCRIPT"}]})";

std::shared_ptr<Tracker> NewTracker(std::shared_ptr<RecordingStore> store, VariablesSource vars = nullptr) {
  BpmnProcessDto p = StateGraph(kGraph);
  return Tracker::New(store, std::nullopt, std::move(vars), 41, 7, std::string(kGraph), SeedFromGraph(&p));
}

TEST(TrackerTest, FirstSaveHoldsTheSeededGraph) {
  auto store = std::make_shared<RecordingStore>();
  auto t = NewTracker(store, [] { return std::optional<vars::Variables>(vars::Variables{{"x", vars::Value(1)}}); });
  ASSERT_NE(t, nullptr);
  t->Save(Context::Background());
  std::vector<Snapshot> saves = store->saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].run_id, 41);
  EXPECT_EQ(saves[0].scenario_id, 7);
  EXPECT_EQ(saves[0].initial_graph, kGraph);
  // Compared as exact text: nodes stay in graph order, empty fields are left out, and there is no
  // "edges" key while no edge has been recorded.
  EXPECT_EQ(saves[0].state_graph, R"({"nodes":[{"uuid":"N1","type":"REST","state":"PENDING"},)"
                                  R"({"uuid":"N2","state":"PENDING"}]})");
  ASSERT_TRUE(saves[0].variables.has_value());
  EXPECT_EQ(saves[0].variables->at("x"), vars::Value(1));
  EXPECT_FALSE(saves[0].updated_at.IsZero());
}

// One tracker goes through the whole test, so each step starts from the state the step before it
// left.
TEST(TrackerTest, NodeAndEdgeStates) {
  auto store = std::make_shared<RecordingStore>();
  auto t = NewTracker(store);
  Context ctx = Context::Background();
  t->NodeStarted(ctx, "N1", "");
  GraphState g = t->Current();
  EXPECT_EQ(g.nodes[0].type, "REST");  // an empty type keeps the seeded one
  EXPECT_EQ(g.nodes[0].state, "RUNNING");
  std::string started = g.nodes[0].started_at;
  EXPECT_FALSE(started.empty());

  Error boom("REST N1: request send error: refused");
  // An error pointer makes the node FAILED; a null one makes it DONE, as for "ghost" below.
  t->NodeFinished(ctx, "N1", &boom);
  g = t->Current();
  EXPECT_EQ(g.nodes[0].state, "FAILED");
  EXPECT_EQ(g.nodes[0].error, "REST N1: request send error: refused");
  EXPECT_EQ(g.nodes[0].started_at, started);  // kept
  EXPECT_FALSE(g.nodes[0].finished_at.empty());

  t->NodeStarted(ctx, "N1", "REST");
  g = t->Current();
  EXPECT_TRUE(g.nodes[0].finished_at.empty());  // a new pass clears the old finish
  EXPECT_TRUE(g.nodes[0].error.empty());

  t->NodeFinished(ctx, "ghost", nullptr);  // never seeded or started
  g = t->Current();
  // N1 and N2 from the seed, then the unknown node added at the end, hence index 2.
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[2].uuid, "ghost");
  EXPECT_EQ(g.nodes[2].state, "DONE");
  EXPECT_TRUE(g.nodes[2].started_at.empty());
  EXPECT_FALSE(g.nodes[2].finished_at.empty());

  // Both entries join G to A, so they are one edge and the later one wins: PASSED at t2, with the
  // earlier "bad" gone, as the encoded text below shows.
  t->EdgesEvaluated(ctx, {Edge{"G", "A", "FAILED", "t1", "bad"}, Edge{"G", "A", "PASSED", "t2", ""}});
  g = t->Current();
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].state, "PASSED");
  std::size_t saves = store->saves().size();
  t->EdgesEvaluated(ctx, {});  // nothing recorded, nothing saved
  // An empty uuid names no node, so this causes no save either.
  t->NodeStarted(ctx, "", "REST");
  EXPECT_EQ(store->saves().size(), saves);

  EXPECT_EQ(EncodeGraphState(GraphState{{g.nodes[1]}, g.edges}),
            R"({"nodes":[{"uuid":"N2","state":"PENDING"}],"edges":[{"sourceUuid":"G","targetUuid":"A",)"
            R"("state":"PASSED","evaluatedAt":"t2"}]})");
}

TEST(TrackerTest, RestoreTakesOverDoneNodesOnly) {
  auto store = std::make_shared<RecordingStore>();
  auto t = NewTracker(store);
  // N1 is DONE and is taken with its times. N2 was only RUNNING, so it keeps its seeded PENDING
  // state and none of its old start time. Edges are taken over even when they lead to such a node.
  t->Restore({NodeStatus{"N1", "REST", "DONE", "s1", "f1", ""}, NodeStatus{"N2", "", "RUNNING", "s2", "", ""}},
             {Edge{"G", "N2", "PASSED", "e1", ""}});
  GraphState g = t->Current();
  EXPECT_EQ(g.nodes[0], (NodeStatus{"N1", "REST", "DONE", "s1", "f1", ""}));
  EXPECT_EQ(g.nodes[1].state, "PENDING");
  EXPECT_EQ(g.edges.size(), 1u);
  EXPECT_TRUE(store->saves().empty());  // no save
  EXPECT_EQ(g.Done(), (std::unordered_map<std::string, bool>{{"N1", true}}));
}

TEST(TrackerTest, NoStoreOrNoRunIdMeansNoTracker) {
  BpmnProcessDto p = StateGraph(kGraph);
  EXPECT_EQ(Tracker::New(nullptr, std::nullopt, nullptr, 41, 7, "", {}), nullptr);
  // A run id of 0 counts as no run, even with a store at hand.
  EXPECT_EQ(Tracker::New(std::make_shared<RecordingStore>(), std::nullopt, nullptr, 0, 7, "", {}), nullptr);
  EXPECT_EQ(TrackerFrom(Context::Background()), nullptr);
  // Putting a null tracker into a context reads the same as never putting one in.
  EXPECT_EQ(TrackerFrom(ContextWithTracker(Context::Background(), nullptr)), nullptr);
  auto t = NewTracker(std::make_shared<RecordingStore>());
  EXPECT_EQ(TrackerFrom(ContextWithTracker(Context::Background(), t)), t.get());
}

TEST(TrackerTest, CancelledRunStillSavesAndAFailedSaveIsOnlyLogged) {
  auto store = std::make_shared<RecordingStore>();
  auto t = NewTracker(store);
  Context run = Context::Background().WithCancel();
  run.Cancel();
  t->NodeFinished(run, "N1", nullptr);
  // RecordingStore refuses ended contexts, so this save shows that the tracker did not pass on the
  // cancelled context as it was.
  EXPECT_EQ(store->saves().size(), 1u);
  store->fail = true;
  t->NodeStarted(run, "N2", "");  // logged, not raised
  store->fail = false;
  t->NodeFinished(run, "N2", nullptr);
  // Two saves, one for each finish; the start of N2 fell into the failing stretch and left no
  // entry.
  EXPECT_EQ(store->saves().size(), 2u);
}

TEST(TrackerTest, DiscardDeletesAndStopsLaterSaves) {
  auto store = std::make_shared<RecordingStore>();
  auto t = NewTracker(store);
  Context ctx = Context::Background();
  t->Save(ctx);
  ASSERT_TRUE(store->Load(ctx, 41)->has_value());
  t->Discard(ctx);
  EXPECT_FALSE(store->Load(ctx, 41)->has_value());
  // Any save would fill the store's latest snapshot again, so the empty Load() below shows that
  // none was made. The delete count of 1 shows that the late change did not delete a second time
  // either.
  t->NodeStarted(ctx, "N1", "");  // a late branch must not bring the snapshot back
  EXPECT_FALSE(store->Load(ctx, 41)->has_value());
  EXPECT_EQ(store->deletes, 1);
}

// 16 branches change and save the state at once, and the store takes the
// saves in a shuffled order: no save ever takes the store back to an
// older state, and the last state reaches it.
TEST(TrackerTest, SavesOfConcurrentBranchesAreOrdered) {
  // Each branch makes 60 starts and 60 finishes, so 16 branches make 1920 changes. The number of
  // saves is left open; only their order and the last state are checked.
  constexpr int kBranches = 16;
  constexpr int kPasses = 60;
  auto store = std::make_shared<RecordingStore>();
  store->jitter = true;
  std::string graph = R"({"nodes":[)";
  for (int b = 0; b < kBranches; ++b)
    graph += (b ? "," : "") + std::string(R"({"uuid":"B)") + std::to_string(b) + "\"}";
  graph += "]}";
  BpmnProcessDto p = StateGraph(graph);
  // Seeding all the nodes up front means every save lists all 16, which the size check below
  // relies on.
  auto t = Tracker::New(store, std::nullopt, nullptr, 9, 1, graph, SeedFromGraph(&p));
  std::vector<std::thread> threads;
  for (int b = 0; b < kBranches; ++b) {
    // b is copied because the loop changes it; the rest is captured by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, b] {
      Context ctx = Context::Background();
      std::string uuid = "B" + std::to_string(b);
      for (int i = 1; i <= kPasses; ++i) {
        // The pass number travels in the type, so a saved state tells how
        // far each branch had come.
        t->NodeStarted(ctx, uuid, std::to_string(i));
        // Finishing with an error gives FAILED, the state the progress function below takes as the
        // end of a pass.
        Error e(std::to_string(i));
        t->NodeFinished(ctx, uuid, &e);
      }
    });
  }
  for (auto& th : threads) th.join();

  // Progress of one node in a saved state: (pass, finished).
  auto progress = [](const NodeStatus& n) {
    // A node not yet started has no type and counts as pass 0. Pairs compare by pass first, so one
    // branch climbs (3,0), (3,1), (4,0).
    int pass = n.type.empty() ? 0 : std::stoi(n.type);
    return std::make_pair(pass, n.state == "FAILED" ? 1 : 0);
  };
  std::vector<Snapshot> saves = store->saves();
  ASSERT_FALSE(saves.empty());
  std::map<std::string, std::pair<int, int>> seen;
  for (std::size_t i = 0; i < saves.size(); ++i) {
    GraphState g = DecodeGraphState(saves[i].state_graph);
    ASSERT_EQ(g.nodes.size(), static_cast<std::size_t>(kBranches));
    for (const NodeStatus& n : g.nodes) {
      auto now = progress(n);
      // Equal is allowed, since a save caused by one branch repeats the unchanged nodes of the
      // others. A node seen for the first time is compared with (0,0).
      ASSERT_GE(now, seen[n.uuid]) << "save " << i << " took " << n.uuid << " back";
      seen[n.uuid] = now;
    }
  }
  // The branches have ended, so Current() no longer moves; a last change that never reached the
  // store would show here.
  EXPECT_EQ(saves.back().state_graph, EncodeGraphState(t->Current()));
  // Each branch must end at (60, 1), its last pass finished.
  for (const auto& [uuid, p] : seen) EXPECT_EQ(p, std::make_pair(kPasses, 1)) << uuid;
}

TEST(SnapshotTest, GraphAndSchema) {
  // A null snapshot, one without state text and one with unreadable text all give an empty graph
  // instead of an error.
  EXPECT_TRUE(Snapshot::Graph(nullptr).nodes.empty());
  Snapshot s;
  EXPECT_TRUE(Snapshot::Graph(&s).nodes.empty());
  s.state_graph = "not json";
  EXPECT_TRUE(Snapshot::Graph(&s).nodes.empty());
  s.state_graph =
      R"({"nodes":[{"uuid":"A","state":"DONE"},{"uuid":"B","state":"FAILED"},{"uuid":"C","state":"RUNNING"}]})";
  GraphState g = Snapshot::Graph(&s);
  EXPECT_EQ(g.Done(), (std::unordered_map<std::string, bool>{{"A", true}}));
  // A failed node counts as active along with the running one; the DONE node is left out.
  EXPECT_EQ(g.Active(), (std::unordered_map<std::string, bool>{{"B", true}, {"C", true}}));

  // Schema() tells two cases apart: no initial graph is a success that holds nothing, while text
  // that does not parse, the "{" below, is a failure.
  Result<std::optional<BpmnProcessDto>> none = Snapshot::Schema(&s);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  s.initial_graph = kGraph;
  Result<std::optional<BpmnProcessDto>> schema = Snapshot::Schema(&s);
  ASSERT_TRUE(schema.has_value() && schema->has_value());
  EXPECT_EQ((*schema)->nodes->size(), 3u);
  s.initial_graph = "{";
  EXPECT_FALSE(Snapshot::Schema(&s).has_value());
}

TEST(SnapshotTest, FirstAvailable) {
  auto store = std::make_shared<RecordingStore>();
  Context ctx = Context::Background();
  Snapshot nine;
  nine.run_id = 9;
  store->Put(nine);
  // Run 7 has no snapshot, so the search moves on and answers with 9.
  auto r = FirstAvailableSnapshot(ctx, store.get(), {7, 9});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, 9);
  EXPECT_TRUE(r->second.has_value());
  // A load that fails ends the search with that failure; it is not treated as a missing snapshot,
  // although 9 could still be found.
  store->broken_id = 7;
  EXPECT_FALSE(FirstAvailableSnapshot(ctx, store.get(), {7, 9}).has_value());
  // Without a store, or with no snapshot under any id, the call succeeds with run id 0.
  auto none = FirstAvailableSnapshot(ctx, nullptr, {9});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->first, 0);
  auto empty = FirstAvailableSnapshot(ctx, store.get(), {1, 2});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->first, 0);
}

TEST(SnapshotTest, StateTimesAreLocalRfc3339) {
  std::string now = StateTimeNow();
  Result<json::Time> t = json::Time::Parse(now);
  ASSERT_TRUE(t.has_value()) << now;
  std::size_t dot = now.find('.');
  if (dot != std::string::npos) {  // trailing zeros of the fraction dropped
    // Finds the first character after the fraction, where the zone starts. In "05.12+03:00" that
    // is the plus sign, so the digit checked is the 2.
    std::size_t end = now.find_first_not_of("0123456789", dot + 1);
    EXPECT_NE(now[end - 1], '0') << now;
  }
}

}  // namespace
}  // namespace zevu::workflow::engine
