#include "libs/requests/live/websocket.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/json/types.h"
#include "libs/common/json/writer.h"
#include "libs/requests/live/route.h"
#include "libs/requests/live/ws_client.h"
#include "libs/requests/params/service.h"

namespace zevu::live::ws {
namespace {

constexpr size_t kDefaultMessageLimit = 32768;
constexpr int64_t kMegabyte = 1048576;

// A SEND to a session's send destination.
struct WsSendRequest {
  std::string payload;
  std::optional<bool> binary;
};
constexpr json::FieldDesc kWsSendFields[] = {
    json::Required<&WsSendRequest::payload>("payload"),
    json::Optional<&WsSendRequest::binary>("binary"),
};
Status ReadValue(json::Reader& r, WsSendRequest& v) {
  return json::ReadRecord(r, &v, kWsSendFields, "wsSendRequest");
}

}  // namespace

std::string EncodeMessage(const Message& m) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("type");
  w.String(m.type);
  w.Key("payload");
  w.String(m.payload);
  if (!m.direction.empty()) {
    w.Key("direction");
    w.String(m.direction);
  }
  w.EndObject();
  return out;
}

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  bool start = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
    start = c == '-';
  }
  return out;
}

// One open session. The reading thread and Send share `out` while the
// session runs; `done` fires only once neither touches it any more.
struct ConnectionService::Session {
  std::string id;
  std::shared_ptr<WsConnection> conn;
  Context ctx;   // the session's: a child of the caller's
  Context done;  // fired when the session has ended and let go of `out`
  EventQueue<Message>* out = nullptr;
  std::vector<params::UserParam> params;

  // Held by Send from the write to the offer of its OUTBOUND event; the
  // reader passes through it before each INBOUND event, so that an answer
  // never shows before the message it answers.
  std::mutex order;
  std::mutex mu;
  std::condition_variable idle;
  bool ended = false;
  int offering = 0;  // Sends putting their event into `out` right now

  Session(Context c, Context d) : ctx(std::move(c)), done(std::move(d)) {}
};

struct ConnectionService::Table {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Session>> connections;

  std::shared_ptr<Session> Find(const std::string& id) {
    std::lock_guard g(lock);
    auto it = connections.find(id);
    return it == connections.end() ? nullptr : it->second;
  }

  // The reading thread of one session: INBOUND events until the session
  // ends, then the entry goes (only this session's: a later Connect of the
  // id may have replaced it) and the done signal fires.
  static void Run(const std::shared_ptr<Table>& table, const std::shared_ptr<Session>& s) {
    for (;;) {
      Result<WsMessage> m = s->conn->Read(s->ctx);
      if (!m) break;
      Message ev{.type = m->binary ? "binary" : "text",
                 .payload = m->binary ? json::Base64Encode(m->data) : std::move(m->data),
                 .direction = "INBOUND"};
      { std::lock_guard barrier(s->order); }
      if (!s->out->Push(s->ctx, std::move(ev))) break;
    }
    {
      std::lock_guard g(table->lock);
      auto it = table->connections.find(s->id);
      if (it != table->connections.end() && it->second == s) table->connections.erase(it);
    }
    s->ctx.Cancel();
    s->conn->Close(1000, {});
    {
      std::unique_lock g(s->mu);
      s->ended = true;
      s->idle.wait(g, [&] { return s->offering == 0; });
    }
    s->done.Cancel();
  }
};

ConnectionService::ConnectionService(std::shared_ptr<const params::Service> params, ServiceOptions options)
    : params_(std::move(params)), options_(options), table_(std::make_shared<Table>()) {}

ConnectionService::~ConnectionService() {
  std::map<std::string, std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(table_->lock);
    open.swap(table_->connections);
  }
  for (auto& [id, s] : open) s->ctx.Cancel();
}

size_t ConnectionService::size() const {
  std::lock_guard lock(table_->lock);
  return table_->connections.size();
}

Result<std::string> ConnectionService::Substitute(const Context& ctx, const Session& s,
                                                  const std::string& text) const {
  if (!params_ || text.empty()) return text;
  ZEVU_ASSIGN_OR_RETURN(params::Values values, params_->HandleParamsWithGlobals(ctx, s.params));
  if (values.empty()) return text;
  return params::Service::ReplaceInContent(text, values);
}

