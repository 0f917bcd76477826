// Exchange documents as text: reading JSON or YAML into a tree, and writing
// a tree as the download the user saves.
//
// Reading is bounded: nesting deeper than kMaxDepth and documents that
// expand past kMaxNodes values (YAML aliases repeat what they name) are
// refused, so a small hostile file cannot exhaust the backend.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/requests/exchange/jsonutil.h"

namespace zevu::requests::exchange {

inline constexpr size_t kMaxDepth = 200;
inline constexpr size_t kMaxNodes = 1'000'000;

// JSON when the text starts with "{" or "[", YAML otherwise (plain YAML
// scalars read as null, booleans and numbers where YAML 1.2's core schema
// says so; quoted ones stay text).
Result<Doc> ReadDocument(std::string_view text);

// Two spaces per level, no line end at the end; "<", ">", "&", U+2028 and
// U+2029 written as escapes, invalid UTF-8 as U+FFFD.
std::string WriteJSON(const Doc& doc);
// Block style, four spaces per level, one line end at the end; texts that
// would read back as another kind of value are quoted.
Result<std::string> WriteYAML(const Doc& doc);

}  // namespace zevu::requests::exchange
