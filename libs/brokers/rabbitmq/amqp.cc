// The AMQP 0-9-1 side of the family over rabbitmq-c. A connection lives
// inside one call on the calling thread: dialled, used for its one piece
// of work and closed before the call returns.
#include <amqp.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <openssl/ssl.h>
#include <sys/time.h>

#include <algorithm>

#include "libs/brokers/rabbitmq/client.h"

namespace zevu::rabbitmq {
namespace {

constexpr int kChannel = 1;
// How long the closing of a channel and a connection may wait for the
// broker's reply.
constexpr std::chrono::seconds kCloseLimit{5};

timeval Within(const Context& ctx, std::chrono::milliseconds cap) {
  auto limit = cap;
  if (auto left = ctx.Remaining()) {
    limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*left));
  }
  if (limit.count() <= 0) limit = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  return tv;
}

std::string Text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

amqp_bytes_t Bytes(const std::string& s) { return amqp_bytes_t{.len = s.size(), .bytes = const_cast<char*>(s.data())}; }

// The text of a failed reply: the library's, or the broker's code and text.
std::string ReplyText(const amqp_rpc_reply_t& r) {
  switch (r.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return "";
    case AMQP_RESPONSE_NONE:
      return "missing reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return amqp_error_string2(r.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      if (r.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_connection_close_t*>(r.reply.decoded);
        return "connection closed by the broker: " + std::to_string(m->reply_code) + " " + Text(m->reply_text);
      }
      if (r.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_channel_close_t*>(r.reply.decoded);
        return "channel closed by the broker: " + std::to_string(m->reply_code) + " " + Text(m->reply_text);
      }
      return "unexpected method from the broker: " + std::to_string(r.reply.id);
  }
  return "unknown reply";
}

class Connection {
 public:
  ~Connection() { Close(); }

  Status Dial(const Context& ctx, const ConnectionParams& p) {
    if (p.username.empty() && p.password.empty()) {
      return Fail("amqp dial: no user name and password are set for this broker");
    }
    if (p.scheme != "amqp" && p.scheme != "amqps") return Fail("amqp dial: unsupported scheme \"" + p.scheme + "\"");
    conn_ = amqp_new_connection();
    if (conn_ == nullptr) return Fail("amqp dial: out of memory");
    amqp_socket_t* sock = p.tls ? amqp_ssl_socket_new(conn_) : amqp_tcp_socket_new(conn_);
    if (sock == nullptr) return Fail("amqp dial: cannot make a socket");
    if (p.tls) {
      if (amqp_ssl_socket_set_ssl_versions(sock, AMQP_TLSv1_2, AMQP_TLSvLATEST) != AMQP_STATUS_OK) {
        return Fail("amqp dial: TLS 1.2 is not available");
      }
      // The system's trusted roots (OpenSSL's default places, which
      // SSL_CERT_FILE and SSL_CERT_DIR may name).
      auto* tls = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(sock));
      if (tls == nullptr || SSL_CTX_set_default_verify_paths(tls) != 1) {
        return Fail("amqp dial: cannot read the trusted root certificates");
      }
      // The chain is always checked; the user's setting turns off only the
      // check of the certificate's name.
      amqp_ssl_socket_set_verify_peer(sock, 1);
      amqp_ssl_socket_set_verify_hostname(sock, p.verify_hostname ? 1 : 0);
    }
    timeval tv = Within(ctx, kDialLimit);
    if (int st = amqp_socket_open_noblock(sock, p.host.c_str(), static_cast<int>(p.port), &tv); st != AMQP_STATUS_OK) {
      return Fail("amqp dial: " + p.host + ":" + std::to_string(p.port) + ": " + amqp_error_string2(st));
    }
    open_ = true;
    timeval hs = Within(ctx, kDialLimit);
    amqp_set_handshake_timeout(conn_, &hs);
    amqp_set_rpc_timeout(conn_, &hs);
    std::string_view vhost = p.vhost;
    if (vhost.starts_with('/')) vhost.remove_prefix(1);
    const std::string login_vhost = vhost.empty() ? "/" : std::string(vhost);
    amqp_rpc_reply_t r = amqp_login(conn_, login_vhost.c_str(), 0, 131072, p.heartbeat_seconds, AMQP_SASL_METHOD_PLAIN,
                                    p.username.c_str(), p.password.c_str());
    if (r.reply_type != AMQP_RESPONSE_NORMAL) {
      if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) open_ = false;  // the broker closed it
      return Fail("amqp dial: " + ReplyText(r));
    }
    logged_in_ = true;
    return {};
  }

  // Work after the dial may take as long as the caller's Context allows,
  // at most kDialLimit a reply.
  void SetReplyLimit(const Context& ctx) {
    timeval tv = Within(ctx, kDialLimit);
    amqp_set_rpc_timeout(conn_, &tv);
  }

  Status OpenChannel() {
    amqp_channel_open(conn_, kChannel);
    amqp_rpc_reply_t r = amqp_get_rpc_reply(conn_);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) return Failed("create channel", r);
    channel_ = true;
    return {};
  }

  // The outcome of the last synchronous method.
  Status Reply(std::string_view what) {
    amqp_rpc_reply_t r = amqp_get_rpc_reply(conn_);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) return Failed(what, r);
    return {};
  }

  amqp_connection_state_t get() const { return conn_; }

  void Close() {
    if (conn_ == nullptr) return;
    timeval tv{static_cast<time_t>(kCloseLimit.count()), 0};
    amqp_set_rpc_timeout(conn_, &tv);
    if (channel_) amqp_channel_close(conn_, kChannel, AMQP_REPLY_SUCCESS);
    if (logged_in_) amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn_);
    conn_ = nullptr;
    channel_ = logged_in_ = open_ = false;
  }

 private:
  Status Failed(std::string_view what, const amqp_rpc_reply_t& r) {
    // A channel or connection the broker closed must not be closed again.
    if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
      if (r.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        amqp_channel_close_ok_t ok{};
        amqp_send_method(conn_, kChannel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        channel_ = false;
      } else if (r.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        amqp_connection_close_ok_t ok{};
        amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        channel_ = logged_in_ = false;
      }
    } else if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
      channel_ = logged_in_ = false;  // the connection is not usable any more
    }
    return Fail(std::string(what) + ": " + ReplyText(r));
  }

  amqp_connection_state_t conn_ = nullptr;
  bool open_ = false;
  bool logged_in_ = false;
  bool channel_ = false;
};

