// What the step tests share: a node made from its JSON, and one call of an
// executor for it as the walk makes it (a run scope, the graph text, a
// runner of child scenarios that the test may replace).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "libs/common/json/codec.h"
#include "libs/common/model/gen/BpmnNodeDto.h"
#include "libs/workflow/engine/executor.h"

namespace zevu::workflow::steps::testing {

// `{"uuid":…,"type":…,"properties":…}` read as a node.
inline api::BpmnNodeDto Node(std::string_view json) {
  api::BpmnNodeDto node;
  Status read = json::Decode(json, node);
  EXPECT_TRUE(read) << read.error().message();
  return node;
}

// A graph of those nodes, as the walk hands its text to the read steps.
inline std::string GraphOf(std::initializer_list<std::string_view> nodes) {
  std::string out = R"({"nodes":[)";
  bool first = true;
  for (std::string_view n : nodes) {
    if (!first) out += ",";
    first = false;
    out += n;
  }
  return out + "]}";
}

struct Runner final : engine::ScenarioRunner {
  std::function<Result<engine::ChildRun>(const Context&, std::int64_t, const vars::Variables&)> child;
  Result<engine::ChildRun> RunChild(const Context& ctx, std::int64_t id, const vars::Variables& in) const override {
    if (!child) return Fail("no child runs here");
    return child(ctx, id, in);
  }
};

// One step of scenario `scenario_id` for the node `node_json`.
struct Call {
  Call(std::string_view node_json, std::int64_t scenario_id, Context context = Context::Background(),
       std::string graph = {})
      : ctx(std::move(context)),
        scope{.scenario_id = scenario_id, .chain = {scenario_id}},
        node(Node(node_json)),
        graph_text(graph.empty() ? GraphOf({node_json}) : std::move(graph)) {}

  Result<int> Run(const engine::TaskExecutor& e) const {
    engine::StepCall call{.ctx = ctx, .scope = scope, .node = node, .graph_text = graph_text, .runner = runner};
    return e.Execute(call);
  }

  Context ctx;
  engine::RunScope scope;
  api::BpmnNodeDto node;
  std::string graph_text;
  Runner runner;
};

}  // namespace zevu::workflow::steps::testing
