#include "libs/common/log/lines.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "libs/common/base/threads.h"

namespace zevu::log {
namespace {

// How often a lingering writer looks for lines (the longest a line waits
// before it is written while lines keep coming).
constexpr std::chrono::microseconds kLookEvery{500};
// A batch buffer grown past this is given back after its write.
constexpr size_t kKeptBuffer = size_t{1} << 20;

}  // namespace

LineWriter::LineWriter(int fd, size_t max_pending, std::chrono::microseconds linger)
    : fd_(fd), max_pending_(max_pending), linger_(linger) {
  Result<std::thread> t = StartThread("log lines", [this] { Loop(); });
  if (t) {
    thread_ = std::move(*t);
    threaded_ = true;
  }
}

LineWriter::~LineWriter() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void LineWriter::Write(std::string_view lines) {
  if (lines.empty()) return;
  if (!threaded_) {
    std::lock_guard<std::mutex> g(inline_mu_);
    WriteAll(lines);
    return;
  }
  bool wake = false;
  {
    std::unique_lock<std::mutex> l(mu_);
    if (!pending_.empty() && pending_.size() + lines.size() > max_pending_) {
      // Full: the caller waits for the writer (the file is slower than the
      // lines come), rather than the lines or the memory going unbounded.
      // The writer is woken even while it lingers: the caller would wait
      // out its next look otherwise.
      ++waiting_;
      work_.notify_one();
      done_.wait(l, [&] { return pending_.empty() || pending_.size() + lines.size() <= max_pending_; });
      --waiting_;
    }
    pending_.append(lines);
    handed_ += lines.size();
    wake = sleeping_;
  }
  if (wake) work_.notify_one();
}

void LineWriter::Flush() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> l(mu_);
  const uint64_t upto = handed_;
  if (written_ >= upto) return;
  ++waiting_;
  work_.notify_one();  // lingering or asleep: writes at once
  done_.wait(l, [&] { return written_ >= upto; });
  --waiting_;
}

void LineWriter::Loop() {
  std::string batch;
  std::unique_lock<std::mutex> l(mu_);
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    if (pending_.empty()) {
      if (stop_) return;
      if (std::chrono::steady_clock::now() - last < linger_) {
        // Lines came lately: looked for again shortly, with no caller
        // paying a wake-up for its line.
        work_.wait_for(l, kLookEvery);
        continue;
      }
      sleeping_ = true;
      work_.wait(l, [&] { return !pending_.empty() || stop_; });
      sleeping_ = false;
      continue;
    }
    batch.swap(pending_);
    l.unlock();
    WriteAll(batch);
    const size_t n = batch.size();
    batch.clear();
    if (batch.capacity() > kKeptBuffer) std::string().swap(batch);
    l.lock();
    written_ += n;
    last = std::chrono::steady_clock::now();
    if (waiting_ > 0) done_.notify_all();
  }
}

void LineWriter::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;  // the file refuses more (closed, full, gone): the rest is given up
  }
}

namespace {
std::atomic<LineWriter*> stdout_lines{nullptr};
}  // namespace

LineWriter& StdoutLines() {
  static LineWriter* w = [] {
    auto* made = new LineWriter(STDOUT_FILENO);  // kept to the process's end
    stdout_lines.store(made);
    std::atexit([] { stdout_lines.load()->Flush(); });
    return made;
  }();
  return *w;
}

void FlushStdoutLines() {
  if (LineWriter* w = stdout_lines.load()) w->Flush();
}

}  // namespace zevu::log
