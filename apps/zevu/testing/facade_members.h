// Which handler serves each operation of the interface, as the tests of
// the wiring state it: the table of apps/zevu/compose/testdata/
// facade_members.txt (one "<operation> <member>" line per operation, "#"
// lines are comments), whose path the test program is compiled with
// (ZEVU_FACADE_MEMBERS).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevu::compose {

inline constexpr std::string_view kFacadeOwn = "ZevuStrictHandler";  // the facade's own answers
inline constexpr std::string_view kUnimplemented = "unimplemented";   // served by nobody yet

struct FacadeMember {
  std::string operation;  // as the route table names it
  std::string member;     // the handler's name, kFacadeOwn or kUnimplemented
};

// The table, read once; a file that cannot be read or a line that is not
// two words fails the test that asks (and gives no rows).
inline const std::vector<FacadeMember>& FacadeMembers() {
  static const std::vector<FacadeMember> kRows = [] {
    std::vector<FacadeMember> out;
    std::ifstream in(ZEVU_FACADE_MEMBERS);
    if (!in) {
      ADD_FAILURE() << "cannot read " << ZEVU_FACADE_MEMBERS;
      return out;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      FacadeMember m;
      std::string rest;
      if (!(words >> m.operation >> m.member) || (words >> rest)) {
        ADD_FAILURE() << ZEVU_FACADE_MEMBERS << ":" << n << ": not \"<operation> <member>\": " << line;
        return std::vector<FacadeMember>();
      }
      out.push_back(std::move(m));
    }
    return out;
  }();
  return kRows;
}

}  // namespace zevu::compose
