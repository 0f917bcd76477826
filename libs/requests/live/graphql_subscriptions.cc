#include "libs/requests/live/graphql_subscriptions.h"

#include <thread>

#include "libs/common/base/threads.h"
#include "libs/common/base/text.h"
#include "libs/common/json/codec.h"
#include "libs/requests/http/build.h"
#include "libs/requests/http/outgoing.h"

namespace zevu::live {

// One shared client: its run on a thread of its own under a context made
// from the background context, never from a caller's.
struct GraphQLSubscriptions::Shared {
  std::string key;
  std::shared_ptr<GqlSubscriptionClient> client;
  Context ctx = Context::Background().WithCancel();
  std::thread run;
  int64_t ref_count = 0;
};

namespace {

// Names the WebSocket handshake sets itself.
bool GqlHandshakeOwnHeader(std::string_view name) {
  static constexpr std::string_view kOwn[] = {"host",
                                              "upgrade",
                                              "connection",
                                              "sec-websocket-key",
                                              "sec-websocket-version",
                                              "sec-websocket-protocol",
                                              "sec-websocket-extensions",
                                              "content-length",
                                              "transfer-encoding"};
  for (std::string_view own : kOwn) {
    if (name.size() == own.size() &&
        std::equal(name.begin(), name.end(), own.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

void GqlJoin(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace

Status ReadValue(json::Reader& r, GraphQlSubscriptionInitDto& v) {
  static constexpr std::string_view kName = "GraphQlSubscriptionInitDto";
  static constexpr std::string_view kKeys[] = {"authorization", "headers", "id", "settings",
                                               "subscription", "subscriptionProtocol", "url"};
  return r.ReadObject(kName, [&](std::string_view key) -> Status {
    switch (json::MatchKey(key, kKeys)) {
      case 0: return json::ReadMember(r, kName, "authorization", v.authorization);
      case 1: return json::ReadMember(r, kName, "headers", v.headers);
      case 2: return json::ReadMember(r, kName, "id", v.id);
      case 3: return json::ReadMember(r, kName, "settings", v.settings);
      case 4: return json::ReadMember(r, kName, "subscription", v.subscription);
      case 5: return json::ReadMember(r, kName, "subscriptionProtocol", v.subscriptionProtocol);
      case 6: return json::ReadMember(r, kName, "url", v.url);
      default: r.Skip(); return {};
    }
  });
}

Result<GraphQlSubscriptionInitDto> DecodeSubscriptionInit(std::string_view text) {
  GraphQlSubscriptionInitDto init;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, init));
  return init;
}

std::vector<std::pair<std::string, std::string>> SubscriptionHandshakeHeaders(
    const GraphQlSubscriptionInitDto& init) {
  http_run::OutgoingRequest out;
  out.method = "GET";
  // The signing of AWS Signature V4 needs the address in its HTTP form.
  std::string http_url = init.url;
  if (http_url.starts_with("ws://")) {
    http_url.replace(0, 2, "http");
  } else if (http_url.starts_with("wss://")) {
    http_url.replace(0, 3, "https");
  }
  if (auto u = http_run::ParseUrl(http_url)) out.url = *u;
  if (init.headers) {
    for (const api::GraphQlHeaderDto& row : *init.headers) {
      if (row.enabled && !*row.enabled) continue;
      const std::string name = row.key.value_or("");
      const std::string value = row.value.value_or("");
      if (name.empty() || !http_run::IsToken(name) || !http_run::IsHeaderValue(value) ||
          GqlHandshakeOwnHeader(name)) {
        continue;
      }
      out.Set(name, value);
    }
  }
  http_run::ApplyAuthorization(out, init.authorization);
  std::vector<std::pair<std::string, std::string>> headers;
  for (auto& [name, value] : out.headers) {
    if (GqlHandshakeOwnHeader(name) || !http_run::IsHeaderValue(value)) continue;
    headers.emplace_back(name, value);
  }
  return headers;
}

GraphQLSubscriptions::GraphQLSubscriptions(GqlClientOptions base) : base_(std::move(base)) {}

GraphQLSubscriptions::~GraphQLSubscriptions() {
  std::vector<std::thread> runs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, live] : subs_) {
      live.events->Close();
      live.shared->ctx.Cancel();
      live.shared->client->Close();
      if (live.shared->run.joinable()) runs.push_back(std::move(live.shared->run));
    }
    for (auto& [key, shared] : shared_) {
      shared->ctx.Cancel();
      shared->client->Close();
      if (shared->run.joinable()) runs.push_back(std::move(shared->run));
    }
    subs_.clear();
    shared_.clear();
  }
  GqlJoin(runs);
}

Result<std::shared_ptr<GraphQLSubscriptions::Shared>> GraphQLSubscriptions::NewSharedLocked(
    const std::string& key, GqlClientOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->key = key;
  const Shared* self = shared.get();
  GqlClientReactions reactions{
      .deliver = [this, self](const std::string& id, GqlEvent ev) { return Deliver(self, id, std::move(ev)); },
      .completed =
          [this, self](const std::string& id) { (void)Deliver(self, id, {GqlEvent::Type::kComplete, ""}); },
      .failed =
          [this, self](const Error& err) -> Status {
        DeliverToAll(self, GqlEventOfMessage(err.message()));
        return Fail(err);
      },
      .disconnected = [this, self] { DeliverToAll(self, GqlEventOfMessage(kGqlDisconnected)); },
  };
  shared->client = std::make_shared<GqlSubscriptionClient>(std::move(options), std::move(reactions));
  ZEVU_ASSIGN_OR_RETURN(shared->run, StartThread("graphql client", [client = shared->client, ctx = shared->ctx] {
                          (void)client->Run(ctx);
                        }));
  return shared;
}

Result<GraphQLSubscriptions::Started> GraphQLSubscriptions::Subscribe(const Context&,
                                                                     const GraphQlSubscriptionInitDto& init) {
  if (!init.subscription || init.subscription->query.empty()) {
    return Fail(std::string("graphql subscription: the request has no subscription operation"));
  }
  ZEVU_ASSIGN_OR_RETURN(GqlProtocol protocol, GqlProtocolFromName(init.subscriptionProtocol));

  GqlClientOptions options = base_;
  options.url = init.url;
  options.protocol = protocol;
  options.headers = SubscriptionHandshakeHeaders(init);
  options.verify_certificate = true;
  options.handshake_timeout = std::chrono::milliseconds(0);
  if (init.settings) {
    if (init.settings->requestTimeout && *init.settings->requestTimeout > 0) {
      options.handshake_timeout = std::chrono::milliseconds(*init.settings->requestTimeout);
    }
    if (init.settings->ssl && init.settings->ssl->SSLEnabled && !*init.settings->ssl->SSLEnabled) {
      options.verify_certificate = false;
    }
  }
  std::string variables;
  if (init.subscription->variables) {
    auto text = json::Encode(*init.subscription->variables);
    if (!text) return Fail(Wrap("graphql subscription variables", text.error()));
    variables = *text;
  }

  // The key of the shared client: the URL as written. The first
  // subscription's protocol and handshake time limit hold for every later
  // one; what a later one must not ride on stays in the key: a connection
  // whose certificate was not checked, or made with other credentials.
  std::string key = options.url;
  key += options.verify_certificate ? "\nverify" : "\nany";
  for (const auto& [name, value] : options.headers) key += "\n" + name + ": " + value;

  std::vector<std::thread> finished;
  Result<Started> result = [&]() -> Result<Started> {
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<Shared> shared;
    if (auto it = shared_.find(key); it != shared_.end()) {
      shared = it->second;
      if (shared->client->ended()) {
        // Its run is over (retries ran out, or it failed): the subscriptions
        // still on it keep it until they end; new ones get a fresh client.
        shared_.erase(it);
        shared.reset();
      }
    }
    bool made = false;
    if (!shared) {
      ZEVU_ASSIGN_OR_RETURN(shared, NewSharedLocked(key, options));
      shared_[key] = shared;
      made = true;
    }
    auto events = std::make_shared<Events>(kSubscriptionQueueRoom);
    auto id = shared->client->Subscribe(init.subscription->query, variables);
    if (!id) {
      events->Close();
      if (made && shared->ref_count <= 0) {
        shared->ctx.Cancel();
        shared->client->Close();
        shared_.erase(key);
        finished.push_back(std::move(shared->run));
      }
      return Fail(id.error());
    }
    ++shared->ref_count;
    subs_[*id] = Live{shared, events};
    return Started{*id, events};
  }();
  GqlJoin(finished);
  return result;
}

void GraphQLSubscriptions::Unsubscribe(const std::string& id) {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    Live live = std::move(it->second);
    subs_.erase(it);
    live.shared->client->Unsubscribe(id);
    live.events->Close();
    if (--live.shared->ref_count <= 0) {
      live.shared->ctx.Cancel();
      live.shared->client->Close();
      if (auto s = shared_.find(live.shared->key); s != shared_.end() && s->second == live.shared) shared_.erase(s);
      if (live.shared->run.joinable()) finished.push_back(std::move(live.shared->run));
    }
  }
  GqlJoin(finished);
}

Status GraphQLSubscriptions::Deliver(const Shared* shared, const std::string& id, GqlEvent event) {
  std::shared_ptr<Events> events;
  Context run = Context::Background();
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = subs_.find(id);
    if (it == subs_.end() || it->second.shared.get() != shared) return {};
    events = it->second.events;
    run = shared->ctx;
  }
  if (!events->Push(run, std::move(event)) && run.Done()) {
    return Fail(std::string("graphql subscription client stopped"));
  }
  return {};
}

void GraphQLSubscriptions::DeliverToAll(const Shared* shared, const GqlEvent& event) {
  std::vector<std::shared_ptr<Events>> targets;
  Context run = Context::Background();
  {
    // `shared` is only looked at through a subscription that holds it: the
    // client may outlive its entry by the end of this reaction.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, live] : subs_) {
      if (live.shared.get() != shared) continue;
      targets.push_back(live.events);
      run = live.shared->ctx;
    }
  }
  for (auto& events : targets) {
    if (!events->Push(run, event) && run.Done()) return;
  }
}

size_t GraphQLSubscriptions::clients() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shared_.size();
}

size_t GraphQLSubscriptions::subscriptions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return subs_.size();
}

}  // namespace zevu::live
