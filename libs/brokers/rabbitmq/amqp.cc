// The AMQP 0-9-1 side of the family over rabbitmq-c. A connection lives
// inside one call on the calling thread: dialled, used for its one piece
// of work and closed before the call returns. A publisher's and a queue
// consumer's connection live inside that object instead, used by one
// thread at a time.
#include <amqp.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "libs/brokers/rabbitmq/client.h"
#include "libs/common/json/types.h"

namespace zevu::rabbitmq {
namespace {

// Channel number for all work on a connection. It cannot be 0, which the protocol keeps for
// connection-level methods, as the connection close-ok replies below show.
constexpr int kChannel = 1;
// How long the closing of a channel and a connection may wait for the
// broker's reply.
constexpr std::chrono::seconds kCloseLimit{5};

// The shorter of `cap` and the time left in `ctx`, as the timeval rabbitmq-c takes. With a cap of
// 30 s and 1500 ms left it gives tv_sec 1 and tv_usec 500000; a context without a deadline gives
// the cap.
timeval Within(const Context& ctx, std::chrono::milliseconds cap) {
  auto limit = cap;
  if (auto left = ctx.Remaining()) {
    limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(*left));
  }
  // A time already past, or under a millisecond, which the cast truncates to 0, becomes 1 ms: a
  // zero timeval would mean a poll and a negative one is not valid.
  if (limit.count() <= 0) limit = std::chrono::milliseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  return tv;
}

// Copies the bytes, so the result outlives the library's buffers that decoded methods point into.
std::string Text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

// Points into `s` without copying: `s` must stay alive and unchanged until the library call that
// takes the result has returned. The const_cast is there only because the C struct has no const
// pointer.
amqp_bytes_t Bytes(const std::string& s) { return amqp_bytes_t{.len = s.size(), .bytes = const_cast<char*>(s.data())}; }

// The text of a failed reply: the library's, or the broker's code and text.
std::string ReplyText(const amqp_rpc_reply_t& r) {
  // Each kind of reply fills different fields, so library_error and reply are read only under
  // their own case.
  switch (r.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return "";
    case AMQP_RESPONSE_NONE:
      return "missing reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return amqp_error_string2(r.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      // The type behind `decoded` follows from the method id, so the id has to be tested before
      // the cast. A refused method then reads, for example, "channel closed by the broker: 404
      // NOT_FOUND ...".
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

// Owns one rabbitmq-c connection with at most one channel. Dial comes first, then OpenChannel,
// then methods sent through get() with their outcome read by Reply. The flags record what the
// broker still holds open, and Close sends a closing handshake only for those parts.
class Connection {
 public:
  // Lets callers return early at any point after Dial. It does nothing after an explicit Close;
  // otherwise each closing step may wait up to kCloseLimit.
  ~Connection() { (void)Close(); }

  // Connects, then logs in, with every wait bounded by `ctx` and kDialLimit. Call it once per
  // object, since it overwrites conn_. On failure conn_ may be left set: Close or the destructor
  // frees it, without a closing handshake because logged_in_ is still false.
  Status Dial(const Context& ctx, const ConnectionParams& p) {
    // Refused only when both are empty; a user name with an empty password is left for the broker
    // to judge.
    if (p.username.empty() && p.password.empty()) {
      return Fail("amqp dial: no user name and password are set for this broker");
    }
    // The scheme is only checked here; p.tls decides which kind of socket is made.
    if (p.scheme != "amqp" && p.scheme != "amqps") return Fail("amqp dial: unsupported scheme \"" + p.scheme + "\"");
    conn_ = amqp_new_connection();
    if (conn_ == nullptr) return Fail("amqp dial: out of memory");
    // The socket belongs to conn_ and goes with it in amqp_destroy_connection, so no failure path
    // below frees it.
    amqp_socket_t* sock = p.tls ? amqp_ssl_socket_new(conn_) : amqp_tcp_socket_new(conn_);
    if (sock == nullptr) return Fail("amqp dial: cannot make a socket");
    if (p.tls) {
      // TLS settings have to be in place before the socket is opened, because the open performs
      // the TLS handshake.
      if (amqp_ssl_socket_set_ssl_versions(sock, AMQP_TLSv1_2, AMQP_TLSvLATEST) != AMQP_STATUS_OK) {
        return Fail("amqp dial: TLS 1.2 is not available");
      }
      // The system's trusted roots (OpenSSL's default places, which
      // SSL_CERT_FILE and SSL_CERT_DIR may name).
      auto* tls = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(sock));
      // OpenSSL reports success as 1 here, unlike the rabbitmq-c calls around it, which return
      // AMQP_STATUS_OK.
      if (tls == nullptr || SSL_CTX_set_default_verify_paths(tls) != 1) {
        return Fail("amqp dial: cannot read the trusted root certificates");
      }
      // The chain is always checked; the user's setting turns off only the
      // check of the certificate's name.
      amqp_ssl_socket_set_verify_peer(sock, 1);
      amqp_ssl_socket_set_verify_hostname(sock, p.verify_hostname ? 1 : 0);
    }
    // Until the socket is open there is no descriptor for CutOnEnd to shut down, so this timeout
    // alone bounds the connecting.
    timeval tv = Within(ctx, kDialLimit);
    if (int st = amqp_socket_open_noblock(sock, p.host.c_str(), static_cast<int>(p.port), &tv); st != AMQP_STATUS_OK) {
      return Fail("amqp dial: " + p.host + ":" + std::to_string(p.port) + ": " + amqp_error_string2(st));
    }
    open_ = true;
    auto cut = CutOnEnd(ctx);
    // Worked out again because connecting used up part of the time: with 5 s left before it and 3
    // s spent on it, the login gets at most 2 s.
    timeval hs = Within(ctx, kDialLimit);
    amqp_set_handshake_timeout(conn_, &hs);
    amqp_set_rpc_timeout(conn_, &hs);
    // Exactly one leading slash is dropped, as the path of a URL carries it: "/orders" gives
    // "orders", "//a" gives "/a", and both "" and "/" give the default virtual host "/".
    std::string_view vhost = p.vhost;
    if (vhost.starts_with('/')) vhost.remove_prefix(1);
    const std::string login_vhost = vhost.empty() ? "/" : std::string(vhost);
    // 0 sets no channel limit from this side and 131072 is the largest frame in bytes. The
    // heartbeat is a proposal; the value agreed with the broker is read back by the publisher.
    amqp_rpc_reply_t r = amqp_login(conn_, login_vhost.c_str(), 0, 131072, p.heartbeat_seconds, AMQP_SASL_METHOD_PLAIN,
                                    p.username.c_str(), p.password.c_str());
    if (r.reply_type != AMQP_RESPONSE_NORMAL) {
      if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) open_ = false;  // the broker closed it
      return Fail("amqp dial: " + ReplyText(r));
    }
    // Set only after a complete login, so that Close never starts a closing handshake with a
    // broker that did not accept one.
    logged_in_ = true;
    return {};
  }

  // Until the registration goes, the end of `ctx` shuts the socket down,
  // which ends at once whatever the library waits for on it (a broker that
  // does not answer holds no caller past its stop). Released before the
  // connection, and so the socket, goes.
  [[nodiscard]] Context::Registration CutOnEnd(const Context& ctx) {
    // Without a connection or an open socket there is nothing to cut, and an empty registration is
    // returned.
    const int fd = conn_ != nullptr ? amqp_get_sockfd(conn_) : -1;
    if (fd < 0) return {};
    // The socket is shut down, not closed: closing would free the descriptor number for reuse
    // while the library still holds it. Only the number is captured, so the registration must be
    // gone before conn_ is destroyed.
    return ctx.OnDone([fd] { ::shutdown(fd, SHUT_RDWR); });
  }

  // Work after the dial may take as long as the caller's Context allows,
  // at most kDialLimit a reply.
  void SetReplyLimit(const Context& ctx) {
    // Replaces the limit Dial set for the login. It is computed once, at this call, and then
    // applies to each reply separately, not to their sum.
    timeval tv = Within(ctx, kDialLimit);
    amqp_set_rpc_timeout(conn_, &tv);
  }

  Status OpenChannel() {
    // The return value is not needed: the outcome, good or bad, is fetched through
    // amqp_get_rpc_reply on the next line.
    amqp_channel_open(conn_, kChannel);
    amqp_rpc_reply_t r = amqp_get_rpc_reply(conn_);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) return Failed("create channel", r);
    // Stays false when the open failed, so Close does not try to close a channel that never
    // existed.
    channel_ = true;
    return {};
  }

