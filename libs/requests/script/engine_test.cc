#include "libs/requests/script/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace zevu::script::engine_test {
namespace {

using Kind = Outcome::Kind;
using namespace std::chrono_literals;

std::string KindText(Kind k) {
  switch (k) {
    case Kind::kOk:
      return "ok";
    case Kind::kThrew:
      return "threw";
    case Kind::kHostFailure:
      return "host failure";
    case Kind::kInterrupted:
      return "interrupted";
  }
  return "?";
}

// A runtime with the host functions the cases use: fail(text) fails,
// mark() counts, out(v) keeps v's text, call(fn) calls fn through
// Args::Call and gives back how it ended ("ok", "threw: …", "host
// failure: …", "interrupted: …"), json(text) gives the text parsed.
struct Fixture {
  explicit Fixture(Limits limits = {.time = 300ms}) {
    auto made = Runtime::New(Context::Background(), limits);
    if (!made) throw std::runtime_error(made.error().message());
    rt = std::move(*made);
    rt->BindFunction("fail", [](Args& a) -> Result<Reply> { return Fail(a.Text(0)); });
    rt->BindFunction("mark", [this](Args&) -> Result<Reply> {
      ++marks;
      return Reply::Undefined();
    });
    rt->BindFunction("out", [this](Args& a) -> Result<Reply> {
      outs.push_back(a.Text(0));
      return Reply::Undefined();
    });
    rt->BindFunction("call", [](Args& a) -> Result<Reply> {
      Outcome o = a.Call(0);
      std::string text = KindText(o.kind);
      if (!o.ok()) text += ": " + o.text;
      return Reply::Data(Value::String(text));
    });
    rt->BindFunction("json", [](Args& a) -> Result<Reply> { return Reply::Json(a.Text(0)); });
    rt->BindFunction("data", [this](Args& a) -> Result<Reply> {
      auto v = a.Data(0);
      if (!v) return Fail(v.error());
      plain.push_back(PlainForm(*v));
      auto j = ToJson(*v);
      jsons.push_back(j ? *j : "error: " + j.error().message());
      return Reply::Data(*v);
    });
  }
  std::unique_ptr<Runtime> rt;
  int marks = 0;
  std::vector<std::string> outs, plain, jsons;
};

struct RunCase {
  const char* name;
  const char* source;
  Kind kind;
  const char* text_prefix;
  int marks;  // mark() calls expected
  std::vector<std::string> outs;
  // The run's time limit: short where the case is about the limit, long
  // where it only has more work than the others (a busy machine gives it
  // less of a core).
  std::chrono::milliseconds time = std::chrono::milliseconds(300);
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, EndsAsExpected) {
  const RunCase& c = GetParam();
  Fixture f({.time = c.time});
  Outcome o = f.rt->Run(Context::Background(), c.source);
  EXPECT_EQ(KindText(o.kind), KindText(c.kind)) << o.text;
  EXPECT_EQ(o.text.substr(0, std::string(c.text_prefix).size()), c.text_prefix) << o.text;
  EXPECT_EQ(f.marks, c.marks);
  EXPECT_EQ(f.outs, c.outs);
  // The runtime takes more script after any ending but a heap exhaustion.
  Outcome again = f.rt->Run(Context::Background(), "out('again')");
  EXPECT_TRUE(again.ok()) << again.text;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RunTest,
    ::testing::Values(
        RunCase{"Completes", "mark(); 1 + 1", Kind::kOk, "", 1, {}},
        RunCase{"UncaughtError", "mark();\nthrow new Error('boom')", Kind::kThrew, "Error: boom at line 2, column 1",
                1, {}},
        RunCase{"ThrownText", "throw 'plain'", Kind::kThrew, "plain", 0, {}},
        RunCase{"SyntaxError", "let = ;", Kind::kThrew, "SyntaxError", 0, {}},
        RunCase{"HostFailureEndsTheRun", "fail('broken'); mark()", Kind::kHostFailure, "broken", 0, {}},
        RunCase{"TryDoesNotCatchAHostFailure", "try { fail('broken') } catch (e) { mark() } mark()",
                Kind::kHostFailure, "broken", 0, {}},
        RunCase{"FinallyDoesNotRunAfterAHostFailure", "try { fail('x') } finally { mark() }", Kind::kHostFailure,
                "x", 0, {}},
        RunCase{"CaughtExceptionGoesOn", "try { throw 1 } catch (e) { mark() } mark()", Kind::kOk, "", 2, {}},
        RunCase{"LoopStopped", "mark(); while (true) {}", Kind::kInterrupted, "execution timed out", 1, {}},
        RunCase{"CatchCannotHoldTheWatcher", "try { while (true) {} } catch (e) { mark() } mark()",
                Kind::kInterrupted, "execution timed out", 0, {}},
        RunCase{"PromiseReactionsRun", "Promise.resolve(1).then(v => out('then ' + v)); out('first')", Kind::kOk, "",
                0, {"first", "then 1"}},
        RunCase{"PromiseLoopStopped", "function f() { Promise.resolve().then(f) } f()", Kind::kInterrupted,
                "execution timed out", 0, {}},
        RunCase{"CallEndsOnlyOnAHostFailure", "out(call(() => { fail('inner'); mark() })); mark()", Kind::kOk, "", 1,
                {"host failure: inner"}},
        RunCase{"CallReportsAThrow", "out(call(() => { throw new TypeError('t') }))", Kind::kOk, "", 0,
                {"threw: TypeError: t at line 1, column 18"}},
        RunCase{"NestedCalls", "out(call(() => { out(call(() => fail('a'))); fail('b') }))", Kind::kOk, "", 0,
                {"host failure: a", "host failure: b"}},
        RunCase{"CallCannotHoldTheWatcher", "out(call(() => { while (true) {} })); mark()", Kind::kInterrupted,
                "execution timed out", 0, {}},
        RunCase{"NoTimersNoModules",
                "out(typeof setTimeout); out(typeof require); out(typeof WebAssembly); out(typeof JSON)", Kind::kOk, "",
                0, {"undefined", "undefined", "undefined", "object"}},
        // Every standard built-in, the latest ones too, and the engine's
        // hash tables (the global object's, a dictionary object's, a Map's
        // and a Set's) finding what they hold.
        RunCase{"StandardBuiltInsAndTablesAreWhole",
                "out([[1, 2, 3].at(-1), [1, 2, 3].findLast(x => x < 3), Object.hasOwn({a: 1}, 'a'),"
                " new Error('e', {cause: 'c'}).cause, typeof Atomics, typeof SharedArrayBuffer, typeof WeakRef,"
                " typeof FinalizationRegistry, typeof AggregateError, typeof BigInt, 'a-a'.replaceAll('a', 'b'),"
                " new Intl.NumberFormat('en-US').format(1234.5), Math.max(1, 2), typeof globalThis.Math].join(' '));"
                " const o = {}; for (let i = 0; i < 2000; i++) o['k' + i] = i; for (let i = 0; i < 1000; i++) delete o['k' + i];"
                " const m = new Map(), st = new Set(); for (let i = 0; i < 2000; i++) { m.set('m' + i, i); st.add(i * 7) }"
                " let found = 0; for (let i = 1000; i < 2000; i++) found += o['k' + i] === i && m.get('m' + i) === i && st.has(i * 7);"
                " out(found + ' ' + Object.keys(o).length + ' ' + ('k5' in o))",
                Kind::kOk, "", 0,
                {"3 2 true c object function function function function function b-b 1,234.5 2 object", "1000 1000 false"},
                std::chrono::seconds(30)},
        RunCase{"AsmJsRunsAsScript",
                "function M(stdlib) { 'use asm'; function f(x) { x = x | 0; return (x * 2) | 0 } return { f: f } }"
                " out(M(globalThis).f(21))",
                Kind::kOk, "", 0, {"42"}},
        RunCase{"AtomicsWaitRefused", "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 5000)",
                Kind::kThrew, "TypeError", 0, {}},
        RunCase{"ThrowingToStringIsBounded", "throw { toString() { while (true) {} } }", Kind::kInterrupted,
                "execution timed out", 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(EngineContext, EndingTheContextStopsTheRun) {
  Fixture f({.time = 10s});
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  Outcome o = f.rt->Run(ctx, "while (true) {}");
  canceller.join();
  EXPECT_EQ(o.kind, Kind::kInterrupted);
  EXPECT_EQ(o.text, "context closed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(EngineContext, AnEndedContextStopsARunAtOnce) {
  Fixture f({.time = 10s});
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  Outcome o = f.rt->Run(ctx, "while (true) {}");
  EXPECT_EQ(o.text, "context closed");
}

// Scripts that go for memory: each ends with an error of its own and the
// process goes on; the next runtime is as good as new.
struct BombCase {
  const char* name;
  const char* source;
};

class HeapBombTest : public ::testing::TestWithParam<BombCase> {};

TEST_P(HeapBombTest, IsContained) {
  {
    // The heap limit, not the clock, is what ends a bomb: the time limit is
    // far off, since collecting near the limit is slow on a busy machine.
    Fixture f({.time = 60s, .heap_bytes = size_t{64} << 20});
    Outcome o = f.rt->Run(Context::Background(), GetParam().source);
    EXPECT_FALSE(o.ok());
    if (o.kind == Kind::kInterrupted) {
      EXPECT_EQ(o.text.rfind("out of memory", 0), 0u) << o.text;
      EXPECT_TRUE(f.rt->heap_exhausted());
      EXPECT_EQ(f.rt->Run(Context::Background(), "1").kind, Kind::kInterrupted);
    } else {
      EXPECT_EQ(o.kind, Kind::kThrew) << o.text;
      EXPECT_NE(o.text.find("RangeError"), std::string::npos) << o.text;
    }
  }
  Fixture next;
  EXPECT_TRUE(next.rt->Run(Context::Background(), "out([1, 2, 3].join())").ok());
  EXPECT_EQ(next.outs, std::vector<std::string>{"1,2,3"});
}

INSTANTIATE_TEST_SUITE_P(Engine, HeapBombTest,
                         ::testing::Values(BombCase{"GrowingList", "let a = []; while (true) a.push(new Array(1e5).fill(1.5))"},
                                           BombCase{"GrowingTexts", "let a = []; for (let i = 0;; i++) a.push('x'.repeat(1e6) + i)"},
                                           BombCase{"HugeList", "new Array(2 ** 25).fill(1.5).length"},
                                           BombCase{"ListsOfTexts", "const a = []; for (;;) a.push(new Array(1e5).fill('x' + Math.random()))"},
                                           BombCase{"HugeBuffer", "new ArrayBuffer(2 ** 31)"},
                                           BombCase{"ManyBuffers", "let a = []; while (true) a.push(new ArrayBuffer(1 << 20))"},
                                           BombCase{"ObjectsInAMap", "const m = new Map(); for (let i = 0;; i++) m.set(i, {i})"}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineData, ScriptValuesBecomePlainData) {
  struct Case {
    const char* expr;
    const char* plain;
    const char* json;
  };
  const Case cases[] = {
      {"'text'", "text", R"("text")"},
      {"1.5", "1.5", "1.5"},
      {"1e6", "1000000", "1000000"},
      {"0.00001", "1e-05", "0.00001"},
      {"{b: 1, a: [1, 'x', null, undefined]}", "map[a:[1 x <nil> <nil>] b:1]", R"({"a":[1,"x",null,null],"b":1})"},
      {"new Uint8Array([104, 105])", "[104 105]", R"("aGk=")"},
      {"{f() {}}", "map[f:<function>]", "error: json: unsupported type: function"},
      {"{n: NaN}", "map[n:NaN]", "error: json: unsupported value: NaN"},
      {"(() => { const o = {}; o.self = o; return o })()", "map[self:<cycle>]",
       "error: json: unsupported value: encountered a cycle"},
      {"(() => { const s = {v: 1}; return [s, s] })()", "[map[v:1] map[v:1]]", R"([{"v":1},{"v":1}])"},
      {"new Date(0)", "1970-01-01T00:00:00.000Z", R"("1970-01-01T00:00:00.000Z")"},
      {"'<&>'", "<&>", R"("\u003c\u0026\u003e")"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Outcome o = f.rt->Run(Context::Background(), std::string("data(") + c.expr + ")");
    ASSERT_TRUE(o.ok()) << c.expr << ": " << o.text;
    ASSERT_EQ(f.plain.size(), 1u) << c.expr;
    EXPECT_EQ(f.plain[0], c.plain) << c.expr;
    EXPECT_EQ(f.jsons[0], c.json) << c.expr;
  }
}

// Texts reach the host as UTF-8 whether the script gives a text or an
// object that converts to one, member names and values alike: letters
// beyond ASCII, characters beyond 16 bits, a zero character, nothing, and
// a lone surrogate (which both ways write alike).
TEST(EngineData, TextsReachTheHostAsUtf8) {
  struct Case {
    const char* literal;
    std::string utf8;  // empty with `any`: only that both ways agree
    bool any = false;
  };
  const Case cases[] = {
      {"'plain'", "plain"},
      {"'h\\u00e9 \\u0442\\u0435\\u043a\\u0441\\u0442'", "h\u00e9 \u0442\u0435\u043a\u0441\u0442"},
      {"'\\ud83d\\ude00'", "\xf0\x9f\x98\x80"},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"''", ""},
      {"'x\\ud800y'", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    Fixture f;
    const std::string s = c.literal;
    Outcome o = f.rt->Run(Context::Background(), "out(" + s + "); out(new String(" + s + ")); data({[" + s + "]: " + s + "})");
    ASSERT_TRUE(o.ok()) << o.text;
    ASSERT_EQ(f.outs.size(), 2u);
    EXPECT_EQ(f.outs[0], f.outs[1]);
    if (!c.any) {
      EXPECT_EQ(f.outs[0], c.utf8);
      ASSERT_EQ(f.plain.size(), 1u);
      EXPECT_EQ(f.plain[0], "map[" + c.utf8 + ":" + c.utf8 + "]");
    }
  }
}

TEST(EngineData, RepliesReachTheScript) {
  Fixture f;
  Outcome o = f.rt->Run(Context::Background(), R"(
    const v = json('{"a":[1,2],"b":{"c":"d"}}');
    out(v.a.length + v.b.c);
    const back = data(new Uint8Array([1, 2, 250]));
    out(back instanceof Uint8Array ? back.join('-') : 'not bytes');
  )");
  ASSERT_TRUE(o.ok()) << o.text;
  EXPECT_EQ(f.outs, (std::vector<std::string>{"2d", "1-2-250"}));
}

// A host function's thrown error is the script's to catch; uncaught, it
// ends the run as the script's own exception.
TEST(EngineData, AThrowReplyIsAnExceptionTheScriptMayCatch) {
  Fixture f;
  f.rt->BindFunction("refuse", [](Args& a) -> Result<Reply> { return Reply::Throw("refused: " + a.Text(0)); });
  Outcome caught = f.rt->Run(Context::Background(), R"(
    try { refuse('x'); out('not reached'); } catch (e) { out(String(e instanceof Error) + ' ' + e.message); }
    out('after');
  )");
  ASSERT_TRUE(caught.ok()) << caught.text;
  EXPECT_EQ(f.outs, (std::vector<std::string>{"true refused: x", "after"}));
  Outcome uncaught = f.rt->Run(Context::Background(), "refuse('y'); mark()");
  EXPECT_EQ(uncaught.kind, Kind::kThrew);
  EXPECT_TRUE(uncaught.text.starts_with("Error: refused: y")) << uncaught.text;
  EXPECT_EQ(f.marks, 0);
}

TEST(EngineSetter, CallsWhatTheScriptLeft) {
  struct Case {
    const char* name;
    const char* script;
    bool called;
    Kind kind;
    const char* text_prefix;
    std::vector<std::string> outs;
  };
  const Case cases[] = {
      {"NoObject", "zevu = null", false, Kind::kOk, "", {}},
      {"TextInstead", "zevu = 'x'", false, Kind::kOk, "", {}},
      {"NotCallable", "zevu = {set: 1}", false, Kind::kOk, "", {}},
      {"Called", "zevu = {set(v) { out(v.url) }}; request = {url: 'u'}", true, Kind::kOk, "", {"u"}},
      {"OwnSetterThrows", "zevu = {set() { throw new Error('no') }}", true, Kind::kThrew, "Error: no", {}},
      {"OwnSetterLoops", "zevu = {set() { while (true) {} }}", true, Kind::kInterrupted, "execution timed out", {}},
      {"OwnSetterFails", "zevu = {set() { fail('bad') }}", true, Kind::kHostFailure, "bad", {}},
      {"GetterLoops", "zevu = {get set() { while (true) {} }}", true, Kind::kInterrupted, "execution timed out", {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.rt->Run(Context::Background(), c.script).ok()) << c.name;
    bool called = false;
    Outcome o = f.rt->CallSetter(Context::Background(), "zevu", "set", "request", &called);
    EXPECT_EQ(called, c.called) << c.name;
    EXPECT_EQ(KindText(o.kind), KindText(c.kind)) << c.name << ": " << o.text;
    EXPECT_EQ(o.text.substr(0, std::string(c.text_prefix).size()), c.text_prefix) << c.name;
    EXPECT_EQ(f.outs, c.outs) << c.name;
  }
}

// The names of this process's threads now.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> out;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) out.push_back(name);
  }
  return out;
}

// Idle for a while, the engine gives its isolates back and its warmers
// end; the next run makes a new isolate and starts from fresh globals.
TEST(EngineRuntimes, IdleIsolatesAreGivenBackAndTheNextRunStartsAfresh) {
  SetIdleRelease(200ms);
  {
    Fixture f;
    ASSERT_TRUE(f.rt->Run(Context::Background(), "globalThis.kept = 1; Array.prototype.kept = 2").ok());
  }
  ASSERT_TRUE(test::WaitFor([] { return IsolatesHeld() == 0; }, 30s)) << IsolatesHeld() << " isolates held";
  auto warmers = [] {
    auto names = ThreadNames();
    return std::count(names.begin(), names.end(), std::string("script-warm"));
  };
  ASSERT_TRUE(test::WaitFor([&] { return warmers() == 0; }, 30s)) << warmers() << " warmers";
  // Back to the usual time: the next run's warmers must still be there when
  // they are counted, however long a busy machine takes to get there.
  SetIdleRelease(15s);
  const size_t made = IsolatesMade();
  {
    Fixture f;
    Outcome out = f.rt->Run(Context::Background(), "out(typeof kept + ' ' + typeof [].kept)");
    ASSERT_TRUE(out.ok()) << out.text;
    EXPECT_EQ(f.outs, std::vector<std::string>{"undefined undefined"});
  }
  EXPECT_GT(IsolatesMade(), made);
  EXPECT_GT(warmers(), 0);
}

TEST(EngineRuntimes, AtMostAFewAtOnceAndAllGone) {
  ASSERT_EQ(LiveRuntimes(), 0u);
  std::vector<std::unique_ptr<Runtime>> held;
  for (size_t i = 0; i < kConcurrentRuns; ++i) {
    auto rt = Runtime::New(Context::Background());
    ASSERT_TRUE(rt.has_value()) << rt.error().message();
    held.push_back(std::move(*rt));
  }
  EXPECT_EQ(LiveRuntimes(), kConcurrentRuns);
  auto refused = Runtime::New(Context::Background().WithTimeout(50ms));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("waiting for a script runtime"), std::string::npos);
  // A place freed while one waits lets it in.
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    held.pop_back();
  });
  auto waited = Runtime::New(Context::Background().WithTimeout(5s));
  release.join();
  EXPECT_TRUE(waited.has_value());
  waited->reset();
  held.clear();
  EXPECT_EQ(LiveRuntimes(), 0u);
}

// Many more threads than places: each place freed goes to a waiter (one is
// woken for it), waiters whose context ends leave, and every patient one
// gets a runtime in an isolate back from an earlier run or a new one; the
// isolates kept stay bounded.
TEST(EngineRuntimes, ManyWaitersEachGetAPlace) {
  ASSERT_EQ(LiveRuntimes(), 0u);
  constexpr int kThreads = 48, kRuns = 10, kImpatient = 6;
  std::atomic<int> ran{0}, failed{0}, left{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (t < kImpatient) {
        // Waits while all places are taken, and leaves.
        std::vector<std::unique_ptr<Runtime>> none;
        for (int i = 0; i < kRuns; ++i) {
          auto rt = Runtime::New(Context::Background().WithTimeout(1ms));
          if (!rt) ++left;
          if (rt) none.push_back(std::move(*rt));
          if (none.size() > 1) none.erase(none.begin());
        }
        return;
      }
      for (int i = 0; i < kRuns; ++i) {
        auto rt = Runtime::New(Context::Background().WithTimeout(120s));
        if (!rt) {
          ++failed;
          continue;
        }
        HostObject execution;
        int got = 0;
        execution.Function("setVariable", [&got](Args& a) -> Result<Reply> {
          got = static_cast<int>(a.Number(1));
          return Reply::Undefined();
        });
        (*rt)->BindObject("execution", execution);
        if ((*rt)->Run(Context::Background(), "execution.setVariable('step', " + std::to_string(i) + ");").ok() &&
            got == i) {
          ++ran;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(ran.load(), (kThreads - kImpatient) * kRuns);
  EXPECT_EQ(LiveRuntimes(), 0u);
  EXPECT_LE(IsolatesHeld(), kConcurrentRuns + kSpareRuntimes) << "the isolates kept stay bounded";
}

// A runtime runs in a warmed isolate, yet no global, built-in, prototype,
// pending promise reaction or buffer of one run reaches the next.
TEST(EngineRuntimes, RunsStayApartInAWarmedIsolate) {
  // A heap limit of its own each time the test runs (an isolate serves
  // runtimes of one heap limit only): the first run below has a new
  // isolate, whose runs are far from the most it serves.
  static size_t times = 0;
  const Limits limits{.time = 300ms, .heap_bytes = (size_t{128} + ++times) << 20};
  uint64_t warm = 0;
  {
    Fixture a(limits);
    warm = a.rt->isolate_serial();
    Outcome o = a.rt->Run(Context::Background(), R"(
      globalThis.left = 'behind';
      var declared = 1;
      Object.prototype.polluted = 'yes';
      Array.prototype.push = function () { throw new Error('changed push') };
      JSON.stringify = () => 'changed';
      Error.prepareStackTrace = () => 'changed stack';
      Promise.resolve().then(() => Promise.resolve()).then(() => { globalThis.late = 'ran' });
      globalThis.kept = new ArrayBuffer(100 * 1024 * 1024);
    )");
    ASSERT_TRUE(o.ok()) << o.text;
  }
  // The next runtimes take whichever warmed isolate has its context made
  // first, and the isolate of the run above has its context made only once
  // its buffer is collected, which takes a while on a busy machine: one of
  // the runtimes made until then is in it.
  std::unique_ptr<Fixture> b;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (b == nullptr || (b->rt->isolate_serial() != warm && std::chrono::steady_clock::now() < until)) {
    b.reset();
    std::this_thread::yield();
    b = std::make_unique<Fixture>(limits);
  }
  ASSERT_EQ(b->rt->isolate_serial(), warm);
  Outcome o = b->rt->Run(Context::Background(), R"(
    const a = [];
    a.push(1);
    let stack = '';
    try { null.x } catch (e) { stack = typeof e.stack }
    out([typeof left, typeof declared, String(({}).polluted), a.length, JSON.stringify({a: 1}), stack,
         typeof late].join(' '));
    // The last run's buffers no longer count against this one's budget.
    out(new ArrayBuffer(100 * 1024 * 1024).byteLength);
  )");
  ASSERT_TRUE(o.ok()) << o.text;
  EXPECT_EQ(b->outs, (std::vector<std::string>{R"(undefined undefined undefined 1 {"a":1} string undefined)",
                                              "104857600"}));
}

// The host objects and functions are made ahead in the contexts, of the
// shapes runtimes bound lately; yet each run has its own: what a run
// changes of them, their functions or their prototypes does not reach the
// next, each calls the functions its own runtime gave, and a name bound
// before with another shape, or not bound now, shows nothing of the old.
TEST(EngineRuntimes, HostObjectsMadeAheadAreEachRunsOwn) {
  const Limits limits{.time = 10s};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto made = Runtime::New(Context::Background(), limits);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    Runtime& rt = **made;
    std::vector<std::string> outs;
    const std::string tag = "run " + std::to_string(i);
    rt.BindObject("api", HostObject()
                             .Function("tag", [tag](Args&) -> Result<Reply> { return Reply::Data(Value::String(tag)); })
                             .Object("inner", HostObject().Function("out", [&outs](Args& a) -> Result<Reply> {
                               outs.push_back(a.Text(0));
                               return Reply::Undefined();
                             })));
    rt.BindFunction("lone", [tag](Args&) -> Result<Reply> { return Reply::Data(Value::String(tag)); });
    Outcome o = rt.Run(Context::Background(), R"(
      const out = api.inner.out;
      out([api.tag(), lone(), typeof api.extra, typeof api.tag.extra, typeof lone.mark,
           String(Object.getPrototypeOf(api).polluted), String(Function.prototype.polluted),
           Object.keys(api).join(), Object.keys(api.inner).join()].join(' '));
      api.extra = 1;
      api.tag.extra = 1;
      lone.mark = 1;
      Object.getPrototypeOf(api).polluted = 'yes';
      Object.getPrototypeOf(lone).polluted = 'yes';
      api.inner.out = null;
    )");
    ASSERT_TRUE(o.ok()) << o.text;
    EXPECT_EQ(outs, std::vector<std::string>{tag + " " + tag + " undefined undefined undefined undefined undefined tag,inner out"});
  }
  auto made = Runtime::New(Context::Background(), limits);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  std::vector<std::string> outs;
  (*made)->BindObject("api", HostObject().Function("out", [&outs](Args& a) -> Result<Reply> {
    outs.push_back(a.Text(0));
    return Reply::Undefined();
  }));
  Outcome o = (*made)->Run(Context::Background(),
                           "api.out([typeof api.tag, typeof api.inner, Object.keys(api).join(), typeof lone].join(' '))");
  ASSERT_TRUE(o.ok()) << o.text;
  EXPECT_EQ(outs, std::vector<std::string>{"undefined undefined out undefined"});
}

// Data bound from JSON is made ahead in the next contexts only as the
// shapes of its members: each run sees its own texts and numbers, of
// whatever kind, and no global more than it bound.
TEST(EngineRuntimes, DataBoundFromJsonIsEachRunsOwn) {
  const Limits limits{.time = 10s};
  std::string first_globals;
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    auto made = Runtime::New(Context::Background(), limits);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    Runtime& rt = **made;
    std::vector<std::string> outs;
    rt.BindFunction("out", [&outs](Args& a) -> Result<Reply> {
      outs.push_back(a.Text(0));
      return Reply::Undefined();
    });
    const std::string n = std::to_string(i);
    // Alternately a whole number and a fraction under the same name, a
    // member name with an escaped quote, texts holding ':' and quotes, and
    // every third run a shape of its own.
    auto doc = [&](const std::string& x) {
      return R"({"num":)" + (i % 2 == 0 ? n : n + ".5") + R"(,"te\"xt":"v:)" + n + R"(\"\\","list":[)" + n +
             R"(,"a",{"k":)" + n + R"(}],"nested":{"on":true,"off":null,"deep":{"x":)" + x + "}}" +
             (i % 3 == 0 ? R"(,"only)" + n + R"(":"x")" : std::string()) + "}";
    };
    const std::string json = doc("-" + n + "e1");
    ASSERT_TRUE(rt.BindJson("data", json).has_value()) << json;
    Outcome o = rt.Run(Context::Background(), R"(
      out(JSON.stringify(data));
      out(Object.getOwnPropertyNames(globalThis).filter(k => !/^[A-Z]/.test(k)).join());
      data.num = 'changed';
      data.nested.deep.x = 'changed';
      Object.getPrototypeOf(data).polluted = 'yes';
    )");
    ASSERT_TRUE(o.ok()) << o.text;
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0], doc(i == 0 ? "0" : "-" + std::to_string(i * 10)));
    if (i == 0) first_globals = outs[1];
    EXPECT_EQ(outs[1], first_globals);
    EXPECT_NE(outs[1].find("data"), std::string::npos);
    EXPECT_EQ(outs[1].find("only"), std::string::npos);
  }
}

// What runs added to data bound from JSON, as the setter read it back, is
// made ahead in the next contexts only as shapes: each run starts from
// the data it bound, with none of the members an earlier run added, and
// its own additions read back in the order it made them, whatever they
// hold (a function among them every fifth run).
TEST(EngineRuntimes, MembersARunAddedAreEachRunsOwn) {
  const Limits limits{.time = 10s};
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    auto made = Runtime::New(Context::Background(), limits);
    ASSERT_TRUE(made.has_value()) << made.error().message();
    Runtime& rt = **made;
    std::vector<std::string> outs;
    std::vector<std::string> given;
    rt.BindFunction("out", [&outs](Args& a) -> Result<Reply> {
      outs.push_back(a.Text(0));
      return Reply::Undefined();
    });
    rt.BindObject("api", HostObject().Function("give", [&given](Args& a) -> Result<Reply> {
      ZEVU_ASSIGN_OR_RETURN(Value v, a.Data(0));
      given.push_back(PlainForm(v));
      return Reply::Undefined();
    }));
    const std::string n = std::to_string(i);
    const std::string json = R"({"headers":{"Accept":"a)" + n + R"("},"url":"u)" + n + R"("})";
    ASSERT_TRUE(rt.BindJson("data", json).has_value());
    Outcome o = rt.Run(Context::Background(), R"(
      out(JSON.stringify(data) + ' ' + Object.keys(data.headers).join());
      const n = )" + n + R"(;
      data.headers['X-Run' + (n % 2)] = 'v' + n;
      data.headers.later = n;
      data.extra = { deep: { n } };
      if (n % 5 === 0) data.fn = () => n;
      out(Object.keys(data.headers).join() + ' ' + Object.keys(data).join());
    )");
    ASSERT_TRUE(o.ok()) << o.text;
    bool called = false;
    Outcome back = rt.CallSetter(Context::Background(), "api", "give", "data", &called);
    ASSERT_TRUE(back.ok()) << back.text;
    EXPECT_TRUE(called);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0], json + " Accept");
    EXPECT_EQ(outs[1], "Accept,X-Run" + std::to_string(i % 2) + ",later headers,url,extra" +
                           (i % 5 == 0 ? ",fn" : ""));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_NE(given[0].find("v" + n), std::string::npos) << given[0];
    EXPECT_NE(given[0].find("u" + n), std::string::npos) << given[0];
  }
}

