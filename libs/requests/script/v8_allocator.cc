/*
 * Caps the bytes a script's array buffers may hold, and recycles heap pages that V8 frees. The two
 * parts share no state. A buffer's bytes are reserved in an atomic counter before the real
 * allocator is asked, and given back when that fails or after the buffer is freed. Page requests
 * reach the recycling allocator through a wrapping platform: a page is recorded when allocated,
 * the record follows its protection changes, and when the page is freed the record decides whether
 * it is kept or passed to the inner allocator. Kept pages are reused or dropped, on request or
 * under memory pressure.
 */
#include "libs/requests/script/v8_allocator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace zevu::script {
namespace {

class BudgetAllocator final : public v8::ArrayBuffer::Allocator {
 public:
  explicit BudgetAllocator(size_t budget) : base_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()), budget_(budget) {}
  void* Allocate(size_t n) override {
    // Reserving first means that threads allocating at once cannot together pass the budget; a
    // refused length never reaches the base allocator.
    if (!Take(n)) return nullptr;
    void* p = base_->Allocate(n);
    if (p == nullptr) Give(n);
    return p;
  }
  void* AllocateUninitialized(size_t n) override {
    if (!Take(n)) return nullptr;
    void* p = base_->AllocateUninitialized(n);
    if (p == nullptr) Give(n);
    return p;
  }
  // The length must be the one allocated, or the count drifts. The bytes are given back last, so
  // they count as used until the memory is really freed.
  void Free(void* data, size_t n) override {
    base_->Free(data, n);
    Give(n);
  }
  size_t used() const { return used_.load(); }