  // The outcome of the last synchronous method.
  Status Reply(std::string_view what) {
    // Has to be read before another synchronous method is sent on this connection, since the
    // library keeps only the latest outcome.
    amqp_rpc_reply_t r = amqp_get_rpc_reply(conn_);
    if (r.reply_type != AMQP_RESPONSE_NORMAL) return Failed(what, r);
    return {};
  }

  // Lends the handle for direct library calls; ownership stays here. Null before Dial and after
  // Close.
  amqp_connection_state_t get() const { return conn_; }

  // Closes the channel and the connection, each step waiting for the
  // broker at most kCloseLimit and until `within` ends (then the
  // connection is dropped as it stands); the outcome of closing the
  // connection (nothing to close is a success).
  Status Close(const Context& within = Context::Background()) {
    // Makes Close repeatable: a second call, or the destructor after an explicit Close, ends here
    // with success.
    if (conn_ == nullptr) return {};
    Status st;
    {
      // The inner block ends this registration before amqp_destroy_connection closes the socket.
      // Otherwise a late end of `within` could shut down a descriptor number already given to
      // something else.
      auto cut = CutOnEnd(within);
      timeval tv = Within(within, kCloseLimit);
      amqp_set_rpc_timeout(conn_, &tv);
      // Best effort: the outcome is dropped, as closing the connection takes the channel with it.
      if (channel_ && !within.Done()) amqp_channel_close(conn_, kChannel, AMQP_REPLY_SUCCESS);
      // Done is asked again because closing the channel may have used up the time. After Broken,
      // or a close by the broker, logged_in_ is false, the handshake is skipped and the result is
      // success.
      if (logged_in_ && !within.Done()) {
        amqp_rpc_reply_t r = amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
        if (r.reply_type != AMQP_RESPONSE_NORMAL) st = Fail("close connection: " + ReplyText(r));
      }
    }
    // Runs whatever the handshake gave, so memory and socket are released even when an error is
    // returned.
    amqp_destroy_connection(conn_);
    conn_ = nullptr;
    channel_ = logged_in_ = open_ = false;
    return st;
  }

  // The state as last recorded, without asking the broker: a close still unread on the socket does
  // not show here.
  bool channel_open() const { return channel_; }
  bool usable() const { return conn_ != nullptr && logged_in_; }

