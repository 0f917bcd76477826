// The reference of bench/hub/run: a minimal Beast WebSocket server that
// writes the same events, as one MESSAGE frame text shared by all, to every
// connection through a queue of 64 per connection, as the hub does, with
// the socket options the backend's HTTP server sets on every connection it
// accepts (TCP_NODELAY: no frame waits for the one before to be
// acknowledged).
//
//   zevu_bench_ws_broadcast [--threads N]   -> "port <n>"
// Standard input: "run <connections> <seconds> wait|nowait" (waiting for
// room in each queue, or dropping what finds it full) -> "published
// <events> <seconds> rss <KiB at the start>"; "rss" -> "rss <KiB>".
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/hub/common.h"
#include "libs/common/hub/status.h"
#include "libs/common/listen/subscription.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace zevu;

// One accepted WebSocket connection with its own queue of outgoing frames. Handlers on the
// socket's strand do the reading and writing, while the publishing thread touches the connection
// through Offer; `mu` guards `q` and `writing`, and `open` is atomic because it is also read
// without the lock. Pending handlers hold a shared_ptr to the connection, so it lives as long as
// an operation on it is outstanding.
struct Conn : std::enable_shared_from_this<Conn> {
  explicit Conn(tcp::socket s) : ws(std::move(s)) {}
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer in;
  std::atomic<bool> open{false};

  std::mutex mu;
  std::condition_variable room;
  std::deque<std::shared_ptr<const std::string>> q;
  bool writing = false;
  // The frame being written. It sits outside the queue and keeps the text alive until async_write
  // completes, since net::buffer only points at the bytes.
  std::shared_ptr<const std::string> cur;

  void Start() {
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(beast::http::field::sec_websocket_protocol, "v12.stomp"); }));
    // Sends each frame text as a single WebSocket frame instead of splitting it at the write
    // buffer's size.
    ws.auto_fragment(false);
    ws.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // Set only after the handshake, so a run neither counts nor feeds a connection that is still
      // upgrading.
      self->open = true;
      self->Read();
    });
  }
  // Keeps one read outstanding and discards what arrives. Without a pending read, Beast would not
  // handle pings or a close, and a peer that left would go unnoticed here.
  void Read() {
    ws.async_read(in, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->Gone();
        return;
      }
      self->in.clear();
      self->Read();
    });
  }
  // Clears `open` before taking the lock and notifies after, so a publisher waiting in Offer
  // either sees the change in its check or is woken by it.
  void Gone() {
    open = false;
    std::lock_guard<std::mutex> g(mu);
    q.clear();
    room.notify_all();
  }
  // Queues `m`, waiting for room when `wait`; false when it was dropped.
  bool Offer(const std::shared_ptr<const std::string>& m, bool wait) {
    std::unique_lock<std::mutex> lock(mu);
    if (wait) room.wait(lock, [this] { return q.size() < 64 || !open; });
    // The wait also ends when the connection closes, so both conditions are tested again. Without
    // waiting, a frame that finds 64 queued is dropped.
    if (!open || q.size() >= 64) return false;
    q.push_back(m);
    // `writing` allows one chain of writes at a time, as Beast requires. The first frame after an
    // idle spell posts Write to the strand; later ones are picked up by the chain already running.
    if (!writing) {
      writing = true;
      net::post(ws.get_executor(), [self = shared_from_this()] { self->Write(); });
    }
    return true;
  }
  void Write() {
    {
      std::lock_guard<std::mutex> g(mu);
      if (q.empty()) {
        // Cleared under the same lock that found the queue empty, so a frame offered just
        // afterwards starts a new chain and is not stranded.
        writing = false;
        return;
      }
      cur = std::move(q.front());
      q.pop_front();
    }
    // The slot is free once the frame leaves the queue, before it is sent: up to 64 frames wait
    // while one more is in flight.
    room.notify_one();
    ws.async_write(net::buffer(*cur), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->Gone();
        return;
      }
      self->Write();
    });
  }
};

int main(int argc, char** argv) {
  unsigned threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  net::io_context io;
  tcp::acceptor acc(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  std::mutex mu;
  // Weak, so this list does not keep closed connections alive; each run prunes the expired ones.
  std::vector<std::weak_ptr<Conn>> conns;
  std::function<void()> accept = [&] {
    // Gives every accepted socket its own strand, so one connection's handlers never overlap even
    // with several threads in io.run().
    acc.async_accept(net::make_strand(io), [&](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      beast::error_code opt;
      s.set_option(tcp::no_delay(true), opt);
      auto c = std::make_shared<Conn>(std::move(s));
      {
        std::lock_guard<std::mutex> g(mu);
        conns.push_back(c);
      }
      c->Start();
      accept();
    });
  };
  accept();
  auto work = net::make_work_guard(io);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  bench::Say("port " + std::to_string(acc.local_endpoint().port()));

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
    size_t want = 0;
    double secs = 0;
    in >> want >> secs >> mode;
    const bool wait = mode == "wait";
    std::vector<std::shared_ptr<Conn>> live;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      live.clear();
      {
        std::lock_guard<std::mutex> g(mu);
        std::erase_if(conns, [](const auto& w) { return w.expired(); });
        for (auto& w : conns) {
          if (auto c = w.lock(); c && c->open) live.push_back(c);
        }
      }
      if (live.size() >= want || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken with the connections open but before this run's first event, so it leaves out memory
    // this run's queues go on to use.
    int64_t rss = bench::RssKiB();
    hub::BrokerStatusEvent ev{
        .brokerName = "bench", .brokerType = "KAFKA", .previousStatus = "RUNNING", .status = "ERROR"};
    uint64_t n = 0;
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(secs);
    while (std::chrono::steady_clock::now() < end) {
      ev.brokerName = "bench-" + std::to_string(n);
      std::string body = hub::WSNotificationHandler::BrokerStatusBody(ev, hub::WSNotificationHandler::NowRFC3339());
      // Built once per event and shared by all queues. content-length counts the body alone, not
      // the closing NUL.
      auto frame = std::make_shared<const std::string>(
          "MESSAGE\ndestination:/user/queue/broker-status\nmessage-id:" + listen::NewUUID() + "\ncontent-length:" +
          std::to_string(body.size()) + "\nsubscription:sub-0\ncontent-type:application/json\n\n" + body + '\0');
      // When waiting, one full queue holds back the whole loop. `n` counts events, not deliveries:
      // 10 events to 3 connections add 10, not 30.
      for (auto& c : live) c->Offer(frame, wait);
      ++n;
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::Say("published " + std::to_string(n) + " " + std::to_string(took) + " rss " + std::to_string(rss));
  }
  work.reset();
  // Open connections always have a read pending, so run() would not return by itself; stopping the
  // context lets the joins finish.
  io.stop();
  for (auto& t : pool) t.join();
  return 0;
}
