// A library loaded on first call that is not installed ends the program at
// that call with the loader's reason, as a missing library ends a start.
#include <gtest/gtest.h>

extern "C" long ZevuProbeSum8(long a, long b, long c, long d, long e, long f, long g, long h);

namespace {

TEST(LazyLibraryMissing, TheFirstCallEndsTheProgramWithTheLoadersReason) {
  EXPECT_DEATH((void)ZevuProbeSum8(1, 2, 3, 4, 5, 6, 7, 8),
               "zevu: cannot load libzevu_lazy_absent\\.so.*cannot open shared object file");
}

}  // namespace
