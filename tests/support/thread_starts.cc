/*
 * Defines a pthread_create that refuses a start with EAGAIN while a shared atomic budget lasts or
 * a named file exists, and otherwise forwards to the next definition in lookup order.
 */
#include "tests/support/thread_starts.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<int> left{0};
std::atomic<long> refused_count{0};

bool FileSaysFail() {
  static const char* const kPath = std::getenv("ZEVU_TEST_THREADS_FAIL_WHILE");
  return kPath != nullptr && ::access(kPath, F_OK) == 0;
}

bool Refuse() {
  int n = left.load();
  while (n > 0) {
    // INT_MAX is left undiminished, so it refuses without limit; a count of 2 goes 2, 1, 0. A
    // failed exchange reloads n, so racing threads never spend the same refusal twice.
    if (left.compare_exchange_weak(n, n == INT_MAX ? n : n - 1)) return true;
  }
  return FileSaysFail();
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create kNext = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (Refuse()) {
    refused_count.fetch_add(1);
    return EAGAIN;
  }
  return kNext(thread, attr, start, arg);
}

namespace zevu::test {

FailThreadStarts::FailThreadStarts(int count) { left.store(count); }
FailThreadStarts::~FailThreadStarts() { left.store(0); }
long FailThreadStarts::refused() { return refused_count.load(); }

}  // namespace zevu::test
