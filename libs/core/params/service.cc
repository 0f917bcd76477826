/*
 * Turns a list of parameters into JSON array text and back. A value stays raw JSON in both
 * directions, so a number or an object isn't decoded on the way; an empty value in memory matches
 * an absent "value" key in the text.
 */
#include "libs/core/params/service.h"

#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::core::params {
Result<std::string> EncodeUserParams(const std::vector<UserParam>& params) {
  std::string out = "[";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ",";
    json::RawObject obj;
    ZEVU_ASSIGN_OR_RETURN(std::string key, json::Encode(params[i].Key));
    obj.Set("key", std::move(key));
    if (!params[i].Value.empty()) {
      // A value that cannot be compacted fails the whole list, so no partial array comes out.
      ZEVU_ASSIGN_OR_RETURN(std::string value, json::Compact(params[i].Value));
      obj.Set("value", std::move(value));
    }
    out += obj.ToJson();
  }
  return out + "]";
}

Result<std::vector<UserParam>> DecodeUserParams(std::string_view text) {
  std::vector<json::RawValue> items;
  if (text.empty()) return std::vector<UserParam>{};
  ZEVU_RETURN_IF_ERROR(json::Decode(text, items));
  std::vector<UserParam> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    if (item.is_null_literal()) continue;
    ZEVU_ASSIGN_OR_RETURN(json::RawObject obj, json::RawObject::Parse(item.text()));
    UserParam p;
    // The found texts are raw JSON: a bare null counts as absent, while the string "null" still
    // has its quotes and is kept.
    if (const std::string* k = obj.Find("key"); k != nullptr && *k != "null") {
      ZEVU_RETURN_IF_ERROR(json::Decode(*k, p.Key));
    }
    if (const std::string* v = obj.Find("value"); v != nullptr && *v != "null") p.Value = *v;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace zevu::core::params
