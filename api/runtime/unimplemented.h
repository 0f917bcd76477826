// The answer of an operation that has no implementation: 500
// {"error":"unimplemented"}, the same for an empty area and a stub operation.
#pragma once

#include "libs/common/base/error.h"

namespace zevu::api {

Error Unimplemented();

}  // namespace zevu::api