  // The broker closed the channel or the connection (its method came as
  // an unexpected frame): answered, and marked so nothing closes it again.
  void ClosedByBroker(const amqp_frame_t& f) {
    // NextDelivery also passes a consumer cancellation here. It matches neither branch and changes
    // nothing, since the channel outlives its consumer.
    if (f.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD) {
      amqp_channel_close_ok_t ok{};
      amqp_send_method(conn_, kChannel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
      // logged_in_ stays true: the connection survives the loss of its channel and Close still
      // ends it in order.
      channel_ = false;
    } else if (f.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD) {
      amqp_connection_close_ok_t ok{};
      // Connection-level methods travel on channel 0. Both flags are cleared because no channel
      // outlives its connection.
      amqp_send_method(conn_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
      channel_ = logged_in_ = false;
    }
  }
  // The socket failed: nothing more can be sent on it.
  void Broken() { channel_ = logged_in_ = false; }

 private:
  // The common error path of OpenChannel and Reply: it brings the flags in line with what the
  // failure did to the connection, then builds the message. Every failure of a synchronous method
  // should pass through it, or Close would act on stale flags.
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
      // A reply that timed out comes here too. Its late arrival could be taken for the answer to
      // the next method, so the connection is given up.
      channel_ = logged_in_ = false;  // the connection is not usable any more
    }
    return Fail(std::string(what) + ": " + ReplyText(r));
  }

  // Owned; non-null from Dial until Close.
  amqp_connection_state_t conn_ = nullptr;
  bool open_ = false;
  // The login completed and neither side has ended the connection since.
  bool logged_in_ = false;
  // The channel is open as far as is known. It is cleared together with logged_in_ whenever the
  // connection is lost.
  bool channel_ = false;
};

// Keeps no state: every call dials its own connection and the local Connection closes it on each
// way out.
class RabbitAmqp final : public Amqp {
 public:
  // A complete login is the whole test; no channel is opened. The result is that of Dial, whatever
  // happens while the connection is closed.
  Status Check(const Context& ctx, const ConnectionParams& p) override {
    Connection c;
    return c.Dial(ctx, p);
  }

  // Adds or removes one binding. BindingChange selects among four methods: the destination is an
  // exchange or a queue, and the binding is made or taken away; the source is an exchange in all
  // four.
  Status ChangeBinding(const Context& ctx, const ConnectionParams& p, const BindingChange& ch) override {
    Connection c;
    if (Status st = c.Dial(ctx, p); !st) return Fail(Wrap("create connection", st.error()));
    c.SetReplyLimit(ctx);
    ZEVU_RETURN_IF_ERROR(c.OpenChannel());
    // These point into `ch`, which the caller keeps alive for the whole call.
    const amqp_bytes_t dest = Bytes(ch.destination), src = Bytes(ch.source), key = Bytes(ch.routing_key);
    if (ch.exchange_to_exchange) {
      if (ch.bind) {
        amqp_exchange_bind(c.get(), kChannel, dest, src, key, amqp_empty_table);
      } else {
        amqp_exchange_unbind(c.get(), kChannel, dest, src, key, amqp_empty_table);
      }
    } else if (ch.bind) {
      // For queues the destination takes the place of the queue name. No arguments are given in
      // any of the four calls, and arguments are part of what identifies a binding, so only
      // bindings without arguments are meant.
      amqp_queue_bind(c.get(), kChannel, dest, src, key, amqp_empty_table);
    } else {
      amqp_queue_unbind(c.get(), kChannel, dest, src, key, amqp_empty_table);
    }
    // One read serves all four branches, as each of them sent exactly one synchronous method.
    return c.Reply(ch.bind ? "bind" : "unbind");
  }

  // Attaches a consumer to a temporary queue and runs `while_attached` on this thread while it is
  // there. Deliveries are never read. Returning closes the connection, which detaches the consumer
  // and removes the queue.
  Status WithDemoConsumer(const Context& ctx, const ConnectionParams& p, const std::string& tag,
                          const std::function<void()>& while_attached) override {
    Connection c;
    ZEVU_RETURN_IF_ERROR(c.Dial(ctx, p));
    c.SetReplyLimit(ctx);
    ZEVU_RETURN_IF_ERROR(c.OpenChannel());
    // The empty name asks the broker to make one up, returned in `ok`. Exclusive and auto-delete
    // tie the queue to this connection, so nothing has to be deleted afterwards.
    amqp_queue_declare_ok_t* ok =
        amqp_queue_declare(c.get(), kChannel, amqp_empty_bytes, /*passive=*/0,
                           /*durable=*/0, /*exclusive=*/1, /*auto_delete=*/1, amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("declare queue"));
    if (ok == nullptr) return Fail("declare queue: no reply");
    // Copied because `ok` points into library memory that later calls may reuse.
    const std::string queue = Text(ok->queue);
    amqp_basic_consume(c.get(), kChannel, Bytes(queue), Bytes(tag), /*no_local=*/0, /*no_ack=*/0, /*exclusive=*/1,
                       amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("consume"));
    // Called only after the broker confirmed the consumer, so the callback can count on its being
    // visible there.
    while_attached();
    return {};
  }
};

// ---- messages ----

constexpr int kMaxHeaderDepth = 16;
// How long a publish waits for the broker's confirmation at most.
constexpr std::chrono::seconds kConfirmLimit{30};

