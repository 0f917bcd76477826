// Unix milliseconds as an instant written in the host's local zone offset
// (the TZ setting or the system's), as broker timestamps are shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

#include "libs/common/json/types.h"

namespace zevu::json {

// Whole seconds are taken towards the earlier second, so an instant before
// 1970 gets the offset that held at it.
inline Time LocalTimeFromMillis(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm local{};
  std::int32_t offset = 0;
  if (localtime_r(&secs, &local) != nullptr) offset = static_cast<std::int32_t>(local.tm_gmtoff);
  return Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(ms)), offset);
}

}  // namespace zevu::json
