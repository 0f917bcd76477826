// backend_exit_channel: a single-value channel from the backend's wait
// thread (the writer) to the health wait (the reader). The value is "no exit
// status yet" or the child's exit status; it is stored only while a reader
// exists, and readers see the channel closed once every writer is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zevu::desktop {

// How a child ended: its exit code, or nothing when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  static ExitStatus FromWaitStatus(int wait_status);
};

// "Some(3)" for an exit code, "None" after a signal.
std::string FormatExitCode(const std::optional<int>& code);

namespace detail {
struct ExitChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ExitStatus> value;
  uint64_t version = 0;
  int writers = 0;
  int readers = 0;
  int next_watcher = 0;
  std::map<int, std::function<void()>> watchers;
  void Changed();  // with mu held
};
}  // namespace detail

class ExitWriter {
 public:
  ExitWriter() = default;
  explicit ExitWriter(std::shared_ptr<detail::ExitChannelState> s);
  ExitWriter(const ExitWriter& o);
  ExitWriter& operator=(const ExitWriter& o);
  ExitWriter(ExitWriter&& o) noexcept = default;
  ExitWriter& operator=(ExitWriter&& o) noexcept;
  ~ExitWriter();
  // Stores the status; dropped (false) when no reader exists.
  bool Store(const ExitStatus& status);

 private:
  void Release();
  std::shared_ptr<detail::ExitChannelState> s_;
};

class ExitReader {
 public:
  ExitReader() = default;
  explicit ExitReader(std::shared_ptr<detail::ExitChannelState> s);
  ExitReader(const ExitReader&) = delete;
  ExitReader& operator=(const ExitReader&) = delete;
  ExitReader(ExitReader&& o) noexcept = default;
  ~ExitReader();

  std::optional<ExitStatus> Current() const;
  uint64_t Version() const;
  bool Closed() const;
  // Waits until the version differs from `seen` or `timeout` passes; false
  // on time-out.
  bool WaitChange(uint64_t seen, std::chrono::milliseconds timeout) const;
  // `fn` runs (under the channel's lock: keep it short) after every change.
  int AddWatcher(std::function<void()> fn);
  void RemoveWatcher(int id);

 private:
  std::shared_ptr<detail::ExitChannelState> s_;
};

struct ExitChannel {
  ExitWriter writer;
  ExitReader reader;
};
ExitChannel MakeExitChannel();

}  // namespace zevu::desktop
