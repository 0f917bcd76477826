// Where the parameter generators draw their chances from.
//
//   params::Random& r = params::SystemRandom();
//   uint64_t i = r.Below(6);          // 0 .. 5, each with the same chance
//
// SystemRandom draws from a pseudo-random generator per thread, each seeded
// unpredictably from the system when the thread first draws, and takes
// secure bytes (UUIDs) from the kernel's random source. Tests hand the
// generators a Random of their own to reach the edges of every range.
#pragma once

#include <cstdint>
#include <span>

#include "libs/common/base/error.h"

namespace zevu::params {

class Random {
 public:
  virtual ~Random() = default;
  // A uniform draw from 0 to n - 1; n must be at least 1.
  virtual uint64_t Below(uint64_t n) = 0;
  // Bytes from a source fit for identifiers nobody may guess.
  virtual Status SecureBytes(std::span<uint8_t> out) = 0;
};

// The process's source; safe from any thread.
Random& SystemRandom();

}  // namespace zevu::params
