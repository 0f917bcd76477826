/*
 * Turns a broker's address into client options and talks RESP to the server over plain TCP or TLS.
 * Each operation starts asynchronously on a private io_context, which the calling thread runs
 * until the operation is done or its context ends, so callers see blocking calls with deadlines. A
 * mutex covers the whole of an operation, and the connection is opened by the first command that
 * needs it. Replies are matched to commands by order alone, so an error other than a server's
 * error reply during an exchange drops the connection, and a later command opens a new one.
 */
#include "libs/brokers/redis/client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "libs/brokers/redis/errors.h"

namespace zevu::redis {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The casts to unsigned char matter, since std::isspace is undefined for negative values. The
// result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Gives nothing for a broken escape instead of passing it through. A plus sign stays a plus sign.
std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: at i = 0 `%41` passes (2 < 3), while `%4` fails (2 >= 2).
    if (i + 2 >= s.size()) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    // Checking the end pointer refuses `%4g`, where the conversion succeeds but stops after one
    // digit.
    if (ec != std::errc() || p != s.data() + i + 3) return std::nullopt;
    out += static_cast<char>(v);
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

// "host", "host:port" or "[v6]:port" into `o`.
bool ReadHostPort(std::string_view s, ClientOptions& o) {
  // `port` stays empty when none is given, and the default in the options is then kept.
  std::string_view host = s, port;
  if (s.starts_with('[')) {
    size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    // The brackets are dropped: `[::1]:6380` gives host `::1` and port 6380. They keep the
    // address's own colons apart from the one before the port.
    host = s.substr(1, close - 1);
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else if (size_t colon = s.rfind(':'); colon != std::string_view::npos) {
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
  }
  if (host.empty()) return false;
  o.host = host;
  if (!port.empty()) {
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), o.port);
    // The whole text must be a number from 1 to 65535, so `6379x`, 0 and 65536 are refused.
    if (ec != std::errc() || p != port.data() + port.size() || o.port <= 0 || o.port > 65535) return false;
  }
  return true;
}

// Takes what follows the scheme and cuts it from the outside in: query, path, user info, then
// host. For `u:p%40ss@h:6380/2?skip_verify=true` that gives user u, password `p@ss`, host h, port
// 6380 and database 2. Since the query and the path are cut first, a `?` or `/` in a password has
// to be percent-encoded.
bool ReadUrl(std::string_view rest, ClientOptions& o) {
  std::string_view query;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view path;
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  // The last @ ends the user info, so a password may contain a plain one.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view info = rest.substr(0, at);
    rest = rest.substr(at + 1);
    std::string_view user = info, pass;
    // Split before decoding, so an encoded colon (%3A) can be part of the user name. Without a
    // colon the whole text is the user name.
    if (size_t colon = info.find(':'); colon != std::string_view::npos) {
      user = info.substr(0, colon);
      pass = info.substr(colon + 1);
    }
    auto u = PercentDecode(user);
    auto p = PercentDecode(pass);
    if (!u || !p) return false;
    o.username = *u;
    o.password = *p;
  }
  if (!ReadHostPort(rest, o)) return false;
  if (!path.empty()) {
    // The path is the database number. An empty one keeps the default, and anything after the
    // digits makes the URL bad.
    auto [p, ec] = std::from_chars(path.data(), path.data() + path.size(), o.db);
    if (ec != std::errc() || p != path.data() + path.size() || o.db < 0) return false;
  }
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view kv = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // The only parameter that is read, and only in this exact form; others are ignored.
    if (kv == "skip_verify=true") o.tls_verify = false;
  }
  return true;
}

bool IsIpAddress(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Wraps kErrConnection so that callers can test for the kind, with a text such as `redis read: End
// of file`.
Error ConnectionError(const std::string& what, const boost::system::error_code& ec) {
  return Error("redis " + what + ": " + ec.message(), Error(kErrConnection));
}

}  // namespace

