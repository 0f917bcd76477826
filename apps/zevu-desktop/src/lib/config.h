// The fixed description of the application: identity, the splash window,
// the content-security policy of every page and the host services' settings.
#pragma once

#include <string>
#include <vector>

namespace zevu::desktop {

struct WindowConfig {
  std::string label;
  std::string page;  // path inside the embedded interface
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool center = false;
  bool create_at_start = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;
  bool skip_taskbar = false;
  bool drag_drop = false;
  bool zoom_hotkeys = false;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string description;
  std::string authors;
  std::vector<WindowConfig> windows;  // created by the host when the loop is ready
  std::vector<CspDirective> csp;
  bool shell_open = false;            // "shell": open addresses with the desktop's handler
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
  std::string updater_install_mode;
};

// The record of this application (the same on every call).
const AppConfig& Config();

// The policy text: directives in order separated by "; ", sources by spaces.
std::string ContentSecurityPolicy(const AppConfig& config);
std::string ContentSecurityPolicy();

// The custom scheme and its host: pages load from "zevu://localhost/...".
inline constexpr const char* kScheme = "zevu";
inline constexpr const char* kSchemeHost = "localhost";
std::string PageUrl(const std::string& page);

// The main window (created by the start-up task, not at start).
WindowConfig MainWindowConfig();

}  // namespace zevu::desktop
