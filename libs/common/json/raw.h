// Raw JSON values: a value kept as its literal text.
//
// RawValue holds a JSON text exactly as read (numbers like 1.50 or 1e3 stay
// as written). Reading one stores the value's text, the four characters
// null included; writing one writes the text compacted and safely escaped
// (AppendCompact in writer.h); an empty RawValue is written as null.
//
// EncodedValue holds a JSON text as this package's Writer makes it
// (compact, with its escaping), such as one written ahead with a Writer:
// it is written as it stands, without another pass over it. Reading one
// stores the value's text compacted and escaped the same way; an empty
// EncodedValue is written as null.
//
// RawObject splits an object text into its members, keys decoded, each
// value as its raw text, the last of duplicate keys counting, kept in
// ascending byte order of key.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::json {

class Reader;
class Writer;

class RawValue {
 public:
  RawValue() = default;
  explicit RawValue(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }
  // No text at all (never set); differs from the text null.
  bool empty() const { return text_.empty(); }
  bool is_null_literal() const { return text_ == "null"; }

  friend bool operator==(const RawValue&, const RawValue&) = default;

 private:
  std::string text_;
};

class EncodedValue {
 public:
  EncodedValue() = default;
  explicit EncodedValue(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const EncodedValue&, const EncodedValue&) = default;

 private:
  std::string text_;
};

// Object members by key, in ascending byte order, keys unique.
class RawObject {
 public:
  struct Member {
    std::string key;
    std::string value;  // raw JSON text
  };

  // Splits `text`, which must be a JSON object or the text null (which
  // gives no members). Other JSON kinds fail with a type error against
  // `type_name` (as a decode into map[string]json.RawMessage would); a
  // malformed text with the syntax error.
  static Result<RawObject> Parse(std::string_view text, std::string_view type_name = "map[string]json.RawMessage");
  // Members in the order read: sorted by key, the last of duplicates kept.
  static RawObject FromMembers(std::vector<Member> all);

  const std::vector<Member>& members() const { return members_; }
  bool empty() const { return members_.empty(); }
  // The member's raw text by exact key, or null.
  const std::string* Find(std::string_view key) const;
  // Sets or replaces a member.
  void Set(std::string_view key, std::string value);
  void Erase(std::string_view key);

  // Writes {"k":v,...}: keys in order, each value compacted and safely
  // escaped.
  void WriteTo(Writer& w) const;
  std::string ToJson() const;

 private:
  std::vector<Member> members_;
};

// The deep merge of `patch` into `document` (empty text = {}): objects merge
// key by key, an object patch reaches array elements by their decimal
// index, anything else in the patch replaces (arrays whole, null too); a
// patch that is no object leaves the document unchanged. Numbers keep their
// text. The result is compact, with every object's keys in ascending byte
// order and the writer's safe escaping. Fails with "error in data JSON: …"
// or "error in patch JSON: …" when a text is not JSON.
Result<std::string> DeepMerge(std::string_view document, std::string_view patch);

// The text compacted (white space outside strings removed) and safely
// escaped; `text` must be valid JSON, else the syntax error.
Result<std::string> Compact(std::string_view text);

}  // namespace zevu::json
