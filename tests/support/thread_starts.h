// Thread starts that fail, as when the process or the machine has run out
// of threads: while a FailThreadStarts lives, pthread_create in this test
// program answers EAGAIN (for every start, or for the first `count` ones).
// The test program's own pthread_create stands in front of the C
// library's (linking zevu_test_thread_starts is enough); std::thread,
// Asio and the libraries underneath all meet the failure.
//
//   {
//     test::FailThreadStarts none;
//     EXPECT_FALSE(StartThread("x", [] {}));
//   }
//
// The same interposer, preloaded into a program (zevu_test_thread_starts_preload),
// fails every start while the file that ZEVU_TEST_THREADS_FAIL_WHILE names
// exists.
#pragma once

#include <climits>

namespace zevu::test {

class FailThreadStarts {
 public:
  explicit FailThreadStarts(int count = INT_MAX);
  ~FailThreadStarts();
  FailThreadStarts(const FailThreadStarts&) = delete;
  FailThreadStarts& operator=(const FailThreadStarts&) = delete;

  // Starts refused so far (by any FailThreadStarts of the program).
  static long refused();
};

}  // namespace zevu::test
