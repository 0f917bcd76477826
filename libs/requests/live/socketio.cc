/*
 * Runs Socket.IO sessions whose events in both directions end up in a queue the caller owns.
 * Connect builds a client, hooks its listeners to the queue, enters the session in a table and
 * starts one thread that sleeps until the session's context ends. Close, the caller's context or
 * the destructor end that context, and the thread then disconnects the client, seals the queue and
 * ends the context Connect returned, in that order. Emit finds the session in the table, fills in
 * parameters, queues the outbound event and passes it to the client. Callbacks hold sessions
 * weakly, so a late one finds nothing and does nothing.
 */
#include "libs/requests/live/socketio.h"

#include <condition_variable>
#include <exception>
#include <utility>

#include "libs/common/base/threads.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/writer.h"
#include "libs/requests/live/socketio_client.h"
#include "libs/requests/params/service.h"

namespace zevu::live::socketio {

std::string EncodeEvent(const Event& e) {
  std::string out = "{\"name\":";
  json::AppendQuoted(out, e.name);
  if (!e.args.empty()) {
    out += ",\"args\":[";
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (i > 0) out += ',';
      // An empty value is written as null so that later arguments keep their position: an empty
      // value followed by 1 gives [null,1].
      if (e.args[i].empty()) {
        out += "null";
      } else {
        json::AppendCompact(out, e.args[i].text());
      }
    }
    out += ']';
  }
  if (!e.direction.empty()) {
    out += ",\"direction\":";
    json::AppendQuoted(out, e.direction);
  }
  out += '}';
  return out;
}

// Copies everything outside strings byte by byte and does not validate the JSON. In {"a":"b"} the
// token "a" is followed by a colon and stays, while "b" is decoded, passed to fn and quoted again.
Result<std::string> RewriteJsonTexts(std::string_view raw, const std::function<std::string(std::string)>& fn) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c != '"') {
      out += c;
      ++i;
      continue;
    }
    // A backslash skips the character after it, so an escaped quote does not end the string. If
    // that runs past the end, the text counts as unterminated.
    size_t j = i + 1;
    while (j < raw.size() && raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
    if (j >= raw.size()) return Fail("json: unterminated string");
    std::string_view token = raw.substr(i, j - i + 1);
    // Whitespace may stand between a key and its colon, so it is skipped before deciding. It is
    // only looked past: the main loop copies it afterwards.
    size_t k = j + 1;
    while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t' || raw[k] == '\n' || raw[k] == '\r')) ++k;
    if (k < raw.size() && raw[k] == ':') {
      out += token;  // an object key stays
    } else {
      std::string text;
      ZEVU_RETURN_IF_ERROR(json::Decode(token, text));
      json::AppendQuoted(out, fn(std::move(text)));
    }
    i = j + 1;
  }
  return out;
}

// The session's record.
struct ConnectionService::Session {
  // Connect fills the first four members by position, so their order matters; the others start
  // from their defaults.
  std::shared_ptr<SioClient> socket;
  Context ctx;  // the session's, a child of the caller's
  EventQueue* out;
  std::vector<params::UserParam> params;

  // Puts `ev` into the caller's queue, waiting for room, unless the session
  // has ended; once Seal returned the queue is no longer touched.
  void Put(Event ev) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (sealed) return;
      // Counts this put as under way before the lock is released. Push may block on a full queue
      // and must not hold mu meanwhile, or Seal and other puts would be stuck behind it.
      ++users;
    }
    (void)out->Push(ctx, std::move(ev));
    std::lock_guard<std::mutex> lock(mu);
    if (--users == 0) idle.notify_all();
  }
  // After the session's context ended: waits for the puts under way (each
  // returns at once then).
  void Seal() {
    std::unique_lock<std::mutex> lock(mu);
    // Set before waiting: a new Put turns back at the check, so the count can only fall and zero
    // is final.
    sealed = true;
    idle.wait(lock, [&] { return users == 0; });
  }

  std::mutex mu;
  std::condition_variable idle;
  int users = 0;
  bool sealed = false;
};

// One session's clean-up task.
struct ConnectionService::Task {
  explicit Task(Context c) : ctx(std::move(c)) {}
  Context ctx;
  std::thread thread;
  // Written by the session's thread without lock_ and read by a later Connect, hence atomic.
  std::atomic<bool> finished{false};
};

