#include "libs/common/http/server.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/scheduler.hpp>
#include <boost/asio/detail/scheduler_operation.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <list>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>

#include "libs/common/base/threads.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/upgrade.h"
#include "libs/common/http/work_pool.h"

namespace zevu::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using namespace std::string_view_literals;

namespace {

// How long a lane thread or an I/O thread that has had work watches for
// more before it sleeps (see WatchFor in work_pool.h). Under load the next
// request is then taken without a wake-up, which on a busy machine waits for
// the scheduler (a connection costs two a request otherwise: the I/O
// thread's and the lane's); idle, nothing spins. On a shared machine a gap
// of more than 50 us between two requests of a loaded lane is common (a
// thread of the pipeline waits for its core): 200 us takes most of them
// without a sleep and a wake-up. The watch gives its core away between two
// looks, and ends when another thread had it meanwhile.
constexpr std::chrono::microseconds kSpin{200};

// Runs an I/O thread's context until it stops (see kSpin).
void RunIo(net::io_context& ctx) {
  for (;;) {
    if (ctx.poll() != 0) continue;
    if (ctx.stopped()) return;
    const bool more = WatchFor(kSpin, [&ctx] { return ctx.poll() != 0 || ctx.stopped(); });
    if (ctx.stopped()) return;
    if (!more && ctx.run_one() == 0) return;
  }
}

bool BodyForbidden(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// "Date" header text, made at most once a second per thread.
const std::string& DateHeader() {
  thread_local std::string cached;
  thread_local time_t cached_at = 0;
  time_t now = std::time(nullptr);
  if (now != cached_at) {
    struct tm tm {};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached = buf;
    cached_at = now;
  }
  return cached;
}

bool NameIs(const std::string& name, std::string_view want) {
  return name.size() == want.size() && strncasecmp(name.data(), want.data(), want.size()) == 0;
}

// True when `s` holds a CR or LF (or, with `colon`, a ':').
bool HasBreak(std::string_view s, bool colon) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || (colon && c == ':')) return true;
  }
  return false;
}

// Appends the header block of an answer to `h`; `length` nullopt means
// chunked. Written in place into room made for it at once.
void AppendHeaderBlock(std::string& h, int status, const Headers& headers, std::optional<uint64_t> length,
                       bool keep_alive, bool has_body) {
  const std::string_view text = StatusText(status);
  const std::string& date = DateHeader();
  // Every fixed piece below, at its longest, fits in 200 bytes.
  size_t room = 200 + text.size() + date.size();
  for (const auto& [k, v] : headers.fields()) room += k.size() + v.size() + 4;
  const size_t base = h.size();
  h.resize(base + room);
  char* p = h.data() + base;
  auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  auto number = [&p](uint64_t v) { p = std::to_chars(p, p + 24, v).ptr; };
  put("HTTP/1.1 "sv);
  number(static_cast<uint64_t>(status));
  *p++ = ' ';
  if (text.empty()) {
    put("status code "sv);
    number(static_cast<uint64_t>(status));
  } else {
    put(text);
  }
  put("\r\n"sv);
  bool has_type = false;
  for (const auto& [k, v] : headers.fields()) {
    if (NameIs(k, "Content-Length") || NameIs(k, "Transfer-Encoding") || NameIs(k, "Connection")) continue;
    // Header values never carry a line break onto the wire.
    if (HasBreak(k, true) || HasBreak(v, false)) continue;
    has_type = has_type || NameIs(k, "Content-Type");
    put(k);
    put(": "sv);
    put(v);
    put("\r\n"sv);
  }
  if (has_body && !has_type) put("Content-Type: text/plain; charset=utf-8\r\n"sv);
  put("Date: "sv);
  put(date);
  put("\r\n"sv);
  if (!BodyForbidden(status)) {
    if (length) {
      put("Content-Length: "sv);
      number(*length);
      put("\r\n"sv);
    } else {
      put("Transfer-Encoding: chunked\r\n"sv);
    }
  }
  if (!keep_alive) put("Connection: close\r\n"sv);
  put("\r\n"sv);
  h.resize(static_cast<size_t>(p - h.data()));
}

// The header block of an answer; `length` nullopt means chunked.
std::string HeaderBlock(int status, const Headers& headers, std::optional<uint64_t> length, bool keep_alive,
                        bool has_body) {
  std::string h;
  AppendHeaderBlock(h, status, headers, length, keep_alive, has_body);
  return h;
}

// The codings of every Transfer-Encoding field in order ("gzip, chunked"
// gives two); parameters after ';' are dropped.
std::vector<std::string> TransferCodings(const bhttp::request_parser<bhttp::string_body>::value_type& req) {
  std::vector<std::string> out;
  for (const auto& f : req) {
    if (f.name() != bhttp::field::transfer_encoding) continue;
    std::string_view v(f.value().data(), f.value().size());
    while (!v.empty()) {
      size_t comma = v.find(',');
      std::string_view item = v.substr(0, comma);
      v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
      item = item.substr(0, item.find(';'));
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!item.empty()) out.emplace_back(item);
    }
  }
  return out;
}

// True when the header block cannot be served as it stands: its body
// cannot be delimited (a Transfer-Encoding that does not end in one
// "chunked": the bytes after the header would be read as another request),
// or the names the guards rely on are missing or repeated (Host on
// HTTP/1.1, Origin).
bool HeadMalformed(const bhttp::request_parser<bhttp::string_body>::value_type& req) {
  std::vector<std::string> codings = TransferCodings(req);
  if (!codings.empty() || req.count(bhttp::field::transfer_encoding) != 0) {
    if (codings.empty() || !beast::iequals(codings.back(), "chunked")) return true;
    for (size_t i = 0; i + 1 < codings.size(); ++i) {
      if (beast::iequals(codings[i], "chunked")) return true;
    }
  }
  size_t hosts = req.count(bhttp::field::host);
  if (hosts > 1) return true;
  if (req.version() >= 11 && (hosts == 0 || req[bhttp::field::host].empty())) return true;
  return req.count(bhttp::field::origin) > 1;
}

// Hands the allocator's free memory back to the system after a large
// request: its body and what it was decoded into are spread over many
// pages (and arenas) that would stay with the process otherwise.
void TrimAfter(uint64_t body_bytes, uint64_t threshold) {
  if (threshold != 0 && body_bytes >= threshold) malloc_trim(0);
}

// Reads a connection's descriptor without waiting (for Beast's parser on a
// lane thread, which owns the descriptor then): would_block when nothing is
// there, eof when the client has closed.
struct FdReader {
  int fd;
  template <class Buffers>
  size_t read_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    net::mutable_buffer b = *net::buffer_sequence_begin(buffers);
    for (;;) {
      ssize_t n = ::recv(fd, b.data(), b.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) {
        ec = net::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      ec = error_code(errno, boost::system::system_category());
      return 0;
    }
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

// A TCP socket that lets the connection start its own operation on the
// reactor of its I/O context (see Conn::ReadOp).
class RawSocket : public tcp::socket {
 public:
  explicit RawSocket(tcp::socket&& s) : tcp::socket(std::move(s)) {}
  net::detail::reactive_socket_service_base::base_implementation_type& impl() { return impl_.get_implementation(); }
};

}  // namespace

struct Server::Impl {
  class Conn;

  explicit Impl(ServerOptions o) : opts(std::move(o)), root(Context::Background().WithCancel()) {}

  ServerOptions opts;
  Router router;
  std::vector<MiddlewareFunc> middlewares;
  ErrorHandlerFunc error_handler = CentralErrorHandler;
  std::optional<Pipeline> pipeline;
  Context root;

  // One context per I/O thread, each with its own poll set: a connection
  // stays on the context it was accepted for, so its completions never
  // wake another I/O thread. Each context accepts too, on a copy of the
  // listening socket of its own: connections arriving together are taken
  // by whichever I/O threads are on a core then, rather than waiting for
  // one thread's turn on a busy machine.
  net::io_context io{1};
  std::vector<std::unique_ptr<net::io_context>> more_io;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  // acceptors[k] is on IoAt(k); acceptors[0] holds the socket bound at
  // Start, the others a copy of its descriptor.
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> io_threads;
  std::unique_ptr<WorkPool> handlers;  // the route handlers' pool
  std::unique_ptr<WorkPool> light;     // the light lane
  uint16_t bound_port = 0;
  bool bound_loopback = true;

