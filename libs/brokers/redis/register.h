// The Redis family's one registration: its adapter, statistic builder and
// handler, made from what the wiring hands over.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::redis {

Status Register(core::Wiring& w);

}  // namespace zevu::redis
