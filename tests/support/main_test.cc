#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ProbeRun {
  int exit_code = -1;
  std::string output;
};

ProbeRun RunProbe() {
  ProbeRun r;
  FILE* p = ::popen(ZEVU_BROKEN_SUITE_PROBE " 2>&1", "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// CTest counts a case whose output holds "[  SKIPPED ]" as skipped; the
// cases of a suite that could not be set up must count as failed.
TEST(TestMain, CasesOfASuiteThatCouldNotBeSetUpFailInsteadOfSkipping) {
  const ProbeRun r = RunProbe();
  EXPECT_NE(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("[  SKIPPED ]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the test server did not start"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[  FAILED  ] BrokenSuite.First"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[  FAILED  ] BrokenSuite.Second"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("suite BrokenSuite could not be set up"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[       OK ] SoundSuite.Runs"), std::string::npos) << r.output;
}

}  // namespace