class RabbitAmqp final : public Amqp {
 public:
  Status Check(const Context& ctx, const ConnectionParams& p) override {
    Connection c;
    return c.Dial(ctx, p);
  }

  Status ChangeBinding(const Context& ctx, const ConnectionParams& p, const BindingChange& ch) override {
    Connection c;
    if (Status st = c.Dial(ctx, p); !st) return Fail(Wrap("create connection", st.error()));
    c.SetReplyLimit(ctx);
    ZEVU_RETURN_IF_ERROR(c.OpenChannel());
    const amqp_bytes_t dest = Bytes(ch.destination), src = Bytes(ch.source), key = Bytes(ch.routing_key);
    if (ch.exchange_to_exchange) {
      if (ch.bind) {
        amqp_exchange_bind(c.get(), kChannel, dest, src, key, amqp_empty_table);
      } else {
        amqp_exchange_unbind(c.get(), kChannel, dest, src, key, amqp_empty_table);
      }
    } else if (ch.bind) {
      amqp_queue_bind(c.get(), kChannel, dest, src, key, amqp_empty_table);
    } else {
      amqp_queue_unbind(c.get(), kChannel, dest, src, key, amqp_empty_table);
    }
    return c.Reply(ch.bind ? "bind" : "unbind");
  }

  Status WithDemoConsumer(const Context& ctx, const ConnectionParams& p, const std::string& tag,
                          const std::function<void()>& while_attached) override {
    Connection c;
    ZEVU_RETURN_IF_ERROR(c.Dial(ctx, p));
    c.SetReplyLimit(ctx);
    ZEVU_RETURN_IF_ERROR(c.OpenChannel());
    amqp_queue_declare_ok_t* ok =
        amqp_queue_declare(c.get(), kChannel, amqp_empty_bytes, /*passive=*/0,
                           /*durable=*/0, /*exclusive=*/1, /*auto_delete=*/1, amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("declare queue"));
    if (ok == nullptr) return Fail("declare queue: no reply");
    const std::string queue = Text(ok->queue);
    amqp_basic_consume(c.get(), kChannel, Bytes(queue), Bytes(tag), /*no_local=*/0, /*no_ack=*/0, /*exclusive=*/1,
                       amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("consume"));
    while_attached();
    return {};
  }
};

}  // namespace

std::shared_ptr<Amqp> NewRabbitAmqp() { return std::make_shared<RabbitAmqp>(); }

}  // namespace zevu::rabbitmq