// Two lowercase digits a byte, the high half first: the byte 0x3f gives "3f".
std::string Hex(const void* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

json::Any FieldToJson(const amqp_field_value_t& v, int depth);

// Recurses with FieldToJson, each entry one level deeper than the table that holds it. An empty
// table gives an empty object.
json::Any TableToJson(const amqp_table_t& t, int depth) {
  json::Any::Object o;
  for (int i = 0; i < t.num_entries; ++i)
    o.emplace_back(Text(t.entries[i].key), FieldToJson(t.entries[i].value, depth + 1));
  return json::Any::MakeObject(std::move(o));
}

// Turns a header value of any kind into JSON. Integers up to 64 bits signed stay integers; kinds
// without a JSON counterpart become text or a floating number.
json::Any FieldToJson(const amqp_field_value_t& v, int depth) {
  // Bounds the recursion on nested input from the wire. FromAmqp starts at 1, so levels 1 to 16
  // are shown and anything at level 17 becomes null.
  if (depth > kMaxHeaderDepth) return json::Any();
  switch (v.kind) {
    case AMQP_FIELD_KIND_BOOLEAN:
      return json::Any(v.value.boolean != 0);
    case AMQP_FIELD_KIND_I8:
      return json::Any(static_cast<int64_t>(v.value.i8));
    case AMQP_FIELD_KIND_U8:
      return json::Any(static_cast<int64_t>(v.value.u8));
    case AMQP_FIELD_KIND_I16:
      return json::Any(static_cast<int64_t>(v.value.i16));
    case AMQP_FIELD_KIND_U16:
      return json::Any(static_cast<int64_t>(v.value.u16));
    case AMQP_FIELD_KIND_I32:
      return json::Any(static_cast<int64_t>(v.value.i32));
    case AMQP_FIELD_KIND_U32:
      return json::Any(static_cast<int64_t>(v.value.u32));
    case AMQP_FIELD_KIND_I64:
      return json::Any(v.value.i64);
    case AMQP_FIELD_KIND_U64:
      // Goes through double because the upper half of the range does not fit int64_t. Above 2^53
      // neighbouring values merge: 9007199254740993 is shown as 9007199254740992.
      return json::Any(static_cast<double>(v.value.u64));
    case AMQP_FIELD_KIND_F32:
      return json::Any(static_cast<double>(v.value.f32));
    case AMQP_FIELD_KIND_F64:
      return json::Any(v.value.f64);
    case AMQP_FIELD_KIND_DECIMAL: {
      // The stored integer is scaled down by its number of decimals: the value 12345 with 2
      // decimals gives 123.45.
      double d = static_cast<double>(v.value.decimal.value);
      for (uint8_t i = 0; i < v.value.decimal.decimals; ++i) d /= 10;
      return json::Any(d);
    }
    case AMQP_FIELD_KIND_UTF8:
      return json::Any(Text(v.value.bytes));
    case AMQP_FIELD_KIND_BYTES:
      // Raw bytes need not be valid text, so they are shown as Base64; the UTF8 kind above goes
      // through unchanged.
      return json::Any(
          json::Base64Encode(std::string_view(static_cast<const char*>(v.value.bytes.bytes), v.value.bytes.len)));
    case AMQP_FIELD_KIND_TIMESTAMP: {
      // A time up to the year 2262 (the nanosecond clock's end); the
      // number beyond.
      if (v.value.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1'000'000'000)) {
        // Past 9223372036 s the conversion to nanoseconds below would overflow int64_t.
        return json::Any(static_cast<double>(v.value.u64));
      }
      const json::Time t = json::Time::FromSys(
          std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(static_cast<int64_t>(v.value.u64))));
      auto text = t.Format();
      return text ? json::Any(*text) : json::Any(static_cast<double>(v.value.u64));
    }
    case AMQP_FIELD_KIND_TABLE:
      // The depth is passed on unchanged because TableToJson adds the level itself; the array case
      // below adds it here.
      return TableToJson(v.value.table, depth);
    case AMQP_FIELD_KIND_ARRAY: {
      json::Any::Array a;
      for (int i = 0; i < v.value.array.num_entries; ++i) a.push_back(FieldToJson(v.value.array.entries[i], depth + 1));
      return json::Any(std::move(a));
    }
    case AMQP_FIELD_KIND_VOID:
      return json::Any();
    default:
      // A kind not known here is shown as the first eight bytes of the value union, in memory
      // order.
      return json::Any("0x" + Hex(&v.value, 8));
  }
}

// Copies the properties out of the library's memory. The flag bits say which fields the sender
// set; a field without its flag is not read and keeps the default of BasicProperties.
BasicProperties FromAmqp(const amqp_basic_properties_t& p) {
  BasicProperties out;
  auto text = [&](amqp_flags_t flag, const amqp_bytes_t& b, std::string& to) {
    if ((p._flags & flag) != 0) to = Text(b);
  };
  text(AMQP_BASIC_CONTENT_TYPE_FLAG, p.content_type, out.content_type);
  text(AMQP_BASIC_CONTENT_ENCODING_FLAG, p.content_encoding, out.content_encoding);
  text(AMQP_BASIC_CORRELATION_ID_FLAG, p.correlation_id, out.correlation_id);
  text(AMQP_BASIC_REPLY_TO_FLAG, p.reply_to, out.reply_to);
  text(AMQP_BASIC_EXPIRATION_FLAG, p.expiration, out.expiration);
  text(AMQP_BASIC_MESSAGE_ID_FLAG, p.message_id, out.message_id);
  text(AMQP_BASIC_TYPE_FLAG, p.type, out.type);
  text(AMQP_BASIC_USER_ID_FLAG, p.user_id, out.user_id);
  text(AMQP_BASIC_APP_ID_FLAG, p.app_id, out.app_id);
  if ((p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) != 0) out.delivery_mode = p.delivery_mode;
  if ((p._flags & AMQP_BASIC_PRIORITY_FLAG) != 0) out.priority = p.priority;
  if ((p._flags & AMQP_BASIC_TIMESTAMP_FLAG) != 0) out.timestamp = static_cast<int64_t>(p.timestamp);
  if ((p._flags & AMQP_BASIC_HEADERS_FLAG) != 0) {
    for (int i = 0; i < p.headers.num_entries; ++i) {
      out.headers.emplace_back(Text(p.headers.entries[i].key), FieldToJson(p.headers.entries[i].value, 1));
    }
  }
  return out;
}

