// Release numbers "MAJOR.MINOR.PATCH", optionally with "-pre.release" and
// "+build" parts (a leading "v" is allowed), compared by precedence: a
// pre-release is older than its release, build parts do not count.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zevu::desktop {

struct ReleaseVersion {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers
};

std::expected<ReleaseVersion, std::string> ParseReleaseVersion(std::string_view text);

// <0, 0, >0 as a is older than, equal to, newer than b.
int CompareVersions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace zevu::desktop
