#include "libs/requests/script/engine.h"
#include "libs/requests/script/v8_allocator.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <malloc.h>
#include <sys/mman.h>
#include <map>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include "libs/common/base/threads.h"

namespace zevu::script {
namespace {

// ---- the process's V8 ------------------------------------------------------

// An isolate between runs: warmed (its built-ins and compiled code kept)
// for the next runtime with the same heap limit, and, once a warmer has
// been at it, with that runtime's context already made: fresh, never
// entered by a run.
struct Pooled {
  v8::Isolate* isolate = nullptr;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  size_t heap_bytes = 0;
  int runs = 0;         // runtimes it has served
  // Back from a runtime whose run ended normally: whether its heap and byte
  // buffers are small again is still to be seen (Reusable), before a next
  // context is made in it.
  bool unchecked = false;
  uint64_t serial = 0;  // which isolate of the process (from 1)
  v8::Global<v8::Context> context;  // made ahead; empty when not yet
  v8::Global<v8::Function> tick;    // that context's empty function
  // Function templates of host functions by their place in a runtime's
  // `functions`, kept for the runtimes to come.
  std::vector<v8::Global<v8::FunctionTemplate>> templates;
  // Host values made in `context` ahead, one of each shape the runtimes
  // lately bound (see Shape), not yet reachable from any global: a bind of
  // the same shape takes one and only fills its function places, from 0 to
  // prepared_slots. The ones no bind takes go with the context.
  struct Prepared {
    std::string key;
    v8::Global<v8::Value> value;
    size_t first = 0;  // its first function's place
    bool taken = false;
  };
  std::vector<Prepared> prepared;
  size_t prepared_slots = 0;
};

v8::Local<v8::String> Str(v8::Isolate* isolate, std::string_view s);
v8::Local<v8::String> Name(v8::Isolate* isolate, std::string_view s);
// Runtime::Impl::Invoke: every host function's callback.
void InvokeHost(const v8::FunctionCallbackInfo<v8::Value>& info);

// The shape of a bound host value: its name, and for an object its
// members' shapes in order. `key` tells shapes apart.
struct Layout {
  std::string name;
  bool function = false;
  std::vector<Layout> members;
};

void AppendKey(std::string& key, std::string_view name) {
  key += std::to_string(name.size());
  key += ':';
  key += name;
}

void AppendKey(std::string& key, const HostObject& object) {
  key += '{';
  for (const HostObject::Member& m : object.members()) {
    AppendKey(key, m.name);
    if (m.object) {
      AppendKey(key, *m.object);
    } else {
      key += "()";
    }
  }
  key += '}';
}

Layout LayoutOf(std::string_view name, const HostObject& object) {
  Layout l{.name = std::string(name), .function = false, .members = {}};
  for (const HostObject::Member& m : object.members()) {
    l.members.push_back(m.object ? LayoutOf(m.name, *m.object) : Layout{.name = m.name, .function = true, .members = {}});
  }
  return l;
}

// What is made ahead in each fresh context: a host value of the layout
// bound under a name, or, for data bound from JSON (`json` not empty), the
// objects of that JSON's members, parsed once and dropped, so that the
// object shapes the engine keeps per context (its maps) are there when the
// runtime's own data of the same members is bound. Only the member names
// of what was bound are kept (Skeleton), none of its texts or numbers.
struct Shape {
  std::string key;
  Layout layout;
  std::string json;
  // For data bound from JSON: its members (of every object in it), and the
  // same data as a run gave it back (`json`'s form, members in name order,
  // see SkeletonOf) when that run added members to its objects. The objects
  // parsed from `json` are given the added members, so that the shapes a
  // script makes by adding them (a header set on the request) are there too.
  size_t members = 0;
  std::string after;
};

// `json` with every text that is not a member name made empty and every
// number 0; none when it is longer than kSkeletonBytes or not what JSON
// text looks like.
constexpr size_t kSkeletonBytes = 8192;
std::optional<std::string> Skeleton(std::string_view json, size_t& members) {
  if (json.size() > kSkeletonBytes) return std::nullopt;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      if (end >= json.size()) return std::nullopt;
      size_t next = end + 1;
      while (next < json.size() && space(json[next])) ++next;
      if (next < json.size() && json[next] == ':') {
        out.append(json.substr(i, end + 1 - i));
        ++members;
      } else {
        out += "\"\"";
      }
      i = end + 1;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      out += '0';
      while (i < json.size() && (json[i] == '-' || json[i] == '+' || json[i] == '.' || json[i] == 'e' ||
                                 json[i] == 'E' || (json[i] >= '0' && json[i] <= '9'))) {
        ++i;
      }
    } else if (space(c)) {
      ++i;
    } else {
      out += c;  // structure, and the letters of true, false and null
      ++i;
    }
  }
  return out;
}
// `v` written as Skeleton writes JSON text (texts empty, numbers 0); none
// when it holds anything JSON has not, or is longer than kSkeletonBytes.
bool AppendSkeleton(std::string& out, const Value& v, int depth, size_t& members) {
  if (out.size() > kSkeletonBytes || depth > 64) return false;
  auto name = [&](const std::string& n) {
    out += '"';
    for (unsigned char c : n) {
      if (c == '"' || c == '\\' || c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += '"';
  };
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return true;
    case Value::Kind::kBool:
      out += v.boolean() ? "true" : "false";
      return true;
    case Value::Kind::kNumber:
      out += '0';
      return true;
    case Value::Kind::kString:
      out += "\"\"";
      return true;
    case Value::Kind::kArray:
      out += '[';
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i > 0) out += ',';
        if (!AppendSkeleton(out, v.items()[i], depth + 1, members)) return false;
      }
      out += ']';
      return true;
    case Value::Kind::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [k, m] : v.members()) {
        if (!first) out += ',';
        first = false;
        name(k);
        ++members;
        out += ':';
        if (!AppendSkeleton(out, m, depth + 1, members)) return false;
      }
      out += '}';
      return true;
    }
    default:
      return false;
  }
}
std::optional<std::string> SkeletonOf(const Value& v, size_t& members) {
  std::string out;
  if (!AppendSkeleton(out, v, 0, members) || out.size() > kSkeletonBytes) return std::nullopt;
  return out;
}

// Shapes are made ahead while one of the last kShapeAge runtimes bound
// them, at most kShapes of them.
constexpr uint64_t kShapeAge = 64;
// One runtime in this many learns the shapes of the data it binds from
// JSON and of the members its run added to them (well within kShapeAge).
constexpr uint64_t kLearnJsonEvery = 8;
constexpr size_t kShapes = 12;

// An isolate serves at most this many runtimes, one after the other.
constexpr int kRunsPerIsolate = 1000;
// Isolates kept with their next context made, beyond those in use: a
// context costs about half a millisecond of a core (more on a busy
// machine), so that runs coming one after the other as fast as they can
// find one made (with eight in flight, most of them find one), and the
// threads that make them: one a core the process may use beside one for
// the requests, at most kMostWarmers.
constexpr size_t kSpares = kSpareRuntimes;
constexpr int kMostWarmers = 4;
// While runtimes come and go, one idle warmer looks for work of its own
// accord this often, for this long after a runtime ended (then it waits to
// be woken); the others wait to be woken by a warmer that finds more work
// than it can do.
constexpr std::chrono::microseconds kLookEvery{1000};
constexpr std::chrono::milliseconds kLookFor{50};
// When no runtime has been made or ended for this long, the idle isolates
// (their warm contexts, compiled code and heaps) and the pages kept for
// them go back to the system; the next runtime makes its isolate anew
// (tests set a shorter time, SetIdleRelease).
std::atomic<int64_t> release_after_ms{15000};
std::chrono::milliseconds ReleaseAfter() { return std::chrono::milliseconds(release_after_ms.load()); }

// A fresh context on `isolate`, which the calling thread has locked, with
// an empty script function of its own (see Runtime::Impl::tick).
void MakeContext(v8::Isolate* isolate, v8::Global<v8::Context>& context, v8::Global<v8::Function>& tick) {
  v8::Isolate::Scope is(isolate);
  v8::HandleScope hs(isolate);
  v8::Local<v8::Context> c = v8::Context::New(isolate);
  context.Reset(isolate, c);
  v8::Context::Scope cs(c);
  v8::Local<v8::Value> f =
      v8::Script::Compile(c, v8::String::NewFromUtf8Literal(isolate, "(function () {})")).ToLocalChecked()->Run(c).ToLocalChecked();
  tick.Reset(isolate, f.As<v8::Function>());
}

