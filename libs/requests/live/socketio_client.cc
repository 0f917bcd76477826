/*
 * Turns Socket.IO packets into text and back, and runs a reconnecting client on top of an
 * Engine.IO socket. Run, on the client's own thread, opens one engine per attempt, sends the
 * CONNECT packet and then sleeps on a condition variable. The engine's callbacks decode what
 * arrives, call listeners or acknowledgements, and raise flags that wake Run. Emit writes to the
 * engine while connected and otherwise fills a buffer, which is flushed when the server accepts
 * the namespace. One mutex guards this shared state, and user callbacks run after it is released,
 * so they may emit.
 */
#include "libs/requests/live/socketio_client.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "libs/common/base/context.h"
#include "libs/common/base/threads.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/nesting.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"
#include "libs/requests/live/engineio.h"
#include "nlohmann/json.hpp"

namespace zevu::live {

// ---- packets -------------------------------------------------------------------------

std::string EncodeSioPacket(const SioPacket& p) {
  // The enum's value is the wire digit, so reordering SioType would change the protocol. An event
  // with id 12 and data ["a"] becomes 212["a"].
  std::string out(1, static_cast<char>('0' + static_cast<int>(p.type)));
  if (p.type == SioType::kBinaryEvent || p.type == SioType::kBinaryAck) {
    out += std::to_string(p.attachments) + "-";
  }
  if (!p.nsp.empty() && p.nsp != "/") out += p.nsp + ",";
  if (p.id) out += std::to_string(*p.id);
  out += p.data;
  return out;
}

// Reads the header from left to right, each part being optional after the type digit. From
// 51-/admin,7["a"] come type 5, one attachment, namespace /admin, id 7 and data ["a"].
Result<SioPacket> DecodeSioPacket(std::string_view text) {
  if (text.empty()) return Fail("socket.io: empty packet");
  if (text.front() < '0' || text.front() > '6') {
    return Fail("socket.io: unknown packet type " + std::string(1, text.front()));
  }
  SioPacket p;
  p.type = static_cast<SioType>(text.front() - '0');
  size_t i = 1;
  if (p.type == SioType::kBinaryEvent || p.type == SioType::kBinaryAck) {
    const size_t dash = text.find('-', i);
    // Refuses a missing or empty count and one over six digits, so n stays at or below 999999 and
    // cannot overflow an int.
    if (dash == std::string_view::npos || dash == i || dash - i > 6) {
      return Fail("socket.io: bad attachment count");
    }
    int n = 0;
    for (size_t k = i; k < dash; ++k) {
      if (text[k] < '0' || text[k] > '9') return Fail("socket.io: bad attachment count");
      n = n * 10 + (text[k] - '0');
    }
    p.attachments = n;
    i = dash + 1;
  }
  // No JSON text starts with a slash, so a slash here can only open a namespace; without one the
  // default "/" stays.
  if (i < text.size() && text[i] == '/') {
    const size_t comma = text.find(',', i);
    if (comma == std::string_view::npos) {
      // A namespace alone ends the packet ("1/admin").
      p.nsp = std::string(text.substr(i));
      return p;
    }
    p.nsp = std::string(text.substr(i, comma - i));
    i = comma + 1;
  }
  size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits > i) {
    // Eighteen digits always fit in an int64_t, so stoll cannot throw for range.
    if (digits - i > 18) return Fail("socket.io: acknowledgement id too long");
    p.id = std::stoll(std::string(text.substr(i, digits - i)));
    i = digits;
  }
  p.data = std::string(text.substr(i));
  // The data is checked for syntax but kept as text; decoding it is left to the split functions.
  if (!p.data.empty() && !nlohmann::json::accept(p.data)) return Fail("socket.io: packet data is not JSON");
  return p;
}

namespace {

// Walks the value in place and recurses once per nesting level, so the caller must limit the depth
// first. With two attachments, {"_placeholder":true,"num":1} becomes the base64 text of the second
// one.
void ReplaceSioPlaceholders(nlohmann::json& j, const std::vector<std::string>& attachments) {
  if (j.is_object()) {
    auto ph = j.find("_placeholder");
    auto num = j.find("num");
    if (ph != j.end() && ph->is_boolean() && ph->get<bool>() && num != j.end() && num->is_number_integer()) {
      const auto k = num->get<int64_t>();
      // A number outside the list leaves the object as it is, and the walk goes on into its
      // members.
      if (k >= 0 && static_cast<size_t>(k) < attachments.size()) {
        j = json::Base64Encode(attachments[static_cast<size_t>(k)]);
        return;
      }
    }
    for (auto& [key, v] : j.items()) ReplaceSioPlaceholders(v, attachments);
  } else if (j.is_array()) {
    for (auto& v : j) ReplaceSioPlaceholders(v, attachments);
  }
}

}  // namespace

