// The ECMAScript engine of the request scripts: one fresh runtime per run,
// holding only the standard built-in objects (no timers, modules, files,
// network or WebAssembly), globals bound from program data or host
// functions, a time limit watched from another thread, and a heap limit.
// V8 stays inside engine.cc: nothing here names it, and the program's
// code reaches the engine only through Runtime::New and the virtual
// members below.
//
// A runtime is a fresh context (its own globals, built-ins and prototypes)
// in an isolate kept warm between runs, so that making one costs little.
// Nothing of one run reaches the next: an isolate serves the next runtime
// only when every run and call of the last one ended normally (a run that
// threw, failed, timed out, was stopped or reached its heap limit takes its
// isolate along), its byte buffers are gone and its heap is small again.
// Three threads of the engine's make the next contexts of idle isolates
// ahead of time (and keep three isolates more than in use, ready), so that
// a runtime is made before it is asked for, even when runs follow each
// other closely. Once no runtime has come or gone for a while, the idle
// isolates go (and the memory they held goes back to the system); the
// next runtime then makes its isolate anew. The host objects and functions
// the runtimes lately bound are made in those contexts too, each of the
// shape bound (its names and members), not reachable from the script until
// a runtime binds the same shape: binding it then only gives the functions
// to call. Data lately
// bound from JSON is parsed there once too, with its texts emptied and its
// numbers 0, given the members a run lately added to it (as CallSetter's
// setter read them back), and dropped: the object shapes the engine keeps
// per context are then made when a runtime binds data with the same member
// names, and when its script adds the same members.
//
//   auto rt = script::Runtime::New();                 // a fresh context
//   rt->BindFunction("hello", [](script::Args& a) -> Result<script::Reply> {
//     if (a.size() == 0) return Fail("hello: a name is needed");   // ends the run
//     return script::Reply::Data(script::Value::String("hi " + a.Text(0)));
//   });
//   script::Outcome out = rt->Run(ctx, "hello('x')");
//
// A host function that fails ends the whole run at once (one that answers
// Reply::Throw throws an exception the script may catch): the script's own
// try/catch cannot catch it (it ends a call made by Args::Call in the same
// way, see there). The watcher ends a run that takes longer than its limit
// ("execution timed out"), whose context ends ("context closed") or whose
// heap outgrows its limit ("out of memory: …"); the outcome's text begins
// with that reason. A run that reaches its heap limit leaves its runtime
// unusable for more script (heap_exhausted()).
//
// Threads: a Runtime is used by the thread that made it, only; host
// functions run on that thread. At most kConcurrentRuns runtimes exist at
// once in the process: New waits (bounded by its context) for a free place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/requests/script/value.h"

namespace zevu::script {

// Runs at once in the process (each its own isolate): as many as a user's
// requests sent in parallel usually are, so they do not wait for each
// other's scripts.
inline constexpr size_t kConcurrentRuns = 8;
// Isolates kept beyond those in use, with their next context made ahead.
inline constexpr size_t kSpareRuntimes = 5;

struct Limits {
  // How long one Run (and, separately, one CallSetter) may take.
  std::chrono::milliseconds time{1000};
  // The script heap (objects, texts, lists) and, on its own, the memory of
  // byte buffers (ArrayBuffer): each at most this many bytes.
  size_t heap_bytes = size_t{128} << 20;
};

// How a call or a run ended.
struct Outcome {
  enum class Kind {
    kOk,
    kThrew,        // an exception the script did not catch, or a syntax error
    kHostFailure,  // a host function failed; `text` is its failure
    kInterrupted,  // the watcher ended it; `text` begins with the reason
  };
  Kind kind = Kind::kOk;
  std::string text;
  bool ok() const { return kind == Kind::kOk; }
};

class Runtime;

// The arguments of one host-function call, valid during the call only.
// An index past the last argument reads as undefined.
class Args {
 public:
  virtual size_t size() const = 0;
  virtual Value::Kind kind(size_t i) const = 0;
  virtual bool IsCallable(size_t i) const = 0;
  // A plain object: an ordinary object (no array, function, date, byte
  // list or other built-in kind).
  virtual bool IsPlainObject(size_t i) const = 0;
  // ECMAScript ToString (a symbol, or an object whose conversion throws,
  // gives the exception's text).
  virtual std::string Text(size_t i) const = 0;
  // ECMAScript ToNumber (NaN where that throws).
  virtual double Number(size_t i) const = 0;
  // The argument as plain data: arrays as lists, other objects as their
  // own enumerable members, a Uint8Array as bytes, functions and cycles as
  // markers (Value::Kind::kFunction, kCycle). Fails when the value is too
  // large (more than the heap limit's worth of data, or nesting beyond
  // 1,000 levels).
  virtual Result<Value> Data(size_t i) const = 0;
  // Calls the argument with `this` undefined and no arguments; the result
  // is dropped. A host function failing inside the call ends only this
  // call (kHostFailure) and the caller's script goes on; an interruption
  // (kInterrupted) goes on ending the run once the caller returns.
  virtual Outcome Call(size_t i) const = 0;