 private:
  bool Take(size_t n) {
    size_t used = used_.load();
    do {
      // Written as a subtraction because used + n could overflow; testing n > budget_ first keeps
      // budget_ - n from wrapping. With a budget of 100 and 60 used, 40 fits (60 > 60 is false)
      // and 41 does not (60 > 59).
      if (n > budget_ || used > budget_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  void Give(size_t n) { used_.fetch_sub(n); }

  std::unique_ptr<v8::ArrayBuffer::Allocator> base_;
  const size_t budget_;
  std::atomic<size_t> used_{0};
};

// Pages V8 frees that were only ever wholly inaccessible or wholly
// read-write, and read-write when freed, are kept (up to kKeptBytes) for
// an allocation of the same length and a matching alignment that asks for
// either of those two: zeroed, as a fresh mapping is, then made
// inaccessible when that was asked for. Every other allocation, and every
// page once given another protection or changed in part, is the inner
// allocator's alone.
// Enough for what the isolates free in one collection each, a few at
// about the same time (see kFirstOldGeneration in engine.cc).
constexpr size_t kKeptBytes = size_t{64} << 20;
constexpr size_t kKeptLength = size_t{1} << 20;  // the longest kept

class KeptPages final : public v8::PageAllocator {
 public:
  explicit KeptPages(v8::PageAllocator* inner) : inner_(inner) {}
  size_t AllocatePageSize() override { return inner_->AllocatePageSize(); }
  size_t CommitPageSize() override { return inner_->CommitPageSize(); }
  void SetRandomMmapSeed(int64_t seed) override { inner_->SetRandomMmapSeed(seed); }
  void* GetRandomMmapAddr() override { return inner_->GetRandomMmapAddr(); }

  void* AllocatePages(void* hint, size_t length, size_t alignment, Permission access) override {
    // Decides both whether a kept page may serve the request and whether the new page may itself
    // be kept later.
    const bool plain = (access == kNoAccess || access == kReadWrite) && length <= kKeptLength;
    if (void* kept = plain ? TakeKept(length, alignment) : nullptr) {
      // Must come before the mprotect: a kept page is still read-write, and writing to it once
      // inaccessible would fault.
      std::memset(kept, 0, length);
      // A read-write request needs no system call at all. If the protection cannot be changed, the
      // page is unmapped and the request goes on to the inner allocator; by then the page is in
      // neither live_ nor kept_.
      if (access == kReadWrite || ::mprotect(kept, length, PROT_NONE) == 0) {
        Note(kept, Page{.length = length, .access = access, .plain = true});
        return kept;
      }
      (void)inner_->FreePages(kept, length);
    }
    void* made = inner_->AllocatePages(hint, length, alignment, access);
    if (made != nullptr) Note(made, Page{.length = length, .access = access, .plain = plain});
    return made;
  }

  bool FreePages(void* address, size_t length) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = live_.find(Address(address));
      if (it != live_.end()) {
        const Page page = it->second;
        // Erased before the inner free: once unmapped, the same address could be handed to another
        // thread, whose new record would then be lost.
        live_.erase(it);
        // A page freed while inaccessible is not kept, since reuse starts by writing zeros to it.
        // The length must be the whole recorded one, and the total may reach the limit but not
        // pass it: 256 pages of 256 KiB fill it.
        if (page.plain && page.access == kReadWrite && page.length == length && kept_bytes_ + length <= kKeptBytes) {
          kept_.push_back(Kept{.address = address, .length = length});
          kept_bytes_ += length;
          // Reported as freed although it stays mapped; the inner allocator hears of it only if it
          // is dropped or cannot be reused.
          return true;
        }
      }
    }
    return inner_->FreePages(address, length);
  }

  bool ReleasePages(void* address, size_t length, size_t new_length) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      auto it = live_.find(Address(address));
      // A shortened page stays recorded with its new length, so later protection changes still
      // find it, but it goes to the inner allocator when freed.
      if (it != live_.end()) it->second = Page{.length = new_length, .access = it->second.access, .plain = false};
    }
    return inner_->ReleasePages(address, length, new_length);
  }

  bool SetPermissions(void* address, size_t length, Permission access) override {
    Changed(address, length, access == kNoAccess || access == kReadWrite, access);
    return inner_->SetPermissions(address, length, access);
  }

  bool DiscardSystemPages(void* address, size_t size) override { return inner_->DiscardSystemPages(address, size); }

  bool DecommitPages(void* address, size_t size) override {
    // Recorded as inaccessible, so a wholly decommitted page is kept only if it is made read-write
    // again before it is freed.
    Changed(address, size, true, kNoAccess);
    return inner_->DecommitPages(address, size);
  }

  // The kept pages go back to the system.
  void Drop() {
    std::vector<Kept> kept;
    {
      std::lock_guard<std::mutex> g(mu_);
      // Taken out under the lock and unmapped outside it, so other threads need not wait for the
      // system calls. Pages in use are not touched.
      kept.swap(kept_);
      kept_bytes_ = 0;
    }
    for (const Kept& k : kept) (void)inner_->FreePages(k.address, k.length);
  }

 private:
  struct Page {
    size_t length = 0;
    Permission access = kNoAccess;  // of the whole, while plain
    bool plain = false;
  };
  // A freed page that is still mapped read-write and holds its old contents until it is reused.
  struct Kept {
    void* address = nullptr;
    size_t length = 0;
  };
  static uintptr_t Address(void* p) { return reinterpret_cast<uintptr_t>(p); }

  void Note(void* address, Page page) {
    std::lock_guard<std::mutex> g(mu_);
    live_[Address(address)] = page;
  }
  // A protection given to [address, address + length): the page holding
  // it stays plain only when that is the whole page and `plain_access`.
  void Changed(void* address, size_t length, bool plain_access, Permission access) {
    std::lock_guard<std::mutex> g(mu_);
    // Finds the last page starting at or before the address. With pages at 0x10000 and 0x50000,
    // address 0x20000 gives the second, and the step back gives the first; the length check then
    // rules out an address in a gap between pages.
    auto it = live_.upper_bound(Address(address));
    if (it == live_.begin()) return;
    --it;
    Page& page = it->second;
    if (Address(address) >= it->first + page.length) return;
    if (plain_access && Address(address) == it->first && length == page.length) {
      // Only the access is updated: a page that has once lost `plain` does not get it back, even
      // when made wholly read-write again.
      page.access = access;
    } else {
      page.plain = false;
    }
  }
  void* TakeKept(size_t length, size_t alignment) {
    std::lock_guard<std::mutex> g(mu_);
    // Newest first, so the page freed last is the first to be reused. An alignment of 0 asks for
    // none.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->length == length && (alignment == 0 || Address(it->address) % alignment == 0)) {
        void* p = it->address;
        // A reverse iterator's base() is one element further on, so the base of the next one is
        // the forward iterator to this element.
        kept_.erase(std::next(it).base());
        kept_bytes_ -= length;
        return p;
      }
    }
    return nullptr;
  }

  // Not owned: it belongs to the inner platform, which must outlive this object.
  v8::PageAllocator* const inner_;
  // Guards live_, kept_ and kept_bytes_, and is never held during a call to inner_.
  std::mutex mu_;
  std::map<uintptr_t, Page> live_;  // what was allocated through this, by start
  std::vector<Kept> kept_;
  // The sum of the lengths in kept_; both change under one lock.
  size_t kept_bytes_ = 0;
};

