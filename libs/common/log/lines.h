// Whole lines for one file (standard output's request log), written by a
// thread of the writer's own, in the order they were handed over.
//
// Each caller only appends its lines to a buffer; the writer thread takes
// what is there and writes it with one write call, so that threads handing
// lines over at once neither wait for each other's writes nor contend for
// the file's position. A line handed over whole is written whole, never
// interleaved with another. The buffer is bounded: a caller that finds it
// full waits until the writer has made room (nothing is dropped). The
// lines reach the file within about a millisecond; Flush waits until what
// was handed over before it is written, and so does the end of the process
// for StdoutLines.
//
//   log::StdoutLines().Write("{\"status\":200}\n");
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zevu::log {

class LineWriter {
 public:
  // Writes to `fd`, which stays open for the writer's life (not closed).
  // `linger`: how long the writer, having written, keeps looking for more
  // before it sleeps until woken (while lines keep coming, handing one over
  // then costs no wake-up).
  explicit LineWriter(int fd, size_t max_pending = size_t{4} << 20,
                      std::chrono::microseconds linger = std::chrono::microseconds(20000));
  // Writes what is left, then ends the thread.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Hands over one or more whole lines (each with its line end).
  void Write(std::string_view lines);
  // Returns once everything handed over before the call is written (or the
  // file refused it).
  void Flush();

 private:
  void Loop();
  void WriteAll(std::string_view bytes);

  const int fd_;
  const size_t max_pending_;
  const std::chrono::microseconds linger_;
  std::mutex mu_;
  std::condition_variable work_;  // lines handed over (woken while the writer sleeps, or someone waits)
  std::condition_variable done_;  // lines written (woken only while someone waits)
  std::string pending_;
  uint64_t handed_ = 0;   // bytes handed over so far
  uint64_t written_ = 0;  // bytes written (or given up on) so far
  size_t waiting_ = 0;    // callers waiting for room or for a flush
  bool sleeping_ = false;
  bool stop_ = false;
  bool threaded_ = false;  // without a thread the callers write, one at a time
  std::mutex inline_mu_;
  std::thread thread_;
};

// The process's writer of standard output, made on first use and flushed
// when the process exits.
LineWriter& StdoutLines();
// Flushes StdoutLines when it was made (before a quick exit).
void FlushStdoutLines();

}  // namespace zevu::log