  std::mutex mu;
  std::condition_variable cv;
  std::list<std::weak_ptr<Conn>> conns;  // guarded by mu
  // Requests queued, being handled or answered. Counted without the lock;
  // the drain waits for zero under `mu`, so once draining the last one to
  // end takes `mu` to wake it.
  std::atomic<size_t> active{0};
  unsigned io_threads_running = 0;       // guarded by mu
  size_t max_conns = 0;                  // set at Start
  std::mutex count_mu;                   // after mu when both are held
  std::unordered_map<std::string, size_t> per_client;  // guarded by count_mu
  size_t total_conns = 0;                              // guarded by count_mu
  bool started = false;
  bool draining = false;
  bool stopped = false;
  std::atomic<bool> draining_flag{false};

  void RequestBegan() { active.fetch_add(1); }
  void RequestEnded() {
    if (active.fetch_sub(1) == 1 && draining_flag.load()) {
      std::lock_guard<std::mutex> g(mu);
      cv.notify_all();
    }
  }

  // Accepts the next connection on I/O context k (on its thread).
  void Accept(size_t k);
  net::io_context& IoAt(size_t k) { return k == 0 ? io : *more_io[k - 1]; }
  // Per I/O context, a child of `root` that the contexts of its
  // connections' requests are made from (so that threads of different
  // contexts do not meet on one parent's lock); set at Start.
  std::vector<Context> io_roots;
  // Counts a new connection against the caps, making room by closing the
  // oldest connection that waits for a request header (of the same client
  // when that client is at its cap); false when there is no room.
  bool Admit(const std::shared_ptr<Conn>& conn);
  void Left(const std::string& client);
  Status Shutdown(const Context& ctx);
  void Sweep();

  // The sweeper: read deadlines and clients that went away.
  std::thread sweeper;
  std::condition_variable sweep_cv;
  bool sweeper_stop = false;  // guarded by mu
};

// One connection. Its reads run on the I/O thread it was given at accept
// (its "strand": one thread runs its context, so the connection's handlers
// there never run at once); a request read whole is routed there and handed, with the
// connection, to the route's lane (the handler pool or the light lane). The
// lane's thread runs the chain and sends the answer itself when the socket
// takes it at once; what remains is written by the strand, which then reads
// the next request. So at any time either the strand or one lane thread
// works on the connection, never both: a close asked for on the strand
// while a handler runs waits until the handler has finished. The server's
// sweeper thread enforces the read deadlines and, while a handler runs,
// polls the socket so that a client going away cancels the request's
// context.
class Server::Impl::Conn : public std::enable_shared_from_this<Conn>, public StreamSink {
 public:
  Conn(Impl* srv, tcp::socket sock, const Context* io_root)
      : srv_(srv),
        io_root_(io_root),
        sock_(std::move(sock)),
        reactor_(&net::use_service<net::detail::reactor>(
            static_cast<net::io_context&>(sock_.get_executor().context()))),
        scheduler_(&net::use_service<net::detail::scheduler>(
            static_cast<net::io_context&>(sock_.get_executor().context()))) {
    error_code ec;
    auto ep = sock_.remote_endpoint(ec);
    if (!ec) remote_ip_ = ep.address().to_string();
    auto local = sock_.local_endpoint(ec);
    if (!ec) {
      protocol_ = local.protocol();
      auto a = local.address();
      local_loopback_ = a.is_loopback() || (a.is_v6() && a.to_v6().is_v4_mapped() &&
                                            a.to_v6().to_v4().is_loopback());
    }
    sock_.set_option(tcp::no_delay(true), ec);
    sock_.non_blocking(true, ec);
    fd_ = sock_.native_handle();
  }
  ~Conn() override {
    if (released_) ::close(fd_);
    if (counted_.exchange(false)) srv_->Left(remote_ip_);
  }

  // The client's address (without port).
  const std::string& client() const { return remote_ip_; }
  // Counted against the caps (see Impl::Admit) from now until evicted or
  // gone.
  void MarkCounted() { counted_.store(true); }
  // Closes the connection to make room for another when it waits for a
  // request header (or is still receiving one); false when it does not or
  // was chosen already.
  bool TryEvict() {
    bool expected = true;
    if (!evictable_.compare_exchange_strong(expected, false)) return false;
    if (counted_.exchange(false)) srv_->Left(remote_ip_);
    net::post(sock_.get_executor(), [self = shared_from_this()] { self->Close(); });
    return true;
  }

  void Start() {
    net::dispatch(sock_.get_executor(), [self = shared_from_this()] { self->ReadRequest(); });
  }

