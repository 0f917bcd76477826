#include "libs/common/base/allocator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace zevu::allocator {
namespace {

bool AllZero(const void* block, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A zeroed block is zeroed whatever the thread freed just before (the
// cache hands back the block it freed), at sizes on both sides of the
// cached limit, on a thread with no scope, one, and one left of two.
TEST(ZeroedFromCache, BlocksAreZeroedWhateverTheThreadFreedBefore) {
  for (size_t size : {size_t{1}, size_t{24}, size_t{200}, size_t{1024}, size_t{1025}, size_t{1} << 20}) {
    for (int scopes : {0, 1, 2}) {
      std::thread([&] {
        std::optional<ZeroedFromCache> first, second;
        if (scopes >= 1) first.emplace();
        if (scopes == 2) {
          second.emplace();
          second.reset();
        }
        for (int round = 0; round < 20; ++round) {
          void* dirty = std::malloc(size);
          ASSERT_NE(dirty, nullptr);
          std::memset(dirty, 0xab, size);
          std::free(dirty);
          void* zeroed = std::calloc(4, size / 4 + 1);
          ASSERT_NE(zeroed, nullptr);
          EXPECT_TRUE(AllZero(zeroed, 4 * (size / 4 + 1))) << size << " bytes, scopes " << scopes;
          std::free(zeroed);
        }
      }).join();
    }
  }
}

// A count and size whose product overflows is refused, not wrapped round
// into a small block.
TEST(ZeroedFromCache, AnOverflowingSizeIsRefused) {
  ZeroedFromCache scope;
  errno = 0;
  volatile size_t count = SIZE_MAX / 8;  // not a constant the compiler refuses
  void* block = std::calloc(count, 16);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(errno, ENOMEM);
  std::free(block);
}

// The libraries the process loads later (librdkafka among them) are given
// the process's own zeroed allocation, not glibc's behind it.
TEST(ZeroedFromCache, LoadedLibrariesAreGivenTheProcesssOwn) {
  if (!kOwnCalloc) GTEST_SKIP() << "the sanitizers bring their own allocation";
  using Calloc = void* (*)(size_t, size_t);
  EXPECT_EQ(reinterpret_cast<Calloc>(dlsym(RTLD_DEFAULT, "calloc")), static_cast<Calloc>(&calloc));
  EXPECT_NE(reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc")), static_cast<Calloc>(&calloc));
}

}  // namespace
}  // namespace zevu::allocator
