// The byte-buffer allocator of a script runtime (internal to engine.cc):
// ArrayBuffer memory is not on the script heap, so it has a budget of its
// own; and the engine's platform, which keeps the heap pages V8 frees.
// Compiled without run-time type information, as V8 is.
#pragma once

#include <v8-platform.h>
#include <v8.h>

#include <cstddef>
#include <memory>

namespace zevu::script {

// Allocations beyond `budget` bytes in all fail (the script sees a
// RangeError); safe from any thread.
std::unique_ptr<v8::ArrayBuffer::Allocator> NewBudgetAllocator(size_t budget);
// The bytes held now by buffers of an allocator NewBudgetAllocator made.
size_t BudgetInUse(const v8::ArrayBuffer::Allocator& allocator);

// `inner`, with a page allocator over inner's that keeps the plain
// read-write pages V8 frees (its heap's data pages: never ones that were
// executable or of any other protection, or partly changed) for its next
// allocations of the same size, zeroed as fresh ones are, instead of
// unmapping them and mapping and faulting in new ones.
std::unique_ptr<v8::Platform> KeepingFreedPages(std::unique_ptr<v8::Platform> inner);
// Gives the pages a platform made by KeepingFreedPages keeps back to the
// system.
void DropKeptPages(v8::Platform& platform);

}  // namespace zevu::script