  // The engine's own (engine.cc).
  struct Impl;

 protected:
  Args() = default;
  ~Args() = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
};

class HostObject;

// What a host function gives back to the script.
class Reply {
 public:
  static Reply Undefined() { return Reply(); }
  static Reply Data(Value v);
  // A JSON text parsed in the script into plain data.
  static Reply Json(std::string text);
  static Reply Object(std::shared_ptr<const HostObject> object);
  // Throws an Error with `text` as its message in the script, which the
  // script may catch (unlike a failing host function, which ends the run).
  static Reply Throw(std::string text);

 private:
  friend class Runtime;
  Reply() = default;
  enum class Kind { kUndefined, kData, kJson, kObject, kThrow } kind_ = Kind::kUndefined;
  Value data_;
  std::string json_;
  std::shared_ptr<const HostObject> object_;
};

using HostFunction = std::function<Result<Reply>(Args&)>;

// An object of host functions and nested objects, made anew in the script
// each time it is bound or returned.
class HostObject {
 public:
  HostObject& Function(std::string name, HostFunction fn);
  HostObject& Object(std::string name, HostObject object);

  struct Member {
    std::string name;
    std::shared_ptr<const HostFunction> function;  // or
    std::shared_ptr<const HostObject> object;
  };
  const std::vector<Member>& members() const { return members_; }

 private:
  std::vector<Member> members_;
};

class Runtime {
 public:
  // A fresh runtime. Waits within `ctx` while kConcurrentRuns others
  // exist; fails when `ctx` ends first, or when the engine cannot be
  // loaded (see below).
  static Result<std::unique_ptr<Runtime>> New(const Context& ctx, const Limits& limits = {});
  virtual ~Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  virtual void BindFunction(std::string_view name, HostFunction fn) = 0;
  virtual void BindObject(std::string_view name, const HostObject& object) = 0;
  // Binds the JSON text parsed into plain data; fails when it is no JSON.
  virtual Status BindJson(std::string_view name, std::string_view json) = 0;
  // Binds `name` to the member `name` of the global `from` (null when it
  // has none or `from` is no object).
  virtual void BindMemberOf(std::string_view name, std::string_view from) = 0;

  // Runs `source` (no script name) within the time limit and `ctx`.
  virtual Outcome Run(const Context& ctx, std::string_view source) = 0;

  // Calls the global `object`'s member `member` with the value of the
  // global `argument`, under a time limit of its own. `called` tells
  // whether there was something to call: false when `object` is absent,
  // undefined or no object, or its member is not callable.
  virtual Outcome CallSetter(const Context& ctx, std::string_view object, std::string_view member,
                             std::string_view argument, bool* called) = 0;

  // The run reached its heap limit: no more script runs here.
  virtual bool heap_exhausted() const = 0;
  // For tests: which isolate of the process this runtime runs in (from 1).
  virtual uint64_t isolate_serial() const = 0;

  // The engine's own (engine.cc).
  struct Impl;

 protected:
  Runtime() = default;
};

// For tests and benchmarks: runtimes in existence now, isolates made since
// the process started, and isolates that exist now (in use, idle or being
// warmed); 0 while the engine is not loaded.
size_t LiveRuntimes();
size_t IsolatesMade();
size_t IsolatesHeld();
// For tests: how long the engine waits with no runtime made or ended before
// it gives its idle isolates back (15 s unless set); loads the engine.
void SetIdleRelease(std::chrono::milliseconds after);

// Where the engine comes from. The engine (engine.cc, over V8) is either
// linked into the program (tests, benchmarks) or, in the backend program,
// a module of its own beside it (modules/script.so, see
// libs/common/base/module.h) loaded when the first runtime is made, so
// that a start that runs no script never loads V8. Which of the two a
// program gets is chosen by its build (zevu_script's link interface).
namespace internal {
struct EngineEntry {
  Result<std::unique_ptr<Runtime>> (*new_runtime)(const Context& ctx, const Limits& limits);
  size_t (*live_runtimes)();
  size_t (*isolates_made)();
  size_t (*isolates_held)();
  void (*set_idle_release)(std::chrono::milliseconds after);
};
// The engine, loaded on first call; fails when its module cannot be
// loaded. `load` false: only when already loaded (nullptr otherwise).
Result<const EngineEntry*> Engine(bool load = true);
}  // namespace internal

}  // namespace zevu::script