// The heap's objects, space by space (the isolate's whole statistics also
// count its contexts, walking the list of every context not yet collected).
size_t HeapUsed(v8::Isolate* isolate) {
  size_t used = 0;
  for (size_t i = 0; i < isolate->NumberOfHeapSpaces(); ++i) {
    v8::HeapSpaceStatistics space;
    if (isolate->GetHeapSpaceStatistics(&space, i)) used += space.space_used_size();
  }
  return used;
}

// Whether an isolate back from a runtime may serve the next: nothing of
// the last run's may count against the next one's budgets, so its byte
// buffers are gone and its heap is small again (collected when needed).
// The calling thread has `p` locked.
bool Reusable(Pooled& p) {
  v8::Isolate::Scope is(p.isolate);
  p.unchecked = false;
  p.isolate->ContextDisposedNotification();
  if (BudgetInUse(*p.allocator) == 0 && HeapUsed(p.isolate) <= p.heap_bytes / 4) return true;
  p.isolate->LowMemoryNotification();
  return BudgetInUse(*p.allocator) == 0 && HeapUsed(p.isolate) <= p.heap_bytes / 4;
}

void Dispose(Pooled& p) {
  if (p.isolate == nullptr) return;
  if (!p.context.IsEmpty() || !p.templates.empty()) {
    v8::Locker locker(p.isolate);
    p.tick.Reset();
    p.context.Reset();
    p.prepared.clear();
    p.templates.clear();
  }
  p.isolate->Dispose();
  p.isolate = nullptr;
  p.allocator.reset();
}

// Set up once, on first use, and kept until the process ends (V8 cannot be
// set up again once disposed). Counts the runtimes that exist and keeps
// the idle isolates.
struct Process {
  std::unique_ptr<v8::Platform> platform;
  std::mutex mu;
  std::condition_variable cv;     // an isolate or a context ready
  std::condition_variable slots;  // a place among kConcurrentRuns free
  size_t live = 0;           // guarded by mu
  std::vector<Pooled> idle;  // guarded by mu; at most kConcurrentRuns + kSpares
  size_t made = 0;           // isolates made; guarded by mu
  // Heap limits of the isolates the warmers have out of `idle` right now.
  std::vector<size_t> warming;  // guarded by mu
  size_t isolates = 0;          // that exist; guarded by mu
  size_t last_heap = 0;         // the heap limit last asked for; guarded by mu
  uint64_t runtimes = 0;        // made so far; guarded by mu
  // Threads waiting in NewRuntime, warmers waiting to be woken, and when a
  // runtime last ended; guarded by mu.
  size_t waiting = 0;
  size_t sleeping = 0;
  int warmers_wanted = 1;  // warmer threads (set up once)
  int warmers_up = 0;    // warmer threads running
  bool cooled = false;   // the idle isolates were given back: warmers end
  bool looking = false;  // an idle warmer looks for work by itself
  std::condition_variable warmers;  // where warmers wait to be woken
  std::chrono::steady_clock::time_point last_end{};
  std::atomic<uint64_t> ended{0};  // runtimes ended; changed under mu
  // The shapes made ahead, each with the runtime that last bound it.
  struct Used {
    std::shared_ptr<const Shape> shape;
    uint64_t last = 0;
  };
  std::vector<Used> shapes;  // guarded by mu
};

// The function template of the host function at place `at` of a runtime's
// `functions` (the place is its data); the calling thread has the isolate
// locked and entered.
constexpr size_t kKeptTemplates = 1024;
v8::Local<v8::FunctionTemplate> TemplateAt(Pooled& p, size_t at) {
  v8::Isolate* isolate = p.isolate;
  while (p.templates.size() <= at) {
    v8::Local<v8::Integer> data = v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(p.templates.size()));
    p.templates.emplace_back(isolate, v8::FunctionTemplate::New(isolate, &InvokeHost, data, v8::Local<v8::Signature>(),
                                                                0, v8::ConstructorBehavior::kThrow));
  }
  return p.templates[at].Get(isolate);
}

v8::Local<v8::Value> Build(Pooled& p, v8::Local<v8::Context> c, const Layout& l, size_t& slot) {
  if (l.function) return TemplateAt(p, slot++)->GetFunction(c).ToLocalChecked();
  v8::Local<v8::Object> obj = v8::Object::New(p.isolate);
  for (const Layout& m : l.members) {
    (void)obj->Set(c, Name(p.isolate, m.name), Build(p, c, m, slot)).FromMaybe(false);
  }
  return obj;
}

// Gives the objects of `to` the members of `from` they lack, in `from`'s
// order, as a script adding them would (lists are left as they are).
void AddMembers(v8::Local<v8::Context> c, v8::Local<v8::Value> to, v8::Local<v8::Value> from, int depth) {
  if (depth > 64 || !to->IsObject() || !from->IsObject() || to->IsArray() || from->IsArray()) return;
  v8::Local<v8::Object> t = to.As<v8::Object>();
  v8::Local<v8::Object> f = from.As<v8::Object>();
  v8::Local<v8::Array> names;
  if (!f->GetOwnPropertyNames(c).ToLocal(&names)) return;
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> key;
    v8::Local<v8::Value> value;
    if (!names->Get(c, i).ToLocal(&key) || !key->IsName() || !f->Get(c, key).ToLocal(&value)) return;
    if (t->HasOwnProperty(c, key.As<v8::Name>()).FromMaybe(false)) {
      v8::Local<v8::Value> own;
      if (t->Get(c, key).ToLocal(&own)) AddMembers(c, own, value, depth + 1);
    } else {
      (void)t->Set(c, key, value).FromMaybe(false);
    }
  }
}

// Makes the shapes' host values in the fresh context of `p`, which the
// calling thread has locked.
void Prepare(Pooled& p, const std::vector<std::shared_ptr<const Shape>>& shapes) {
  v8::Isolate::Scope is(p.isolate);
  v8::HandleScope hs(p.isolate);
  v8::Local<v8::Context> c = p.context.Get(p.isolate);
  v8::Context::Scope cs(c);
  size_t slot = 0;
  for (const auto& shape : shapes) {
    if (!shape->json.empty()) {
      v8::TryCatch tc(p.isolate);
      v8::Local<v8::Value> before;
      v8::Local<v8::Value> after;
      if (v8::JSON::Parse(c, Str(p.isolate, shape->json)).ToLocal(&before) && !shape->after.empty() &&
          v8::JSON::Parse(c, Str(p.isolate, shape->after)).ToLocal(&after)) {
        AddMembers(c, before, after, 0);
      }
      continue;
    }
    Pooled::Prepared& made = p.prepared.emplace_back();
    made.key = shape->key;
    made.first = slot;
    made.value.Reset(p.isolate, Build(p, c, shape->layout, slot));
  }
  p.prepared_slots = slot;
}

// The old generation an isolate starts with, before its first full
// collection. A context's objects are made there (about 115 kB each), and
// an isolate serving one runtime after the other fills it with the
// contexts of runs that ended: started at V8's own size (a quarter of the
// heap limit and more), the thirteen isolates each grew to 35 MB of them
// between collections, and each collection handed back more pages at once
// than the platform keeps (see KeepingFreedPages), so that the next
// contexts were made in fresh mappings, page fault by page fault. From
// this size, an isolate collects its dead contexts every 70 runtimes or
// so, the pages it frees are taken again by the next contexts, and its
// heap grows from here as a script needs it, up to the heap limit.
constexpr size_t kFirstOldGeneration = size_t{8} << 20;

// What the isolates are made from (see MakeSnapshot); none: V8's own.
v8::StartupData* snapshot = nullptr;

// An isolate and what it is made with; its `serial` is the caller's.
void MakeIsolate(Pooled& p, size_t heap_bytes) {
  p.heap_bytes = heap_bytes;
  p.allocator = NewBudgetAllocator(heap_bytes);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = p.allocator.get();
  params.snapshot_blob = snapshot;
  params.constraints.ConfigureDefaultsFromHeapSize(0, heap_bytes);
  params.constraints.set_initial_old_generation_size_in_bytes(
      std::min(kFirstOldGeneration, params.constraints.max_old_generation_size_in_bytes()));
  p.isolate = v8::Isolate::New(params);
  p.isolate->SetAllowAtomicsWait(false);
  p.isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
}

