/*
 * Speaks Engine.IO protocol 4 as a client, over HTTP long polling, over WebSocket, or over polling
 * that later moves to WebSocket. Plain functions encode and decode packets, while a socket object
 * runs threads that receive, post, upgrade and watch for missing pings. The threads meet in the
 * flags and the queue under mu_, and changed_ wakes those waiting on them. Received packets pass
 * through Handle, sent ones through Queue, which feeds either the posting thread or the WebSocket.
 * An established connection ends in Shutdown, which takes effect once, and Join then collects the
 * threads.
 */
#include "libs/requests/live/engineio.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/json/types.h"
#include "libs/requests/live/ws_client.h"
#include "nlohmann/json.hpp"

namespace zevu::live {

namespace {

// Divides the packets of one polling body. Base64 never contains it, so binary packets cannot
// break the split.
constexpr char kEioSeparator = '\x1e';
// 64 * 1048576 = 67108864 bytes, the limit that the error text in Exchange names as 64 MiB.
constexpr size_t kEioMaxPollBody = size_t{64} << 20;
constexpr size_t kEioMaxWsMessage = size_t{16} << 20;

}  // namespace

// ---- packets -------------------------------------------------------------------------

std::string EncodeEioPacket(const EioPacket& p) {
  // Binary data gets no type digit; on a WebSocket the frame kind marks it, and in a polling body
  // the 'b' prefix does.
  if (p.binary) return p.data;
  std::string out(1, static_cast<char>('0' + static_cast<int>(p.type)));
  out += p.data;
  return out;
}

Result<EioPacket> DecodeEioPacket(std::string_view text) {
  if (text.empty()) return Fail("engine.io: empty packet");
  const char c = text.front();
  // Checked before the cast, so that only the values 0 to 6 ever become an EioType.
  if (c < '0' || c > '6') return Fail("engine.io: unknown packet type " + std::string(1, c));
  return EioPacket{.type = static_cast<EioType>(c - '0'), .data = std::string(text.substr(1)), .binary = false};
}

std::string EncodeEioPayload(const std::vector<EioPacket>& packets) {
  std::string out;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i > 0) out += kEioSeparator;
    if (packets[i].binary) {
      out += 'b';
      out += json::Base64Encode(packets[i].data);
    } else {
      out += EncodeEioPacket(packets[i]);
    }
  }
  return out;
}

Result<std::vector<EioPacket>> DecodeEioPayload(std::string_view body) {
  std::vector<EioPacket> out;
  size_t start = 0;
  // The `<=` lets an empty body, or the empty part after a trailing separator, through once so
  // that DecodeEioPacket refuses it. A successful result therefore holds at least one packet.
  while (start <= body.size()) {
    size_t end = body.find(kEioSeparator, start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view part = body.substr(start, end - start);
    if (!part.empty() && part.front() == 'b') {
      auto bytes = json::Base64Decode(part.substr(1));
      if (!bytes) return Fail(Wrap("engine.io: binary packet", bytes.error()));
      out.push_back({.type = EioType::kMessage, .data = std::move(*bytes), .binary = true});
    } else {
      ZEVU_ASSIGN_OR_RETURN(EioPacket p, DecodeEioPacket(part));
      out.push_back(std::move(p));
    }
    // After the last part `end` is the body's size, so `start` lands one past it and the loop
    // ends.
    start = end + 1;
  }
  return out;
}

Result<EioHandshake> ParseEioHandshake(std::string_view text) {
  // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
  // line tests.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail("engine.io: the open packet is not a JSON object");
  EioHandshake h;
  auto sid = j.find("sid");
  // An empty sid is refused as well, because the URL builders take an empty one to mean that there
  // is no session yet.
  if (sid == j.end() || !sid->is_string() || sid->get<std::string>().empty()) {
    return Fail("engine.io: the open packet has no sid");
  }
  h.sid = sid->get<std::string>();
  if (auto u = j.find("upgrades"); u != j.end() && u->is_array()) {
    for (const auto& v : *u) {
      if (v.is_string()) h.upgrades.push_back(v.get<std::string>());
    }
  }
  // A missing, non-numeric, zero or negative entry leaves the default in place. Fractions are cut
  // off: 1500.7 becomes 1500 ms.
  auto millis = [&](const char* key, std::chrono::milliseconds& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_number() && it->get<double>() > 0) {
      out = std::chrono::milliseconds(static_cast<int64_t>(it->get<double>()));
    }
  };
  millis("pingInterval", h.ping_interval);
  millis("pingTimeout", h.ping_timeout);
  if (auto m = j.find("maxPayload"); m != j.end() && m->is_number() && m->get<double>() > 0) {
    h.max_payload = static_cast<int64_t>(m->get<double>());
  }
  return h;
}

