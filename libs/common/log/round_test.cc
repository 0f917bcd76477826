/*
 * Feeds RunRound a fixed series of rounds, one for each way to fail between two successes, and
 * checks both the returned flags and the JSON lines captured from a real sink.
 */
#include "libs/common/log/round.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/common/log/sinks.h"

namespace zevu::log {
namespace {

// A loop whose rounds fail in each way goes on to the next round, and
// every failure is one logged line naming the loop and the cause.
TEST(RunRound, AFailedRoundIsLoggedAndTheNextOneRuns) {
  std::mutex mu;
  std::vector<std::string> lines;
  SinkOptions o;
  o.format = Format::kJson;
  o.stack_traces = false;
  o.out = [&](std::string_view line) {
    std::lock_guard<std::mutex> g(mu);
    lines.emplace_back(line);
  };
  Logger logger(NewSink(std::move(o)));

  // The thrown int is not a std::exception, so it reaches the catch-all and has no text of its own
  // to log.
  const std::function<Status()> rounds[] = {
      [] { return Status{}; },
      []() -> Status { return Fail("start thread sweep worker: Resource temporarily unavailable"); },
      []() -> Status { throw std::runtime_error("store busy"); },
      []() -> Status { throw 7; },
      [] { return Status{}; },
  };
  std::vector<bool> outcomes;
  for (const auto& round : rounds) outcomes.push_back(RunRound(logger, "statistic scheduler", round));
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false, false, true}));
  // Successes log nothing. The failures share one message, but three are far below the count at
  // which JSON sampling starts to drop entries.
  ASSERT_EQ(lines.size(), 3u);
  const char* causes[] = {"start thread sweep worker: Resource temporarily unavailable", "store busy",
                          "unknown exception"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find(R"("msg":"background round failed")"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(R"("loop":"statistic scheduler")"), std::string::npos) << lines[i];
    // The closing quote makes the cause the end of the value, so extra text after it would fail
    // the match.
    EXPECT_NE(lines[i].find(std::string(R"("error":")") + causes[i] + "\""), std::string::npos) << lines[i];
  }
}

}  // namespace
}  // namespace zevu::log
