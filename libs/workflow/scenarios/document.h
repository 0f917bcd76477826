// The scenario document (a scenario's process graph) as scenario
// management carries it over from one scenario to another, and the bounds
// an imported document must keep.
//
// Node ids of a scenario's graph begin with the scenario's prefix
// "task-<id>-". A copy or an import gives the graph to a scenario of
// another id, so its node ids move to the new prefix, and every place that
// names a node moves with them: the edges of the graph and those kept
// inside nodes, the nodes' own source and target lists, gateway default
// flows, boundary events, and the children of sub-process nodes at every
// depth. The renamed graph is whole: each reference still names the node
// it named before.
//
//   RenameNodeIDs(&process, 7, 12);   // task-7-3 -> task-12-3, references alike
//
// Pure functions of what they are given; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/common/base/error.h"
#include "libs/common/model/gen/BpmnProcessDto.h"
#include "libs/common/model/gen/ScenarioImportDto.h"

namespace zevu::workflow::scenarios {

// "task-<id>-".
std::string NodePrefix(std::int64_t scenario_id);

// Moves the graph's node ids from the prefix of `old_id` to that of
// `new_id`: in each node id (trimmed) the first occurrence of the old
// prefix becomes the new one; an id without it stays. A reference (trimmed)
// that names a node takes that node's new id; one that names no node stays
// as written. Should a new id meet an id already in the graph (a node or a
// reference that stays), "-1", "-2", ... is appended until it is free, so
// that no two nodes come to share an id. Nothing changes for a null graph
// or equal ids.
void RenameNodeIDs(api::BpmnProcessDto* process, std::int64_t old_id, std::int64_t new_id);

// What an imported scenario may hold at most.
struct ImportLimits {
  // The graph's JSON text.
  std::size_t max_graph_bytes = 16u << 20;
  // Nodes at every depth, and edges at every depth.
  std::size_t max_nodes = 10000;
  std::size_t max_edges = 50000;
  // Sub-process nodes inside one another (a top-level node is at depth 1).
  int max_depth = 32;
};

// Checks the scenario of an import before anything of it is stored: its
// graph within `limits`, its start variables as every save checks them.
// Failures wrap api::kErrValidation ("validation error: scenario graph
// too large", "... has too many nodes", "... has too many edges", "...
// nests sub-processes too deep"; the start variables' own texts).
Status CheckImport(const api::ScenarioImportDto& scenario, const ImportLimits& limits = {});

}  // namespace zevu::workflow::scenarios
