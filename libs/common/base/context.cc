#include "libs/common/base/context.h"

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "libs/common/base/threads.h"

namespace zevu {
namespace {

struct Callback {
  std::mutex mu;
  std::function<void()> fn;
  bool removed = false;
};

}  // namespace

// Cancellation shared by a context and its value-only children. It lives
// in the node of the context made by WithCancel (one allocation for both);
// `self` hands out references that share that node's ownership.
struct CancelState {
  std::mutex mu;
  std::optional<Error> err;
  std::optional<Context::Clock::time_point> deadline;
  std::weak_ptr<CancelState> self;
  // The children made by WithCancel below this one, linked through their
  // own states (no allocation to add or drop one); guarded by mu. A child's
  // node keeps its parent's alive, so a linked child always has its parent.
  CancelState* first_child = nullptr;
  // This state's place among its parent's children; guarded by the
  // parent's mu.
  CancelState* parent_state = nullptr;
  CancelState* prev = nullptr;
  CancelState* next = nullptr;
  bool linked = false;
  std::map<uint64_t, std::shared_ptr<Callback>> callbacks;
  uint64_t next_id = 1;
  // This state's entry in the deadline timer (0: none). A deadline is
  // queued there only once a callback waits for this state's end (see
  // ArmTimer): until then Done() notices a passed deadline by itself, and
  // most contexts with a deadline end before it with nobody listening.
  uint64_t timer_id = 0;
  Context::Clock::time_point timer_at;
  bool timer_armed = false;  // queued, or being queued; guarded by mu

  // Queues the deadline with the timer unless it is already (callbacks
  // must run at it). Called without mu.
  void ArmTimer();

  ~CancelState();

  void Cancel(const Error& reason);
  // Takes `child` into the list of children; mu held.
  void Link(CancelState* child) {
    child->parent_state = this;
    child->next = first_child;
    if (first_child != nullptr) first_child->prev = child;
    first_child = child;
    child->linked = true;
  }
  // mu held.
  void Unlink(CancelState* child) {
    if (child->prev != nullptr) {
      child->prev->next = child->next;
    } else {
      first_child = child->next;
    }
    if (child->next != nullptr) child->next->prev = child->prev;
    child->prev = child->next = nullptr;
    child->linked = false;
  }

  // Lazily notices a passed deadline.
  bool CheckDone() {
    std::optional<Context::Clock::time_point> d;
    {
      std::lock_guard<std::mutex> g(mu);
      if (err) return true;
      d = deadline;
    }
    if (d && Context::Clock::now() >= *d) {
      Cancel(Error(kErrDeadlineExceeded));
      return true;
    }
    return false;
  }
};

namespace {
// The node of a context made by WithCancel.
struct CancelNode : Context::Node {
  CancelState state;
};
}  // namespace

namespace {

// The one thread of the process that fires deadlines, so that OnDone
// callbacks run on time. It keeps a queue ordered by time; an entry leaves
// it when it fires, or earlier when its context ends or goes away, so the
// queue holds only the deadlines still pending. The thread starts with the
// first deadline and runs until the process exits.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();  // never destroyed: used until exit
    return *timer;
  }

  // Queues the firing of `s` at `at`; returns the entry's id for Remove.
  uint64_t Add(Context::Clock::time_point at, std::weak_ptr<CancelState> s) {
    std::lock_guard<std::mutex> g(mu_);
    uint64_t id = next_id_++;
    Queue::iterator it;
    if (!spare_.empty()) {
      Queue::node_type node = std::move(spare_.back());
      spare_.pop_back();
      node.key() = Key{at, id};
      node.mapped() = std::move(s);
      it = queue_.insert(std::move(node)).position;
    } else {
      it = queue_.emplace(Key{at, id}, std::move(s)).first;
    }
    if (!running_) {
      // A thread the system will not make now is tried again with the next
      // deadline; meanwhile waits still end at their deadlines (Wait and
      // Done look at the clock), only OnDone callbacks wait for the timer.
      running_ = StartDetachedThread("deadlines", [this] { Loop(); }).has_value();
    }
    // Only an entry due before the thread wakes anyway needs to wake it
    // (entries taken out early leave it sleeping until their time, so a
    // request's deadline, later than the one before, rarely wakes it).
    if (it == queue_.begin() && at < wake_at_) cv_.notify_one();
    return id;
  }

