// The fault run through the real backend: build/bin/zevu on a loopback
// port, scenarios made and started over HTTP as a user does, each of a
// REST step, a parallel fork of a REST step and a one-second TIMER
// followed by a REST step, the join and a last REST step; every REST step
// sends to a recording server of this program, which outlives the
// backends. The backend is killed with SIGKILL at a random moment again
// and again and started again over the same stores; after each start
// every scenario whose latest run is TERMINATED is resumed as a user does
// (POST /core/scenarios/runs/{id}, which resumes the latest TERMINATED
// run). A start that was answered 200 and never got a run row is not
// started again here: the backend must run it itself.
//
// Counted from the recording server and the stores as the interface shows
// them: the starts answered 200 whose scenario has no DONE run at the end
// (lost), the requests a step sent more often than once plus the times
// the backend said it ran that step again because it was running at a
// kill (repeated: a finished step sent again), the steps of a DONE run
// that never sent (skipped), and the DONE runs beyond one a scenario
// (runs made twice). Goal: 0 of each.
//
//   zevu_bench_scenario_fault_http <zevu binary> [scenarios (60)] [kills (6)] [seed]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/recording_server.h"
#include "bench/scenarios/backend.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zevu::bench::Backend;
using zevu::bench::Clock;
using zevu::bench::Edge;
using zevu::bench::Node;

const char* const kRestNodes[] = {"a", "b", "c", "d"};

std::string Target(int scenario, const std::string& node) {
  return "/fault/" + std::to_string(scenario) + "/" + node;
}

// The scenario's runs as its history shows them: state by run id.
std::map<std::int64_t, std::string> Runs(const Backend& b, std::int64_t id) {
  std::map<std::int64_t, std::string> out;
  zevu::test::Answer a = b.Call("GET", "/core/scenarios/history/" + std::to_string(id) + "?page=1&perPage=100");
  json j = a.Json();
  if (a.status != 200 || !j.is_object() || !j.contains("items") || !j["items"].is_array()) return out;
  for (const json& item : j["items"]) out[item.value("id", std::int64_t{0})] = item.value("state", "");
  return out;
}

int DoneRuns(const std::map<std::int64_t, std::string>& runs) {
  return static_cast<int>(std::count_if(runs.begin(), runs.end(), [](const auto& r) { return r.second == "DONE"; }));
}

struct Scenario {
  int n = 0;
  std::int64_t id = 0;
  int accepted = 0;  // starts answered 200
};