// A full copy, body included, so the caller can destroy the envelope straight afterwards.
Delivery FromEnvelope(const amqp_envelope_t& e) {
  Delivery d;
  d.delivery_tag = e.delivery_tag;
  d.exchange = Text(e.exchange);
  d.routing_key = Text(e.routing_key);
  d.redelivered = e.redelivered != 0;
  d.properties = FromAmqp(e.message.properties);
  d.body = Text(e.message.body);
  return d;
}

// The rabbitmq-c form of `p`, pointing into `p` and `entries` (which must
// outlive the publish).
amqp_basic_properties_t ToAmqp(const BasicProperties& p, std::vector<amqp_table_entry_t>& entries,
                               std::vector<std::string>& texts) {
  amqp_basic_properties_t out{};
  auto text = [&](amqp_flags_t flag, const std::string& from, amqp_bytes_t& to) {
    // An empty text means not set: its flag stays clear and the field is not sent.
    if (from.empty()) return;
    out._flags |= flag;
    to = Bytes(from);
  };
  text(AMQP_BASIC_CONTENT_TYPE_FLAG, p.content_type, out.content_type);
  text(AMQP_BASIC_CONTENT_ENCODING_FLAG, p.content_encoding, out.content_encoding);
  text(AMQP_BASIC_CORRELATION_ID_FLAG, p.correlation_id, out.correlation_id);
  text(AMQP_BASIC_REPLY_TO_FLAG, p.reply_to, out.reply_to);
  text(AMQP_BASIC_EXPIRATION_FLAG, p.expiration, out.expiration);
  text(AMQP_BASIC_MESSAGE_ID_FLAG, p.message_id, out.message_id);
  text(AMQP_BASIC_TYPE_FLAG, p.type, out.type);
  text(AMQP_BASIC_USER_ID_FLAG, p.user_id, out.user_id);
  text(AMQP_BASIC_APP_ID_FLAG, p.app_id, out.app_id);
  // Zero likewise counts as not set, here and for the priority. The timestamp is optional instead,
  // so a time of 0 is sent.
  if (p.delivery_mode != 0) {
    out._flags |= AMQP_BASIC_DELIVERY_MODE_FLAG;
    out.delivery_mode = p.delivery_mode;
  }
  if (p.priority != 0) {
    out._flags |= AMQP_BASIC_PRIORITY_FLAG;
    out.priority = p.priority;
  }
  if (p.timestamp) {
    out._flags |= AMQP_BASIC_TIMESTAMP_FLAG;
    out.timestamp = static_cast<uint64_t>(*p.timestamp);
  }
  // This reserve is needed for correctness: each entry points into a string held in `texts`, and a
  // growing vector would move short strings along with their characters, leaving the earlier
  // entries dangling.
  texts.reserve(p.headers.size());
  entries.reserve(p.headers.size());
  for (const auto& [name, value] : p.headers) {
    // Header values go out as text. One that is not a string keeps its name and gets an empty
    // text.
    texts.push_back(value.kind() == json::Any::Kind::kString ? value.as_string() : std::string());
    amqp_table_entry_t e{};
    e.key = Bytes(name);
    e.value.kind = AMQP_FIELD_KIND_UTF8;
    e.value.value.bytes = Bytes(texts.back());
    entries.push_back(e);
  }
  // Set even without headers, which sends an empty table.
  out._flags |= AMQP_BASIC_HEADERS_FLAG;
  out.headers.num_entries = static_cast<int>(entries.size());
  out.headers.entries = entries.empty() ? nullptr : entries.data();
  return out;
}

// The counterpart of ReplyText for a method that arrived unasked, as a frame. It reads f's decoded
// data, so callers build the text before they answer the frame.
std::string MethodText(const amqp_frame_t& f) {
  if (f.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD) {
    const auto* m = static_cast<const amqp_channel_close_t*>(f.payload.method.decoded);
    return "channel closed by the broker: " + std::to_string(m->reply_code) + " " + Text(m->reply_text);
  }
  if (f.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD) {
    const auto* m = static_cast<const amqp_connection_close_t*>(f.payload.method.decoded);
    return "connection closed by the broker: " + std::to_string(m->reply_code) + " " + Text(m->reply_text);
  }
  if (f.payload.method.id == AMQP_BASIC_CANCEL_METHOD) return "the broker cancelled the consumer";
  return "unexpected method from the broker: " + std::to_string(f.payload.method.id);
}

// Whether the frame ends the deliveries: the channel or connection closed, or the consumer
// cancelled. The frame type is tested first because the payload is a union and holds a method only
// in method frames.
bool Ends(const amqp_frame_t& f) {
  return f.frame_type == AMQP_FRAME_METHOD &&
         (f.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD || f.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD ||
          f.payload.method.id == AMQP_BASIC_CANCEL_METHOD);
}

// Publishes with broker confirmations over one connection kept between calls and dialled when
// first needed. One publish is in flight at a time: Publish sends, AwaitConfirm reads frames until
// that message is settled, and any doubtful outcome marks the connection so that the next Publish
// dials again.
class RabbitPublisher final : public Publisher {
 public:
  explicit RabbitPublisher(ConnectionParams p) : params_(std::move(p)) {}

