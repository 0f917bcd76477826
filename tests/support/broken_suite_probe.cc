// A test program whose one suite cannot be set up, as a suite whose peer
// server does not start; main_test runs it and reads what it reports.
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class BrokenSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { throw std::runtime_error("the test server did not start"); }
};

TEST_F(BrokenSuite, First) {}
TEST_F(BrokenSuite, Second) {}

TEST(SoundSuite, Runs) {}

}  // namespace