// pending_ is set exactly while a binary packet waits for attachments. Text messages start packets
// and binary ones fill the pending packet, in order of arrival, since placeholders refer to them
// by index.
Result<std::optional<SioPacket>> SioDecoder::Add(std::string_view message, bool binary) {
  if (binary) {
    if (!pending_) return Fail("socket.io: an attachment without its packet");
    attachments_.emplace_back(message);
  } else {
    // Both the unfinished packet and the new one are lost here, but the cleared state lets the
    // next text message start afresh.
    if (pending_) {
      pending_.reset();
      attachments_.clear();
      return Fail("socket.io: a packet came before the attachments of the one before");
    }
    ZEVU_ASSIGN_OR_RETURN(SioPacket p, DecodeSioPacket(message));
    // A binary packet that announces no attachments has nothing to wait for, so it is complete
    // now, under its plain type.
    if ((p.type != SioType::kBinaryEvent && p.type != SioType::kBinaryAck) || p.attachments == 0) {
      if (p.type == SioType::kBinaryEvent) p.type = SioType::kEvent;
      if (p.type == SioType::kBinaryAck) p.type = SioType::kAck;
      return std::optional<SioPacket>(std::move(p));
    }
    pending_ = std::move(p);
    return std::optional<SioPacket>();
  }
  if (attachments_.size() < static_cast<size_t>(pending_->attachments)) return std::optional<SioPacket>();
  // The state is emptied before the checks below, so a packet that fails them does not block the
  // next one.
  SioPacket p = std::move(*pending_);
  pending_.reset();
  std::vector<std::string> parts = std::move(attachments_);
  attachments_.clear();
  // The depth is checked before the tree is built, because the placeholder walk is recursive.
  if (json::NestsDeeperThan(p.data)) return Fail("socket.io: packet data is " + json::NestingError());
  nlohmann::json j = nlohmann::json::parse(p.data, nullptr, false);
  if (j.is_discarded()) return Fail("socket.io: packet data is not JSON");
  ReplaceSioPlaceholders(j, parts);
  p.data = j.dump();
  p.type = p.type == SioType::kBinaryEvent ? SioType::kEvent : SioType::kAck;
  p.attachments = 0;
  return std::optional<SioPacket>(std::move(p));
}

Result<SioArgs> SplitSioArgs(std::string_view data) {
  SioArgs out;
  if (data.empty()) return out;
  std::vector<json::RawValue> all;
  ZEVU_RETURN_IF_ERROR(json::Decode(data, all));
  return all;
}

// Every member is kept as raw JSON and only the first is decoded, as the name: ["news",1,{"a":2}]
// gives news and the two arguments 1 and {"a":2}. An empty list fails, as it has no name.
Result<std::pair<std::string, SioArgs>> SplitSioEvent(std::string_view data) {
  std::vector<json::RawValue> all;
  if (auto st = json::Decode(data, all); !st || all.empty()) return Fail("socket.io: an event is not a list");
  std::string name;
  if (!json::Decode(all.front().text(), name)) return Fail("socket.io: an event's name is not a text");
  all.erase(all.begin());
  return std::pair<std::string, SioArgs>(std::move(name), std::move(all));
}

std::string JoinSioEvent(std::string_view name, const SioArgs& args) {
  std::string out = "[";
  json::AppendQuoted(out, name);
  for (const auto& a : args) {
    out += ',';
    // An empty raw value would leave nothing between two commas, which is not JSON; null keeps the
    // later arguments in their places.
    if (a.empty()) {
      out += "null";
    } else {
      json::AppendCompact(out, a.text());
    }
  }
  out += ']';
  return out;
}

bool IsReservedSioEvent(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kReserved = {
      "connect", "connect_error", "disconnect", "disconnecting", "newListener", "removeListener"};
  return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end();
}

