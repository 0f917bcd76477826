// Scenario runs through the real backend's interface, as a user (the web
// interface) starts and follows them: build/bin/zevu on a loopback port,
// scenarios made over HTTP, each run started with POST
// /core/scenarios/runs/{id}, its end taken from the live status push
// (STOMP over WebSocket, /user/queue/scenario-status) the pages follow.
//
// 1. Throughput: `runs` runs of a scenario of a START node and 10 SCRIPT
//    steps, `inflight` at once (one scenario each: the runs of one
//    scenario go one at a time), at each log level asked (the shell
//    starts the backend at debug). Completed runs per second; goal 500/s;
//    and the backend's processor time a run (all its threads), with the
//    cores 500/s takes at that cost.
//    Then the same runs with 10 zero-length TIMER steps in place of the
//    scripts, at the first level: what the engine does through the
//    interface without the script runtime.
// 2. Starts at once: 200 scenarios whose first step is a REST request to a
//    recording server of this program, started together; the time from
//    the starts to the last first step (goal 0.1 s), and the median and
//    90th percentile of the starts' first steps and of their answers (the
//    last of 200 alone moves much with the machine's load).
//
//   zevu_bench_scenario_http <zevu binary> [runs (1000)] [in flight (64)] [levels (debug,info)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/recording_server.h"
#include "bench/scenarios/backend.h"
#include "libs/common/hub/hub_testing.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zevu::bench::Backend;
using zevu::bench::Clock;
using zevu::bench::Edge;
using zevu::bench::Node;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The ends of runs as the live push tells them, by scenario.
class Ends {
 public:
  explicit Ends(uint16_t port) : ws_(port) {
    ws_.Connect();
    ws_.Subscribe("/user/queue/scenario-status", "ends");
    reader_ = std::thread([this] { Read(); });
  }
  ~Ends() {
    stop_ = true;
    reader_.join();
  }
  // Waits (bounded) until scenario `id` has ended `n` runs; the last end's
  // status.
  std::string Wait(std::int64_t id, int n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(300), [&] { return ends_[id] >= n; });
    return last_[id];
  }
  int Errors() {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  void Read() {
    while (!stop_) {
      zevu::hub::testing::Got m = ws_.Next();
      if (m.command.empty()) return;
      if (m.command != "MESSAGE") continue;
      json body = json::parse(m.body, nullptr, false);
      if (!body.is_object() || !body.contains("payload")) continue;
      const json& p = body["payload"];
      const std::string status = p.value("status", "");
      if (status == "RUNNING") continue;
      std::lock_guard lock(mu_);
      const std::int64_t id = p.value("scenarioId", std::int64_t{0});
      ends_[id]++;
      last_[id] = status;
      if (status != "DONE") errors_++;
      cv_.notify_all();
    }
  }

  zevu::hub::testing::WsClient ws_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::int64_t, int> ends_;
  std::map<std::int64_t, std::string> last_;
  int errors_ = 0;
};

// A START node and 10 steps: SCRIPT steps (each a script run in a fresh
// context) or zero-length TIMER steps (the engine's walk, snapshots and
// history alone).
json TenSteps(bool scripts) {
  json nodes = json::array({Node("start", "START")});
  json edges = json::array();
  std::string before = "start";
  for (int i = 1; i <= 10; ++i) {
    const std::string uuid = "s" + std::to_string(i);
    if (scripts) {
      nodes.push_back(
          Node(uuid, "SCRIPT", {{"script", "execution.setVariable(\"step\", " + std::to_string(i) + ");"}}));
    } else {
      nodes.push_back(Node(uuid, "TIMER", {{"duration", "PT0S"}}));
    }
    edges.push_back(Edge(before, uuid));
    before = uuid;
  }
  return {{"nodes", nodes}, {"edges", edges}};
}

