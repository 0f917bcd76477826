// Precompiled for the generated interface code (cmake/compile_cost.cmake):
// the JSON layer it is written against and the standard headers it uses.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/common/json/union.h"
