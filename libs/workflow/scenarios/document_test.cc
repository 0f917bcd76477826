// Node ids moved with the graph to another scenario, and the bounds of an
// imported scenario.
#include <gtest/gtest.h>

#include <string>

#include "libs/common/json/codec.h"
#include "libs/common/model/start_variables.h"
#include "libs/workflow/scenarios/document.h"

namespace zevu::workflow::scenarios {
namespace {

// A text that does not decode is reported but does not stop the test; the graph is then returned
// as far as it was filled.
api::BpmnProcessDto Parse(const std::string& text) {
  api::BpmnProcessDto p;
  EXPECT_TRUE(json::Decode(text, p)) << text;
  return p;
}

// The outcome is compared as JSON text, so the wanted graphs below are written just as Encode
// writes them: the same key order, no blanks, and unset fields left out.
std::string Renamed(const std::string& text, std::int64_t from, std::int64_t to) {
  api::BpmnProcessDto p = Parse(text);
  RenameNodeIDs(&p, from, to);
  return *json::Encode(p);
}

TEST(RenameNodeIDs, MovesEveryNodeAndEveryReferenceTogether) {
  struct Case {
    const char* name;
    std::string graph, want;
  };
  // Every case moves from 7 to 12. "task-17-3" stays because "task-7-" does not occur in it. In
  // the suffix case task-12-3 is in use, so task-7-3 becomes task-12-3-1; the edge's source
  // follows it, while its target still names the untouched node.
  const Case cases[] = {
      {"a node and the edge to it",
       R"({"edges":[{"sourceRef":"task-7-1","targetRef":"task-7-3"}],"nodes":[{"uuid":"task-7-1"},{"uuid":"task-7-3"}]})",
       R"({"edges":[{"sourceRef":"task-12-1","targetRef":"task-12-3"}],"nodes":[{"uuid":"task-12-1"},{"uuid":"task-12-3"}]})"},
      {"another scenario's prefix stays",
       R"({"edges":[{"targetRef":"task-17-3"}],"nodes":[{"uuid":"task-17-3"}]})",
       R"({"edges":[{"targetRef":"task-17-3"}],"nodes":[{"uuid":"task-17-3"}]})"},
      {"only the first occurrence",
       R"({"edges":[{"targetRef":"a-task-7-b-task-7-c"}],"nodes":[{"uuid":"a-task-7-b-task-7-c"}]})",
       R"({"edges":[{"targetRef":"a-task-12-b-task-7-c"}],"nodes":[{"uuid":"a-task-12-b-task-7-c"}]})"},
      {"a reference to no node stays as written",
       R"({"edges":[{"sourceRef":"task-7-1","targetRef":"task-7-9"}],"nodes":[{"uuid":"task-7-1"}]})",
       R"({"edges":[{"sourceRef":"task-12-1","targetRef":"task-7-9"}],"nodes":[{"uuid":"task-12-1"}]})"},
      {"blanks around an id",
       R"({"edges":[{"sourceRef":" task-7-1"}],"nodes":[{"uuid":"task-7-1 "}]})",
       R"({"edges":[{"sourceRef":"task-12-1"}],"nodes":[{"uuid":"task-12-1"}]})"},
      {"a new id that meets one in use gets a suffix",
       R"({"edges":[{"sourceRef":"task-7-3","targetRef":"task-12-3"}],"nodes":[{"uuid":"task-7-3"},{"uuid":"task-12-3"}]})",
       R"({"edges":[{"sourceRef":"task-12-3-1","targetRef":"task-12-3"}],"nodes":[{"uuid":"task-12-3-1"},{"uuid":"task-12-3"}]})"},
      {"gateway defaults, the nodes' own lists and edges, children at every depth, boundary events",
       R"({"boundaryEvents":[{"attachedRef":"task-7-2","targetRef":"task-7-1"}],)"
       R"("nodes":[{"defaultFlow":{"sourceRef":"task-7-1","targetRef":"task-7-2"},"sourceRefs":["task-7-2"],)"
       R"("targetRefs":["task-7-2"],"uuid":"task-7-1"},)"
       R"({"children":[{"children":[{"uuid":"task-7-4"}],"edges":[{"sourceRef":"task-7-3","targetRef":"task-7-4"}],)"
       R"("uuid":"task-7-3"}],"edges":[{"sourceRef":"task-7-1","targetRef":"task-7-2"}],"uuid":"task-7-2"}]})",
       R"({"boundaryEvents":[{"attachedRef":"task-12-2","targetRef":"task-12-1"}],)"
       R"("nodes":[{"defaultFlow":{"sourceRef":"task-12-1","targetRef":"task-12-2"},"sourceRefs":["task-12-2"],)"
       R"("targetRefs":["task-12-2"],"uuid":"task-12-1"},)"
       R"({"children":[{"children":[{"uuid":"task-12-4"}],"edges":[{"sourceRef":"task-12-3","targetRef":"task-12-4"}],)"
       R"("uuid":"task-12-3"}],"edges":[{"sourceRef":"task-12-1","targetRef":"task-12-2"}],"uuid":"task-12-2"}]})"},
  };
  // The whole text is compared, so a field that should have stayed but changed fails the case too.
  for (const Case& c : cases) EXPECT_EQ(Renamed(c.graph, 7, 12), c.want) << c.name;

  std::string g = R"({"nodes":[{"uuid":"task-7-1"}]})";
  EXPECT_EQ(Renamed(g, 7, 7), g) << "equal ids";
  RenameNodeIDs(nullptr, 7, 12);  // no graph: nothing to do
}

TEST(CheckImport, BoundsTheGraphAndChecksTheStartVariables) {
  // Builds from the inside out: the leaf is wrapped depth - 1 times, so nested(4) puts it at depth
  // 4 and nested(1) is the leaf alone.
  auto nested = [](int depth) {
    api::BpmnNodeDto node;
    node.uuid = "leaf";
    for (int i = 1; i < depth; ++i) {
      api::BpmnNodeDto parent;
      parent.uuid = "n" + std::to_string(i);
      parent.children = std::vector<api::BpmnNodeDto>{std::move(node)};
      // `node` was moved from just above and gets a whole new value here before the next round
      // uses it.
      node = std::move(parent);
    }
    api::ScenarioImportDto s;
    s.schema.emplace().nodes = std::vector<api::BpmnNodeDto>{std::move(node)};
    return s;
  };
  // The nodes are left empty, without even an id, since the count goes by list size alone.
  auto flat = [](std::size_t nodes) {
    api::ScenarioImportDto s;
    s.schema.emplace().nodes = std::vector<api::BpmnNodeDto>(nodes);
    return s;
  };
  // Small enough to reach by hand, yet wide enough that each graph case meets one bound only:
  // twenty empty nodes encode to 71 bytes and four nested ones to 108, both under 200.
  ImportLimits small{.max_graph_bytes = 200, .max_nodes = 20, .max_edges = 3, .max_depth = 4};
  // Two edges on the graph and two in its only node make 4 against a bound of 3; neither pair
  // would pass it alone, so the case fails unless both are counted.
  api::ScenarioImportDto edges = flat(1);
  edges.schema->edges = std::vector<api::BpmnEdgeDto>(2);
  (*edges.schema->nodes)[0].edges = std::vector<api::BpmnEdgeDto>(2);
  // One node and no edges: only the 300 letters of the name take this graph over its 200 bytes.
  api::ScenarioImportDto wide = flat(1);
  (*wide.schema->nodes)[0].name = std::string(300, 'x');
  api::ScenarioImportDto vars;
  // This import has no graph, so its error can come only from the check of the start variables.
  ASSERT_TRUE(json::Decode(R"({"startVariables":[{"name":"token","type":"STRING","value":"x"}]})", vars));
  struct Case {
    const char* name;
    api::ScenarioImportDto scenario;
    std::string error;  // empty: passes
  };
  // The passing cases sit exactly on a bound (depth 4, 20 nodes) and their neighbours one past it,
  // which pins the limits as inclusive.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"sub-processes four deep", nested(4), ""},
      {"five deep", nested(5), "validation error: scenario graph nests sub-processes too deep"},
      {"20 nodes", flat(20), ""},
      {"21 nodes", flat(21), "validation error: scenario graph has too many nodes"},
      {"edges of the graph and of its nodes together", edges, "validation error: scenario graph has too many edges"},
      {"a long text", wide, "validation error: scenario graph too large"},
      {"a system variable", vars, "validation error: system variable \"token\" override is not allowed"},
  };
  for (const Case& c : cases) {
    Status st = CheckImport(c.scenario, small);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message();
    } else {
      // Stops the test here, because the lines below read an error that a passing status does not
      // have.
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.error) << c.name;
      // The text alone would not show that the error wraps kErrValidation, so that is checked on
      // its own.
      EXPECT_TRUE(st.error().Is(api::kErrValidation)) << c.name;
    }
  }
}

}  // namespace
}  // namespace zevu::workflow::scenarios