  // Closes the connection if it waits for a request with nothing received
  // (called when the server drains).
  void CloseIfIdle() {
    net::post(sock_.get_executor(), [self = shared_from_this()] {
      if ((self->state_ == State::kIdle && self->buf_.size() == 0 && !self->header_started_) || self->Parked()) {
        self->Close();
      }
    });
  }
  // Ends the connection: cancels a running request's context at once and
  // closes the socket (on the strand, after a running handler returns).
  void ForceClose() {
    PeerGone(0);
    net::post(sock_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

  // Closes the socket at once; only when no thread of the server runs.
  void CloseNow() {
    if (taken_) return;
    state_ = State::kClosed;
    Reassign();
    error_code ec;
    sock_.close(ec);
  }

  // ---- Called by the sweeper thread ----
  // The socket to poll while a handler runs (-1: none) and that request's
  // number, after the handler has run for a while.
  int HandlingFd(int64_t now_ns, int64_t min_ns, uint64_t& seq) const {
    int64_t since = handling_since_.load(std::memory_order_acquire);
    if (since == 0 || now_ns - since < min_ns) return -1;
    seq = request_seq_.load(std::memory_order_acquire);
    return fd_;
  }
  // The client of request `seq` went away (0: whatever runs now).
  void PeerGone(uint64_t seq) {
    std::lock_guard<std::mutex> g(wmu_);
    if (seq != 0 && seq != request_seq_.load()) return;
    peer_gone_ = true;
    if (running_ctx_) running_ctx_->Cancel();
  }
  // Closes the connection when its deadline has passed.
  void CheckDeadline(int64_t now_ns) {
    int64_t d = deadline_.load(std::memory_order_acquire);
    if (d != 0 && now_ns > d) {
      deadline_.store(0);
      net::post(sock_.get_executor(), [self = shared_from_this()] { self->Close(); });
    }
  }

  // Hands the socket and what was read after the request to the caller (the
  // handler, on its lane's thread); see upgrade.h.
  Result<TakenConnection> Take(const Exchange& x) {
    if (state_ != State::kHandling || taken_ || !current_ || &exchange_.exchange() != &x) {
      return Fail("connection cannot be taken now");
    }
    if (x.response().committed()) return Fail("connection cannot be taken: answer already begun");
    if (peer_gone_) return Fail("client went away");
    {
      std::lock_guard<std::mutex> g(wmu_);
      running_ctx_.reset();
    }
    handling_since_.store(0);
    Reassign();
    bhttp::request<bhttp::string_body> req;
    const Request& r = x.request();
    req.method_string(r.method());
    req.target(r.target());
    req.version(r.version() == "1.0" ? 10 : 11);
    for (const auto& [k, v] : r.headers().fields()) req.insert(k, v);
    req.body() = r.body();
    TakenConnection out{std::move(sock_), std::move(req), beast::flat_buffer()};
    auto data = buf_.data();
    auto dst = out.buffer.prepare(data.size());
    net::buffer_copy(dst, data);
    out.buffer.commit(data.size());
    buf_.consume(buf_.size());
    taken_ = true;
    return out;
  }

  // ---- StreamSink (called by the handler, on its lane's thread) ----
  Status Begin(int status, const Headers& headers, std::optional<uint64_t> content_length) override {
    chunked_ = !content_length.has_value();
    no_body_ = BodyForbidden(status) || is_head_;
    stream_expected_ = content_length.value_or(0);
    stream_written_ = 0;
    std::string head = HeaderBlock(status, headers, no_body_ ? std::optional<uint64_t>(0) : content_length,
                                   KeepAlive(), true);
    if (no_body_) chunked_ = false;
    stream_began_ = true;
    write_deadline_ = std::chrono::steady_clock::now() + srv_->opts.write_timeout;
    return SendAll({head});
  }
  Status Write(std::string_view data) override {
    if (!stream_began_) return Fail("response stream not begun");
    if (no_body_ || data.empty()) return {};
    if (!chunked_ && stream_written_ + data.size() > stream_expected_) {
      return Fail("response body longer than its declared length");
    }
    stream_written_ += data.size();
    if (!chunked_) return SendAll({data});
    char size[32];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return SendAll({std::string_view(size, static_cast<size_t>(n)), data, "\r\n"});
  }
  Status End() override {
    if (!stream_began_) return Fail("response stream not begun");
    if (!chunked_ || no_body_) return {};
    return SendAll({"0\r\n\r\n"});
  }

 private:
  enum class State { kIdle, kReading, kHandling, kWriting, kClosed };
  // How long a pool thread that has just answered waits for the
  // connection's next request before it parks the connection.
  static constexpr std::chrono::microseconds kFollowWindow{1000};
  // How long a pool thread that has just answered waits for the
  // connection's next request before it parks the connection.

  bool KeepAlive() const { return keep_alive_ && !srv_->draining_flag.load(); }

  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The sweeper closes the connection after `d` from now.
  void SetDeadline(std::chrono::steady_clock::duration d) {
    deadline_.store(NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(),
                    std::memory_order_release);
  }
  void ArmReadTimer() { SetDeadline(srv_->opts.read_timeout); }
  void ArmHeaderTimer() { SetDeadline(std::min(srv_->opts.header_timeout, srv_->opts.read_timeout)); }
  void ArmIdleTimer() { SetDeadline(std::min(srv_->opts.idle_timeout, srv_->opts.read_timeout)); }

  // True when the guards refuse the request whose header block the parser
  // holds (see ServerOptions::refused_before_body).
  bool RefusedBeforeBody() {
    if (!srv_->opts.refused_before_body) return false;
    const auto& msg = parser_->get();
    Request head;
    head.set_method(std::string(msg.method_string()));
    head.set_version(msg.version() == 10 ? "1.0" : "1.1");
    head.set_remote_ip(remote_ip_);
    head.set_arrived_on_loopback(local_loopback_);
    for (const auto& f : msg) head.mutable_headers().Add(std::string(f.name_string()), std::string(f.value()));
    return srv_->opts.refused_before_body(head);
  }

  // ---- On the strand ----

  // `readable`: the client's next bytes are known to be there.
  void ReadRequest(bool readable = false) {
    if (state_ == State::kClosed) return;
    if (srv_->draining_flag.load() && buf_.size() == 0) {
      Close();
      return;
    }
    state_ = State::kIdle;
    header_started_ = false;
    skip_body_ = false;
    parser_.emplace();
    parser_->header_limit(srv_->opts.header_limit);
    parser_->body_limit(srv_->opts.body_limit);
    evictable_.store(true);
    if (!first_request_ && buf_.size() == 0 && !readable) {
      // Kept alive: the header's time limit starts with its first byte.
      ArmIdleTimer();
      ReadMore([](Conn& c, error_code ec) {
        if (c.state_ == State::kClosed) return;
        if (ec) return c.Close();
        c.ReadHeader();
      });
      return;
    }
    ReadHeader();
  }

  // Reads the client's next bytes into buf_ when they arrive (at once when
  // they are there) and then calls fn(*this, ec) on the strand: `ec` is
  // empty also at the client's end (the parser meets that end next), else
  // the failure (aborted: a close was asked for). See ReadOp: a read
  // started when the socket is known to be empty costs no system call.
  using ReadNext = void (*)(Conn&, error_code);
  void ReadMore(ReadNext fn) {
    ReadOp& op = read_op_;
    op.Arm(shared_from_this(), fd_, buf_.prepare(kReadChunk), fn);
    auto& impl = sock_.impl();
    reactor_->start_op(net::detail::reactor::read_op, impl.socket_, impl.reactor_data_, &op,
                       /*is_continuation=*/false, /*allow_speculative=*/true);
  }

  // The connection's one read on its I/O thread's reactor (it waits for at
  // most one at a time), an operation of the reactor's own kind
  // (boost/asio/detail, as Boost 1.74 has it). A read shorter than its room
  // has emptied the socket and tells the reactor so; the reactor then tries
  // the next read at once only when it has seen the socket become readable
  // since. The read issued after an answer, or when a lane thread parks the
  // connection, thus waits for the next bytes without a system call (a plain
  // asynchronous read tries a receive first, which finds nothing then), and
  // no readiness is lost: the reactor marks it, or performs the waiting read,
  // under the descriptor's lock that starting the read takes too.
  class ReadOp : public net::detail::reactor_op {
   public:
    ReadOp() : reactor_op(error_code(), &Perform, &Complete) {}
    void Arm(std::shared_ptr<Conn> self, int fd, net::mutable_buffer room, ReadNext next) {
      self_ = std::move(self);
      fd_ = fd;
      room_ = room;
      next_ = next;
      ec_ = {};
      bytes_transferred_ = 0;
    }

   private:
    static status Perform(reactor_op* base) {
      auto* op = static_cast<ReadOp*>(base);
      for (;;) {
        ssize_t n = ::recv(op->fd_, op->room_.data(), op->room_.size(), MSG_DONTWAIT);
        if (n > 0) {
          op->bytes_transferred_ = static_cast<size_t>(n);
          return static_cast<size_t>(n) < op->room_.size() ? done_and_exhausted : done;
        }
        if (n == 0) {
          op->ec_ = net::error::eof;
          return done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
        op->ec_ = error_code(errno, boost::system::system_category());
        return done;
      }
    }
    // `owner` null: the I/O context is destroyed with the read pending.
    static void Complete(void* owner, net::detail::operation* base, const error_code&, size_t) {
      auto* op = static_cast<ReadOp*>(base);
      std::shared_ptr<Conn> self = std::move(op->self_);
      if (owner == nullptr) return;
      error_code ec = op->ec_;
      self->buf_.commit(op->bytes_transferred_);
      if (ec == net::error::eof) ec = {};
      op->next_(*self, ec);
    }

    std::shared_ptr<Conn> self_;  // while the read is pending
    int fd_ = -1;
    net::mutable_buffer room_;
    ReadNext next_ = nullptr;
  };

  void ReadHeader() {
    ArmHeaderTimer();
    ReadHeaderNow();
  }
  // Parses the header block from the bytes the socket has now, and waits
  // for it to become readable when they run out before the block ends (a
  // request that has arrived whole costs no asynchronous read).
  void ReadHeaderNow() {
    error_code ec;
    FdReader reader{fd_};
    bhttp::read_header(reader, buf_, *parser_, ec);
    if (ec == net::error::would_block || ec == net::error::try_again) {
      ReadMore([](Conn& c, error_code ec) {
        if (c.state_ == State::kClosed) return;
        if (ec) return c.OnHeader(ec);
        c.ReadHeaderNow();
      });
      return;
    }
    OnHeader(ec);
  }

  void OnHeader(error_code ec) {
    if (state_ == State::kClosed) return;
    if (ec) {
      if (ec == bhttp::error::body_limit) return Refuse(413, "Request Entity Too Large");
      if (ec == bhttp::error::header_limit) return Refuse(431, "Request Header Fields Too Large");
      if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
          ec == net::error::connection_reset || ec == net::error::bad_descriptor) {
        return Close();
      }
      return Refuse(400, "Bad Request");
    }
    state_ = State::kReading;
    header_started_ = true;
    evictable_.store(false);
    if (HeadMalformed(parser_->get())) return Refuse(400, "Bad Request");
    if (auto len = parser_->content_length(); len && *len > srv_->opts.body_limit) {
      return Refuse(413, "Request Entity Too Large");
    }
    if (!parser_->is_done() && RefusedBeforeBody()) {
      // Answered without its body, which is never read.
      skip_body_ = true;
      return OnBody({});
    }
    ArmReadTimer();
    auto& req = parser_->get();
    auto expect = req[bhttp::field::expect];
    if (!expect.empty() && beast::iequals(expect, "100-continue") && !parser_->is_done()) {
      auto msg = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      net::async_write(sock_, net::buffer(*msg), [self = shared_from_this(), msg](error_code ec, size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return OnBody({});
    bhttp::async_read(sock_, buf_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
      self->OnBody(ec);
    });
  }

  void OnBody(error_code ec) {
    if (state_ == State::kClosed) return;
    deadline_.store(0);
    if (ec) {
      if (ec == bhttp::error::body_limit) return Refuse(413, "Request Entity Too Large");
      if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == net::error::operation_aborted ||
          ec == net::error::connection_reset) {
        return Close();
      }
      return Refuse(400, "Bad Request");
    }
    std::optional<Lane> lane = Begin();
    if (!lane) return Refuse(400, "Bad Request");
    if (*lane == Lane::kLight && ReadyNow(exchange_)) return HandleHere();
    Submit(*lane);
  }

  // Runs the current request on the strand: a light route whose ready
  // check found that it can be answered at once. Then goes on with the
  // connection; a next request already received is taken in a turn of its
  // own, so that a client sending many at once does not make the strand
  // call itself ever deeper.
  void HandleHere() {
    ExchangeBuilder& b = exchange_;
    Exchange& x = b.exchange();
    if (!x.context().Done()) {
      RunExchange(*srv_->pipeline, b);
    } else if (!peer_gone_) {
      x.response().SendJSON(503, ErrorBody(StatusText(503)));
    }
    handling_since_.store(0, std::memory_order_release);
    {
      std::lock_guard<std::mutex> g(wmu_);
      running_ctx_.reset();
    }
    if (taken_) {
      EndExchange();
      srv_->RequestEnded();
      return;
    }
    pending_.clear();
    if (!peer_gone_) Answer(b, pending_, /*defer=*/false);
    x.context().Cancel();
    const uint64_t body_bytes = x.request().body().size();
    EndExchange();
    TrimAfter(body_bytes, srv_->opts.trim_after_body);
    if (!pending_.empty()) return WriteRest(/*counted=*/true);
    srv_->RequestEnded();
    if (buf_.size() != 0) {
      state_ = State::kWriting;  // the strand owns the connection again
      net::post(sock_.get_executor(), [self = shared_from_this()] { self->Resume(); });
      return;
    }
    Resume();
  }

  // Turns the request the parser holds into the current exchange, routed,
  // and marks the connection as handled: from here the lane's thread owns
  // it.
  std::optional<Lane> Begin() {
    deadline_.store(0);
    evictable_.store(false);
    first_request_ = false;
    keep_alive_ = parser_->keep_alive() && !skip_body_;
    auto msg = parser_->release();
    parser_.reset();

    // The connection's exchange, made new: its texts and lists keep their
    // room from request to request.
    ExchangeBuilder& b = exchange_;
    Context ctx = io_root_->WithCancel();
    // Kept until the next request: the last request's context, ended long
    // since, goes on the thread that makes the next one (under load the
    // I/O thread that made it, not the lane thread that ran the request).
    request_ctx_ = ctx;
    b.Reset(std::move(ctx));
    Request& r = b.request();
    r.set_method(std::string(msg.method_string()));
    std::string target(msg.target());
    // Absolute form: keep path and query only.
    if (!target.empty() && target.front() != '/' && target != "*") {
      size_t scheme = target.find("://");
      if (scheme != std::string::npos) {
        size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
      }
    }
    // A path with a malformed escape is routed as sent: an unknown route
    // answers 404 and a route's binder names the parameter and the escape.
    r.set_target(target);
    r.set_version(msg.version() == 10 ? "1.0" : "1.1");
    r.set_remote_ip(remote_ip_);
    r.set_arrived_on_loopback(local_loopback_);
    for (const auto& f : msg) r.mutable_headers().Add(std::string(f.name_string()), std::string(f.value()));
    r.set_body(std::move(msg.body()));
    is_head_ = r.method() == "HEAD";
    Lane lane = RouteExchange(*srv_->pipeline, b);
    lane_ = lane;
    b.set_stream_sink(this);
    stream_began_ = false;
    broken_ = false;

    state_ = State::kHandling;
    srv_->RequestBegan();
    {
      std::lock_guard<std::mutex> g(wmu_);
      request_seq_.fetch_add(1);
      running_ctx_ = b.exchange().context();
      if (peer_gone_) b.exchange().context().Cancel();
    }
    current_ = true;
    handling_since_.store(NowNs(), std::memory_order_release);
    return lane;
  }

  // Hands the current request to its lane; answers 503 when the lane's
  // queue is full.
  void Submit(Lane lane) {
    WorkPool& pool = lane == Lane::kLight ? *srv_->light : *srv_->handlers;
    WorkPool::Job job = HandleJob();
    if (pool.TrySubmit(job)) return;
    queued_self_.reset();
    Busy();
  }

  // The job that runs Handle on a lane. The connection holds itself until
  // the job runs, so the job is one pointer (kept inside the function
  // object, no allocation per request); a job the lane refuses must reset
  // queued_self_.
  WorkPool::Job HandleJob() {
    queued_self_ = shared_from_this();
    return [this] {
      std::shared_ptr<Conn> self = std::move(queued_self_);
      Handle();
    };
  }

  // While a pool thread waits for a connection's next request it reads the
  // descriptor itself; taking it out of the I/O threads' poll set keeps
  // them from waking for those bytes. Put back before the strand (or a
  // waiting operation, or the taker of the connection) uses the socket.
  void Release() {
    if (released_) return;
    error_code ec;
    (void)sock_.release(ec);  // the descriptor stays fd_
    if (ec) return;            // stays registered: only more wake-ups
    released_ = true;
  }
  void Reassign() {
    if (!released_) return;
    released_ = false;
    error_code ec;
    sock_.assign(protocol_, fd_, ec);
    if (!ec) sock_.non_blocking(true, ec);
    if (ec) {
      ::close(fd_);
      broken_ = true;
    }
  }

  // Every thread of the lane busy and its queue full: 503 at once, no
  // chain (on the strand).
  void Busy() {
    handling_since_.store(0, std::memory_order_release);
    {
      std::lock_guard<std::mutex> g(wmu_);
      running_ctx_.reset();
    }
    exchange_.exchange().context().Cancel();
    EndExchange();
    srv_->RequestEnded();
    Headers h;
    h.Set("Content-Type", "application/json");
    h.Set("Retry-After", "1");
    std::string body = ErrorBody(StatusText(503));
    pending_.clear();
    AppendHeaderBlock(pending_, 503, h, body.size(), KeepAlive(), true);
    if (!is_head_) pending_ += body;
    WriteRest(/*counted=*/false);
  }

  // The parked connection has bytes to read (or its wait was cancelled).
  void OnReadable(error_code ec) {
    {
      std::lock_guard<std::mutex> g(park_mu_);
      parked_ = false;
    }
    if (state_ == State::kClosed) return;
    state_ = State::kWriting;  // the strand owns the connection again
    if (ec) return Close();
    Resume(/*readable=*/true);
  }
  bool Parked() {
    std::lock_guard<std::mutex> g(park_mu_);
    return parked_;
  }

  // After the lane's thread has finished with a request.
  void Resume(bool readable = false) {
    if (state_ == State::kClosed) return;
    state_ = State::kWriting;  // the strand owns the connection again
    if (close_pending_ || peer_gone_ || broken_) return Close();
    if (!KeepAlive()) return CloseGracefully();
    ReadRequest(readable);
  }

  // Writes pending_ (what the handler's thread could not send at once),
  // then goes on with the connection. `counted`: the request still counts
  // as active.
  void WriteRest(bool counted) {
    state_ = State::kWriting;  // the strand owns the connection again
    if (close_pending_) {
      ClearPending();
      if (counted) srv_->RequestEnded();
      return Close();
    }
    SetDeadline(srv_->opts.write_timeout);
    net::async_write(sock_, net::buffer(pending_), [self = shared_from_this(), counted](error_code ec, size_t) {
      self->deadline_.store(0);
      self->ClearPending();
      if (counted) self->srv_->RequestEnded();
      if (ec) self->broken_ = true;
      self->Resume();
    });
  }
  // Empties pending_; the room of an unusually large answer does not stay
  // with the connection.
  void ClearPending() {
    if (pending_.capacity() > kKeptPending) {
      std::string().swap(pending_);
    } else {
      pending_.clear();
    }
  }
  // The request is over: its context and values go (the exchange is made
  // new for the next one).
  void EndExchange() {
    current_ = false;
    exchange_.Reset(Context::Background());
  }

  // ---- On the lane's thread ----

  void Handle() {
    for (;;) {
      ExchangeBuilder& b = exchange_;
      Exchange& x = b.exchange();
      if (!x.context().Done()) {
        RunExchange(*srv_->pipeline, b);
      } else if (!peer_gone_) {
        // The server gave up while the request waited.
        x.response().SendJSON(503, ErrorBody(StatusText(503)));
      }
      handling_since_.store(0, std::memory_order_release);
      {
        std::lock_guard<std::mutex> g(wmu_);
        running_ctx_.reset();
      }
      if (taken_) {
        EndExchange();
        srv_->RequestEnded();
        return;  // the strand has nothing more to do: the socket is gone
      }
      pending_.clear();
      if (!peer_gone_) Answer(b, pending_, ShareWrite());
      x.context().Cancel();
      const uint64_t body_bytes = x.request().body().size();
      EndExchange();
      TrimAfter(body_bytes, srv_->opts.trim_after_body);
      if (!pending_.empty()) {
        HandBack([](Conn& c, error_code) { c.WriteRest(/*counted=*/true); });
        return;
      }
      srv_->RequestEnded();
      if (!Follow()) return;
    }
  }

  // After an answer, on the lane thread that gave it: takes the
  // connection's next request when it follows at once (the usual case on a
  // kept-alive connection), so that it costs no hand-over between threads.
  // True when that request is the current one now and runs on this thread
  // (it is for this thread's lane); false when the connection went
  // elsewhere: to the strand (to read what is not whole yet, or to close),
  // to the other lane, or parked until its next bytes arrive.
  bool Follow() {
    auto resume = [](Conn& c, error_code) { c.Resume(); };
    if (!KeepAlive() || peer_gone_ || broken_) {
      HandBack(resume);
      return false;
    }
    {
      std::lock_guard<std::mutex> g(park_mu_);
      if (close_pending_) {
        HandBack(resume);
        return false;
      }
    }
    // Only while no request waits for a thread of this lane: then this
    // thread keeps nobody waiting.
    const Lane mine = lane_;
    WorkPool& pool = mine == Lane::kLight ? *srv_->light : *srv_->handlers;
    if (pool.waiting() != 0) {
      if (!Park()) HandBack(resume);
      return false;
    }
    if (buf_.size() == 0) {
      // Wait a moment for the next request only while the pool has a core
      // to spare (under load the I/O threads watch every connection at
      // once, and a thread waiting on one would keep a core from the
      // queue); else park the connection.
      bool ready = false;
      if (pool.SpareCore()) {
        Release();
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        timespec limit{0, static_cast<long>(std::chrono::nanoseconds(kFollowWindow).count())};
        int n = ::ppoll(&p, 1, &limit, nullptr);
        if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
          HandBack(resume);  // the strand reads the end and closes
          return false;
        }
        ready = n > 0;
      }
      if (!ready) {
        if (!Park()) HandBack(resume);
        return false;
      }
    }
    // Read and parse here as far as the bytes at hand go; the strand goes on
    // with anything more.
    parser_.emplace();
    parser_->header_limit(srv_->opts.header_limit);
    parser_->body_limit(srv_->opts.body_limit);
    header_started_ = false;
    skip_body_ = false;
    evictable_.store(true);
    error_code ec;
    FdReader reader{fd_};
    bhttp::read_header(reader, buf_, *parser_, ec);
    if (ec) {
      HandBack([](Conn& c, error_code ec) { c.ContinueRead(ec); }, ec);
      return false;
    }
    header_started_ = true;
    evictable_.store(false);
    auto len = parser_->content_length();
    // Faults, guards and 100-continue are the strand's (OnHeader).
    if (!parser_->get()[bhttp::field::expect].empty() || (len && *len > srv_->opts.body_limit) ||
        HeadMalformed(parser_->get()) || (!parser_->is_done() && RefusedBeforeBody())) {
      HandBack([](Conn& c, error_code) { c.ContinueRead({}); });
      return false;
    }
    if (!parser_->is_done()) bhttp::read(reader, buf_, *parser_, ec);
    if (ec) {
      HandBack([](Conn& c, error_code ec) { c.ContinueRead(ec); }, ec);
      return false;
    }
    std::optional<Lane> lane = Begin();
    if (!lane) {
      HandBack([](Conn& c, error_code) { c.Refuse(400, "Bad Request"); });
      return false;
    }
    if (*lane == mine) return true;
    // A request for the other lane goes there; refused on the strand when
    // that lane is full.
    WorkPool& other = *lane == Lane::kLight ? *srv_->light : *srv_->handlers;
    WorkPool::Job job = HandleJob();
    if (!other.TrySubmit(job)) {
      queued_self_.reset();
      HandBack([](Conn& c, error_code) { c.Busy(); });
    }
    return false;
  }

  // Gives the connection back to the strand, which runs fn(*this, ec) on
  // it. The lane thread's last touch of the connection.
  void HandBack(ReadNext fn, error_code ec = {}) {
    hand_back_op_.Arm(shared_from_this(), fn, ec);
    scheduler_->post_immediate_completion(&hand_back_op_, /*is_continuation=*/false);
  }

  // The hand-back of a connection to its strand: an operation of the
  // scheduler's own kind (boost/asio/detail, as Boost 1.74 has it), kept
  // with the connection, so that handing back costs no allocation. At most
  // one is queued at a time: the lane thread hands back once, and only the
  // strand, after running it, gives the connection to a lane again.
  class HandBackOp : public net::detail::scheduler_operation {
   public:
    HandBackOp() : scheduler_operation(&Complete) {}
    void Arm(std::shared_ptr<Conn> self, ReadNext fn, error_code ec) {
      self_ = std::move(self);
      fn_ = fn;
      ec_ = ec;
    }

   private:
    // `owner` null: the I/O context is destroyed with the hand-back queued.
    static void Complete(void* owner, scheduler_operation* base, const error_code&, size_t) {
      auto* op = static_cast<HandBackOp*>(base);
      std::shared_ptr<Conn> self = std::move(op->self_);
      if (owner == nullptr) return;
      if (self->state_ == State::kClosed) return;
      self->state_ = State::kReading;  // the strand owns the connection again
      self->Reassign();
      op->fn_(*self, op->ec_);
    }

    std::shared_ptr<Conn> self_;  // while queued
    ReadNext fn_ = nullptr;
    error_code ec_;
  };

  // On the strand: goes on reading a request a lane thread began to read;
  // `ec` tells where that stopped (would_block: more bytes to come).
  void ContinueRead(error_code ec) {
    if (close_pending_) return Close();
    if (header_started_) {
      ArmReadTimer();
    } else {
      ArmHeaderTimer();
    }
    if (ec == net::error::would_block || ec == net::error::try_again) ec = {};
    if (!header_started_) {
      if (ec) return OnHeader(ec);
      bhttp::async_read_header(sock_, buf_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
        self->OnHeader(ec);
      });
      return;
    }
    if (ec) return OnBody(ec);
    OnHeader({});
  }

  // After an answer on a kept-alive connection with nothing more received:
  // hands the connection back to the strand when the client's next bytes
  // arrive (so no I/O thread is woken before then), within the read time
  // limit. False when the strand must take over now.
  bool Park() {
    if (!KeepAlive() || peer_gone_ || broken_ || buf_.size() != 0) return false;
    std::lock_guard<std::mutex> g(park_mu_);
    if (close_pending_) return false;
    Reassign();
    if (broken_) return false;
    ArmIdleTimer();
    evictable_.store(true);
    parked_ = true;
    ReadMore([](Conn& c, error_code ec) { c.OnReadable(ec); });
    return true;
  }

  // The pool of the current request's lane.
  WorkPool& LanePool() const { return lane_ == Lane::kLight ? *srv_->light : *srv_->handlers; }

  // True when the I/O threads should write this answer: while requests
  // wait for this lane, every other answer. Sending is the larger part of
  // a short request's cost, so under load the lane's threads go on with
  // the next request and the writing is shared with the I/O threads,
  // which would otherwise wait for the lane.
  bool ShareWrite() const {
    thread_local unsigned turn = 0;
    return LanePool().waiting() != 0 && (++turn & 1) != 0;
  }

  // Sends a whole answer as far as the socket takes it now; `rest` gets
  // what it did not take (with `defer`, all of it: the strand writes it).
  // A streamed answer is already on the wire.
  void Answer(ExchangeBuilder& b, std::string& rest, bool defer) {
    Response& res = b.exchange().response();
    if (res.streamed()) {
      // A stream that never began, or a fixed length not met, leaves the
      // connection unusable.
      bool complete = stream_began_ && (chunked_ || no_body_ || stream_written_ == stream_expected_);
      if (!complete) broken_ = true;
      return;
    }
    bool body_allowed = !BodyForbidden(res.status());
    std::string body = is_head_ || !body_allowed ? std::string() : b.TakeBody();
    // The header block goes into the connection's own buffer, kept from
    // answer to answer; a short body joins it (one piece to send).
    std::string& head = out_;
    head.clear();
    AppendHeaderBlock(head, res.status(), res.headers(), static_cast<uint64_t>(body_allowed ? res.bytes_out() : 0),
                      KeepAlive(), body_allowed && res.bytes_out() > 0);
    if (defer) {
      rest.reserve(head.size() + body.size());
      rest.append(head);
      rest.append(body);
      return;
    }
    if (body.size() <= kJoinBody) {
      head.append(body);
      body.clear();
    }
    std::string_view pieces[2] = {head, body};
    if (!SendNow(pieces)) broken_ = true;
    if (!broken_) {
      for (std::string_view p : pieces) rest.append(p);
    }
    // An unusually large header block does not stay with the connection.
    if (head.capacity() > kJoinBody * 4) std::string().swap(head);
  }

  // Sends as much of `pieces` as the socket takes now (one call for all),
  // leaving in `pieces` what it did not take. False when the connection
  // failed.
  bool SendNow(std::span<std::string_view> pieces) {
    for (;;) {
      iovec iov[4];
      size_t n_iov = 0;
      for (std::string_view p : pieces) {
        if (!p.empty() && n_iov < std::size(iov)) iov[n_iov++] = iovec{const_cast<char*>(p.data()), p.size()};
      }
      if (n_iov == 0) return true;
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = n_iov;
      ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      auto left = static_cast<size_t>(n);
      for (std::string_view& p : pieces) {
        size_t k = std::min(left, p.size());
        p.remove_prefix(k);
        left -= k;
      }
      if (n == 0) return true;
    }
  }

  // Sends every piece, waiting while the socket is full, until the write
  // deadline (a streamed answer, on the handler's thread). Fails when the
  // peer has gone or time ran out.
  Status SendAll(std::initializer_list<std::string_view> list) {
    std::string_view pieces[3];
    size_t count = 0;
    for (std::string_view p : list) pieces[count++] = p;
    std::span<std::string_view> all(pieces, count);
    for (;;) {
      if (peer_gone_.load()) return Fail("client went away");
      if (!SendNow(all)) {
        broken_ = true;
        return Fail(Error(std::string("write failed: ") + std::strerror(errno)));
      }
      bool done = true;
      for (std::string_view p : all) done = done && p.empty();
      if (done) return {};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(write_deadline_ -
                                                                         std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        broken_ = true;
        return Fail("write timed out");
      }
      pollfd p{fd_, POLLOUT, 0};
      // Wake at least once a second to notice a server that gives up.
      int waited = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
      if (waited < 0 && errno != EINTR) {
        broken_ = true;
        return Fail("write failed");
      }
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        broken_ = true;
        return Fail("client went away");
      }
    }
  }

