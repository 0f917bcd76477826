/*
 * Builds a Runner from the wiring's services and job pool, then hands its loop to the wiring's
 * task group.
 */
#include "libs/brokers/repeat/family.h"

#include <utility>

#include "libs/core/notification/service.h"
#include "libs/core/tasks.h"
#include "libs/core/user/service.h"
#include "libs/core/wiring.h"

namespace zevu::repeat {

std::shared_ptr<Runner> StartFamilyRunner(core::Wiring& w, const log::Logger& logger, FamilyRunner options) {
  // Left empty without notices; the runner tests it before calling.
  Notifier notify;
  if (options.notices) {
    notify = DispatchNotifier<store::repository::UserEntity>(
        w.users ? core::user::NewDispatchUserGetter(w.users) : nullptr,
        w.notifications ? core::notification::NewDispatchSender(w.notifications) : nullptr, logger);
  }
  auto runner = std::make_shared<Runner>(std::move(notify), logger, Pause{}, options.limits, w.jobs);
  // The lambda's own share keeps the runner alive while Run executes.
  w.tasks.Start(std::move(options.task), [runner](const Context& ctx) { runner->Run(ctx); });
  return runner;
}

}  // namespace zevu::repeat
