#include "libs/requests/script/v8_allocator.h"

#include <atomic>

namespace zevu::script {
namespace {

class BudgetAllocator final : public v8::ArrayBuffer::Allocator {
 public:
  explicit BudgetAllocator(size_t budget) : base_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()), budget_(budget) {}
  void* Allocate(size_t n) override {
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
  void Free(void* data, size_t n) override {
    base_->Free(data, n);
    Give(n);
  }
  size_t used() const { return used_.load(); }

 private:
  bool Take(size_t n) {
    size_t used = used_.load();
    do {
      if (n > budget_ || used > budget_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  void Give(size_t n) { used_.fetch_sub(n); }

  std::unique_ptr<v8::ArrayBuffer::Allocator> base_;
  const size_t budget_;
  std::atomic<size_t> used_{0};
};

}  // namespace

std::unique_ptr<v8::ArrayBuffer::Allocator> NewBudgetAllocator(size_t budget) {
  return std::make_unique<BudgetAllocator>(budget);
}

size_t BudgetInUse(const v8::ArrayBuffer::Allocator& allocator) {
  return static_cast<const BudgetAllocator&>(allocator).used();
}

}  // namespace zevu::script