  // ---- On the strand ----

  // An answer written by the connection itself (no chain), then close.
  void Refuse(int status, std::string_view message) {
    state_ = State::kWriting;
    Headers h;
    h.Set("Content-Type", "application/json");
    std::string body = ErrorBody(message);
    auto out = std::make_shared<std::string>(HeaderBlock(status, h, body.size(), false, true) + body);
    SetDeadline(srv_->opts.write_timeout);
    net::async_write(sock_, net::buffer(*out), [self = shared_from_this(), out](error_code, size_t) {
      self->CloseGracefully();
    });
  }

  // Shuts the sending side and drains what the client still sends for a
  // moment, so that it reads our answer instead of a reset.
  void CloseGracefully() {
    if (state_ == State::kClosed) return;
    error_code ec;
    sock_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    state_ = State::kWriting;
    SetDeadline(std::chrono::seconds(2));
    Drain();
  }
  void Drain() {
    auto scratch = std::make_shared<std::array<char, 16384>>();
    sock_.async_read_some(net::buffer(*scratch), [self = shared_from_this(), scratch](error_code ec, size_t) {
      if (ec) return self->Close();
      self->Drain();
    });
  }

  void Close() {
    if (state_ == State::kClosed) return;
    if (state_ == State::kHandling) {
      // A lane thread owns the socket: close when it hands back; a parked
      // connection hands back at once.
      std::lock_guard<std::mutex> g(park_mu_);
      close_pending_ = true;
      if (parked_) {
        error_code ec;
        sock_.cancel(ec);
      }
      return;
    }
    state_ = State::kClosed;
    deadline_.store(0);
    error_code ec;
    sock_.shutdown(tcp::socket::shutdown_both, ec);
    sock_.close(ec);
  }

