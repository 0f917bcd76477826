// The etcd family's one registration: its adapter, statistic builder,
// handler and the personal watchers' background work, made from what the
// wiring hands over.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::etcd {

Status Register(core::Wiring& w);

}  // namespace zevu::etcd
