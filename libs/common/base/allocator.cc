#include "libs/common/base/allocator.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

// glibc's own allocations by their own names: the zeroed one, which the
// one below hands everything else to, and the plain one (a call to malloc
// then memset is made a call to calloc by the compiler, that is, to the
// one below again).
extern "C" void* __libc_calloc(size_t count, size_t size);  // NOLINT(readability-identifier-naming): glibc's name
extern "C" void* __libc_malloc(size_t size);                // NOLINT(readability-identifier-naming): glibc's name

namespace zevu::allocator {
namespace {

constexpr int kPools = 8;
constexpr int kMapThreshold = 32 << 20;
constexpr int kTrimThreshold = 4 << 20;
// What a pool keeps at its end while a KeepFreed lives.
constexpr int kKeptTrimThreshold = 1 << 30;

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
int holders = 0;  // guarded by Mu()

// Zeroed blocks up to this size come from the thread's cache while a
// ZeroedFromCache lives on it (glibc's cache holds blocks up to 1,032 bytes).
constexpr size_t kCachedZeroed = 1024;
constinit thread_local int zeroed_from_cache = 0;

}  // namespace

// The allocator keeps a pool per thread by default (up to eight per core),
// and a pool keeps pages of what its threads freed: with the many short
// threads of the broker clients every large read left its memory behind in
// another pool. Eight pools: a client's end gives back what they hold free
// (malloc_trim), and with fewer the threads of one large read (a Kafka
// client's fetch threads, the threads matching what they fetched) shared
// pools and waited at their locks for most of their time.
//
// Its thresholds are fixed. Left to themselves they rise to the largest
// block freed so far (a Kafka client's read buffer of 10 MiB) and every
// pool then keeps up to twice that free at its end, which trimming does
// not give back: after a search of a large topic, or a catalogue of 10,000
// topics, some 20-40 MB stayed resident. Blocks up to 32 MiB come from the
// pools (a client's read buffers are used again, not mapped anew for every
// read), and a pool's end is given back once 4 MiB are free there.
void FixThresholds() {
  (void)mallopt(M_ARENA_MAX, kPools);
  (void)mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

KeepFreed::KeepFreed() {
  std::lock_guard lock(Mu());
  if (holders++ == 0) (void)mallopt(M_TRIM_THRESHOLD, kKeptTrimThreshold);
}

KeepFreed::~KeepFreed() {
  std::lock_guard lock(Mu());
  if (--holders == 0) (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

ZeroedFromCache::ZeroedFromCache() { ++zeroed_from_cache; }

ZeroedFromCache::~ZeroedFromCache() { --zeroed_from_cache; }

}  // namespace zevu::allocator

// Every zeroed allocation of the process, the libraries it loads included,
// comes here: glibc's, unless a ZeroedFromCache lives on the thread and the
// block is small.
#ifndef ZEVU_ALLOCATOR_SANITIZED
extern "C" void* calloc(size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (zevu::allocator::zeroed_from_cache == 0 || __builtin_mul_overflow(count, size, &bytes) ||
      bytes > zevu::allocator::kCachedZeroed) {
    return __libc_calloc(count, size);
  }
  void* block = __libc_malloc(bytes);
  if (block != nullptr) memset(block, 0, bytes);
  return block;
}
#endif
