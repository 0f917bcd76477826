/*
 * Decodes small process graphs from JSON and checks the graph functions against them: a table for
 * the entry nodes, one shared graph for neighbours and lookups, and three graphs for moving edges
 * up to the process. Results are compared as whole vectors where order and repeats matter.
 */
#include "libs/workflow/engine/graph.h"

#include <gtest/gtest.h>

#include "libs/common/json/codec.h"
#include "libs/common/json/reader.h"

namespace zevu::workflow::engine {
namespace {

using Uuids = std::vector<std::string>;

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function. A
// failed decode marks the test as failed, yet the caller still goes on with whatever p holds.
BpmnProcessDto GraphOf(std::string_view json) {
  BpmnProcessDto p;
  Status r = json::Decode(json, p);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return p;
}

TEST(GraphTest, EntryNodes) {
  struct Case {
    const char* name;
    const char* process;
    Uuids want;
  };
  // In the second row N1 and N4 both lack an incoming edge, so the type filter applies and leaves
  // N4. A row with a single start never reaches that filter.
  const Case cases[] = {
      {"chain",
       R"({"nodes":[{"uuid":"N1"},{"uuid":"N2"},{"uuid":"N3"}],
                    "edges":[{"sourceRef":"N1","targetRef":"N2"},{"sourceRef":"N2","targetRef":"N3"}]})",
       {"N1"}},
      {"a script start wins",
       R"({"nodes":[{"uuid":"N1"},{"uuid":"N2"},{"uuid":"N4","type":"SCRIPT"}],
                    "edges":[{"sourceRef":"N1","targetRef":"N2"}]})",
       {"N4"}},
      {"two plain starts in node order",
       R"({"nodes":[{"uuid":"N4","type":"REST"},{"uuid":"N1"},{"uuid":"N2"}],
                    "edges":[{"sourceRef":"N1","targetRef":"N2"}]})",
       {"N4", "N1"}},
      {"a single script start is no filter", R"({"nodes":[{"uuid":"N1","type":"SCRIPT"}]})", {"N1"}},
      {"a cycle has none",
       R"({"nodes":[{"uuid":"A"},{"uuid":"B"}],
                    "edges":[{"sourceRef":"A","targetRef":"B"},{"sourceRef":"B","targetRef":"A"}]})",
       {}},
      {"a source that is no node still counts",
       R"({"nodes":[{"uuid":"A"},{"uuid":"B"}],
                    "edges":[{"sourceRef":"ghost","targetRef":"B"}]})",
       {"A"}},
      {"an edge without source does not",
       R"({"nodes":[{"uuid":"A"},{"uuid":"B"}],
                    "edges":[{"targetRef":"B"}]})",
       {"A", "B"}},
      {"blanks around a target",
       R"({"nodes":[{"uuid":"N1"},{"uuid":" N2 "}],
                    "edges":[{"sourceRef":"N1","targetRef":"  N2\t"}]})",
       {"N1"}},
      {"a START node is not special",
       R"({"nodes":[{"uuid":"S","type":"START"},{"uuid":"A"}],
                    "edges":[{"sourceRef":"A","targetRef":"S"}]})",
       {"A"}},
      {"no nodes", R"({"edges":[{"sourceRef":"A","targetRef":"B"}]})", {}},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    BpmnProcessDto p = GraphOf(c.process);
    EXPECT_EQ(EntryNodeUUIDs(&p), c.want);
  }
  EXPECT_TRUE(EntryNodeUUIDs(nullptr).empty());
}

