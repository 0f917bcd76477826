/*
 * Keeps a JSON object as members sorted by unique key with each value's raw text, and separately
 * merges two JSON texts. Parsing collects members in text order and hands them to FromMembers,
 * which sets up the order that the lookups, insertions and removals search by; writing then emits
 * the stored texts. The merge goes another way: both texts become Node trees, the patch is folded
 * into the document's tree in place, and that tree is written out. Both ways sort object keys in
 * byte order, and the last of repeated keys counts.
 */
#include "libs/common/json/raw.h"

#include <algorithm>
#include <memory>

#include "libs/common/json/reader.h"
#include "libs/common/json/writer.h"

namespace zevu::json {

// A JSON null gives an empty object, just as {} does. Any other value that isn't an object is
// reported as a mismatch against type_name, and the error comes out through Finish.
Result<RawObject> RawObject::Parse(std::string_view text, std::string_view type_name) {
  Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  RawObject out;
  const Kind k = r.Peek();
  if (k == Kind::kNull) return out;
  if (k != Kind::kObject) {
    r.Mismatch(type_name);
    ZEVU_RETURN_IF_ERROR(r.Finish());
    return out;
  }
  std::vector<Member> all;
  ZEVU_RETURN_IF_ERROR(r.ReadObject(type_name, [&](std::string_view key) -> Status {
    all.push_back(Member{std::string(key), std::string(r.Raw())});
    return {};
  }));
  return FromMembers(std::move(all));
}

RawObject RawObject::FromMembers(std::vector<Member> all) {
  RawObject out;
  // The sort must be stable: equal keys keep their text order, so the loop below can let the later
  // one win. Members b=1, a=2, b=3 sort to a=2, b=1, b=3 and end as a=2, b=3.
  std::stable_sort(all.begin(), all.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  out.members_.reserve(all.size());
  for (auto& m : all) {
    if (!out.members_.empty() && out.members_.back().key == m.key) {
      out.members_.back().value = std::move(m.value);  // the later one counts
    } else {
      out.members_.push_back(std::move(m));
    }
  }
  return out;
}

// The pointer leads into the member list, so it must not be used after a later Set of a new key or
// an Erase.
const std::string* RawObject::Find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it == members_.end() || it->key != key) return nullptr;
  return &it->value;
}

// The value is stored as given, without parsing, and WriteTo later emits it as JSON. Callers must
// therefore pass the text of one valid JSON value, so a string needs its quotes.
void RawObject::Set(std::string_view key, std::string value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    // lower_bound gave the first member with a greater key, so inserting there keeps the order
    // that the binary searches rely on.
    members_.insert(it, Member{std::string(key), std::move(value)});
  }
}

void RawObject::Erase(std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != members_.end() && it->key == key) members_.erase(it);
}

void RawObject::WriteTo(Writer& w) const {
  w.BeginObject();
  for (const auto& m : members_) {
    w.Key(m.key);
    w.RawValid(m.value);
  }
  w.EndObject();
}

std::string RawObject::ToJson() const {
  std::string out;
  Writer w(out);
  WriteTo(w);
  return out;
}

Result<std::string> Compact(std::string_view text) {
  ZEVU_RETURN_IF_ERROR(Validate(text));
  std::string out;
  AppendCompact(out, text);
  return out;
}

// ---- deep merge ----

namespace {

// A parsed value whose numbers keep their text.
struct Node {
  Kind kind = Kind::kNull;
  std::string text;  // number text, decoded string
  bool b = false;
  // For an object, items[i] is the value of keys[i]; both lists must grow and move together.
  std::vector<Node> items;       // array elements, object values
  std::vector<std::string> keys;  // object keys, ascending, unique
};

void ParseNode(Reader& r, Node& n) {
  n.kind = r.Peek();
  switch (n.kind) {
    case Kind::kNull:
      r.Skip();
      return;
    case Kind::kBool:
      (void)r.ReadBool(n.b);
      return;
    case Kind::kNumber:
      n.text.assign(r.Raw());
      return;
    case Kind::kString:
      (void)r.ReadString(n.text);
      return;
    case Kind::kArray:
      (void)r.ReadArray("", [&]() -> Status {
        // The child is filled in place. The reference stays good during the recursion because
        // deeper calls append only to the child's own lists.
        n.items.emplace_back();
        ParseNode(r, n.items.back());
        return {};
      });
      return;
    case Kind::kObject: {
      std::vector<std::pair<std::string, Node>> members;
      (void)r.ReadObject("", [&](std::string_view key) -> Status {
        members.emplace_back(std::string(key), Node());
        ParseNode(r, members.back().second);
        return {};
      });
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& [k, v] : members) {
        if (!n.keys.empty() && n.keys.back() == k) {
          n.items.back() = std::move(v);  // the later one counts
        } else {
          n.keys.push_back(std::move(k));
          n.items.push_back(std::move(v));
        }
      }
      return;
    }
    case Kind::kEnd:
      return;
  }
}

