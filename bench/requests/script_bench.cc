// Runs one small pre-request script N times, each in a fresh runtime, and
// prints "runs mean_ms p50_ms p99_ms" of ExecutePreScript (runtime made,
// request handed over, script run, changes read back, runtime dropped).
//
//   zevu_bench_script [runs] [script]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/requests/script/engine.h"
#include "libs/requests/script/service.h"

int main(int argc, char** argv) {
  using namespace zevu;
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string text = argc > 2 ? argv[2] : "request.headers['X-Run'] = String(Date.now());";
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
    auto t0 = std::chrono::steady_clock::now();
    auto out = scripts.ExecutePreScript(Context::Background(), request);
    auto t1 = std::chrono::steady_clock::now();
    if (!out.executionAttempted || (out.executionResult.result && out.executionResult.result->error)) {
      std::fprintf(stderr, "the script failed: %s\n", out.executionResult.result->error.value_or("").c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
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