  Status Publish(const Context& ctx, const Publishing& m) override {
    // Idle time runs from the start of the previous publish. With a heartbeat of 60 s, a publish
    // 30 s later reuses the connection and one 61 s later replaces it.
    const auto now = std::chrono::steady_clock::now();
    // An idle connection may have been dropped by the broker for missed
    // heartbeats (nobody answers them between publishes): dial afresh.
    if (conn_ &&
        (!conn_->usable() || !conn_->channel_open() || now - last_ > std::chrono::seconds(std::max(1, heartbeat_)))) {
      (void)conn_->Close(ctx);
      conn_.reset();
    }
    if (!conn_) ZEVU_RETURN_IF_ERROR(Open(ctx));
    last_ = now;
    Connection& c = *conn_;
    // The caller's end cuts the wait for the confirmation short (the
    // connection is not used again then).
    auto cut = c.CutOnEnd(ctx);
    // `props` points into both vectors, so they are declared here to outlive the
    // amqp_basic_publish call.
    std::vector<amqp_table_entry_t> entries;
    std::vector<std::string> texts;
    const amqp_basic_properties_t props = ToAmqp(m.properties, entries, texts);
    // The mandatory flag makes the broker send an unroutable message back instead of dropping it
    // silently; AwaitConfirm relies on that to report it.
    const int rc = amqp_basic_publish(c.get(), kChannel, Bytes(m.exchange), Bytes(m.routing_key), /*mandatory=*/1,
                                      /*immediate=*/0, &props, Bytes(m.body));
    if (rc != AMQP_STATUS_OK) {
      // A failed send may have left part of a frame on the wire, so nothing more can follow it on
      // this connection.
      c.Broken();
      return Fail(std::string("publish: ") + amqp_error_string2(rc));
    }
    // The broker numbers the publishes of a confirming channel from 1. Counting only those sent
    // keeps sequence_ equal to the tag it will confirm.
    ++sequence_;
    return AwaitConfirm(ctx, c);
  }

 private:
  // Builds the connection in a local and stores it in conn_ only when channel and confirm mode are
  // ready. A failure on the way closes the local and leaves conn_ empty.
  Status Open(const Context& ctx) {
    auto c = std::make_unique<Connection>();
    if (Status st = c->Dial(ctx, params_); !st) return Fail(Wrap("create connection", st.error()));
    c->SetReplyLimit(ctx);
    auto cut = c->CutOnEnd(ctx);
    ZEVU_RETURN_IF_ERROR(c->OpenChannel());
    amqp_confirm_select(c->get(), kChannel);
    ZEVU_RETURN_IF_ERROR(c->Reply("create channel: confirm mode"));
    // The interval agreed at login, which may differ from the one proposed. With heartbeats off it
    // is 0, and 60 s serves as the idle limit instead.
    heartbeat_ = amqp_get_heartbeat(c->get());
    if (heartbeat_ <= 0) heartbeat_ = 60;
    // The broker's count starts anew with each channel.
    sequence_ = 0;
    conn_ = std::move(c);
    return {};
  }

  // Reads frames until the latest publish is acknowledged, refused or cut off by a close. Every
  // error from reading a frame marks the connection broken, so a late confirmation cannot be taken
  // for that of a later message.
  Status AwaitConfirm(const Context& ctx, Connection& c) {
    // Set when the message came back. The broker sends the return before the acknowledgement, so
    // it has to be remembered until then.
    std::optional<std::string> returned;
    for (;;) {
      amqp_frame_t f{};
      // The nearer of the two limits: with 12 s left in `ctx` the wait is 12 s, not 30.
      timeval tv = Within(ctx, kConfirmLimit);
      const int rc = amqp_simple_wait_frame_noblock(c.get(), &f, &tv);
      if (rc != AMQP_STATUS_OK) {
        c.Broken();  // the publish's fate is unknown: never reuse this connection
        if (rc == AMQP_STATUS_TIMEOUT) {
          // A timeout has two causes; when the context has ended, its own error is reported rather
          // than the broker's silence.
          if (ctx.Done()) return Fail(*ctx.Err());
          return Fail("publish: no confirmation from the broker within " + std::to_string(kConfirmLimit.count()) +
                      " s");
        }
        return Fail(std::string("publish: ") + amqp_error_string2(rc));
      }
      // Confirmations, returns and closes are all method frames; other frames say nothing about
      // this message.
      if (f.frame_type != AMQP_FRAME_METHOD) continue;
      switch (f.payload.method.id) {
        case AMQP_BASIC_RETURN_METHOD: {
          const auto* r = static_cast<const amqp_basic_return_t*>(f.payload.method.decoded);
          // Copied before amqp_read_message below, which reads further frames.
          returned = std::to_string(r->reply_code) + " " + Text(r->reply_text);
          amqp_message_t msg{};
          // The returned message's header and body follow the method on the wire and are read off
          // here. The content is dropped, as the caller still has it.
          amqp_rpc_reply_t rr = amqp_read_message(c.get(), f.channel, &msg, 0);
          if (rr.reply_type == AMQP_RESPONSE_NORMAL) amqp_destroy_message(&msg);
          break;
        }
        case AMQP_BASIC_ACK_METHOD: {
          const auto* a = static_cast<const amqp_basic_ack_t*>(f.payload.method.decoded);
          if (a->delivery_tag < sequence_) break;  // an earlier publish's
          // The broker acknowledges an unroutable message too, so an acknowledgement alone does
          // not mean that a queue got it.
          if (returned) return Fail("publish: the message was not routed to any queue (" + *returned + ")");
          return {};
        }
        case AMQP_BASIC_NACK_METHOD: {
          const auto* n = static_cast<const amqp_basic_nack_t*>(f.payload.method.decoded);
          // As for acknowledgements, a tag below sequence_ concerns an earlier message and the
          // wait goes on.
          if (n->delivery_tag < sequence_) break;
          return Fail("publish: the broker did not take the message (negative confirmation)");
        }
        case AMQP_CHANNEL_CLOSE_METHOD:
        case AMQP_CONNECTION_CLOSE_METHOD: {
          // The text comes first, from the frame's decoded data; ClosedByBroker then answers and
          // clears the flags, so the next Publish dials again.
          std::string why = MethodText(f);
          c.ClosedByBroker(f);
          return Fail("publish: " + why);
        }
        default:
          break;
      }
    }
  }