Result<Node> ParseText(std::string_view text) {
  Reader r(text);
  ZEVU_RETURN_IF_ERROR(r.Start());
  Node n;
  ParseNode(r, n);
  return n;
}

const Node* Lookup(const Node& obj, std::string_view key) {
  auto it = std::lower_bound(obj.keys.begin(), obj.keys.end(), key,
                             [](const std::string& a, std::string_view k) { return a < k; });
  if (it == obj.keys.end() || *it != key) return nullptr;
  return &obj.items[static_cast<std::size_t>(it - obj.keys.begin())];
}

void MergeInto(Node& doc, const Node& patch);

// Decides by the document's kind. An object takes only an object patch and ignores others; an
// array takes an object patch by index; in the remaining cases the patch replaces the value. So 1
// patched with null becomes null, and [1,2] patched with [3] becomes [3], while {"a":1} patched
// with null stays.
void MergeValue(Node& doc, const Node& patch) {
  if (doc.kind == Kind::kObject) {
    if (patch.kind == Kind::kObject) MergeInto(doc, patch);
    return;
  }
  if (doc.kind == Kind::kArray && patch.kind == Kind::kObject) {
    MergeInto(doc, patch);
    return;
  }
  doc = patch;
}

void MergeInto(Node& doc, const Node& patch) {
  if (patch.kind != Kind::kObject) return;
  if (doc.kind == Kind::kObject) {
    // keys of the document, merged where the patch has them
    for (std::size_t i = 0; i < doc.keys.size(); ++i) {
      if (const Node* p = Lookup(patch, doc.keys[i])) MergeValue(doc.items[i], *p);
    }
    // keys only the patch has
    std::vector<std::string> keys;
    // Both key lists are ascending, so one parallel walk joins them in order. Document keys a, c
    // and patch keys b, c give a, b, c, where c carries the value merged above. Document entries
    // are moved out, patch entries copied because the patch is const.
    std::vector<Node> items;
    keys.reserve(doc.keys.size() + patch.keys.size());
    items.reserve(doc.keys.size() + patch.keys.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < doc.keys.size() || j < patch.keys.size()) {
      if (j >= patch.keys.size() || (i < doc.keys.size() && doc.keys[i] < patch.keys[j])) {
        keys.push_back(std::move(doc.keys[i]));
        items.push_back(std::move(doc.items[i]));
        ++i;
      } else if (i >= doc.keys.size() || patch.keys[j] < doc.keys[i]) {
        keys.push_back(patch.keys[j]);
        items.push_back(patch.items[j]);
        ++j;
      } else {  // same key: already merged
        keys.push_back(std::move(doc.keys[i]));
        items.push_back(std::move(doc.items[i]));
        ++i;
        ++j;
      }
    }
    doc.keys = std::move(keys);
    doc.items = std::move(items);
    return;
  }
  if (doc.kind == Kind::kArray) {
    for (std::size_t i = 0; i < doc.items.size(); ++i) {
      // Patch keys are matched as plain decimal indexes: {"1":9} turns [5,6] into [5,9]. Keys such
      // as "01" or an index past the end match nothing, so an array never grows here.
      if (const Node* p = Lookup(patch, std::to_string(i))) MergeValue(doc.items[i], *p);
    }
  }
  // strings, numbers, booleans and null stay as they are
}

void WriteNode(Writer& w, const Node& n) {
  switch (n.kind) {
    case Kind::kNull:
    case Kind::kEnd:
      w.Null();
      return;
    case Kind::kBool:
      w.Bool(n.b);
      return;
    case Kind::kNumber:
      // Writing the original text avoids a trip through a binary number, so 1.0 or a very long
      // integer keeps its digits.
      w.RawTrusted(n.text);
      return;
    case Kind::kString:
      w.String(n.text);
      return;
    case Kind::kArray:
      w.BeginArray();
      for (const auto& e : n.items) WriteNode(w, e);
      w.EndArray();
      return;
    case Kind::kObject:
      w.BeginObject();
      for (std::size_t i = 0; i < n.keys.size(); ++i) {
        w.Key(n.keys[i]);
        WriteNode(w, n.items[i]);
      }
      w.EndObject();
      return;
  }
}

}  // namespace

Result<std::string> DeepMerge(std::string_view document, std::string_view patch) {
  // An empty text on either side counts as {}, so an empty patch changes no values.
  auto doc = ParseText(document.empty() ? std::string_view("{}") : document);
  if (!doc) return Fail(Wrap("error in data JSON", doc.error()));
  auto pat = ParseText(patch.empty() ? std::string_view("{}") : patch);
  if (!pat) return Fail(Wrap("error in patch JSON", pat.error()));
  // Calls MergeInto rather than MergeValue, so a top-level scalar or null document is kept
  // whatever the patch holds, and a patch that is not an object has no effect.
  MergeInto(*doc, *pat);
  std::string out;
  Writer w(out);
  WriteNode(w, *doc);
  if (!w.ok()) return Fail(Wrap("cannot marshal merge result", *w.error()));
  return out;
}

}  // namespace zevu::json
