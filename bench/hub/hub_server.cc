// The hub behind the HTTP frame as the backend runs it, with one publisher,
// for bench/hub/run.
//
//   zevu_bench_hub [--threads N]          -> "port <n>"
// Standard input, one command per line:
//   run <sessions> <seconds> wait    once <sessions> subscriptions of
//                                    "/user/queue/bench" exist, one thread
//                                    hands broker status events to each
//                                    subscription's queue for <seconds>,
//                                    waiting for room (nothing is lost)
//   run <sessions> <seconds> nowait  once <sessions> subscriptions of
//                                    "/user/queue/broker-status" exist, one
//                                    thread publishes broker status events
//                                    through the hub's Publisher for
//                                    <seconds> as fast as it can (never
//                                    waiting: full queues lose events)
//     -> "published <events> <seconds> rss <KiB at the start>"
//   rss                              -> "rss <KiB>"
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/hub/common.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/status.h"

using namespace zevu;

namespace {

struct Discard : log::Sink {
  bool Enabled(log::Level) const override { return false; }
  void Write(log::Level, std::string_view, const std::vector<log::Field>&, const std::source_location&) override {}
  void Flush() override {}
};

// The queues of "/user/queue/bench", for the publisher that waits for room.
struct BenchFeed {
  std::mutex mu;
  std::vector<std::shared_ptr<hub::MessageQueue>> queues;

  std::vector<std::shared_ptr<hub::MessageQueue>> Live() {
    std::lock_guard<std::mutex> g(mu);
    std::erase_if(queues, [](const auto& q) { return q->closed(); });
    return queues;
  }
};

}  // namespace

int main(int argc, char** argv) {
  http::ServerOptions opts;
  opts.port = 0;
  opts.io_threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--threads") opts.io_threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  // Warnings of lost events go nowhere: the figures are the point here.
  hub::Server live({.logger = log::Logger(std::make_shared<Discard>())});
  hub::WSNotificationHandler& status = live.status();
  (void)live.Register({std::string(hub::kBrokerStatusDestination), status.BrokersTopic()});
  BenchFeed feed;
  auto bench = std::make_shared<hub::CommandHandlers>();
  bench->OnSubscribe = [&feed](const Context&, const hub::StompSession&, const std::string&,
                               const std::shared_ptr<hub::MessageQueue>& out) -> Status {
    std::lock_guard<std::mutex> g(feed.mu);
    feed.queues.push_back(out);
    return {};
  };
  (void)live.Register({"/user/queue/bench", bench});
  http::Server server(opts);
  server.Use(http::Recover());
  server.Use(http::CORS());
  server.Use(http::DefaultCallContext());
  server.Use(http::UserID(http::NewStandInUserLookup()));
  live.Mount(server);
  if (auto r = server.Start(); !r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    return 1;
  }
  bench::Say("port " + std::to_string(server.port()));

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, mode;
    in >> cmd;
    if (cmd == "rss") {
      bench::Say("rss " + std::to_string(bench::RssKiB()));
      continue;
    }
    if (cmd != "run") {
      bench::Say("unknown " + cmd);
      continue;
    }
    size_t sessions = 0;
    double secs = 0;
    in >> sessions >> secs >> mode;
    const bool wait = mode == "wait";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::shared_ptr<hub::MessageQueue>> queues;
    for (;;) {
      size_t have = wait ? (queues = feed.Live()).size() : status.BrokerStatusSubscribers();
      if (have >= sessions || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int64_t rss = bench::RssKiB();
    hub::BrokerStatusEvent ev{
        .brokerName = "bench", .brokerType = "KAFKA", .previousStatus = "RUNNING", .status = "ERROR"};
    uint64_t n = 0;
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(secs);
    Context ctx = Context::Background().WithTimeout(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(secs + 10)));
    while (std::chrono::steady_clock::now() < end) {
      ev.brokerName = "bench-" + std::to_string(n);
      if (wait) {
        auto msg = std::make_shared<hub::BusMessage>();
        msg->Headers.emplace("content-type", "application/json");
        msg->Body = hub::WSNotificationHandler::BrokerStatusBody(ev, hub::WSNotificationHandler::NowRFC3339());
        std::shared_ptr<const hub::BusMessage> shared = std::move(msg);
        for (const auto& q : queues) q->Push(ctx, shared);
      } else {
        status.PublishBrokerStatus(ev);
      }
      ++n;
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::Say("published " + std::to_string(n) + " " + std::to_string(took) + " rss " + std::to_string(rss));
  }
  (void)server.Shutdown();
  return 0;
}
