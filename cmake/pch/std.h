// Precompiled for the libraries that have no other precompiled header
// (cmake/compile_cost.cmake): the standard headers they use most and the
// error type every library returns. Sources still include what they use.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "libs/common/base/error.h"