  // A body at most this long is copied behind the header block.
  static constexpr size_t kJoinBody = 4096;
  // pending_'s room above this is let go once written.
  static constexpr size_t kKeptPending = 64 << 10;
  // Room for one read of a request's bytes by the I/O thread.
  static constexpr size_t kReadChunk = 4096;

  Impl* srv_;  // outlives every connection's work (see Shutdown)
  const Context* io_root_;  // the parent of its requests' contexts (see Impl::io_roots)
  RawSocket sock_;
  net::detail::reactor* reactor_;  // of sock_'s I/O context
  net::detail::scheduler* scheduler_;  // of sock_'s I/O context
  ReadOp read_op_;
  HandBackOp hand_back_op_;
  std::string out_;  // the header block of the answer being sent (owner only)
  tcp protocol_ = tcp::v4();
  // The descriptor is out of the I/O threads' poll set (a lane thread owns
  // the connection); owner only.
  bool released_ = false;
  Lane lane_ = Lane::kPool;  // of the current request
  beast::flat_buffer buf_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string remote_ip_;
  bool local_loopback_ = true;
  // Written on the strand only; read on the lane's thread while it handles.
  State state_ = State::kIdle;
  bool header_started_ = false;
  bool first_request_ = true;
  // The guards refused the request on its header: its body is not read.
  bool skip_body_ = false;
  // Waiting for a request header or receiving one (see TryEvict).
  std::atomic<bool> evictable_{true};
  std::atomic<bool> counted_{false};  // see MarkCounted
  bool keep_alive_ = true;
  bool is_head_ = false;
  // A close asked for while a handler ran; guarded by park_mu_ while the
  // lane's thread hands the connection back, else strand only.
  bool close_pending_ = false;
  std::mutex park_mu_;
  bool parked_ = false;  // waiting for the next request's bytes; guarded by park_mu_
  // The request being handled (made on the strand, used by the lane) when
  // current_; kept and made new from request to request.
  ExchangeBuilder exchange_;
  bool current_ = false;
  // The context the current or last request was made with (see Begin).
  std::optional<Context> request_ctx_;
  // An answer, or what is left of one, for the strand to write (see
  // WriteRest); owner only.
  std::string pending_;
  // Keeps the connection while its Handle job waits for a lane thread.
  std::shared_ptr<Conn> queued_self_;
  bool broken_ = false;  // the answer could not be written whole
  std::chrono::steady_clock::time_point write_deadline_;
  // Streamed answer state.
  bool chunked_ = false;
  bool no_body_ = false;
  bool stream_began_ = false;
  uint64_t stream_expected_ = 0;
  uint64_t stream_written_ = 0;
  // Shared with the sweeper thread.
  int fd_ = -1;
  std::atomic<int64_t> deadline_{0};        // steady ns; 0: none
  std::atomic<int64_t> handling_since_{0};  // steady ns; 0: no handler runs
  std::atomic<uint64_t> request_seq_{0};
  std::mutex wmu_;
  std::optional<Context> running_ctx_;  // guarded by wmu_
  bool taken_ = false;
  std::atomic<bool> peer_gone_{false};
};

void Server::Impl::Sweep() {
  using namespace std::chrono;
  constexpr auto kEvery = milliseconds(100);
  // A handler running this long gets its socket watched.
  constexpr int64_t kWatchAfterNs = duration_cast<nanoseconds>(milliseconds(50)).count();
  std::vector<std::shared_ptr<Conn>> live;
  std::vector<pollfd> fds;
  std::vector<std::pair<Conn*, uint64_t>> watched;
  std::unique_lock<std::mutex> lock(mu);
  while (!sweeper_stop) {
    sweep_cv.wait_for(lock, kEvery, [this] { return sweeper_stop; });
    if (sweeper_stop) break;
    live.clear();
    for (auto it = conns.begin(); it != conns.end();) {
      if (auto c = it->lock()) {
        live.push_back(std::move(c));
        ++it;
      } else {
        it = conns.erase(it);
      }
    }
    lock.unlock();
    int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    fds.clear();
    watched.clear();
    for (auto& c : live) {
      c->CheckDeadline(now);
      uint64_t seq = 0;
      int fd = c->HandlingFd(now, kWatchAfterNs, seq);
      if (fd >= 0) {
        fds.push_back(pollfd{fd, static_cast<short>(POLLRDHUP), 0});
        watched.emplace_back(c.get(), seq);
      }
    }
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) watched[i].first->PeerGone(watched[i].second);
      }
    }
    live.clear();
    lock.lock();
  }
}

