// The main of every test program: GoogleTest's, with one rule added. When a
// suite's SetUpTestSuite fails (a peer server that did not start),
// GoogleTest reports each of its cases "[  SKIPPED ]", and CTest counts such
// a case as skipped, not failed; a peer test must never pass by not running.
// Here each case of such a suite fails instead, pointing at the suite's
// failure printed before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class FailCasesOfABrokenSuite : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
      ADD_FAILURE() << "suite " << info.test_suite_name()
                    << " could not be set up, so this case did not run (the reason is printed above)";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  // A listener that reports failures goes before the printer, so that the
  // printer shows them with the case.
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  listeners.Append(new FailCasesOfABrokenSuite);
  if (printer != nullptr) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