// Passes calls on to the inner platform, except that it offers its own page allocator and drops
// the kept pages under memory pressure.
class KeepingPlatform final : public v8::Platform {
 public:
  explicit KeepingPlatform(std::unique_ptr<v8::Platform> inner)
      : inner_(std::move(inner)),
        pages_(inner_->GetPageAllocator() != nullptr ? std::make_unique<KeptPages>(inner_->GetPageAllocator()) : nullptr) {}
  v8::PageAllocator* GetPageAllocator() override { return pages_ != nullptr ? pages_.get() : inner_->GetPageAllocator(); }
  v8::ZoneBackingAllocator* GetZoneBackingAllocator() override { return inner_->GetZoneBackingAllocator(); }
  void OnCriticalMemoryPressure() override {
    if (pages_ != nullptr) pages_->Drop();
    inner_->OnCriticalMemoryPressure();
  }
  bool OnCriticalMemoryPressure(size_t length) override {
    if (pages_ != nullptr) pages_->Drop();
    // The result is the inner platform's alone; the bytes just dropped are not counted in it.
    return inner_->OnCriticalMemoryPressure(length);
  }
  int NumberOfWorkerThreads() override { return inner_->NumberOfWorkerThreads(); }
  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner(v8::Isolate* isolate) override {
    return inner_->GetForegroundTaskRunner(isolate);
  }
  void CallOnWorkerThread(std::unique_ptr<v8::Task> task) override { inner_->CallOnWorkerThread(std::move(task)); }
  void CallBlockingTaskOnWorkerThread(std::unique_ptr<v8::Task> task) override {
    inner_->CallBlockingTaskOnWorkerThread(std::move(task));
  }
  void CallLowPriorityTaskOnWorkerThread(std::unique_ptr<v8::Task> task) override {
    inner_->CallLowPriorityTaskOnWorkerThread(std::move(task));
  }
  void CallDelayedOnWorkerThread(std::unique_ptr<v8::Task> task, double delay_in_seconds) override {
    inner_->CallDelayedOnWorkerThread(std::move(task), delay_in_seconds);
  }
  bool IdleTasksEnabled(v8::Isolate* isolate) override { return inner_->IdleTasksEnabled(isolate); }
  std::unique_ptr<v8::JobHandle> PostJob(v8::TaskPriority priority, std::unique_ptr<v8::JobTask> job_task) override {
    return inner_->PostJob(priority, std::move(job_task));
  }
  double MonotonicallyIncreasingTime() override { return inner_->MonotonicallyIncreasingTime(); }
  double CurrentClockTimeMillis() override { return inner_->CurrentClockTimeMillis(); }
  StackTracePrinter GetStackTracePrinter() override { return inner_->GetStackTracePrinter(); }
  v8::TracingController* GetTracingController() override { return inner_->GetTracingController(); }
  void DumpWithoutCrashing() override { inner_->DumpWithoutCrashing(); }
  v8::HighAllocationThroughputObserver* GetHighAllocationThroughputObserver() override {
    return inner_->GetHighAllocationThroughputObserver();
  }
  void Drop() {
    if (pages_ != nullptr) pages_->Drop();
  }

 private:
  // Declared before pages_, so it is built first and destroyed last: pages_ points at an allocator
  // this platform owns.
  std::unique_ptr<v8::Platform> inner_;
  std::unique_ptr<KeptPages> pages_;
};

}  // namespace

std::unique_ptr<v8::Platform> KeepingFreedPages(std::unique_ptr<v8::Platform> inner) {
  return std::make_unique<KeepingPlatform>(std::move(inner));
}

// The cast is unchecked, so the platform must be one that KeepingFreedPages returned.
void DropKeptPages(v8::Platform& platform) { static_cast<KeepingPlatform&>(platform).Drop(); }

std::unique_ptr<v8::ArrayBuffer::Allocator> NewBudgetAllocator(size_t budget) {
  return std::make_unique<BudgetAllocator>(budget);
}

size_t BudgetInUse(const v8::ArrayBuffer::Allocator& allocator) {
  // Unchecked as well: only an allocator from NewBudgetAllocator may be passed.
  return static_cast<const BudgetAllocator&>(allocator).used();
}

}  // namespace zevu::script
