// What this test process holds, from /proc/self: threads and open
// descriptors (for leak checks).
#pragma once

#include <dirent.h>

#include <cstddef>

namespace zevu::test {

namespace detail {
inline size_t CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return 0;
  size_t n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}
}  // namespace detail

// Threads of this process (the entries of /proc/self/task).
inline size_t ThreadCount() { return detail::CountEntries("/proc/self/task"); }
// Open descriptors of this process (the entries of /proc/self/fd), the one
// used to read the folder included.
inline size_t OpenDescriptors() { return detail::CountEntries("/proc/self/fd"); }

}  // namespace zevu::test
