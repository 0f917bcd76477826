// The live-subscription forwarder over a scripted source and an in-memory
// hub queue, and the filing of hub destinations.
#include "libs/brokers/listen/live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "libs/brokers/listen/destinations.h"
#include "libs/core/testing/wiring_fixture.h"
#include "tests/support/wait.h"

namespace zevu::listen {
namespace {

using namespace std::chrono_literals;

// The hub's side of one subscription: room for `room` messages, taken by
// the test with Take.
class FakeQueue final : public hub::MessageQueue {
 public:
  // The default room is more than these tests push, so a queue fills up only where a test asks for
  // less.
  explicit FakeQueue(size_t room = 64) : room_(room) {}
  bool Push(const Context& ctx, hub::BusMessage msg) override {
    std::unique_lock lock(mu_);
    // The wait gives false when ctx ended first. A closed queue also satisfies the condition, so
    // closed_ is checked again afterwards; without that a message would be added after Close.
    if (!ctx.Wait(lock, cv_, [&] { return closed_ || got_.size() < room_; }) || closed_) return false;
    got_.push_back(std::move(msg));
    cv_.notify_all();
    return true;
  }
  bool Push(const Context& ctx, std::shared_ptr<const hub::BusMessage> msg) override { return Push(ctx, *msg); }
  bool TryPush(std::shared_ptr<const hub::BusMessage> msg) override { return Push(Context::Background(), *msg); }
  bool closed() const override {
    std::lock_guard lock(mu_);
    return closed_;
  }
  void Close() {
    std::lock_guard lock(mu_);
    // Wakes a Push that waits for room, which then returns false; messages already queued can
    // still be taken.
    closed_ = true;
    cv_.notify_all();
  }
  // The next message, waiting at most 5 s.
  std::optional<hub::BusMessage> Take() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 5s, [&] { return !got_.empty(); })) return std::nullopt;
    hub::BusMessage m = std::move(got_.front());
    got_.pop_front();
    // One condition variable serves both a Push waiting for room and a Take waiting for a message,
    // so all waiters are woken.
    cv_.notify_all();
    return m;
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  const size_t room_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<hub::BusMessage> got_;
  bool closed_ = false;
};

// A source fed by the test: messages, a failure or the end, in order.
struct Script {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Result<std::optional<hub::BusMessage>>> items;
  // Atomic because sources are opened and closed on the forwarder's thread while the test reads
  // the count without mu.
  std::atomic<int> open{0};  // sources alive
  void Add(Result<std::optional<hub::BusMessage>> r) {
    std::lock_guard lock(mu);
    items.push_back(std::move(r));
    cv.notify_all();
  }
  // A message is a filled optional inside a successful Result; an empty optional there means the
  // end of the source.
  void Message(std::string body) { Add(std::optional<hub::BusMessage>(hub::BusMessage{{}, std::move(body)})); }
};

// Shares its script with the test, so items may be added before or after the source opens, and
// counts itself in open for as long as it lives.
class ScriptedSource final : public LiveSource {
 public:
  explicit ScriptedSource(std::shared_ptr<Script> s) : s_(std::move(s)) { ++s_->open; }
  ~ScriptedSource() override { --s_->open; }
  Result<std::optional<hub::BusMessage>> Next(const Context& ctx) override {
    std::unique_lock lock(s_->mu);
    // A false wait means ctx ended before an item came, so the context's error becomes the result.
    if (!ctx.Wait(lock, s_->cv, [&] { return !s_->items.empty(); })) return Fail(*ctx.Err());
    auto r = std::move(s_->items.front());
    s_->items.pop_front();
    return r;
  }

 private:
  std::shared_ptr<Script> s_;
};

LiveOpener OpenerOf(std::shared_ptr<Script> s) {
  return [s](const Context&) -> Result<std::unique_ptr<LiveSource>> { return std::make_unique<ScriptedSource>(s); };
}