  // An own copy, since a redial may come long after the constructor's caller is gone.
  const ConnectionParams params_;
  std::unique_ptr<Connection> conn_;
  // The delivery tag of the latest publish on the current channel; 0 before the first.
  uint64_t sequence_ = 0;
  int heartbeat_ = 60;
  // When the latest publish started; read only while conn_ is set.
  std::chrono::steady_clock::time_point last_{};
};

// Waits up to `wait` for the next delivery. None when it did not come; an
// error when the consumer, channel or connection ended.
Result<std::optional<Delivery>> NextDelivery(const Context& ctx, Connection& c, std::chrono::milliseconds wait) {
  for (;;) {
    // Frees memory of frames already handled. This is possible here because FromEnvelope copied
    // everything out and no decoded pointer is kept from one round to the next.
    amqp_maybe_release_buffers(c.get());
    amqp_envelope_t env{};
    timeval tv = Within(ctx, wait);
    amqp_rpc_reply_t r = amqp_consume_message(c.get(), &env, &tv, 0);
    if (r.reply_type == AMQP_RESPONSE_NORMAL) {
      // The copy has to be complete before the envelope it reads from is destroyed.
      Delivery d = FromEnvelope(env);
      amqp_destroy_envelope(&env);
      return std::optional<Delivery>(std::move(d));
    }
    if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_TIMEOUT) {
      // An ended context is an error; an ordinary quiet spell is the empty optional, which callers
      // treat as no message yet.
      if (ctx.Done()) return Fail(*ctx.Err());
      return std::optional<Delivery>();
    }
    // The library met a frame that is not a delivery and left it queued. It has to be taken off by
    // hand, or the next call would stop at it again.
    if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && r.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
      amqp_frame_t f{};
      // Zero means do not wait: the frame is already there. If none can be had, the loop simply
      // tries again.
      timeval now{0, 0};
      if (amqp_simple_wait_frame_noblock(c.get(), &f, &now) != AMQP_STATUS_OK) continue;
      if (Ends(f)) {
        std::string why = MethodText(f);
        c.ClosedByBroker(f);
        return Fail(why);
      }
      continue;  // an acknowledgement or a notice of no use here
    }
    // Any other failure leaves the state of the stream unknown, so the connection is marked
    // unusable before the error is returned.
    c.Broken();
    return Fail("connection lost: " + ReplyText(r));
  }
}

// Asks the broker to stop delivering to `tag`. Best effort: the outcome is not read, as callers
// close the connection next, and nothing is sent on a closed channel or after `within` has ended.
void CancelConsumer(Connection& c, const std::string& tag, const Context& within = Context::Background()) {
  if (!c.channel_open() || within.Done()) return;
  auto cut = c.CutOnEnd(within);
  timeval tv = Within(within, kCloseLimit);
  amqp_set_rpc_timeout(c.get(), &tv);
  amqp_basic_cancel(c.get(), kChannel, Bytes(tag));
}

// Holds the connection of a running consumer from Consume until Close. Next and Ack work only
// while the channel is open; deliveries not acknowledged by then go back to the queue.
class RabbitQueueConsumer final : public QueueConsumer {
 public:
  // Expects a connection on which consuming under `tag` has already started.
  RabbitQueueConsumer(std::unique_ptr<Connection> c, std::string tag) : conn_(std::move(c)), tag_(std::move(tag)) {}
  ~RabbitQueueConsumer() override { (void)Close(Context::Background()); }

  // Returns the next delivery, or an empty optional when `wait` passes without one. After an error
  // that ended the channel, further calls fail here at once instead of touching the socket.
  Result<std::optional<Delivery>> Next(const Context& ctx, std::chrono::milliseconds wait) override {
    if (!conn_) return Fail("consumer closed");
    if (!conn_->channel_open()) return Fail("the channel is closed");
    return NextDelivery(ctx, *conn_, wait);
  }

  Status Ack(uint64_t delivery_tag) override {
    if (!conn_ || !conn_->channel_open()) return Fail("acknowledge: the channel is closed");
    // The last argument 0 acknowledges this one delivery, not all up to it. The broker sends no
    // reply, so success means only that the acknowledgement was sent.
    if (int rc = amqp_basic_ack(conn_->get(), kChannel, delivery_tag, 0); rc != AMQP_STATUS_OK) {
      conn_->Broken();
      return Fail(std::string("acknowledge: ") + amqp_error_string2(rc));
    }
    return {};
  }

  // Cancels first, so that no new deliveries arrive during the closing handshake, then closes and
  // drops the connection. Repeated calls succeed without effect, and Next and Ack fail from then
  // on.
  Status Close(const Context& within) override {
    if (!conn_) return {};
    CancelConsumer(*conn_, tag_, within);
    Status st = conn_->Close(within);
    conn_.reset();
    return st;
  }

 private:
  std::unique_ptr<Connection> conn_;
  // The name the consumer was started under; cancelling needs the same one.
  std::string tag_;
};

class RabbitAmqpMessages final : public AmqpMessages {
 public:
  // Does not dial: connection errors show up at the first Publish.
  std::unique_ptr<Publisher> NewPublisher(const ConnectionParams& p) override {
    return std::make_unique<RabbitPublisher>(p);
  }

