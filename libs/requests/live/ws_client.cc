// The WebSocket client connection over Beast.
//
// Threading: every live connection of the process shares one io thread
// (one io_context, started with the first connection); each connection
// keeps its handlers on a strand of its own. An idle connection costs its
// socket, its buffers and, for wss, its TLS context: no thread, no stack.
// The callers' threads only wait on the connection's condition variable;
// the io thread never waits for a caller.
//
// Reads are taken on demand (one in flight, started by Read), so a reader
// that does not keep up holds the peer back through TCP instead of growing
// a buffer here. Writes go through the connection's own queue: Send only
// queues and the writer on the io thread puts one message at a time on the
// wire under a timer; a write that outlives the timer closes the socket.
#include "libs/requests/live/ws_client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/tls/client_tls.h"
#include "libs/common/tls/openssl_context.h"

namespace zevu::live {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// The io thread of the live connections. Started with the first
// connection and kept for the life of the process: connections may still
// hold handlers when static objects are torn down at exit. A thread the
// system will not make fails that connection; the next one tries again.
Result<asio::io_context*> LiveWsIo() {
  static asio::io_context* io = new asio::io_context(1);
  static std::mutex mu;
  static bool running = false;
  std::lock_guard lock(mu);
  if (!running) {
    ZEVU_RETURN_IF_ERROR(StartDetachedThread("live ws io", [ctx = io] {
      auto guard = asio::make_work_guard(*ctx);
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (...) {
          // A handler threw: keep serving the other connections.
        }
      }
    }));
    running = true;
  }
  return io;
}

struct WsTarget {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
  std::string host_header;
  std::string target;  // path and query
};

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<WsTarget> ParseWsTarget(std::string_view url) {
  WsTarget t;
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return Fail("invalid websocket url: " + std::string(url));
  const std::string scheme = LowerAscii(url.substr(0, sep));
  std::string default_port;
  if (scheme == "ws" || scheme == "http") {
    default_port = "80";
  } else if (scheme == "wss" || scheme == "https") {
    t.tls = true;
    default_port = "443";
  } else {
    return Fail("invalid websocket url: unknown scheme \"" + scheme + "\" (ws or wss)");
  }
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find('#'));
  const size_t path_at = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail("invalid websocket url: " + std::string(url));
    t.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail("invalid websocket url: " + std::string(url));
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    t.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (t.host.empty()) return Fail("invalid websocket url: no host in " + std::string(url));
  if (!port.empty() && (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                          return std::isdigit(static_cast<unsigned char>(c));
                        }))) {
    return Fail("invalid websocket url: bad port in " + std::string(url));
  }
  t.port = port.empty() ? default_port : std::string(port);
  const bool v6 = t.host.find(':') != std::string::npos;
  t.host_header = v6 ? "[" + t.host + "]" : t.host;
  if (t.port != default_port) t.host_header += ":" + t.port;
  if (path.empty()) {
    t.target = "/";
  } else if (path.front() == '?') {
    t.target = "/" + std::string(path);
  } else {
    t.target = std::string(path);
  }
  return t;
}