// An isolate whose run did not end normally serves no later runtime.
TEST(EngineRuntimes, AnIsolateThatTimedOutOrRanOutGoesAway) {
  struct Case {
    const char* name;
    const char* source;
    Kind kind;
  };
  const Case cases[] = {
      {"TimedOut", "while (true) {}", Kind::kInterrupted},
      {"OutOfHeap", "let a = []; while (true) a.push(new Array(1e5).fill(1.5))", Kind::kInterrupted},
      {"Threw", "Promise.resolve().then(() => out('too late')); throw new Error('no')", Kind::kThrew},
      {"Failed", "fail('no')", Kind::kHostFailure},
      {"Stopped", "while (true) {}", Kind::kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Limits limits{.time = std::string(c.name) == "OutOfHeap" ? 60s : 300ms, .heap_bytes = size_t{64} << 20};
    uint64_t spoiled = 0;
    {
      Fixture f(limits);
      spoiled = f.rt->isolate_serial();
      Context ctx = Context::Background().WithCancel();
      std::thread stopper;
      if (std::string(c.name) == "Stopped") {
        stopper = std::thread([ctx] {
          std::this_thread::sleep_for(50ms);
          ctx.Cancel();
        });
      }
      Outcome o = f.rt->Run(ctx, c.source);
      if (stopper.joinable()) stopper.join();
      EXPECT_EQ(KindText(o.kind), KindText(c.kind)) << o.text;
    }
    // Every place taken at once: none of them in the spoiled isolate.
    std::vector<std::unique_ptr<Fixture>> all;
    for (size_t i = 0; i < kConcurrentRuns; ++i) all.push_back(std::make_unique<Fixture>(limits));
    for (const auto& f : all) {
      EXPECT_NE(f->rt->isolate_serial(), spoiled);
      EXPECT_TRUE(f->rt->Run(Context::Background(), "out('fine')").ok());
      EXPECT_EQ(f->outs, std::vector<std::string>{"fine"});
    }
  }
}

TEST(EngineRuntimes, RunsOnManyThreadsAtOnce) {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&ok, t] {
      for (int i = 0; i < 5; ++i) {
        Fixture f;
        const bool loop = (t + i) % 3 == 0;
        Outcome o = f.rt->Run(Context::Background(), loop ? "while (true) {}" : "out(String(6 * 7))");
        if (loop ? o.kind == Kind::kInterrupted : (o.ok() && f.outs == std::vector<std::string>{"42"})) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 40);
  EXPECT_EQ(LiveRuntimes(), 0u);
}

}  // namespace
}  // namespace zevu::script::engine_test
