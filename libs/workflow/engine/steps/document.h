// What the read steps take from the raw text of the graph a run walks: a
// key of one node's properties as it was written, with the keys the typed
// step records drop (a queue selector's broker and queue names, a message
// filter's bounds).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu::workflow::steps {

// The raw JSON text of `key` in the properties of the node `uuid`: the
// first of the graph's top-level "nodes" (nested nodes are not searched)
// whose "uuid" is `uuid` byte for byte and whose "properties" are there and
// not empty. None when that node's properties lack the key (or hold null
// under it, when `null_is_absent`). Fails with "node uuid is empty", the
// JSON reader's error for a graph or properties that do not read, and
// "node \"<uuid>\" not found in BPMN".
Result<std::optional<std::string>> NodePropertyRaw(std::string_view graph_text, std::string_view uuid,
                                                   std::string_view key, bool null_is_absent);

// `text` in double quotes, with quotes, backslashes and control characters
// escaped (Go's %q).
std::string Quoted(std::string_view text);

}  // namespace zevu::workflow::steps