// The engine library's pages that hold only what its file holds (its code
// and read-only data, never a page changed in memory) leave the process's
// memory: they are read in again from the file when a script next runs.
// The engine's library is the one that holds v8::V8::GetVersion.
void DropEngineCode() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&v8::V8::GetVersion), &info) == 0 || info.dli_fname == nullptr) return;
  std::string library = info.dli_fname;
  if (char* real = realpath(library.c_str(), nullptr)) {
    library = real;
    free(real);
  }
  FILE* maps = std::fopen("/proc/self/smaps", "re");
  if (maps == nullptr) return;
  struct Range {
    uintptr_t start = 0, end = 0;
    bool unchanged = false;
  };
  std::vector<Range> drop;
  Range cur;
  bool ours = false;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    char perms[8] = {0};
    int path_at = 0;
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &path_at) == 3 && path_at > 0) {
      if (ours && cur.unchanged) drop.push_back(cur);
      std::string path(line + path_at);
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      // Read-only or executable, private, of the library's file.
      ours = path == library && perms[1] == '-' && perms[3] == 'p';
      cur = Range{start, end, false};
      continue;
    }
    unsigned long kb = 0;
    if (ours && std::sscanf(line, "Anonymous: %lu kB", &kb) == 1) cur.unchanged = kb == 0;
  }
  if (ours && cur.unchanged) drop.push_back(cur);
  std::fclose(maps);
  for (const Range& r : drop) (void)madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED);
}

// Gives the idle isolates back when no runtime has come or gone for
// ReleaseAfter() (see there); `l` holds proc.mu, and holds it again on
// return. Until a runtime is asked for again no spare is made.
void Release(Process& proc, std::unique_lock<std::mutex>& l) {
  if (proc.live != 0 || !proc.warming.empty() || proc.waiting != 0 ||
      std::chrono::steady_clock::now() - proc.last_end < ReleaseAfter() || proc.last_heap == 0) {
    return;
  }
  std::vector<Pooled> idle = std::move(proc.idle);
  proc.idle.clear();
  proc.isolates -= idle.size();
  proc.last_heap = 0;
  proc.shapes.clear();
  proc.cooled = true;  // the warmers end; the next runtime starts them
  proc.warmers.notify_all();
  l.unlock();
  for (Pooled& p : idle) Dispose(p);
  idle.clear();
  DropKeptPages(*proc.platform);
  malloc_trim(0);
  DropEngineCode();
  l.lock();
}

// Makes the next context of idle isolates while no runtime wants them, and
// keeps kSpares isolates with their contexts made (or being made) for the
// heap limit last asked for (making more, up to kConcurrentRuns + kSpares
// in all), so that a runtime's context is made before it is asked for.
// proc.warmers_wanted threads run this at once, each on an isolate of its own.
void Warm(Process& proc) {
  std::unique_lock<std::mutex> l(proc.mu);
  for (;;) {
    if (proc.cooled) {
      --proc.warmers_up;
      return;
    }
    Pooled p;
    auto cold = std::find_if(proc.idle.rbegin(), proc.idle.rend(), [](const Pooled& i) { return i.context.IsEmpty(); });
    // Contexts made or being made for the heap limit last asked for (an
    // isolate back from a runtime has none yet).
    const auto ready = std::count(proc.warming.begin(), proc.warming.end(), proc.last_heap) +
                       std::count_if(proc.idle.begin(), proc.idle.end(), [&](const Pooled& i) {
                         return i.heap_bytes == proc.last_heap && !i.context.IsEmpty();
                       });
    const bool spare_wanted =
        proc.last_heap != 0 && proc.isolates < kConcurrentRuns + kSpares && ready < static_cast<long>(kSpares);
    if (cold != proc.idle.rend()) {
      p = std::move(*cold);
      proc.idle.erase(std::next(cold).base());
    } else if (spare_wanted) {
      ++proc.isolates;
      p.serial = ++proc.made;
      p.heap_bytes = proc.last_heap;
    } else if (!proc.looking && std::chrono::steady_clock::now() - proc.last_end < kLookFor) {
      // While runtimes come and go, one warmer looks for work by itself,
      // so that a runtime's end need not wake it: a wake-up costs the
      // thread that ends the runtime (a request being answered) more than
      // the looks cost this one. It looks at the count of ends, not taking
      // the lock that runtimes are made under. The others sleep until a
      // warmer finds more work than its own: three threads looking were
      // switched in several times a request, taking on a busy machine the
      // processors the requests wait for.
      const uint64_t seen = proc.ended.load(std::memory_order_relaxed);
      const auto quiet = proc.last_end + kLookFor;
      proc.looking = true;
      l.unlock();
      while (proc.ended.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < quiet) {
        std::this_thread::sleep_for(kLookEvery);
      }
      l.lock();
      proc.looking = false;
      continue;
    } else {
      ++proc.sleeping;
      const bool woken = proc.warmers.wait_for(l, ReleaseAfter()) == std::cv_status::no_timeout;
      --proc.sleeping;
      if (!woken) Release(proc, l);
      continue;
    }
    // More work than this warmer's: a sleeping one is woken for it (the
    // warmer pays for the wake-up, not a request).
    if (proc.sleeping > 0 &&
        (std::any_of(proc.idle.begin(), proc.idle.end(), [](const Pooled& i) { return i.context.IsEmpty(); }) ||
         (proc.isolates < kConcurrentRuns + kSpares &&
          ready + 1 < static_cast<long>(kSpares)))) {
      proc.warmers.notify_one();
    }
    proc.warming.push_back(p.heap_bytes);
    std::vector<std::shared_ptr<const Shape>> shapes;
    for (const Process::Used& u : proc.shapes) {
      if (u.last + kShapeAge > proc.runtimes) shapes.push_back(u.shape);
    }
    l.unlock();
    if (p.isolate == nullptr) MakeIsolate(p, p.heap_bytes);
    bool reusable = true;
    {
      v8::Locker locker(p.isolate);
      if (p.unchecked) reusable = Reusable(p);
      if (reusable) {
        MakeContext(p.isolate, p.context, p.tick);
        Prepare(p, shapes);
      }
    }
    if (!reusable) Dispose(p);
    l.lock();
    proc.warming.erase(std::find(proc.warming.begin(), proc.warming.end(), p.heap_bytes));
    if (reusable) {
      proc.idle.push_back(std::move(p));
    } else {
      --proc.isolates;
    }
    if (proc.waiting > 0) proc.cv.notify_all();
  }
}

