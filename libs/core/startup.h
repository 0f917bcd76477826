// The broker steps of start-up: every enabled stored broker verified again
// through its family's adapter, then every family handed its usable
// brokers. Both run once, on the start-up thread, after the families are
// registered and before the server serves.
#pragma once

#include <chrono>
#include <cstddef>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/registry.h"

namespace zevu::store::repository {
class BrokerRepository;
}

namespace zevu::core {

// Start-up verification is bounded as a whole: well inside the desktop
// shell's 120 s wait for "/health".
inline constexpr std::chrono::seconds kStartupVerifyLimit{20};
// At most this many brokers are verified at the same time. Large enough
// that every broker of a desktop installation gets its turn at once: with
// fewer slots a handful of unreachable brokers would hold them all until
// the bound and leave the reachable ones unverified.
inline constexpr size_t kStartupVerifyParallel = 64;

// Verifies every enabled stored broker again through its family's
// VerifyBroker (warnings mode off), concurrently, all of them within
// `limit`. A broker still unverified when the limit passes counts as
// failed with the context's error ("context deadline exceeded", recorded
// by RecordCheck) and its verification is abandoned: an adapter that
// ignores its context cannot hold up start-up, and its late result is
// dropped. A row whose Enabled, Verified or LastError changed is saved (a
// failed save is logged as "persist broker after startup reverify
// failed"); a failed check thus leaves the row disabled. Brokers of a
// family without an adapter and disabled brokers are left as they are.
// Fails only when the brokers cannot be read: "startup broker reverify:
// ...".
Status ReverifyEnabledBrokersAtStartup(const Context& ctx, const store::repository::BrokerRepository& repo,
                                       const AdapterRegistry& adapters, const log::Logger& logger,
                                       std::chrono::milliseconds limit = kStartupVerifyLimit);

// Hands the enabled and verified brokers of every family to every
// registered adapter, in registration order; each keeps its own family's.
// Fails only when they cannot be read: "failed to load enabled brokers:
// ...".
Status UpdateAllBrokers(const Context& ctx, const store::repository::BrokerRepository& repo,
                        const AdapterRegistry& adapters);

}  // namespace zevu::core
