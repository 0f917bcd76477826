/*
 * Keeps a queue of trackers with state to write and lets one drain at a time empty it. Want() adds
 * a tracker and starts a drain only when none is under way; Drain() takes a batch, collects the
 * unwritten snapshots, saves them with the lock released and gives each tracker its own result
 * through Wrote().
 */
#include "libs/workflow/engine/state_writer.h"

#include <algorithm>

namespace zevu::workflow::engine {

void SnapshotWriter::Want(std::shared_ptr<Tracker> t) {
  {
    MutexLock lock(mu_);
    wanting_.push_back(std::move(t));
    if (draining_) return;
    draining_ = true;
  }
  // Held weakly, so a queued drain does not keep the writer alive; if the writer is gone by then,
  // the task does nothing.
  std::weak_ptr<SnapshotWriter> self = weak_from_this();
  Status started = runtime_->Submit([self] {
    if (auto w = self.lock()) w->Drain();
  });
  if (!started) Drain();
}

void SnapshotWriter::Drain() {
  for (;;) {
    std::vector<std::shared_ptr<Tracker>> batch;
    {
      MutexLock lock(mu_);
      if (wanting_.empty()) {
        // Cleared under the same lock that saw the queue empty, so a Want() cannot slip in between
        // and be left without a drain.
        draining_ = false;
        return;
      }
      const std::size_t n = std::min(wanting_.size(), kMaxBatch);
      batch.assign(std::make_move_iterator(wanting_.begin()), std::make_move_iterator(wanting_.begin() + n));
      wanting_.erase(wanting_.begin(), wanting_.begin() + n);
    }
    std::vector<std::shared_ptr<Tracker>> trackers;
    std::vector<std::uint64_t> seqs;
    std::vector<Snapshot> snapshots;
    for (std::shared_ptr<Tracker>& t : batch) {
      // A tracker asked twice gives its state once: the second finds a
      // write under way.
      if (std::optional<Tracker::Unwritten> u = t->TakeUnwritten()) {
        trackers.push_back(std::move(t));
        seqs.push_back(u->seq);
        snapshots.push_back(std::move(u->snapshot));
      }
    }
    // Goes round again instead of returning, because only the empty-queue branch may clear
    // draining_.
    if (snapshots.empty()) continue;
    std::vector<Status> results = store_->SaveAll(Context::Background(), snapshots);
    snapshots.clear();
    for (std::size_t i = 0; i < trackers.size(); ++i) {
      // If the store returns fewer results than snapshots, the trackers left over are told their
      // save failed, so each one still hears back.
      trackers[i]->Wrote(seqs[i], i < results.size() ? results[i] : Status(std::unexpected(Error("not saved"))));
    }
  }
}

}  // namespace zevu::workflow::engine