// Starts the warmers when none run (the first runtime, or the first
// after the idle isolates were given back); proc.mu held.
void StartWarmers(Process& proc) {
  proc.cooled = false;
  for (; proc.warmers_up < proc.warmers_wanted; ++proc.warmers_up) {
    Status started = StartDetachedThread("script-warm", [&proc] {
      // Woken by a runtime's end, a warmer does not take the processor
      // from the thread that woke it (that request is still being
      // answered): batch work, as the scheduler calls it.
      sched_param none{};
      (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
      Warm(proc);
    });
    // No thread now: runtimes make their own contexts meanwhile.
    if (!started) break;
  }
}

// V8's own snapshot (its built-ins, and the objects of a fresh context)
// holds its hash tables in the order of a hash seed fixed when V8 was
// built; each isolate made from it takes a random seed of its own and
// orders every table anew, and then every context's tables again as the
// context is made (a twentieth of the engine's work under many runs). A
// snapshot of this process's own is made once, from an isolate that took
// a random seed, of a context as fresh as V8 makes one: the isolates made
// from it keep that seed (random each time the process starts), and the
// contexts made in them need no ordering anew. Empty when V8 cannot make
// one that keeps its seed.
v8::StartupData MakeSnapshot() {
  v8::StartupData blob{nullptr, 0};
  {
    v8::SnapshotCreator creator;
    v8::Isolate* isolate = creator.GetIsolate();
    {
      v8::HandleScope hs(isolate);
      creator.SetDefaultContext(v8::Context::New(isolate));
    }
    blob = creator.CreateBlob(v8::SnapshotCreator::FunctionCodeHandling::kClear);
  }
  if (blob.data != nullptr && !blob.CanBeRehashed()) {
    delete[] blob.data;
    blob = {nullptr, 0};
  }
  return blob;
}

Process& TheProcess() {
  static Process* p = [] {
    auto* proc = new Process();
    proc->warmers_wanted = std::clamp(static_cast<int>(UsableCores()) - 1, 1, kMostWarmers);
    // WebAssembly is not ECMAScript, and its memories live outside the
    // heap limit.
    v8::V8::SetFlagsFromString("--no-expose-wasm");
    v8::V8::SetFlagsFromString("--no-validate-asm");
    v8::V8::InitializeICU();
    // Two threads for the engine's background work (compiling, collecting)
    // across every runtime.
    proc->platform = KeepingFreedPages(v8::platform::NewDefaultPlatform(2));
    v8::V8::InitializePlatform(proc->platform.get());
    v8::V8::Initialize();
    if (v8::StartupData blob = MakeSnapshot(); blob.data != nullptr) {
      snapshot = new v8::StartupData(blob);
      // The isolates made from now on keep the seed their snapshot holds.
      v8::V8::SetFlagsFromString("--no-rehash-snapshot");
    }
    return proc;
  }();
  return *p;
}

std::string Utf8(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  if (v->IsString()) {
    // Written straight into the text (the conversion below makes a copy of
    // its own first, and looks up the current context to convert with).
    v8::Local<v8::String> str = v.As<v8::String>();
    // A short text in one pass, into room for its longest UTF-8 form (three
    // bytes a 16-bit unit at most).
    if (const int units = str->Length(); units <= 256) {
      char buf[3 * 256];
      const int n = str->WriteUtf8(isolate, buf, 3 * units, nullptr, v8::String::NO_NULL_TERMINATION);
      return std::string(buf, static_cast<size_t>(n));
    }
    std::string out(static_cast<size_t>(str->Utf8Length(isolate)), '\0');
    if (!out.empty()) {
      str->WriteUtf8(isolate, out.data(), static_cast<int>(out.size()), nullptr, v8::String::NO_NULL_TERMINATION);
    }
    return out;
  }
  v8::String::Utf8Value s(isolate, v);
  return *s != nullptr ? std::string(*s, static_cast<size_t>(s.length())) : std::string();
}

v8::Local<v8::String> Str(v8::Isolate* isolate, std::string_view s) {
  return v8::String::NewFromUtf8(isolate, s.data(), v8::NewStringType::kNormal, static_cast<int>(s.size()))
      .ToLocalChecked();
}

// A member or global name: found in the isolate's table of names, where a
// look-up would have taken it, instead of made anew.
v8::Local<v8::String> Name(v8::Isolate* isolate, std::string_view s) {
  return v8::String::NewFromUtf8(isolate, s.data(), v8::NewStringType::kInternalized, static_cast<int>(s.size()))
      .ToLocalChecked();
}

// "Error: boom at line 1, column 7".
std::string ExceptionText(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& tc) {
  std::string text = tc.Exception().IsEmpty() ? std::string("exception") : Utf8(isolate, tc.Exception());
  v8::Local<v8::Message> message = tc.Message();
  if (!message.IsEmpty()) {
    int line = message->GetLineNumber(context).FromMaybe(0);
    int column = message->GetStartColumn(context).FromMaybe(-1) + 1;
    if (line > 0) text += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }
  return text;
}

bool IsPlain(v8::Local<v8::Value> v) {
  if (!v->IsObject()) return false;
  return !(v->IsArray() || v->IsFunction() || v->IsDate() || v->IsRegExp() || v->IsArrayBuffer() ||
           v->IsArrayBufferView() || v->IsSharedArrayBuffer() || v->IsMap() || v->IsSet() || v->IsWeakMap() ||
           v->IsWeakSet() || v->IsPromise() || v->IsProxy() || v->IsBooleanObject() || v->IsNumberObject() ||
           v->IsStringObject() || v->IsSymbolObject() || v->IsBigIntObject() || v->IsNativeError());
}

Value::Kind KindOf(v8::Local<v8::Value> v) {
  if (v->IsUndefined()) return Value::Kind::kUndefined;
  if (v->IsNull()) return Value::Kind::kNull;
  if (v->IsBoolean()) return Value::Kind::kBool;
  if (v->IsNumber() || v->IsBigInt()) return Value::Kind::kNumber;
  if (v->IsString()) return Value::Kind::kString;
  if (v->IsFunction()) return Value::Kind::kFunction;
  if (v->IsUint8Array()) return Value::Kind::kBytes;
  if (v->IsArray()) return Value::Kind::kArray;
  if (v->IsObject()) return Value::Kind::kObject;
  return Value::Kind::kUndefined;  // a symbol
}

}  // namespace

// ---- the runtime -------------------------------------------------------------

struct Runtime::Impl {
  Limits limits;
  Pooled pooled;  // the isolate this runtime has for itself
  v8::Isolate* isolate = nullptr;
  // Held for the runtime's life by the thread that made it: the isolate
  // may have served another thread before.
  std::optional<v8::Locker> locker;
  v8::Global<v8::Context> context;
  // An empty script function: calling it makes the script check for a
  // termination (Raise).
  v8::Global<v8::Function> tick;
  // The host functions the script can reach by their places, at stable
  // addresses: first those of the prepared values (empty until a bind takes
  // one), then those made on the way.
  std::deque<std::shared_ptr<const HostFunction>> functions;
  // Shapes bound that were not prepared, and the prepared ones taken: the
  // engine learns from them which to make ahead (~V8Runtime).
  std::vector<std::shared_ptr<const Shape>> learnt;
  std::vector<std::string> taken;
  // Globals bound from JSON by name, and their places in `learnt`.
  std::vector<std::pair<std::string, size_t>> json_learnt;
  // While CallSetter calls: the global given to the setter. The data the
  // setter reads of it tells which members the run added (LearnAfter).
  std::string_view giving;
  bool learn_json = false;  // this runtime learns them (one in kLearnJsonEvery)
  void LearnAfter(const Value& v);

  // Why the run is being ended: by the watcher or the heap limit
  // (`interrupt`), or by a failing host function (`failure`); guarded by mu.
  std::mutex mu;
  std::optional<std::string> interrupt;
  std::optional<std::string> failure;
  std::atomic<bool> exhausted{false};
  int heap_raises = 0;  // the isolate's thread only
  // A run or call ended in any other way than normally: the isolate may
  // hold what it left behind (promise reactions yet to run, a stop asked
  // for) and is not given to another runtime. The isolate's thread only.
  bool spoiled = false;

  v8::Local<v8::Context> Ctx() const { return context.Get(isolate); }

  // From any thread.
  void Interrupt(std::string reason) {
    std::lock_guard<std::mutex> g(mu);
    if (!interrupt) interrupt = std::move(reason);
    isolate->TerminateExecution();
  }
  // A host function's failure: ends the run (or the enclosing Args::Call)
  // at once. A termination asked for takes effect at the script's next
  // check (a call, a loop), so one is made here, from inside the host
  // function: the termination then leaves the host function with it, and
  // no statement after the failing call runs, in a catch or a finally
  // block neither.
  void Raise(std::string text) {
    {
      std::lock_guard<std::mutex> g(mu);
      if (!failure) failure = std::move(text);
      isolate->TerminateExecution();
    }
    (void)tick.Get(isolate)->Call(Ctx(), v8::Undefined(isolate), 0, nullptr).IsEmpty();
  }
  void ClearStop() {
    std::lock_guard<std::mutex> g(mu);
    interrupt.reset();
    failure.reset();
    isolate->CancelTerminateExecution();
  }

  // The text of what `tc` caught, made while the run is still watched (a
  // thrown object's own toString runs script); empty when it caught a
  // termination.
  std::string ThrownText(const v8::TryCatch& tc) {
    if (!tc.HasCaught() || tc.HasTerminated() || isolate->IsExecutionTerminating()) return "";
    return ExceptionText(isolate, Ctx(), tc);
  }
  // How a call that came back empty ended.
  Outcome Ended(const v8::TryCatch& tc, std::string thrown) {
    std::lock_guard<std::mutex> g(mu);
    if (failure) return {Outcome::Kind::kHostFailure, *failure};
    if (interrupt) return {Outcome::Kind::kInterrupted, *interrupt};
    if (tc.HasTerminated() || isolate->IsExecutionTerminating()) return {Outcome::Kind::kInterrupted, "terminated"};
    return {Outcome::Kind::kThrew, thrown.empty() ? std::string("exception") : std::move(thrown)};
  }

  static size_t NearHeapLimit(void* data, size_t current, size_t) {
    auto* self = static_cast<Impl*>(data);
    self->exhausted = true;
    self->Interrupt("out of memory: the script outgrew its heap of " +
                    std::to_string(self->limits.heap_bytes >> 20) + " MiB");
    // Room for the allocation in flight and the unwinding that follows;
    // the runtime is dropped right after the run.
    if (self->heap_raises < 4) {
      ++self->heap_raises;
      return current + (size_t{1} << 30);
    }
    return current;
  }

  // ---- values both ways ----
  v8::Local<v8::Value> ToScript(const Value& v);
  v8::Local<v8::Value> ToScript(const Reply& r);
  v8::Local<v8::Object> MakeObject(const HostObject& object);
  v8::Local<v8::Function> MakeFunction(std::shared_ptr<const HostFunction> fn);
  // Binds the global `name` to a prepared value of the shape `key`, when
  // the context has one left, and `fill` gives its functions their places
  // from the first; false when it has none (the shape is learnt).
  bool BindPrepared(std::string_view name, std::string key, const std::function<Layout()>& layout,
                    const std::function<void(size_t)>& fill);
  void Fill(const HostObject& object, size_t& slot);
  // `path`: the objects being converted, outermost first (a cycle leads
  // back to one of them).
  Result<Value> ToValue(v8::Local<v8::Value> v, int depth, std::vector<v8::Local<v8::Object>>& path, size_t& budget);

