#include "libs/common/base/allocator.h"

#include <malloc.h>

#include <mutex>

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

}  // namespace zevu::allocator
