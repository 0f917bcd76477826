// The ECMAScript engine of the request scripts: one fresh runtime per run,
// holding only the standard built-in objects (no timers, modules, files,
// network or WebAssembly), globals bound from program data or host
// functions, a time limit watched from another thread, and a heap limit.
// V8 stays inside engine.cc: nothing here names it.
//
// A runtime is a fresh context (its own globals, built-ins and prototypes)
// in an isolate kept warm between runs, so that making one costs little.
// Nothing of one run reaches the next: an isolate serves the next runtime
// only when every run and call of the last one ended normally (a run that
// threw, failed, timed out, was stopped or reached its heap limit takes its
// isolate along), its byte buffers are gone and its heap is small again.
// A thread of the engine's makes the next contexts of idle isolates ahead
// of time (and keeps one isolate more than in use, ready), so that a
// runtime is mostly made before it is asked for.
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

inline constexpr size_t kConcurrentRuns = 4;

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
  size_t size() const;
  Value::Kind kind(size_t i) const;
  bool IsCallable(size_t i) const;
  // A plain object: an ordinary object (no array, function, date, byte
  // list or other built-in kind).
  bool IsPlainObject(size_t i) const;
  // ECMAScript ToString (a symbol, or an object whose conversion throws,
  // gives the exception's text).
  std::string Text(size_t i) const;
  // ECMAScript ToNumber (NaN where that throws).
  double Number(size_t i) const;
  // The argument as plain data: arrays as lists, other objects as their
  // own enumerable members, a Uint8Array as bytes, functions and cycles as
  // markers (Value::Kind::kFunction, kCycle). Fails when the value is too
  // large (more than the heap limit's worth of data, or nesting beyond
  // 1,000 levels).
  Result<Value> Data(size_t i) const;
  // Calls the argument with `this` undefined and no arguments; the result
  // is dropped. A host function failing inside the call ends only this
  // call (kHostFailure) and the caller's script goes on; an interruption
  // (kInterrupted) goes on ending the run once the caller returns.
  Outcome Call(size_t i) const;

 private:
  friend class Runtime;
  struct Impl;
  explicit Args(Impl* impl) : impl_(impl) {}
  Impl* impl_;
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
  // exist; fails when `ctx` ends first.
  static Result<std::unique_ptr<Runtime>> New(const Context& ctx, const Limits& limits = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void BindFunction(std::string_view name, HostFunction fn);
  void BindObject(std::string_view name, const HostObject& object);
  // Binds the JSON text parsed into plain data; fails when it is no JSON.
  Status BindJson(std::string_view name, std::string_view json);
  // Binds `name` to the member `name` of the global `from` (null when it
  // has none or `from` is no object).
  void BindMemberOf(std::string_view name, std::string_view from);

  // Runs `source` (no script name) within the time limit and `ctx`.
  Outcome Run(const Context& ctx, std::string_view source);

  // Calls the global `object`'s member `member` with the value of the
  // global `argument`, under a time limit of its own. `called` tells
  // whether there was something to call: false when `object` is absent,
  // undefined or no object, or its member is not callable.
  Outcome CallSetter(const Context& ctx, std::string_view object, std::string_view member,
                     std::string_view argument, bool* called);

  // The run reached its heap limit: no more script runs here.
  bool heap_exhausted() const;
  // For tests: which isolate of the process this runtime runs in (from 1).
  uint64_t isolate_serial() const;

  struct Impl;

 private:
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For tests and benchmarks: runtimes in existence now, and isolates made
// since the process started.
size_t LiveRuntimes();
size_t IsolatesMade();

}  // namespace zevu::script