Result<SioEndpoint> ParseSioUrl(std::string_view url) {
  std::string_view rest = url;
  std::string scheme = "http";
  if (const size_t sep = rest.find("://"); sep != std::string_view::npos) {
    std::string s(rest.substr(0, sep));
    // The unsigned char parameter matters, as tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    if (s == "http" || s == "ws") {
      scheme = "http";
    } else if (s == "https" || s == "wss") {
      scheme = "https";
    } else {
      return Fail("unsupported scheme \"" + s + "\"");
    }
    rest = rest.substr(sep + 3);
  }
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return Fail("the url has no host");
  if (authority.find('@') != std::string_view::npos) return Fail("user info in the url is not supported");
  for (char c : authority) {
    // The comparison also catches tabs, line breaks and other control characters, which would
    // otherwise end up in the base URL.
    if (static_cast<unsigned char>(c) <= ' ') return Fail("the url's host holds a blank");
  }
  SioEndpoint e{.base = scheme + "://" + std::string(authority), .query = {}};
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    const size_t q = tail.find('?');
    if (q != std::string_view::npos) {
      std::string_view query = tail.substr(q + 1);
      query = query.substr(0, query.find('#'));
      e.query = std::string(query);
    }
  }
  return e;
}

std::string NormalizeSioPath(std::string_view path) {
  std::string p(path);
  while (!p.empty() && p.back() == '/') p.pop_back();
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  // Reached for an empty path and for one made of slashes alone.
  if (p.empty()) return "/socket.io/";
  return "/" + p + "/";
}

// ---- the client ----------------------------------------------------------------------

namespace {

constexpr size_t kSioMaxBuffered = 1000;

SioPacket SioControlPacket(SioType type) {
  SioPacket p;
  p.type = type;
  return p;
}

// Run is the one place that opens and closes engines and decides about retries. The engine's
// callbacks record what happened under mu_ and notify changed_. Each carries the generation it was
// created with, so a late call from an earlier engine does not alter the present connection's
// flags.
class SioClientImpl final : public SioClient {
 public:
  SioClientImpl(SioOptions options, SioEndpoint endpoint)
      : options_(std::move(options)), endpoint_(std::move(endpoint)) {}

  ~SioClientImpl() override { Disconnect(); }

  void On(std::string event, Listener fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A listener added after the start is silently dropped. That keeps the list unchanging, which
    // is what lets Dispatch read it without the lock.
    if (!started_) listeners_.emplace_back(std::move(event), std::move(fn));
  }

  // Works once: a second call, or one after Disconnect, does nothing. The lock is held while the
  // thread starts, so Run, which needs it first, cannot get ahead of the assignment to manager_.
  void Connect() override {
    Error failed("");
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (started_ || stop_) return;
      started_ = true;
      auto t = StartThread("socket.io client", [this] { Run(); });
      if (t) {
        manager_ = std::move(*t);
        return;
      }
      failed = t.error();
    }
    // No thread to connect on: the connection fails as any failed one does.
    Dispatch("connect_error", ErrorArgs(failed.message()));
  }

  Status Emit(std::string_view event, SioArgs args) override { return Send(event, std::move(args), nullptr); }

  Status EmitWithAck(std::string_view event, SioArgs args, AckCallback ack) override {
    // Send takes an empty callback to mean no acknowledgement, so a callback that does nothing
    // stands in for it and the packet still asks for one.
    return Send(event, std::move(args), ack ? std::move(ack) : [](Result<SioArgs>) {});
  }

