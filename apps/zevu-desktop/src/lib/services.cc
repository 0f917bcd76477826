#include "apps/zevu-desktop/src/lib/services.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/zevu-desktop/src/lib/config.h"
#include "apps/zevu-desktop/src/lib/shell_log.h"
#include "apps/zevu-desktop/src/services/http_client.h"
#include "apps/zevu-desktop/src/services/updater.h"
#include "libs/common/base/threads.h"

namespace zevu::desktop {

namespace {

using nlohmann::json;

struct PendingFetch {
  HttpRequest request;
  std::optional<HttpClient::Id> transfer;  // once sent
};
struct HeldUpdate {
  std::shared_ptr<const UpdateOffer> offer;
};
struct HeldPackage {
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<const UpdateOffer> offer;
};
using Resource = std::variant<std::shared_ptr<PendingFetch>, HeldUpdate, HeldPackage>;

struct Page {
  std::map<uint32_t, Resource> resources;
  uint32_t next_rid = 1;
  std::optional<std::string> admitted_path;  // what the save dialog has just returned
};

class Services {
 public:
  static Services& Get() {
    static Services* s = new Services();
    return *s;
  }

  HttpClient& http() { return http_; }
  Updater& updater() { return updater_; }

  uint32_t Add(uint64_t view, Resource r) {
    std::lock_guard lock(mu_);
    Page& p = pages_[view];
    uint32_t rid = p.next_rid++;
    p.resources.emplace(rid, std::move(r));
    return rid;
  }
  std::optional<Resource> Find(uint64_t view, uint32_t rid) {
    std::lock_guard lock(mu_);
    auto p = pages_.find(view);
    if (p == pages_.end()) return std::nullopt;
    auto it = p->second.resources.find(rid);
    if (it == p->second.resources.end()) return std::nullopt;
    return it->second;
  }
  bool Close(uint64_t view, uint32_t rid) {
    std::optional<Resource> r;
    {
      std::lock_guard lock(mu_);
      auto p = pages_.find(view);
      if (p == pages_.end()) return false;
      auto it = p->second.resources.find(rid);
      if (it == p->second.resources.end()) return false;
      r = std::move(it->second);
      p->second.resources.erase(it);
    }
    Drop(*r);
    return true;
  }
  void ReleasePage(uint64_t view) {
    Page page;
    {
      std::lock_guard lock(mu_);
      auto p = pages_.find(view);
      if (p == pages_.end()) return;
      page = std::move(p->second);
      pages_.erase(p);
    }
    for (auto& [rid, r] : page.resources) Drop(r);
  }
  void Admit(uint64_t view, std::string path) {
    std::lock_guard lock(mu_);
    pages_[view].admitted_path = std::move(path);
  }
  // True once for the path the dialog has just returned to this page.
  bool TakeAdmission(uint64_t view, const std::string& path) {
    std::lock_guard lock(mu_);
    auto p = pages_.find(view);
    if (p == pages_.end() || !p->second.admitted_path || *p->second.admitted_path != path) return false;
    p->second.admitted_path.reset();
    return true;
  }

 private:
  Services() : updater_(Settings()) {}

  static UpdaterSettings Settings() {
    const AppConfig& c = Config();
    UpdaterSettings s;
    s.endpoints = c.updater_endpoints;
    s.pubkey = c.updater_pubkey;
    s.current_version = c.version;
    return s;
  }

  void Drop(Resource& r) {
    if (auto* f = std::get_if<std::shared_ptr<PendingFetch>>(&r)) {
      if ((*f)->transfer) http_.Release(*(*f)->transfer);
    }
  }

  std::mutex mu_;
  std::map<uint64_t, Page> pages_;
  HttpClient http_;
  Updater updater_;
};

CommandReply Fail(const std::string& text) { return CommandReply{false, json(text).dump()}; }
CommandReply Ok(const json& j) { return CommandReply{true, j.dump()}; }

std::string ToBase64(const std::string& bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b);
  g_free(b);
  return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
  if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos) {
    return std::nullopt;
  }
  gsize len = 0;
  guchar* raw = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<const char*>(raw), len);
  g_free(raw);
  return out;
}

