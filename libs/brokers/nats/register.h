// The NATS family's one registration: its adapter, statistic builder and
// handler, made from what the wiring hands over.
#pragma once

#include "libs/brokers/nats/client.h"
#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::nats {

Status Register(core::Wiring& w);
// The same over another way of connecting (tests: a client that trusts
// their CA).
Status RegisterNatsWith(core::Wiring& w, ClientFactory factory);

}  // namespace zevu::nats
