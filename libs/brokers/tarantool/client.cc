/*
 * Speaks Tarantool's binary protocol over one TCP connection that several callers can share.
 * Connect resolves, connects, reads the greeting and logs in on the caller's thread; then a thread
 * of the connection's own takes over the socket. A request gets a sync number and a Pending entry
 * and is posted to that thread, and its caller sleeps until Deliver matches an answer with the
 * same number. A read error, write error or malformed frame breaks the connection for good, and
 * requests still waiting fail with the reason.
 */
#include "libs/brokers/tarantool/client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "libs/brokers/tarantool/errors.h"
#include "libs/common/base/threads.h"

namespace zevu::tarantool {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using msgpack::Value;

// Request types and body keys of the binary protocol.
constexpr uint64_t kSelect = 1, kAuth = 7, kEval = 8, kPing = 64;
constexpr uint64_t kKeySync = 0x01;
constexpr uint64_t kKeySpaceId = 0x10, kKeyIndexId = 0x11, kKeyLimit = 0x12, kKeyOffset = 0x13, kKeyIterator = 0x14;
constexpr uint64_t kKeyKey = 0x20, kKeyTuple = 0x21, kKeyUserName = 0x23, kKeyExpr = 0x27;
constexpr uint64_t kIteratorAll = 2;
constexpr size_t kGreetingBytes = 128;

Error ProtocolError(const std::string& what) { return Error("tarantool protocol error: " + what, Error(kErrProtocol)); }
Error ConnectionError(const std::string& what) { return Error("tarantool " + what, Error(kErrConnection)); }

// Collects six bits a character and emits a byte whenever eight are there: T and W are 19 and 22,
// which makes acc 1238, and shifting out the 4 spare bits gives 77, the letter M. Padding and
// blanks are skipped, and leftover bits under a byte are dropped.
Result<std::string> Base64Decode(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=' || c == ' ' || c == '\n' || c == '\r') continue;
    int v = val(c);
    if (v < 0) return Fail(ProtocolError("greeting salt is not base64"));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::array<unsigned char, 20> Sha1(std::string_view a, std::string_view b = {}) {
  std::array<unsigned char, 20> out{};
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_sha1(), nullptr);
  EVP_DigestUpdate(c, a.data(), a.size());
  if (!b.empty()) EVP_DigestUpdate(c, b.data(), b.size());
  unsigned int n = 0;
  EVP_DigestFinal_ex(c, out.data(), &n);
  EVP_MD_CTX_free(c);
  return out;
}

// The view points into the array, so the array must outlive it.
std::string_view View(const std::array<unsigned char, 20>& a) {
  return {reinterpret_cast<const char*>(a.data()), a.size()};
}

// One request in flight, shared by its caller and the io thread, so it outlives whichever leaves
// first. Settle fills result or calls late, not both.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Result<Frame> result{};
  // Set once the caller stopped waiting: the answer goes here instead.
  std::function<void(Result<Frame>)> late;
};

// Once the io thread runs, the socket, chunk_, in_ and writes_ are its own and need no lock; other
// threads reach them by posting to io_.
class IprotoClient final : public Client {
 public:
  explicit IprotoClient(ClientOptions options) : options_(std::move(options)), socket_(io_), resolver_(io_) {}
  ~IprotoClient() override { Close(); }

