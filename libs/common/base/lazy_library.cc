/*
 * Fills a library's table of function pointers on the first resolve and serves later ones from it.
 * A library that cannot be loaded ends the process at once, a missing function only when it is
 * called.
 */
#include "libs/common/base/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zevu::lazy {
namespace {

void Say(const char* a, const char* b = "", const char* c = "") {
  for (const char* s : {a, b, c}) {
    size_t n = std::strlen(s);
    while (n > 0) {
      // write() may take only part of the text, so the loop goes on from where it stopped.
      ssize_t w = ::write(STDERR_FILENO, s, n);
      if (w <= 0) return;
      s += w;
      n -= static_cast<size_t>(w);
    }
  }
}

[[noreturn]] void MissingFunction() {
  Say("zevu: a function of a library loaded on first use is missing from the installed version\n");
  std::abort();
}

void Load(Library* lib) {
  // The handle is never closed, which keeps the addresses in the slots valid.
  void* handle = ::dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    Say("zevu: cannot load ", why != nullptr ? why : lib->soname, "\n");
    std::abort();
  }
  for (size_t i = 0; i < lib->count; ++i) {
    void* fn = ::dlsym(handle, lib->names[i]);
    if (fn == nullptr) fn = reinterpret_cast<void*>(&MissingFunction);
    std::atomic_ref<void*>(lib->slots[i]).store(fn, std::memory_order_release);
  }
}

}  // namespace

bool IsLoaded(const char* soname) {
  // RTLD_NOLOAD loads nothing, but a hit still takes a reference, which dlclose gives back.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace zevu::lazy

extern "C" void* ZevuLazyResolve(zevu::lazy::Library* library, size_t index) {
  std::call_once(library->loaded, [library] { zevu::lazy::Load(library); });
  return std::atomic_ref<void*>(library->slots[index]).load(std::memory_order_acquire);
}