Result<ClientOptions> OptionsFor(std::string_view url, const std::string& username, const std::string& password) {
  std::string_view text = Trim(url);
  ClientOptions o;
  bool read = false;
  if (text.starts_with("redis://")) {
    read = ReadUrl(text.substr(8), o);
  } else if (text.starts_with("rediss://")) {
    o.tls = true;
    read = ReadUrl(text.substr(9), o);
  } else {
    read = ReadHostPort(text, o);
  }
  if (!read) return Fail(Error("bad redis url \"" + std::string(text) + "\"", Error(kErrBadUrl)));
  // Credentials given separately win over those in the URL, each on its own, and an empty one
  // leaves the URL's value in place.
  if (!username.empty()) o.username = username;
  if (!password.empty()) o.password = password;
  return o;
}

// The plain way for clients without their own batching: one command after the other. An error
// reply is kept in its place, so result i belongs to command i, but any other failure ends the
// batch and discards the results so far.
Result<std::vector<Result<Reply>>> Client::Pipeline(const Context& ctx,
                                                    const std::vector<std::vector<std::string>>& commands) {
  std::vector<Result<Reply>> out;
  out.reserve(commands.size());
  for (const auto& args : commands) {
    auto r = Do(ctx, args);
    if (!r && !r.error().Is(kErrServerReply)) return Fail(r.error());
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

class RespClient final : public Client {
 public:
  explicit RespClient(ClientOptions options)
      : options_(std::move(options)), ssl_(asio::ssl::context::tls_client), resolver_(io_) {}
  ~RespClient() override { Close(); }

  Result<Reply> Do(const Context& ctx, const std::vector<std::string>& args) override {
    // Held from the write to the end of the reply, so that two threads cannot take each other's
    // replies.
    std::lock_guard lock(mu_);
    if (!stream_) ZEVU_RETURN_IF_ERROR(Connect(ctx));
    auto r = Exchange(ctx, args);
    // An error reply leaves the connection in step; anything else (a
    // broken connection, a deadline in the middle of a reply) does not.
    if (!r && !r.error().Is(kErrServerReply)) Drop();
    return r;
  }

  void Close() override {
    std::lock_guard lock(mu_);
    Drop();
  }

  Result<std::vector<Result<Reply>>> Pipeline(const Context& ctx,
                                              const std::vector<std::vector<std::string>>& commands) override {
    std::vector<Result<Reply>> out;
    if (commands.empty()) return out;
    std::lock_guard lock(mu_);
    if (!stream_) ZEVU_RETURN_IF_ERROR(Connect(ctx));
    std::string bytes;
    // All commands go out in one write, which saves a round trip for each.
    for (const auto& args : commands) bytes += EncodeCommand(args);
    if (auto st = Write(ctx, bytes); !st) {
      Drop();
      return Fail(st.error());
    }
    out.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
      // One reply is read for each command, even after an error reply; a reply left unread would
      // be taken for the answer to the next command.
      auto r = ReadReply(ctx);
      if (!r && !r.error().Is(kErrServerReply)) {
        Drop();
        return Fail(r.error());
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  Result<Reply> Receive(const Context& ctx) override {
    std::lock_guard lock(mu_);
    // Does not connect by itself, because a new connection would have none of the subscriptions
    // made on the old one. The lock is held while waiting, so Do and Close on other threads wait
    // until something arrives or the context ends.
    if (!stream_) return Fail(Error("redis: not connected", Error(kErrConnection)));
    auto r = ReadReply(ctx);
    if (!r && !r.error().Is(kErrServerReply)) Drop();
    return r;
  }

 private:
  using Stream = asio::ssl::stream<tcp::socket>;

  // Runs the io_context until `done`, the context ends (the connection is
  // then dropped, which ends the pending operation) or nothing is left.
  Status Wait(const Context& ctx, const bool& done) {
    // An io_context that has run out of work stays stopped and would run nothing until it is
    // restarted.
    io_.restart();
    while (!done) {
      auto step = std::chrono::steady_clock::duration(50ms);
      // Waits at most 50 ms at a time so that a cancelled context is noticed soon. With 20 ms left
      // the step is 20 ms, and with the deadline past it is 0.
      if (auto rem = ctx.Remaining()) step = std::clamp(*rem, std::chrono::steady_clock::duration(0), step);
      io_.run_for(step);
      if (done) break;
      if (ctx.Done()) {
        Drop();
        io_.restart();
        // The handlers write to locals of the calling method, so they must all have run before
        // this returns. That includes a look-up, which Drop's single poll may not see finish.
        io_.run();
        return Fail(Wrap("redis " + options_.host + ":" + std::to_string(options_.port), *ctx.Err()));
      }
      if (io_.stopped() && !done) io_.restart();
    }
    return {};
  }

  Status Connect(const Context& ctx) {
    Drop();
    // The trust settings belong to the TLS context, which outlives each connection, so they are
    // loaded once.
    if (options_.tls && !trust_loaded_) {
      trust_loaded_ = true;
      if (options_.tls_verify) {
        boost::system::error_code ec;
        if (options_.ca_file.empty()) {
          ssl_.set_default_verify_paths(ec);
        } else {
          ssl_.load_verify_file(options_.ca_file, ec);
        }
        if (ec) {
          // Lets the next attempt load the trust again after a failure.
          trust_loaded_ = false;
          return Fail(ConnectionError("tls trust", ec));
        }
        ssl_.set_verify_mode(asio::ssl::verify_peer);
      } else {
        ssl_.set_verify_mode(asio::ssl::verify_none);
      }
    }
    stream_ = std::make_unique<Stream>(io_, ssl_);
    const std::string where = options_.host + ":" + std::to_string(options_.port);

    bool done = false;
    boost::system::error_code ec;
    // An address needs no look-up (the resolver's look-ups run on a thread
    // of its own, made for each client).
    std::vector<tcp::endpoint> endpoints;
    if (IsIpAddress(options_.host)) {
      endpoints.emplace_back(asio::ip::make_address(options_.host), static_cast<unsigned short>(options_.port));
    } else {
      resolver_.async_resolve(options_.host, std::to_string(options_.port),
                              [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
                                ec = e;
                                for (const auto& entry : r) endpoints.push_back(entry.endpoint());
                                done = true;
                              });
      if (auto st = WaitResolve(ctx, done); !st) return st;
      if (ec) return Fail(ConnectionError("resolve " + where, ec));
    }

    done = false;
    // Tries the endpoints in turn until one accepts.
    asio::async_connect(stream_->next_layer(), endpoints,
                        [&](const boost::system::error_code& e, const tcp::endpoint&) {
                          ec = e;
                          done = true;
                        });
    ZEVU_RETURN_IF_ERROR(Wait(ctx, done));
    if (ec) return Fail(ConnectionError("connect " + where, ec));
    // Sends small commands without delay. A failure to set this is ignored, since the connection
    // works without it.
    stream_->next_layer().set_option(tcp::no_delay(true), ec);

    if (options_.tls) {
      // SNI carries host names only, so it is left out for an address.
      if (!IsIpAddress(options_.host)) SSL_set_tlsext_host_name(stream_->native_handle(), options_.host.c_str());
      if (options_.tls_verify) stream_->set_verify_callback(asio::ssl::host_name_verification(options_.host));
      done = false;
      stream_->async_handshake(asio::ssl::stream_base::client, [&](const boost::system::error_code& e) {
        ec = e;
        done = true;
      });
      ZEVU_RETURN_IF_ERROR(Wait(ctx, done));
      if (ec) return Fail(ConnectionError("tls handshake " + where, ec));
    }

    if (!options_.password.empty()) {
      // AUTH is sent only when there is a password, with the user name in front if one is set; a
      // user name alone sends nothing.
      std::vector<std::string> auth{"AUTH"};
      if (!options_.username.empty()) auth.push_back(options_.username);
      auth.push_back(options_.password);
      // Uses Exchange and not Do, because the caller already holds the mutex.
      auto r = Exchange(ctx, auth);
      if (!r) {
        Drop();
        // Reported as a connection error even if the server sent an error reply, so that it is not
        // mistaken for the answer to the caller's own command.
        return Fail(Error("redis auth: " + r.error().message(), Error(kErrConnection)));
      }
    }
    // A new connection starts in database 0, so SELECT is needed only for another one.
    if (options_.db != 0) {
      auto r = Exchange(ctx, {"SELECT", std::to_string(options_.db)});
      if (!r) {
        Drop();
        return Fail(
            Error("redis select " + std::to_string(options_.db) + ": " + r.error().message(), Error(kErrConnection)));
      }
    }
    return {};
  }

  Status WaitResolve(const Context& ctx, const bool& done) {
    auto st = Wait(ctx, done);
    if (!st) resolver_.cancel();
    return st;
  }

  // The TLS stream and the bare socket are different types, so `op` has to be a generic callable.
  // Without TLS the stream object still exists, but only its inner socket is used.
  template <class Op>
  void OnStream(Op&& op) {
    if (options_.tls) {
      op(*stream_);
    } else {
      op(stream_->next_layer());
    }
  }

  Result<Reply> Exchange(const Context& ctx, const std::vector<std::string>& args) {
    ZEVU_RETURN_IF_ERROR(Write(ctx, EncodeCommand(args)));
    return ReadReply(ctx);
  }

  Status Write(const Context& ctx, const std::string& out) {
    if (!stream_) return Fail(Error("redis: client closed", Error(kErrConnection)));
    bool done = false;
    boost::system::error_code ec;
    OnStream([&](auto& s) {
      asio::async_write(s, asio::buffer(out), [&](const boost::system::error_code& e, size_t) {
        ec = e;
        done = true;
      });
    });
    ZEVU_RETURN_IF_ERROR(Wait(ctx, done));
    if (ec) return Fail(ConnectionError("write", ec));
    return {};
  }

  // The next whole reply; a server error reply as an error wrapping
  // kErrServerReply.
  Result<Reply> ReadReply(const Context& ctx) {
    if (!stream_) return Fail(Error("redis: client closed", Error(kErrConnection)));
    bool done = false;
    boost::system::error_code ec;
    for (;;) {
      // The parser is asked before the socket, since one read can bring several replies, as after
      // a pipeline. Reading first could wait for bytes that never come.
      if (auto next = parser_.Next()) {
        // Bytes that are not valid RESP get a kind of their own, which makes the callers drop the
        // connection.
        if (!*next) return Fail(Error(next->error().message(), Error(kErrProtocol)));
        Reply r = std::move(**next);
        if (r.IsError()) return Fail(Error(r.text, Error(kErrServerReply)));
        return r;
      }
      done = false;
      size_t n = 0;
      OnStream([&](auto& s) {
        s.async_read_some(asio::buffer(buf_), [&](const boost::system::error_code& e, size_t got) {
          ec = e;
          n = got;
          done = true;
        });
      });
      ZEVU_RETURN_IF_ERROR(Wait(ctx, done));
      if (ec) return Fail(ConnectionError("read", ec));
      parser_.Feed(std::string_view(buf_.data(), n));
    }
  }

  // Expects the mutex to be held and may be called without a connection.
  void Drop() {
    resolver_.cancel();
    if (stream_) {
      boost::system::error_code ec;
      stream_->next_layer().shutdown(tcp::socket::shutdown_both, ec);
      stream_->next_layer().close(ec);
      // Let the handlers of what was pending finish (with "aborted") before
      // the stream goes away.
      io_.restart();
      io_.poll();
      stream_.reset();
    }
    // Bytes of a half-read reply must not be taken for the start of the next connection's first
    // reply.
    parser_ = RespParser();
  }

  const ClientOptions options_;
  std::mutex mu_;
  // Declared before the resolver and the stream, which use it and so must be destroyed first.
  asio::io_context io_;
  asio::ssl::context ssl_;
  tcp::resolver resolver_;
  bool trust_loaded_ = false;
  std::unique_ptr<Stream> stream_;
  RespParser parser_;
  // Holds a single read; a longer reply gathers in the parser over several reads.
  std::array<char, 16384> buf_{};
};

}  // namespace

// The default for clients that only answer commands; RespClient overrides it.
Result<Reply> Client::Receive(const Context&) {
  return Fail(Error("redis: this client does not receive messages", Error(kErrConnection)));
}

// Does no network work: a wrong address or password shows only at the first command.
std::shared_ptr<Client> NewRespClient(const ClientOptions& options) { return std::make_shared<RespClient>(options); }

}  // namespace zevu::redis