Result<TakenConnection> TakeConnection(Exchange& x) {
  auto* conn = dynamic_cast<Server::Impl::Conn*>(ExchangeBuilder::StreamSinkOf(x));
  if (conn == nullptr) return Fail("request did not come from the HTTP server");
  return conn->Take(x);
}

void Server::Impl::Accept(size_t k) {
  tcp::acceptor& acc = *acceptors[k];
  acc.async_accept(IoAt(k).get_executor(), [self = this, k](error_code ec, tcp::socket sock) {
    tcp::acceptor& mine = *self->acceptors[k];
    if (ec) {
      if (ec == net::error::operation_aborted || !mine.is_open() || self->draining_flag.load()) return;
      // Out of descriptors or similar: try again shortly.
      auto t = std::make_shared<net::steady_timer>(self->IoAt(k), std::chrono::milliseconds(50));
      t->async_wait([self, t, k](error_code) {
        if (self->acceptors[k]->is_open() && !self->draining_flag.load()) self->Accept(k);
      });
      return;
    }
    auto conn = std::make_shared<Conn>(self, std::move(sock), &self->io_roots[k]);
    bool admitted = false;
    {
      std::lock_guard<std::mutex> g(self->mu);
      if (self->draining) {
        conn->ForceClose();
        return;
      }
      // Forget connections that have ended.
      self->conns.remove_if([](const std::weak_ptr<Conn>& w) { return w.expired(); });
      admitted = self->Admit(conn);
      if (admitted) self->conns.push_back(conn);
    }
    if (admitted) {
      conn->Start();
    } else {
      conn->ForceClose();
    }
    self->Accept(k);
  });
}

