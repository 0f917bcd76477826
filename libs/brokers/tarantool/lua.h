// The small functions every Tarantool operation shares on both sides of a
// Lua chunk: values chosen by the user written into a chunk as Lua
// literals (so a name or a key can never become code), and the loosely
// typed values a server answers read as counts, texts, maps and JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "libs/brokers/tarantool/msgpack.h"
#include "libs/common/json/types.h"

namespace zevu::tarantool {

// A double-quoted Lua string literal of `text`: backslashes doubled, then
// double quotes escaped. A text holding a line break gives a literal the
// server refuses to compile.
std::string QuoteLuaString(std::string_view text);
// The same two replacements without the quotes, for a JSON text placed
// between double quotes in a chunk.
std::string EscapeLuaJSON(std::string_view text);
// A Lua expression of a JSON value: nil, a quoted text, true/false, a
// number in its plain text form, a table constructor for lists and objects.
std::string ValueToLua(const json::Any& value);
// A Lua table constructor {["key"] = value, ...}; "{}" for none.
std::string MapToLuaTable(const std::map<std::string, json::Any>& map);

// The answer value as JSON: every map with text keys (other keys in their
// plain text form), integers as numbers, binary data as text.
json::Any ToJsonSafe(const msgpack::Value& value);
// A map's entries by text key (other keys in their plain text form), or
// nothing for a value that is no map.
using TextMap = std::map<std::string, const msgpack::Value*>;
std::optional<TextMap> CastToMap(const msgpack::Value& value);
// A count, id or time: integers as they are, floating values truncated
// toward zero, the decimal integer at the start of a text; 0 otherwise.
int64_t SafeLong(const msgpack::Value& value);
int64_t SafeLong(const json::Any& value);

// The plain text form: integers in decimal, texts unchanged, true/false,
// numbers in their shortest form (exponent form below 1e-4 and from 1e6 on:
// 1e+06, 1.234567e+06), "<nil>" for null, lists as "[a b]", maps as
// "map[k:v ...]" in ascending key order.
std::string PlainText(const msgpack::Value& value);
std::string PlainText(const json::Any& value);
std::string FormatNumber(double d);

}  // namespace zevu::tarantool
