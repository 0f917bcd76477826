// Shared libraries loaded when first called: a program links the stubs of
// such a library (cmake/lazy_libraries.cmake, tools/lazylib/stubs.py)
// instead of the library itself, so that its start maps and binds none of
// it and of what it pulls in (libcurl alone brings twenty more). The first
// call of any of its functions, from any thread, loads the library once
// (dlopen, every symbol bound at once) and points every stub at its
// function; the calls then cost one indirect jump.
//
// A library that cannot be loaded then ends the program with the loader's
// reason on standard error, as a missing library would have ended its
// start; so does a call of a function the installed library lacks.
//
// Nothing here is called by hand: the generated stubs use it.
#pragma once

#include <cstddef>
#include <mutex>

namespace zevu::lazy {

struct Library {
  const char* soname;
  void** slots;              // one a function, in the order of names
  const char* const* names;  // the functions' names
  size_t count;
  std::once_flag loaded{};
};

// Whether the library behind `soname` is loaded in this process (by a stub
// or by any other means).
bool IsLoaded(const char* soname);

}  // namespace zevu::lazy

// Loads `library` (once) and gives the function of slot `index`; called by
// the stubs' resolver.
extern "C" __attribute__((visibility("hidden"))) void* ZevuLazyResolve(zevu::lazy::Library* library,
                                                                           size_t index);