  // Runs each step as an async operation that sets done, with RunUntil driving it, so that the
  // context bounds the wait. If a step fails no thread is running yet, and Close takes its branch
  // without a join.
  Status Open(const Context& ctx) {
    const std::string where = options_.host + ":" + (options_.port ? std::to_string(*options_.port) : "");
    if (!options_.port) return Fail(ConnectionError("address " + options_.host + ": missing port"));
    bool done = false;
    boost::system::error_code ec;
    tcp::resolver::results_type endpoints;
    resolver_.async_resolve(options_.host, std::to_string(*options_.port),
                            [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
                              ec = e;
                              endpoints = std::move(r);
                              done = true;
                            });
    ZEVU_RETURN_IF_ERROR(RunUntil(ctx, done, where));
    if (ec) return Fail(ConnectionError("resolve " + where + ": " + ec.message()));
    done = false;
    asio::async_connect(socket_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    ZEVU_RETURN_IF_ERROR(RunUntil(ctx, done, where));
    if (ec) return Fail(ConnectionError("connect " + where + ": " + ec.message()));
    socket_.set_option(tcp::no_delay(true), ec);

    std::string greeting(kGreetingBytes, '\0');
    done = false;
    asio::async_read(socket_, asio::buffer(greeting), [&](const boost::system::error_code& e, size_t) {
      ec = e;
      done = true;
    });
    ZEVU_RETURN_IF_ERROR(RunUntil(ctx, done, where));
    if (ec) return Fail(ConnectionError("greeting from " + where + ": " + ec.message()));
    if (!greeting.starts_with("Tarantool")) return Fail(ProtocolError("the server at " + where + " is no Tarantool"));

    // A new session already is the guest user, so guest without a password needs no login; guest
    // with a password does log in.
    if (!options_.user.empty() && !(options_.user == "guest" && options_.password.empty())) {
      // The greeting is two lines of 64 bytes and the second begins with the salt: 44 base64
      // characters give 32 bytes, of which Scramble uses 20.
      ZEVU_ASSIGN_OR_RETURN(std::string scramble,
                            Scramble(std::string_view(greeting).substr(64, 44), options_.password));
      std::string body;
      msgpack::PutMapHeader(body, 2);
      msgpack::PutUint(body, kKeyUserName);
      msgpack::PutString(body, options_.user);
      msgpack::PutUint(body, kKeyTuple);
      msgpack::PutArrayHeader(body, 2);
      msgpack::PutString(body, "chap-sha1");
      msgpack::PutBinary(body, scramble);
      // Sync 0 is left to the login, since next_sync_ starts at 1.
      const std::string req = EncodeRequest(kAuth, 0, body);
      done = false;
      asio::async_write(socket_, asio::buffer(req), [&](const boost::system::error_code& e, size_t) {
        ec = e;
        done = true;
      });
      ZEVU_RETURN_IF_ERROR(RunUntil(ctx, done, where));
      if (ec) return Fail(ConnectionError("write to " + where + ": " + ec.message()));
      std::optional<Frame> frame;
      while (!frame) {
        size_t n = 0;
        done = false;
        socket_.async_read_some(asio::buffer(chunk_), [&](const boost::system::error_code& e, size_t got) {
          ec = e;
          n = got;
          done = true;
        });
        ZEVU_RETURN_IF_ERROR(RunUntil(ctx, done, where));
        if (ec) return Fail(ConnectionError("read from " + where + ": " + ec.message()));
        in_.append(chunk_.data(), n);
        ZEVU_ASSIGN_OR_RETURN(frame, TakeFrame(in_));
      }
      if (auto r = AnswerData(*frame); !r) {
        return Fail(Error("tarantool login as " + options_.user + " failed: " + r.error().message(), r.error()));
      }
    }

    // From here the connection's own thread reads answers and writes
    // requests.
    work_.emplace(io_.get_executor());
    // RunUntil can leave the io_context stopped, and run would then return at once.
    io_.restart();
    // The first read is queued before the thread exists, so nothing else touches in_ or chunk_ at
    // the same time.
    ReadMore();
    auto started = StartThread("tarantool io", [this] { io_.run(); });
    if (!started) {
      work_.reset();
      boost::system::error_code ec;
      socket_.close(ec);
      io_.restart();
      io_.poll();
      return Fail(Wrap("tarantool connection", started.error()));
    }
    thread_ = std::move(*started);
    return {};
  }

  Result<std::vector<Value>> Eval(const Context& ctx, std::string_view lua) override {
    ZEVU_ASSIGN_OR_RETURN(Frame f, Call(ctx, kEval, EvalBody(lua)));
    return AnswerData(f);
  }

  // late runs only if the wait ends before the answer; a request refused at once or answered in
  // time does not reach it. It can run on the io thread, so it must not call Close, which joins
  // that thread, and blocking in it holds up other answers.
  Result<std::vector<Value>> EvalOr(const Context& ctx, std::string_view lua, LateAnswer late) override {
    auto to_late = [late = std::move(late)](Result<Frame> f) {
      if (!late) return;
      if (!f) return late(Fail(f.error()));
      late(AnswerData(*f));
    };
    ZEVU_ASSIGN_OR_RETURN(Frame f, Call(ctx, kEval, EvalBody(lua), std::move(to_late)));
    return AnswerData(f);
  }

  // Sends without a Pending entry, so the answer finds no match in Deliver and is dropped, errors
  // included. On a closed or broken connection nothing is sent and the caller is not told.
  void Post(std::string_view lua) override {
    uint64_t sync = 0;
    {
      std::lock_guard lock(mu_);
      if (closed_ || broken_) return;
      sync = next_sync_++;
    }
    asio::post(io_, [this, frame = EncodeRequest(kEval, sync, EvalBody(lua))]() mutable {
      writes_.push_back(std::move(frame));
      // More than one queued means a write is already running, and its handler will go on to this
      // frame; two writes at once could mix their bytes.
      if (writes_.size() == 1) WriteNext();
    });
  }

  // The empty key with the ALL iterator matches the whole index, so offset and limit alone choose
  // the page: 200 and 100 skip 200 tuples and give at most 100.
  Result<std::vector<Value>> Select(const Context& ctx, uint64_t space_id, uint64_t index_id, uint64_t offset,
                                    uint64_t limit) override {
    std::string body;
    msgpack::PutMapHeader(body, 6);
    msgpack::PutUint(body, kKeySpaceId);
    msgpack::PutUint(body, space_id);
    msgpack::PutUint(body, kKeyIndexId);
    msgpack::PutUint(body, index_id);
    msgpack::PutUint(body, kKeyLimit);
    msgpack::PutUint(body, limit);
    msgpack::PutUint(body, kKeyOffset);
    msgpack::PutUint(body, offset);
    msgpack::PutUint(body, kKeyIterator);
    msgpack::PutUint(body, kIteratorAll);
    msgpack::PutUint(body, kKeyKey);
    msgpack::PutArrayHeader(body, 0);
    ZEVU_ASSIGN_OR_RETURN(Frame f, Call(ctx, kSelect, body));
    return AnswerData(f);
  }

  Status Ping(const Context& ctx) override {
    std::string body;
    msgpack::PutMapHeader(body, 0);
    ZEVU_ASSIGN_OR_RETURN(Frame f, Call(ctx, kPing, body));
    ZEVU_RETURN_IF_ERROR(AnswerData(f));
    return {};
  }

  bool Connected() const override {
    std::lock_guard lock(mu_);
    return open_ && !broken_;
  }

  // Setting closed_ first makes new requests fail, and makes a second call, such as the
  // destructor's after an explicit Close, return at once. It joins the io thread and so must not
  // run on it.
  void Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
    }
    if (thread_.joinable()) {
      // Closing on the io thread avoids a race with its reads and writes; dropping the work guard
      // lets run return once the aborted handlers are done.
      asio::post(io_, [this] {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        work_.reset();
      });
      thread_.join();
    } else {
      boost::system::error_code ec;
      resolver_.cancel();
      socket_.close(ec);
    }
    // Catches requests the io thread had not settled when it ended; their callers would otherwise
    // wait out their timeout.
    FailAll(ConnectionError("connection to " + options_.host + " closed"));
  }

  void MarkOpen() {
    std::lock_guard lock(mu_);
    open_ = true;
  }

 private:
  // Runs the io_context on the caller's thread until `done` (before the
  // connection's own thread starts), or until the context ends.
  Status RunUntil(const Context& ctx, const bool& done, const std::string& where) {
    io_.restart();
    while (!done) {
      auto step = std::chrono::steady_clock::duration(50ms);
      // Steps of at most 50 ms let a cancelled context be seen; with 20 ms left the step is 20,
      // and a passed deadline gives 0, not a negative wait.
      if (auto rem = ctx.Remaining()) step = std::clamp(*rem, std::chrono::steady_clock::duration(0), step);
      io_.run_for(step);
      if (done) break;
      if (ctx.Done()) {
        boost::system::error_code ec;
        // The handlers write to locals of Open by reference, so the operation is aborted and its
        // handler run before returning; otherwise it could later write to a dead stack frame.
        resolver_.cancel();
        socket_.close(ec);
        io_.restart();
        io_.run();
        return Fail(Error("tarantool " + where + ": " + ctx.Err()->message(), Error(kErrConnection)));
      }
      if (io_.stopped() && !done) io_.restart();
    }
    return {};
  }

  static std::string EvalBody(std::string_view lua) {
    std::string body;
    msgpack::PutMapHeader(body, 2);
    msgpack::PutUint(body, kKeyExpr);
    msgpack::PutString(body, lua);
    msgpack::PutUint(body, kKeyTuple);
    msgpack::PutArrayHeader(body, 0);
    return body;
  }

  // Sends one request and waits for its answer within `caller` and
  // kRequestTimeout. With `late`, a caller that stops waiting leaves the
  // request to `late`, which gets its answer (or the connection's failure)
  // on the connection's thread.
  Result<Frame> Call(const Context& caller, uint64_t code, const std::string& body,
                     std::function<void(Result<Frame>)> late = {}) {
    const Context ctx = caller.WithTimeout(kRequestTimeout);
    auto p = std::make_shared<Pending>();
    uint64_t sync = 0;
    {
      std::lock_guard lock(mu_);
      // Checked and registered under one lock: Break and Close set their flags under mu_ before
      // FailAll takes the entries, so a request is either refused here or found there.
      if (closed_ || broken_) {
        return Fail(ConnectionError("connection to " + options_.host + " is not open" +
                                    (broken_reason_.empty() ? "" : ": " + broken_reason_)));
      }
      sync = next_sync_++;
      pending_[sync] = p;
    }
    asio::post(io_, [this, frame = EncodeRequest(code, sync, body)]() mutable {
      writes_.push_back(std::move(frame));
      if (writes_.size() == 1) WriteNext();
    });
    std::unique_lock lock(p->mu);
    if (!ctx.Wait(lock, p->cv, [&] { return p->done; })) {
      // Let go before taking mu_, because the hand-over below locks p->mu again; where both are
      // held, mu_ comes first.
      lock.unlock();
      {
        std::lock_guard g(mu_);
        auto it = pending_.find(sync);
        if (it != pending_.end()) {
          if (late) {
            // With the entry still in pending_ and mu_ held, Deliver cannot have taken it, so late
            // cannot miss the answer.
            std::lock_guard hand(p->mu);
            p->late = std::move(late);
          } else {
            pending_.erase(it);
          }
          return Fail(Error("tarantool request: " + ctx.Err()->message(), *ctx.Err()));
        }
      }
      // The answer is being delivered right now: it is this caller's.
      lock.lock();
      // No deadline is needed: whoever removed the entry calls Settle next.
      p->cv.wait(lock, [&] { return p->done; });
    }
    return std::move(p->result);
  }

  // io thread only.
  void WriteNext() {
    // async_write reads from writes_.front() until it completes, so the frame is popped only in
    // the handler; push_back on a deque does not move it.
    asio::async_write(socket_, asio::buffer(writes_.front()), [this](const boost::system::error_code& ec, size_t) {
      if (ec) return Break(ConnectionError("write: " + ec.message()));
      writes_.pop_front();
      if (!writes_.empty()) WriteNext();
    });
  }

  void ReadMore() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const boost::system::error_code& ec, size_t n) {
      if (ec)
        return Break(
            ConnectionError(ec == asio::error::eof ? "connection closed by the server" : "read: " + ec.message()));
      in_.append(chunk_.data(), n);
      // One read can bring several frames or part of one; an unfinished frame waits in in_ for the
      // next read.
      for (;;) {
        auto frame = TakeFrame(in_);
        if (!frame) return Break(frame.error());
        if (!*frame) break;
        Deliver(std::move(**frame));
      }
      ReadMore();
    });
  }

  void Deliver(Frame f) {
    const Value* sync = f.header.FindInt(kKeySync);
    int64_t id = 0;
    if (sync == nullptr || !sync->AsInt64(id)) return Break(ProtocolError("answer without a sync id"));
    std::shared_ptr<Pending> p;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(static_cast<uint64_t>(id));
      if (it == pending_.end()) return;  // its caller gave up waiting
      p = std::move(it->second);
      pending_.erase(it);
    }
    Settle(*p, std::move(f));
  }

  // Hands an answer to its waiting caller, or to the late handler of a
  // caller that left.
  static void Settle(Pending& p, Result<Frame> result) {
    // Moved out and called after the lock is released, so the handler does not run under p.mu.
    std::function<void(Result<Frame>)> late;
    {
      std::lock_guard lock(p.mu);
      if (p.late) {
        late = std::move(p.late);
      } else {
        p.result = std::move(result);
        p.done = true;
        p.cv.notify_all();
        return;
      }
    }
    late(std::move(result));
  }

  // The connection is unusable: every waiting request fails with `why`.
  void Break(Error why) {
    boost::system::error_code ec;
    socket_.close(ec);
    {
      std::lock_guard lock(mu_);
      // The first reason is kept: closing the socket makes other operations fail too, and they
      // come back here with less telling errors.
      if (!broken_) {
        broken_ = true;
        broken_reason_ = why.message();
      }
    }
    FailAll(std::move(why));
  }

  void FailAll(const Error& why) {
    std::map<uint64_t, std::shared_ptr<Pending>> pending;
    {
      std::lock_guard lock(mu_);
      // Swapped out so that Settle runs without mu_; a late handler may then use Post or
      // Connected, which lock it.
      pending.swap(pending_);
    }
    for (auto& [id, p] : pending) Settle(*p, Fail(why));
  }

  const ClientOptions options_;
  asio::io_context io_;
  tcp::socket socket_;
  tcp::resolver resolver_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::array<char, 65536> chunk_{};
  std::string in_;                  // io thread only once open
  std::deque<std::string> writes_;  // io thread only

  mutable std::mutex mu_;
  std::map<uint64_t, std::shared_ptr<Pending>> pending_;  // guarded by mu_
  uint64_t next_sync_ = 1;                                // guarded by mu_
  bool open_ = false;                                     // guarded by mu_
  bool broken_ = false;                                   // guarded by mu_
  bool closed_ = false;                                   // guarded by mu_
  std::string broken_reason_;                             // guarded by mu_
};

}  // namespace