// ---- one HTTP exchange of the polling transport --------------------------------------

namespace {

struct EioHttpReply {
  long status = 0;
  std::string body;
};

struct EioBodySink {
  std::string* out;
  // Tells a body that passed the size limit from other failed transfers.
  bool over = false;
};

size_t EioCollectBody(char* p, size_t size, size_t n, void* user) {
  auto* sink = static_cast<EioBodySink*>(user);
  // Tested before the append, so the stored body never grows past the limit. Returning 0 for a
  // chunk with data makes curl abort the transfer.
  if (sink->out->size() + size * n > kEioMaxPollBody) {
    sink->over = true;
    return 0;
  }
  sink->out->append(p, size * n);
  return size * n;
}

// One connection pool per task: the easy handle and the multi handle it
// runs in, so that a request can be stopped at once from another thread
// (curl_multi_wakeup) and the connection is kept between requests.
class EioHttpLane {
 public:
  // Either handle may come back null; Exchange turns that into an error.
  EioHttpLane() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
  ~EioHttpLane() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
  }
  EioHttpLane(const EioHttpLane&) = delete;
  EioHttpLane& operator=(const EioHttpLane&) = delete;

  void Wake() {
    // curl_multi_wakeup may be called from another thread while this lane waits in
    // curl_multi_poll, which the other calls on the handle do not allow.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

  // GET (body empty and post false) or POST within `timeout`; `stop` is
  // asked between waits of at most 200 ms (Wake shortens them).
  Result<EioHttpReply> Exchange(const std::string& url, bool post, const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers, bool verify,
                                std::chrono::milliseconds timeout, const std::function<bool()>& stop) {
    if (easy_ == nullptr || multi_ == nullptr) return Fail("engine.io: cannot make an HTTP client");
    // Clears the options of the previous request but keeps its open connection for reuse.
    curl_easy_reset(easy_);
    EioHttpReply reply;
    // curl keeps pointers to the sink, the header list and the post body, so all three must live
    // until the handle is removed below.
    EioBodySink sink{&reply.body};
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    if (post) list = curl_slist_append(list, "Content-Type: text/plain;charset=UTF-8");
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, which do not mix with several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, EioCollectBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &sink);
    // Raised to at least 1 because curl reads 0 as no limit. The connect limit is also capped:
    // 90000 ms becomes 30000 ms.
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(timeout.count(), 1)));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::clamp<int64_t>(timeout.count(), 1, 30000)));
    if (post) {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      // The explicit size lets the body hold zero bytes; POSTFIELDS stores only the pointer and
      // copies nothing.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
    }
    if (!verify) {
      curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_multi_add_handle(multi_, easy_);
    bool stopped = false;
    CURLcode rc = CURLE_OK;
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      if (running == 0) break;
      // Asked before the wait and again after it, so a stop that was set while the transfer worked
      // or slept ends the request without another round.
      if (stop()) {
        stopped = true;
        break;
      }
      curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
      if (stop()) {
        stopped = true;
        break;
      }
    }
    // A finished transfer reports its result through the message queue of the multi handle; a
    // stopped one has none to read.
    if (!stopped) {
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) rc = m->data.result;
      }
    }
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &reply.status);
    // The easy handle leaves the multi handle before its header list is freed, and is then ready
    // for the next request.
    curl_multi_remove_handle(multi_, easy_);
    curl_slist_free_all(list);
    // The order matters: a body over the limit also makes curl report a write error, so `over` is
    // tested before `rc` to name the real cause.
    if (stopped) return Fail("engine.io: request stopped");
    if (sink.over) return Fail("engine.io: the server's answer is over 64 MiB");
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      return Fail("engine.io: request timed out after " + std::to_string(timeout.count()) + " ms");
    }
    if (rc != CURLE_OK) return Fail(std::string("engine.io: ") + curl_easy_strerror(rc));
    // Only 200 counts as success. Redirects end up here too, since curl does not follow them
    // unless told to. At most 200 bytes of the body go into the error.
    if (reply.status != 200) {
      std::string text = "engine.io: the server answered " + std::to_string(reply.status);
      if (!reply.body.empty()) text += ": " + reply.body.substr(0, 200);
      return Fail(text);
    }
    return reply;
  }

 private:
  CURL* easy_;
  CURLM* multi_;
};