// 1. Completed runs per second; 0 on failure.
double Throughput(const fs::path& bin, const std::string& level, int runs, int inflight, bool scripts) {
  const fs::path data = fs::temp_directory_path() / ("zevu-bench-http-" + std::to_string(getpid()) + "-" + level);
  fs::remove_all(data);
  double rate = 0;
  {
    Backend b(bin, data, level);
    if (!b.up()) {
      std::fprintf(stderr, "backend did not start (%s)\n", (data / "backend.log").c_str());
      return 0;
    }
    std::vector<std::int64_t> ids;
    for (int i = 0; i < inflight; ++i) {
      std::int64_t id = zevu::bench::MakeScenario(b, "ten-" + std::to_string(i), TenSteps(scripts));
      if (id == 0) return 0;
      ids.push_back(id);
    }
    Ends ends(b.port());
    std::atomic<int> started{0}, refused{0};
    const double cpu0 = zevu::bench::ProcessorSeconds(b.pid());
    const Clock::time_point t0 = Clock::now();
    std::vector<std::thread> users;
    for (int u = 0; u < inflight; ++u) {
      users.emplace_back([&, id = ids[static_cast<size_t>(u)]] {
        for (int n = 1; started++ < runs; ++n) {
          zevu::test::Answer a = b.Call("POST", "/core/scenarios/runs/" + std::to_string(id) + "?fresh=true");
          if (a.status != 200) {
            refused++;
            return;
          }
          ends.Wait(id, n);
        }
      });
    }
    for (std::thread& t : users) t.join();
    const double took = Seconds(Clock::now() - t0);
    const double cpu = zevu::bench::ProcessorSeconds(b.pid()) - cpu0;
    rate = runs / took;
    std::printf("   %-5s, %s: %d runs in %.2f s: %6.0f completed runs/s; goal 500/s: %.2fx the goal%s\n",
                level.c_str(), scripts ? "10 SCRIPT steps    " : "10 TIMER steps (0 s)", runs, took, rate, rate / 500,
                ends.Errors() + refused.load() > 0 ? " (some runs failed!)" : "");
    // What the runs cost the backend, the same on a quiet or a busy
    // machine give or take the cost of sharing its cores: at 500 runs/s the
    // backend needs 500 times a run's processor time each second.
    std::printf("          the backend's processor time: %.2f ms a run (%.1f cores while they ran; 500/s takes %.1f)\n",
                1000 * cpu / runs, cpu / took, 500 * cpu / runs);
    if (ends.Errors() > 0 || refused > 0) {
      std::printf("          %d runs did not end DONE, %d starts refused\n", ends.Errors(), refused.load());
    }
    (void)b.Stop();
  }
  fs::remove_all(data);
  return rate;
}

