// Runs one small pre-request script N times, each in a fresh runtime, and
// prints "runs mean_ms p50_ms p99_ms" of ExecutePreScript (runtime made,
// request handed over, script run, changes read back, runtime dropped).
// With a gap, each run waits that long after the last, as requests sent
// one after the other do (the engine makes the next contexts meanwhile);
// without one the runs follow each other at once and wait for contexts.
//
//   zevu_bench_script [runs] [script] [gap_us]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/requests/script/engine.h"
#include "libs/requests/script/service.h"

int main(int argc, char** argv) {
  using namespace zevu;
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string text = argc > 2 ? argv[2] : "request.headers['X-Run'] = String(Date.now());";
  int gap_us = argc > 3 ? std::atoi(argv[3]) : 0;
  script::ScriptService scripts(nullptr);
  api::HttpRequestDto request;
  request.url = "http://127.0.0.1:1/bench";
  request.method = api::HttpMethod(std::string("GET"));
  request.headers = std::vector<api::HttpHeader>{{.enabled = true, .key = "X-Bench", .value = "b"}};
  request.scripts = api::RestScriptsDto{.pre = api::RestScriptDto{.enabled = true, .scriptContent = text}};
  // The first run sets the engine up once for the process; it is not counted.
  (void)scripts.ExecutePreScript(Context::Background(), request);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    if (gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
    auto t0 = std::chrono::steady_clock::now();
    auto out = scripts.ExecutePreScript(Context::Background(), request);
    auto t1 = std::chrono::steady_clock::now();
    if (!out.executionAttempted || (out.executionResult.result && out.executionResult.result->error)) {
      std::fprintf(stderr, "the script failed: %s\n", out.executionResult.result->error.value_or("").c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  {
    // Phases of a run with the gap: runtime made, API bound, script run and
    // written back, runtime dropped.
    using Clock = std::chrono::steady_clock;
    double a = 0, b = 0, c = 0, d = 0;
    for (int i = 0; i < runs; ++i) {
      if (gap_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(gap_us));
      Clock::time_point t0 = Clock::now(), t1, t2, t3;
      script::PreScriptRequestDto pre;
      pre.url = "http://127.0.0.1:1/bench";
      script::RecordTarget<script::PreScriptRequestDto> target(pre);
      std::vector<api::Param> vars;
      (void)scripts.RunPreScript(
          Context::Background(), text,
          [&](script::Runtime& rt, script::ScriptLogger&) {
            t1 = Clock::now();
            auto st = scripts.SetupRequestScriptAPI(Context::Background(), rt, target, vars, {});
            t2 = Clock::now();
            return st;
          },
          [&](script::Runtime&) { t3 = Clock::now(); });
      auto t4 = Clock::now();
      auto msd = [](auto x, auto y) { return std::chrono::duration<double, std::milli>(y - x).count(); };
      a += msd(t0, t1); b += msd(t1, t2); c += msd(t2, t3); d += msd(t3, t4);
    }
    std::fprintf(stderr, "phases: made %.3f, bound %.3f, run %.3f, dropped %.3f ms (means)\n", a / runs, b / runs,
                 c / runs, d / runs);
  }
  // Where the time goes: a bare runtime made, "1" run, the runtime dropped.
  double make = 0, run = 0, drop = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto rt = script::Runtime::New(Context::Background());
    auto t1 = std::chrono::steady_clock::now();
    (void)(*rt)->Run(Context::Background(), "1");
    auto t2 = std::chrono::steady_clock::now();
    rt->reset();
    auto t3 = std::chrono::steady_clock::now();
    make += std::chrono::duration<double, std::milli>(t1 - t0).count();
    run += std::chrono::duration<double, std::milli>(t2 - t1).count();
    drop += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  std::fprintf(stderr, "bare runtime: made %.3f ms, run %.3f ms, dropped %.3f ms (means)\n", make / runs, run / runs,
               drop / runs);
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("%d %.3f %.3f %.3f\n", runs, sum / runs, sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100]);
  return 0;
}
