/*
 * Implements the channel as one shared state behind counted writer and reader handles. Storing a
 * value or losing the last writer goes through Changed, which raises the version, wakes waiters
 * and runs watchers under the one mutex. Readers compare versions to notice either event.
 */
#include "apps/zevu-desktop/src/service_manager/exit_channel.h"

#include <sys/wait.h>

namespace zevu::desktop {

// After exit(3) the code is 3; after a SIGKILL it is empty, so a signal is never mistaken for exit
// code 0.
ExitStatus ExitStatus::FromWaitStatus(int st) {
  if (WIFEXITED(st)) return ExitStatus{WEXITSTATUS(st)};
  return ExitStatus{std::nullopt};
}

std::string FormatExitCode(const std::optional<int>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

namespace detail {
void ExitChannelState::Changed() {
  ++version;
  cv.notify_all();
  for (auto& [id, fn] : watchers) fn();
}
}  // namespace detail

ExitWriter::ExitWriter(std::shared_ptr<detail::ExitChannelState> s) : s_(std::move(s)) {
  std::lock_guard lock(s_->mu);
  ++s_->writers;
}
// A copy counts as a writer of its own, so the channel stays open until the last copy is released.
ExitWriter::ExitWriter(const ExitWriter& o) : s_(o.s_) {
  if (s_) {
    std::lock_guard lock(s_->mu);
    ++s_->writers;
  }
}
ExitWriter& ExitWriter::operator=(const ExitWriter& o) {
  if (this != &o) {
    Release();
    s_ = o.s_;
    if (s_) {
      std::lock_guard lock(s_->mu);
      ++s_->writers;
    }
  }
  return *this;
}
ExitWriter& ExitWriter::operator=(ExitWriter&& o) noexcept {
  if (this != &o) {
    Release();
    // The count moves along with the pointer, hence no increment here.
    s_ = std::move(o.s_);
  }
  return *this;
}
ExitWriter::~ExitWriter() { Release(); }

void ExitWriter::Release() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  // Losing the last writer is announced as a change, so a waiting reader learns of the closure
  // without a stored value.
  if (--s_->writers == 0) s_->Changed();
  s_.reset();
}

bool ExitWriter::Store(const ExitStatus& status) {
  if (!s_) return false;
  std::lock_guard lock(s_->mu);
  if (s_->readers == 0) return false;
  s_->value = status;
  s_->Changed();
  return true;
}

ExitReader::ExitReader(std::shared_ptr<detail::ExitChannelState> s) : s_(std::move(s)) {
  std::lock_guard lock(s_->mu);
  ++s_->readers;
}
ExitReader::~ExitReader() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  --s_->readers;
}
std::optional<ExitStatus> ExitReader::Current() const {
  std::lock_guard lock(s_->mu);
  return s_->value;
}
uint64_t ExitReader::Version() const {
  std::lock_guard lock(s_->mu);
  return s_->version;
}
bool ExitReader::Closed() const {
  std::lock_guard lock(s_->mu);
  return s_->writers == 0;
}
bool ExitReader::WaitChange(uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(s_->mu);
  // Comparing with the version seen earlier means that a change made before this call returns at
  // once instead of being missed.
  return s_->cv.wait_for(lock, timeout, [&] { return s_->version != seen; });
}
int ExitReader::AddWatcher(std::function<void()> fn) {
  std::lock_guard lock(s_->mu);
  int id = ++s_->next_watcher;
  s_->watchers.emplace(id, std::move(fn));
  return id;
}
void ExitReader::RemoveWatcher(int id) {
  // Watchers run with this mutex held, so once this returns the callback is neither running nor
  // going to run. For the same reason a callback must not call back into the channel.
  std::lock_guard lock(s_->mu);
  s_->watchers.erase(id);
}

ExitChannel MakeExitChannel() {
  auto s = std::make_shared<detail::ExitChannelState>();
  return ExitChannel{ExitWriter(s), ExitReader(s)};
}

}  // namespace zevu::desktop
