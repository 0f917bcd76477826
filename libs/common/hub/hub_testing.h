// For the hub's tests: the HTTP server with the hub mounted on a loopback
// port of its own, a WebSocket+STOMP client on Beast with its own small
// frame reader (not the hub's), raw HTTP requests, and a logger that keeps
// what it is given.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/common/auth/call_context.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/status.h"
#include "libs/common/log/log.h"
#include "tests/support/wait.h"

namespace zevu::hub::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Keeps every entry's message (and level).
class CaptureSink : public log::Sink {
 public:
  bool Enabled(log::Level) const override { return true; }
  void Write(log::Level level, std::string_view msg, const std::vector<log::Field>& fields,
             const std::source_location&) override {
    std::lock_guard<std::mutex> g(mu_);
    std::string line(msg);
    for (const auto& f : fields) line += " " + f.key + "=" + f.json;
    lines_.push_back({level, std::move(line)});
  }
  void Flush() override {}

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (const auto& [l, s] : lines_) out.push_back(s);
    return out;
  }
  bool Has(std::string_view part) const {
    for (const auto& l : Lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<log::Level, std::string>> lines_;
};

// A client's view of one frame.
struct Got {
  std::string command;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent (escaped)
  std::string body;

  std::string Get(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return "";
  }
  bool Has(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return true;
    }
    return false;
  }
};

// Frames out of a WebSocket message text; written apart from the hub's
// reader so that each checks the other.
inline std::vector<Got> SplitFrames(std::string_view data) {
  std::vector<Got> out;
  while (!data.empty()) {
    while (!data.empty() && (data.front() == '\n' || data.front() == '\r')) data.remove_prefix(1);
    if (data.empty()) break;
    Got g;
    size_t eol = data.find('\n');
    if (eol == std::string_view::npos) break;
    g.command = std::string(data.substr(0, eol));
    data.remove_prefix(eol + 1);
    std::optional<size_t> length;
    for (;;) {
      eol = data.find('\n');
      if (eol == std::string_view::npos) return out;
      std::string_view line = data.substr(0, eol);
      data.remove_prefix(eol + 1);
      if (line.empty()) break;
      size_t colon = line.find(':');
      std::string k(line.substr(0, colon));
      std::string v(colon == std::string_view::npos ? "" : line.substr(colon + 1));
      if (k == "content-length" && !length) length = std::stoul(v);
      g.headers.emplace_back(std::move(k), std::move(v));
    }
    size_t end = length ? *length : data.find('\0');
    if (end == std::string_view::npos || end >= data.size()) break;
    g.body = std::string(data.substr(0, end));
    data.remove_prefix(end + 1);
    out.push_back(std::move(g));
  }
  return out;
}

// One frame's text.
inline std::string FrameText(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h,
                             std::string_view body = {}) {
  std::string out(command);
  out += "\n";
  for (const auto& [k, v] : h) out += k + ":" + v + "\n";
  out += "\n";
  out += body;
  out.push_back('\0');
  return out;
}

struct Handshake {
  std::string origin{};
  std::string host = "127.0.0.1";
  std::vector<std::string> protocols = {"v12.stomp", "v11.stomp", "v10.stomp"};
  std::string user{};  // "X-Test-User": the session's user id
  int rcvbuf = 0;      // the client socket's receive buffer (0: the default)
};

// A WebSocket client whose reads are bounded by a time limit.
class WsClient {
 public:
  explicit WsClient(uint16_t port, Handshake hs = {}) : ws_(io_) {
    ws_.next_layer().open(tcp::v4());
    if (hs.rcvbuf > 0) {
      setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVBUF, &hs.rcvbuf, sizeof hs.rcvbuf);
    }
    ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.set_option(websocket::stream_base::decorator([hs](websocket::request_type& req) {
      if (!hs.origin.empty()) req.set(beast::http::field::origin, hs.origin);
      std::string list;
      for (const auto& p : hs.protocols) list += (list.empty() ? "" : ", ") + p;
      if (!list.empty()) req.set(beast::http::field::sec_websocket_protocol, list);
      if (!hs.user.empty()) req.set("X-Test-User", hs.user);
    }));
    websocket::response_type res;
    ws_.handshake(res, hs.host, "/core/streams");
    protocol_ = std::string(res[beast::http::field::sec_websocket_protocol]);
    ws_.text(true);
  }
  // Closes (the WebSocket close handshake, at most 5 s), then drops the
  // connection.
  ~WsClient() {
    if (ws_.is_open()) {
      ws_.async_close(websocket::close_code::normal, [](beast::error_code) {});
      io_.restart();
      io_.run_for(5s);
    }
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  const std::string& protocol() const { return protocol_; }

  // One WebSocket message.
  void Raw(std::string_view text) { ws_.write(net::buffer(text)); }
  void Send(std::string_view command, const std::vector<std::pair<std::string, std::string>>& h = {},
            std::string_view body = {}) {
    Raw(FrameText(command, h, body));
  }
  // CONNECT for 1.2 and its CONNECTED.
  void Connect(std::string_view versions = "1.2") {
    Send("CONNECT", {{"accept-version", std::string(versions)}, {"host", "localhost"}});
    Got c = Next();
    ASSERT_EQ(c.command, "CONNECTED");
  }
  // SUBSCRIBE with a receipt, and the RECEIPT.
  void Subscribe(std::string_view dest, std::string_view id, std::string_view ack = {}) {
    std::vector<std::pair<std::string, std::string>> h{
        {"destination", std::string(dest)}, {"id", std::string(id)}, {"receipt", "sub-" + std::string(id)}};
    if (!ack.empty()) h.emplace_back("ack", std::string(ack));
    Send("SUBSCRIBE", h);
    Got r = NextSkipping("MESSAGE");
    ASSERT_EQ(r.command, "RECEIPT");
    ASSERT_EQ(r.Get("receipt-id"), "sub-" + std::string(id));
  }

  // The next frame (waits at most 5 s; an empty command when none came,
  // and the connection is dropped then).
  Got Next() {
    while (pending_.empty()) {
      if (error_) return {};
      beast::flat_buffer buf;
      std::optional<beast::error_code> result;
      ws_.async_read(buf, [&](beast::error_code ec, size_t) { result = ec; });
      io_.restart();
      io_.run_for(5s);
      if (!result) {
        ADD_FAILURE() << "no frame within 5 s";
        beast::error_code ignored;
        ws_.next_layer().close(ignored);
        io_.restart();
        io_.run_for(1s);
        error_ = net::error::timed_out;
        return {};
      }
      if (*result) {
        error_ = *result;
        if (*result == websocket::error::closed) close_ = ws_.reason();
        return {};
      }
      for (auto& f : SplitFrames(beast::buffers_to_string(buf.data()))) pending_.push_back(std::move(f));
    }
    Got g = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return g;
  }
  // The next frame that is not `skip`, keeping the skipped ones.
  Got NextSkipping(std::string_view skip) {
    for (;;) {
      Got g = Next();
      if (g.command != skip) return g;
      skipped_.push_back(std::move(g));
    }
  }
  std::vector<Got> TakeSkipped() { return std::exchange(skipped_, {}); }

  // After the server closed: the close it sent.
  const beast::error_code& error() const { return error_; }
  const websocket::close_reason& close_reason() const { return close_; }

  websocket::stream<tcp::socket>& stream() { return ws_; }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::string protocol_;
  std::vector<Got> pending_;
  std::vector<Got> skipped_;
  beast::error_code error_;
  websocket::close_reason close_;
};

