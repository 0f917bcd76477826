#include "libs/requests/script/v8_allocator.h"

#include <gtest/gtest.h>
#include <libplatform/libplatform.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace zevu::script::v8_allocator_test {
namespace {

using Permission = v8::PageAllocator::Permission;
constexpr size_t kPage = size_t{256} << 10;

// Whether [p, p + n) is mapped at all, and whether its first byte can be
// read (a pipe's write reads it, and fails with EFAULT where it cannot).
bool Mapped(void* p, size_t n) {
  unsigned char vec[kPage / 4096];
  return ::mincore(p, n, vec) == 0;
}
bool Readable(void* p) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const bool ok = ::write(fds[1], p, 1) == 1;
  ::close(fds[0]);
  ::close(fds[1]);
  return ok;
}

// The pages V8 frees are kept for its next allocations only when they were
// plain read-write data pages, and come back zeroed and protected as asked.
TEST(KeptPages, OnlyPlainReadWritePagesComeBackAndZeroed) {
  auto platform = KeepingFreedPages(v8::platform::NewDefaultPlatform(0));
  v8::PageAllocator& pages = *platform->GetPageAllocator();
  // What V8 did with a page between allocating it (inaccessible) and
  // freeing it, the page written while read-write.
  auto written = [&](char* p) {
    ASSERT_TRUE(pages.SetPermissions(p, kPage, Permission::kReadWrite));
    std::memset(p, 0x5a, kPage);
  };
  struct Case {
    const char* name;
    std::function<void(char*)> use;
    bool kept;
  };
  const Case cases[] = {
      {"read-write data", written, true},
      {"inaccessible again when freed",
       [&](char* p) {
         written(p);
         ASSERT_TRUE(pages.SetPermissions(p, kPage, Permission::kNoAccess));
       },
       false},
      {"once executable",
       [&](char* p) {
         written(p);
         ASSERT_TRUE(pages.SetPermissions(p, kPage, Permission::kReadExecute));
         ASSERT_TRUE(pages.SetPermissions(p, kPage, Permission::kReadWrite));
       },
       false},
      {"part of it changed",
       [&](char* p) {
         written(p);
         ASSERT_TRUE(pages.SetPermissions(p, 4096, Permission::kNoAccess));
         ASSERT_TRUE(pages.SetPermissions(p, 4096, Permission::kReadWrite));
       },
       false},
      {"decommitted",
       [&](char* p) {
         written(p);
         ASSERT_TRUE(pages.DecommitPages(p, kPage));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* p = static_cast<char*>(pages.AllocatePages(nullptr, kPage, kPage, Permission::kNoAccess));
    ASSERT_NE(p, nullptr);
    c.use(p);
    ASSERT_TRUE(pages.FreePages(p, kPage));
    // A kept page stays mapped; any other is gone.
    EXPECT_EQ(Mapped(p, kPage), c.kept);
    auto* next = static_cast<char*>(pages.AllocatePages(nullptr, kPage, kPage, Permission::kNoAccess));
    ASSERT_NE(next, nullptr);
    if (c.kept) {
      EXPECT_EQ(next, p);
    }
    // Inaccessible as asked, then zeroed as a fresh mapping is.
    EXPECT_FALSE(Readable(next));
    ASSERT_TRUE(pages.SetPermissions(next, kPage, Permission::kReadWrite));
    EXPECT_TRUE(Readable(next));
    size_t nonzero = 0;
    for (size_t i = 0; i < kPage; ++i) nonzero += next[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    ASSERT_TRUE(pages.SetPermissions(next, kPage, Permission::kReadExecute));  // so it is not kept
    ASSERT_TRUE(pages.FreePages(next, kPage));
  }
}

// A full collection of an isolate frees the pages of the contexts of its
// last runs at once (35 MB, when it had grown to V8's first limit): all of them are kept for the
// next contexts, which would otherwise fault fresh mappings in page by
// page, and once kept, they are the ones the next allocations get.
TEST(KeptPages, WhatACollectionFreesAtOnceIsKept) {
  auto platform = KeepingFreedPages(v8::platform::NewDefaultPlatform(0));
  v8::PageAllocator& pages = *platform->GetPageAllocator();
  constexpr size_t kFreedAtOnce = 160;  // 40 MB
  std::set<char*> freed;
  std::vector<char*> used;
  for (size_t i = 0; i < kFreedAtOnce; ++i) {
    auto* p = static_cast<char*>(pages.AllocatePages(nullptr, kPage, kPage, Permission::kNoAccess));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(pages.SetPermissions(p, kPage, Permission::kReadWrite));
    std::memset(p, 0x5a, kPage);
    used.push_back(p);
  }
  for (char* p : used) {
    ASSERT_TRUE(pages.FreePages(p, kPage));
    freed.insert(p);
  }
  size_t still_mapped = 0;
  for (char* p : freed) still_mapped += Mapped(p, kPage);
  EXPECT_EQ(still_mapped, kFreedAtOnce);
  size_t again = 0;
  used.clear();
  for (size_t i = 0; i < kFreedAtOnce; ++i) {
    auto* p = static_cast<char*>(pages.AllocatePages(nullptr, kPage, kPage, Permission::kNoAccess));
    ASSERT_NE(p, nullptr);
    again += freed.count(p);
    used.push_back(p);
  }
  EXPECT_EQ(again, kFreedAtOnce);
  for (char* p : used) ASSERT_TRUE(pages.FreePages(p, kPage));
  DropKeptPages(*platform);
}

}  // namespace
}  // namespace zevu::script::v8_allocator_test