  // Shows messages without removing them: they are consumed, handed to `each` and never
  // acknowledged, so closing returns them to the queue. It stops at the count, after `wait`
  // without a message, when `each` returns false, or when the deliveries fail.
  Status Peek(const Context& ctx, const ConnectionParams& p, const PeekRequest& req,
              const std::function<bool(Delivery&&)>& each) override {
    Connection c;
    if (Status st = c.Dial(ctx, p); !st) return Fail(Wrap("create connection", st.error()));
    c.SetReplyLimit(ctx);
    // The caller's end cuts every wait of the peek short.
    auto cut = c.CutOnEnd(ctx);
    ZEVU_RETURN_IF_ERROR(c.OpenChannel());
    // Passive only asks about the queue: it creates nothing, and a missing queue is an error. The
    // reply carries the number of ready messages.
    amqp_queue_declare_ok_t* ok =
        amqp_queue_declare(c.get(), kChannel, Bytes(req.queue), /*passive=*/1,
                           /*durable=*/0, /*exclusive=*/0, /*auto_delete=*/0, amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("inspect queue"));
    if (ok == nullptr) return Fail("inspect queue: no reply");
    const int64_t count = PeekCount(ok->message_count, req.fallback_count, req.max_count);
    if (count <= 0) return {};
    // Limits what the broker pushes ahead to the number wanted, so that other messages stay
    // available to other consumers. It must precede the consume to apply to it.
    amqp_basic_qos(c.get(), kChannel, 0, PeekPrefetch(count), 0);
    (void)c.Reply("qos");  // a refused prefetch leaves the broker's default
    // With no_ack 0 the broker keeps each message until it is acknowledged, which is what lets the
    // peek give them back.
    amqp_basic_consume(c.get(), kChannel, Bytes(req.queue), Bytes(req.consumer_tag), /*no_local=*/0,
                       /*no_ack=*/0, /*exclusive=*/0, amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c.Reply("consume"));
    Status st;
    for (int64_t taken = 0; taken < count;) {
      auto next = NextDelivery(ctx, c, req.idle);
      if (!next) {
        // Only the caller's own end is reported as an error; in other cases the messages already
        // passed to `each` stand as a success.
        if (ctx.Done()) st = Fail(next.error());
        break;  // the broker ended the deliveries: what came is the answer
      }
      if (!*next) break;  // nothing more within the idle time
      ++taken;
      // The message is counted before it is handed over, so one at which `each` stops has still
      // been shown.
      if (!each(std::move(**next))) break;
    }
    // Nothing was acknowledged: cancelling and closing the channel gives
    // every delivery back to the queue.
    cut.Reset();  // before the socket goes
    // When `ctx` has already ended, this sends nothing and Close drops the connection without a
    // handshake; the broker requeues the messages then too.
    CancelConsumer(c, req.consumer_tag, ctx);
    (void)c.Close(ctx);
    return st;
  }

  // Starts a consumer and hands its connection to the returned object. `ctx` bounds only the
  // setup: its registration ends on return, and later waits take the context given to Next.
  Result<std::unique_ptr<QueueConsumer>> Consume(const Context& ctx, const ConnectionParams& p,
                                                 const std::string& queue, const std::string& tag,
                                                 uint16_t prefetch) override {
    auto c = std::make_unique<Connection>();
    if (Status st = c->Dial(ctx, p); !st) return Fail(Wrap("connect", st.error()));
    c->SetReplyLimit(ctx);
    auto cut = c->CutOnEnd(ctx);
    if (Status st = c->OpenChannel(); !st) {
      std::string text = st.error().message();
      // Removes the 16 characters OpenChannel put in front, so the error reads "channel: ..." and
      // does not name the step twice.
      if (text.starts_with("create channel: ")) text = text.substr(16);
      return Fail("channel: " + text);
    }
    // Set before the consume so that it applies to the new consumer; 0 means no limit. Unlike in
    // Peek, a refusal is an error here.
    amqp_basic_qos(c->get(), kChannel, 0, prefetch, 0);
    ZEVU_RETURN_IF_ERROR(c->Reply("qos"));
    amqp_basic_consume(c->get(), kChannel, Bytes(queue), Bytes(tag), /*no_local=*/0, /*no_ack=*/0,
                       /*exclusive=*/0, amqp_empty_table);
    ZEVU_RETURN_IF_ERROR(c->Reply("consume"));
    return std::unique_ptr<QueueConsumer>(std::make_unique<RabbitQueueConsumer>(std::move(c), tag));
  }
};

}  // namespace

// Neither object made here holds a connection or settings, so one instance can serve any number of
// brokers.
std::shared_ptr<Amqp> NewRabbitAmqp() { return std::make_shared<RabbitAmqp>(); }
std::shared_ptr<AmqpMessages> NewRabbitAmqpMessages() { return std::make_shared<RabbitAmqpMessages>(); }

// How many messages a peek takes: the ready count, or the fallback when none is reported, then cut
// to a positive max_count and to kPeekLimit. Ready 0, fallback 5 and maximum 3 give 3; a negative
// fallback counts as 0, and a maximum of 0 or less is ignored.
int64_t PeekCount(int64_t ready, int64_t fallback, std::optional<int64_t> max_count) {
  int64_t count = ready > 0 ? ready : std::max<int64_t>(fallback, 0);
  if (max_count && *max_count > 0 && *max_count < count) count = *max_count;
  return std::min(count, kPeekLimit);
}

// The prefetch field has 16 bits: 65535 passes as it is, while 65536 becomes 0, which the broker
// reads as no limit. The peek loop still stops at its count.
uint16_t PeekPrefetch(int64_t count) { return count > 0 && count <= 0xFFFF ? static_cast<uint16_t>(count) : 0; }

}  // namespace zevu::rabbitmq