  static void Invoke(const v8::FunctionCallbackInfo<v8::Value>& info);
};

// The time limits of every run, kept by one thread for the process.
class Timer {
 public:
  static Timer& Get() {
    static Timer* t = new Timer();  // kept to the process's end
    return *t;
  }
  // From the run's thread; `rt` is interrupted once `deadline` passes,
  // until Remove(the answer) has returned.
  uint64_t Add(std::chrono::steady_clock::time_point deadline, Runtime::Impl* rt, const Context& ctx) {
    std::lock_guard<std::mutex> g(mu_);
    const uint64_t id = ++last_;
    entries_.emplace(id, Entry{deadline, rt, ctx});
    // The thread is woken only for a deadline before the time it wakes at
    // anyway: runs that follow each other wake it about once a limit.
    if (deadline < wake_) cv_.notify_one();
    return id;
  }
  void Remove(uint64_t id) {
    std::lock_guard<std::mutex> g(mu_);
    entries_.erase(id);
  }
  // Whether the thread that keeps the limits runs, started on first use: a
  // run is not begun without it (it could not be stopped), and a start the
  // system refused is tried again by the next run.
  Status Ready() {
    std::lock_guard<std::mutex> g(mu_);
    if (!running_) {
      ZEVU_RETURN_IF_ERROR(StartDetachedThread("script-timer", [this] { Loop(); }));
      running_ = true;
    }
    return {};
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point deadline;
    Runtime::Impl* rt;
    Context ctx;
  };
  Timer() = default;
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> entries_;
  uint64_t last_ = 0;
  // When the thread wakes next, unless woken (max: not before it is).
  std::chrono::steady_clock::time_point wake_ = std::chrono::steady_clock::time_point::max();
  bool running_ = false;  // guarded by mu_
};

// Watches one run: its time limit (by the Timer) and the end of its
// context interrupt it. Nothing interrupts the run once Stop() returned.
class Watch {
 public:
  Watch(Runtime::Impl& rt, const Context& ctx, std::chrono::milliseconds limit) {
    id_ = Timer::Get().Add(std::chrono::steady_clock::now() + limit, &rt, ctx);
    reg_ = ctx.OnDone([&rt] { rt.Interrupt("context closed"); });
  }
  ~Watch() { Stop(); }
  void Stop() {
    if (id_ == 0) return;
    reg_.Reset();
    Timer::Get().Remove(id_);
    id_ = 0;
  }

 private:
  uint64_t id_ = 0;
  Context::Registration reg_;
};

void Timer::Loop() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (entries_.empty()) {
      // Waits on for the time it meant to wake at (a run coming meanwhile
      // needs no wake-up), then until one comes.
      if (wake_ <= now) wake_ = std::chrono::steady_clock::time_point::max();
      if (wake_ == std::chrono::steady_clock::time_point::max()) {
        cv_.wait(l);
      } else {
        cv_.wait_until(l, wake_);
      }
      continue;
    }
    auto first = std::min_element(entries_.begin(), entries_.end(),
                                  [](const auto& x, const auto& y) { return x.second.deadline < y.second.deadline; });
    if (now < first->second.deadline) {
      wake_ = first->second.deadline;
      cv_.wait_until(l, wake_);
      continue;
    }
    first->second.rt->Interrupt(first->second.ctx.Done() ? "context closed" : "execution timed out");
    entries_.erase(first);
  }
}

// ---- Args ---------------------------------------------------------------------

struct Args::Impl {
  Runtime::Impl* rt;
  const v8::FunctionCallbackInfo<v8::Value>* info;
  v8::Local<v8::Value> At(size_t i) const {
    if (i >= static_cast<size_t>(info->Length())) return v8::Undefined(rt->isolate);
    return (*info)[static_cast<int>(i)];
  }
};

namespace {
class V8Args final : public Args {
 public:
  explicit V8Args(Impl* impl) : impl_(impl) {}
  size_t size() const override;
  Value::Kind kind(size_t i) const override;
  bool IsCallable(size_t i) const override;
  bool IsPlainObject(size_t i) const override;
  std::string Text(size_t i) const override;
  double Number(size_t i) const override;
  Result<Value> Data(size_t i) const override;
  Outcome Call(size_t i) const override;

 private:
  Impl* impl_;
};
}  // namespace

size_t V8Args::size() const { return static_cast<size_t>(impl_->info->Length()); }
Value::Kind V8Args::kind(size_t i) const { return KindOf(impl_->At(i)); }
bool V8Args::IsCallable(size_t i) const { return impl_->At(i)->IsFunction(); }
bool V8Args::IsPlainObject(size_t i) const { return IsPlain(impl_->At(i)); }

std::string V8Args::Text(size_t i) const {
  v8::Isolate* isolate = impl_->rt->isolate;
  v8::TryCatch tc(isolate);
  v8::Local<v8::String> s;
  if (!impl_->At(i)->ToString(impl_->rt->Ctx()).ToLocal(&s)) {
    if (tc.HasCaught() && !tc.HasTerminated()) return Utf8(isolate, tc.Exception());
    if (tc.CanContinue()) return "";
    tc.ReThrow();
    return "";
  }
  return Utf8(isolate, s);
}

double V8Args::Number(size_t i) const {
  v8::TryCatch tc(impl_->rt->isolate);
  double d = impl_->At(i)->NumberValue(impl_->rt->Ctx()).FromMaybe(std::numeric_limits<double>::quiet_NaN());
  if (tc.HasTerminated()) tc.ReThrow();
  return d;
}

Result<Value> V8Args::Data(size_t i) const {
  std::vector<v8::Local<v8::Object>> path;
  size_t budget = impl_->rt->limits.heap_bytes;
  v8::TryCatch tc(impl_->rt->isolate);
  auto r = impl_->rt->ToValue(impl_->At(i), 0, path, budget);
  if (tc.HasTerminated()) tc.ReThrow();
  if (r && i == 0 && !impl_->rt->giving.empty()) impl_->rt->LearnAfter(*r);
  return r;
}

Outcome V8Args::Call(size_t i) const {
  Runtime::Impl* rt = impl_->rt;
  v8::Local<v8::Value> fn = impl_->At(i);
  if (!fn->IsFunction()) return {Outcome::Kind::kThrew, "TypeError: not a function"};
  v8::TryCatch tc(rt->isolate);
  v8::MaybeLocal<v8::Value> r = fn.As<v8::Function>()->Call(rt->Ctx(), v8::Undefined(rt->isolate), 0, nullptr);
  if (!r.IsEmpty()) return {};
  std::string thrown = rt->ThrownText(tc);
  std::unique_lock<std::mutex> l(rt->mu);
  if (rt->interrupt) {
    // Time is up (or the heap is): the run goes on ending.
    Outcome out{Outcome::Kind::kInterrupted, *rt->interrupt};
    l.unlock();
    tc.ReThrow();
    return out;
  }
  if (rt->failure) {
    // A failure raised inside the call ends the call only.
    Outcome out{Outcome::Kind::kHostFailure, *rt->failure};
    rt->failure.reset();
    rt->isolate->CancelTerminateExecution();
    return out;
  }
  l.unlock();
  if (tc.HasTerminated()) {
    tc.ReThrow();
    return {Outcome::Kind::kInterrupted, "terminated"};
  }
  return {Outcome::Kind::kThrew, thrown.empty() ? std::string("exception") : std::move(thrown)};
}

// ---- conversions -------------------------------------------------------------

namespace {
void InvokeHost(const v8::FunctionCallbackInfo<v8::Value>& info) { Runtime::Impl::Invoke(info); }
}  // namespace

void Runtime::Impl::Invoke(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* rt = static_cast<Runtime::Impl*>(info.GetIsolate()->GetData(0));
  const size_t at = info.Data().As<v8::Uint32>()->Value();
  if (at >= rt->functions.size() || !rt->functions[at]) return;
  const HostFunction* fn = rt->functions[at].get();
  Args::Impl a{rt, &info};
  V8Args args(&a);
  Result<Reply> r = Fail("host function failed");
  try {
    r = (*fn)(args);
  } catch (const std::exception& e) {
    r = Fail(std::string("host function failed: ") + e.what());
  }
  if (rt->isolate->IsExecutionTerminating()) return;
  if (!r) {
    rt->Raise(r.error().message());
    return;
  }
  if (r->kind_ == Reply::Kind::kThrow) {
    rt->isolate->ThrowException(v8::Exception::Error(Str(rt->isolate, r->json_)));
    return;
  }
  info.GetReturnValue().Set(rt->ToScript(*r));
}

