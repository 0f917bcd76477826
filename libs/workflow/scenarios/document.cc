/*
 * Gives the node ids of a process graph a new prefix and bounds an imported graph. Renaming goes
 * in passes: it gathers the ids in use, settles a new id for each one that moves, and only then
 * writes the new ids into nodes and references, so that every choice is made on the old texts. Two
 * visitors, one for node lists and one for references, serve these passes. The import check only
 * reads, and has its own walk because it needs each list's depth.
 */
#include "libs/workflow/scenarios/document.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/model/start_variables.h"

namespace zevu::workflow::scenarios {
namespace {

using api::BpmnEdgeDto;
using api::BpmnNodeDto;
using api::BpmnProcessDto;

// The result is a view into `s`, to be copied before the text behind it changes. A text of blanks
// alone gives an empty view, which the callers below take for no id.
std::string_view Trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Every node list of the graph (the top level and each node's children,
// at any depth), visited without recursion.
template <class Fn>
void ForEachNodeList(BpmnProcessDto* process, Fn&& fn) {
  // These pointers lead into the graph's own vectors: `fn` may change the texts of a node but must
  // not add or remove nodes while the walk goes on.
  std::vector<std::vector<BpmnNodeDto>*> lists;
  if (process->nodes) lists.push_back(&*process->nodes);
  while (!lists.empty()) {
    std::vector<BpmnNodeDto>* list = lists.back();
    lists.pop_back();
    fn(*list);
    for (BpmnNodeDto& n : *list) {
      if (n.children) lists.push_back(&*n.children);
    }
  }
}

// Calls fn on every text of the graph that names a node.
template <class Fn>
void ForEachReference(BpmnProcessDto* process, Fn&& fn) {
  auto opt = [&](std::optional<std::string>& s) {
    if (s) fn(*s);
  };
  auto edges = [&](std::optional<std::vector<BpmnEdgeDto>>& list) {
    if (!list) return;
    for (BpmnEdgeDto& e : *list) {
      opt(e.sourceRef);
      opt(e.targetRef);
    }
  };
  edges(process->edges);
  if (process->boundaryEvents) {
    for (api::BpmnBoundaryEventDto& b : *process->boundaryEvents) {
      opt(b.attachedRef);
      opt(b.targetRef);
    }
  }
  ForEachNodeList(process, [&](std::vector<BpmnNodeDto>& list) {
    for (BpmnNodeDto& n : list) {
      edges(n.edges);
      for (auto* refs : {&n.sourceRefs, &n.targetRefs}) {
        if (*refs) {
          for (std::string& r : **refs) fn(r);
        }
      }
      if (n.defaultFlow) {
        opt(n.defaultFlow->sourceRef);
        opt(n.defaultFlow->targetRef);
      }
    }
  });
}

std::string ReplaceFirst(std::string_view text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out += to;
  out += text.substr(at + from.size());
  return out;
}

}  // namespace

// The closing dash keeps one id from matching the start of another: "task-7-" is not found in
// "task-70-1".
std::string NodePrefix(std::int64_t scenario_id) { return "task-" + std::to_string(scenario_id) + "-"; }

void RenameNodeIDs(BpmnProcessDto* process, std::int64_t old_id, std::int64_t new_id) {
  if (process == nullptr || old_id == new_id) return;
  const std::string from = NodePrefix(old_id);
  const std::string to = NodePrefix(new_id);

  // The ids in use: every node id, and every reference to no node (both
  // trimmed). A renamed id must meet none of those that stay.
  std::unordered_set<std::string> node_ids;
  ForEachNodeList(process, [&](std::vector<BpmnNodeDto>& list) {
    for (BpmnNodeDto& n : list) {
      if (n.uuid && !Trimmed(*n.uuid).empty()) node_ids.emplace(Trimmed(*n.uuid));
    }
  });
  // Filled before any new id is chosen: a node renamed to such a text would turn a reference to
  // nothing into a reference to that node.
  std::unordered_set<std::string> taken;
  ForEachReference(process, [&](std::string& ref) {
    std::string r(Trimmed(ref));
    if (!r.empty() && !node_ids.contains(r)) taken.insert(std::move(r));
  });
  std::unordered_map<std::string, std::string> renamed;
  for (const std::string& id : node_ids) {
    if (id.find(from) == std::string::npos) taken.insert(id);
  }
  // In graph order, so that the suffixes a clash needs fall the same way
  // every time.
  ForEachNodeList(process, [&](std::vector<BpmnNodeDto>& list) {
    for (BpmnNodeDto& n : list) {
      if (!n.uuid) continue;
      std::string id(Trimmed(*n.uuid));
      // Nodes that share an id share its new one too, so the references to it still have a single
      // answer.
      if (id.empty() || id.find(from) == std::string::npos || renamed.contains(id)) continue;
      std::string base = ReplaceFirst(id, from, to);
      std::string candidate = base;
      // From 7 to 12 with task-7-3 and task-12-3 both in the graph, the base task-12-3 is taken
      // and the node gets task-12-3-1.
      for (int i = 1; taken.contains(candidate); ++i) candidate = base + "-" + std::to_string(i);
      taken.insert(candidate);
      renamed.emplace(std::move(id), std::move(candidate));
    }
  });
  if (renamed.empty()) return;
  // Each text is looked up once, by its old value, so a new id that equals another node's old id
  // is not renamed a second time. A text without an entry keeps its blanks; one with an entry
  // loses them.
  auto apply = [&](std::string& text) {
    auto it = renamed.find(std::string(Trimmed(text)));
    if (it != renamed.end()) text = it->second;
  };
  ForEachNodeList(process, [&](std::vector<BpmnNodeDto>& list) {
    for (BpmnNodeDto& n : list) {
      if (n.uuid) apply(*n.uuid);
    }
  });
  ForEachReference(process, apply);
}

Status CheckImport(const api::ScenarioImportDto& scenario, const ImportLimits& limits) {
  auto invalid = [](std::string what) {
    return Fail(Error("validation error: " + what, Error(api::kErrValidation)));
  };
  if (scenario.schema) {
    // Depth first, by an explicit stack: the graph is counted before it is
    // written out again.
    std::size_t nodes = 0;
    std::size_t edges = scenario.schema->edges ? scenario.schema->edges->size() : 0;
    std::vector<std::pair<const std::vector<BpmnNodeDto>*, int>> lists;
    if (scenario.schema->nodes) lists.emplace_back(&*scenario.schema->nodes, 1);
    while (!lists.empty()) {
      auto [list, depth] = lists.back();
      lists.pop_back();
      if (depth > limits.max_depth) return invalid("scenario graph nests sub-processes too deep");
      nodes += list->size();
      // Tested before the list is gone through, so the loop below never looks into more than
      // max_nodes nodes in all.
      if (nodes > limits.max_nodes) return invalid("scenario graph has too many nodes");
      for (const BpmnNodeDto& n : *list) {
        if (n.edges) edges += n.edges->size();
        if (n.children) lists.emplace_back(&*n.children, depth + 1);
      }
      if (edges > limits.max_edges) return invalid("scenario graph has too many edges");
    }
    auto text = json::Encode(*scenario.schema);
    if (!text) return invalid("invalid scenario graph");
    if (text->size() > limits.max_graph_bytes) return invalid("scenario graph too large");
  }
  // Reached without a graph as well: start variables that come alone are still checked.
  return api::ValidateStartVariables(scenario.startVariables);
}

}  // namespace zevu::workflow::scenarios
