/*
 * Assembles the application's fixed settings once and turns parts of them into text for the rest
 * of the shell. MakeConfig fills the record, taking the updater address and key from the
 * environment or the build, and Config keeps the result for the life of the process.
 * ContentSecurityPolicy and PageUrl only format strings, and MainWindowConfig describes a window
 * that is not in the record's own list.
 */
#include "apps/zevu-desktop/src/lib/config.h"

#include <cstdlib>

namespace zevu::desktop {

namespace {

constexpr const char* kCompany = "ZeVu Team";

// The update manifest and the key that signs the packages are settings of the
// build (ZEVU_UPDATER_ENDPOINT, ZEVU_UPDATER_PUBKEY), which the environment
// may override (ZEVU_DESKTOP_UPDATER_ENDPOINT, ZEVU_DESKTOP_UPDATER_PUBKEY).
// Without a key the updater offers nothing.
#ifndef ZEVU_UPDATER_ENDPOINT
#define ZEVU_UPDATER_ENDPOINT "https://zevu.example/download/desktop/latest.json"
#endif
#ifndef ZEVU_UPDATER_PUBKEY
#define ZEVU_UPDATER_PUBKEY ""
#endif

// An empty variable counts as unset, so the environment can replace a built-in value but cannot
// blank it.
std::string Setting(const char* env, const char* built_in) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : std::string(built_in);
}

// The folder that holds the manifest: its origin and path up to the last "/".
std::string FolderOf(const std::string& endpoint) {
  // Query and fragment go first, since a slash inside them would move the cut.
  auto q = endpoint.find_first_of("?#");
  std::string path = endpoint.substr(0, q);
  auto slash = path.rfind('/');
  auto scheme_end = path.find("://");
  if (slash == std::string::npos || scheme_end == std::string::npos || slash < scheme_end + 3) return path + "/";
  return path.substr(0, slash + 1);
}

AppConfig MakeConfig() {
  AppConfig c;
  c.product_name = "ZeVu";
  c.identifier = "ZeVu";
  // The text and the three numbers are separate literals and have to be changed together.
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

  c.updater_endpoints = {Setting("ZEVU_DESKTOP_UPDATER_ENDPOINT", ZEVU_UPDATER_ENDPOINT)};
  c.updater_pubkey = Setting("ZEVU_DESKTOP_UPDATER_PUBKEY", ZEVU_UPDATER_PUBKEY);
  c.updater_install_mode = "passive";
  const std::string update_folder = FolderOf(c.updater_endpoints.front());

  c.csp = {
      {"default-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", "https://asset.localhost", "data:", "blob:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src",
       {"'self'", "http://localhost:21820", "ws://localhost:21820", "http://127.0.0.1:21820",
        "ws://127.0.0.1:21820", update_folder, "http://ipc.localhost", "https:", "http:", "wss:",
        "ws:"}},
  };
  c.shell_open = true;
  return c;
}

}  // namespace

const AppConfig& Config() {
  // Built on the first call, so later changes to the environment have no effect.
  static const AppConfig kConfig = MakeConfig();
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

// Drops one leading slash, so "index.html" and "/index.html" give the same address.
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
  // CreateWindow leaves the window hidden while its page loads; ShowWindow brings it up.
  w.visible = false;
  w.drag_drop = false;
  return w;
}

}  // namespace zevu::desktop