// Builds eight characters of six bits each from the low 48 bits of `v`. The shared counter is
// mixed in from bit 40 upwards and so touches the last two characters, while each thread has its
// own generator and needs no lock.
std::string EioCacheBuster() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  uint64_t v = gen() ^ (counter.fetch_add(1) << 40);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out += kAlphabet[v & 63];
    v >>= 6;
  }
  return out;
}

std::string EioWsBase(const std::string& base) {
  if (base.rfind("https://", 0) == 0) return "wss://" + base.substr(8);
  if (base.rfind("http://", 0) == 0) return "ws://" + base.substr(7);
  return base;
}

// ---- the socket -----------------------------------------------------------------------

class EngineSocketImpl final : public EngineSocket {
 public:
  EngineSocketImpl(EioOptions options, EioHandlers handlers)
      : options_(std::move(options)), handlers_(std::move(handlers)), root_(Context::Background().WithCancel()) {}

  ~EngineSocketImpl() override {
    // Does nothing on a socket that is already closed, but Join must still run, because destroying
    // a joinable std::thread ends the program. on_close is not called from here.
    Shutdown("client close", false);
    Join();
  }

  // Polling first where allowed; a server that refuses it (one that speaks
  // websocket alone) is tried over websocket.
  Status Start(const Context& ctx) {
    if (!options_.polling) return StartWebsocket(ctx);
    auto polled = StartPolling(ctx);
    // The polling error is final when WebSocket is not allowed or the caller's context has ended,
    // since a second attempt would have no time left.
    if (polled || !options_.websocket || ctx.Done()) return polled;
    auto direct = StartWebsocket(ctx);
    if (direct) return direct;
    return Fail(polled.error().message() + "; over websocket: " + direct.error().message());
  }

  const EioHandshake& handshake() const override { return hs_; }