// The handle number of the arguments, or nothing.
std::optional<uint32_t> Rid(const json& args, const char* key = "rid") {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<uint64_t>();
  if (v == 0 || v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

json HeadersJson(const HeaderList& h) {
  json out = json::array();
  for (const auto& [k, v] : h) out.push_back(json::array({k, v}));
  return out;
}

// --- the save dialog and the file it chose -----------------------------------

void SaveDialog(const CommandCall& call, const json& args, const Respond& respond) {
  const json* options = args.contains("options") && args["options"].is_object() ? &args["options"] : &args;
  std::string default_path;
  if (auto it = options->find("defaultPath"); it != options->end() && it->is_string()) default_path = *it;
  std::vector<SaveFilter> filters;
  if (auto it = options->find("filters"); it != options->end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
      SaveFilter filter{f["name"].get<std::string>(), {}};
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
      }
      filters.push_back(std::move(filter));
    }
  }
  uint64_t view = call.view_id;
  Host::Get().SaveDialogAsync(view, default_path, filters, [view, respond](std::optional<std::string> path) {
    if (!path) {
      respond(Ok(nullptr));
      return;
    }
    Services::Get().Admit(view, *path);
    respond(Ok(*path));
  });
}

void WriteTextFile(const CommandCall& call, const json& args, const Respond& respond) {
  if (!args.contains("path") || !args["path"].is_string() || !args.contains("contents") || !args["contents"].is_string()) {
    respond(Fail("invalid args for command plugin:fs|write_text_file: `path` and `contents` are texts"));
    return;
  }
  std::string path = args["path"];
  if (!Services::Get().TakeAdmission(call.view_id, path)) {
    LogWarn(kTargetLib, fmt::format("Запись в файл отклонена: путь {} не выбран в диалоге сохранения", path));
    respond(Fail(fmt::format("forbidden path: {} was not chosen in the save dialog", path)));
    return;
  }
  std::string contents = args["contents"];
  GError* err = nullptr;
  if (!g_file_set_contents_full(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0666, &err)) {
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    respond(Fail(fmt::format("failed to write {}: {}", path, why)));
    return;
  }
  respond(Ok(nullptr));
}

// --- the HTTP client ------------------------------------------------------------

