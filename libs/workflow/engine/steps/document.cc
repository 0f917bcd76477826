/*
 * Finds one property of a graph node without turning it into a typed record, so the value keeps
 * its written form. The graph is opened one level at a time as raw JSON, and only the node list
 * and the uuids are decoded. Quoted() renders names for the error texts.
 */
#include "libs/workflow/engine/steps/document.h"

#include <cstdio>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"

namespace zevu::workflow::steps {

Result<std::optional<std::string>> NodePropertyRaw(std::string_view graph_text, std::string_view uuid,
                                                   std::string_view key, bool null_is_absent) {
  if (uuid.empty()) return Fail("node uuid is empty");
  ZEVU_ASSIGN_OR_RETURN(json::RawObject doc, json::RawObject::Parse(graph_text, "BpmnRaw"));
  std::vector<json::RawValue> nodes;
  // A graph without "nodes" leaves the list empty and ends in the not-found error.
  if (const std::string* raw_nodes = doc.Find("nodes")) ZEVU_RETURN_IF_ERROR(json::Decode(*raw_nodes, nodes));
  for (const json::RawValue& raw : nodes) {
    ZEVU_ASSIGN_OR_RETURN(json::RawObject node, json::RawObject::Parse(raw.text(), "BpmnRawNode"));
    const std::string* raw_uuid = node.Find("uuid");
    if (raw_uuid == nullptr || *raw_uuid == "null") continue;
    std::string id;
    ZEVU_RETURN_IF_ERROR(json::Decode(*raw_uuid, id));
    if (id != uuid) continue;
    const std::string* props = node.Find("properties");
    // Does not end the search: a later node with the same uuid may still have properties.
    if (props == nullptr || props->empty() || *props == "null") continue;
    ZEVU_ASSIGN_OR_RETURN(json::RawObject members, json::RawObject::Parse(*props));
    const std::string* value = members.Find(key);
    // Compares the raw text, so the JSON string "null", which keeps its quotes, is not taken for
    // null.
    if (value == nullptr || (null_is_absent && *value == "null")) return std::optional<std::string>();
    return std::optional<std::string>(*value);
  }
  return Fail("node " + Quoted(uuid) + " not found in BPMN");
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters;
  // UTF-8 text goes through unchanged. Byte 0x01 becomes \x01.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace zevu::workflow::steps
