/*
 * Turns short node and edge specs into the JSON text of a scenario graph. Graph cuts each spec
 * with Split and encodes the pieces with Quote.
 */
#include "libs/workflow/scenarios/testing/graph_text.h"

#include <string_view>

#include "libs/common/json/codec.h"
#include "libs/common/json/writer.h"

namespace zevu::workflow::engine::testing {
namespace {

std::string Quote(std::string_view s) {
  std::string out;
  json::Writer w(out);
  WriteValue(w, std::string(s));
  return out;
}

// The last part keeps any further separators: "t:TIMER:x:y" with max_parts 3 gives "t", "TIMER",
// "x:y". Empty input gives one empty part, so index 0 exists.
std::vector<std::string> Split(std::string_view s, char sep, int max_parts) {
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) + 1 < max_parts) {
    std::size_t at = s.find(sep);
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  out.emplace_back(s);
  return out;
}

}  // namespace

std::string Graph(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  std::string out = R"({"nodes":[)";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::vector<std::string> p = Split(nodes[i], ':', 3);
    if (i > 0) out += ",";
    out += R"({"uuid":)" + Quote(p[0]);
    if (p.size() > 1 && !p[1].empty()) out += R"(,"type":)" + Quote(p[1]);
    if (p.size() > 2) {
      // "default=" is 8 characters, so "default=c" yields "c". Another third part becomes a timer
      // duration, whatever the node's type.
      if (p[2].starts_with("default=")) {
        out += R"(,"defaultFlow":{"targetRef":)" + Quote(p[2].substr(8)) + "}";
      } else {
        out += R"(,"properties":{"type":"TIMER","duration":)" + Quote(p[2]) + "}";
      }
    }
    out += "}";
  }
  out += R"(],"edges":[)";
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The condition is cut off first, so it may contain '>' itself: "a>b?x>1" gives a, b and
    // "x>1".
    std::vector<std::string> cond = Split(edges[i], '?', 2);
    std::vector<std::string> ends = Split(cond[0], '>', 2);
    if (i > 0) out += ",";
    out += R"({"sourceRef":)" + Quote(ends[0]) + R"(,"targetRef":)" + Quote(ends.size() > 1 ? ends[1] : "");
    if (cond.size() > 1) out += R"(,"conditionExpression":)" + Quote(cond[1]);
    out += "}";
  }
  return out + "]}";
}

}  // namespace zevu::workflow::engine::testing