v8::Local<v8::Function> Runtime::Impl::MakeFunction(std::shared_ptr<const HostFunction> fn) {
  // Made from a template of the isolate's for this place (no constructor,
  // as built-in functions are not): the function itself is the context's
  // own.
  const size_t at = functions.size();
  functions.push_back(std::move(fn));
  // A run that makes more functions than the API has gets the rest without
  // a kept template.
  if (at >= kKeptTemplates) {
    v8::Local<v8::Integer> data = v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(at));
    return v8::Function::New(Ctx(), &Impl::Invoke, data, 0, v8::ConstructorBehavior::kThrow).ToLocalChecked();
  }
  return TemplateAt(pooled, at)->GetFunction(Ctx()).ToLocalChecked();
}

void Runtime::Impl::Fill(const HostObject& object, size_t& slot) {
  for (const HostObject::Member& m : object.members()) {
    if (m.object) {
      Fill(*m.object, slot);
    } else {
      functions[slot++] = m.function;
    }
  }
}

void Runtime::Impl::LearnAfter(const Value& v) {
  const std::string_view name = giving;
  giving = {};
  auto bound = std::find_if(json_learnt.begin(), json_learnt.end(), [&](const auto& j) { return j.first == name; });
  if (bound == json_learnt.end() || v.kind() != Value::Kind::kObject) return;
  std::shared_ptr<const Shape>& shape = learnt[bound->second];
  size_t members = 0;
  std::optional<std::string> after = SkeletonOf(v, members);
  // As many members as bound: none added (or as many taken away).
  if (!after || members == shape->members) return;
  std::string key = shape->key;
  key += "=>";
  key += *after;
  shape = std::make_shared<const Shape>(
      Shape{.key = std::move(key), .layout = {}, .json = shape->json, .members = shape->members, .after = std::move(*after)});
}

bool Runtime::Impl::BindPrepared(std::string_view name, std::string key, const std::function<Layout()>& layout,
                                 const std::function<void(size_t)>& fill) {
  for (Pooled::Prepared& p : pooled.prepared) {
    if (p.taken || p.key != key) continue;
    p.taken = true;
    fill(p.first);
    (void)Ctx()->Global()->Set(Ctx(), Name(isolate, name), p.value.Get(isolate)).FromMaybe(false);
    p.value.Reset();
    taken.push_back(std::move(key));
    return true;
  }
  learnt.push_back(std::make_shared<const Shape>(Shape{.key = std::move(key), .layout = layout(), .json = {}, .members = 0, .after = {}}));
  return false;
}

v8::Local<v8::Object> Runtime::Impl::MakeObject(const HostObject& object) {
  v8::Local<v8::Object> obj = v8::Object::New(isolate);
  for (const HostObject::Member& m : object.members()) {
    v8::Local<v8::Value> v;
    if (m.function) {
      v = MakeFunction(m.function);
    } else if (m.object) {
      v = MakeObject(*m.object);
    } else {
      v = v8::Undefined(isolate);
    }
    (void)obj->Set(Ctx(), Name(isolate, m.name), v).FromMaybe(false);
  }
  return obj;
}

v8::Local<v8::Value> Runtime::Impl::ToScript(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kUndefined:
    case Value::Kind::kFunction:
    case Value::Kind::kCycle:
      return v8::Undefined(isolate);
    case Value::Kind::kNull:
      return v8::Null(isolate);
    case Value::Kind::kBool:
      return v8::Boolean::New(isolate, v.boolean());
    case Value::Kind::kNumber:
      return v8::Number::New(isolate, v.number());
    case Value::Kind::kString:
      return Str(isolate, v.text());
    case Value::Kind::kBytes: {
      std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(isolate, v.text().size());
      if (!store || (store->Data() == nullptr && !v.text().empty())) return v8::Undefined(isolate);
      if (!v.text().empty()) std::memcpy(store->Data(), v.text().data(), v.text().size());
      v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, std::move(store));
      return v8::Uint8Array::New(buffer, 0, v.text().size());
    }
    case Value::Kind::kArray: {
      v8::Local<v8::Array> a = v8::Array::New(isolate, static_cast<int>(v.items().size()));
      for (size_t i = 0; i < v.items().size(); ++i) (void)a->Set(Ctx(), static_cast<uint32_t>(i), ToScript(v.items()[i])).FromMaybe(false);
      return a;
    }
    case Value::Kind::kObject: {
      v8::Local<v8::Object> o = v8::Object::New(isolate);
      for (const auto& [k, e] : v.members()) (void)o->Set(Ctx(), Name(isolate, k), ToScript(e)).FromMaybe(false);
      return o;
    }
  }
  return v8::Undefined(isolate);
}

v8::Local<v8::Value> Runtime::Impl::ToScript(const Reply& r) {
  switch (r.kind_) {
    case Reply::Kind::kUndefined:
      return v8::Undefined(isolate);
    case Reply::Kind::kData:
      return ToScript(r.data_);
    case Reply::Kind::kJson: {
      v8::Local<v8::Value> v;
      if (v8::JSON::Parse(Ctx(), Str(isolate, r.json_)).ToLocal(&v)) return v;
      return v8::Undefined(isolate);
    }
    case Reply::Kind::kObject:
      return r.object_ ? v8::Local<v8::Value>(MakeObject(*r.object_)) : v8::Local<v8::Value>(v8::Undefined(isolate));
    case Reply::Kind::kThrow:
      break;
  }
  return v8::Undefined(isolate);
}

Result<Value> Runtime::Impl::ToValue(v8::Local<v8::Value> v, int depth, std::vector<v8::Local<v8::Object>>& path,
                                     size_t& budget) {
  constexpr int kMaxDepth = 1000;
  auto charge = [&](size_t n) -> Status {
    if (n > budget) return Fail("value too large to convert");
    budget -= n;
    return {};
  };
  ZEVU_RETURN_IF_ERROR(charge(32));
  v8::Local<v8::Context> ctx = Ctx();
  switch (KindOf(v)) {
    case Value::Kind::kUndefined:
      return Value::Undefined();
    case Value::Kind::kNull:
      return Value::Null();
    case Value::Kind::kBool:
      return Value::Bool(v->BooleanValue(isolate));
    case Value::Kind::kNumber:
      return Value::Number(v->NumberValue(ctx).FromMaybe(0));
    case Value::Kind::kString: {
      std::string s = Utf8(isolate, v);
      ZEVU_RETURN_IF_ERROR(charge(s.size()));
      return Value::String(std::move(s));
    }
    case Value::Kind::kFunction:
      return Value::Function();
    case Value::Kind::kBytes: {
      v8::Local<v8::Uint8Array> a = v.As<v8::Uint8Array>();
      std::string bytes(a->ByteLength(), '\0');
      ZEVU_RETURN_IF_ERROR(charge(bytes.size()));
      if (!bytes.empty()) a->CopyContents(bytes.data(), bytes.size());
      return Value::Bytes(std::move(bytes));
    }
    default:
      break;
  }
  if (depth >= kMaxDepth) return Fail("value nested too deeply to convert");
  v8::Local<v8::Object> obj = v.As<v8::Object>();
  if (v->IsDate()) {
    // Its ISO text, as a date reads in JSON.
    v8::Local<v8::Value> iso;
    v8::Local<v8::Value> fn;
    if (obj->Get(ctx, Str(isolate, "toISOString")).ToLocal(&fn) && fn->IsFunction() &&
        fn.As<v8::Function>()->Call(ctx, obj, 0, nullptr).ToLocal(&iso)) {
      return Value::String(Utf8(isolate, iso));
    }
    return Value::Null();
  }
  for (const v8::Local<v8::Object>& outer : path) {
    if (outer == obj) return Value::Cycle();
  }
  path.push_back(obj);
  struct Leave {
    std::vector<v8::Local<v8::Object>>& p;
    ~Leave() { p.pop_back(); }
  } leave{path};
  if (v->IsArray()) {
    v8::Local<v8::Array> a = v.As<v8::Array>();
    const uint32_t n = a->Length();
    ZEVU_RETURN_IF_ERROR(charge(size_t{n} * 16));
    std::vector<Value> items;
    items.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      v8::Local<v8::Value> e;
      if (!a->Get(ctx, i).ToLocal(&e)) return Fail("value cannot be read");
      ZEVU_ASSIGN_OR_RETURN(Value item, ToValue(e, depth + 1, path, budget));
      items.push_back(std::move(item));
    }
    return Value::Array(std::move(items));
  }
  v8::Local<v8::Array> names;
  if (!obj->GetOwnPropertyNames(ctx, static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
                                v8::KeyConversionMode::kConvertToString)
           .ToLocal(&names)) {
    return Fail("value cannot be read");
  }
  Value::Members members;
  members.reserve(names->Length());
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> key;
    v8::Local<v8::Value> e;
    if (!names->Get(ctx, i).ToLocal(&key) || !obj->Get(ctx, key).ToLocal(&e)) return Fail("value cannot be read");
    std::string name = Utf8(isolate, key);
    ZEVU_RETURN_IF_ERROR(charge(name.size()));
    ZEVU_ASSIGN_OR_RETURN(Value member, ToValue(e, depth + 1, path, budget));
    members.emplace_back(std::move(name), std::move(member));
  }
  return Value::Object(std::move(members));
}

