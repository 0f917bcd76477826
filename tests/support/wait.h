// Waiting in tests: poll a condition with a short step until it holds or a
// time limit passes. Never a bare sleep.
//
//   ASSERT_TRUE(test::WaitFor([&] { return server.active() == 0; }, 5s));
#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace zevu::test {

// Polls `pred` every `step` until it returns true or `limit` has passed;
// the predicate's last answer (so a condition that holds at the very end
// still counts).
template <class Pred>
bool WaitFor(Pred&& pred, std::chrono::steady_clock::duration limit,
             std::chrono::steady_clock::duration step = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace zevu::test