void Fetch(const CommandCall& call, const json& args, const ScopeView& scopes, const Respond& respond) {
  const json* cfg = args.contains("clientConfig") && args["clientConfig"].is_object() ? &args["clientConfig"] : nullptr;
  if (!cfg || !cfg->contains("url") || !(*cfg)["url"].is_string()) {
    respond(Fail("invalid args for command plugin:http|fetch: `clientConfig.url` is required"));
    return;
  }
  HttpRequest req;
  req.url = (*cfg)["url"];
  if (auto it = cfg->find("method"); it != cfg->end() && it->is_string()) req.method = *it;
  for (char& c : req.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (req.method.empty() || req.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    respond(Fail(fmt::format("invalid method {}", req.method)));
    return;
  }
  if (!scopes.command || !ScopeAdmitsUrl(*scopes.command, req.url)) {
    respond(Fail("url not allowed on the configured scope: only http and https addresses"));
    return;
  }
  if (auto it = cfg->find("headers"); it != cfg->end() && it->is_array()) {
    for (const auto& h : *it) {
      if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) continue;
      std::string name = h[0], value = h[1];
      if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
        respond(Fail(fmt::format("invalid header {}", name)));
        return;
      }
      req.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  if (auto it = cfg->find("data"); it != cfg->end() && it->is_string()) {
    auto body = FromBase64(*it);
    if (!body) {
      respond(Fail("invalid args for command plugin:http|fetch: `data` is not base64"));
      return;
    }
    req.body = std::move(*body);
  }
  auto pending = std::make_shared<PendingFetch>();
  pending->request = std::move(req);
  respond(Ok(Services::Get().Add(call.view_id, pending)));
}

std::shared_ptr<PendingFetch> FetchOf(const CommandCall& call, const json& args) {
  auto rid = Rid(args);
  if (!rid) return nullptr;
  auto r = Services::Get().Find(call.view_id, *rid);
  if (!r) return nullptr;
  auto* f = std::get_if<std::shared_ptr<PendingFetch>>(&*r);
  return f ? *f : nullptr;
}

void FetchSend(const CommandCall& call, const json& args, const Respond& respond) {
  auto f = FetchOf(call, args);
  if (!f) {
    respond(Fail("no such request"));
    return;
  }
  if (f->transfer) {
    respond(Fail("the request has been sent already"));
    return;
  }
  f->transfer = Services::Get().http().Send(f->request, [respond](std::expected<HttpHead, std::string> head) {
    if (!head) {
      respond(Fail(head.error()));
      return;
    }
    respond(Ok(json{{"status", head->status},
                    {"statusText", head->status_text},
                    {"url", head->url},
                    {"headers", HeadersJson(head->headers)}}));
  });
}

void FetchReadBody(const CommandCall& call, const json& args, const Respond& respond) {
  auto f = FetchOf(call, args);
  if (!f || !f->transfer) {
    respond(Fail("no such request"));
    return;
  }
  Services::Get().http().ReadBody(*f->transfer, [respond](std::expected<BodyChunk, std::string> chunk) {
    if (!chunk) {
      respond(Fail(chunk.error()));
      return;
    }
    respond(Ok(json{{"data", ToBase64(chunk->data)}, {"done", chunk->done}}));
  });
}

void FetchCancel(const CommandCall& call, const json& args, const Respond& respond) {
  auto f = FetchOf(call, args);
  if (f && f->transfer) Services::Get().http().Cancel(*f->transfer);
  respond(Ok(nullptr));
}

// --- the updater ------------------------------------------------------------------

json OfferJson(uint32_t rid, const UpdateOffer& o) {
  json raw = json::parse(o.raw_json, nullptr, false);
  return json{{"rid", rid},
              {"version", o.version},
              {"currentVersion", o.current_version},
              {"date", o.date.empty() ? json(nullptr) : json(o.date)},
              {"body", o.body.empty() ? json(nullptr) : json(o.body)},
              {"rawJson", raw.is_discarded() ? json::object() : raw}};
}

void UpdaterCheck(const CommandCall& call, const Respond& respond) {
  uint64_t view = call.view_id;
  Status started = StartDetachedThread("update check", [view, respond] {
    auto offer = Services::Get().updater().Check();
    if (!offer) {
      respond(Fail(offer.error()));
      return;
    }
    if (!*offer) {
      respond(Ok(nullptr));
      return;
    }
    auto held = std::make_shared<const UpdateOffer>(std::move(**offer));
    uint32_t rid = Services::Get().Add(view, HeldUpdate{held});
    LogInfo(kTargetLib, fmt::format("Доступно обновление {} (текущая версия {})", held->version, held->current_version));
    respond(Ok(OfferJson(rid, *held)));
  });
  if (!started) respond(Fail(started.error().message()));
}

void UpdaterDownload(const CommandCall& call, const json& args, const Respond& respond) {
  auto rid = Rid(args);
  std::optional<Resource> r = rid ? Services::Get().Find(call.view_id, *rid) : std::nullopt;
  auto* held = r ? std::get_if<HeldUpdate>(&*r) : nullptr;
  if (!held) {
    respond(Fail("no such update"));
    return;
  }
  std::string event = args.contains("event") && args["event"].is_string() ? args["event"].get<std::string>() : "";
  uint64_t view = call.view_id;
  Status started = StartDetachedThread("update download", [view, offer = held->offer, event, respond] {
    auto emit = [&](const json& payload) {
      if (!event.empty()) Host::EmitTo(view, event, payload.dump());
    };
    auto bytes = Services::Get().updater().Download(*offer, [&](const DownloadEvent& e) {
      switch (e.kind) {
        case DownloadEvent::kStarted:
          emit(json{{"event", "Started"},
                    {"data", {{"contentLength", e.content_length ? json(*e.content_length) : json(nullptr)}}}});
          break;
        case DownloadEvent::kProgress:
          emit(json{{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}});
          break;
        case DownloadEvent::kFinished:
          emit(json{{"event", "Finished"}});
          break;
      }
    });
    if (!bytes) {
      LogError(kTargetLib, fmt::format("Обновление {} отклонено: {}", offer->version, bytes.error()));
      respond(Fail(bytes.error()));
      return;
    }
    auto package = std::make_shared<const std::string>(std::move(*bytes));
    respond(Ok(Services::Get().Add(view, HeldPackage{package, offer})));
  });
  if (!started) respond(Fail(started.error().message()));
}

void UpdaterInstall(const CommandCall& call, const json& args, const Respond& respond) {
  auto rid = Rid(args);
  auto bytes_rid = Rid(args, "bytesRid");
  std::optional<Resource> u = rid ? Services::Get().Find(call.view_id, *rid) : std::nullopt;
  std::optional<Resource> b = bytes_rid ? Services::Get().Find(call.view_id, *bytes_rid) : std::nullopt;
  auto* held = u ? std::get_if<HeldUpdate>(&*u) : nullptr;
  auto* package = b ? std::get_if<HeldPackage>(&*b) : nullptr;
  if (!held || !package || package->offer != held->offer) {
    respond(Fail("no downloaded package for this update"));
    return;
  }
  uint64_t view = call.view_id;
  uint32_t used = *bytes_rid;
  Status started = StartDetachedThread("update install", [view, used, offer = held->offer, bytes = package->bytes,
                                                          respond] {
    auto target = UpdateTargetPath();
    if (!target) {
      respond(Fail("the program's own file is unknown"));
      return;
    }
    if (auto ok = Services::Get().updater().Install(*offer, *bytes, *target); !ok) {
      LogError(kTargetLib, fmt::format("Не удалось установить обновление {}: {}", offer->version, ok.error()));
      respond(Fail(ok.error()));
      return;
    }
    Services::Get().Close(view, used);  // the package is used up
    LogInfo(kTargetLib, fmt::format("Обновление {} установлено в {}", offer->version, target->string()));
    respond(Ok(nullptr));
  });
  if (!started) respond(Fail(started.error().message()));
}

}  // namespace

