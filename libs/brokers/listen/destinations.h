// A family's fixed hub destinations ("/app/redis/channels", "/app/live/kafka"):
// filed by its registration, registered with the hub by the wiring at the
// destination's place in the hub's fixed order (the hub is made after the
// families, with the HTTP server).
//
//   // libs/brokers/redis/register.cc
//   ZEVU_RETURN_IF_ERROR(listen::FileDestination(w, {"/app/redis/channels", handlers}));
//   // apps/zevu/compose/compose.cc, where the hub's destinations are made
//   (void)listen::RegisterFiled(*g.hub, g.destinations, "/app/redis/channels");
#pragma once

#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/hub/contract.h"
#include "libs/core/wiring.h"

namespace zevu::hub {
class Server;
}

namespace zevu::listen {

// Files `route` in w.destinations. Fails for a path outside "/app/", a
// route without handlers, or a path filed before (the first stays).
Status FileDestination(core::Wiring& w, hub::TopicRoute route);

// Registers with `hub` the route filed for `path`, if one was: the hub's
// error when the path is taken there; nothing is done (and no error) when
// no family filed it.
Status RegisterFiled(hub::Server& hub, const std::vector<hub::TopicRoute>& filed, std::string_view path);

}  // namespace zevu::listen
