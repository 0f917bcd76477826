#include "apps/zevu-desktop/src/lib/config.h"

namespace zevu::desktop {

namespace {

constexpr const char* kCompany = "ZeVu Team";
// The folder of the update manifest on the product's download site; the
// updater endpoint and the policy's connect-src both point there.
constexpr const char* kUpdateFolder = "https://zevu.example/download/desktop/";

AppConfig Make() {
  AppConfig c;
  c.product_name = "ZeVu";
  c.identifier = "ZeVu";
  c.version = "5.2633.15";
  c.version_major = 5;
  c.version_minor = 2633;
  c.version_patch = 15;
  c.description = "ZeVu Desktop App";
  c.authors = kCompany;

  WindowConfig splash;
  splash.label = "loading";
  splash.page = "loading.html";
  splash.title = "ZeVu";
  splash.width = 480;
  splash.height = 320;
  splash.center = true;
  splash.create_at_start = true;
  splash.visible = true;
  splash.focus = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.shadow = true;
  c.windows.push_back(splash);

  c.csp = {
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", "https://asset.localhost", "data:", "blob:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src",
       {"'self'", "http://localhost:21820", "ws://localhost:21820", "http://127.0.0.1:21820",
        "ws://127.0.0.1:21820", kUpdateFolder, "http://ipc.localhost", "https:", "http:", "wss:",
        "ws:"}},
  };
  c.shell_open = true;
  c.updater_endpoints = {std::string(kUpdateFolder) + "latest.json"};
  // The signing key is put in by the release build; without it the updater
  // refuses every package.
  c.updater_pubkey = "";
  c.updater_install_mode = "passive";
  return c;
}

}  // namespace

const AppConfig& Config() {
  static const AppConfig kConfig = Make();
  return kConfig;
}

std::string ContentSecurityPolicy(const AppConfig& config) {
  std::string out;
  for (const auto& d : config.csp) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::string ContentSecurityPolicy() { return ContentSecurityPolicy(Config()); }

std::string PageUrl(const std::string& page) {
  std::string p = page;
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  return std::string(kScheme) + "://" + kSchemeHost + "/" + p;
}

WindowConfig MainWindowConfig() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = "ZeVu";
  w.width = 1280;
  w.height = 720;
  w.min_width = 1280;
  w.min_height = 720;
  w.visible = false;
  w.drag_drop = false;
  return w;
}

}  // namespace zevu::desktop