// The backend's own count of steps it ran again because they were running
// at a kill: scenario id and node -> times.
std::map<std::pair<std::int64_t, std::string>, int> RunAgain(const fs::path& log) {
  std::map<std::pair<std::int64_t, std::string>, int> out;
  std::ifstream in(log);
  const std::string mark = "scenario step was running when the run was cut off; it runs again";
  for (std::string line; std::getline(in, line);) {
    if (line.find(mark) == std::string::npos) continue;
    const size_t brace = line.find('{', line.find(mark));
    if (brace == std::string::npos) continue;
    json f = json::parse(line.substr(brace), nullptr, false);
    if (!f.is_object()) continue;
    out[{f.value("scenarioId", std::int64_t{0}), f.value("node", "")}]++;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <zevu binary> [scenarios] [kills] [seed]\n", argv[0]);
    return 1;
  }
  const fs::path bin = argv[1];
  const int scenarios = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  const int kills = argc > 3 ? std::max(0, std::atoi(argv[3])) : 6;
  const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : std::random_device{}();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::mt19937 rng(seed);
  std::printf(
      "fault run through the real backend: %d scenarios (REST, a parallel fork of a REST step and a 1 s TIMER then "
      "a REST step, the join, a last REST step; REST to a recording server), started over HTTP at once, the backend "
      "killed with SIGKILL %d times and started again, TERMINATED runs resumed over HTTP; seed %u; %s\n",
      scenarios, kills, seed, zevu::bench::Load().c_str());

  const fs::path data = fs::temp_directory_path() / ("zevu-bench-fault-http-" + std::to_string(getpid()));
  fs::remove_all(data);
  zevu::test::RecordingServer rec;
  std::vector<Scenario> all;
  auto backend = std::make_unique<Backend>(bin, data, "info");
  if (!backend->up()) {
    std::fprintf(stderr, "backend did not start (%s)\n", (data / "backend.log").c_str());
    return 1;
  }
  {
    const Backend& b = *backend;
    zevu::test::Answer collection = b.Call("POST", "/core/api/collections", json{{"name", "fault"}}.dump());
    const std::int64_t cid = collection.Json().value("id", std::int64_t{0});
    for (int i = 0; i < scenarios; ++i) {
      std::map<std::string, std::int64_t> request;
      for (const char* node : kRestNodes) {
        zevu::test::Answer r = b.Call("POST", "/core/api/requests/" + std::to_string(cid),
                                      json{{"type", "REQUEST"},
                                           {"protocol", "HTTP"},
                                           {"name", "fault " + std::to_string(i) + " " + node},
                                           {"method", "GET"},
                                           {"url", rec.Url(Target(i, node))}}
                                          .dump());
        request[node] = r.Json().value("id", std::int64_t{0});
        if (request[node] == 0) {
          std::fprintf(stderr, "add request: %d %s\n", r.status, r.body.c_str());
          return 1;
        }
      }
      auto rest = [&](const std::string& node) {
        return Node(node, "REST", {{"requestId", request[node]}, {"collectionId", cid}});
      };
      json graph = {{"nodes",
                     {Node("start", "START"), rest("a"), Node("fork", "PARALLEL_GATEWAY"), rest("b"),
                      Node("t", "TIMER", {{"duration", "PT1S"}}), rest("c"), Node("join", "PARALLEL_GATEWAY"),
                      rest("d")}},
                    {"edges",
                     {Edge("start", "a"), Edge("a", "fork"), Edge("fork", "b"), Edge("fork", "t"), Edge("t", "c"),
                      Edge("b", "join"), Edge("c", "join"), Edge("join", "d")}}};
      Scenario s{.n = i, .id = zevu::bench::MakeScenario(b, "fault-" + std::to_string(i), graph)};
      if (s.id == 0) return 1;
      all.push_back(s);
    }
  }

  // One round over the scenarios, all at once: a scenario whose latest run
  // is TERMINATED is resumed; with `more`, one whose every accepted start
  // has its DONE run is started afresh. How the runs stand; the scenarios
  // with every accepted start DONE.
  auto round = [&](const Backend& b, bool more, const char* what) {
    std::atomic<int> done{0}, terminated{0}, running{0}, waiting{0}, resumed{0}, started{0};
    std::vector<std::thread> users;
    for (Scenario& s : all) {
      users.emplace_back([&] {
        std::map<std::int64_t, std::string> runs = Runs(b, s.id);
        const int d = DoneRuns(runs);
        const std::string latest = runs.empty() ? "" : runs.rbegin()->second;
        const std::string path = "/core/scenarios/runs/" + std::to_string(s.id);
        if (latest == "TERMINATED") {
          terminated++;
          if (b.Call("POST", path).status == 200) resumed++;
        } else if (d >= s.accepted) {
          done++;
          if (more && b.Call("POST", path + "?fresh=true").status == 200) {
            s.accepted++;
            started++;
          }
        } else if (latest == "STARTED") {
          running++;
        } else {
          waiting++;  // accepted, no run row yet: the backend must run it
        }
      });
    }
    for (std::thread& t : users) t.join();
    if (what != nullptr) {
      std::printf("   %-10s: %3d all done (%d started again), %3d terminated (%d resumed), %3d running, %3d accepted "
                  "without a run yet\n",
                  what, done.load(), started.load(), terminated.load(), resumed.load(), running.load(),
                  waiting.load());
    }
    return more ? 0 : done.load();
  };
  round(*backend, true, "first");

  std::uniform_int_distribution<int> up_ms(150, 1500), down_ms(0, 1200);
  for (int k = 1; k <= kills; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(up_ms(rng)));  // the moment of the kill, at random
    (void)backend->Kill();
    backend.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(down_ms(rng)));  // timers fall due while it is down
    backend = std::make_unique<Backend>(bin, data, "info");
    if (!backend->up()) {
      std::fprintf(stderr, "backend did not start again (%s)\n", (data / "backend.log").c_str());
      return 1;
    }
    round(*backend, true, ("start " + std::to_string(k)).c_str());
  }
  // Then the runs finish: resumed again while some are left, for at most
  // two minutes.
  for (auto until = Clock::now() + std::chrono::seconds(120); Clock::now() < until;) {
    if (round(*backend, false, nullptr) == scenarios) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  round(*backend, false, "at the end");

  // Counted.
  const auto again = RunAgain(data / "backend.log");
  int accepted = 0, runs_done = 0, lost = 0, repeated = 0, skipped = 0, twice = 0, interrupted = 0;
  for (const Scenario& s : all) {
    std::map<std::int64_t, std::string> runs = Runs(*backend, s.id);
    const int d = DoneRuns(runs);
    accepted += s.accepted;
    runs_done += d;
    if (d < s.accepted) lost += s.accepted - d;
    if (d > s.accepted) twice += d - s.accepted;
    for (const char* node : kRestNodes) {
      const int sent = rec.Count(Target(s.n, node));
      auto it = again.find({s.id, node});
      const int ran_again = it == again.end() ? 0 : it->second;
      interrupted += ran_again;
      if (sent > d + ran_again) repeated += sent - d - ran_again;
      if (sent < d) skipped += d - sent;
    }
  }
  std::printf(
      "   %d starts answered 200, %d runs DONE, after %d kills: %d lost (accepted, never DONE), %d finished steps "
      "sent again, %d steps skipped, %d runs made twice; %d steps ran again because they were running at a kill "
      "(the backend logged each); goal 0 lost, 0 repeated, 0 skipped, 0 twice: %s\n",
      accepted, runs_done, kills, lost, repeated, skipped, twice, interrupted,
      lost + repeated + skipped + twice == 0 ? "met" : "MISSED");
  (void)backend->Stop();
  backend.reset();
  if (lost + repeated + skipped + twice == 0) fs::remove_all(data);
  return lost + repeated + skipped + twice == 0 ? 0 : 2;
}
