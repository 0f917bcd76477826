// The ECHO step of the tests: records each call (the node's uuid) and
// gives back its input, the node's description, as the run variable
// "echo". Without a context store the kind is missing and its no-op twin
// fails the step ("ECHO: executor is not configured").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevu::workflow::steps::echo {

inline constexpr std::string_view kType = "ECHO";
inline constexpr std::string_view kVariable = "echo";

// The uuids of the nodes run so far, in order, over every executor.
std::vector<std::string> Calls();

}  // namespace zevu::workflow::steps::echo
