// The Tarantool family's registration: the one call the wiring makes.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::tarantool {

Status Register(core::Wiring& w);

}  // namespace zevu::tarantool