// The future comes from std::async, so its destructor waits for Run to return. The forwarder must
// therefore be declared before the Running that uses it, as the tests do.
struct Running {
  std::future<Status> done;
};
Running Start(LiveForwarder& fwd, const Context& ctx, const std::string& broker, std::shared_ptr<FakeQueue> q,
              LiveOpener open) {
  // Run blocks until the subscription ends, so it gets a thread of its own. The forwarder is
  // captured by reference, everything else by copy.
  return {std::async(std::launch::async, [&fwd, ctx, broker, q, open] { return fwd.Run(ctx, broker, q, open); })};
}

bool IsErrorEvent(const hub::BusMessage& m, std::string_view text) {
  // The contains check comes first because at throws for a missing header. The text is looked for
  // in the JSON body, so it must be given without characters that JSON escapes.
  return m.Headers.contains("event") && m.Headers.at("event") == "error" &&
         m.Body.find(std::string(text)) != std::string::npos;
}

TEST(LiveForwarder, ForwardsInOrderAndEndsSilentlyWithItsSubscription) {
  LiveForwarder fwd{log::Logger()};
  auto script = std::make_shared<Script>();
  auto q = std::make_shared<FakeQueue>();
  Context sub = Context::Background().WithCancel();
  auto run = Start(fwd, sub, "b1", q, OpenerOf(script));
  for (auto body : {"one", "two", "three"}) script->Message(body);
  for (auto body : {"one", "two", "three"}) {
    auto m = q->Take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Body, body);
  }
  // The script is empty now, so the run is waiting in Next and is still counted.
  EXPECT_EQ(fwd.Running("b1"), 1u);
  sub.Cancel();  // the client unsubscribed, or its session ended
  ASSERT_EQ(run.done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(run.done.get());
  EXPECT_EQ(script->open, 0) << "the broker-side source outlived its subscription";
  EXPECT_EQ(fwd.Running("b1"), 0u);
  EXPECT_EQ(q->size(), 0u) << "no event for a subscription the client ended";
}

TEST(LiveForwarder, TellsTheSubscriberOnceWhenItsSourceStops) {
  struct Case {
    std::string name;
    Result<std::optional<hub::BusMessage>> last;
    std::string event;
  };
  // The field last is what Next gives after one ordinary message: a failure, the end, or a failure
  // whose text holds a password that must be masked.
  std::vector<Case> cases = {
      {"the connection died", Fail(Error("redis read: End of file")), "redis read: End of file"},
      {"the broker ended it", std::optional<hub::BusMessage>(), "the broker closed it"},
      {"the failure names an address with its password",
       Fail(Error("dial redis://:s3cret@h:6379: connection refused")), "dial redis://:****@h:6379: connection refused"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveForwarder fwd{log::Logger()};
    auto script = std::make_shared<Script>();
    auto q = std::make_shared<FakeQueue>();
    auto run = Start(fwd, Context::Background(), "b1", q, OpenerOf(script));
    script->Message("before");
    script->Add(c.last);
    // Stays in the script behind the end, so a forwarder that called Next once more would deliver
    // it.
    script->Message("never forwarded");
    ASSERT_EQ(run.done.wait_for(5s), std::future_status::ready);
    // A source that stops is not a failed Run: the subscriber learns of it through the event.
    EXPECT_TRUE(run.done.get());
    auto first = q->Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Body, "before");
    auto ev = q->Take();
    ASSERT_TRUE(ev);
    EXPECT_TRUE(IsErrorEvent(*ev, c.event)) << ev->Body;
    EXPECT_EQ(ev->Body.find("s3cret"), std::string::npos) << ev->Body;
    EXPECT_EQ(ev->Headers.at("content-type"), "application/json");
    EXPECT_EQ(q->size(), 0u);
    EXPECT_EQ(script->open, 0);
  }
}

