#include "libs/common/json/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace zevu::json {
namespace {

// New York's clocks went forward on 1969-04-27 at 02:00 EST, i.e. at
// 07:00:00 UTC, before 1970 (the zone rules come from tzdata).
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/America/New_York"))
        << "the zone rules are missing (scripts/install-deps installs tzdata)";
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

std::int64_t SpringForward1969Millis() {
  std::tm t{};
  t.tm_year = 69;
  t.tm_mon = 3;
  t.tm_mday = 27;
  t.tm_hour = 7;
  return static_cast<std::int64_t>(timegm(&t)) * 1000;
}

TEST_F(LocalTimeTest, AnInstantGetsTheOffsetThatHeldAtItBeforeAndAfter1970) {
  const std::int64_t change = SpringForward1969Millis();
  ASSERT_LT(change, 0);
  struct Row {
    std::int64_t ms;
    std::int32_t offset;
    const char* text;
  } rows[] = {
      // Half a second before the change is still standard time (whole
      // seconds taken towards zero would have given the later offset).
      {change - 500, -5 * 3600, "1969-04-27T01:59:59.5-05:00"},
      {change, -4 * 3600, "1969-04-27T03:00:00-04:00"},
      {change + 500, -4 * 3600, "1969-04-27T03:00:00.5-04:00"},
      {-1, -5 * 3600, "1969-12-31T18:59:59.999-05:00"},
      {0, -5 * 3600, "1969-12-31T19:00:00-05:00"},
      {1719835200123, -4 * 3600, "2024-07-01T08:00:00.123-04:00"},
  };
  for (const Row& r : rows) {
    const Time t = LocalTimeFromMillis(r.ms);
    EXPECT_EQ(t.offset, r.offset) << r.ms;
    auto text = t.Format();
    ASSERT_TRUE(text) << r.ms;
    EXPECT_EQ(*text, r.text) << r.ms;
  }
}

}  // namespace
}  // namespace zevu::json
