// The relay family's one registration.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::relay {

Status Register(core::Wiring& w);

}  // namespace zevu::relay
