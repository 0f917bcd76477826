// One STOMP session over one WebSocket connection.
//
// Where each part runs:
//   - the connection's strand (the HTTP server's I/O threads): the
//     handshake, reading bytes into the frame reader, taking frames for the
//     writer and writing them, the close. Nothing there waits.
//   - the frame task (the hub's task pool, while frames are pending): one
//     frame at a time in arrival order, with OnSend and OnUnsubscribe.
//   - a runner task per subscription whose route has OnSubscribe.
// Reading pauses while kInboundHigh frames wait for the frame task, so a
// client cannot queue more than that behind a slow OnSend.
//
// Locks: `mu_` (shared) over the subscription tables, `wmu_` over the
// outgoing frames and the writer's list of ready subscription queues,
// `in_mu_` over the frames read and not handled yet. None is held while
// another of them or a lock of the Server is taken, and no wait happens
// under any of them.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <set>
#include <sstream>

#include "libs/common/base/secrets.h"
#include "libs/common/http/upgrade.h"
#include "libs/common/hub/frame.h"
#include "libs/common/hub/internal.h"
#include "libs/common/listen/subscription.h"

namespace zevu::hub {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

namespace {

constexpr size_t kInboundHigh = 16;                    // frames read and not handled: reading pauses
constexpr size_t kInboundLow = 4;                      // … and goes on
constexpr auto kCloseLimit = std::chrono::seconds(1);  // for the client to answer a close

constexpr std::string_view kVersions[] = {"1.0", "1.1", "1.2"};

bool ClientAckMode(std::string_view mode) { return mode == "client" || mode == "client-individual"; }

// A subscription of the session.
struct Sub {
  std::string client_id;
  std::string destination;
  std::shared_ptr<SubQueue> queue;
  std::shared_ptr<const CommandHandlers> handlers;  // the route's, when it had one
  bool in_broadcast = false;
  std::optional<Context> ctx;  // when the route has OnSubscribe
  // The queue closes once the subscription has ended and its OnSubscribe
  // has returned (two votes; one when there is no OnSubscribe).
  std::atomic<int> votes{0};

