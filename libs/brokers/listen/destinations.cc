/*
 * Keeps a list of hub routes in the wiring and later hands single ones to the hub by path; filing
 * must therefore come before registering.
 */
#include "libs/brokers/listen/destinations.h"

#include <string>

#include "libs/common/hub/server.h"

namespace zevu::listen {

Status FileDestination(core::Wiring& w, hub::TopicRoute route) {
  if (!route.Path.starts_with("/app/")) return Fail("hub destination outside /app/: " + route.Path);
  if (!route.Handler) return Fail("hub destination without handlers: " + route.Path);
  for (const auto& r : w.destinations) {
    if (r.Path == route.Path) return Fail("hub destination filed twice: " + route.Path);
  }
  // Reached only after all checks, so a failed call leaves the list unchanged.
  w.destinations.push_back(std::move(route));
  return {};
}

Status RegisterFiled(hub::Server& hub, const std::vector<hub::TopicRoute>& filed, std::string_view path) {
  for (const auto& r : filed) {
    // Paths are unique once filed, so the first match is the only one.
    if (r.Path == path) return hub.Register(r);
  }
  return {};
}

}  // namespace zevu::listen