  // Wakes Run wherever it waits: Cancel ends a handshake, the notification ends a pause or a wait.
  // The join comes after the lock is released, since Run needs the lock to finish.
  void Disconnect() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
      if (attempt_) attempt_->Cancel();
      changed_.notify_all();
    }
    if (manager_.joinable() && manager_.get_id() != std::this_thread::get_id()) manager_.join();
  }

  bool connected() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return connected_;
  }

  std::string transport() const override {
    std::shared_ptr<EngineSocket> e;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!connected_) return "";
      e = engine_;
    }
    return e ? e->transport() : "";
  }

 private:
  // The choice between sending and buffering is made under the same lock that OnPacket holds while
  // it flushes, so a new event cannot overtake the buffered ones.
  Status Send(std::string_view event, SioArgs args, AckCallback ack) {
    if (IsReservedSioEvent(event)) return Fail("\"" + std::string(event) + "\" is a reserved event name");
    SioPacket p{.type = SioType::kEvent, .nsp = "/", .id = std::nullopt, .data = JoinSioEvent(event, args)};
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return Fail("socket.io: the client is disconnected");
    if (ack) {
      // The callback is stored before the packet leaves, so the answer finds it. If the send or
      // the buffering fails, it is removed again, and the caller learns of the failure from the
      // Status alone.
      p.id = next_ack_++;
      acks_[*p.id] = std::move(ack);
    }
    if (connected_ && engine_) {
      // The engine queues; nothing is written under this lock.
      auto st = engine_->Send({.type = EioType::kMessage, .data = EncodeSioPacket(p)});
      if (!st && p.id) acks_.erase(*p.id);
      return st;
    }
    // With 1000 events waiting, the next one is refused and the older ones are kept.
    if (buffer_.size() >= kSioMaxBuffered) {
      if (p.id) acks_.erase(*p.id);
      return Fail("socket.io: not connected and too many events wait");
    }
    buffer_.push_back(std::move(p));
    return {};
  }

  // Must be called without mu_: a listener that emits would otherwise lock the same mutex twice.
  void Dispatch(const std::string& name, const SioArgs& args) {
    for (const auto& [event, fn] : listeners_) {
      if (event == name && fn) fn(args);
    }
  }

  static SioArgs ErrorArgs(std::string_view message) {
    std::string text = "{\"message\":";
    json::AppendQuoted(text, message);
    text += "}";
    return {json::RawValue(std::move(text))};
  }
  static SioArgs TextArgs(std::string_view message) {
    std::string text;
    json::AppendQuoted(text, message);
    return {json::RawValue(std::move(text))};
  }

  // On the engine's reading task.
  void OnPacket(uint64_t generation, EioPacket msg) {
    auto got = decoder_.Add(msg.data, msg.binary);
    // A message that cannot be decoded is dropped and the connection stays open; an empty optional
    // means that attachments are still to come.
    if (!got || !*got) return;
    SioPacket p = std::move(**got);
    if (p.nsp != "/") return;
    switch (p.type) {
      case SioType::kConnect: {
        std::shared_ptr<EngineSocket> e;
        std::deque<SioPacket> waiting;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Ignores an answer meant for an earlier engine and a repeated CONNECT, which would
          // dispatch "connect" again.
          if (generation != generation_ || connected_) return;
          connected_ = true;
          e = engine_;
          // What was emitted meanwhile goes first, in order.
          waiting.swap(buffer_);
          for (auto& w : waiting) (void)e->Send({.type = EioType::kMessage, .data = EncodeSioPacket(w)});
          changed_.notify_all();
        }
        Dispatch("connect", {});
        break;
      }
      case SioType::kConnectError: {
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (generation != generation_) return;
          refused_ = true;
          changed_.notify_all();
        }
        // The payload is wrapped in a list so that SplitSioArgs gives it back as one argument:
        // {"message":"no"} becomes [{"message":"no"}]. An absent payload is passed as null.
        auto args = SplitSioArgs("[" + (p.data.empty() ? std::string("null") : p.data) + "]");
        Dispatch("connect_error", args ? *args : SioArgs{});
        break;
      }
      case SioType::kDisconnect: {
        std::lock_guard<std::mutex> lock(mu_);
        if (generation != generation_) return;
        server_left_ = true;
        changed_.notify_all();
        break;
      }
      case SioType::kEvent: {
        auto ev = SplitSioEvent(p.data);
        if (!ev) return;
        Dispatch(ev->first, ev->second);
        break;
      }
      case SioType::kAck: {
        if (!p.id) return;
        AckCallback cb;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto it = acks_.find(*p.id);
          if (it == acks_.end()) return;
          // The callback is taken out of the map under the lock and called outside it. A second
          // answer with the same id finds nothing, so a callback runs at most once.
          cb = std::move(it->second);
          acks_.erase(it);
        }
        auto args = SplitSioArgs(p.data);
        cb(args ? std::move(*args) : SioArgs{});
        break;
      }
      default:
        break;
    }
  }

  // Only records the reason; Run reports the close, so the "disconnect" event comes from one
  // place.
  void OnClose(uint64_t generation, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mu_);
    if (generation != generation_) return;
    engine_closed_ = true;
    close_reason_ = reason;
    changed_.notify_all();
  }

  std::chrono::milliseconds Timeout() const {
    if (options_.timeout_ms && *options_.timeout_ms > 0) return std::chrono::milliseconds(*options_.timeout_ms);
    return std::chrono::seconds(20);
  }

  // The wait before attempt `n` (1 for the first retry).
  std::chrono::milliseconds Delay(int64_t n) {
    if (options_.reconnection_interval_ms && *options_.reconnection_interval_ms > 0) {
      return std::chrono::milliseconds(*options_.reconnection_interval_ms);
    }
    // Retries 1 to 4 give 1000, 2000, 4000 and 8000 ms, the last cut to 5000. The exponent stops
    // at 3, which also keeps the shift in range for a large n. With the jitter, the fourth wait
    // lies between 2500 and 7500 ms.
    double base = 1000.0 * static_cast<double>(int64_t{1} << std::min<int64_t>(std::max<int64_t>(n - 1, 0), 3));
    base = std::min(base, 5000.0);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    return std::chrono::milliseconds(static_cast<int64_t>(base * jitter(rng_)));
  }

  bool MayRetry(int64_t failures) const {
    if (!options_.reconnection_attempts || *options_.reconnection_attempts <= 0) return true;
    // With a limit of 3, failures 1, 2 and 3 each allow a retry and the fourth does not, so the
    // first attempt is not counted against the limit.
    return failures <= *options_.reconnection_attempts;
  }

  // Waits `d` unless Disconnect comes first: false then.
  bool Pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu_);
    // wait_for returns the predicate's value, so it is true when stop_ was set and false when the
    // time ran out.
    return !changed_.wait_for(lock, d, [&] { return stop_; });
  }

  // Fails the acknowledgements of what was sent on a lost connection (not
  // of events still waiting for the next one).
  void FailAcks() {
    std::map<int64_t, AckCallback> acks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Takes the whole map, then moves back the entries whose packets still wait in the buffer.
      // If ids 3 and 5 are pending and 5 is buffered, 3 fails and 5 stays. After a stop there is
      // no next connection, so all of them fail.
      acks.swap(acks_);
      if (!stop_) {
        for (const auto& p : buffer_) {
          if (!p.id) continue;
          auto it = acks.find(*p.id);
          if (it == acks.end()) continue;
          acks_.insert(acks.extract(it));
        }
      }
    }
    for (auto& [id, cb] : acks) cb(Fail("socket has been disconnected"));
  }

  // The client's task: connect, stay, reconnect, until Disconnect.
  void Run() {
    // Counts failures in a row. Every way out of the loop has stop_ set.
    int64_t failures = 0;
    for (;;) {
      if (failures > 0) {
        if (!MayRetry(failures)) {
          // Attempts spent: stay disconnected until Disconnect.
          std::unique_lock<std::mutex> lock(mu_);
          changed_.wait(lock, [&] { return stop_; });
          break;
        }
        if (!Pause(Delay(failures))) break;
      }
      uint64_t generation = 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) break;
        // The new generation and the cleared flags must be in place before the engine opens, since
        // its callbacks may compare and set them from then on.
        generation = ++generation_;
        engine_closed_ = refused_ = server_left_ = connected_ = false;
        close_reason_.clear();
        decoder_ = SioDecoder();
      }
      // One deadline covers both the engine handshake and the wait for the namespace's answer, so
      // a slow handshake leaves less time for the second.
      const auto deadline = std::chrono::steady_clock::now() + Timeout();
      Context attempt = Context::Background().WithDeadline(deadline);
      {
        // Disconnect ends a handshake under way.
        std::lock_guard<std::mutex> lock(mu_);
        // Checked again because Disconnect may have run since the last check, when attempt_ did
        // not yet hold this context and its Cancel could not reach it.
        if (stop_) break;
        attempt_ = attempt;
      }
      EioOptions eo{.base_url = endpoint_.base,
                    .path = NormalizeSioPath(options_.path),
                    .query = endpoint_.query,
                    .headers = options_.headers,
                    .polling = options_.polling,
                    .websocket = options_.websocket,
                    .verify_certificate = options_.verify_certificate,
                    .connect_timeout = Timeout()};
      auto opened = EngineSocket::Open(
          attempt, eo,
          {.on_packet = [this, generation](EioPacket p) { OnPacket(generation, std::move(p)); },
           .on_close = [this, generation](std::string why) { OnClose(generation, why); }});
      if (!opened) {
        // A handshake cut short by Disconnect is not a failure to report, so no "connect_error" is
        // given.
        if (Stopped()) break;
        ++failures;
        Dispatch("connect_error", ErrorArgs(opened.error().message()));
        continue;
      }
      std::shared_ptr<EngineSocket> engine = *opened;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Stored before CONNECT is sent, because OnPacket flushes the buffer through engine_ when
        // the answer comes. Emit still buffers, as connected_ is false.
        engine_ = engine;
      }
      (void)engine->Send({.type = EioType::kMessage, .data = EncodeSioPacket(SioControlPacket(SioType::kConnect))});
      // The namespace's answer.
      bool ok = false;
      {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait_until(lock, deadline, [&] { return stop_ || connected_ || refused_ || engine_closed_ || server_left_; });
        ok = connected_ && !stop_;
        if (!ok) {
          connected_ = false;
          engine_.reset();
        }
      }
      if (!ok) {
        const bool stopped = Stopped();
        std::string why;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // The reason stays empty after a refusal, because OnPacket has already dispatched
          // "connect_error" with the server's payload; a second one would report the same failure
          // twice.
          why = refused_ ? "" : engine_closed_ ? close_reason_ : server_left_ ? "io server disconnect" : "timeout";
        }
        engine->Close();
        if (stopped) break;
        ++failures;
        if (!why.empty()) Dispatch("connect_error", ErrorArgs(why));
        continue;
      }
      failures = 0;
      std::string reason;
      {
        std::unique_lock<std::mutex> lock(mu_);
        changed_.wait(lock, [&] { return stop_ || engine_closed_ || server_left_; });
        // Several flags may be set by now, so the order decides: our own stop first, then the
        // server's leaving, then the engine's reason.
        reason = stop_ ? "io client disconnect" : server_left_ ? "io server disconnect" : close_reason_;
        connected_ = false;
        engine_.reset();
      }
      // DISCONNECT is sent only when this side ends the session; in the other cases the server has
      // left or the engine is closed.
      if (reason == "io client disconnect") {
        (void)engine->Send({.type = EioType::kMessage, .data = EncodeSioPacket(SioControlPacket(SioType::kDisconnect))});
      }
      engine->Close();
      // Pending acknowledgements fail before "disconnect" is dispatched, so a listener for it
      // finds the lost ones already settled.
      FailAcks();
      Dispatch("disconnect", TextArgs(reason));
      if (Stopped()) break;
      failures = 1;  // the first retry after a loss waits one interval
    }
    // Since stop_ is set here, this also fails the acknowledgements of events that never left the
    // buffer.
    FailAcks();
  }

  bool Stopped() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_;
  }

  const SioOptions options_;
  const SioEndpoint endpoint_;
  // Used by Delay alone, which runs on the client's thread, so it needs no lock.
  std::mt19937_64 rng_{std::random_device{}()};
  SioDecoder decoder_;  // the engine's reading task only (reset between connections)

  // Guards the state declared below it, except that listeners_ is read freely once started. It is
  // mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Listener>> listeners_;  // fixed once started
  // Neither started_ nor stop_ is ever set back to false, so a client cannot be used again after
  // Disconnect.
  bool started_ = false;
  bool stop_ = false;
  bool connected_ = false;
  bool refused_ = false;
  bool server_left_ = false;
  bool engine_closed_ = false;
  std::string close_reason_;
  uint64_t generation_ = 0;
  std::optional<Context> attempt_;
  std::shared_ptr<EngineSocket> engine_;
  std::deque<SioPacket> buffer_;
  // Keyed by the id sent in the packet. Ids come from next_ack_, which runs on across
  // reconnections, so an id is not reused.
  std::map<int64_t, AckCallback> acks_;
  int64_t next_ack_ = 0;
  std::thread manager_;
};

}  // namespace

// The URL is parsed first, so a bad one fails here, before a client or a thread exists.
Result<std::shared_ptr<SioClient>> SioClient::Make(SioOptions options) {
  ZEVU_ASSIGN_OR_RETURN(SioEndpoint e, ParseSioUrl(options.url));
  return std::shared_ptr<SioClient>(std::make_shared<SioClientImpl>(std::move(options), std::move(e)));
}

}  // namespace zevu::live
