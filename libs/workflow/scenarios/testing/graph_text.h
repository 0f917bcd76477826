// Scenario graphs as JSON text from short specs, and scenario records that
// all hold one graph, for the tests and the benchmarks of the engine.
#pragma once

#include <string>
#include <vector>

#include "libs/workflow/engine/records.h"

namespace zevu::workflow::engine::testing {

// Graph text from short specs: nodes "uuid:TYPE" (TIMER: "uuid:TIMER:PT1S";
// a gateway's default flow: "g:EXCLUSIVE_GATEWAY:default=c"), edges "a>b"
// or "a>b?condition".
std::string Graph(const std::vector<std::string>& nodes, const std::vector<std::string>& edges);

// Every scenario id is a scenario named "<prefix> <id>" with `graph`;
// status changes are dropped.
class SameGraph final : public ScenarioRecords {
 public:
  SameGraph(std::string prefix, std::string graph) : prefix_(std::move(prefix)), graph_(std::move(graph)) {}
  Result<std::optional<ScenarioRecord>> Get(const Context&, std::int64_t id) const override {
    return ScenarioRecord{.id = id, .name = prefix_ + " " + std::to_string(id), .bpmn_process = graph_};
  }
  Status SetStatus(const Context&, std::int64_t, std::string_view) const override { return {}; }

 private:
  std::string prefix_, graph_;
};

}  // namespace zevu::workflow::engine::testing
