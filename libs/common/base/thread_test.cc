#include "libs/common/base/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <vector>

namespace zevu {
namespace {

TEST(StartThreadTest, RunsTheFunctionOnAThreadOfItsOwn) {
  std::atomic<bool> ran{false};
  Result<std::thread> t = StartThread("probe", [&] { ran = true; });
  ASSERT_TRUE(t) << t.error().message();
  t->join();
  EXPECT_TRUE(ran);
}

// A process without room for another thread's stack (its address space
// bounded just above what it uses) gets the error, not an exception.
TEST(StartThreadTest, AThreadThatCannotBeMadeIsAnError) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit limit{used + (1u << 20), used + (1u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    // Stacks of threads that ended are kept for new ones: those few may
    // still be made, each held until the end; the next one cannot.
    std::atomic<bool> release{false};
    std::vector<std::thread> held;
    std::optional<Error> failed;
    for (int i = 0; i < 64 && !failed; ++i) {
      Result<std::thread> t = StartThread("probe", [&] {
        while (!release) std::this_thread::yield();
      });
      if (t) {
        held.push_back(std::move(*t));
      } else {
        failed = t.error();
      }
    }
    release = true;
    for (std::thread& h : held) h.join();
    if (!failed) _exit(4);
    const Error& e = *failed;
    const bool named = e.message().starts_with("start thread probe: ");
    _exit(e.Is(kErrThreadStart) && named ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit, 4: the thread was made, 5: the error was not the one asked";
}

}  // namespace
}  // namespace zevu
