// A broker family's runner of repeated sends and listen tasks, made the
// one way every family's registration makes it:
//
//   Status Register(core::Wiring& w) {  // zevu::redis
//     auto runner = repeat::StartFamilyRunner(w, logger, {.task = "redis repeated sends and listens"});
//     ...
//   }
//
// The runner's jobs run on the wiring's job pool (Wiring::jobs: bounded in
// all, a few threads for every family; a pool of the runner's own when the
// wiring has none), at most Limits::max_jobs of them for the family. With
// `notices`, a job's end is told to the acting user through the wiring's
// user and notification services (either may be absent: no notice then).
// The wiring's task group supervises the runner, so its jobs and tasks end
// before the stores close. Called on the registration's thread.
#pragma once

#include <memory>
#include <string>

#include "libs/brokers/repeat/repeat.h"
#include "libs/common/log/log.h"

namespace zevu::core {
struct Wiring;  // libs/core/wiring.h
}

namespace zevu::repeat {

struct FamilyRunner {
  std::string task;     // the supervising task's name
  bool notices = true;  // MESSAGES_SENT / MESSAGES_FAILED to the acting user
  Limits limits = {};
};

std::shared_ptr<Runner> StartFamilyRunner(core::Wiring& w, const log::Logger& logger, FamilyRunner options);

}  // namespace zevu::repeat
