// Scenario graphs as JSON text from short specs, for the tests and the
// benchmarks of the engine.
#pragma once

#include <string>
#include <vector>

namespace zevu::workflow::engine::testing {

// Graph text from short specs: nodes "uuid:TYPE" (TIMER: "uuid:TIMER:PT1S";
// a gateway's default flow: "g:EXCLUSIVE_GATEWAY:default=c"), edges "a>b"
// or "a>b?condition".
std::string Graph(const std::vector<std::string>& nodes, const std::vector<std::string>& edges);

}  // namespace zevu::workflow::engine::testing
