// The stand-in family's registration: the one function the wiring calls.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::standin {

// Makes the service over the loopback client and files the adapter.
Status RegisterStandin(core::Wiring& w);

}  // namespace zevu::standin