// MarkOpen comes last, so Connected is false until the login is done. On an error the client is
// destroyed, which closes its socket.
Result<std::shared_ptr<Client>> Connect(const Context& ctx, const ClientOptions& options) {
  auto c = std::make_shared<IprotoClient>(options);
  ZEVU_RETURN_IF_ERROR(c->Open(ctx));
  c->MarkOpen();
  return std::shared_ptr<Client>(std::move(c));
}

// Gives SHA1(password) xor SHA1(salt + SHA1(SHA1(password))). A server that stores only the double
// hash can compute the second part, undo the xor and hash once more to compare, so the password
// itself is not sent.
Result<std::string> Scramble(std::string_view salt_base64, std::string_view password) {
  ZEVU_ASSIGN_OR_RETURN(std::string salt, Base64Decode(salt_base64));
  if (salt.size() < 20) return Fail(ProtocolError("greeting salt is too short"));
  const auto step1 = Sha1(password);
  const auto step2 = Sha1(View(step1));
  const auto step3 = Sha1(std::string_view(salt).substr(0, 20), View(step2));
  std::string out(20, '\0');
  for (size_t i = 0; i < 20; ++i) out[i] = static_cast<char>(step1[i] ^ step3[i]);
  return out;
}

}  // namespace zevu::tarantool
