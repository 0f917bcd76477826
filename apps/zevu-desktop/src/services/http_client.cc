#include "apps/zevu-desktop/src/services/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "libs/common/base/threads.h"

namespace zevu::desktop {

namespace {

using Clock = std::chrono::steady_clock;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct UrlParts {
  std::string url;     // normalised full address
  std::string scheme;  // lower case
  std::string origin;  // scheme://host:port with the port always given
};

// Parses `url`, relative to `base` when given.
std::optional<UrlParts> ParseUrl(const std::string& url, const std::string* base = nullptr) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  bool ok = true;
  if (base) ok = curl_url_set(u, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
  ok = ok && curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  auto get = [&](CURLUPart p, unsigned flags) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u, p, &v, flags) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  std::optional<UrlParts> out;
  if (ok) {
    auto full = get(CURLUPART_URL, 0);
    auto scheme = get(CURLUPART_SCHEME, 0);
    auto host = get(CURLUPART_HOST, 0);
    auto port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (full && scheme && host) {
      out = UrlParts{*full, LowerAscii(*scheme), fmt::format("{}://{}:{}", LowerAscii(*scheme), LowerAscii(*host), port.value_or(""))};
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool HttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The origin without a default port, for log lines.
std::string LogOrigin(const UrlParts& p) {
  std::string o = p.origin;
  if (o.ends_with(":80") && p.scheme == "http") o.resize(o.size() - 3);
  if (o.ends_with(":443") && p.scheme == "https") o.resize(o.size() - 4);
  return o;
}

}  // namespace

bool IsCredentialHeader(std::string_view name) {
  std::string n = LowerAscii(name);
  return n == "authorization" || n == "x-api-key" || n == "x-goog-api-key";
}

struct HttpClient::Impl {
  struct Transfer {
    Id id = 0;
    HttpRequest req;
    UrlParts where;
    int redirects = 0;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    Impl* impl = nullptr;

    HttpHead head;
    std::string location;
    bool head_done = false;
    bool redirect_pending = false;
    HeadCallback on_head;
    BodyCallback on_body;

    std::deque<std::string> buffer;
    size_t buffered = 0;
    bool paused = false;
    bool finished = false;
    std::optional<std::string> failure;
    Clock::time_point activity = Clock::now();
    curl_off_t uploaded = 0;
  };

  // The worker starts with the first command (Post).
  explicit Impl(HttpLimits l) : limits(l) { multi = curl_multi_init(); }
  ~Impl() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    curl_multi_wakeup(multi);
    if (worker.joinable()) worker.join();
    for (auto& [id, t] : transfers) Detach(*t);
    curl_multi_cleanup(multi);
  }

  // Queues `fn` for the worker, starting the worker when none runs yet;
  // the failure when no thread could be made for it (`fn` is dropped).
  std::optional<std::string> Post(std::function<void()> fn) {
    {
      std::lock_guard lock(mu);
      if (!worker.joinable()) {
        Result<std::thread> started = StartThread("http client", [this] { Loop(); });
        if (!started) return started.error().message();
        worker = std::move(*started);
      }
      commands.push_back(std::move(fn));
    }
    curl_multi_wakeup(multi);
    return std::nullopt;
  }

  // Everything below runs on the worker thread.

  void Loop() {
    for (;;) {
      std::vector<std::function<void()>> todo;
      {
        std::lock_guard lock(mu);
        if (stop) break;
        todo.swap(commands);
      }
      for (auto& c : todo) c();
      RunDeliveries();
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
        if (t) Done(*t, m->data.result);
      }
      CheckStalls();
      RunDeliveries();
      curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // Stopping: every pending callback learns that its transfer is gone.
    for (auto& [id, t] : transfers) {
      if (!t->failure && !t->finished) Fail(*t, "request cancelled");
    }
    RunDeliveries();
  }

  void RunDeliveries() {
    while (!deliveries.empty()) {
      auto d = std::move(deliveries);
      deliveries.clear();
      for (auto& f : d) f();
    }
  }

  Transfer* Find(Id id) {
    auto it = transfers.find(id);
    return it == transfers.end() ? nullptr : it->second.get();
  }

  void Detach(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    if (t.header_list) {
      curl_slist_free_all(t.header_list);
      t.header_list = nullptr;
    }
  }

  void Fail(Transfer& t, std::string why) {
    Detach(t);
    if (t.failure || t.finished) return;
    t.failure = std::move(why);
    if (!t.head_done && t.on_head) {
      deliveries.push_back([cb = std::move(t.on_head), e = *t.failure] { cb(std::unexpected(e)); });
      t.on_head = nullptr;
    }
    if (t.on_body) {
      deliveries.push_back([cb = std::move(t.on_body), e = *t.failure] { cb(std::unexpected(e)); });
      t.on_body = nullptr;
    }
  }

  // Hands what has arrived to a waiting reader.
  void Feed(Transfer& t) {
    if (!t.on_body) return;
    if (t.buffer.empty() && !t.finished && !t.failure) return;
    if (t.failure && t.buffer.empty()) {
      deliveries.push_back([cb = std::move(t.on_body), e = *t.failure] { cb(std::unexpected(e)); });
      t.on_body = nullptr;
      return;
    }
    BodyChunk chunk;
    while (!t.buffer.empty()) {
      chunk.data += t.buffer.front();
      t.buffer.pop_front();
    }
    t.buffered = 0;
    chunk.done = t.finished;
    deliveries.push_back([cb = std::move(t.on_body), c = std::move(chunk)]() mutable { cb(std::move(c)); });
    t.on_body = nullptr;
    if (t.paused && t.easy) {
      t.paused = false;
      t.activity = Clock::now();
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
  }

  static size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
    auto& t = *static_cast<Transfer*>(ud);
    size_t len = size * n;
    std::string_view line(p, len);
    t.activity = Clock::now();
    if (line.starts_with("HTTP/")) {
      t.head = HttpHead{};
      t.location.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        t.head.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
        t.head.status_text = rest.size() > 4 ? std::string(TrimView(rest.substr(4))) : "";
      }
      return len;
    }
    if (TrimView(line).empty()) {
      if (t.head.status < 200) return len;  // interim answer; the real one follows
      bool redirect = t.head.status == 301 || t.head.status == 302 || t.head.status == 303 ||
                      t.head.status == 307 || t.head.status == 308;
      if (redirect && !t.location.empty()) {
        t.redirect_pending = true;
        return 0;  // ends this transfer; the client follows the redirect itself
      }
      t.head_done = true;
      t.head.url = t.where.url;
      LogDebugLine(t);
      if (t.on_head) {
        t.impl->deliveries.push_back([cb = std::move(t.on_head), h = t.head] { cb(h); });
        t.on_head = nullptr;
      }
      return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string name(TrimView(line.substr(0, colon)));
    std::string value(TrimView(line.substr(colon + 1)));
    if (LowerAscii(name) == "location") t.location = value;
    t.head.headers.emplace_back(std::move(name), std::move(value));
    return len;
  }

  static void LogDebugLine(const Transfer& t) {
    // Method, origin and status only: paths, queries, headers and bodies may
    // carry keys.
    Log().Write(kTargetLib, LogLevel::kDebug,
                fmt::format("HTTP {} {} -> {}", t.req.method, LogOrigin(t.where), t.head.status));
  }

  static size_t OnWrite(char* p, size_t size, size_t n, void* ud) {
    auto& t = *static_cast<Transfer*>(ud);
    size_t len = size * n;
    if (t.buffered >= t.impl->limits.buffer_limit) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.activity = Clock::now();
    t.buffer.emplace_back(p, len);
    t.buffered += len;
    t.impl->Feed(t);
    return len;
  }

  static int OnProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(ud);
    if (ulnow != t.uploaded) {
      t.uploaded = ulnow;
      t.activity = Clock::now();
    }
    return 0;
  }