bool HandleServiceCall(const CommandCall& call, const ScopeView& scopes, const Respond& respond) {
  json args = json::parse(call.args_json, nullptr, false);
  if (!args.is_object()) args = json::object();
  const std::string& c = call.command;
  if (c == "plugin:dialog|save") {
    SaveDialog(call, args, respond);
  } else if (c == "plugin:fs|write_text_file") {
    WriteTextFile(call, args, respond);
  } else if (c == "plugin:http|fetch") {
    Fetch(call, args, scopes, respond);
  } else if (c == "plugin:http|fetch_send") {
    FetchSend(call, args, respond);
  } else if (c == "plugin:http|fetch_read_body") {
    FetchReadBody(call, args, respond);
  } else if (c == "plugin:http|fetch_cancel" || c == "plugin:http|fetch_cancel_body") {
    FetchCancel(call, args, respond);
  } else if (c == "plugin:updater|check") {
    UpdaterCheck(call, respond);
  } else if (c == "plugin:updater|download") {
    UpdaterDownload(call, args, respond);
  } else if (c == "plugin:updater|install") {
    UpdaterInstall(call, args, respond);
  } else if (c == "plugin:resources|close") {
    auto rid = Rid(args);
    if (rid) Services::Get().Close(call.view_id, *rid);
    respond(Ok(nullptr));
  } else {
    return false;
  }
  return true;
}

void ReleasePageResources(uint64_t view_id) { Services::Get().ReleasePage(view_id); }

}  // namespace zevu::desktop
