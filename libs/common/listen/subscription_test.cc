/*
 * Exercises the subscription's queue from one or two threads, then the form of the generated
 * names. The blocking cases start a thread that sends or closes while the test thread does the
 * opposite, and join it before checking what it left behind. Together they pin down the limit of
 * 64, the order of messages, failure and end, and that closing takes effect once.
 */
#include "libs/common/listen/subscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace zevu::listen {
namespace {

using namespace std::chrono_literals;

TEST(ChanSub, SendHoldsAtSixtyFourUntilClose) {
  ChanSub sub;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(sub.Send("m" + std::to_string(i)));
  std::atomic<int> result{-1};
  std::thread producer([&] { result = sub.Send("m64") ? 1 : 0; });
  // Gives the producer time to reach its wait; -1 means that Send has not returned.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result.load(), -1) << "the 65th send must wait while nobody reads";
  ASSERT_TRUE(sub.Close());
  producer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(sub.Send("late"));
  // What was accepted before Close stays readable.
  EXPECT_EQ(sub.pending(), 64u);
  auto first = sub.Next(Context::Background());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->Body, "m0");
}

TEST(ChanSub, SendResumesWhenTheConsumerReads) {
  ChanSub sub;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(sub.Send("x"));
  std::atomic<bool> sent{false};
  std::thread producer([&] { sent = sub.Send("last", {{"k", "v"}}); });
  // One read frees one place, which lets the waiting Send finish whether or not it had already
  // begun to wait.
  ASSERT_TRUE(sub.Next(Context::Background()));
  producer.join();
  EXPECT_TRUE(sent.load());
  // 64 messages less the one read above leaves 63 before "last", which shows that the late message
  // joined the end of the queue.
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(sub.Next(Context::Background()));
  auto last = sub.Next(Context::Background());
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->Body, "last");
  EXPECT_EQ((*last)->Headers.at("k"), "v");
}

TEST(ChanSub, OnlyTheFirstUnreadErrorIsKept) {
  ChanSub sub;
  sub.Fail(Error("first"));
  sub.Fail(Error("second"));
  auto r = sub.Next(Context::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "first");
  // Once taken, the slot is free again.
  sub.Fail(Error("third"));
  r = sub.Next(Context::Background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "third");
}

TEST(ChanSub, CloseRunsTheReleaseOnce) {
  int calls = 0;
  ChanSub sub([&] {
    ++calls;
    return Status(zevu::Fail("release failed"));
  });
  auto first = sub.Close();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "release failed");
  // The failure is reported to the first caller only; a later Close succeeds without running the
  // function again.
  EXPECT_TRUE(sub.Close());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sub.closed());
  EXPECT_TRUE(sub.Done().Done());
}

TEST(ChanSub, ConcurrentClosesRunTheReleaseOnce) {
  std::atomic<int> calls{0};
  ChanSub sub([&] {
    ++calls;
    return Status{};
  });
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&] { (void)sub.Close(); });
  for (auto& t : ts) t.join();
  EXPECT_EQ(calls.load(), 1);
}

TEST(ChanSub, ADrainedSubscriptionEndsAfterItsMessages) {
  ChanSub sub;
  ASSERT_TRUE(sub.Send("a"));
  ASSERT_TRUE(sub.Send("b"));
  sub.CloseMsgs();
  // The queue has plenty of room here, so the refusal comes from the end flag alone.
  EXPECT_FALSE(sub.Send("c"));
  auto a = sub.Next(Context::Background());
  auto b = sub.Next(Context::Background());
  auto end = sub.Next(Context::Background());
  ASSERT_TRUE(a && *a && b && *b && end);
  EXPECT_EQ((*a)->Body, "a");
  EXPECT_EQ((*b)->Body, "b");
  EXPECT_FALSE(end->has_value());
}

TEST(ChanSub, MessagesComeBeforeTheFailure) {
  ChanSub sub;
  ASSERT_TRUE(sub.Send("a"));
  sub.Fail(Error("broken"));
  sub.CloseMsgs();
  auto a = sub.Next(Context::Background());
  ASSERT_TRUE(a && *a);
  auto f = sub.Next(Context::Background());
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "broken");
  // Taking the failure emptied its slot, so the next read reaches the plain end.
  auto end = sub.Next(Context::Background());
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());
}

TEST(ChanSub, NextEndsWithItsContext) {
  ChanSub sub;
  auto ctx = Context::Background().WithTimeout(30ms);
  auto r = sub.Next(ctx);
  ASSERT_FALSE(r);
  // Running out of time is an error of the context, distinct from the empty value that marks the
  // end of the messages.
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded));
}

TEST(ChanSub, CloseWakesAWaitingConsumer) {
  ChanSub sub;
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    (void)sub.Close();
  });
  // The 5 s limit is only a backstop: if Close failed to wake the reader, r would hold a deadline
  // error instead of hanging the test.
  auto r = sub.Next(Context::Background().WithTimeout(5s));
  closer.join();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

// Reading 100 messages takes the producer past the limit of 64, so places must be freed and
// reused. After Close it stops either because Send returns false or because its context has ended;
// the copies of task_ctx share one state. The thread holds its own shared pointer to the
// subscription.
TEST(ChanSub, AProducerTaskStopsWhenClosed) {
  auto task_ctx = Context::Background().WithCancel();
  auto sub = std::make_shared<ChanSub>([task_ctx] {
    task_ctx.Cancel();
    return Status{};
  });
  std::thread producer([sub, task_ctx] {
    for (int i = 0; !task_ctx.Done(); ++i) {
      if (!sub->Send(std::to_string(i))) break;
    }
    sub->CloseMsgs();
  });
  for (int i = 0; i < 100; ++i) {
    auto r = sub->Next(Context::Background());
    ASSERT_TRUE(r && *r);
    ASSERT_EQ((*r)->Body, std::to_string(i));
  }
  ASSERT_TRUE(sub->Close());
  producer.join();
  EXPECT_TRUE(task_ctx.Done());
}

TEST(EphemeralID, IsAFreshVersionFourUuid) {
  // The fixed 4 is the version digit, and [89ab] covers the four digits whose top two bits are 10,
  // the variant.
  const std::regex form("zevu-listen-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = EphemeralID();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace zevu::listen
