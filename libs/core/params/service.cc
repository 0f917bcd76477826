#include "libs/core/params/service.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>
#include <utility>

#include "libs/common/json/codec.h"
#include "libs/common/json/raw.h"
#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::core::params {
namespace {

std::string Folded(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

struct StoredParam {
  std::string key;
  json::RawValue value;
};

}  // namespace

Result<std::string> EncodeUserParams(const std::vector<UserParam>& params) {
  std::string out = "[";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ",";
    json::RawObject obj;
    ZEVU_ASSIGN_OR_RETURN(std::string key, json::Encode(params[i].Key));
    obj.Set("key", std::move(key));
    if (!params[i].Value.empty()) {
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
    if (const std::string* k = obj.Find("key"); k != nullptr && *k != "null") {
      ZEVU_RETURN_IF_ERROR(json::Decode(*k, p.Key));
    }
    if (const std::string* v = obj.Find("value"); v != nullptr && *v != "null") p.Value = *v;
    out.push_back(std::move(p));
  }
  return out;
}

StoredUserParameters::StoredUserParameters(store::repository::UserParametersRepository repo,
                                           std::shared_ptr<const CurrentUser> users)
    : repo_(std::move(repo)), users_(std::move(users)) {}

Result<std::vector<UserParam>> StoredUserParameters::GetUserParameters(const Context& ctx) const {
  ZEVU_ASSIGN_OR_RETURN(int64_t user_id, users_->CurrentUserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, user_id));
  if (!row) return std::vector<UserParam>{};
  auto list = DecodeUserParams(row->Parameters);
  if (!list) return Fail(Wrap("failed to read user parameters", list.error()));
  return list;
}

Result<std::vector<UserParam>> StoredUserParameters::SetUserParameters(const Context& ctx,
                                                                       std::vector<UserParam> params) const {
  std::set<std::string> seen;
  for (const auto& p : params) {
    if (!seen.insert(Folded(p.Key)).second)
      return Fail(Error("duplicate parameter key: " + p.Key, Error(kErrDuplicateParameterKey)));
  }
  ZEVU_ASSIGN_OR_RETURN(int64_t user_id, users_->CurrentUserID(ctx));
  ZEVU_ASSIGN_OR_RETURN(std::string text, EncodeUserParams(params));
  ZEVU_ASSIGN_OR_RETURN(auto row, repo_.FindByUserID(ctx, user_id));
  store::repository::UserParametersEntity entity{.ID = row ? row->ID : 0, .UserID = user_id, .Parameters = text};
  if (auto st = repo_.Save(ctx, entity); !st) return Fail(Wrap("failed to save user parameters", st.error()));
  return params;
}

}  // namespace zevu::core::params