bool IsIpLiteralHost(const std::string& host) {
  ErrorCode ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Handshake fields Beast writes itself; a caller's copy would break the
// upgrade.
bool IsUpgradeField(const std::string& lower) {
  return lower == "upgrade" || lower == "connection" || lower == "sec-websocket-key" ||
         lower == "sec-websocket-version" || lower == "sec-websocket-extensions";
}

// What every connection keeps whatever its stream: the state the callers'
// threads and the io thread share, under mu_.
class WsState : public WsConnection {
 public:
  const std::string& protocol() const override { return protocol_; }

  bool closed() const override {
    std::lock_guard lock(mu_);
    return ended_ || closing_;
  }

 protected:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool open_done_ = false;
  std::optional<Error> open_error_;
  bool reading_ = false;
  std::optional<Result<WsMessage>> read_result_;
  std::deque<WsMessage> out_;
  bool writing_ = false;
  bool closing_ = false;
  uint16_t close_code_ = 1000;
  std::string close_reason_;
  bool ended_ = false;
  std::optional<Error> end_error_;
  std::string protocol_;
};

inline constexpr std::chrono::seconds kCloseWait{1};

template <class Stream>
class WsConn final : public WsState, public std::enable_shared_from_this<WsConn<Stream>> {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;

  template <class... StreamArgs>
  WsConn(WsOptions options, WsTarget target, std::shared_ptr<asio::ssl::context> ssl, Strand strand,
         StreamArgs&&... stream_args)
      : options_(std::move(options)),
        target_(std::move(target)),
        ssl_(std::move(ssl)),
        strand_(strand),
        resolver_(strand),
        ws_(strand, std::forward<StreamArgs>(stream_args)...),
        write_timer_(strand),
        close_timer_(strand) {}

  // Runs the opening handshake; waits until it ends or `ctx` does.
  Status Handshake(const Context& ctx) {
    const bool limited = options_.handshake_timeout.count() > 0;
    Context hctx = limited ? ctx.WithTimeout(options_.handshake_timeout) : ctx;
    auto self = this->shared_from_this();
    asio::post(strand_, [self] { self->DoResolve(); });
    std::unique_lock lock(mu_);
    if (hctx.Wait(lock, changed_, [&] { return open_done_; })) {
      if (open_error_) return Fail(*open_error_);
      return {};
    }
    // Out of time: the handshake's handlers find the connection ended.
    Error why = ctx.Done() ? Wrap("websocket connect to " + options_.url, *ctx.Err())
                           : Error("websocket connect to " + options_.url + ": no handshake within " +
                                   DurationText(options_.handshake_timeout));
    open_done_ = true;
    ended_ = true;
    end_error_ = why;
    lock.unlock();
    asio::post(strand_, [self] { self->Shut(); });
    return Fail(why);
  }

  Result<WsMessage> Read(const Context& ctx) override {
    std::unique_lock lock(mu_);
    if (ended_) return Fail(*end_error_);
    if (closing_) return Fail("connection closed");
    if (!read_result_ && !reading_) {
      reading_ = true;
      auto self = this->shared_from_this();
      asio::post(strand_, [self] { self->DoRead(); });
    }
    ctx.Wait(lock, changed_, [&] { return read_result_.has_value() || ended_ || closing_; });
    if (read_result_) {
      Result<WsMessage> r = std::move(*read_result_);
      read_result_.reset();
      return r;
    }
    if (ended_) return Fail(*end_error_);
    if (closing_) return Fail("connection closed");
    Error why = Wrap("websocket read", *ctx.Err());
    lock.unlock();
    BeginClose(1000, {});
    return Fail(why);
  }

  Status Send(WsMessage message) override {
    std::lock_guard lock(mu_);
    if (ended_ || closing_) return Fail("connection closed");
    if (out_.size() >= std::max<size_t>(options_.send_queue, 1)) {
      return Fail("send queue full: the server is not reading");
    }
    out_.push_back(std::move(message));
    if (!writing_) {
      writing_ = true;
      auto self = this->shared_from_this();
      asio::post(strand_, [self] { self->DoWrite(); });
    }
    return {};
  }

  void Close(uint16_t code, std::string_view reason) override {
    BeginClose(code, reason);
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, kCloseWait + std::chrono::milliseconds(100), [&] { return ended_; });
  }

  // Starts the closing handshake without waiting for it.
  void BeginClose(uint16_t code, std::string_view reason) {
    std::lock_guard lock(mu_);
    if (ended_ || closing_) return;
    closing_ = true;
    close_code_ = code;
    close_reason_ = std::string(reason.substr(0, 123));  // what a close frame holds
    changed_.notify_all();
    auto self = this->shared_from_this();
    asio::post(strand_, [self] { self->StartClose(); });
  }

 private:
  // ---- on the strand from here on ----

  bool Ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

  void FailOpen(std::string text) {
    {
      std::lock_guard lock(mu_);
      if (!open_done_) {
        open_done_ = true;
        open_error_ = Error("websocket connect to " + options_.url + ": " + text);
        ended_ = true;
        end_error_ = open_error_;
      }
      changed_.notify_all();
    }
    Shut();
  }

  void DoResolve() {
    if (Ended()) return;
    auto self = this->shared_from_this();
    resolver_.async_resolve(target_.host, target_.port,
                            [self](const ErrorCode& ec, tcp::resolver::results_type results) {
                              self->OnResolve(ec, std::move(results));
                            });
  }

  void OnResolve(const ErrorCode& ec, tcp::resolver::results_type results) {
    if (Ended()) return;
    if (ec) return FailOpen("cannot resolve " + target_.host + ": " + ec.message());
    auto self = this->shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(
        results, [self](const ErrorCode& e, const tcp::endpoint&) { self->OnConnect(e); });
  }

  void OnConnect(const ErrorCode& ec) {
    if (Ended()) return;
    if (ec) return FailOpen("cannot connect to " + target_.host_header + ": " + ec.message());
    ErrorCode ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      DoUpgrade();
    } else {
      SSL* ssl = ws_.next_layer().native_handle();
      if (!IsIpLiteralHost(target_.host)) SSL_set_tlsext_host_name(ssl, target_.host.c_str());
      auto self = this->shared_from_this();
      ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                       [self](const ErrorCode& e) { self->OnTls(e); });
    }
  }

  void OnTls(const ErrorCode& ec) {
    if (Ended()) return;
    if (ec) {
      std::string text = "tls handshake with " + target_.host_header + " failed: " + ec.message();
      if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        const long verify = SSL_get_verify_result(ws_.next_layer().native_handle());
        if (verify != X509_V_OK) {
          text += " (certificate: " + std::string(X509_verify_cert_error_string(verify)) + ")";
        }
      }
      return FailOpen(text);
    }
    DoUpgrade();
  }

  void DoUpgrade() {
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = websocket::stream_base::none();
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    ws_.read_message_max(options_.max_message_bytes);
    ws_.set_option(websocket::stream_base::decorator(
        [headers = options_.headers, protocols = options_.subprotocols](websocket::request_type& req) {
          bool replaced_host = false;
          bool replaced_agent = false;
          for (const auto& [name, value] : headers) {
            const std::string lower = LowerAscii(name);
            if (IsUpgradeField(lower)) continue;
            if (lower == "host" && !replaced_host) {
              req.set(beast::http::field::host, value);
              replaced_host = true;
            } else if (lower == "user-agent" && !replaced_agent) {
              req.set(beast::http::field::user_agent, value);
              replaced_agent = true;
            } else {
              req.insert(name, value);
            }
          }
          if (!protocols.empty()) {
            std::string offer;
            for (const auto& p : protocols) offer += (offer.empty() ? "" : ", ") + p;
            req.set(beast::http::field::sec_websocket_protocol, offer);
          }
        }));
    auto self = this->shared_from_this();
    ws_.async_handshake(response_, target_.host_header, target_.target,
                        [self](const ErrorCode& e) { self->OnUpgrade(e); });
  }

  void OnUpgrade(const ErrorCode& ec) {
    if (Ended()) return;
    if (ec) {
      if (response_.result_int() != 0 && response_.result() != beast::http::status::switching_protocols) {
        std::string status = std::to_string(response_.result_int());
        if (!response_.reason().empty()) status += " " + std::string(response_.reason());
        return FailOpen("the server refused the upgrade: " + status);
      }
      return FailOpen("websocket handshake failed: " + ec.message());
    }
    std::lock_guard lock(mu_);
    protocol_ = std::string(response_[beast::http::field::sec_websocket_protocol]);
    open_done_ = true;
    changed_.notify_all();
  }

  void DoRead() {
    if (Ended()) return;
    buffer_.clear();
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](const ErrorCode& e, size_t) { self->OnRead(e); });
  }

  void OnRead(const ErrorCode& ec) {
    if (ec) {
      End(ReadError(ec));
      return;
    }
    std::lock_guard lock(mu_);
    reading_ = false;
    if (ended_) return;
    read_result_ = WsMessage{.binary = ws_.got_binary(), .data = beast::buffers_to_string(buffer_.data())};
    buffer_.clear();
    changed_.notify_all();
  }

  Error ReadError(const ErrorCode& ec) {
    if (write_timed_out_) return WriteTimeoutError();
    if (ec == websocket::error::closed) {
      {
        std::lock_guard lock(mu_);
        if (closing_) return Error("connection closed");
      }
      const websocket::close_reason& why = ws_.reason();
      std::string text = "connection closed by the server: " + std::to_string(why.code);
      if (!why.reason.empty()) text += " " + std::string(why.reason.c_str());
      return Error(text);
    }
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
      return Error("message larger than the limit of " + std::to_string(options_.max_message_bytes) + " bytes");
    }
    {
      std::lock_guard lock(mu_);
      if (closing_) return Error("connection closed");
    }
    return Error("websocket read: " + ec.message());
  }

  Error WriteTimeoutError() const {
    return Error("write did not finish within " + DurationText(options_.write_timeout) +
                 ": the server is not reading");
  }

  void DoWrite() {
    bool close_now = false;
    {
      std::lock_guard lock(mu_);
      if (ended_) {
        writing_ = false;
        return;
      }
      if (out_.empty()) {
        writing_ = false;
        close_now = closing_ && !close_sent_;
        if (!close_now) return;
      } else {
        current_ = std::move(out_.front());
        out_.pop_front();
      }
    }
    if (close_now) return DoClose();
    const uint64_t seq = ++write_seq_;
    auto self = this->shared_from_this();
    if (options_.write_timeout.count() > 0) {
      write_timer_.expires_after(options_.write_timeout);
      write_timer_.async_wait([self, seq](const ErrorCode& e) { self->OnWriteTimer(e, seq); });
    }
    ws_.binary(current_.binary);
    ws_.async_write(asio::buffer(current_.data), [self, seq](const ErrorCode& e, size_t) {
      self->OnWrite(e, seq);
    });
  }

  void OnWrite(const ErrorCode& ec, uint64_t /*seq*/) {
    write_timer_.cancel();
    ++write_seq_;  // a timer that fired meanwhile finds itself stale
    current_ = {};
    if (ec) {
      if (write_timed_out_) return End(WriteTimeoutError());
      std::unique_lock lock(mu_);
      const bool closing = closing_;
      lock.unlock();
      return End(Error(closing ? "connection closed" : "websocket write: " + ec.message()));
    }
    DoWrite();
  }

  void OnWriteTimer(const ErrorCode& ec, uint64_t seq) {
    if (ec || seq != write_seq_) return;
    write_timed_out_ = true;
    End(WriteTimeoutError());
  }

  void StartClose() {
    if (Ended()) return;
    auto self = this->shared_from_this();
    close_timer_.expires_after(kCloseWait);
    close_timer_.async_wait([self](const ErrorCode& e) {
      if (!e) self->End(Error("connection closed"));
    });
    bool idle = false;
    {
      std::lock_guard lock(mu_);
      idle = !writing_;
      if (idle) writing_ = true;  // the close frame takes the writer's place
    }
    if (idle) DoClose();
  }

  void DoClose() {
    if (close_sent_ || Ended()) return;
    close_sent_ = true;
    websocket::close_reason why;
    {
      std::lock_guard lock(mu_);
      why.code = close_code_;
      why.reason = close_reason_;
    }
    auto self = this->shared_from_this();
    ws_.async_close(why, [self](const ErrorCode&) { self->End(Error("connection closed")); });
  }

  // Ends the connection with `why` (the first reason stays) and lets go of
  // the socket; wakes every caller that waits.
  void End(Error why) {
    {
      std::lock_guard lock(mu_);
      if (!ended_) {
        ended_ = true;
        end_error_ = why;
        open_done_ = true;
      }
      reading_ = false;
      changed_.notify_all();
    }
    Shut();
  }

  void Shut() {
    if (shut_) return;
    shut_ = true;
    resolver_.cancel();
    write_timer_.cancel();
    close_timer_.cancel();
    ErrorCode ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  const WsOptions options_;
  const WsTarget target_;
  std::shared_ptr<asio::ssl::context> ssl_;  // outlives ws_
  Strand strand_;
  tcp::resolver resolver_;
  websocket::stream<Stream> ws_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  asio::steady_timer write_timer_;
  asio::steady_timer close_timer_;
  WsMessage current_;
  uint64_t write_seq_ = 0;
  bool write_timed_out_ = false;
  bool close_sent_ = false;
  bool shut_ = false;
};