  void Remove(Context::Clock::time_point at, uint64_t id) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = queue_.find(Key{at, id});
    if (it != queue_.end()) Recycle(queue_.extract(it));
  }

  size_t Pending() {
    std::lock_guard<std::mutex> g(mu_);
    return queue_.size();
  }

 private:
  using Key = std::pair<Context::Clock::time_point, uint64_t>;
  static constexpr std::chrono::milliseconds kLinger{1000};

  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    bool lingered = false;
    for (;;) {
      if (queue_.empty()) {
        // Requests come and go with a deadline each, often with none left
        // between them: the thread lingers a while before it waits for the
        // next entry without a time limit, so that a deadline later than the
        // lingering's end does not have to wake it. A whole lingering with
        // nothing queued ends it (an idle process has nothing to wake).
        if (!lingered) {
          lingered = true;
          wake_at_ = Context::Clock::now() + kLinger;
          cv_.wait_until(lock, wake_at_);
        } else {
          wake_at_ = Context::Clock::time_point::max();
          cv_.wait(lock);
        }
        continue;
      }
      lingered = false;
      auto at = queue_.begin()->first.first;
      if (Context::Clock::now() < at) {
        wake_at_ = at;
        cv_.wait_until(lock, at);
        continue;
      }
      wake_at_ = Context::Clock::time_point::min();  // running: it looks at the queue again
      Queue::node_type node = queue_.extract(queue_.begin());
      auto s = node.mapped().lock();
      Recycle(std::move(node));
      lock.unlock();
      // Outside the lock: cancelling runs callbacks, and dropping the last
      // reference removes nothing more from the queue but takes its lock.
      if (s) s->CheckDone();
      s.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  using Queue = std::map<Key, std::weak_ptr<CancelState>>;

  // Keeps a few entries' nodes for the next deadlines (most requests set
  // one and end before it), so that they cost no allocation; mu_ held.
  void Recycle(Queue::node_type node) {
    node.mapped().reset();
    if (spare_.size() < kSpare) spare_.push_back(std::move(node));
  }
  static constexpr size_t kSpare = 64;

  Queue queue_;                          // guarded by mu_
  std::vector<Queue::node_type> spare_;  // guarded by mu_
  uint64_t next_id_ = 1;                             // guarded by mu_
  bool running_ = false;                             // guarded by mu_
  // When the thread wakes by itself next (max: only when told).
  Context::Clock::time_point wake_at_ = Context::Clock::time_point::max();  // guarded by mu_
};

}  // namespace

CancelState::~CancelState() {
  if (timer_id != 0) DeadlineTimer::Get().Remove(timer_at, timer_id);
  if (parent_state != nullptr) {
    std::lock_guard<std::mutex> g(parent_state->mu);
    if (linked) parent_state->Unlink(this);
  }
}

void CancelState::Cancel(const Error& reason) {
  std::vector<std::shared_ptr<CancelState>> kids;
  std::map<uint64_t, std::shared_ptr<Callback>> cbs;
  uint64_t timer = 0;
  Context::Clock::time_point timer_at_copy;
  {
    std::lock_guard<std::mutex> g(mu);
    if (err) return;
    err = reason;
    // A child that is going away (its destructor waits for mu) is only
    // unlinked.
    while (first_child != nullptr) {
      CancelState* c = first_child;
      if (auto k = c->self.lock()) kids.push_back(std::move(k));
      Unlink(c);
    }
    cbs.swap(callbacks);
    timer = timer_id;
    timer_at_copy = timer_at;
    timer_id = 0;
  }
  if (timer != 0) DeadlineTimer::Get().Remove(timer_at_copy, timer);
  for (auto& [id, cb] : cbs) {
    std::lock_guard<std::mutex> g(cb->mu);
    if (!cb->removed && cb->fn) cb->fn();
    cb->removed = true;
  }
  for (auto& k : kids) k->Cancel(reason);
}

void CancelState::ArmTimer() {
  Context::Clock::time_point at;
  {
    std::lock_guard<std::mutex> g(mu);
    if (err || !deadline || timer_armed) return;
    timer_armed = true;
    at = *deadline;
  }
  DeadlineTimer& timer = DeadlineTimer::Get();
  uint64_t id = timer.Add(at, self);
  bool ended;
  {
    std::lock_guard<std::mutex> g(mu);
    ended = err.has_value();
    if (!ended) {
      timer_id = id;
      timer_at = at;
    }
  }
  // Cancelled in between: the entry is not needed.
  if (ended) timer.Remove(at, id);
}

namespace internal {
size_t PendingDeadlines() { return DeadlineTimer::Get().Pending(); }
}  // namespace internal

struct Context::Registration::Impl {
  std::weak_ptr<CancelState> state;
  uint64_t id = 0;
  std::shared_ptr<Callback> cb;
};

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Reset();
    impl_ = std::move(o.impl_);
  }
  return *this;
}

Context::Registration::~Registration() { Reset(); }

