// The process's allocator (glibc's malloc): its pools and thresholds are
// fixed once at start, and a large read holds on to what it frees while it
// runs.
//
//   int main() { zevu::allocator::FixThresholds(); ... }
//
//   {
//     zevu::allocator::KeepFreed keep;  // a read of many large buffers
//     ...
//   }
#pragma once

// The sanitizers bring their own allocation: under them the process keeps
// it, and ZeroedFromCache changes nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEVU_ALLOCATOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEVU_ALLOCATOR_SANITIZED 1
#endif
#endif

namespace zevu::allocator {

// Whether the process's own calloc (see ZeroedFromCache) is built.
#ifdef ZEVU_ALLOCATOR_SANITIZED
inline constexpr bool kOwnCalloc = false;
#else
inline constexpr bool kOwnCalloc = true;
#endif

// Eight pools; blocks up to 32 MiB come from them, and a pool's free end is
// given back to the system once 4 MiB are free there. Called at start,
// before any other thread.
void FixThresholds();

// While one lives, a pool's free end stays with the pool: a buffer freed
// and made again at once (a client's read buffer) is used again instead of
// being given back and faulted in anew, page by page, for every read. When
// the last one ends the threshold is back; what is free is given back by
// the next trim (a client's end trims).
class KeepFreed {
 public:
  KeepFreed();
  ~KeepFreed();
  KeepFreed(const KeepFreed&) = delete;
  KeepFreed& operator=(const KeepFreed&) = delete;
};

// While one lives on a thread, that thread's small zeroed blocks (calloc,
// up to 1 KiB) come from its own cache of what it freed lately, as its
// other blocks do, instead of from its pool under the pool's lock. glibc
// serves every zeroed block from the pool: a Kafka record's headers are
// read through such a block even when there are none, and two scan
// threads the allocator had given the same pool took turns at its lock for
// every record, a search taking 2-8 s instead of 0.5. What they give is
// freed as any block.
class ZeroedFromCache {
 public:
  ZeroedFromCache();
  ~ZeroedFromCache();
  ZeroedFromCache(const ZeroedFromCache&) = delete;
  ZeroedFromCache& operator=(const ZeroedFromCache&) = delete;
};

}  // namespace zevu::allocator
