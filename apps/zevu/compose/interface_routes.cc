#include "apps/zevu/compose/interface_routes.h"

#include <memory>
#include <string>
#include <utility>

#include "api/gen/info/operations.h"
#include "api/gen/info/types.h"
#include "api/gen/operations.h"
#include "apps/zevu/compose/facade.h"
#include "libs/common/json/types.h"

namespace zevu::compose {
namespace {

// GET "/core/info": the build's version ("0.0.0-dev" when it has none) and
// its release time (the current time when that is blank or not RFC 3339).
class ApplicationInfo final : public api::InfoOperations {
 public:
  ApplicationInfo(std::string version, std::string release_time)
      : version_(std::move(version)), release_time_(std::move(release_time)) {}

  Result<api::GetApplicationInfoResponseObject> GetApplicationInfo(Context&,
                                                                   api::GetApplicationInfoRequestObject) override {
    api::GetApplicationInfo200JSONResponse r;
    r.version = version_.empty() ? std::string("0.0.0-dev") : version_;
    auto released = json::Time::Parse(release_time_);
    r.released = released ? *released : json::Time::Now();
    return api::GetApplicationInfoResponseObject(std::move(r));
  }

 private:
  const std::string version_;
  const std::string release_time_;
};

}  // namespace

void ZevuStrictHandler::SetApplicationInfo(std::string_view version, std::string_view build_time) {
  application_version_ = std::string(version);
  application_build_time_ = std::string(build_time);
  operations_.set_info(std::make_shared<ApplicationInfo>(application_version_, application_build_time_));
}

std::shared_ptr<ZevuStrictHandler> NewZevuStrictHandler() { return std::make_shared<ZevuStrictHandler>(); }

void SetApplicationInfo(ZevuStrictHandler& facade, std::string_view version, std::string_view release_time) {
  facade.SetApplicationInfo(version, release_time);
}

api::Operations& AreaOperations(ZevuStrictHandler& facade) { return facade.operations(); }

void RegisterInterface(http::EchoRouter& router, ZevuStrictHandler& facade) {
  api::RegisterRoutes(router, facade.operations());
}

}  // namespace zevu::compose
