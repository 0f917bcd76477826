// The byte-buffer allocator of a script runtime (internal to engine.cc):
// ArrayBuffer memory is not on the script heap, so it has a budget of its
// own. Compiled without run-time type information, as V8 is.
#pragma once

#include <v8.h>

#include <cstddef>
#include <memory>

namespace zevu::script {

// Allocations beyond `budget` bytes in all fail (the script sees a
// RangeError); safe from any thread.
std::unique_ptr<v8::ArrayBuffer::Allocator> NewBudgetAllocator(size_t budget);
// The bytes held now by buffers of an allocator NewBudgetAllocator made.
size_t BudgetInUse(const v8::ArrayBuffer::Allocator& allocator);

}  // namespace zevu::script