TEST(LiveForwarder, EndBrokerEndsThatBrokersSubscriptionsOnly) {
  LiveForwarder fwd{log::Logger()};
  auto s1 = std::make_shared<Script>(), s2 = std::make_shared<Script>(), other = std::make_shared<Script>();
  auto q1 = std::make_shared<FakeQueue>(), q3 = std::make_shared<FakeQueue>();
  // One of them waits for room in a full queue when its broker goes.
  auto full = std::make_shared<FakeQueue>(1);
  auto r1 = Start(fwd, Context::Background(), "gone", q1, OpenerOf(s1));
  auto r2 = Start(fwd, Context::Background(), "gone", full, OpenerOf(s2));
  auto r3 = Start(fwd, Context::Background(), "kept", q3, OpenerOf(other));
  s2->Message("fills the queue");
  s2->Message("waits for room");
  // EndBroker reaches subscriptions that are running, so all three must be counted before it is
  // called.
  ASSERT_TRUE(test::WaitFor([&] { return fwd.Running("gone") == 2 && fwd.Running("kept") == 1; }, 5s));
  ASSERT_TRUE(test::WaitFor([&] { return full->size() == 1; }, 5s));

  fwd.EndBroker("gone");
  ASSERT_EQ(r1.done.wait_for(5s), std::future_status::ready);
  auto ev = q1->Take();
  ASSERT_TRUE(ev);
  EXPECT_TRUE(IsErrorEvent(*ev, "broker gone is no longer available")) << ev->Body;
  // r2 is not waited for yet: its queue is full, and the closing event may need the room that this
  // Take makes.
  auto filler = full->Take();
  ASSERT_TRUE(filler);
  EXPECT_EQ(filler->Body, "fills the queue");
  // The message that waited for room may still get in as the broker goes;
  // the event follows it, and nothing after the event.
  auto ev2 = full->Take();
  ASSERT_TRUE(ev2);
  if (ev2->Body == "waits for room") ev2 = full->Take();
  ASSERT_TRUE(ev2);
  EXPECT_TRUE(IsErrorEvent(*ev2, "no longer available")) << ev2->Body;
  ASSERT_EQ(r2.done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(full->size(), 0u);
  EXPECT_EQ(s1->open + s2->open, 0);

  EXPECT_EQ(fwd.Running("kept"), 1u);
  other->Message("still here");
  auto m = q3->Take();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Body, "still here");
  q3->Close();
  // The source waits on its script and does not see the queue close; this message makes Push
  // return false, which ends the run.
  other->Message("after the hub closed the queue");
  ASSERT_EQ(r3.done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(other->open, 0);
}

TEST(LiveForwarder, ASourceThatDoesNotOpenIsTheHubsToLog) {
  LiveForwarder fwd{log::Logger()};
  auto q = std::make_shared<FakeQueue>();
  auto st = fwd.Run(Context::Background(), "b1", q, [](const Context&) -> Result<std::unique_ptr<LiveSource>> {
    return Fail(Error("redis connect 127.0.0.1:1: Connection refused"));
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "redis connect 127.0.0.1:1: Connection refused");
  EXPECT_EQ(q->size(), 0u);
  EXPECT_EQ(fwd.Running("b1"), 0u);
}

TEST(LiveForwarder, ErrorEventIsCompactEscapedJson) {
  auto ev = ErrorEvent("a <b> & \"c\"");
  EXPECT_EQ(ev.Body, R"({"error":{"message":"a \u003cb\u003e \u0026 \"c\""}})");
}

TEST(FileDestination, OneRouteAPathUnderApp) {
  core::testing::WiringFixture f;
  core::Wiring w = f.Wiring();
  auto h = std::make_shared<hub::CommandHandlers>();
  // Of the four calls the first alone succeeds: the second repeats a path, the third lies outside
  // /app/, the fourth has no handlers.
  ASSERT_TRUE(FileDestination(w, {"/app/redis/channels", h}));
  EXPECT_FALSE(FileDestination(w, {"/app/redis/channels", h}));
  EXPECT_FALSE(FileDestination(w, {"/user/queue/x", h}));
  EXPECT_FALSE(FileDestination(w, {"/app/other", nullptr}));
  ASSERT_EQ(f.destinations.size(), 1u);
  EXPECT_EQ(f.destinations[0].Path, "/app/redis/channels");
}

}  // namespace
}  // namespace zevu::listen
