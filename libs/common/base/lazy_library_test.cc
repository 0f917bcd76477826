// The stubs of a library loaded on first call (lazy_library.h), over the
// probe library of testdata/lazy_probe.c: nothing is loaded before the
// first call, every argument reaches the function as the caller passed it
// (registers, stack, a variadic list, a result through memory), threads
// racing to the first call load the library once.
#include "libs/common/base/lazy_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
struct ZevuProbeLongs {
  long a, b, c;
};
int ZevuProbeLoads(void);
long ZevuProbeSum8(long a, long b, long c, long d, long e, long f, long g, long h);
double ZevuProbeMix(int a, double x, float y, long b, double z, double w, double v, double u, double t, double s,
                      double r);
int ZevuProbeFormat(char* out, size_t size, const char* format, ...);
struct ZevuProbeLongs ZevuProbeTriple(long x);
}

namespace zevu::lazy {
namespace {

constexpr char kProbe[] = "libzevu_lazy_probe.so";

double Mix() { return ZevuProbeMix(1, 0.5, 0.25f, 3, 1, 2, 3, 4, 5, 6, 7); }
constexpr double kMix = 1 + 1 + 0.75 + 12 + 5 + 12 + 21 + 32 + 45 + 60 + 77;
long Sum(long first) { return ZevuProbeSum8(first, 1, 2, 3, 4, 5, 6, 7); }
constexpr long kSum = 2 + 6 + 12 + 20 + 30 + 42 + 56;
bool Formats() {
  char out[128];
  int n = ZevuProbeFormat(out, sizeof out, "%d %.2f %s %.1f %ld", 7, 2.5, "x", -1.25, 9L);
  return std::string(out) == "7 2.50 x -1.2 9" && n == 15;
}
bool Triple() {
  struct ZevuProbeLongs t = ZevuProbeTriple(4);
  return t.a == 4 && t.b == 40 && t.c == 400;
}

// Only the first call of a library goes through the loader: each kind of
// call is made first in a child process of its own (the library is not
// loaded here yet), then all of them here, from racing threads.
TEST(LazyLibrary, LoadsOnceAtTheFirstCallOfAnyThreadAndPassesEveryArgument) {
  ASSERT_FALSE(IsLoaded(kProbe));
  EXPECT_EXIT(std::exit(Mix() == kMix ? 0 : 1), ::testing::ExitedWithCode(0), "") << "vector registers";
  EXPECT_EXIT(std::exit(Sum(0) == kSum ? 0 : 1), ::testing::ExitedWithCode(0), "") << "arguments on the stack";
  EXPECT_EXIT(std::exit(Formats() ? 0 : 1), ::testing::ExitedWithCode(0), "") << "a variadic call";
  EXPECT_EXIT(std::exit(Triple() ? 0 : 1), ::testing::ExitedWithCode(0), "") << "a result through memory";
  ASSERT_FALSE(IsLoaded(kProbe));

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<long> sums(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      sums[i] = Sum(i);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(sums[i], i + kSum) << i;
  EXPECT_TRUE(IsLoaded(kProbe));
  EXPECT_EQ(ZevuProbeLoads(), 1);
  EXPECT_DOUBLE_EQ(Mix(), kMix);
  EXPECT_TRUE(Formats());
  EXPECT_TRUE(Triple());
}

}  // namespace
}  // namespace zevu::lazy
