// What the steps of a run share on both sides of the run variables:
// projecting SQL rows and JSON objects into variables under a step's
// binding rules, finding a value at a dot path, and writing run variables
// into a stored HTTP request before it is sent.
//
// Stateless (the sets that keep a warning from repeating belong to one
// call): safe from any thread. What cannot be bound is skipped, with a
// warning when a logger is given; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/log/log.h"
#include "libs/common/model/gen/DataBindingRuleDto.h"
#include "libs/common/model/gen/HttpRequestDto.h"
#include "libs/common/model/gen/JsonBindingRuleDto.h"
#include "libs/workflow/engine/placeholders.h"
#include "libs/workflow/vars/value.h"

namespace zevu::workflow::engine {

// One result row: column name (as the database reports it) to value.
using Row = vars::Object;

// One map per row, in row order (also when no rule binds anything): for
// each enabled rule whose column is in the row, the column's value under
// the rule's property name (its "propertyName", else the column name,
// through NormalizePropertyRef). Warnings: "binding: rule without
// columnName" and "binding: column not found" once a call, "binding: empty
// property key after normalize" each time.
std::vector<vars::Variables> ProjectRows(const log::Logger* logger, std::int64_t scenario_id, std::string_view node,
                                         const std::vector<api::DataBindingRuleDto>& rules,
                                         const std::vector<Row>& rows);

// One map per object, in input order: for each enabled rule whose
// "sourcePath" is found in the object, the value under the last segment
// of the path (or the rule's "propertyName"), through NormalizePropertyRef.
// Warnings: "json binding: rule without sourcePath" once a call, "json
// binding: path not found" once a path.
std::vector<vars::Variables> ProjectJSON(const log::Logger* logger, std::int64_t scenario_id, std::string_view node,
                                         const std::vector<api::JsonBindingRuleDto>& rules,
                                         const std::vector<vars::Value>& objects);

// The value at "a.b.c" (members of objects only; no list indexing), or
// none. A found value may be null.
std::optional<vars::Value> ValueAtDotPath(const vars::Value& root, std::string_view path);

// The text after the last "." of the trimmed path, trimmed ("a.b." -> "").
std::string LastDotSegment(std::string_view path);

// Writes the variables into the request's url, header values, query
// parameter values and, for a "RAW" body, its content (the body then holds
// only "type" and "content"). Nothing else is touched; nothing happens for
// no request or no variables. A substitution past its bound
// (kErrSubstitutionTooLarge) fails, the request then partly written.
Status ApplyPercentBracesToHTTPRequest(api::HttpRequestDto* request, const TextVariables* vars);

// The names of the map in ascending byte order.
std::vector<std::string> SortedMapKeys(const vars::Object* map);

}  // namespace zevu::workflow::engine
