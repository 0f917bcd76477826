#include "apps/zevu/compose/interface_routes.h"

#include "api/gen/routes.h"
#include "apps/zevu/compose/facade.h"
#include "libs/common/http/router.h"

namespace zevu::compose {

std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler() { return std::make_shared<ZevuStrictHandler>(); }

void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time) {
  facade.SetApplicationInfo(version, release_time);
}

void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade) { api::RegisterHandlers(router, facade); }

}  // namespace zevu::compose