bool Server::Impl::Admit(const std::shared_ptr<Conn>& conn) {
  const std::string& client = conn->client();
  size_t mine = 0;
  size_t total = 0;
  {
    std::lock_guard<std::mutex> g(count_mu);
    auto it = per_client.find(client);
    mine = it == per_client.end() ? 0 : it->second;
    total = total_conns;
  }
  const bool client_full = opts.connections_per_client != 0 && mine >= opts.connections_per_client;
  if (client_full || total >= max_conns) {
    // Oldest first: the list is in the order of acceptance.
    bool made_room = false;
    for (auto& w : conns) {
      auto c = w.lock();
      if (!c || (client_full && c->client() != client)) continue;
      if (c->TryEvict()) {
        made_room = true;
        break;
      }
    }
    if (!made_room) return false;
  }
  std::lock_guard<std::mutex> g(count_mu);
  ++per_client[client];
  ++total_conns;
  conn->MarkCounted();
  return true;
}

void Server::Impl::Left(const std::string& client) {
  std::lock_guard<std::mutex> g(count_mu);
  auto it = per_client.find(client);
  if (it != per_client.end() && --it->second == 0) per_client.erase(it);
  if (total_conns > 0) --total_conns;
}

Status Server::Impl::Shutdown(const Context& ctx) {
  std::vector<std::shared_ptr<Conn>> live;
  {
    std::lock_guard<std::mutex> g(mu);
    if (!started || stopped) {
      stopped = true;
      return {};
    }
    draining = true;
    draining_flag = true;
    for (auto& w : conns) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
  }
  // New connections are refused from here on.
  // Each acceptor is closed on its own I/O thread.
  std::vector<std::promise<void>> closed(acceptors.size());
  for (size_t k = 0; k < acceptors.size(); ++k) {
    net::post(IoAt(k), [this, k, &closed] {
      error_code ec;
      // Stops the listening itself, also for a copy of the socket the
      // program still holds (ServerOptions::listen_fd).
      if (acceptors[k]->is_open()) ::shutdown(acceptors[k]->native_handle(), SHUT_RDWR);
      acceptors[k]->close(ec);
      closed[k].set_value();
    });
  }
  for (auto& c : closed) c.get_future().wait();
  for (auto& c : live) c->CloseIfIdle();

  // Every request's context ends now: a handler waiting on a peer stops
  // waiting and answers (what it has sent already may still finish), and
  // requests still waiting for a thread are answered 503 without running.
  // Then let the handlers return and their answers go out.
  root.Cancel();
  auto limit = Context::Clock::now() + opts.drain_timeout;
  bool drained;
  {
    std::unique_lock<std::mutex> lock(mu);
    Context wait_ctx = ctx.WithDeadline(limit);
    drained = wait_ctx.Wait(lock, cv, [this] { return active == 0; });
  }
  // What remains is cut off.
  {
    std::lock_guard<std::mutex> g(mu);
    live.clear();
    for (auto& w : conns) {
      if (auto c = w.lock()) live.push_back(std::move(c));
    }
  }
  for (auto& c : live) c->ForceClose();
  live.clear();
  {
    std::lock_guard<std::mutex> g(mu);
    sweeper_stop = true;
    sweep_cv.notify_all();
  }
  if (sweeper.joinable()) sweeper.join();
  // Let running handlers return (queued ones see their context ended and
  // are not run) and stop the lanes; then let the aborted operations finish
  // (releasing their connections) and stop the I/O threads; a stuck one is
  // stopped after two seconds.
  work.clear();
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return active == 0; });
  }
  handlers->Stop();
  light->Stop();
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(2), [this] { return io_threads_running == 0; });
  }
  io.stop();
  for (auto& c : more_io) c->stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  {
    std::lock_guard<std::mutex> g(mu);
    // No thread of the server runs now: what the stopped I/O threads left
    // open is closed here.
    for (auto& w : conns) {
      if (auto c = w.lock()) c->CloseNow();
    }
    stopped = true;
    conns.clear();
    cv.notify_all();
  }
  if (!drained) return Fail("server shutdown: requests still running after the drain time");
  return {};
}

namespace {
// Resolves `host` (a bracketed IPv6 literal too; "" for every address),
// binds port `port` on it (an IPv4 address first) and listens.
Result<tcp::acceptor> OpenAcceptor(net::io_context& io, const std::string& host_text, uint16_t port) {
  error_code ec;
  tcp::resolver resolver(io);
  std::string host = host_text.empty() ? "0.0.0.0" : host_text;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto results =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    return Fail(Error("failed to resolve listen address " + host_text + ": " + ec.message()));
  }
  tcp::endpoint ep = results.begin()->endpoint();
  for (const auto& r : results) {
    if (r.endpoint().address().is_v4()) {
      ep = r.endpoint();
      break;
    }
  }
  tcp::acceptor acc(io);
  acc.open(ep.protocol(), ec);
  if (!ec) acc.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return Fail(
        Error("failed to listen on " + ep.address().to_string() + ":" + std::to_string(port) + ": " + ec.message()));
  }
  return acc;
}
}  // namespace

