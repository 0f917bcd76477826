// The clients of bench/hub/run: <sessions> WebSocket connections that count
// what they receive.
//
//   zevu_bench_ws_client --port P --sessions N [--stomp | --web] [--threads T] [--limit S]
//
// With --stomp each connection sends CONNECT and SUBSCRIBE to
// "/user/queue/broker-status" and "/user/queue/bench" (with receipts)
// first; with --web it subscribes to the three status destinations, as the
// web interface does. Prints "ready" once
// every connection is set, then counts the messages that arrive; once
// messages have come and then none for a second (or after S seconds, 60 by
// default) it prints "received <messages> <seconds from the first to the
// last> <bytes>" and ends. Standard input closed early ends it too.
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "bench/hub/common.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

std::atomic<int> ready{0};
std::atomic<int> failed{0};
std::atomic<uint64_t> received{0};
std::atomic<uint64_t> bytes{0};
std::atomic<int64_t> first_ns{0};
std::atomic<int64_t> last_ns{0};

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Client : std::enable_shared_from_this<Client> {
  Client(net::io_context& io, bool stomp, bool web) : ws(net::make_strand(io)), stomp(stomp || web), web(web) {}
  websocket::stream<tcp::socket> ws;
  bool stomp;
  bool web;
  int setup = 0;  // frames before the subscriptions stand: CONNECTED, a RECEIPT each
  int setup_frames = 2;
  beast::flat_buffer buf;
  std::string out;

  void Start(uint16_t port) {
    ws.next_layer().async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->Fail();
          self->ws.set_option(websocket::stream_base::decorator(
              [](websocket::request_type& r) { r.set(beast::http::field::sec_websocket_protocol, "v12.stomp"); }));
          self->ws.async_handshake("127.0.0.1", "/core/streams", [self](beast::error_code ec) {
            if (ec) return self->Fail();
            self->Begin();
          });
        });
  }
  void Fail() { ++failed; }
  void Begin() {
    if (!stomp) {
      ++ready;
      Read();
      return;
    }
    out = std::string("CONNECT\naccept-version:1.2\nhost:localhost\n\n") + '\0';
    std::vector<std::string> dests{"/user/queue/broker-status", "/user/queue/bench"};
    if (web) dests = {"/user/queue/scenario-status", "/user/queue/broker-status", "/user/queue/notifications"};
    for (size_t i = 0; i < dests.size(); ++i) {
      out += "SUBSCRIBE\ndestination:" + dests[i] + "\nid:sub-" + std::to_string(i) + "\nreceipt:r\n\n" + '\0';
    }
    setup_frames = 1 + static_cast<int>(dests.size());
    ws.async_write(net::buffer(out), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Fail();
      self->Read();
    });
  }
  void Read() {
    ws.async_read(buf, [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return;
      if (self->stomp && self->setup < self->setup_frames) {
        if (++self->setup == self->setup_frames) ++ready;
      } else {
        int64_t t = Now();
        int64_t zero = 0;
        first_ns.compare_exchange_strong(zero, t);
        last_ns = t;
        ++received;
        bytes += n;
      }
      self->buf.clear();
      self->Read();
    });
  }
};

int main(int argc, char** argv) {
  uint16_t port = 0;
  int sessions = 1;
  bool stomp = false;
  bool web = false;
  unsigned threads = 2;
  double limit = 60;
  for (int i = 1; i < argc; ++i) {
    std::string f = argv[i];
    if (f == "--stomp")
      stomp = true;
    else if (f == "--web")
      web = true;
    else if (f == "--port" && i + 1 < argc)
      port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (f == "--sessions" && i + 1 < argc)
      sessions = std::atoi(argv[++i]);
    else if (f == "--threads" && i + 1 < argc)
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (f == "--limit" && i + 1 < argc)
      limit = std::atof(argv[++i]);
  }
  net::io_context io;
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < sessions; ++i) {
    clients.push_back(std::make_shared<Client>(io, stomp, web));
    clients.back()->Start(port);
  }
  auto work = net::make_work_guard(io);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  auto start = Clock::now();
  while (ready < sessions && failed == 0 && Clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ready < sessions) {
    std::fprintf(stderr, "only %d of %d sessions set up (%d failed)\n", ready.load(), sessions, failed.load());
    std::_Exit(1);
  }
  zevu::bench::Say("ready");
  auto deadline = Clock::now() + std::chrono::duration<double>(limit);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int64_t last = last_ns.load();
    if (last != 0 && Now() - last > 1'000'000'000) break;
  }
  double secs = (last_ns.load() - first_ns.load()) / 1e9;
  zevu::bench::Say("received " + std::to_string(received.load()) + " " + std::to_string(secs) + " " +
                   std::to_string(bytes.load()));
  std::_Exit(0);
}