  void Vote() {
    if (votes.fetch_add(1) + 1 == 2) queue->Close();
  }
  void End() {
    if (ctx) ctx->Cancel();
    Vote();
  }
};

struct Held {
  std::string subscription;
};

}  // namespace

class Session final : public StompContext, public QueueSink, public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server::Core> core, http::TakenConnection conn, std::string user_id, std::string subprotocol,
          const Context& request_ctx)
      : core_(std::move(core)),
        user_id_(std::move(user_id)),
        subprotocol_(std::move(subprotocol)),
        ctx_(request_ctx.Detached().WithCancel()),
        ws_(std::move(conn.socket)),
        close_timer_(ws_.get_executor()),
        reader_(core_->opts.max_frame_bytes) {
    // The handshake request as received, then what followed it.
    std::ostringstream os;
    os << conn.request;
    handshake_ = os.str();
    auto data = conn.buffer.data();
    handshake_.append(static_cast<const char*>(data.data()), data.size());
  }

  ~Session() override { ctx_.Cancel(); }

  // ---- StompContext ----
  Status Broadcast(std::string_view destination, BusMessage msg) override {
    core_->Broadcast(destination, std::make_shared<const BusMessage>(std::move(msg)));
    return {};
  }
  Status RegisterTopic(std::string_view path, std::shared_ptr<const CommandHandlers> handlers) override {
    RouteEntry entry{TopicRoute{std::string(path), std::move(handlers)}, true, user_id_};
    return core_->RegisterEntry(path, std::move(entry));
  }
  Status SendToUser(std::string_view destination, BusMessage msg) override;
  void UnregisterTopic(std::string_view path) override { core_->Unregister(path); }
  std::string UserId() const override { return user_id_; }

  // ---- QueueSink ----
  void Ready(std::shared_ptr<SubQueue> queue) override {
    {
      std::lock_guard<std::mutex> g(wmu_);
      ready_.push_back(std::move(queue));
    }
    Kick();
  }

  // On any thread.
  void Start() {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->Accept(); });
  }
  void Close(uint16_t code, std::string reason) {
    net::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)]() mutable {
      self->BeginClose(code, std::move(reason));
    });
  }
  // Ends the session's context: waits for room end, frames not handled
  // yet are dropped, subscriptions' handlers see their contexts end.
  void Cancel() { ctx_.Cancel(); }

 private:
  // ---- Strand -----------------------------------------------------------
  void Accept() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([proto = subprotocol_](websocket::response_type& res) {
      if (!proto.empty()) res.set(beast::http::field::sec_websocket_protocol, proto);
    }));
    // Messages are bounded in OnRead, which answers with an ERROR frame;
    // Beast's own bound would end the session.
    ws_.read_message_max(0);
    ws_.auto_fragment(false);
    ws_.text(true);
    ws_.async_accept(net::buffer(handshake_), [self = shared_from_this()](ErrorCode ec) {
      self->handshake_.clear();
      self->handshake_.shrink_to_fit();
      if (ec) {
        self->Finish();
        return;
      }
      self->open_ = true;
      self->Read();
      self->Pump();
    });
  }

  void Read() {
    if (read_ended_) return;
    ws_.async_read_some(net::buffer(rbuf_),
                        [self = shared_from_this()](ErrorCode ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(ErrorCode ec, size_t n) {
    if (ec) {
      EndReading(/*gone=*/true);
      return;
    }
    events_.clear();
    // A message is bounded as a whole, whatever frames it holds: past the
    // bound its rest is dropped and the client gets an ERROR.
    std::string_view data(rbuf_.data(), n);
    if (!skipping_) {
      const size_t room = core_->opts.max_message_bytes - message_bytes_;
      if (data.size() > room) {
        reader_.Feed(data.substr(0, room), events_);
        reader_.Cut("a WebSocket message may hold at most " + std::to_string(core_->opts.max_message_bytes) + " bytes",
                    events_);
        skipping_ = true;
      } else {
        reader_.Feed(data, events_);
        message_bytes_ += data.size();
      }
    }
    if (ws_.is_message_done()) {
      message_bytes_ = 0;
      skipping_ = false;
    }
    bool broken = false;
    bool pause = false;
    {
      std::lock_guard<std::mutex> g(in_mu_);
      for (auto& ev : events_) {
        if (ev.kind == ReadEvent::Kind::kMalformed) {
          broken = true;
          break;
        }
        inbound_.push_back(std::move(ev));
      }
      if (broken) {
        read_ended_ = true;
        inbound_end_ = true;
      } else if (inbound_.size() >= kInboundHigh) {
        paused_ = pause = true;
      }
    }
    ScheduleFrames();
    if (!broken && !pause) Read();
  }

  // The client closed or a read failed: the frame task ends the session
  // after the frames before. Frames the session makes from then on are
  // dropped (the connection cannot take them).
  void EndReading(bool gone) {
    {
      std::lock_guard<std::mutex> g(in_mu_);
      read_ended_ = true;
      inbound_end_ = true;
    }
    if (gone) {
      {
        std::lock_guard<std::mutex> g(wmu_);
        gone_ = true;
      }
      out_room_.notify_all();
    }
    ScheduleFrames();
  }

  void Resume() {
    if (!read_ended_) Read();
  }

  void Kick() {
    if (pump_posted_.exchange(true)) return;
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->pump_posted_ = false;
      self->Pump();
    });
  }

  // Writes the next frame unless a write is under way.
  void Pump() {
    if (!open_ || writing_ || finished_) return;
    if (!NextFrame(wbuf_)) {
      if (closing_ && !close_sent_) SendClose();
      return;
    }
    writing_ = true;
    ws_.async_write(net::buffer(wbuf_), [self = shared_from_this()](ErrorCode ec, size_t) {
      self->writing_ = false;
      if (ec) {
        // The writer stops; the socket goes, which ends the reading too.
        self->wbuf_.clear();
        ErrorCode ignored;
        beast::get_lowest_layer(self->ws_).close(ignored);
        return;
      }
      self->Pump();
    });
  }

  // The next frame to write: direct frames first, then the subscriptions'
  // messages in turn.
  bool NextFrame(std::string& out) {
    out.clear();
    std::unique_lock<std::mutex> lock(wmu_);
    if (!out_.empty()) {
      out = std::move(out_.front());
      out_.pop_front();
      lock.unlock();
      out_room_.notify_one();
      return true;
    }
    while (!closing_ && !ready_.empty()) {
      std::shared_ptr<SubQueue> q = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      bool more = false;
      std::shared_ptr<const BusMessage> msg = q->Take(more);
      lock.lock();
      if (more) ready_.push_back(q);
      if (!msg) continue;
      lock.unlock();
      out = EncodeMessage(q->destination(), q->client_id(), q->ack_mode(), *msg);
      return true;
    }
    return false;
  }

  void BeginClose(uint16_t code, std::string reason) {
    if (finished_) return;
    if (!closing_) {
      {
        std::lock_guard<std::mutex> g(wmu_);
        closing_ = true;
      }
      out_room_.notify_all();
      close_code_ = code;
      close_reason_ = std::move(reason);
      close_timer_.expires_after(kCloseLimit);
      close_timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
        if (ec) return;
        // The client never took the close: drop the connection.
        ErrorCode ignored;
        beast::get_lowest_layer(self->ws_).close(ignored);
        self->Finish();
      });
    }
    if (!open_) {
      if (handshake_.empty()) Finish();
      return;
    }
    Pump();
  }

  void SendClose() {
    close_sent_ = true;
    if (!ws_.is_open()) {
      // The client closed first; Beast has answered it.
      Shutdown();
      return;
    }
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(close_code_), close_reason_),
                    [self = shared_from_this()](ErrorCode) { self->Shutdown(); });
  }

  void Shutdown() {
    ErrorCode ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
    Finish();
  }

  void Finish() {
    if (finished_) return;
    finished_ = true;
    close_timer_.cancel();
    // The reading ends (if it has not) and the frame task ends the session.
    EndReading(/*gone=*/true);
  }

  // ---- Frame task --------------------------------------------------------
  void ScheduleFrames() {
    {
      std::lock_guard<std::mutex> g(in_mu_);
      if (handling_ || (inbound_.empty() && !inbound_end_) || ended_) return;
      handling_ = true;
    }
    if (!core_->pool.Post([self = shared_from_this()] { self->HandleFrames(); })) {
      // The hub is gone: nothing handles frames any more.
      ctx_.Cancel();
    }
  }

  void HandleFrames() {
    for (;;) {
      ReadEvent ev;
      bool resume = false;
      bool end = false;
      {
        std::lock_guard<std::mutex> g(in_mu_);
        if (!inbound_.empty()) {
          ev = std::move(inbound_.front());
          inbound_.pop_front();
          if (paused_ && inbound_.size() <= kInboundLow) {
            paused_ = false;
            resume = true;
          }
        } else if (inbound_end_ && !ended_) {
          ended_ = true;
          end = true;
        } else {
          handling_ = false;
          return;
        }
      }
      if (resume) net::post(ws_.get_executor(), [self = shared_from_this()] { self->Resume(); });
      if (end) {
        EndSession();
        continue;
      }
      if (ctx_.Done()) continue;  // the hub cancelled the session: frames are dropped
      if (ev.kind == ReadEvent::Kind::kTooBig) {
        HandleTooBig(ev);
      } else if (!HandleFrame(ev.frame)) {
        // A frame the session cannot serve ends it.
        {
          std::lock_guard<std::mutex> g(in_mu_);
          inbound_.clear();
          inbound_end_ = true;
        }
        Close(1000, "closed");
      }
    }
  }

  std::string_view Version() const { return kVersions[version_.load(std::memory_order_acquire)]; }

  // Queues a frame the session made, waiting for room unless the session
  // has ended.
  void Enqueue(std::string frame) {
    {
      std::unique_lock<std::mutex> lock(wmu_);
      auto room = [this] { return gone_ || closing_ || out_.size() < core_->opts.out_room; };
      if (!ctx_.Wait(lock, out_room_, room)) return;
      if (gone_ || closing_) return;
      out_.push_back(std::move(frame));
    }
    Kick();
  }

  void SendSimple(std::string_view command, const HeaderList& headers, bool escape = true) {
    std::string f;
    AppendFrame(f, command, headers, {}, Version(), escape);
    Enqueue(std::move(f));
  }

  void Receipt(std::string_view receipt) {
    if (receipt.empty()) return;
    SendSimple("RECEIPT", {{"receipt-id", std::string(receipt)}});
  }

  void SendError(std::string_view message, std::string_view receipt) {
    HeaderList h{{"message", ScrubSecrets(message)}};
    if (!receipt.empty()) h.emplace_back("receipt-id", std::string(receipt));
    SendSimple("ERROR", h);
  }

  // Decodes the headers by the negotiated version; false for a bad escape.
  bool Decode(Frame& f) {
    if (f.command == "CONNECT" || f.command == "STOMP") return true;
    std::string_view version = Version();
    for (auto& [k, v] : f.headers) {
      auto name = DecodeHeader(k, version);
      auto value = DecodeHeader(v, version);
      if (!name || !value) return false;
      k = std::move(*name);
      v = std::move(*value);
    }
    return true;
  }

  void HandleTooBig(ReadEvent& ev) {
    std::string receipt;
    if (Decode(ev.frame)) receipt = std::string(ev.frame.Get("receipt"));
    SendError("message too big: " + ev.reason, receipt);
  }

  // False when the frame ends the session.
  bool HandleFrame(Frame& f) {
    if (!IsStompCommand(f.command)) return false;
    if (!Decode(f)) return false;
    std::string receipt(f.Get("receipt"));
    const std::string& c = f.command;
    if (c == "CONNECT" || c == "STOMP") {
      HandleConnect(f, receipt);
    } else if (c == "SUBSCRIBE") {
      HandleSubscribe(f, receipt);
    } else if (c == "UNSUBSCRIBE") {
      HandleUnsubscribe(f, receipt);
    } else if (c == "SEND") {
      HandleSend(f, receipt);
    } else if (c == "ACK" || c == "NACK") {
      // STOMP 1.2 names the message by "id", earlier versions by
      // "message-id"; either releases the held copy.
      std::string id(f.Get("message-id"));
      if (id.empty()) id = std::string(f.Get("id"));
      {
        std::unique_lock<std::shared_mutex> g(mu_);
        held_.erase(id);
      }
      Receipt(receipt);
    } else if (c == "DISCONNECT") {
      {
        std::unique_lock<std::shared_mutex> g(mu_);
        held_.clear();
      }
      Receipt(receipt);
    } else {
      // BEGIN, COMMIT, ABORT, and frames only a server sends.
      Receipt(receipt);
    }
    return true;
  }

  void HandleConnect(const Frame& f, std::string_view receipt) {
    std::string chosen;
    std::string_view accept = f.Get("accept-version");
    for (std::string_view v : {"1.2", "1.1", "1.0"}) {
      std::string_view rest = accept;
      while (!rest.empty() && chosen.empty()) {
        size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
        if (part == v) chosen = std::string(v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      if (!chosen.empty()) break;
    }
    if (chosen.empty()) {
      SendError("Unsupported STOMP version requested", receipt);
      return;
    }
    version_.store(chosen == "1.2" ? 2 : chosen == "1.1" ? 1 : 0, std::memory_order_release);
    HeaderList h{{"version", chosen}, {"heart-beat", "0,0"}};
    if (!receipt.empty()) h.emplace_back("receipt-id", std::string(receipt));
    SendSimple("CONNECTED", h, /*escape=*/false);
  }

  void HandleSubscribe(const Frame& f, std::string_view receipt) {
    std::string dest(f.Get("destination"));
    std::string id(f.Get("id"));
    std::string ack(f.Get("ack"));
    std::string client_id = dest.empty() || id.empty() ? listen::NewUUID() : id;
    std::optional<RouteEntry> route = core_->Match(dest);
    if (route && route->Denies(user_id_)) {
      SendError("access denied: " + dest + " is private", receipt);
      return;
    }
    auto sub = std::make_shared<Sub>();
    sub->client_id = client_id;
    sub->destination = dest;
    sub->queue = std::make_shared<SubQueue>(weak_from_this(), dest, client_id, ack.empty() ? "auto" : ack, user_id_,
                                            core_->logger);
    if (route) sub->handlers = route->route.Handler;
    const bool streams = sub->handlers && sub->handlers->OnSubscribe;
    if (streams) {
      sub->ctx = ctx_.WithCancel();
    } else {
      sub->votes = 1;
    }
    std::shared_ptr<Sub> replaced;
    {
      std::unique_lock<std::shared_mutex> g(mu_);
      auto& slot = subs_[client_id];
      replaced = std::move(slot);
      slot = sub;
      dest_to_sub_[dest] = client_id;
    }
    // An id used again ends the subscription it named.
    if (replaced) EndSub(*replaced);
    if (!dest.starts_with("/user/")) {
      core_->AddSharedSub(dest, sub->queue);
      sub->in_broadcast = true;
    }
    if (streams) {
      bool posted = core_->pool.Post([self = shared_from_this(), sub] {
        Status st;
        try {
          st = sub->handlers->OnSubscribe(*sub->ctx, self, sub->destination, sub->queue);
        } catch (const std::exception& e) {
          st = Fail(std::string(e.what()));
        }
        if (!st) self->core_->logger.Warn("[WARN] OnSubscribe error: " + st.error().message());
        sub->Vote();
      });
      if (!posted) sub->Vote();
    }
    Receipt(receipt);
  }

  // Ends one subscription taken out of the tables.
  void EndSub(Sub& sub) {
    if (sub.in_broadcast) {
      core_->RemoveSharedSub(sub.destination, sub.queue.get());
      sub.in_broadcast = false;
    }
    sub.End();
  }

  void HandleUnsubscribe(const Frame& f, std::string_view receipt) {
    std::string id(f.Get("id"));
    if (id.empty()) return;
    std::string dest(f.Get("destination"));
    std::shared_ptr<Sub> sub;
    {
      std::unique_lock<std::shared_mutex> g(mu_);
      std::erase_if(held_, [&](const auto& kv) { return kv.second.subscription == id; });
      if (auto it = subs_.find(id); it != subs_.end()) {
        sub = std::move(it->second);
        subs_.erase(it);
        for (const std::string& d : {sub->destination, dest}) {
          auto m = dest_to_sub_.find(d);
          if (m != dest_to_sub_.end() && m->second == id) dest_to_sub_.erase(m);
        }
      }
    }
    // STOMP 1.2 clients name only the id: the subscription knows its
    // destination.
    if (dest.empty() && sub) dest = sub->destination;
    if (sub) EndSub(*sub);
    if (!dest.empty()) {
      std::optional<RouteEntry> route = core_->Match(dest);
      if (route && route->route.Handler && route->route.Handler->OnUnsubscribe) {
        CallUnsubscribe(*route->route.Handler, dest);
      }
    }
    Receipt(receipt);
  }

  void CallUnsubscribe(const CommandHandlers& h, const std::string& dest) {
    try {
      h.OnUnsubscribe(ctx_, shared_from_this(), dest);
    } catch (const std::exception& e) {
      core_->logger.Warn("OnUnsubscribe failed", {log::F("destination", dest), log::F("error", e.what())});
    }
  }

  void HandleSend(const Frame& f, std::string_view receipt) {
    std::string dest(f.Get("destination"));
    std::optional<RouteEntry> route = core_->Match(dest);
    if (route && route->Denies(user_id_)) {
      SendError("access denied: " + dest + " is private", receipt);
      return;
    }
    if (route && route->route.Handler && route->route.Handler->OnSend) {
      BusMessage m;
      for (const auto& [k, v] : f.headers) m.Headers[k] = v;
      m.Body = f.body;
      Status st;
      try {
        st = route->route.Handler->OnSend(ctx_, shared_from_this(), m);
      } catch (const std::exception& e) {
        st = Fail(std::string(e.what()));
      }
      if (!st) {
        SendError(st.error().message(), receipt);
        return;
      }
    }
    Receipt(receipt);
  }

  // The end of the session, after the frames before it: every
  // subscription ends, its handler learns of it, and the connection closes.
  void EndSession() {
    Close(1000, "closed");
    std::unordered_map<std::string, std::shared_ptr<Sub>> subs;
    {
      std::unique_lock<std::shared_mutex> g(mu_);
      subs.swap(subs_);
      dest_to_sub_.clear();
      held_.clear();
      dead_ = true;
    }
    ctx_.Cancel();
    out_room_.notify_all();
    std::set<std::string> told;
    for (auto& [id, sub] : subs) {
      EndSub(*sub);
      if (sub->handlers && sub->handlers->OnUnsubscribe && told.insert(sub->destination).second) {
        CallUnsubscribe(*sub->handlers, sub->destination);
      }
    }
    core_->RemoveSession(this);
  }

  // One MESSAGE frame; holds a copy in the client acknowledgement modes.
  std::string EncodeMessage(std::string_view destination, const std::string& client_id, const std::string& ack_mode,
                            const BusMessage& msg) {
    std::string message_id = listen::NewUUID();
    // "/user/<own id>/x" is shown as "/user/x".
    std::string_view shown = destination;
    std::string shown_text;
    if (shown.starts_with(own_prefix_)) {
      shown_text = "/user/" + std::string(shown.substr(own_prefix_.size()));
      shown = shown_text;
    }
    const std::string_view version = Version();
    const bool client_mode = ClientAckMode(ack_mode);
    if (client_mode) Hold(message_id, client_id);
    std::string out;
    out.reserve(msg.Body.size() + destination.size() + client_id.size() + 128 + msg.Headers.size() * 32);
    out += "MESSAGE\n";
    AppendHeader(out, "destination", shown, version);
    AppendHeader(out, "message-id", message_id, version);
    out += "content-length:";
    out += std::to_string(msg.Body.size());
    out.push_back('\n');
    if (!client_id.empty()) AppendHeader(out, "subscription", client_id, version);
    if (client_mode && version == "1.2") AppendHeader(out, "ack", message_id, version);
    for (const auto& [k, v] : msg.Headers) {
      if (k == "destination" || k == "message-id" || k == "content-length" || k == "subscription" || k == "ack") {
        continue;
      }
      AppendHeader(out, k, v, version);
    }
    out.push_back('\n');
    out += msg.Body;
    out.push_back('\0');
    return out;
  }

  // Keeps a copy of a sent message until the client acknowledges it; at
  // the cap one held copy, any, makes room.
  void Hold(const std::string& message_id, const std::string& client_id) {
    std::string evicted;
    {
      std::unique_lock<std::shared_mutex> g(mu_);
      if (dead_) return;
      if (held_.size() >= core_->opts.pending_cap && !held_.empty()) {
        auto victim = held_.begin();
        evicted = victim->first;
        held_.erase(victim);
      }
      held_.emplace(message_id, Held{client_id});
    }
    if (!evicted.empty()) {
      core_->logger.Warn("[WARN] pending cap hit, dropped " + evicted + " (session " + user_id_ + ")");
    }
  }

  const std::shared_ptr<Server::Core> core_;
  const std::string user_id_;
  const std::string own_prefix_ = "/user/" + user_id_ + "/";
  const std::string subprotocol_;
  const Context ctx_;

  // Strand only.
  websocket::stream<tcp::socket> ws_;
  net::steady_timer close_timer_;
  std::string handshake_;
  FrameReader reader_;
  std::array<char, 4096> rbuf_{};
  size_t message_bytes_ = 0;  // of the WebSocket message being read
  bool skipping_ = false;     // its rest, past the bound
  std::vector<ReadEvent> events_;
  std::string wbuf_;
  bool open_ = false;
  bool writing_ = false;
  bool close_sent_ = false;
  bool finished_ = false;
  uint16_t close_code_ = 1000;
  std::string close_reason_;
  std::atomic<bool> pump_posted_{false};

  // Frames read and not handled yet.
  std::mutex in_mu_;
  std::deque<ReadEvent> inbound_;
  bool inbound_end_ = false;  // no more frames come
  bool read_ended_ = false;
  bool paused_ = false;
  bool handling_ = false;
  bool ended_ = false;

  // Subscription tables.
  std::atomic<uint8_t> version_{0};  // index into kVersions; "1.0" until CONNECT
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Sub>> subs_;  // client id
  std::unordered_map<std::string, std::string> dest_to_sub_;    // destination -> client id
  std::unordered_map<std::string, Held> held_;                  // message id (client ack modes)
  bool dead_ = false;

  // Outgoing.
  std::mutex wmu_;
  std::condition_variable out_room_;
  std::deque<std::string> out_;
  std::deque<std::shared_ptr<SubQueue>> ready_;
  bool closing_ = false;  // set on the strand under wmu_, read there without it
  bool gone_ = false;     // the connection takes no more frames
};

Status Session::SendToUser(std::string_view destination, BusMessage msg) {
  std::string dest =
      destination.starts_with("/user/") ? std::string(destination) : "/user/" + user_id_ + std::string(destination);
  std::string key = dest.starts_with(own_prefix_) ? "/user/" + dest.substr(own_prefix_.size()) : dest;
  std::string client_id;
  std::string ack_mode = "auto";
  {
    std::shared_lock<std::shared_mutex> g(mu_);
    if (dead_) return {};
    auto it = dest_to_sub_.find(key);
    if (it == dest_to_sub_.end()) return Fail("no active subscription for destination: " + key);
    client_id = it->second;
    if (auto s = subs_.find(client_id); s != subs_.end()) ack_mode = s->second->queue->ack_mode();
  }
  Enqueue(EncodeMessage(key, client_id, ack_mode, msg));
  return {};
}

Status StartSession(const std::shared_ptr<Server::Core>& core, http::Exchange& x, std::string user_id,
                    std::string subprotocol) {
  auto conn = http::TakeConnection(x);
  if (!conn) return Fail(conn.error());
  auto s = std::make_shared<Session>(core, std::move(*conn), std::move(user_id), std::move(subprotocol), x.context());
  if (!core->AddSession(s)) {
    s->Close(1001, "server stopping");
  }
  s->Start();
  return {};
}

void CloseSession(const std::shared_ptr<Session>& s, uint16_t code, std::string reason) {
  s->Close(code, std::move(reason));
}

void CancelSession(const std::shared_ptr<Session>& s) { s->Cancel(); }

}  // namespace zevu::hub
