#include "libs/common/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/thread_starts.h"

namespace zevu {
namespace {

TEST(StartThread, RunsTheTaskOnANewThread) {
  std::atomic<bool> ran = false;
  std::thread::id on;
  auto t = StartThread("probe", [&] {
    on = std::this_thread::get_id();
    ran = true;
  });
  ASSERT_TRUE(t) << t.error().message();
  t->join();
  EXPECT_TRUE(ran);
  EXPECT_NE(on, std::this_thread::get_id());
}

// A thread the system cannot make is an error of this start alone: the
// task is dropped unrun, and the next start works again.
TEST(StartThread, AThreadThatCannotBeMadeIsAnError) {
  std::atomic<int> ran = 0;
  {
    test::FailThreadStarts refused(1);
    auto t = StartThread("sweep worker", [&] { ++ran; });
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().Is(kErrThreadStart));
    EXPECT_EQ(t.error().message(), "start thread sweep worker: Resource temporarily unavailable");
    Status detached = StartDetachedThread("sweep worker", [&] { ++ran; });
    EXPECT_TRUE(detached) << "only the first start was refused";
  }
  test::FailThreadStarts all;
  EXPECT_FALSE(StartDetachedThread("x", [&] { ++ran; }));
  EXPECT_GE(test::FailThreadStarts::refused(), 2);
}

}  // namespace
}  // namespace zevu
