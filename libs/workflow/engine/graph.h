// Questions the graph walk asks about a scenario's process graph: where a
// run starts, what follows and precedes a node, which node has a uuid.
//
// Pure functions of the graph they are given (only EnsureProcessLevelEdges
// changes it): safe from any number of threads at once. Every uuid,
// "sourceRef" and "targetRef" is compared after trimming white space,
// exactly and with case; an empty text never matches. A missing process, a
// process without nodes or edges, or an empty uuid gives an empty answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libs/common/model/gen/BpmnProcessDto.h"

namespace zevu::workflow::engine {

using api::BpmnEdgeDto;
using api::BpmnNodeDto;
using api::BpmnProcessDto;

// One outgoing edge of a node as the gateway decisions see it.
struct OutgoingEdge {
  std::string target_uuid;                          // the trimmed "targetRef"
  std::optional<std::string> condition_expression;  // as written
  friend bool operator==(const OutgoingEdge&, const OutgoingEdge&) = default;
};

// When the process has nodes and no edges of its own, the "edges" of its
// top-level nodes, node after node, become the process's edges. Children
// of sub-process nodes are not visited.
void EnsureProcessLevelEdges(BpmnProcessDto* process);

// Trimmed uuid -> position among the process's nodes (the last of
// repeated uuids).
std::unordered_map<std::string, std::size_t> NodeIndexByUUID(const BpmnProcessDto* process);

// The nodes without an incoming edge (an edge counts when its "sourceRef"
// is present, whether or not it names a node), in node order; of two or
// more such nodes, only the "SCRIPT" ones when there is any.
std::vector<std::string> EntryNodeUUIDs(const BpmnProcessDto* process);

// Targets of the node's outgoing edges, in edge order, repeats kept.
std::vector<std::string> OutgoingTargets(const BpmnProcessDto* process, std::string_view uuid);
std::vector<OutgoingEdge> OutgoingEdges(const BpmnProcessDto* process, std::string_view uuid);
// Sources of the node's incoming edges, by ascending node index of the
// source (0 for a source that is no node), then by uuid bytes.
std::vector<std::string> IncomingSources(const BpmnProcessDto* process, std::string_view uuid);

// The first node whose trimmed uuid is the trimmed `uuid`, or null.
const BpmnNodeDto* NodeByUUID(const BpmnProcessDto* process, std::string_view uuid);

// The trimmed "targetRef" of the node's "defaultFlow", or none.
std::optional<std::string> GatewayDefaultTarget(const BpmnNodeDto* node);

// True for "PARALLEL_GATEWAY", "EXCLUSIVE_GATEWAY" and "INCLUSIVE_GATEWAY".
bool IsGatewayNode(const BpmnNodeDto* node);

// `s` without the ASCII white space at its ends.
std::string_view Trimmed(std::string_view s);

}  // namespace zevu::workflow::engine
