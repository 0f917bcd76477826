/*
 * Answers each question by scanning the process's node and edge vectors anew, so nothing is cached
 * and a changed graph is seen at the next call. The lookups read only the edges held by the
 * process itself; a graph that keeps its edges inside its nodes has to go through
 * EnsureProcessLevelEdges first. Uuids are compared as trimmed views into the process's own
 * strings, and copied only when they go into a result.
 */
#include "libs/workflow/engine/graph.h"

#include <algorithm>

namespace zevu::workflow::engine {
namespace {

// Absent and empty lists count alike; callers dereference the optional only after this has said
// yes.
bool HasNodes(const BpmnProcessDto* p) { return p != nullptr && p->nodes && !p->nodes->empty(); }
bool HasEdges(const BpmnProcessDto* p) { return p != nullptr && p->edges && !p->edges->empty(); }

// Absent and blank texts both come out empty, so one empty() test covers them. The view points
// into the optional's string and lasts only while that string is unchanged.
std::string_view Ref(const std::optional<std::string>& s) { return s ? Trimmed(*s) : std::string_view(); }

}  // namespace

std::string_view Trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::size_t b = s.find_first_not_of(kSpace);
  // A text of white space alone has no first character to keep; substr with npos would throw.
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kSpace);
  // For " N2\t", b is 1 and e is 2, giving the two characters "N2".
  return s.substr(b, e - b + 1);
}

void EnsureProcessLevelEdges(BpmnProcessDto* process) {
  // The process's own edges win, so a second call changes nothing.
  if (!HasNodes(process) || HasEdges(process)) return;
  std::vector<BpmnEdgeDto> all;
  for (const BpmnNodeDto& n : *process->nodes) {
    if (n.edges) all.insert(all.end(), n.edges->begin(), n.edges->end());
  }
  // With no edge found, the member keeps its earlier state: absent stays absent.
  if (!all.empty()) process->edges = std::move(all);
}

std::unordered_map<std::string, std::size_t> NodeIndexByUUID(const BpmnProcessDto* process) {
  std::unordered_map<std::string, std::size_t> index;
  if (!HasNodes(process)) return index;
  const auto& nodes = *process->nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string_view u = Ref(nodes[i].uuid);
    // Assignment lets a later node overwrite an earlier one with the same uuid, whereas NodeByUUID
    // returns the first.
    if (!u.empty()) index[std::string(u)] = i;
  }
  return index;
}

std::vector<std::string> EntryNodeUUIDs(const BpmnProcessDto* process) {
  std::vector<std::string> out;
  auto index = NodeIndexByUUID(process);
  if (index.empty()) return out;
  // The keys are views into the edges' target strings, which stay unchanged during this call.
  std::unordered_map<std::string_view, int> incoming;
  if (HasEdges(process)) {
    for (const BpmnEdgeDto& e : *process->edges) {
      // Only an absent source skips the edge; a blank one still counts as incoming.
      if (!e.sourceRef) continue;
      std::string_view t = Ref(e.targetRef);
      if (!t.empty()) ++incoming[t];
    }
  }
  // The index has no order of its own, so positions are carried along and sorted to restore node
  // order.
  std::vector<std::pair<std::size_t, std::string>> entries;
  for (const auto& [uuid, pos] : index) {
    if (incoming.find(uuid) == incoming.end()) entries.emplace_back(pos, uuid);
  }
  std::sort(entries.begin(), entries.end());
  // A lone entry is returned whatever its type. With repeated uuids, the type looked at is that of
  // the last such node.
  if (entries.size() >= 2) {
    std::vector<std::string> scripts;
    for (const auto& [pos, uuid] : entries) {
      const BpmnNodeDto& n = (*process->nodes)[pos];
      if (n.type && *n.type == api::BpmnNodeType::kScript) scripts.push_back(uuid);
    }
    if (!scripts.empty()) return scripts;
  }
  for (auto& [pos, uuid] : entries) out.push_back(std::move(uuid));
  return out;
}

std::vector<std::string> OutgoingTargets(const BpmnProcessDto* process, std::string_view uuid) {
  std::vector<std::string> out;
  std::string_view id = Trimmed(uuid);
  if (id.empty() || !HasEdges(process)) return out;
  for (const BpmnEdgeDto& e : *process->edges) {
    if (!e.sourceRef || !e.targetRef || Ref(e.sourceRef) != id) continue;
    std::string_view t = Ref(e.targetRef);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// Picks the same edges in the same order as OutgoingTargets, so positions in both results
// correspond.
std::vector<OutgoingEdge> OutgoingEdges(const BpmnProcessDto* process, std::string_view uuid) {
  std::vector<OutgoingEdge> out;
  std::string_view id = Trimmed(uuid);
  if (id.empty() || !HasEdges(process)) return out;
  for (const BpmnEdgeDto& e : *process->edges) {
    if (!e.sourceRef || !e.targetRef || Ref(e.sourceRef) != id) continue;
    std::string_view t = Ref(e.targetRef);
    if (!t.empty()) out.push_back(OutgoingEdge{std::string(t), e.conditionExpression});
  }
  return out;
}

std::vector<std::string> IncomingSources(const BpmnProcessDto* process, std::string_view uuid) {
  std::vector<std::string> out;
  std::string_view id = Trimmed(uuid);
  if (id.empty() || !HasEdges(process)) return out;
  for (const BpmnEdgeDto& e : *process->edges) {
    if (!e.sourceRef || !e.targetRef || Ref(e.targetRef) != id) continue;
    std::string_view s = Ref(e.sourceRef);
    if (!s.empty()) out.emplace_back(s);
  }
  // Fewer than two sources need no ordering, which saves building the index.
  if (out.size() >= 2) {
    auto index = NodeIndexByUUID(process);
    auto pos = [&](const std::string& u) {
      auto it = index.find(u);
      // A source that is no node ties with the node at position 0, and the uuid bytes then decide.
      return it == index.end() ? std::size_t{0} : it->second;
    };
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
      std::size_t pa = pos(a);
      std::size_t pb = pos(b);
      return pa != pb ? pa < pb : a < b;
    });
  }
  return out;
}

// The result points into the process's node vector, so changing that vector can leave it dangling.
const BpmnNodeDto* NodeByUUID(const BpmnProcessDto* process, std::string_view uuid) {
  std::string_view id = Trimmed(uuid);
  if (id.empty() || !HasNodes(process)) return nullptr;
  for (const BpmnNodeDto& n : *process->nodes) {
    if (Ref(n.uuid) == id) return &n;
  }
  return nullptr;
}

// Neither the node's type nor whether the target names an existing node is checked here.
std::optional<std::string> GatewayDefaultTarget(const BpmnNodeDto* node) {
  if (node == nullptr || !node->defaultFlow || !node->defaultFlow->targetRef) return std::nullopt;
  std::string_view t = Trimmed(*node->defaultFlow->targetRef);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool IsGatewayNode(const BpmnNodeDto* node) {
  if (node == nullptr || !node->type) return false;
  const api::BpmnNodeType& t = *node->type;
  return t == api::BpmnNodeType::kParallelGateway || t == api::BpmnNodeType::kExclusiveGateway ||
         t == api::BpmnNodeType::kInclusiveGateway;
}

}  // namespace zevu::workflow::engine
