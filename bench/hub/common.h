// Small pieces shared by the hub benchmark's programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace zevu::bench {

// Resident memory of this process in KiB.
inline int64_t RssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

inline void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace zevu::bench