TEST(GraphTest, NeighboursAndLookups) {
  // Node positions are G 0, A 1, B 2, C 3 and A again 4. For J, the sources zz, B, C and A
  // therefore rank 0, 2, 3 and 4, although the edges list them as C, zz, B, A.
  BpmnProcessDto p = GraphOf(R"({
    "nodes":[{"uuid":"G","type":"PARALLEL_GATEWAY","defaultFlow":{"sourceRef":"x","targetRef":" B "}},
             {"uuid":"A"},{"uuid":"B"},{"uuid":"C"},{"uuid":"A"}],
    "edges":[{"sourceRef":"G","targetRef":"B","conditionExpression":"x > 1"},
             {"sourceRef":" G","targetRef":"C"},
             {"sourceRef":"G","targetRef":"B"},
             {"sourceRef":"G"},
             {"sourceRef":"C","targetRef":"J"},{"sourceRef":"zz","targetRef":"J"},{"sourceRef":"B","targetRef":"J"},
             {"sourceRef":"A","targetRef":"J"}]})");
  // The second edge's source " G" matches after trimming, and the fourth edge drops out because it
  // has no target.
  EXPECT_EQ(OutgoingTargets(&p, "G"), (Uuids{"B", "C", "B"}));  // repeats stay, half edges do not count
  std::vector<OutgoingEdge> out = OutgoingEdges(&p, " G ");
  // Stops the test here on a wrong size, because the next lines index into the vector.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].condition_expression, std::optional<std::string>("x > 1"));
  EXPECT_FALSE(out[1].condition_expression.has_value());
  // Sources by node index (a repeated uuid keeps its last index, a source
  // that is no node counts as 0), then by uuid.
  EXPECT_EQ(IncomingSources(&p, "J"), (Uuids{"zz", "B", "C", "A"}));
  // Compares addresses, so an equal node at another position would not pass.
  EXPECT_EQ(NodeByUUID(&p, "A"), &(*p.nodes)[1]);  // the first of repeated uuids
  EXPECT_EQ(NodeByUUID(&p, ""), nullptr);
  // The same uuid gives position 4 here and position 1 above: the index keeps the last node, the
  // lookup the first.
  EXPECT_EQ(NodeIndexByUUID(&p).at("A"), 4u);
  // The target " B " comes back trimmed; the flow's own source "x" plays no part.
  EXPECT_EQ(GatewayDefaultTarget(&(*p.nodes)[0]), std::optional<std::string>("B"));
  EXPECT_FALSE(GatewayDefaultTarget(&(*p.nodes)[1]).has_value());
  EXPECT_FALSE(GatewayDefaultTarget(nullptr).has_value());
  EXPECT_TRUE(IsGatewayNode(&(*p.nodes)[0]));
  // This node has no type at all, which counts as not being a gateway.
  EXPECT_FALSE(IsGatewayNode(&(*p.nodes)[1]));
  EXPECT_TRUE(OutgoingTargets(&p, "  ").empty());
}

TEST(GraphTest, ProcessLevelEdgesComeFromTheNodesWhenMissing) {
  // A gives one edge and SP two, three in all. SP's second edge names child nodes but sits in SP's
  // own list, so it counts; the equal edge inside c1 does not.
  BpmnProcessDto p = GraphOf(R"({"nodes":[
      {"uuid":"A","edges":[{"sourceRef":"A","targetRef":"B"}]},
      {"uuid":"SP","type":"SUB_PROCESS","children":[{"uuid":"c1","edges":[{"sourceRef":"c1","targetRef":"c2"}]}],
       "edges":[{"sourceRef":"B","targetRef":"SP"},{"sourceRef":"c1","targetRef":"c2"}]},
      {"uuid":"B"}]})");
  EnsureProcessLevelEdges(&p);
  // Has to hold before the optional is dereferenced below.
  ASSERT_TRUE(p.edges.has_value());
  ASSERT_EQ(p.edges->size(), 3u);  // the nodes' own lists in order; children are not visited
  EXPECT_EQ((*p.edges)[0].targetRef, std::optional<std::string>("B"));
  EXPECT_EQ((*p.edges)[2].targetRef, std::optional<std::string>("c2"));

  BpmnProcessDto own = GraphOf(R"({"nodes":[{"uuid":"A","edges":[{"sourceRef":"A","targetRef":"B"}]}],
                                   "edges":[{"sourceRef":"X","targetRef":"Y"}]})");
  EnsureProcessLevelEdges(&own);
  // One edge, not two: the node's edge is not added to a list the process already has.
  EXPECT_EQ(own.edges->size(), 1u);

  BpmnProcessDto bare = GraphOf(R"({"nodes":[{"uuid":"A"}]})");
  EnsureProcessLevelEdges(&bare);
  // The list stays absent rather than becoming an empty one.
  EXPECT_FALSE(bare.edges.has_value());
  // Passes by returning without touching the null pointer.
  EnsureProcessLevelEdges(nullptr);
}

}  // namespace
}  // namespace zevu::workflow::engine