  std::string transport() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return ws_active_ ? "websocket" : "polling";
  }

  Status Send(EioPacket packet) override { return Queue(std::move(packet), false); }

  void Close() override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (!closed_) {
        if (ws_active_) {
          (void)ws_->Send({.binary = false, .data = "1"});
        } else if (started_) {
          // Goes to the back of the queue, so the packets sent earlier are posted ahead of it.
          out_.push_back({.type = EioType::kClose, .data = {}, .binary = false});
          changed_.notify_all();
          // Let the writer post it (and what was queued before), a second at most.
          changed_.wait_for(lock, std::chrono::seconds(1), [&] { return closed_ || (out_.empty() && !writing_); });
        }
      }
    }
    // Called after the block above has released mu_, because Shutdown takes that lock itself.
    Shutdown("client close", false);
    Join();
  }

  bool closed() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

 private:
  std::string PollUrl() const {
    std::string url = options_.base_url + options_.path + "?";
    if (!options_.query.empty()) url += options_.query + "&";
    url += "EIO=4&transport=polling&t=" + EioCacheBuster();
    if (!hs_.sid.empty()) url += "&sid=" + hs_.sid;
    return url;
  }
  std::string WsUrl() const {
    std::string url = EioWsBase(options_.base_url) + options_.path + "?";
    if (!options_.query.empty()) url += options_.query + "&";
    url += "EIO=4&transport=websocket";
    // With a sid the WebSocket joins the session begun by polling; without one it opens a session
    // of its own.
    if (!hs_.sid.empty()) url += "&sid=" + hs_.sid;
    return url;
  }

  WsOptions WsOptionsFor() const {
    WsOptions wo;
    wo.url = WsUrl();
    wo.headers = options_.headers;
    wo.verify_certificate = options_.verify_certificate;
    wo.handshake_timeout = options_.connect_timeout;
    wo.max_message_bytes = kEioMaxWsMessage;
    wo.write_timeout = options_.write_timeout;
    return wo;
  }

  Status StartPolling(const Context& ctx) {
    // The stop test below watches this derived context, so both the caller's cancellation and the
    // connect time-out end the request.
    Context hctx = ctx.WithTimeout(options_.connect_timeout);
    auto reply = poll_lane_.Exchange(PollUrl(), false, {}, options_.headers, options_.verify_certificate,
                                     options_.connect_timeout, [&] { return hctx.Done(); });
    if (!reply) {
      // The caller's own cancellation is reported as such and is tested first, because it also
      // makes hctx done.
      if (ctx.Done() && ctx.Err()->Is(kErrCanceled)) return Fail(*ctx.Err());
      if (hctx.Done()) {
        return Fail("engine.io: the handshake timed out after " + std::to_string(options_.connect_timeout.count()) +
                    " ms");
      }
      return Fail(reply.error());
    }
    ZEVU_ASSIGN_OR_RETURN(std::vector<EioPacket> packets, DecodeEioPayload(reply->body));
    if (packets.empty() || packets.front().type != EioType::kOpen) {
      return Fail("engine.io: the server's first packet is not an open packet");
    }
    // hs_ is filled before the first thread starts, which is why the loops can read it without
    // mu_.
    ZEVU_ASSIGN_OR_RETURN(hs_, ParseEioHandshake(packets.front().data));
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The heartbeat counts from the handshake until the first ping arrives; left unset, its
      // deadline would count from the clock's epoch.
      last_ping_ = std::chrono::steady_clock::now();
      started_ = true;
    }
    ZEVU_RETURN_IF_ERROR(Begin(heart_, [this] { HeartbeatLoop(); }));
    ZEVU_RETURN_IF_ERROR(Begin(writer_, [this] { WriterLoop(); }));
    // Packets that came with the open packet.
    auto rest = std::make_shared<std::vector<EioPacket>>(packets.begin() + 1, packets.end());
    // The leftover packets are handled on the polling thread before its first poll, so the caller
    // receives them in the server's order.
    ZEVU_RETURN_IF_ERROR(Begin(poller_, [this, rest] {
      for (auto& p : *rest) Handle(std::move(p));
      PollLoop();
    }));
    // The upgrade needs both sides: the caller must allow WebSocket and the server must list it in
    // the handshake.
    const bool offered = std::find(hs_.upgrades.begin(), hs_.upgrades.end(), "websocket") != hs_.upgrades.end();
    if (options_.websocket && offered) ZEVU_RETURN_IF_ERROR(Begin(upgrader_, [this] { UpgradeLoop(); }));
    return {};
  }

  Status StartWebsocket(const Context& ctx) {
    const WsOptions wo = WsOptionsFor();
    ZEVU_ASSIGN_OR_RETURN(std::shared_ptr<WsConnection> ws, WsConnection::Open(ctx, wo));
    Context rctx = ctx.WithTimeout(options_.connect_timeout);
    // The server speaks first on a new WebSocket session. Its open packet gets the connect
    // time-out, and each failure from here on closes the connection before returning.
    auto first = ws->Read(rctx);
    if (!first) {
      ws->Close();
      return Fail(Wrap("engine.io: no open packet", first.error()));
    }
    auto open = DecodeEioPacket(first->data);
    if (first->binary || !open || open->type != EioType::kOpen) {
      ws->Close();
      return Fail("engine.io: the server's first packet is not an open packet");
    }
    auto hs = ParseEioHandshake(open->data);
    if (!hs) {
      ws->Close();
      return Fail(hs.error());
    }
    hs_ = std::move(*hs);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ws_ = ws;
      ws_active_ = true;
      started_ = true;
      // No polling thread runs on this path, so the poll counts as finished from the start.
      poll_done_ = true;
      last_ping_ = std::chrono::steady_clock::now();
    }
    ZEVU_RETURN_IF_ERROR(Begin(heart_, [this] { HeartbeatLoop(); }));
    // The reading loop uses the slot of the upgrade thread, the same thread that reads after an
    // upgrade; poller_ and writer_ stay empty.
    ZEVU_RETURN_IF_ERROR(Begin(upgrader_, [this, ws] { WsReadLoop(ws); }));
    return {};
  }

  // Starts one of the connection's threads in `slot`. One the system will
  // not make ends the connection (the threads already started stop and are
  // joined) with that error.
  Status Begin(std::thread& slot, std::function<void()> fn) {
    auto t = StartThread("engine.io", std::move(fn));
    if (!t) {
      // on_close is not called, as the caller learns of the failure from the returned status.
      Shutdown("no thread", false);
      Join();
      return Fail(Wrap("engine.io", t.error()));
    }
    slot = std::move(*t);
    return {};
  }

  Status Queue(EioPacket packet, bool urgent) {
    std::shared_ptr<WsConnection> ws;
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Fail("engine.io: connection closed");
    if (ws_active_) {
      // Queued by the connection; nothing is written here.
      return ws_->Send({.binary = packet.binary, .data = EncodeEioPacket(packet)});
    }
    // The limit refuses ordinary packets at once instead of blocking the caller. Urgent ones pass
    // it, so a full queue cannot hold back a pong.
    if (!urgent && out_.size() >= options_.send_queue) return Fail("engine.io: send queue full");
    if (urgent) {
      // Placed at the front, so that the next post carries it even when much is waiting.
      out_.push_front(std::move(packet));
    } else {
      out_.push_back(std::move(packet));
    }
    changed_.notify_all();
    return {};
  }

  void Handle(EioPacket p) {
    switch (p.type) {
      case EioType::kPing: {
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Moves the heartbeat deadline; the notify makes HeartbeatLoop work it out anew.
          last_ping_ = std::chrono::steady_clock::now();
          changed_.notify_all();
        }
        (void)Queue({.type = EioType::kPong, .data = p.data}, true);
        break;
      }
      case EioType::kClose:
        Shutdown("transport close", true);
        break;
      case EioType::kMessage:
        // Called without mu_ held, so the handler can call Send, which takes that lock.
        if (handlers_.on_packet) handlers_.on_packet(std::move(p));
        break;
      default:
        break;  // open, pong, upgrade and noop carry nothing for the caller
    }
  }

  bool Stopping() const { return stop_.load(); }

  void PollLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Tested before each new poll. Setting poll_done_ tells UpgradeLoop that no poll is under
        // way and none will follow.
        if (closed_ || upgrading_) {
          poll_done_ = true;
          changed_.notify_all();
          return;
        }
      }
      // The server may hold a poll open until its next ping. With an interval of 25 s and a
      // time-out of 20 s the limit is 50 s, so on a silent connection HeartbeatLoop's deadline, 45
      // s after the last ping, comes first.
      const auto limit = hs_.ping_interval + hs_.ping_timeout + std::chrono::seconds(5);
      auto reply = poll_lane_.Exchange(PollUrl(), false, {}, options_.headers, options_.verify_certificate, limit,
                                       [this] { return Stopping(); });
      if (!reply) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          poll_done_ = true;
          changed_.notify_all();
        }
        // Once the socket is stopping, a failed request is only the result of that stop and must
        // not be reported as an error.
        if (!Stopping()) Shutdown("transport error: " + reply.error().message(), true);
        return;
      }
      auto packets = DecodeEioPayload(reply->body);
      if (!packets) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          poll_done_ = true;
          changed_.notify_all();
        }
        Shutdown("parse error: " + packets.error().message(), true);
        return;
      }
      for (auto& p : *packets) Handle(std::move(p));
    }
  }

  void WriterLoop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      // While upgrading_ is set, the packets stay in out_, where UpgradeLoop collects them for the
      // WebSocket.
      changed_.wait(lock, [&] { return closed_ || ws_active_ || (!out_.empty() && !upgrading_); });
      if (closed_ || ws_active_) return;
      // One post holds what is queued, up to the server's maxPayload.
      std::vector<EioPacket> batch;
      size_t bytes = 0;
      while (!out_.empty()) {
        // An estimate of the encoded size, with 2 added for prefix and separator: 10 text bytes
        // count as 12, and 300 binary bytes as 602, though their Base64 takes 400.
        const size_t size = out_.front().data.size() * (out_.front().binary ? 2 : 1) + 2;
        // The first packet is taken whatever its size; otherwise one larger than max_payload would
        // stay at the front for ever.
        if (!batch.empty() && bytes + size > static_cast<size_t>(hs_.max_payload)) break;
        bytes += size;
        batch.push_back(std::move(out_.front()));
        out_.pop_front();
      }
      // Set under the same lock that emptied the queue, so Close and UpgradeLoop cannot take the
      // empty queue for a finished post.
      writing_ = true;
      // The post runs without the lock, so Send keeps accepting packets meanwhile.
      lock.unlock();
      auto reply = write_lane_.Exchange(PollUrl(), true, EncodeEioPayload(batch), options_.headers,
                                        options_.verify_certificate, options_.write_timeout,
                                        [this] { return Stopping(); });
      lock.lock();
      writing_ = false;
      changed_.notify_all();
      if (!reply) {
        // Shutdown locks mu_ itself, so it has to be released first.
        lock.unlock();
        if (!Stopping()) Shutdown("transport error: " + reply.error().message(), true);
        return;
      }
    }
  }

  // Probes a second connection while polling goes on, then pauses polling, sends the upgrade
  // packet and moves the queue over. Until that pause, a failure just drops the probe and leaves
  // the session on polling.
  void UpgradeLoop() {
    const WsOptions wo = WsOptionsFor();
    auto opened = WsConnection::Open(root_, wo);
    if (!opened) return;  // polling goes on
    std::shared_ptr<WsConnection> ws = *opened;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // If Shutdown ran while the connection was being opened, it could not see this one, so it is
      // closed here.
      if (closed_) {
        ws->Close();
        return;
      }
      probe_ = ws;  // Shutdown ends it
    }
    // Takes mu_ itself, so every caller must have released the lock before.
    auto drop = [&] {
      ws->Close();
      std::lock_guard<std::mutex> lock(mu_);
      probe_.reset();
    };
    // A ping packet with the text "probe"; the server proves that the new transport works by
    // returning the same text as a pong, "3probe".
    if (!ws->Send({.binary = false, .data = "2probe"})) return drop();
    auto answer = ws->Read(root_.WithTimeout(options_.connect_timeout));
    if (!answer || answer->binary || answer->data != "3probe") return drop();
    {
      std::unique_lock<std::mutex> lock(mu_);
      // From here the writer starts no new post and the poller no new poll. The wait below lets
      // those under way finish, so nothing is in flight on the old transport at the switch.
      upgrading_ = true;
      changed_.notify_all();
      // The server answers the poll under way at once (a noop) once it saw
      // the probe; the post under way ends within its own limit.
      changed_.wait(lock, [&] { return closed_ || (poll_done_ && !writing_); });
      if (closed_) {
        lock.unlock();
        return drop();
      }
      // The upgrade packet, which has to go out ahead of the queued packets.
      if (!ws->Send({.binary = false, .data = "5"})) {
        lock.unlock();
        drop();
        // Polling has already ended at this point, so there is no transport to fall back to.
        Shutdown("transport error: the upgrade could not be sent", true);
        return;
      }
      // Everything queued meanwhile goes out on the new transport, in order.
      for (auto& p : out_) (void)ws->Send({.binary = p.binary, .data = EncodeEioPacket(p)});
      out_.clear();
      // mu_ is held from the upgrade packet to this switch, so no Send can slip in ahead of the
      // moved packets; later ones go straight to ws_.
      ws_ = ws;
      probe_.reset();
      ws_active_ = true;
      changed_.notify_all();
    }
    // The same thread now serves as the reader for the rest of the connection.
    WsReadLoop(ws);
  }

  void WsReadLoop(const std::shared_ptr<WsConnection>& ws) {
    for (;;) {
      auto m = ws->Read(root_);
      if (!m) {
        if (!Stopping()) Shutdown("transport close: " + m.error().message(), true);
        return;
      }
      // A binary frame has no type digit and is taken as a message as it stands.
      if (m->binary) {
        Handle({.type = EioType::kMessage, .data = std::move(m->data), .binary = true});
        continue;
      }
      auto p = DecodeEioPacket(m->data);
      if (!p) {
        Shutdown("parse error: " + p.error().message(), true);
        return;
      }
      Handle(std::move(*p));
    }
  }

  void HeartbeatLoop() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!closed_) {
      // With an interval of 25 s and a time-out of 20 s, the connection ends 45 s after the last
      // ping.
      const auto deadline = last_ping_ + hs_.ping_interval + hs_.ping_timeout;
      if (std::chrono::steady_clock::now() >= deadline) {
        lock.unlock();
        Shutdown("ping timeout", true);
        return;
      }
      // Any notify on changed_ can wake this early, so the loop works out the deadline again from
      // last_ping_ each time.
      changed_.wait_until(lock, deadline);
    }
  }

  void Shutdown(const std::string& reason, bool notify) {
    std::shared_ptr<WsConnection> ws, probe;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The first caller wins: later ones return here, so on_close runs at most once and with the
      // first reason.
      if (closed_) return;
      closed_ = true;
      // The pointers are copied under the lock and closed after it is released, which keeps both
      // connections alive for the calls.
      ws = ws_;
      probe = probe_;
      changed_.notify_all();
    }
    // Set before the lanes are woken, so that a request that wakes up finds the flag when it asks
    // whether to stop.
    stop_.store(true);
    root_.Cancel();
    poll_lane_.Wake();
    write_lane_.Wake();
    if (ws) ws->Close();
    if (probe) probe->Close();
    // Runs on the thread that noticed the end, without mu_ held.
    if (notify && handlers_.on_close) handlers_.on_close(reason);
  }

  void Join() {
    const auto me = std::this_thread::get_id();
    // Threads that were never started or are already joined are not joinable, so a second Join
    // passes over them.
    for (std::thread* t : {&poller_, &writer_, &upgrader_, &heart_}) {
      if (t->joinable()) {
        if (t->get_id() == me) {
          // A thread cannot join itself, which would happen when a handler closes the socket from
          // one of these threads.
          t->detach();
        } else {
          t->join();
        }
      }
    }
  }

  const EioOptions options_;
  const EioHandlers handlers_;
  // Made from the background context rather than the caller's, so reads and the upgrade after Open
  // last until Shutdown cancels it.
  const Context root_;
  EioHandshake hs_;
  // Two lanes, because an easy handle runs one transfer at a time and a post must not wait for the
  // poll that the server is holding open.
  EioHttpLane poll_lane_;
  EioHttpLane write_lane_;
  // Kept beside closed_ as an atomic, so that a running request can ask for it without taking mu_.
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;
  // Shared by waiters with different conditions, hence notify_all and a fresh test after each
  // wake-up.
  std::condition_variable changed_;
  bool started_ = false;
  bool closed_ = false;
  bool upgrading_ = false;
  bool poll_done_ = false;
  bool writing_ = false;
  bool ws_active_ = false;
  std::shared_ptr<WsConnection> ws_;
  std::shared_ptr<WsConnection> probe_;
  std::deque<EioPacket> out_;
  std::chrono::steady_clock::time_point last_ping_;

  std::thread poller_, writer_, upgrader_, heart_;
};

}  // namespace

Result<std::shared_ptr<EngineSocket>> EngineSocket::Open(const Context& ctx, const EioOptions& options,
                                                         EioHandlers handlers) {
  if (!options.polling && !options.websocket) return Fail("engine.io: no transport allowed");
  auto s = std::make_shared<EngineSocketImpl>(options, std::move(handlers));
  // When this fails, the last reference goes away and the destructor stops and joins whatever was
  // started.
  ZEVU_RETURN_IF_ERROR(s->Start(ctx));
  return std::shared_ptr<EngineSocket>(std::move(s));
}

}  // namespace zevu::live
