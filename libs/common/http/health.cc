#include "libs/common/http/health.h"

namespace zevu::http {

HandlerFunc NewHealthHandler(HealthProbe probe) {
  return [probe = std::move(probe)](Exchange& x) -> Status {
    Context ctx = x.context().WithTimeout(kHealthProbeLimit);
    bool ok = probe ? probe(ctx).has_value() && !ctx.Done() : true;
    x.response().SendBlob(ok ? 200 : 503, "text/plain; charset=UTF-8", ok ? "OK" : "unavailable");
    return {};
  };
}

}  // namespace zevu::http
