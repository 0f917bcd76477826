/*
 * Splits a union's JSON object into sorted raw members, merges separately encoded own fields over
 * them, and reads the discriminator text. The templates in union.h call ObjectView::Parse first,
 * then use Find when reading own fields or WriteMerged when writing. Both depend on the ascending,
 * duplicate-free order that Parse leaves behind.
 */
#include "libs/common/json/union.h"

#include <algorithm>

namespace zevu::json::union_internal {

// Members are views into `text`, so the caller must keep that buffer alive and unmoved while the
// view is in use.
Status ObjectView::Parse(std::string_view text, bool valid) {
  members_.clear();
  keys_.clear();
  Reader r(text);
  if (valid) {
    r.StartValid();
  } else {
    ZEVU_RETURN_IF_ERROR(r.Start());
  }
  const Kind k = r.Peek();
  if (k == Kind::kNull) return {};
  if (k != Kind::kObject) {
    // Mismatch records the type error and Finish hands it back.
    r.Mismatch("map[string]json.RawMessage");
    return r.Finish();
  }
  ZEVU_RETURN_IF_ERROR(r.ReadObject("", [&](std::string_view key) -> Status {
    // a key decoded into the reader's scratch space needs storage of its own
    if (key.data() < text.data() || key.data() >= text.data() + text.size()) {
      // Each key has its own heap string because growing `keys_` would move short strings stored
      // inline and leave earlier views dangling.
      keys_.push_back(std::make_unique<std::string>(key));
      key = *keys_.back();
    }
    members_.push_back(Member{key, r.Raw()});
    return {};
  }));
  // Stability keeps duplicates in text order, so the loop below can overwrite the earlier one:
  // {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3 and ends as a:2, b:3.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // of duplicate keys the last one counts
  std::size_t out = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (out > 0 && members_[out - 1].key == members_[i].key) {
      members_[out - 1] = members_[i];
    } else {
      members_[out++] = members_[i];
    }
  }
  members_.resize(out);
  return {};
}

// The match is by exact bytes, and the returned pointer is good only until the next Parse.
const std::string_view* ObjectView::Find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->raw;
}

void WriteMerged(Writer& w, const ObjectView& object, std::string_view own_buffer,
                 const OwnText* own, std::size_t own_count) {
  w.BeginObject();
  const auto& m = object.members();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < m.size() || j < own_count) {
    // With members a, format, z and own field format, this copies a, writes the own format while
    // stepping past the member's, then copies z.
    if (j >= own_count || (i < m.size() && m[i].key < own[j].key)) {
      w.Key(m[i].key);
      w.RawValid(m[i].raw);
      ++i;
      continue;
    }
    if (i < m.size() && m[i].key == own[j].key) ++i;  // the own field wins
    w.Key(own[j].key);
    w.RawTrusted(own_buffer.substr(own[j].begin, own[j].end - own[j].begin));
    ++j;
  }
  w.EndObject();
}

Error EndOfInput() {
  return Error(kErrUnexpectedEnd)
      .WithPayload(SyntaxErrorInfo{std::string(kErrUnexpectedEnd.text), 0});
}

Result<std::string> Discriminator(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::unexpected(EndOfInput());
  Reader r(*text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  // Read as a record with one text field under `key`.
  const std::string type_name =
      "struct { Discriminator string \"json:\\\"" + std::string(key) + "\\\"\" }";
  std::string value;
  ZEVU_RETURN_IF_ERROR(r.ReadObject(type_name, [&](std::string_view k) -> Status {
    // Every matching key writes to the same `value`, so a later match replaces an earlier one.
    if (k == key || EqualFold(k, key)) {
      Reader::FieldScope scope(r, "", key);
      return r.ReadString(value);
    }
    r.Skip();
    return {};
  }));
  ZEVU_RETURN_IF_ERROR(r.Finish());
  return value;
}

Error UnknownDiscriminator(std::string_view value) {
  return Error("unknown discriminator value: " + std::string(value));
}

Error MarshalingError(std::string_view key, const Error& cause) {
  return Error("error marshaling '" + std::string(key) + "': " + cause.message(), cause);
}

Error ReadingError(std::string_view key, const Error& cause) {
  return Error("error reading '" + std::string(key) + "': " + cause.message(), cause);
}

// Wraps a MarshalingError when the failure came from an own field, so the message names the type
// first and then the key.
Error MarshalerError(std::string_view type_name, const Error& cause) {
  return Error("json: error calling MarshalJSON for type *" + std::string(type_name) + ": " +
                   cause.message(),
               cause);
}

}  // namespace zevu::json::union_internal
