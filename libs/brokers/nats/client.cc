/*
 * Puts the NATS C library behind the Client and Subscription interfaces, and reads a server's INFO
 * line over a TCP socket of its own. ConnectNats sets the options, dials and hands out a shared
 * client; the subscriptions made from it hold a share, so the connection outlives them. Messages
 * cross the border through FromNats and ToNats, and the library's failures become error texts in
 * NatsError. Waits for messages and for the INFO line run in slices of at most 100 ms, so that an
 * ended context is noticed between them.
 */
#include "libs/brokers/nats/client.h"

#include <arpa/inet.h>
#include <nats/nats.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

namespace zevu::nats {
namespace {

using Clock = std::chrono::steady_clock;

// The library's text for `s`, with its last detailed error when it has one.
Error NatsError(natsStatus s) {
  std::string text = natsStatus_GetText(s);
  natsStatus last = NATS_OK;
  const char* detail = nats_GetLastError(&last);
  // The last error may stem from an earlier call, so its text is added only when its status is the
  // one being reported, and not when it would just repeat the general text.
  if (detail != nullptr && *detail != '\0' && last == s && std::string_view(detail) != text) {
    text += ": " + std::string(detail);
  }
  // These statuses get a fixed wording and lose the detail built above. A closed connection and an
  // invalid subscription read the same to the caller.
  if (s == NATS_TIMEOUT) return Error("nats: timeout");
  if (s == NATS_NO_RESPONDERS) return Error("nats: no responders available for request");
  if (s == NATS_CONNECTION_CLOSED || s == NATS_INVALID_SUBSCRIPTION) return Error("nats: connection closed");
  if (s == NATS_SLOW_CONSUMER) return Error("nats: slow consumer, messages dropped");
  return Error("nats: " + text);
}

// `limit` cut to what is left of `ctx`, at least 1 ms.
int64_t Millis(const Context& ctx, std::chrono::milliseconds limit) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  // A limit of 5000 ms with 1200 ms left gives 1200; a deadline already passed gives a negative
  // rest, which the floor below turns into 1.
  if (auto rem = ctx.Remaining()) d = std::min(d, std::chrono::duration_cast<std::chrono::milliseconds>(*rem));
  return std::max<int64_t>(1, d.count());
}

// Host and port of "scheme://[user@]host[:port]" or "host[:port]"; port 4222
// when none is given.
std::pair<std::string, int> HostPort(std::string_view url) {
  if (auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  // The last '@' counts, so that one inside a password does not end up in the host.
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (auto slash = url.find('/'); slash != std::string_view::npos) url = url.substr(0, slash);
  if (auto comma = url.find(','); comma != std::string_view::npos) url = url.substr(0, comma);
  int port = 4222;
  std::string_view host = url;
  // An IPv6 address has colons of its own, so the port is looked for only behind the bracket:
  // "[::1]:4300" gives "::1" and 4300.
  if (url.starts_with('[')) {
    auto end = url.find(']');
    host = url.substr(1, end == std::string_view::npos ? url.size() - 1 : end - 1);
    if (end != std::string_view::npos && end + 1 < url.size() && url[end + 1] == ':') {
      std::from_chars(url.data() + end + 2, url.data() + url.size(), port);
    }
  } else if (auto colon = url.rfind(':'); colon != std::string_view::npos) {
    host = url.substr(0, colon);
    // Parsed apart from the default and taken only when the digits reach the end: "db1:43x" gives
    // host "db1" and keeps port 4222.
    int p = 0;
    auto [ptr, ec] = std::from_chars(url.data() + colon + 1, url.data() + url.size(), p);
    if (ec == std::errc() && ptr == url.data() + url.size()) port = p;
  }
  return {std::string(host), port};
}

// Copies everything out and leaves `m` to the caller, who destroys it afterwards.
Msg FromNats(natsMsg* m) {
  Msg out;
  if (const char* s = natsMsg_GetSubject(m)) out.subject = s;
  if (const char* r = natsMsg_GetReply(m)) out.reply = r;
  if (const char* d = natsMsg_GetData(m)) out.data.assign(d, static_cast<size_t>(natsMsg_GetDataLength(m)));
  const char** keys = nullptr;
  int count = 0;
  // A key with several values becomes several pairs with the same key, one for each value.
  if (natsMsgHeader_Keys(m, &keys, &count) == NATS_OK) {
    for (int i = 0; i < count; ++i) {
      const char** values = nullptr;
      int n = 0;
      if (natsMsgHeader_Values(m, keys[i], &values, &n) != NATS_OK) continue;
      for (int j = 0; j < n; ++j) out.headers.emplace_back(keys[i], values[j] != nullptr ? values[j] : "");
      // Only the arrays are the caller's to free; the strings in them belong to the message.
      free(static_cast<void*>(values));
    }
    free(static_cast<void*>(keys));
  }
  // The server's status messages carry their code as the "Status" header
  // and nothing else: heartbeats, flow control, the end of a pull, no
  // responders.
  if (out.data.empty() && (out.reply.empty() || out.reply.starts_with("$JS.FC."))) {
    // Reached only without a payload, so a message with data that happens to carry a "Status"
    // header keeps its status unset. The pairs stay in the headers as well.
    for (const auto& [k, v] : out.headers) {
      int code = 0;
      if (k == "Status" && v.size() == 3 && std::from_chars(v.data(), v.data() + 3, code).ec == std::errc()) {
        out.status = code;
      }
      if (k == "Description") out.description = v;
    }
  }
  return out;
}

// On success the caller owns the message and must destroy it, also after publishing it.
Result<natsMsg*> ToNats(const Msg& msg) {
  natsMsg* m = nullptr;
  natsStatus s = natsMsg_Create(&m, msg.subject.c_str(), msg.reply.empty() ? nullptr : msg.reply.c_str(),
                                msg.data.data(), static_cast<int>(msg.data.size()));
  if (s != NATS_OK) return Fail(NatsError(s));
  for (const auto& [k, v] : msg.headers) {
    if ((s = natsMsgHeader_Add(m, k.c_str(), v.c_str())) != NATS_OK) {
      // The message exists by now and no caller will get it, so it is released here.
      natsMsg_Destroy(m);
      return Fail(NatsError(s));
    }
  }
  return m;
}

// Declared early because the subscription holds a share of the client, and the client in turn
// creates subscriptions.
class NatsClient;

class NatsSubscription final : public Subscription {
 public:
  NatsSubscription(std::shared_ptr<NatsClient> owner, natsSubscription* sub) : owner_(std::move(owner)), sub_(sub) {}
  ~NatsSubscription() override {
    // The body of the destructor runs before the members go, so the connection is still there
    // while the subscription is ended and freed.
    Unsubscribe();
    natsSubscription_Destroy(sub_);
  }

  // Gives a message, nothing when the wait is over, or a failure. An ended context wins over a
  // message already queued, and a rest below one millisecond counts as none, so a wait of zero
  // returns without a look at the queue.
  Result<std::optional<Msg>> Next(const Context& ctx, std::chrono::milliseconds wait) override {
    const auto until = Clock::now() + wait;
    for (;;) {
      if (ctx.Done()) return Fail(ctx.Err().value_or(Error("context ended")));
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      // Short slices, so that the end of `ctx` is seen soon.
      int64_t slice = std::min<int64_t>(Millis(ctx, left), 100);
      natsMsg* m = nullptr;
      natsStatus s = natsSubscription_NextMsg(&m, sub_, slice);
      // Only a slice has run out, not the wait: 250 ms are spent as 100, 100 and the rest.
      if (s == NATS_TIMEOUT) continue;
      if (s != NATS_OK) return Fail(NatsError(s));
      Msg out = FromNats(m);
      natsMsg_Destroy(m);
      return out;
    }
  }

  void Unsubscribe() override {
    // An explicit call and the destructor both come here; the flag lets only the first reach the
    // library.
    std::call_once(once_, [&] { natsSubscription_Unsubscribe(sub_); });
  }

 private:
  std::shared_ptr<NatsClient> owner_;  // keeps the connection alive
  natsSubscription* sub_;
  std::once_flag once_;
};

// Must be held by a shared_ptr, as ConnectNats does, because Subscribe takes a share of the client
// from itself. It owns the library connection and frees it in its destructor.
class NatsClient final : public Client, public std::enable_shared_from_this<NatsClient> {
 public:
  explicit NatsClient(natsConnection* nc) : nc_(nc) {}
  ~NatsClient() override {
    natsConnection_Close(nc_);
    natsConnection_Destroy(nc_);
  }

  // The reply comes to an inbox of the request's own, read in short
  // slices: the wait ends as soon as `ctx` does (a shut-down, a client
  // gone), not only at the time-out. What the server does with a request
  // already sent is its own.
  Result<Msg> Request(const Context& ctx, const Msg& msg, std::chrono::milliseconds timeout) override {
    if (ctx.Done()) return Fail(ctx.Err().value_or(Error("context ended")));
    const auto until = Clock::now() + timeout;
    // Works on a copy, as the reply subject is replaced; one set by the caller is not used.
    Msg request = msg;
    request.reply = NewInbox();
    natsSubscription* sub = nullptr;
    // Subscribed before the request is published, or a quick reply could arrive with nobody
    // listening.
    natsStatus s = natsConnection_SubscribeSync(&sub, nc_, request.reply.c_str());
    if (s != NATS_OK) return Fail(NatsError(s));
    // From here on each return, the failing ones included, ends and frees the inbox subscription.
    std::unique_ptr<natsSubscription, void (*)(natsSubscription*)> inbox(sub, [](natsSubscription* p) {
      natsSubscription_Unsubscribe(p);
      natsSubscription_Destroy(p);
    });
    // One reply is all that is read, so the subscription ends itself after the first message.
    natsSubscription_AutoUnsubscribe(sub, 1);
    ZEVU_ASSIGN_OR_RETURN(natsMsg * m, ToNats(request));
    s = natsConnection_PublishMsg(nc_, m);
    natsMsg_Destroy(m);
    if (s != NATS_OK) return Fail(NatsError(s));
    for (;;) {
      if (auto err = ctx.Err()) {
        // The caller's deadline reads as the request's own time-out.
        if (err->Is(kErrDeadlineExceeded)) return Fail(NatsError(NATS_TIMEOUT));
        return Fail(*err);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return Fail(NatsError(NATS_TIMEOUT));
      natsMsg* reply = nullptr;
      s = natsSubscription_NextMsg(&reply, sub, std::min<int64_t>(Millis(ctx, left), 100));
      if (s == NATS_TIMEOUT) continue;
      if (s != NATS_OK) return Fail(NatsError(s));
      Msg out = FromNats(reply);
      natsMsg_Destroy(reply);
      // The server answers with this status when nobody listens on the subject; as an error it
      // cannot be mistaken for a reply. Other statuses go back to the caller inside the message.
      if (out.status == 503) return Fail(NatsError(NATS_NO_RESPONDERS));
      return out;
    }
  }

  Status Publish(const Msg& msg) override {
    ZEVU_ASSIGN_OR_RETURN(natsMsg * m, ToNats(msg));
    // The library buffers what it sends, so success does not mean that the server has the message.
    natsStatus s = natsConnection_PublishMsg(nc_, m);
    natsMsg_Destroy(m);
    if (s != NATS_OK) return Fail(NatsError(s));
    return {};
  }

  Result<std::unique_ptr<Subscription>> Subscribe(const std::string& subject, int pending) override {
    natsSubscription* sub = nullptr;
    natsStatus s = natsConnection_SubscribeSync(&sub, nc_, subject.c_str());
    if (s != NATS_OK) return Fail(NatsError(s));
    // Bounds the unread messages by number and by size, 256 << 20 being 268435456 bytes. Past
    // either limit the library drops messages and a later Next fails with the slow consumer text.
    natsSubscription_SetPendingLimits(sub, pending, 256 << 20);
    return std::unique_ptr<Subscription>(std::make_unique<NatsSubscription>(shared_from_this(), sub));
  }

  std::string NewInbox() override {
    natsInbox* inbox = nullptr;
    if (natsInbox_Create(&inbox) != NATS_OK) return "_INBOX.zevu";
    std::string out = inbox;
    natsInbox_Destroy(inbox);
    return out;
  }

  std::string StatusName() override {
    switch (natsConnection_Status(nc_)) {
      case NATS_CONN_STATUS_CONNECTED:
        return "CONNECTED";
      case NATS_CONN_STATUS_DISCONNECTED:
        return "DISCONNECTED";
      case NATS_CONN_STATUS_CLOSED:
        return "CLOSED";
      case NATS_CONN_STATUS_RECONNECTING:
        return "RECONNECTING";
      case NATS_CONN_STATUS_CONNECTING:
        return "CONNECTING";
      case NATS_CONN_STATUS_DRAINING_SUBS:
        return "DRAINING_SUBS";
      case NATS_CONN_STATUS_DRAINING_PUBS:
        return "DRAINING_PUBS";
    }
    return "unknown status";
  }

  Result<ServerInfo> Info(const Context& ctx) override {
    char buf[512] = {0};
    natsStatus s = natsConnection_GetConnectedUrl(nc_, buf, sizeof buf);
    if (s != NATS_OK) return Fail(NatsError(s));
    // The library leaves the buffer empty when there is no connected server.
    if (buf[0] == '\0') return Fail(Error("nats: connection closed"));
    auto [host, port] = HostPort(buf);
    // Asked on a second, short-lived socket to the same server; the connection itself is not
    // touched. The URL is filled in afterwards, as the INFO reader does not set it.
    ZEVU_ASSIGN_OR_RETURN(ServerInfo info, ReadServerInfo(ctx, host, port));
    info.connected_url = buf;
    return info;
  }

  // Closes but does not free, so the other methods may still be called and report a closed
  // connection; the destructor frees it.
  void Close() override { natsConnection_Close(nc_); }

 private:
  natsConnection* nc_;
};

// Frees the options on each way out of ConnectNats. The connection keeps a copy of its own, so
// this holds after a successful connect too.
struct OptionsDeleter {
  void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};

}  // namespace

Result<std::shared_ptr<Client>> ConnectNats(const Context& ctx, const ClientOptions& o) {
  if (ctx.Done()) return Fail(ctx.Err().value_or(Error("context ended")));
  natsOptions* raw = nullptr;
  if (natsStatus s = natsOptions_Create(&raw); s != NATS_OK) return Fail(NatsError(s));
  std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
  // Each step runs only while the status is good, so the first failure skips the rest and is the
  // one reported before the connect.
  natsStatus s = natsOptions_SetURL(raw, o.url.c_str());
  if (s == NATS_OK && !o.name.empty()) s = natsOptions_SetName(raw, o.name.c_str());
  if (s == NATS_OK) s = natsOptions_SetTimeout(raw, Millis(ctx, kConnectTimeout));
  // A connection that loses its server stays closed: the cache makes a new
  // one on the next use.
  if (s == NATS_OK) s = natsOptions_SetAllowReconnect(raw, false);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(raw, 0);
  // Only the server of the URL is used, not others that a cluster announces.
  if (s == NATS_OK) s = natsOptions_SetIgnoreDiscoveredServers(raw, true);
  // A stored password without a user name is not sent.
  if (s == NATS_OK && !o.username.empty()) s = natsOptions_SetUserInfo(raw, o.username.c_str(), o.password.c_str());
  std::string_view url = o.url;
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  if (s == NATS_OK && url.starts_with("tls://")) {
    // The server's certificate is always checked: against the given CAs,
    // else the system's, and for the host name or address of the URL.
    s = natsOptions_SetSecure(raw, true);
    // A file given by the caller wins; otherwise the first of the two system bundles that exists.
    // With neither, no file is loaded here.
    std::string ca = o.ca_file;
    if (ca.empty()) {
      for (const char* f : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        if (std::filesystem::exists(f)) {
          ca = f;
          break;
        }
      }
    }
    if (s == NATS_OK && !ca.empty()) s = natsOptions_LoadCATrustedCertificates(raw, ca.c_str());
    auto host = HostPort(url).first;
    if (s == NATS_OK && !host.empty()) s = natsOptions_SetExpectedHostname(raw, host.c_str());
  }
  if (s != NATS_OK) return Fail(NatsError(s));
  natsConnection* nc = nullptr;
  s = natsConnection_Connect(&nc, raw);
  if (s != NATS_OK) return Fail(NatsError(s));
  return std::shared_ptr<Client>(std::make_shared<NatsClient>(nc));
}

// A NATS server sends its INFO line unasked as soon as a client connects, so this only connects
// and reads, and writes nothing.
Result<ServerInfo> ReadServerInfo(const Context& ctx, const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || res == nullptr) {
    return Fail(Error("nats: cannot resolve " + host));
  }
  // The socket does not block, so connect normally returns at once with EINPROGRESS and the
  // waiting is left to wait_for, which watches the context.
  int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int rc = fd < 0 ? -1 : connect(fd, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (fd < 0) return Fail(Error("nats: socket failed"));
  auto close_fd = [&] { ::close(fd); };
  // One deadline for connecting and reading together: time spent on the first is missing from the
  // second.
  const auto until = Clock::now() + std::chrono::milliseconds(Millis(ctx, kRequestTimeout));
  // False means that the time is up, the context ended or poll failed. True means only that
  // something happened, an error or hang-up included, so the callers check what it was.
  auto wait_for = [&](short events) -> bool {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || ctx.Done()) return false;
      pollfd p{fd, events, 0};
      int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  };
  if (rc != 0 && errno != EINPROGRESS) {
    close_fd();
    return Fail(Error("nats: cannot connect to " + host + ":" + std::to_string(port)));
  }
  // Zero means that the connection was made at once and there is nothing to wait for.
  if (rc != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connection also makes the socket writable; SO_ERROR tells whether the attempt
    // succeeded.
    if (!wait_for(POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close_fd();
      return Fail(Error("nats: cannot connect to " + host + ":" + std::to_string(port)));
    }
  }
  std::string line;
  char buf[4096];
  // The line may arrive in pieces, so reading goes on until its end is seen. The cap of 1048576
  // bytes stops a peer that sends no line end; the last read may pass it by up to 4095 bytes.
  while (line.find("\r\n") == std::string::npos && line.size() < (1 << 20)) {
    if (!wait_for(POLLIN)) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A closed peer and a failed read both just end the loop; the check for a complete line below
    // turns them into an error.
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close_fd();
  auto end = line.find("\r\n");
  if (end == std::string::npos || !line.starts_with("INFO ")) return Fail(Error("nats: no INFO from the server"));
  // Cuts off the five characters of "INFO " and the line end: for `INFO {"a":1}` the end is at 12
  // and 7 characters are parsed. With exceptions off, bad JSON gives a discarded value, which the
  // object check rejects.
  auto j = nlohmann::json::parse(line.substr(5, end - 5), nullptr, false);
  if (!j.is_object()) return Fail(Error("nats: unreadable INFO from the server"));
  ServerInfo info;
  // A field the server leaves out takes the default given here and is not an error.
  info.version = j.value("version", "");
  info.cluster = j.value("cluster", "");
  info.auth_required = j.value("auth_required", false);
  // The type of the default is the type read, so a plain 0 would read the number as an int.
  info.max_payload = j.value("max_payload", int64_t{0});
  return info;
}

}  // namespace zevu::nats
