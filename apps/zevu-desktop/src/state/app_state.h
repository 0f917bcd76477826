// The state that the shell's handlers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "apps/zevu-desktop/src/port_utils/port_utils.h"

namespace zevu::desktop {

class AppState {
 public:
  // Shared with the backend's wait thread, which keeps its own reference.
  std::shared_ptr<std::atomic<bool>> shutting_down = std::make_shared<std::atomic<bool>>(false);
  // Touched on the window thread only.
  bool exit_handled = false;

  bool has_unsaved_changes() const {
    std::lock_guard lock(unsaved_mu_);
    return has_unsaved_changes_;
  }
  void set_has_unsaved_changes(bool v) {
    std::lock_guard lock(unsaved_mu_);
    has_unsaved_changes_ = v;
  }
  // The backend's id, with its start time so a reused id is never taken
  // for it.
  std::optional<ChildIdentity> backend() const {
    std::lock_guard lock(pid_mu_);
    return backend_;
  }
  std::optional<uint32_t> backend_pid() const {
    auto b = backend();
    if (!b) return std::nullopt;
    return b->pid;
  }
  void set_backend(std::optional<ChildIdentity> b) {
    std::lock_guard lock(pid_mu_);
    backend_ = b;
  }

 private:
  mutable std::mutex unsaved_mu_;
  bool has_unsaved_changes_ = false;
  mutable std::mutex pid_mu_;
  std::optional<ChildIdentity> backend_;
};

}  // namespace zevu::desktop