// A plain request on a new connection: the status code and the body.
struct RawReply {
  int status = 0;
  std::string head;
  std::string body;
};
inline RawReply RawRequest(uint16_t port, const std::string& text) {
  net::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  timeval tv{5, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  net::write(s, net::buffer(text));
  std::string all;
  char buf[4096];
  for (;;) {
    beast::error_code ec;
    size_t n = s.read_some(net::buffer(buf), ec);
    all.append(buf, n);
    if (ec) break;
    size_t hdr = all.find("\r\n\r\n");
    if (hdr == std::string::npos) continue;
    // Enough once the declared body is there.
    std::string head = all.substr(0, hdr);
    size_t cl = head.find("Content-Length: ");
    if (cl == std::string::npos) cl = head.find("content-length: ");
    if (cl != std::string::npos && all.size() >= hdr + 4 + std::stoul(head.substr(cl + 16))) break;
    if (head.starts_with("HTTP/1.1 101")) break;
  }
  RawReply r;
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  size_t hdr = all.find("\r\n\r\n");
  r.head = all.substr(0, hdr);
  if (hdr != std::string::npos) r.body = all.substr(hdr + 4);
  return r;
}

// A handshake request text with the given extra header lines.
inline std::string UpgradeRequest(std::string_view host, std::string_view extra,
                                  std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==", std::string_view version = "13",
                                  bool upgrade = true) {
  std::string r = "GET /core/streams HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  if (upgrade) r += "Connection: Upgrade\r\nUpgrade: websocket\r\n";
  if (!version.empty()) r += "Sec-WebSocket-Version: " + std::string(version) + "\r\n";
  if (!key.empty()) r += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  r += std::string(extra);
  r += "\r\n";
  return r;
}

// The HTTP server with the hub at "/core/streams": the frame's CORS
// middleware, then a user id from "X-Test-User" (1 without it, none with
// "X-Test-User: none").
class HubServer {
 public:
  explicit HubServer(hub::ServerOptions opts = {}, bool loopback_host = true) {
    sink_ = std::make_shared<CaptureSink>();
    opts.logger = log::Logger(sink_);
    opts.cors.require_loopback_host = loopback_host;
    hub_ = std::make_unique<hub::Server>(std::move(opts));
    http::ServerOptions o;
    o.port = 0;
    o.workers = 2;
    o.io_threads = 2;
    server_ = std::make_unique<http::Server>(o);
    http::CORSOptions cors;
    cors.require_loopback_host = loopback_host;
    server_->Use(http::CORS(cors));
    server_->Use([](http::HandlerFunc next) -> http::HandlerFunc {
      return [next = std::move(next)](http::Exchange& x) -> Status {
        std::string_view u = x.request().headers().Get("X-Test-User");
        if (u != "none") x.set_context(auth::WithUserID(x.context(), u.empty() ? 1 : std::stoll(std::string(u))));
        return next(x);
      };
    });
    hub_->Mount(*server_);
    auto st = server_->Start();
    EXPECT_TRUE(st.has_value()) << st.error().message();
  }
  ~HubServer() {
    (void)server_->Shutdown();
    hub_.reset();
  }

  uint16_t port() const { return server_->port(); }
  hub::Server& hub() { return *hub_; }
  http::Server& http() { return *server_; }
  CaptureSink& log() { return *sink_; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::unique_ptr<hub::Server> hub_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace zevu::hub::testing