void Context::Registration::Reset() {
  if (!impl_) return;
  if (auto s = impl_->state.lock()) {
    std::lock_guard<std::mutex> g(s->mu);
    s->callbacks.erase(impl_->id);
  }
  {
    // Blocks while the callback runs on another thread.
    std::lock_guard<std::mutex> g(impl_->cb->mu);
    impl_->cb->removed = true;
  }
  impl_.reset();
}

Context Context::Background() {
  static const std::shared_ptr<Node> kRoot = std::make_shared<Node>();
  return Context(kRoot);
}

Context Context::WithCancel() const {
  auto node = std::make_shared<CancelNode>();
  CancelState& state = node->state;
  node->parent = node_;
  node->cancel = &state;
  state.self = std::shared_ptr<CancelState>(node, &state);
  if (CancelState* p = node_->cancel) {
    std::optional<Error> parent_err;
    {
      std::lock_guard<std::mutex> g(p->mu);
      state.deadline = p->deadline;
      if (p->err) {
        parent_err = p->err;
      } else {
        p->Link(&state);
      }
    }
    if (parent_err) state.Cancel(*parent_err);
  }
  return Context(std::move(node));
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  Context child = WithCancel();
  auto& s = *child.node_->cancel;
  Clock::time_point at;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (!s.deadline || deadline < *s.deadline) s.deadline = deadline;
    at = *s.deadline;
    if (s.err) return child;
  }
  if (Clock::now() >= at) {
    s.Cancel(Error(kErrDeadlineExceeded));
    return child;
  }
  // Queued with the timer when something subscribes (ArmTimer).
  return child;
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

Context Context::Detached() const {
  // Values are found through the parent chain; the detached node simply has
  // no cancellation of its own and does not consult its parent's.
  auto node = std::make_shared<Node>();
  node->parent = node_;
  node->cancel = nullptr;
  return Context(std::move(node));
}

const void* Context::ValueImpl(const void* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return n->value;
  }
  return nullptr;
}

void Context::Cancel() const {
  // One error for every plain cancel (an Error is shared and never changes).
  static const Error* const kCanceled = new Error(kErrCanceled);
  if (node_->cancel) node_->cancel->Cancel(*kCanceled);
}

void Context::Cancel(Error reason) const {
  if (node_->cancel) node_->cancel->Cancel(reason);
}

bool Context::Done() const { return node_->cancel && node_->cancel->CheckDone(); }

std::optional<Error> Context::Err() const {
  if (!Done()) return std::nullopt;
  std::lock_guard<std::mutex> g(node_->cancel->mu);
  return node_->cancel->err;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!node_->cancel) return std::nullopt;
  std::lock_guard<std::mutex> g(node_->cancel->mu);
  return node_->cancel->deadline;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  auto left = *d - Clock::now();
  return left < Clock::duration::zero() ? Clock::duration::zero() : left;
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  bool ended = false;
  auto f = fn;
  Registration r = Subscribe(std::move(fn), &ended);
  if (ended) f();
  return r;
}

Context::Registration Context::Subscribe(std::function<void()> fn, bool* ended) const {
  *ended = false;
  Registration r;
  if (!node_->cancel) return r;  // never ends
  if (node_->cancel->CheckDone()) {
    *ended = true;
    return r;
  }
  auto& s = *node_->cancel;
  auto cb = std::make_shared<Callback>();
  cb->fn = std::move(fn);
  bool run_now = false;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (s.err) {
      run_now = true;
    } else {
      r.impl_ = std::make_shared<Registration::Impl>();
      r.impl_->state = s.self;
      r.impl_->id = s.next_id++;
      r.impl_->cb = cb;
      s.callbacks.emplace(r.impl_->id, cb);
    }
  }
  *ended = run_now;
  if (!run_now) s.ArmTimer();
  return r;
}

bool Context::SleepFor(Clock::duration d) const {
  std::mutex m;
  std::condition_variable cv;
  auto until = Clock::now() + d;
  bool ended = false;
  const std::thread::id sleeper = std::this_thread::get_id();
  // Declared before the lock, so it unregisters after the lock is released:
  // a wake-up running on another thread may be waiting for `m`.
  auto reg = Subscribe(
      [&m, &cv, sleeper] {
        if (std::this_thread::get_id() != sleeper) {
          std::lock_guard<std::mutex> g(m);
        }
        cv.notify_all();
      },
      &ended);
  if (ended) return false;
  std::unique_lock<std::mutex> lock(m);
  while (Clock::now() < until) {
    if (Done()) return false;
    cv.wait_until(lock, until);
  }
  return !Done();
}

}  // namespace zevu
