/*
 * Turns the drivers setting into a folder, scans it, and builds the manager from the registry and
 * resolver that the scan returns. A failed scan is logged and gives a null pointer, so callers
 * must test the result.
 */
#include "libs/databases/drivers/setup.h"

#include <filesystem>

#include "contracts/driver/manifest.h"
#include "libs/common/base/text.h"
#include "libs/common/config/config.h"

namespace zevu::drivers {

std::string ResolveDriversRoot(std::string_view path) {
  std::string p = TrimSpace(path);
  if (p.empty()) p = "drivers";
  if (p.starts_with("/")) return p;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return p;
  // With the program in /opt/app/bin, "../d" becomes /opt/app/d. This works on the text alone and
  // needs no existing folder.
  return (exe.parent_path() / p).lexically_normal().string();
}

std::shared_ptr<Manager> BuildDriverManager(const config::Store& cfg, const log::Logger& logger) {
  std::string root = ResolveDriversRoot(cfg.GetString("drivers.path"));
  auto installed = NewInstalledRegistry(root);
  if (!installed) {
    logger.Warn("database drivers were not found", {log::F("root", root), log::Err(installed.error())});
    return nullptr;
  }
  auto manager = std::make_shared<Manager>(installed->registry, installed->resolver, logger);
  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(cfg.GetDuration("drivers.startupTimeout"));
  // Passed on as it is, even when zero or negative.
  manager->SetStartupTimeout(timeout);
  logger.Info("database driver manager initialized",
              {log::F("mode", "installed"), log::F("root", root), log::F("platform", driver::manifest::kPlatform)});
  return manager;
}

}  // namespace zevu::drivers
