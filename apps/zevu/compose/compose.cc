// Stand-in HTTP server for "/health" until the full server frame is wired
// in; everything about it lives in this file.
#include "apps/zevu/compose/compose.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "libs/common/config/config.h"
#include "libs/common/log/log.h"

namespace zevu::compose {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kReadTimeout = 60s;
constexpr auto kWriteTimeout = 165s;
constexpr auto kHealthTimeout = 2s;
constexpr auto kShutdownLimit = 30s;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}
  void Start() { Read(); }
  void Close() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->stream_.close();
    });
  }

 private:
  void Read();
  void Handle();
  void Write(http::response<http::string_body> res);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  Server& server_;
};

class Server {
 public:
  Server(const store::DB& db) : db_(db), workers_(2) {}

  Status Listen(const std::string& host, const std::string& port) {
    beast::error_code ec;
    auto addr = asio::ip::make_address(host, ec);
    if (ec) return Fail("listen tcp " + host + ":" + port + ": invalid address");
    unsigned long p = 0;
    try {
      p = std::stoul(port);
    } catch (...) {
      return Fail("listen tcp: address " + host + ":" + port + ": invalid port");
    }
    if (p > 65535) return Fail("listen tcp: address " + port + ": invalid port");
    tcp::endpoint ep(addr, static_cast<unsigned short>(p));
    std::string where = "listen tcp " + ep.address().to_string() + ":" + port;
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (ec) return Fail(where + ": bind: " + ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Fail(where + ": listen: " + ec.message());
    address_ = ep.address().to_string() + ":" + std::to_string(acceptor_.local_endpoint().port());
    return {};
  }

  const std::string& address() const { return address_; }

  void Serve() {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }

  void Shutdown() {
    asio::post(io_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
    });
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, kShutdownLimit, [this] { return busy_ == 0; });
      for (auto& weak : sessions_) {
        if (auto s = weak.lock()) s->Close();
      }
    }
    workers_.join();
    io_.stop();
    thread_.join();
  }

  // Runs the store check off the I/O thread and hands the answer back.
  void CheckHealth(std::function<void(bool)> done) {
    Busy(+1);
    asio::post(workers_, [this, done = std::move(done)] {
      auto ctx = Context::Background().WithTimeout(kHealthTimeout);
      auto row = db_.QueryRow(ctx, "SELECT 1");
      bool ok = row && row->has_value() && (*row)->Int(0) == 1;
      done(ok);
      Busy(-1);
    });
  }

  void Track(const std::shared_ptr<Session>& s) {
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      it = it->expired() ? sessions_.erase(it) : std::next(it);
    }
    sessions_.insert(s);
  }

 private:
  void Busy(int delta) {
    std::lock_guard<std::mutex> g(mu_);
    busy_ += delta;
    cv_.notify_all();
  }

  void Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (!acceptor_.is_open()) return;
        Accept();
        return;
      }
      auto session = std::make_shared<Session>(std::move(socket), *this);
      Track(session);
      session->Start();
      Accept();
    });
  }

  const store::DB& db_;
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  asio::thread_pool workers_;
  std::thread thread_;
  std::string address_;
  std::mutex mu_;
  std::condition_variable cv_;
  int busy_ = 0;
  std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions_;
};

void Session::Read() {
  req_ = {};
  stream_.expires_after(kReadTimeout);
  http::async_read(stream_, buffer_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      self->stream_.close();
      return;
    }
    self->Handle();
  });
}

void Session::Handle() {
  std::string_view target(req_.target().data(), req_.target().size());
  target = target.substr(0, target.find('?'));
  auto reply = [this](http::status status, std::string body) {
    http::response<http::string_body> res{status, req_.version()};
    res.set(http::field::content_type, "text/plain; charset=UTF-8");
    res.keep_alive(req_.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  };
  if (target != "/health") {
    Write(reply(http::status::not_found, "Not Found"));
    return;
  }
  if (req_.method() != http::verb::get) {
    Write(reply(http::status::method_not_allowed, "Method Not Allowed"));
    return;
  }
  server_.CheckHealth([self = shared_from_this(), reply](bool ok) {
    auto res = ok ? reply(http::status::ok, "OK") : reply(http::status::service_unavailable, "unavailable");
    asio::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable { self->Write(std::move(res)); });
  });
}

void Session::Write(http::response<http::string_body> res) {
  auto msg = std::make_shared<http::response<http::string_body>>(std::move(res));
  stream_.expires_after(kWriteTimeout);
  http::async_write(stream_, *msg, [self = shared_from_this(), msg](beast::error_code ec, size_t) {
    if (ec || !msg->keep_alive()) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      self->stream_.close();
      return;
    }
    self->Read();
  });
}

}  // namespace

Status Run(const Context& ctx, const store::DB& db, std::string_view version, std::string_view release_time) {
  const log::Logger& lg = log::Default();
  const config::Store& cfg = config::Global();
  std::string port = Trim(cfg.GetString("server.port"));
  if (port.empty()) port = "21820";
  std::string host = Trim(cfg.GetString("server.host"));
  if (host.empty()) host = "127.0.0.1";

  Server server(db);
  lg.Info("starting server", {log::F("port", port), log::F("readTimeout", "1m0s"), log::F("writeTimeout", "2m45s")});
  if (auto r = server.Listen(host, port); !r) {
    lg.Error("server error", {log::Err(r.error())});
    return r;
  }
  std::printf("http server started on %s\n", server.address().c_str());
  std::fflush(stdout);
  server.Serve();

  std::mutex mu;
  std::condition_variable cv;
  {
    std::unique_lock<std::mutex> lock(mu);
    ctx.Wait(lock, cv, [] { return false; });
  }

  lg.Info("shutting down server...");
  server.Shutdown();
  lg.Info("server stopped");
  return {};
}

}  // namespace zevu::compose
