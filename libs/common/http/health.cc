#include "libs/common/http/health.h"

namespace zevu::http {
namespace {
// The ready check's outcome for the handler, among the exchange's values:
// "1" the store answered, "0" it failed.
constexpr std::string_view kProbed = "health.probed";
}  // namespace

HandlerFunc NewHealthHandler(HealthProbe probe) {
  return [probe = std::move(probe)](Exchange& x) -> Status {
    bool ok = true;
    if (const std::string* probed = x.Get(kProbed)) {
      ok = *probed == "1";
    } else if (probe) {
      Context ctx = x.context().WithTimeout(kHealthProbeLimit);
      ok = probe(ctx).has_value() && !ctx.Done();
    }
    x.response().SendBlob(ok ? 200 : 503, "text/plain; charset=UTF-8", ok ? "OK" : "unavailable");
    return {};
  };
}

ReadyCheck NewHealthReady(HealthTry try_probe) {
  return [try_probe = std::move(try_probe)](Exchange& x) -> bool {
    if (!try_probe) return false;
    std::optional<Status> st = try_probe();
    if (!st) return false;
    x.Set(std::string(kProbed), st->has_value() ? "1" : "0");
    return true;
  };
}

}  // namespace zevu::http