// The caller's handle: when the last copy goes, a connection still open
// starts its closing handshake (bounded like Close) instead of waiting for
// the peer to end it.
template <class Conn>
std::shared_ptr<WsConnection> HandOut(std::shared_ptr<Conn> conn) {
  Conn* raw = conn.get();
  return std::shared_ptr<WsConnection>(raw, [keep = std::move(conn)](WsConnection*) mutable {
    keep->BeginClose(1000, {});
    keep.reset();
  });
}

}  // namespace

Result<std::shared_ptr<WsConnection>> WsConnection::Open(const Context& ctx, const WsOptions& options) {
  ZEVU_ASSIGN_OR_RETURN(WsTarget target, ParseWsTarget(options.url));
  ZEVU_ASSIGN_OR_RETURN(asio::io_context * io, LiveWsIo());
  auto strand = asio::make_strand(*io);
  if (!target.tls) {
    auto conn = std::make_shared<WsConn<beast::tcp_stream>>(options, std::move(target), nullptr, strand);
    ZEVU_RETURN_IF_ERROR(conn->Handshake(ctx));
    return HandOut(std::move(conn));
  }
  tls::ClientTLSConfig config;
  config.verification = options.verify_certificate ? tls::PeerVerification::kFull : tls::PeerVerification::kNone;
  config.trusted_roots = options.trusted_roots;
  auto native = tls::NewOpenSslContext(config, target.host);
  if (!native) return Fail(Wrap("websocket connect to " + options.url, native.error()));
  auto ssl = std::make_shared<asio::ssl::context>(native->release());
  auto conn = std::make_shared<WsConn<beast::ssl_stream<beast::tcp_stream>>>(options, std::move(target), ssl,
                                                                            strand, *ssl);
  ZEVU_RETURN_IF_ERROR(conn->Handshake(ctx));
  return HandOut(std::move(conn));
}

}  // namespace zevu::live
