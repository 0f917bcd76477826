#include "libs/common/log/lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/common/log/sinks.h"

namespace zevu::log {
namespace {

// A file of the test's own, removed at the end.
struct TempFile {
  std::string path;
  int fd = -1;
  TempFile() {
    char name[] = "/tmp/zevu_lines_test_XXXXXX";
    fd = ::mkstemp(name);
    path = name;
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    std::remove(path.c_str());
  }
  std::string Text() const {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
};

// "<thread> <n> <padding>\n", long enough that a line split by a write
// would show.
std::string LineOf(int thread, int n) {
  return std::to_string(thread) + " " + std::to_string(n) + " " + std::string(static_cast<size_t>(40 + n % 200), 'x') +
         "\n";
}

// Every line is whole, each thread's lines come in the order it handed them
// over, and none is missing.
void ExpectWholeAndInOrder(const std::string& text, int threads, int per_thread) {
  std::map<int, int> next;
  std::istringstream in(text);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int t = -1, n = -1;
    fields >> t >> n;
    ASSERT_EQ(LineOf(t, n), line + "\n") << "a line not whole: " << line.substr(0, 80);
    ASSERT_EQ(next[t], n) << "thread " << t << " out of order";
    next[t] = n + 1;
    ++count;
  }
  EXPECT_EQ(count, threads * per_thread);
  EXPECT_FALSE(text.empty() || text.back() != '\n');
}

TEST(LineWriter, LinesFromManyThreadsAreWholeInOrderAndAllThereAfterFlush) {
  for (size_t max_pending : {size_t{4} << 20, size_t{512}}) {  // roomy, and full all the time
    SCOPED_TRACE(max_pending);
    TempFile file;
    ASSERT_GE(file.fd, 0);
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    {
      LineWriter w(file.fd, max_pending);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&w, t] {
          for (int n = 0; n < kLines; ++n) w.Write(LineOf(t, n));
        });
      }
      for (std::thread& t : threads) t.join();
      w.Flush();
      // Flush returned: every line handed over is in the file, with the
      // writer still running.
      ExpectWholeAndInOrder(file.Text(), kThreads, kLines);
    }
  }
}

TEST(LineWriter, AFullBufferHoldsTheCallerUntilTheReaderCatchesUpAndLosesNothing) {
  // A pipe whose reader starts late: the writer blocks on the full pipe,
  // the small buffer fills, and the callers wait instead of dropping lines.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  constexpr int kLines = 5000;  // about 1 MB, far beyond the pipe's room
  {
    LineWriter w(fds[1], 1024);
    std::thread caller([&w] {
      for (int n = 0; n < kLines; ++n) w.Write(LineOf(0, n));
    });
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    caller.join();
    w.Flush();
    ::close(fds[1]);  // the writer is done with it: the reader sees the end
    reader.join();
  }
  ::close(fds[0]);
  ExpectWholeAndInOrder(got, 1, kLines);
}

TEST(LineWriter, WhatIsLeftIsWrittenWhenTheWriterEnds) {
  TempFile file;
  ASSERT_GE(file.fd, 0);
  {
    LineWriter w(file.fd);
    for (int n = 0; n < 100; ++n) w.Write(LineOf(3, n));
  }
  ExpectWholeAndInOrder(file.Text(), 1, 100);
}

// The process's writer of standard output: lines handed over just before
// the process ends are written, whether it exits or ends at a fatal entry.
// (Each case runs in a child of this process, which makes that writer
// first: nothing else in this program uses it.)
TEST(LineWriter, StandardOutputLinesHandedOverJustBeforeTheProcessEndsAreWritten) {
  struct Case {
    const char* name;
    void (*end)();
    int status;
    const char* stderr_has;
  };
  const Case cases[] = {
      {"exit", [] { std::exit(0); }, 0, ""},
      {"fatal entry", [] { (*NewLogger("error", "json")).Fatal("the end"); }, 1, "the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file;
    ASSERT_GE(file.fd, 0);
    EXPECT_EXIT(
        {
          ::dup2(file.fd, STDOUT_FILENO);
          for (int n = 0; n < 100; ++n) StdoutLines().Write(LineOf(5, n));
          c.end();
        },
        ::testing::ExitedWithCode(c.status), c.stderr_has);
    ExpectWholeAndInOrder(file.Text(), 1, 100);
  }
}

}  // namespace
}  // namespace zevu::log
