/*
 * Turns SQL rows and JSON objects into variable maps, and puts variable values into an HTTP
 * request. ProjectRows and ProjectJSON run the rules over every input, skip a rule that cannot
 * bind, and push one map per input, so out[i] belongs to input i. ProjectJSON reads values through
 * ValueAtDotPath and takes its default name from LastDotSegment. ApplyPercentBracesToHTTPRequest
 * works the other way round, editing the request in place field by field.
 */
#include "libs/workflow/engine/projection.h"

#include <set>

#include "libs/common/model/gen/RawHttpBody.h"
#include "libs/workflow/engine/graph.h"

namespace zevu::workflow::engine {
namespace {

// Joins the names with single spaces for a log field: {"id", "name"} gives "[id name]", and an
// empty list gives "[]".
std::string ListText(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ' ';
    out += names[i];
  }
  return out + "]";
}

}  // namespace

std::vector<vars::Variables> ProjectRows(const log::Logger* logger, std::int64_t scenario_id, std::string_view node,
                                         const std::vector<api::DataBindingRuleDto>& rules,
                                         const std::vector<Row>& rows) {
  std::vector<vars::Variables> out;
  out.reserve(rows.size());
  // These two live outside the row loop, so a bad rule is reported once per call and not once per
  // row.
  bool warned_no_column = false;
  std::set<std::string, std::less<>> missed;
  for (const Row& row : rows) {
    vars::Variables m;
    for (const api::DataBindingRuleDto& rule : rules) {
      // Checked before `enabled`, so a disabled rule without a columnName still triggers the
      // warning.
      if (!rule.columnName) {
        if (logger != nullptr && !warned_no_column) {
          warned_no_column = true;
          logger->Warn("binding: rule without columnName", {log::F("scenarioId", scenario_id), log::F("node", node)});
        }
        continue;
      }
      std::string column(Trimmed(*rule.columnName));
      // A blank columnName is skipped silently, unlike an absent one.
      if (column.empty()) continue;
      if (rule.enabled && !*rule.enabled) continue;
      // The lookup uses the exact trimmed name, so "ID" does not match a column called "id".
      auto it = row.find(column);
      if (it == row.end()) {
        // insert().second is true only the first time a column is missed, so there is one warning
        // per distinct column. The columns listed are those of the first row that lacked it.
        if (logger != nullptr && missed.insert(column).second) {
          logger->Warn("binding: column not found",
                       {log::F("scenarioId", scenario_id), log::F("node", node), log::F("column", column),
                        log::F("resultColumns", ListText(SortedMapKeys(&row)))});
        }
        continue;
      }
      std::string target = column;
      // A blank propertyName counts as absent and leaves the column name as the target.
      if (rule.propertyName && !Trimmed(*rule.propertyName).empty()) target = std::string(Trimmed(*rule.propertyName));
      target = NormalizePropertyRef(target);
      // Tested after normalizing, because a propertyName such as "%{ }" is not blank yet
      // normalizes to an empty key.
      if (target.empty()) {
        if (logger != nullptr) {
          logger->Warn("binding: empty property key after normalize",
                       {log::F("scenarioId", scenario_id), log::F("node", node), log::F("column", column)});
        }
        continue;
      }
      // When two rules reach the same target, the later one in `rules` wins. The rows are const,
      // so the value is copied.
      m.insert_or_assign(std::move(target), it->second);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<vars::Variables> ProjectJSON(const log::Logger* logger, std::int64_t scenario_id, std::string_view node,
                                         const std::vector<api::JsonBindingRuleDto>& rules,
                                         const std::vector<vars::Value>& objects) {
  std::vector<vars::Variables> out;
  out.reserve(objects.size());
  bool warned_no_path = false;
  std::set<std::string, std::less<>> missed;
  for (const vars::Value& obj : objects) {
    vars::Variables m;
    for (const api::JsonBindingRuleDto& rule : rules) {
      // Here `enabled` comes first, so a disabled rule never warns about its path.
      if (rule.enabled && !*rule.enabled) continue;
      std::string path = rule.sourcePath ? std::string(Trimmed(*rule.sourcePath)) : std::string();
      if (path.empty()) {
        if (logger != nullptr && !warned_no_path) {
          warned_no_path = true;
          logger->Warn("json binding: rule without sourcePath",
                       {log::F("scenarioId", scenario_id), log::F("node", node)});
        }
        continue;
      }
      std::optional<vars::Value> found = ValueAtDotPath(obj, path);
      if (!found) {
        if (logger != nullptr && missed.insert(path).second) {
          logger->Warn("json binding: path not found",
                       {log::F("scenarioId", scenario_id), log::F("node", node), log::F("sourcePath", path)});
        }
        continue;
      }
      // A path that was found has no empty segment, so the last segment is a non-empty default:
      // "order.id" gives "id".
      std::string target = LastDotSegment(path);
      if (rule.propertyName && !Trimmed(*rule.propertyName).empty()) target = std::string(Trimmed(*rule.propertyName));
      target = NormalizePropertyRef(target);
      if (target.empty()) continue;
      m.insert_or_assign(std::move(target), std::move(*found));
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Walks down by pointer and copies only the value it ends on. For "a.b" the first pass finds "a"
// and leaves "b"; the second finds no dot and returns that member. An empty segment, as in "a..b"
// or "a.", gives none, and so does stepping into a list, scalar or null.
std::optional<vars::Value> ValueAtDotPath(const vars::Value& root, std::string_view path) {
  std::string_view p = Trimmed(path);
  if (p.empty()) return std::nullopt;
  const vars::Value* cur = &root;
  while (true) {
    std::size_t dot = p.find('.');
    // With no dot left, substr(0, npos) takes the whole remainder as the last segment.
    std::string_view seg = Trimmed(p.substr(0, dot));
    if (seg.empty() || cur->kind() != vars::Value::Kind::kObject) return std::nullopt;
    cur = cur->Find(seg);
    if (cur == nullptr) return std::nullopt;
    if (dot == std::string_view::npos) return *cur;
    p = p.substr(dot + 1);
  }
}

std::string LastDotSegment(std::string_view path) {
  std::string_view p = Trimmed(path);
  std::size_t dot = p.rfind('.');
  if (dot == std::string_view::npos) return std::string(p);
  return std::string(Trimmed(p.substr(dot + 1)));
}

// Fields are written in order: url, header values, parameter values, body. An error on a later
// field therefore leaves the earlier ones already replaced.
Status ApplyPercentBracesToHTTPRequest(api::HttpRequestDto* request, const TextVariables* vars) {
  if (request == nullptr || vars == nullptr || vars->empty()) return {};
  if (request->url) {
    ZEVU_ASSIGN_OR_RETURN(request->url, ReplacePercentBraces(*request->url, vars));
  }
  if (request->headers) {
    for (api::HttpHeader& h : *request->headers) {
      if (h.value) {
        ZEVU_ASSIGN_OR_RETURN(h.value, ReplacePercentBraces(*h.value, vars));
      }
    }
  }
  if (request->httpParams) {
    for (api::HttpParam& p : *request->httpParams) {
      if (p.value) {
        ZEVU_ASSIGN_OR_RETURN(p.value, ReplacePercentBraces(*p.value, vars));
      }
    }
  }
  if (request->body && request->body->type == api::HttpBodyType("RAW")) {
    Result<api::RawHttpBody> raw = request->body->AsRawHttpBody();
    // A RAW body without content has nothing to substitute, so it stays as it is and the call
    // succeeds.
    if (!raw || !raw->content) return {};
    api::RawHttpBody fresh;
    fresh.type = api::HttpBodyType("RAW");
    ZEVU_ASSIGN_OR_RETURN(fresh.content, ReplacePercentBraces(*raw->content, vars));
    api::HttpBody body;
    if (body.FromRawHttpBody(fresh)) request->body = std::move(body);
  }
  return {};
}

// Nothing is sorted here: the order is the one in which vars::Object iterates. A null map gives an
// empty list.
std::vector<std::string> SortedMapKeys(const vars::Object* map) {
  std::vector<std::string> out;
  if (map == nullptr) return out;
  out.reserve(map->size());
  for (const auto& [k, v] : *map) out.push_back(k);
  return out;
}

}  // namespace zevu::workflow::engine
