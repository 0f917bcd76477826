// The engine's StateWriter: writes the newest state of every run that
// waits for one in a single store write (StateStore::SaveAll), on one of
// the runtime's step threads, one write after the other. A run's branches
// that change its state meanwhile share the next write; so do the runs.
//
//   auto writer = std::make_shared<SnapshotWriter>(runtime, run_state);
//   tracker->UseWriter(writer);
//   std::uint64_t seq = tracker->Record(change);
//   tracker->WhenWritten(seq, [h] { runtime->Post(h); });
//
// Nothing is held across a write but the write's own snapshots. When no
// step thread can be made, the write is done on the thread that asked.
#pragma once

#include <memory>
#include <vector>

#include "libs/common/base/thread_annotations.h"
#include "libs/workflow/engine/runtime.h"
#include "libs/workflow/engine/state.h"

namespace zevu::workflow::engine {

class SnapshotWriter final : public StateWriter, public std::enable_shared_from_this<SnapshotWriter> {
 public:
  // Snapshots in one write at most.
  static constexpr std::size_t kMaxBatch = 256;

  SnapshotWriter(std::shared_ptr<Runtime> runtime, std::shared_ptr<StateStore> store)
      : runtime_(std::move(runtime)), store_(std::move(store)) {}

  void Want(std::shared_ptr<Tracker> t) override EXCLUDES(mu_);

 private:
  // Writes until nothing waits.
  void Drain() EXCLUDES(mu_);

  const std::shared_ptr<Runtime> runtime_;
  const std::shared_ptr<StateStore> store_;
  Mutex mu_;
  std::vector<std::shared_ptr<Tracker>> wanting_ GUARDED_BY(mu_);
  bool draining_ GUARDED_BY(mu_) = false;
};

}  // namespace zevu::workflow::engine