Result<int> Listen(const std::string& host, uint16_t port) {
  net::io_context io;
  ZEVU_ASSIGN_OR_RETURN(tcp::acceptor acc, OpenAcceptor(io, host, port));
  int fd = ::fcntl(acc.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(Error(std::string("listening socket: ") + std::strerror(errno)));
  return fd;
}

Server::Server(ServerOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

Server::~Server() { (void)Shutdown(); }

void Server::Use(MiddlewareFunc mw) { impl_->middlewares.push_back(std::move(mw)); }
void Server::SetErrorHandler(ErrorHandlerFunc handler) { impl_->error_handler = std::move(handler); }
RouteInfo Server::Add(std::string_view method, std::string_view path, HandlerFunc handler,
                      std::vector<MiddlewareFunc> middlewares) {
  return impl_->router.Add(method, path, std::move(handler), std::move(middlewares));
}
EchoRouter& Server::Light() { return impl_->router.Light(); }
bool Server::MakeLight(std::string_view method, std::string_view path, ReadyCheck ready) {
  return impl_->router.MakeLight(method, path, std::move(ready));
}
RouteInfo Server::AddLight(std::string_view method, std::string_view path, HandlerFunc handler, ReadyCheck ready,
                           std::vector<MiddlewareFunc> middlewares) {
  return impl_->router.AddLight(method, path, std::move(handler), std::move(ready), std::move(middlewares));
}
const Router& Server::router() const { return impl_->router; }
uint16_t Server::port() const { return impl_->bound_port; }
const ServerOptions& Server::options() const { return impl_->opts; }
bool Server::loopback() const { return impl_->bound_loopback; }
size_t Server::waiting() const { return impl_->handlers ? impl_->handlers->waiting() : 0; }
size_t Server::connections() const {
  std::lock_guard<std::mutex> g(impl_->count_mu);
  return impl_->total_conns;
}
const Context& Server::context() const { return impl_->root; }

Status Server::Start() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> g(s.mu);
    if (s.started) return Fail("server already started");
  }
  if (!s.error_handler) s.error_handler = CentralErrorHandler;
  s.pipeline.emplace(s.router, s.middlewares, s.error_handler);
  error_code ec;
  tcp::acceptor acc(s.io);
  if (s.opts.listen_fd >= 0) {
    // A socket the caller bound before: the server works on a copy.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = ::fcntl(s.opts.listen_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (fd >= 0) ::close(fd);
      return Fail(Error(std::string("listening socket: ") + std::strerror(errno)));
    }
    acc.assign(addr.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) return Fail(Error("listening socket: " + ec.message()));
  } else {
    ZEVU_ASSIGN_OR_RETURN(acc, OpenAcceptor(s.io, s.opts.host, s.opts.port));
  }
  auto local = acc.local_endpoint(ec);
  if (ec) return Fail(Error("listening socket: " + ec.message()));
  s.bound_port = local.port();
  auto addr = local.address();
  s.bound_loopback =
      addr.is_loopback() || (addr.is_v6() && addr.to_v6().is_v4_mapped() && addr.to_v6().to_v4().is_loopback());
  const unsigned hw = UsableCores();
  // A handler may block, so the pool may have many more threads than cores
  // (it grows past them by the handlers that wait, see WorkPool); the I/O
  // threads never block.
  unsigned workers = s.opts.workers ? s.opts.workers : std::max(8u, 4 * hw);
  size_t queue = s.opts.handler_queue ? s.opts.handler_queue : 64 * size_t{workers};
  unsigned io_threads = s.opts.io_threads ? s.opts.io_threads : std::clamp(hw, 1u, 4u);
  if (s.opts.max_connections != 0) {
    s.max_conns = s.opts.max_connections;
  } else {
    // Room beside the connections for the stores, outside calls and
    // plug-ins.
    rlimit fds{};
    rlim_t soft = getrlimit(RLIMIT_NOFILE, &fds) == 0 ? fds.rlim_cur : 1024;
    if (soft == RLIM_INFINITY || soft > (1u << 20)) soft = 1u << 20;
    s.max_conns = std::max<size_t>(64, static_cast<size_t>(soft) / 4 * 3);
  }
  // Both lanes keep a few threads while idle and grow with work.
  const unsigned light = std::max(1u, s.opts.light_threads);
  s.handlers = std::make_unique<WorkPool>(
      "http-handler", WorkPool::Options{.min_threads = std::min(workers, std::max(1u, s.opts.idle_workers)),
                                        .max_threads = workers,
                                        .queue_limit = queue,
                                        .idle_exit = s.opts.idle_thread_exit,
                                        .spin = kSpin,
                                        .cores = hw});
  s.light = std::make_unique<WorkPool>("http-light", WorkPool::Options{.min_threads = 1,
                                                                       .max_threads = light,
                                                                       .queue_limit = s.opts.light_queue,
                                                                       .idle_exit = s.opts.idle_thread_exit,
                                        .spin = kSpin});
  s.work.push_back(net::make_work_guard(s.io));
  for (unsigned i = 1; i < io_threads; ++i) {
    s.more_io.push_back(std::make_unique<net::io_context>(1));
    s.work.push_back(net::make_work_guard(*s.more_io.back()));
  }
  for (unsigned i = 0; i < io_threads; ++i) s.io_roots.push_back(s.root.WithCancel());
  for (unsigned i = 1; i < io_threads; ++i) {
    // A copy of the listening socket for this context's poll set; without
    // one (out of descriptors) the contexts that have one accept.
    int fd = ::fcntl(acc.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) break;
    auto more = std::make_unique<tcp::acceptor>(*s.more_io[i - 1]);
    more->assign(local.protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      break;
    }
    s.acceptors.push_back(std::move(more));
  }
  s.acceptors.insert(s.acceptors.begin(), std::make_unique<tcp::acceptor>(std::move(acc)));
  {
    std::lock_guard<std::mutex> g(s.mu);
    s.started = true;
  }
  for (size_t k = 0; k < s.acceptors.size(); ++k) s.Accept(k);
  {
    std::lock_guard<std::mutex> g(s.mu);
    s.io_threads_running = io_threads;
  }
  // A thread the system will not make ends the start with its error: what
  // was started stops again, and nothing is left listening.
  auto unwind = [&s](const Error& why) -> Status {
    {
      std::lock_guard<std::mutex> g(s.mu);
      s.sweeper_stop = true;
      s.sweep_cv.notify_all();
      s.started = false;
    }
    if (s.sweeper.joinable()) s.sweeper.join();
    s.work.clear();
    s.io.stop();
    for (auto& c : s.more_io) c->stop();
    for (auto& t : s.io_threads) t.join();
    s.io_threads.clear();
    s.handlers->Stop();
    s.light->Stop();
    error_code ignored;
    for (auto& a : s.acceptors) a->close(ignored);
    return Fail(Wrap("http server", why));
  };
  auto sweeper = StartThread("http-sweep", [&s] { s.Sweep(); });
  if (!sweeper) return unwind(sweeper.error());
  s.sweeper = std::move(*sweeper);
  for (unsigned i = 0; i < io_threads; ++i) {
    net::io_context& ctx = i == 0 ? s.io : *s.more_io[i - 1];
    auto t = StartThread("http-io", [&s, &ctx] {
      RunIo(ctx);
      std::lock_guard<std::mutex> g(s.mu);
      --s.io_threads_running;
      s.cv.notify_all();
    });
    if (!t) return unwind(t.error());
    s.io_threads.push_back(std::move(*t));
  }
  return {};
}

Status Server::Shutdown(const Context& ctx) { return impl_->Shutdown(ctx); }

void Server::Wait() {
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->cv.wait(lock, [this] { return impl_->stopped || !impl_->started; });
}

}  // namespace zevu::http