// ---- Runtime ----------------------------------------------------------------

namespace {
class V8Runtime final : public Runtime {
 public:
  explicit V8Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~V8Runtime() override;
  void BindFunction(std::string_view name, HostFunction fn) override;
  void BindObject(std::string_view name, const HostObject& object) override;
  Status BindJson(std::string_view name, std::string_view json) override;
  void BindMemberOf(std::string_view name, std::string_view from) override;
  Outcome Run(const Context& ctx, std::string_view source) override;
  Outcome CallSetter(const Context& ctx, std::string_view object, std::string_view member,
                     std::string_view argument, bool* called) override;
  bool heap_exhausted() const override;
  uint64_t isolate_serial() const override;

 private:
  std::unique_ptr<Impl> impl_;
};

Result<std::unique_ptr<Runtime>> NewRuntime(const Context& ctx, const Limits& limits) {
  using Impl = Runtime::Impl;
  Process& proc = TheProcess();
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  {
    std::unique_lock<std::mutex> l(proc.mu);
    ++proc.waiting;
    if (!ctx.Wait(l, proc.slots, [&] { return proc.live < kConcurrentRuns; })) {
      --proc.waiting;
      // A place freed just as this wait ended goes to the next waiter.
      if (proc.live < kConcurrentRuns) proc.slots.notify_one();
      return Fail(Wrap("waiting for a script runtime", ctx.Err().value_or(Error(kErrCanceled))));
    }
    ++proc.live;
    ++proc.runtimes;
    if (proc.warmers_up < proc.warmers_wanted || proc.cooled) StartWarmers(proc);
    impl->learn_json = proc.runtimes % kLearnJsonEvery == 1;
    proc.last_heap = limits.heap_bytes;
    // The one that served last (the warmest), its context made if it has
    // one. With none made, an idle isolate back from a run is taken and
    // its context made here: waiting for the warmers instead caps the runs
    // at what the warmer threads make while eight runs wait (a warmer may
    // itself wait for a processor: a batch thread on a busy machine gives
    // way to the others; with eight in flight such waits came to half a
    // millisecond a run on average). Only when no isolate is idle is one a
    // warmer is at waited for rather than another made.
    auto same = [&](const Pooled& p) { return p.heap_bytes == limits.heap_bytes; };
    (void)ctx.Wait(l, proc.cv, [&] {
      return std::any_of(proc.idle.begin(), proc.idle.end(), same) ||
             std::find(proc.warming.begin(), proc.warming.end(), limits.heap_bytes) == proc.warming.end();
    });
    --proc.waiting;
    auto warm = std::find_if(proc.idle.rbegin(), proc.idle.rend(),
                             [&](const Pooled& p) { return same(p) && !p.context.IsEmpty(); });
    if (warm == proc.idle.rend()) warm = std::find_if(proc.idle.rbegin(), proc.idle.rend(), same);
    if (warm != proc.idle.rend()) {
      impl->pooled = std::move(*warm);
      proc.idle.erase(std::next(warm).base());
    } else {
      impl->pooled.serial = ++proc.made;
      ++proc.isolates;
    }
  }
  if (impl->pooled.unchecked) {
    // Taken back before a warmer saw to it.
    bool reusable;
    {
      v8::Locker locker(impl->pooled.isolate);
      reusable = Reusable(impl->pooled);
    }
    if (!reusable) {
      Dispose(impl->pooled);
      impl->pooled = Pooled{};
      std::lock_guard<std::mutex> g(proc.mu);
      impl->pooled.serial = ++proc.made;
    }
  }
  if (impl->pooled.isolate == nullptr) MakeIsolate(impl->pooled, limits.heap_bytes);
  impl->isolate = impl->pooled.isolate;
  v8::Isolate* isolate = impl->isolate;
  impl->locker.emplace(isolate);
  isolate->SetData(0, impl.get());
  isolate->AddNearHeapLimitCallback(&Impl::NearHeapLimit, impl.get());
  // A fresh context: built-ins, prototypes and globals of its own.
  if (impl->pooled.context.IsEmpty()) MakeContext(isolate, impl->pooled.context, impl->pooled.tick);
  impl->context = std::move(impl->pooled.context);
  impl->tick = std::move(impl->pooled.tick);
  impl->functions.resize(impl->pooled.prepared_slots);
  return std::unique_ptr<Runtime>(new V8Runtime(std::move(impl)));
}
}  // namespace

namespace {
// What a runtime bound, for the contexts made next: the prepared shapes it
// took stay in use, the others it bound are made ahead from now on (the
// least lately bound giving way beyond kShapes). proc.mu is held.
void Learn(Process& proc, const std::vector<std::string>& taken, const std::vector<std::shared_ptr<const Shape>>& learnt) {
  for (const std::string& key : taken) {
    for (Process::Used& u : proc.shapes) {
      if (u.shape->key == key) u.last = proc.runtimes;
    }
  }
  for (const auto& shape : learnt) {
    auto known = std::find_if(proc.shapes.begin(), proc.shapes.end(),
                              [&](const Process::Used& u) { return u.shape->key == shape->key; });
    if (known != proc.shapes.end()) {
      known->last = proc.runtimes;
    } else {
      proc.shapes.push_back({shape, proc.runtimes});
    }
  }
  std::erase_if(proc.shapes, [&](const Process::Used& u) { return u.last + kShapeAge <= proc.runtimes; });
  if (proc.shapes.size() > kShapes) {
    std::sort(proc.shapes.begin(), proc.shapes.end(),
              [](const Process::Used& a, const Process::Used& b) { return a.last > b.last; });
    proc.shapes.resize(kShapes);
  }
}
}  // namespace

V8Runtime::~V8Runtime() {
  Impl& rt = *impl_;
  v8::Isolate* isolate = rt.isolate;
  rt.tick.Reset();
  rt.context.Reset();
  rt.pooled.prepared.clear();
  rt.pooled.prepared_slots = 0;
  rt.functions.clear();
  isolate->RemoveNearHeapLimitCallback(&Impl::NearHeapLimit, 0);
  isolate->SetData(0, nullptr);
  // The isolate goes on serving only when nothing of this run can reach
  // the next: every run ended normally (so no promise reaction waits and
  // no stop is pending), the heap held, and (seen to by Reusable before
  // its next context is made, off this thread) the byte buffers of this
  // run are gone and its heap is small again.
  bool keep = !rt.spoiled && !rt.exhausted && ++rt.pooled.runs < kRunsPerIsolate;
  rt.pooled.unchecked = keep;
  rt.locker.reset();
  Process& proc = TheProcess();
  Pooled spare;
  bool wake = true;
  bool waiters = true;
  {
    std::lock_guard<std::mutex> g(proc.mu);
    --proc.live;
    proc.last_end = std::chrono::steady_clock::now();
    proc.ended.fetch_add(1, std::memory_order_relaxed);
    // While a warmer is up (looking for work by itself, or making a
    // context, after which it looks), none is woken (see Warm), unless no
    // context is left made for the next runtime.
    waiters = proc.waiting > 0;
    wake = proc.sleeping > 0 &&
           (proc.sleeping == static_cast<size_t>(proc.warmers_wanted) ||
            std::none_of(proc.idle.begin(), proc.idle.end(), [&](const Pooled& i) {
              return i.heap_bytes == rt.limits.heap_bytes && !i.context.IsEmpty();
            }));
    Learn(proc, rt.taken, rt.learnt);
    if (keep) {
      proc.idle.push_back(std::move(rt.pooled));
      if (proc.idle.size() > kConcurrentRuns + kSpares) {
        spare = std::move(proc.idle.front());
        proc.idle.erase(proc.idle.begin());
      }
    } else {
      spare = std::move(rt.pooled);
    }
    if (spare.isolate != nullptr) --proc.isolates;
  }
  // One place is free: one waiter for a place is woken (with many runs
  // waiting, waking all on each end had them queue up again), and those
  // waiting for a context see the isolate given back.
  proc.slots.notify_one();
  if (waiters) proc.cv.notify_all();
  if (wake) proc.warmers.notify_one();
  Dispose(spare);
}