  void Begin(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) {
      Fail(t, "cannot create a transfer");
      return;
    }
    t.head = HttpHead{};
    t.location.clear();
    t.redirect_pending = false;
    t.activity = Clock::now();
    t.uploaded = 0;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.where.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    const std::string& m = t.req.method;
    if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    if (!t.req.body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.req.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.req.body.data());
    }
    t.header_list = curl_slist_append(nullptr, "Expect:");
    for (const auto& [k, v] : t.req.headers) {
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_multi_add_handle(multi, e);
  }

  void FollowRedirect(Transfer& t) {
    std::string location = t.location;
    int status = t.head.status;
    Detach(t);
    if (++t.redirects > limits.max_redirects) {
      Fail(t, fmt::format("too many redirects (more than {})", limits.max_redirects));
      return;
    }
    auto next = ParseUrl(location, &t.where.url);
    if (!next) {
      Fail(t, "redirect to an address that cannot be read");
      return;
    }
    if (!HttpScheme(next->scheme)) {
      Fail(t, fmt::format("redirect to the scheme {} refused: only http and https are followed", next->scheme));
      return;
    }
    if (next->origin != t.where.origin) {
      std::erase_if(t.req.headers, [](auto& h) { return IsCredentialHeader(h.first); });
    }
    bool to_get = status == 303 ? t.req.method != "HEAD" : (status == 301 || status == 302) && t.req.method == "POST";
    if (to_get) {
      t.req.method = "GET";
      t.req.body.clear();
      std::erase_if(t.req.headers, [](auto& h) {
        std::string n = LowerAscii(h.first);
        return n == "content-type" || n == "content-length" || n == "content-encoding" ||
               n == "content-language" || n == "content-location";
      });
    }
    t.where = *next;
    Begin(t);
  }

