// How soon a stopped run ends while its read step waits on a queue that
// holds nothing: the whole backend (test::RunningApp), a scenario of one
// READ_MESSAGE started and stopped through the interface, the time from the
// stop's answer to the scenario's status CANCELED. Measured beside the same
// for a run waiting on a timer of an hour (the engine's own stop, no peer
// involved), on Kafka (librdkafka's mock cluster), Redis and NATS
// JetStream. Prints the median and the worst of each, their ratio to the
// timer's median, and whether every read ended within a second (exit 2
// when not).
//
//   bench/scenarios/stop [build-dir] [runs per kind (10)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "tests/peers/kafka_mock.h"
#include "tests/peers/nats.h"
#include "tests/peers/redis.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace zt = zevu::test;

zevu::store::model::Broker Row(std::string name, std::string type, std::string key, std::string value) {
  zevu::store::model::Broker b;
  b.Name = std::move(name);
  b.Type = std::move(type);
  b.Properties.map.emplace();
  b.Properties.Set(key, value);
  b.Enabled = true;
  return b;
}

std::string Status(zt::RunningApp& app, int64_t id) {
  auto row = app.db().QueryRow(zevu::Context::Background(), "SELECT status FROM scenarios WHERE id = ?", {id});
  return row && *row ? (*row)->Text(0) : "";
}

bool WaitStatus(zt::RunningApp& app, int64_t id, const std::string& want, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (Status(app, id) == want) return true;
    std::this_thread::sleep_for(500us);
  }
  return false;
}

// Only errors reach standard error: the figures stay readable.
class ErrorsOnly final : public zevu::log::Sink {
 public:
  bool Enabled(zevu::log::Level level) const override { return level >= zevu::log::Level::kError; }
  void Write(zevu::log::Level, std::string_view msg, const std::vector<zevu::log::Field>&,
             const std::source_location&) override {
    std::fprintf(stderr, "backend: %.*s\n", static_cast<int>(msg.size()), msg.data());
  }
  void Flush() override {}
};

struct Kind {
  std::string name;
  json node;  // the one step
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto kafka = zevu::peers::StartKafkaMock({.brokers = 1, .topics = {"quiet"}});
  auto redis = zevu::peers::StartRedis();
  auto nats = zevu::peers::StartNats();
  {
    auto r = zevu::peers::RunCommand(
        {"redis-cli", "-p", std::to_string(redis.port), "XGROUP", "CREATE", "quiet", "g", "$", "MKSTREAM"});
    if (r.exit_code != 0) {
      std::fprintf(stderr, "redis group: %s\n", r.Describe().c_str());
      return 1;
    }
  }
  zt::RunningApp app("zevu-bench-stop", zevu::log::Logger(std::make_shared<ErrorsOnly>()));
  zevu::Status up = app.Start({.settings = {{"statistic.interval", "1h"}},
                               .brokers = {Row("k", "KAFKA", "bootstrap.servers", kafka.bootstrap),
                                           Row("rd", "REDIS", "url", "127.0.0.1:" + std::to_string(redis.port)),
                                           Row("js", "NATS", "url", nats.Url())}});
  if (!up) {
    std::fprintf(stderr, "backend: %s\n", up.error().message().c_str());
    return 1;
  }
  zt::Answer stream =
      zt::Call(app.port(), "POST", "/core/nats/streams/js", R"({"name":"quiet","config":{"subjects":["quiet.*"]}})");
  if (stream.status != 200) {
    std::fprintf(stderr, "nats stream: %d %s\n", stream.status, stream.body.c_str());
    return 1;
  }

  auto read = [](json selector) {
    return json{{"uuid", "read"},
                {"type", "READ_MESSAGE"},
                {"properties",
                 {{"type", "READ_MESSAGE"}, {"queueSelector", std::move(selector)}, {"timeout", 3600}}}};
  };
  const std::vector<Kind> kinds = {
      {"timer (reference)",
       {{"uuid", "wait"}, {"type", "TIMER"}, {"properties", {{"type", "TIMER"}, {"duration", "PT1H"}}}}},
      {"read, Kafka", read({{"brokerType", "KAFKA"}, {"brokerName", "k"}, {"topicName", "quiet"}})},
      {"read, Redis", read({{"brokerType", "REDIS"}, {"brokerName", "rd"}, {"streamName", "quiet"}, {"groupName", "g"}})},
      {"read, NATS", read({{"brokerType", "NATS"}, {"brokerName", "js"}, {"streamName", "quiet"}})},
  };

  int64_t serial = 0;
  double reference = 0;
  bool within = true;
  std::printf("%-20s %10s %10s %8s\n", "waiting step", "median ms", "worst ms", "ratio");
  for (const Kind& k : kinds) {
    std::vector<double> took;
    for (int i = 0; i < runs; ++i) {
      json graph = {{"nodes", {k.node}}, {"edges", json::array()}};
      auto made = app.db().Exec(
          zevu::Context::Background(),
          "INSERT INTO scenarios (name, user_id, author_id, status, creation_date, bpmn_process) "
          "SELECT ?, id, id, 'CREATED', '2024-05-01 10:00:00', ? FROM users ORDER BY id LIMIT 1",
          {"stop " + std::to_string(++serial), graph.dump()});
      if (!made || made->rows_affected != 1) {
        std::fprintf(stderr, "scenario row: %s\n", made ? "no user" : made.error().message().c_str());
        return 1;
      }
      const int64_t id = made->last_insert_id;
      if (zt::Call(app.port(), "POST", "/context/scenarios/" + std::to_string(id)).status != 200 ||
          !WaitStatus(app, id, "RUNNING", 60s)) {
        std::fprintf(stderr, "%s: the run did not start\n", k.name.c_str());
        return 1;
      }
      // Time for the step to be waiting on its peer.
      std::this_thread::sleep_for(1500ms);
      zt::Answer stop = zt::Call(app.port(), "POST", "/context/scenarios/stop/" + std::to_string(id));
      const auto stopped = Clock::now();
      if (stop.status != 200) {
        std::fprintf(stderr, "%s: stop answered %d %s\n", k.name.c_str(), stop.status, stop.body.c_str());
        return 1;
      }
      if (!WaitStatus(app, id, "CANCELED", 120s)) {
        std::fprintf(stderr, "%s: the run did not end CANCELED (status %s)\n", k.name.c_str(), Status(app, id).c_str());
        return 1;
      }
      took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    }
    std::sort(took.begin(), took.end());
    const double median = took[took.size() / 2], worst = took.back();
    if (reference == 0) reference = std::max(median, 0.001);
    if (k.name.starts_with("read") && worst >= 1000) within = false;
    std::printf("%-20s %10.1f %10.1f %7.2fx\n", k.name.c_str(), median, worst, median / reference);
  }
  std::printf("every stopped read ended CANCELED within a second: %s\n", within ? "yes" : "no");
  (void)app.Stop();
  return within ? 0 : 2;
}