Result<Context> ConnectionService::Connect(const Context& ctx, const std::string& id,
                                           const api::WebSocketRequestDto& request, EventQueue<Message>& out) {
  auto session = std::make_shared<Session>(ctx.WithCancel(), Context::Background().WithCancel());
  session->id = id;
  session->out = &out;
  session->params = params::ToUserParams(request.params);

  WsOptions options;
  options.write_timeout = options_.write_timeout;
  options.send_queue = options_.send_queue;
  if (request.headers) {
    for (const auto& row : *request.headers) {
      if (row.enabled.has_value() && !*row.enabled) continue;
      if (!row.key || !row.value) continue;
      ZEVU_ASSIGN_OR_RETURN(std::string key, Substitute(ctx, *session, *row.key));
      ZEVU_ASSIGN_OR_RETURN(std::string value, Substitute(ctx, *session, *row.value));
      key = CanonicalHeaderKey(key);
      auto same = std::find_if(options.headers.begin(), options.headers.end(),
                               [&](const auto& h) { return h.first == key; });
      if (same != options.headers.end()) {
        same->second = std::move(value);
      } else {
        options.headers.emplace_back(std::move(key), std::move(value));
      }
    }
  }
  size_t limit = kDefaultMessageLimit;
  if (const auto& set = request.settings) {
    if (set->serverCertificateVerificationEnabled.has_value() && !*set->serverCertificateVerificationEnabled) {
      options.verify_certificate = false;
    }
    if (set->handshakeRequestTimeoutMs && *set->handshakeRequestTimeoutMs > 0) {
      options.handshake_timeout = std::chrono::milliseconds(*set->handshakeRequestTimeoutMs);
    }
    if (set->maximumMessageSizeMb && *set->maximumMessageSizeMb > 0) {
      // Kept within what a size holds; no message comes near it.
      const int64_t mb = std::min<int64_t>(*set->maximumMessageSizeMb, int64_t{1} << 30);
      limit = static_cast<size_t>(mb * kMegabyte);
    }
  }
  options.max_message_bytes = limit;
  ZEVU_ASSIGN_OR_RETURN(options.url, Substitute(ctx, *session, request.url.value_or("")));

  ZEVU_ASSIGN_OR_RETURN(session->conn, WsConnection::Open(ctx, options));
  {
    std::lock_guard lock(table_->lock);
    table_->connections[id] = session;
  }
  if (Status run = StartDetachedThread("ws connection", [table = table_, session] { Table::Run(table, session); });
      !run) {
    {
      std::lock_guard lock(table_->lock);
      table_->connections.erase(id);
    }
    session->conn->Close();
    return Fail(Wrap("websocket connection", run.error()));
  }
  return session->done;
}

Status ConnectionService::Send(const std::string& id, std::string_view payload, bool binary) {
  std::shared_ptr<Session> s = table_->Find(id);
  if (!s) return Fail("connection not found: " + id);
  WsMessage wire{.binary = binary, .data = {}};
  Message ev{.type = binary ? "binary" : "text", .payload = {}, .direction = "OUTBOUND"};
  if (binary) {
    auto bytes = json::Base64Decode(payload);
    if (!bytes) return Fail(Wrap("invalid base64 payload", bytes.error()));
    wire.data = std::move(*bytes);
    ev.payload = std::string(payload);
  } else {
    ZEVU_ASSIGN_OR_RETURN(wire.data, Substitute(s->ctx, *s, std::string(payload)));
    ev.payload = wire.data;
  }
  std::lock_guard order(s->order);
  ZEVU_RETURN_IF_ERROR(s->conn->Send(std::move(wire)));
  {
    std::lock_guard lock(s->mu);
    if (s->ended) return {};
    ++s->offering;
  }
  (void)s->out->TryPush(std::move(ev));
  {
    std::lock_guard lock(s->mu);
    --s->offering;
  }
  s->idle.notify_all();
  return {};
}

void ConnectionService::Close(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(table_->lock);
    auto it = table_->connections.find(id);
    if (it == table_->connections.end()) return;
    s = std::move(it->second);
    table_->connections.erase(it);
  }
  // The reading thread sees the end, closes the connection with 1000 and
  // fires the done signal.
  s->ctx.Cancel();
}

WsWSHandler::WsWSHandler(std::shared_ptr<ConnectionService> service, std::chrono::milliseconds join_timeout)
    : service_(std::move(service)), join_timeout_(join_timeout) {}

std::shared_ptr<const hub::CommandHandlers> WsWSHandler::Destination() const {
  LiveRoute<api::WebSocketRequestDto, Message> r;
  r.reply_destination = std::string(kReplyDestination);
  r.events_key = "messagesTopic";
  r.events_prefix = std::string(kMessagesPrefix);
  r.join_timeout = join_timeout_;
  auto svc = service_;
  r.paths = {{"sendPath", std::string(kSendPrefix),
              [svc](const Context&, const std::string& id, const hub::BusMessage& msg) -> Status {
                WsSendRequest req;
                ZEVU_RETURN_IF_ERROR(json::Decode(msg.Body, req));
                return svc->Send(id, req.payload, req.binary.value_or(false));
              }}};
  r.decode = [](std::string_view body) -> Result<api::WebSocketRequestDto> {
    api::WebSocketRequestDto dto;
    ZEVU_RETURN_IF_ERROR(json::Decode(body, dto));
    return dto;
  };
  r.check = [](const api::WebSocketRequestDto& dto) -> Status {
    if (!dto.url || dto.url->empty()) return Fail("url is required");
    return {};
  };
  r.connect = [svc](const Context& ctx, const std::string& id, const api::WebSocketRequestDto& dto,
                    EventQueue<Message>& events) { return svc->Connect(ctx, id, dto, events); };
  r.encode = [](const Message& m) { return EncodeMessage(m); };
  r.close = [svc](const std::string& id) { svc->Close(id); };
  return live::Destination(std::move(r));
}

}  // namespace zevu::live::ws