  void Done(Transfer& t, CURLcode rc) {
    if (t.redirect_pending) {
      FollowRedirect(t);
      return;
    }
    if (rc != CURLE_OK) {
      std::string why = t.error[0] ? std::string(t.error) : curl_easy_strerror(rc);
      if (rc == CURLE_OPERATION_TIMEDOUT) why = fmt::format("time-out: {}", why);
      Detach(t);
      Fail(t, why);
      return;
    }
    Detach(t);
    t.finished = true;
    if (!t.head_done && t.on_head) {
      // A transfer that ended without a final head (cannot happen over HTTP,
      // but never leave the caller waiting).
      deliveries.push_back([cb = std::move(t.on_head)] { cb(std::unexpected(std::string("no response"))); });
      t.on_head = nullptr;
    }
    Feed(t);
  }

  void CheckStalls() {
    auto now = Clock::now();
    for (auto& [id, t] : transfers) {
      if (!t->easy || t->paused || t->finished || t->failure) continue;
      if (now - t->activity > limits.stall) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(limits.stall).count();
        Fail(*t, secs > 0 ? fmt::format("time-out: nothing received for {} s", secs)
                          : fmt::format("time-out: nothing received for {} ms", limits.stall.count()));
      }
    }
  }

  HttpLimits limits;
  CURLM* multi = nullptr;
  std::thread worker;
  std::mutex mu;
  std::vector<std::function<void()>> commands;  // guarded by mu
  bool stop = false;                             // guarded by mu
  // Worker thread only.
  std::map<Id, std::unique_ptr<Transfer>> transfers;
  std::vector<std::function<void()>> deliveries;
  std::atomic<Id> next_id{1};
  std::atomic<size_t> count{0};
};

HttpClient::HttpClient(HttpLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
HttpClient::~HttpClient() = default;

HttpClient::Id HttpClient::Send(HttpRequest request, HeadCallback on_head) {
  Id id = impl_->next_id++;
  impl_->count++;
  // (Held apart, so that a failed start can still answer it.)
  auto head = std::make_shared<HeadCallback>(std::move(on_head));
  std::optional<std::string> unsent = impl_->Post([impl = impl_.get(), id, request = std::move(request), head]() mutable {
    auto t = std::make_unique<Impl::Transfer>();
    t->id = id;
    t->impl = impl;
    t->on_head = std::move(*head);
    auto where = ParseUrl(request.url);
    t->req = std::move(request);
    Impl::Transfer& ref = *t;
    impl->transfers.emplace(id, std::move(t));
    if (!where) {
      impl->Fail(ref, "the address cannot be read");
      return;
    }
    if (!HttpScheme(where->scheme)) {
      impl->Fail(ref, fmt::format("the scheme {} is not allowed: only http and https", where->scheme));
      return;
    }
    ref.where = *where;
    impl->Begin(ref);
  });
  if (unsent) {
    impl_->count--;
    (*head)(std::unexpected(*unsent));
  }
  return id;
}

void HttpClient::ReadBody(Id id, BodyCallback on_chunk) {
  auto chunk = std::make_shared<BodyCallback>(std::move(on_chunk));
  std::optional<std::string> unsent = impl_->Post([impl = impl_.get(), id, chunk]() mutable {
    BodyCallback cb = std::move(*chunk);
    auto* t = impl->Find(id);
    if (!t) {
      impl->deliveries.push_back([cb = std::move(cb)] { cb(std::unexpected(std::string("no such request"))); });
      return;
    }
    if (t->on_body) {
      impl->deliveries.push_back([cb = std::move(cb)] { cb(std::unexpected(std::string("a read is already waiting"))); });
      return;
    }
    if (!t->head_done && !t->failure) {
      impl->deliveries.push_back([cb = std::move(cb)] { cb(std::unexpected(std::string("the response has not arrived"))); });
      return;
    }
    t->on_body = std::move(cb);
    impl->Feed(*t);
  });
  if (unsent) (*chunk)(std::unexpected(*unsent));
}

void HttpClient::Cancel(Id id) {
  (void)impl_->Post([impl = impl_.get(), id] {
    if (auto* t = impl->Find(id)) impl->Fail(*t, "request cancelled");
  });
}

void HttpClient::Release(Id id) {
  (void)impl_->Post([impl = impl_.get(), id] {
    auto* t = impl->Find(id);
    if (!t) return;
    impl->Fail(*t, "request cancelled");
    impl->Detach(*t);
    impl->transfers.erase(id);
    impl->count--;
  });
}

size_t HttpClient::Count() const { return impl_->count.load(); }

}  // namespace zevu::desktop