namespace {
// Enters the runtime's isolate and context for one step.
struct Enter {
  explicit Enter(Runtime::Impl& rt) : is(rt.isolate), hs(rt.isolate), cs(rt.Ctx()) {}
  v8::Isolate::Scope is;
  v8::HandleScope hs;
  v8::Context::Scope cs;
};
}  // namespace

void V8Runtime::BindFunction(std::string_view name, HostFunction fn) {
  Enter e(*impl_);
  auto shared = std::make_shared<const HostFunction>(std::move(fn));
  std::string key;
  AppendKey(key, name);
  key += "()";
  if (impl_->BindPrepared(
          name, std::move(key), [&] { return Layout{.name = std::string(name), .function = true, .members = {}}; },
          [&](size_t first) { impl_->functions[first] = shared; })) {
    return;
  }
  (void)impl_->Ctx()->Global()->Set(impl_->Ctx(), Name(impl_->isolate, name), impl_->MakeFunction(std::move(shared))).FromMaybe(false);
}

void V8Runtime::BindObject(std::string_view name, const HostObject& object) {
  Enter e(*impl_);
  std::string key;
  AppendKey(key, name);
  AppendKey(key, object);
  if (impl_->BindPrepared(
          name, std::move(key), [&] { return LayoutOf(name, object); },
          [&](size_t first) { impl_->Fill(object, first); })) {
    return;
  }
  (void)impl_->Ctx()->Global()->Set(impl_->Ctx(), Name(impl_->isolate, name), impl_->MakeObject(object)).FromMaybe(false);
}

Status V8Runtime::BindJson(std::string_view name, std::string_view json) {
  Enter e(*impl_);
  v8::TryCatch tc(impl_->isolate);
  v8::Local<v8::Value> v;
  if (!v8::JSON::Parse(impl_->Ctx(), Str(impl_->isolate, json)).ToLocal(&v)) {
    std::string why = tc.HasCaught() ? Utf8(impl_->isolate, tc.Exception()) : std::string("no JSON");
    impl_->ClearStop();
    return Fail(why);
  }
  (void)impl_->Ctx()->Global()->Set(impl_->Ctx(), Name(impl_->isolate, name), v).FromMaybe(false);
  size_t members = 0;
  if (!impl_->learn_json || !(v->IsObject() || v->IsArray())) return {};
  if (std::optional<std::string> skeleton = Skeleton(json, members)) {
    std::string key = "json";
    AppendKey(key, name);
    key += *skeleton;
    impl_->json_learnt.emplace_back(std::string(name), impl_->learnt.size());
    impl_->learnt.push_back(std::make_shared<const Shape>(Shape{.key = std::move(key), .layout = {}, .json = std::move(*skeleton), .members = members, .after = {}}));
  }
  return {};
}

void V8Runtime::BindMemberOf(std::string_view name, std::string_view from) {
  Enter e(*impl_);
  v8::TryCatch tc(impl_->isolate);
  v8::Local<v8::Context> ctx = impl_->Ctx();
  v8::Local<v8::Value> source;
  v8::Local<v8::Value> member = v8::Null(impl_->isolate);
  if (ctx->Global()->Get(ctx, Name(impl_->isolate, from)).ToLocal(&source) && source->IsObject()) {
    v8::Local<v8::Value> m;
    if (source.As<v8::Object>()->Get(ctx, Name(impl_->isolate, name)).ToLocal(&m) && !m->IsUndefined()) member = m;
  }
  (void)ctx->Global()->Set(ctx, Name(impl_->isolate, name), member).FromMaybe(false);
}

Outcome V8Runtime::Run(const Context& ctx, std::string_view source) {
  if (impl_->exhausted) return {Outcome::Kind::kInterrupted, "out of memory: the runtime's heap is used up"};
  if (Status ready = Timer::Get().Ready(); !ready) return {Outcome::Kind::kHostFailure, ready.error().message()};
  Outcome out;
  {
    Enter e(*impl_);
    v8::TryCatch tc(impl_->isolate);
    Watch watch(*impl_, ctx, impl_->limits.time);
    v8::Local<v8::Script> script;
    bool ran = false;
    if (v8::Script::Compile(impl_->Ctx(), Str(impl_->isolate, source)).ToLocal(&script)) {
      ran = !script->Run(impl_->Ctx()).IsEmpty();
      // Promise reactions run here, within the watch.
      if (ran) impl_->isolate->PerformMicrotaskCheckpoint();
      ran = ran && !impl_->isolate->IsExecutionTerminating();
    }
    std::string thrown = ran ? std::string() : impl_->ThrownText(tc);
    watch.Stop();
    if (!ran) out = impl_->Ended(tc, std::move(thrown));
    // A run that reached its heap limit failed, even when its last
    // statement came through.
    if (impl_->exhausted && out.kind != Outcome::Kind::kInterrupted) out = impl_->Ended(tc, "");
    if (!out.ok()) impl_->spoiled = true;
  }
  impl_->ClearStop();
  return out;
}

Outcome V8Runtime::CallSetter(const Context& ctx, std::string_view object, std::string_view member,
                              std::string_view argument, bool* called) {
  *called = false;
  if (impl_->exhausted) return {};
  if (Status ready = Timer::Get().Ready(); !ready) return {Outcome::Kind::kHostFailure, ready.error().message()};
  Outcome out;
  {
    Enter e(*impl_);
    v8::Isolate* isolate = impl_->isolate;
    v8::Local<v8::Context> c = impl_->Ctx();
    v8::TryCatch tc(isolate);
    // Reading the members may run the script's own getters: watched too.
    Watch watch(*impl_, ctx, impl_->limits.time);
    v8::Local<v8::Value> target;
    v8::Local<v8::Value> fn;
    v8::Local<v8::Value> arg;
    bool ran = true;
    if (c->Global()->Get(c, Name(isolate, object)).ToLocal(&target) && target->IsObject() &&
        target.As<v8::Object>()->Get(c, Name(isolate, member)).ToLocal(&fn) && fn->IsFunction()) {
      if (!c->Global()->Get(c, Name(isolate, argument)).ToLocal(&arg)) arg = v8::Undefined(isolate);
      *called = true;
      if (impl_->learn_json) impl_->giving = argument;
      ran = !fn.As<v8::Function>()->Call(c, v8::Undefined(isolate), 1, &arg).IsEmpty();
      impl_->giving = {};
      if (ran) isolate->PerformMicrotaskCheckpoint();
      ran = ran && !isolate->IsExecutionTerminating();
    } else if (tc.HasCaught() || tc.HasTerminated()) {
      *called = true;  // the look-up itself threw or was stopped
      ran = false;
    }
    std::string thrown = ran ? std::string() : impl_->ThrownText(tc);
    watch.Stop();
    if (!ran) out = impl_->Ended(tc, std::move(thrown));
    if (!out.ok()) impl_->spoiled = true;
  }
  impl_->ClearStop();
  return out;
}

bool V8Runtime::heap_exhausted() const { return impl_->exhausted; }

uint64_t V8Runtime::isolate_serial() const { return impl_->pooled.serial; }

namespace {
size_t LiveNow() {
  Process& proc = TheProcess();
  std::lock_guard<std::mutex> g(proc.mu);
  return proc.live;
}

size_t MadeSoFar() {
  Process& proc = TheProcess();
  std::lock_guard<std::mutex> g(proc.mu);
  return proc.made;
}

size_t HeldNow() {
  Process& proc = TheProcess();
  std::lock_guard<std::mutex> g(proc.mu);
  return proc.isolates;
}

void SetReleaseAfter(std::chrono::milliseconds after) {
  release_after_ms.store(after.count());
  Process& proc = TheProcess();
  std::lock_guard<std::mutex> g(proc.mu);
  proc.warmers.notify_all();  // they wait the new time from now
}

const internal::EngineEntry kEntry{&NewRuntime, &LiveNow, &MadeSoFar, &HeldNow, &SetReleaseAfter};
}  // namespace

}  // namespace zevu::script

// The engine's entry, found by name when the engine is a module.
extern "C" __attribute__((visibility("default"))) const zevu::script::internal::EngineEntry* ZevuScriptEngine() {
  return &zevu::script::kEntry;
}
