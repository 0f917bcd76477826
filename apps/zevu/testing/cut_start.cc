// Preloaded into build/bin/zevu by the test that cuts starts short: counts
// the statements the program runs on its stores that may change them (a
// statement that only reads is not counted: a cut before it leaves what a
// cut before the next write leaves) and ends the process with SIGKILL as
// the one numbered ZEVU_TEST_CUT_AT begins, so that everything before it
// reached the files and nothing after it did. With ZEVU_TEST_STEP_COUNT the
// number counted so far is kept in that file. With ZEVU_TEST_COUNT_AFTER
// naming a file, statements are counted only once that file exists (a test
// cuts what the program does after a moment it chooses: a request it is
// about to send).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct sqlite3_stmt;

namespace {

std::atomic<std::int64_t> steps{0};

std::int64_t CutAt() {
  static const std::int64_t kAt = [] {
    const char* v = std::getenv("ZEVU_TEST_CUT_AT");
    return v != nullptr ? std::atoll(v) : 0;
  }();
  return kAt;
}

// Whether counting has begun: at once, or once the file exists.
bool Counting() {
  static const char* const kAfter = std::getenv("ZEVU_TEST_COUNT_AFTER");
  static std::atomic<bool> armed{kAfter == nullptr};
  if (armed.load(std::memory_order_relaxed)) return true;
  if (::access(kAfter, F_OK) == 0) armed = true;
  return armed.load();
}

int CountFile() {
  static const int kFd = [] {
    const char* v = std::getenv("ZEVU_TEST_STEP_COUNT");
    return v != nullptr ? ::open(v, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  }();
  return kFd;
}

}  // namespace

extern "C" int sqlite3_step(sqlite3_stmt* stmt) {  // NOLINT(readability-identifier-naming): the C library's name
  using Step = int (*)(sqlite3_stmt*);
  using ReadOnly = int (*)(sqlite3_stmt*);
  using Busy = int (*)(sqlite3_stmt*);
  static const Step kNext = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "sqlite3_step"));
  static const ReadOnly kReadOnly = reinterpret_cast<ReadOnly>(dlsym(RTLD_DEFAULT, "sqlite3_stmt_readonly"));
  static const Busy kBusy = reinterpret_cast<Busy>(dlsym(RTLD_DEFAULT, "sqlite3_stmt_busy"));
  // Once a statement: its first step, and only for one that may write.
  if (kBusy(stmt) != 0 || kReadOnly(stmt) != 0 || !Counting()) return kNext(stmt);
  const std::int64_t n = ++steps;
  if (n == CutAt()) ::raise(SIGKILL);
  if (int fd = CountFile(); fd >= 0) {
    char text[24];
    int len = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    (void)::pwrite(fd, text, static_cast<size_t>(len), 0);
  }
  return kNext(stmt);
}
