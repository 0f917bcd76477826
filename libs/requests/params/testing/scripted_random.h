// For tests: a Random whose draws are given one by one (each clamped to the
// range asked for, so a huge value means "the top of the range"); once the
// script is used up it draws from a generator with a fixed seed, so every
// run sees the same texts.
#pragma once

#include <algorithm>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "libs/requests/params/random.h"

namespace zevu::params::testing {

inline constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

class ScriptedRandom final : public Random {
 public:
  explicit ScriptedRandom(std::deque<uint64_t> script = {}, uint64_t seed = 42) : script_(std::move(script)), gen_(seed) {}

  uint64_t Below(uint64_t n) override {
    asked.push_back(n);
    if (!script_.empty()) {
      uint64_t v = script_.front();
      script_.pop_front();
      return std::min(v, n - 1);
    }
    return gen_() % n;
  }

  Status SecureBytes(std::span<uint8_t> out) override {
    for (auto& b : out) b = static_cast<uint8_t>(gen_());
    return {};
  }

  // Every range asked for, in order.
  std::vector<uint64_t> asked;

 private:
  std::deque<uint64_t> script_;
  std::mt19937_64 gen_;
};

}  // namespace zevu::params::testing
