/*
 * Counts the parallel branches of a run in at their joins, one barrier per join name, and works
 * out from the process graph where a recovered run goes on. A waiting or pre-arriving call gets
 * its barrier from the table under the state's lock, lets that lock go and then counts under the
 * barrier's own. Abort marks the state first and visits the existing barriers afterwards. The
 * resume functions keep no state: they read the graph and the done and active sets, and the counts
 * from ResumeJoinArrivals have the form that PreArriveParallelJoin takes.
 */
#include "libs/workflow/engine/parallel.h"

#include <algorithm>

namespace zevu::workflow::engine {
namespace {

// An entry stored as false counts as absent, so testing for presence alone would give a wrong
// answer.
bool In(const UuidSet& set, const std::string& uuid) {
  auto it = set.find(uuid);
  return it != set.end() && it->second;
}

// A uuid missing from the index sorts as position 0. Ties fall back to the uuid itself, so the
// result does not depend on the hash map order in which the callers collect the uuids.
void SortByNodeIndex(std::vector<std::string>& uuids, const std::unordered_map<std::string, std::size_t>& index) {
  auto pos = [&](const std::string& u) {
    auto it = index.find(u);
    return it == index.end() ? std::size_t{0} : it->second;
  };
  std::sort(uuids.begin(), uuids.end(), [&](const std::string& a, const std::string& b) {
    std::size_t pa = pos(a);
    std::size_t pb = pos(b);
    return pa != pb ? pa < pb : a < b;
  });
}

}  // namespace

void ParallelRunState::PushInclusiveForkBranchCount(int count) {
  MutexLock lock(mu_);
  // Storing 0 or less as 1 means that a popped 0 can only come from an empty stack.
  inclusive_fork_stack_.push_back(count > 0 ? count : 1);
}

std::pair<int, bool> ParallelRunState::PopInclusiveForkBranchCount() {
  MutexLock lock(mu_);
  if (inclusive_fork_stack_.empty()) return {0, false};
  int top = inclusive_fork_stack_.back();
  inclusive_fork_stack_.pop_back();
  return {top, true};
}

std::shared_ptr<ParallelRunState::Barrier> ParallelRunState::Lookup(std::string_view join, int expected) {
  // Search and insert share one hold of the lock, so two branches that reach a new join together
  // get the same barrier.
  MutexLock lock(mu_);
  auto it = barriers_.find(std::string(join));
  if (it != barriers_.end()) return it->second;
  // A barrier made after the abort answers the abort at once.
  auto b = std::make_shared<Barrier>(expected, aborted_);
  barriers_.emplace(std::string(join), b);
  return b;
}

Result<bool> ParallelRunState::WaitParallelJoin(const Context& ctx, std::string_view join, int expected) {
  if (expected < 2) return true;
  std::shared_ptr<Barrier> b = Lookup(join, expected);
  MutexLock lock(b->mu);
  // Both checks stand before the count, so a refused arrival leaves it unchanged. The abort is
  // tested first: if the context has ended as well, the caller still learns why the run failed.
  if (b->aborted) return Fail(*b->aborted);
  if (auto err = ctx.Err()) return Fail(*err);
  b->arrived++;
  // With expected 3, the first two arrivals make the count 1 and 2 and wait; the third makes it 3,
  // wakes them and returns true. The count is not reset, so a fourth makes it 4 and passes too.
  if (b->arrived >= b->expected) {
    b->cond.notify_all();
    return true;
  }
  // Context::Wait calls the predicate with the lock held.
  bool released = ctx.Wait(lock.native(), b->cond,
                           [&]() NO_THREAD_SAFETY_ANALYSIS { return b->arrived >= b->expected || b->aborted.has_value(); });
  // An abort satisfies the predicate as well, so the wait's result alone cannot tell a completed
  // join from an aborted one.
  if (b->aborted) return Fail(*b->aborted);
  if (!released) return Fail(ctx.Err().value_or(Error(kErrCanceled)));
  return false;
}

void ParallelRunState::PreArriveParallelJoin(std::string_view join, int expected, int count) {
  if (expected < 2 || count <= 0) return;
  std::shared_ptr<Barrier> b = Lookup(join, expected);
  MutexLock lock(b->mu);
  b->arrived += count;
  // With expected 3, a count of 5 is cut to 2, and the next live arrival completes the join. The
  // cut covers live arrivals already counted too, so pre-arrivals belong before the first of them.
  if (b->arrived > b->expected - 1) b->arrived = b->expected - 1;
}

void ParallelRunState::Abort(Error reason) {
  std::vector<std::shared_ptr<Barrier>> all;
  {
    MutexLock lock(mu_);
    if (aborted_) return;
    // Set in the same locked block that copies the table: a barrier made earlier is in the copy,
    // and one made later is created with the reason.
    aborted_ = reason;
    all.reserve(barriers_.size());
    for (auto& [name, b] : barriers_) all.push_back(b);
  }
  for (auto& b : all) {
    // Without this lock the reason could be set between a waiter's test of the predicate and its
    // sleep, and the wake-up would be lost.
    MutexLock lock(b->mu);
    if (!b->aborted) b->aborted = reason;
    b->cond.notify_all();
  }
}

int ParallelRunState::ArrivedForTest(std::string_view join) const {
  std::shared_ptr<Barrier> b;
  {
    MutexLock lock(mu_);
    auto it = barriers_.find(std::string(join));
    if (it == barriers_.end()) return 0;
    b = it->second;
  }
  MutexLock lock(b->mu);
  return b->arrived;
}

bool ParallelRunState::HasBarrierForTest(std::string_view join) const {
  MutexLock lock(mu_);
  return barriers_.count(std::string(join)) != 0;
}

std::vector<std::string> ResumeEntryNodes(const BpmnProcessDto* process, const UuidSet& done, const UuidSet& active) {
  std::vector<std::string> out;
  if (process == nullptr || !process->nodes || process->nodes->empty()) return out;
  auto index = NodeIndexByUUID(process);
  std::vector<std::string> steps;
  std::vector<std::string> sub_processes;
  for (const auto& [uuid, on] : active) {
    if (!on || In(done, uuid)) continue;
    const BpmnNodeDto* node = NodeByUUID(process, uuid);
    // An active uuid that has no node at the top level, such as a child of a sub-process, is
    // dropped here. If nothing else is active, the search goes on with the done set.
    if (node == nullptr || IsGatewayNode(node)) continue;
    if (node->type && *node->type == api::BpmnNodeType::kSubProcess) {
      sub_processes.push_back(uuid);
    } else {
      steps.push_back(uuid);
    }
  }
  std::vector<std::string>& candidates = steps.empty() ? sub_processes : steps;
  if (!candidates.empty()) {
    SortByNodeIndex(candidates, index);
    return candidates;
  }
  for (const auto& [uuid, pos] : index) {
    if (In(done, uuid) || In(active, uuid)) continue;
    std::vector<std::string> sources = IncomingSources(process, uuid);
    // all_of is true for an empty list, so without this line a node with no incoming edge would
    // count as ready. Such nodes are left to the entry-node step below.
    if (sources.empty()) continue;
    bool ready = std::all_of(sources.begin(), sources.end(), [&](const std::string& s) { return In(done, s); });
    if (ready) out.push_back(uuid);
  }
  if (!out.empty()) {
    SortByNodeIndex(out, index);
    return out;
  }
  for (std::string& uuid : EntryNodeUUIDs(process)) {
    if (!In(done, uuid)) out.push_back(std::move(uuid));
  }
  return out;
}

std::map<std::string, int> ResumeJoinArrivals(const BpmnProcessDto* process, const UuidSet& done) {
  std::map<std::string, int> out;
  if (process == nullptr || !process->nodes) return out;
  for (const BpmnNodeDto& n : *process->nodes) {
    if (!n.uuid) continue;
    std::string uuid(Trimmed(*n.uuid));
    if (uuid.empty() || In(done, uuid) || !n.type) continue;
    if (*n.type != api::BpmnNodeType::kParallelGateway && *n.type != api::BpmnNodeType::kInclusiveGateway) continue;
    std::vector<std::string> sources = IncomingSources(process, uuid);
    // A gateway with fewer than two incoming sources brings no branches together, so there is
    // nothing to count.
    if (sources.size() < 2) continue;
    int count = 0;
    // The count can reach the number of sources, for example 2 of 2 when both edges come from one
    // done node; the cut in PreArriveParallelJoin still leaves room for a live arrival.
    for (const std::string& s : sources) count += In(done, s) ? 1 : 0;
    if (count > 0) out[uuid] = count;
  }
  return out;
}

}  // namespace zevu::workflow::engine