ConnectionService::ConnectionService(std::shared_ptr<const params::Service> params, std::optional<log::Logger> logger,
                                     Transports transports)
    : params_(std::move(params)), logger_(std::move(logger)), transports_(transports) {}

ConnectionService::~ConnectionService() {
  std::list<std::unique_ptr<Task>> tasks;
  {
    // The tasks are taken out under the lock but joined without it, because each task's Cleanup
    // needs lock_ and would otherwise never finish.
    std::lock_guard<std::mutex> lock(lock_);
    tasks.swap(tasks_);
  }
  // All are cancelled before the first join, so the sessions wind down side by side instead of one
  // after another.
  for (auto& t : tasks) t->ctx.Cancel();
  for (auto& t : tasks) {
    if (t->thread.joinable()) t->thread.join();
  }
}

std::string ConnectionService::Substitute(const Context& ctx, const std::string& text,
                                          const std::vector<params::UserParam>& list) const {
  if (!params_ || text.empty()) return text;
  // Failing to resolve the parameters is no error here: the text is used as written, placeholders
  // included.
  auto values = params_->HandleParamsWithGlobals(ctx, list);
  if (!values || values->empty()) return text;
  return params::Service::ReplaceInContent(text, *values);
}

void ConnectionService::Recovered(std::string_view where, std::string_view what) const {
  if (logger_) logger_->Error("socketio: recovered from panic", {log::F("where", where), log::F("panic", what)});
}

// Wraps code that runs in client callbacks or on the session's thread, where an escaping exception
// could end the whole process.
template <class Fn>
void ConnectionService::Guarded(std::string_view where, Fn&& fn) const {
  try {
    fn();
  } catch (const std::exception& e) {
    Recovered(where, e.what());
  } catch (...) {
    Recovered(where, "unknown failure");
  }
}