// 2. 200 starts at once to their first steps.
bool StartsAtOnce(const fs::path& bin, const std::string& level) {
  constexpr int kStarts = 200;
  const fs::path data = fs::temp_directory_path() / ("zevu-bench-starts-" + std::to_string(getpid()));
  fs::remove_all(data);
  zevu::test::RecordingServer rec;
  bool ok = true;
  {
    Backend b(bin, data, level);
    if (!b.up()) return false;
    zevu::test::Answer collection = b.Call("POST", "/core/api/collections", json{{"name", "starts"}}.dump());
    const std::int64_t cid = collection.Json().value("id", std::int64_t{0});
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kStarts; ++i) {
      zevu::test::Answer request = b.Call("POST", "/core/api/requests/" + std::to_string(cid),
                                          json{{"type", "REQUEST"},
                                               {"protocol", "HTTP"},
                                               {"name", "first " + std::to_string(i)},
                                               {"method", "GET"},
                                               {"url", rec.Url("/first/" + std::to_string(i))}}
                                              .dump());
      const std::int64_t rid = request.Json().value("id", std::int64_t{0});
      json graph = {{"nodes",
                     {Node("start", "START"), Node("first", "REST", {{"requestId", rid}, {"collectionId", cid}})}},
                    {"edges", {Edge("start", "first")}}};
      std::int64_t id = zevu::bench::MakeScenario(b, "first-" + std::to_string(i), graph);
      if (id == 0 || rid == 0) return false;
      ids.push_back(id);
    }
    // When each first step came (its request at the recording server).
    std::mutex came_mu;
    std::vector<Clock::time_point> came;
    came.reserve(kStarts);
    rec.OnRequest([&](const std::string& target) {
      if (!target.starts_with("/first/")) return;
      std::lock_guard lock(came_mu);
      came.push_back(Clock::now());
    });
    // Every start's request ready on its own connection's thread, then all
    // sent together.
    std::mutex mu;
    std::condition_variable go;
    bool open = false;
    std::vector<Clock::time_point> answered(kStarts);
    std::vector<std::thread> users;
    for (int i = 0; i < kStarts; ++i) {
      users.emplace_back([&, i] {
        {
          std::unique_lock lock(mu);
          go.wait(lock, [&] { return open; });
        }
        zevu::test::Answer a = b.Call("POST", "/core/scenarios/runs/" + std::to_string(ids[static_cast<size_t>(i)]));
        answered[static_cast<size_t>(i)] = Clock::now();
        if (a.status != 200) std::fprintf(stderr, "start %d: %d %s\n", i, a.status, a.body.c_str());
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the threads wait at the gate
    const Clock::time_point t0 = Clock::now();
    {
      std::lock_guard lock(mu);
      open = true;
    }
    go.notify_all();
    ok = rec.WaitTotal(kStarts, std::chrono::seconds(120));
    const Clock::time_point last = Clock::now();
    for (std::thread& t : users) t.join();
    Clock::time_point all_answered = *std::max_element(answered.begin(), answered.end());
    std::vector<double> firsts;
    {
      std::lock_guard lock(came_mu);
      for (Clock::time_point t : came) firsts.push_back(Seconds(t - t0));
    }
    rec.OnRequest(nullptr);
    std::sort(firsts.begin(), firsts.end());
    std::vector<double> answers;
    for (Clock::time_point t : answered) answers.push_back(Seconds(t - t0));
    std::sort(answers.begin(), answers.end());
    auto at = [](const std::vector<double>& v, double q) {
      return v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
    };
    std::printf(
        "   %d starts sent at once: the last first step %.3f s after the starts (the last answer after %.3f s); "
        "goal 0.1 s: %.2fx the goal%s\n",
        kStarts, Seconds(last - t0), Seconds(all_answered - t0), Seconds(last - t0) / 0.1,
        ok ? "" : " (not every first step came!)");
    std::printf("          first steps after the starts: p50 %.3f s, p90 %.3f s; answers: p50 %.3f s, p90 %.3f s\n",
                at(firsts, 0.5), at(firsts, 0.9), at(answers, 0.5), at(answers, 0.9));
    (void)b.Stop();
  }
  fs::remove_all(data);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <zevu binary> [runs] [in flight] [levels]\n", argv[0]);
    return 1;
  }
  const fs::path bin = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const int inflight = argc > 3 ? std::max(1, std::atoi(argv[3])) : 64;
  std::vector<std::string> levels;
  {
    std::stringstream in(argc > 4 ? argv[4] : "debug,info");
    for (std::string l; std::getline(in, l, ',');) levels.push_back(l);
  }
  std::printf(
      "scenario runs through the real backend over HTTP: a START node and 10 SCRIPT steps, %d runs, %d at once, "
      "each run's end from the live status push; then the same with 10 zero-length TIMER steps (the engine without "
      "the script runtime) at the first level; %s\n",
      runs, inflight, zevu::bench::Load().c_str());
  bool ok = true;
  for (const std::string& level : levels) ok = Throughput(bin, level, runs, inflight, true) > 0 && ok;
  ok = Throughput(bin, levels.front(), runs, inflight, false) > 0 && ok;
  std::printf("\n   first steps of starts made at once (log level %s):\n", levels.front().c_str());
  ok = StartsAtOnce(bin, levels.front()) && ok;
  return ok ? 0 : 1;
}