Result<Context> ConnectionService::Connect(const Context& ctx, const std::string& id,
                                           const api::SocketIoRequestDto& request, EventQueue& out) {
  std::vector<params::UserParam> list = params::ToUserParams(request.params);

  SioOptions options;
  options.polling = transports_.polling;
  options.websocket = transports_.websocket;
  if (const auto& s = request.settings) {
    options.reconnection_attempts = s->reconnectionAttempts;
    options.reconnection_interval_ms = s->reconnectionIntervalMs;
    options.timeout_ms = s->handshakeRequestTimeoutMs;
    if (s->handshakePath) options.path = Substitute(ctx, *s->handshakePath, list);
    // Certificates are checked unless the user turned that off.
    options.verify_certificate = s->serverCertificateVerificationEnabled.value_or(true);
  }
  options.headers = {{"Accept-Encoding", "gzip, deflate, br"}};
  // Kept apart from the options, which are moved into Make, because the error message still needs
  // the substituted url.
  const std::string url = Substitute(ctx, request.url.value_or(""), list);
  options.url = url;
  auto made = SioClient::Make(std::move(options));
  if (!made) return Fail(Error("failed to create socket.io socketManager for " + url, made.error()));

  auto session = std::make_shared<Session>(*made, ctx.WithCancel(), &out, std::move(list));
  // Not derived from ctx: if it were, the end of the caller's context would end it before Cleanup
  // and Seal had run, and the caller might free the queue too early.
  Context done = Context::Background().WithCancel();

  // Each listener turns what came into an INBOUND event; a full queue makes
  // it wait, the end of the session drops the event.
  std::weak_ptr<Session> weak = session;
  auto listen = [this, weak](std::string name, bool with_args) {
    return [this, weak, name = std::move(name), with_args](const SioArgs& args) {
      Guarded("event handler: " + name, [&] {
        auto s = weak.lock();
        if (!s) return;
        s->Put(Event{.name = name, .args = with_args ? args : SioArgs{}, .direction = std::string(kInbound)});
      });
    };
  };
  // Listeners are set before the client connects, so that its first events are not missed.
  // "connect" is queued without arguments.
  session->socket->On("connect", listen("connect", false));
  session->socket->On("connect_error", listen("connect_error", true));
  session->socket->On("disconnect", listen("disconnect", true));
  if (request.eventListeners) {
    for (const auto& row : *request.eventListeners) {
      // A row without an enabled flag counts as enabled; one without a name is skipped.
      if (!row.enabled.value_or(true) || !row.name) continue;
      session->socket->On(*row.name, listen(*row.name, true));
    }
  }

  session->socket->Connect();
  auto task = std::make_unique<Task>(session->ctx);
  Task* t = task.get();
  {
    std::lock_guard<std::mutex> lock(lock_);
    active_connections_[id] = session;
    // Tasks of sessions that have ended are joined here.
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      // Joining under lock_ is fine only for finished tasks: the flag is set after Cleanup has
      // released the lock, so such a thread no longer needs it.
      if ((*it)->finished.load()) {
        if ((*it)->thread.joinable()) (*it)->thread.join();
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    tasks_.push_back(std::move(task));
  }
  auto started = StartThread("socket.io session", [this, session, id, done, t] {
    {
      std::mutex m;
      std::condition_variable cv;
      std::unique_lock<std::mutex> l(m);
      // The predicate is never true and nobody notifies cv, so only the end of the context wakes
      // the thread.
      session->ctx.Wait(l, cv, [] { return false; });
    }
    Guarded("connection cleanup: " + id, [&] { Cleanup(session, id); });
    // Sealing must come before done is cancelled, as the caller may destroy the queue as soon as
    // done has ended.
    session->Seal();
    done.Cancel();
    t->finished.store(true);
  });
  if (!started) {
    // No thread to watch the session: it ends here, with the error.
    {
      std::lock_guard<std::mutex> lock(lock_);
      std::erase_if(tasks_, [t](const auto& task) { return task.get() == t; });
    }
    Guarded("connection cleanup: " + id, [&] { Cleanup(session, id); });
    session->Seal();
    done.Cancel();
    return Fail(Wrap("socket.io connection", started.error()));
  }
  t->thread = std::move(*started);
  return done;
}

void ConnectionService::Cleanup(const std::shared_ptr<Session>& s, const std::string& id) {
  // Done before taking lock_, so that network work does not hold up other sessions.
  s->socket->Disconnect();
  std::lock_guard<std::mutex> lock(lock_);
  auto it = active_connections_.find(id);
  // A later session of the same id keeps its entry.
  if (it != active_connections_.end() && it->second == s) active_connections_.erase(it);
}

Status ConnectionService::Emit(const std::string& id, const std::string& event, std::vector<json::RawValue> args,
                               bool acknowledge) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = active_connections_.find(id);
    if (it == active_connections_.end()) return Fail("connection not found: " + id);
    // The copied pointer keeps the session alive through the rest of the call, even if Close
    // removes the entry meanwhile.
    s = it->second;
  }
  if (!args.empty() && params_) {
    auto values = params_->HandleParamsWithGlobals(s->ctx, s->params);
    if (values && !values->empty()) {
      for (auto& a : args) {
        if (a.empty()) continue;
        auto text = RewriteJsonTexts(a.text(), [&](std::string t) {
          return params::Service::ReplaceInContent(t, *values);
        });
        // An argument that cannot be rewritten goes out unchanged.
        if (text) a = json::RawValue(std::move(*text));
      }
    }
  }
  // Queued before the client sends, so the outbound event precedes its acknowledgement. The
  // arguments are copied here because they are moved to the client next.
  s->Put(Event{.name = event, .args = args, .direction = std::string(kOutbound)});
  if (!acknowledge) return s->socket->Emit(event, std::move(args));
  std::weak_ptr<Session> weak = s;
  return s->socket->EmitWithAck(event, std::move(args), [this, weak, event](Result<SioArgs> got) {
    Guarded("emit ack callback: " + event, [&] {
      auto session = weak.lock();
      if (!session) return;
      Event ev;
      ev.direction = std::string(kInbound);
      if (got) {
        ev.name = "acknowledge";
        ev.args = std::move(*got);
      } else {
        ev.name = "ack_error";
        std::string text;
        // The message becomes a quoted JSON text, as the arguments of an event must be JSON.
        json::AppendQuoted(text, got.error().message());
        ev.args = {json::RawValue(std::move(text))};
      }
      session->Put(std::move(ev));
    });
  });
}

void ConnectionService::Close(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = active_connections_.find(id);
    if (it == active_connections_.end()) return;
    s = it->second;
    // Removed at once, so an Emit that follows fails with "connection not found". The session's
    // thread does the disconnecting later, and Close does not wait for it.
    active_connections_.erase(it);
  }
  s->ctx.Cancel();
}

size_t ConnectionService::size() const {
  std::lock_guard<std::mutex> lock(lock_);
  return active_connections_.size();
}

}  // namespace zevu::live::socketio
