/*
 * Reads and changes spaces and their tuples, partly with Lua scripts evaluated on the server and
 * partly with plain selects on index 0. System tuples from _space and _index are decoded by
 * position into DTOs, and the tuple methods fetch the space's DTO first, which proves that the
 * space exists and supplies its id, field names or indexes. Searches are done on this side, since
 * the server is only asked for batches. No state is kept between calls beyond the shared service
 * and the favourites, so each call sees the server as it is at that moment.
 */
#include "libs/brokers/tarantool/spaces.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "libs/brokers/tarantool/errors.h"
#include "libs/brokers/tarantool/lua.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/json/codec.h"
#include "libs/common/model/gen/BrokerType.h"
#include "libs/common/model/gen/FavoriteType.h"
#include "libs/core/favorite/service.h"

namespace zevu::tarantool {
namespace {

using msgpack::Value;

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Matches without regard to case, as the server stores its type names in lower case: "unsigned"
// becomes UNSIGNED. A type outside this list, such as "uuid", and an empty text become the unknown
// type instead of an error.
api::FieldTypeEnum FieldType(const std::string& text) {
  const std::string u = Upper(text);
  for (std::string_view v : {"ANY", "MAP", "ARRAY", "NUMBER", "SCALAR", "STRING", "BOOLEAN", "INTEGER", "UNSIGNED"}) {
    if (u == v) return api::FieldTypeEnum(u);
  }
  return api::FieldTypeEnum(api::FieldTypeEnum::kUnknown);
}

std::string TextOf(const Value* v) { return v == nullptr || v->is_nil() ? "" : PlainText(*v); }

std::vector<api::TarantoolFieldDef> FieldDefs(const Value& format) {
  std::vector<api::TarantoolFieldDef> out;
  for (const auto& e : format.array) {
    if (!e.is_map()) continue;
    api::TarantoolFieldDef d;
    d.name = TextOf(e.Find("name"));
    d.type = FieldType(TextOf(e.Find("type")));
    const Value* n = e.Find("is_nullable");
    // Only a real boolean true makes a field nullable; a missing flag counts as false, which is
    // the server's default too.
    d.nullable = n != nullptr && n->kind == Value::Kind::kBool && n->boolean;
    out.push_back(std::move(d));
  }
  return out;
}

// A part of an index: [field, type] or, as servers since 1.10 store them,
// {field = n, type = t}.
std::optional<api::TarantoolIndexPart> PartOf(const Value& p) {
  api::TarantoolIndexPart part;
  if (p.is_array() && p.array.size() >= 2) {
    // The field number is passed on as stored. The system space counts fields from 0, while Lua
    // scripts count them from 1, so a part on the first field shows 0 here and is written as 1 in
    // CreateSpace.
    part.fieldId = SafeLong(p.array[0]);
    part.fieldType = FieldType(TextOf(&p.array[1]));
    return part;
  }
  if (p.is_map() && p.Find("field") != nullptr) {
    part.fieldId = SafeLong(*p.Find("field"));
    part.fieldType = FieldType(TextOf(p.Find("type")));
    return part;
  }
  return std::nullopt;
}

std::vector<api::TarantoolIndexDto> IndexesOf(const Value& list) {
  std::vector<api::TarantoolIndexDto> out;
  for (const auto& t : list.array) {
    // An _index tuple holds the space id, the index id, the name, the type, the options and the
    // parts, in this order. All six positions are read below, so a shorter tuple is skipped.
    if (!t.is_array() || t.array.size() < 6) continue;
    api::TarantoolIndexDto d;
    d.id = SafeLong(t.array[1]);
    d.name = TextOf(&t.array[2]);
    const std::string type = Upper(TextOf(&t.array[3]));
    d.type = api::TarantoolIndexDtoType(type == "HASH" || type == "TREE" || type == "RTREE" || type == "BITSET"
                                            ? type
                                            : std::string(api::TarantoolIndexDtoType::kUnknown));
    std::vector<api::TarantoolIndexPart> parts;
    if (const Value* ps = t.array[4].Find("parts"); ps != nullptr && ps->is_array()) {
      for (const auto& p : ps->array) {
        if (auto part = PartOf(p)) parts.push_back(*part);
      }
    }
    // The sixth field is used only when the options gave no usable part, so parts are never listed
    // twice.
    if (parts.empty() && t.array[5].is_array()) {
      for (const auto& p : t.array[5].array) {
        if (auto part = PartOf(p)) parts.push_back(*part);
      }
    }
    d.parts = std::move(parts);
    if (const Value* u = t.array[4].Find("unique"); u != nullptr && u->kind == Value::Kind::kBool)
      d.unique = u->boolean;
    out.push_back(std::move(d));
  }
  return out;
}

// The scripts raise their own errors as server errors; a missing space is
// told apart by its text.
Error ServerFailure(const std::string& prefix, const Error& cause, const std::string& space) {
  // Only a server error that begins with this text becomes kErrSpaceNotFound; any other cause is
  // kept under the prefix. The wording is the one SpaceHead raises, so the two have to be changed
  // together.
  if (cause.Is(kErrServer) && cause.message().starts_with("Space not found: ")) {
    return Error("space not found: " + space, Error(kErrSpaceNotFound));
  }
  return Wrap(prefix, cause);
}

// The head of every tuple script: the space by name, or an error.
std::string SpaceHead(const std::string& space) {
  // The quoted name is used twice, for the lookup and in the error text. The script leaves the
  // space in the local `sp`, which the text appended by the callers relies on.
  const std::string q = QuoteLuaString(space);
  return "local sp = box.space[" + q + "]\nif not sp then error(\"Space not found: \" .. " + q + ") end\n";
}

}  // namespace

// Reads a _space tuple by position: id, owner, name, engine, field count, flags, format. Fewer
// than seven fields give nothing, which GetSpaces skips and GetSpace reports as an error. The id
// and the name are set on each DTO returned, so callers may dereference them.
std::optional<api::TarantoolSpaceDto> SpaceFromTuple(const Value& tuple, int64_t count, const Value* indexes) {
  if (!tuple.is_array() || tuple.array.size() < 7) return std::nullopt;
  api::TarantoolSpaceDto d;
  d.id = SafeLong(tuple.array[0]);
  d.owner = SafeLong(tuple.array[1]);
  d.name = TextOf(&tuple.array[2]);
  d.engine = TextOf(&tuple.array[3]);
  d.isTemp = false;
  d.fieldCount = 0;
  if (tuple.array[5].is_map()) {
    const Value* temp = tuple.array[5].Find("temporary");
    d.isTemp = temp != nullptr && temp->kind == Value::Kind::kBool && temp->boolean;
    if (tuple.array[6].is_array()) {
      // With a flags map the number of format entries is shown, not the stored field count: a
      // space stored with count 0 and a format of three fields gives 3. The stored count is used
      // only when the flags are not a map.
      d.fieldCount = static_cast<int64_t>(tuple.array[6].array.size());
      d.fieldDefs = FieldDefs(tuple.array[6]);
    }
  } else {
    d.fieldCount = SafeLong(tuple.array[4]);
  }
  // The name is checked as well because modules create their spaces with ordinary ids: "_queue" of
  // the queue module may have an id above 511 and is still internal.
  d.internal = *d.id < 512 || d.name->starts_with('_');
  d.tupleCount = count;
  if (indexes != nullptr && indexes->is_array()) d.indexes = IndexesOf(*indexes);
  return d;
}

// Gives each field an entry in `values` and each named field a text in `formattedValues`. With the
// one definition "id", the tuple [7, {"a": 1}] gives the values {"value": 7} and {"a": 1} and the
// formatted text "7" under "id". A value that is no array gives both lists empty but set, which
// TupleMatches relies on.
api::TarantoolTupleDto TupleToDto(const Value& tuple, const std::vector<api::TarantoolFieldDef>& defs) {
  api::TarantoolTupleDto d;
  std::vector<std::map<std::string, json::Any>> values;
  std::map<std::string, std::string> formatted;
  const size_t n = tuple.is_array() ? tuple.array.size() : 0;
  for (size_t i = 0; i < n; ++i) {
    json::Any v = ToJsonSafe(tuple.array[i]);
    // The text has to be taken before `v` is moved into the values below. Fields beyond the
    // definitions, or with an empty name, appear only in the values.
    if (i < defs.size() && defs[i].name && !defs[i].name->empty()) formatted[*defs[i].name] = PlainText(v);
    if (v.kind() == json::Any::Kind::kObject) {
      values.emplace_back(v.as_object().begin(), v.as_object().end());
    } else {
      values.push_back({{"value", std::move(v)}});
    }
  }
  d.formattedValues = std::move(formatted);
  d.values = std::move(values);
  return d;
}

// The search text must be in lower case already, as only the tuple's side is lowered here. Both
// lists are dereferenced unchecked, so the DTO has to come from TupleToDto.
bool TupleMatches(const api::TarantoolTupleDto& t, const std::string& lower_search) {
  for (const auto& entry : *t.values) {
    json::Any::Object o(entry.begin(), entry.end());
    if (Lower(PlainText(json::Any::MakeObject(std::move(o)))).find(lower_search) != std::string::npos) return true;
  }
  for (const auto& [k, v] : *t.formattedValues) {
    if (Lower(v).find(lower_search) != std::string::npos) return true;
  }
  return false;
}

Spaces::Spaces(std::shared_ptr<Service> service, std::shared_ptr<const core::favorite::Service> favorites)
    : service_(std::move(service)), favorites_(std::move(favorites)) {}

Result<std::vector<api::TarantoolSpaceDto>> Spaces::GetSpaces(const Context& ctx, const std::string& broker,
                                                              const std::optional<std::string>& search) const {
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  static constexpr char kList[] = R"lua(
local result = {}
for _, tuple in box.space._space:pairs() do
    local space_id = tuple[1]
    local cnt = 0
    local sp = box.space[space_id]
    if sp then cnt = sp:count() end
    local indexes = {}
    for _, idx in box.space._index:pairs({space_id}) do table.insert(indexes, idx) end
    table.insert(result, {tuple, cnt, indexes})
end
return result
)lua";
  // One script fetches the definitions, counts and indexes of all spaces, so the list costs a
  // single request however many spaces there are.
  auto r = client->Eval(ctx, kList);
  if (!r) {
    service_->logger().Error("failed to fetch spaces", {log::F("broker", broker), log::Err(r.error())});
    return Fail(Wrap("failed to retrieve Tarantool spaces", r.error()));
  }
  const Value* list = FirstValue(*r);
  if (list == nullptr || !list->is_array())
    return Fail(Error("unexpected response from _space", Error(kErrUnexpected)));
  std::vector<api::TarantoolSpaceDto> out;
  for (const auto& e : list->array) {
    // Each entry is the script's triple of tuple, count and indexes; the positions read here must
    // follow the order in which the script inserts them.
    if (!e.is_array() || e.array.size() < 3) continue;
    auto d = SpaceFromTuple(e.array[0], SafeLong(e.array[1]), &e.array[2]);
    if (!d) {
      service_->logger().Warn("skipping malformed _space tuple",
                              {log::F("size", static_cast<int64_t>(e.array[0].array.size()))});
      continue;
    }
    // Unlike the tuple search, this one is case-sensitive. It filters after the fetch, so it does
    // not shorten the server's work.
    if (search && !search->empty() && d->name->find(*search) == std::string::npos) continue;
    out.push_back(std::move(*d));
  }
  // Favourites are optional: without the service, or when reading them fails, the spaces are still
  // returned, just unmarked. The order stays that of _space.
  if (favorites_) {
    auto favs =
        favorites_->GetFavorites(ctx, std::string(api::BrokerType::kTarantool), std::string(api::FavoriteType::kSpace));
    if (!favs) {
      service_->logger().Warn("failed to get favorites for spaces", {log::Err(favs.error())});
    } else {
      std::set<std::string> names;
      for (const auto& f : *favs) {
        // The list is asked for by broker type and not by broker, so favourites of other brokers
        // are left out here; otherwise a space of the same name would be marked on each of them.
        if (f.brokerName == broker && f.resourceName) names.insert(*f.resourceName);
      }
      for (auto& s : out) {
        if (names.contains(*s.name)) s.isFavorite = true;
      }
    }
  }
  return out;
}

Result<api::TarantoolSpaceDto> Spaces::GetSpace(const Context& ctx, const std::string& broker,
                                                const std::string& name) const {
  if (name.empty()) return Fail(Error("space name must not be null or empty", Error(kErrInvalid)));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // A missing space makes the script return nil rather than raise an error, so it can be told
  // apart from a failed request without reading a message. On success there are three values: the
  // tuple, the count and the indexes.
  const std::string chunk = "local t = box.space._space.index.name:get({" + QuoteLuaString(name) +
                            "})\n"
                            "if t == nil then return nil end\n"
                            "local sp = box.space[t[1]]\n"
                            "local idx = {}\n"
                            "for _, i in box.space._index:pairs({t[1]}) do table.insert(idx, i) end\n"
                            "return t, sp and sp:count() or 0, idx\n";
  auto r = client->Eval(ctx, chunk);
  if (!r) {
    service_->logger().Error("failed to fetch space",
                             {log::F("broker", broker), log::F("space", name), log::Err(r.error())});
    return Fail(Wrap("failed to retrieve Tarantool space", r.error()));
  }
  const Value* t = FirstValue(*r);
  if (t == nullptr || t->is_nil()) return Fail(Error("space not found: " + name, Error(kErrSpaceNotFound)));
  auto d = SpaceFromTuple(*t, r->size() > 1 ? SafeLong((*r)[1]) : 0, r->size() > 2 ? &(*r)[2] : nullptr);
  if (!d) return Fail(Error("malformed _space tuple for space: " + name, Error(kErrUnexpected)));
  return *d;
}

Result<api::TarantoolSpaceDto> Spaces::CreateSpace(const Context& ctx, const std::string& broker,
                                                   const std::string& name,
                                                   const api::TarantoolCreateSpaceRequestDto& req) const {
  if (name.empty()) return Fail(Error("space name must not be null or empty", Error(kErrInvalid)));
  // The primary index is built on the first field, so its type must follow that field: a first
  // field of type STRING gives the part {1, "string"}. Without fields, or without a type on the
  // first, it is unsigned. These checks come before the connection, so a refused request never
  // reaches the server.
  std::string primary_type = "unsigned";
  if (req.fieldDefs && !req.fieldDefs->empty()) {
    const auto& first = req.fieldDefs->front();
    if (first.nullable.value_or(false)) {
      return Fail(Error("primary index should not be nullable", Error(kErrInvalid)));
    }
    if (first.type && !first.type->empty()) {
      if (*first.type != api::FieldTypeEnum::kInteger && *first.type != api::FieldTypeEnum::kString) {
        return Fail(Error("primary index should be INTEGER or STRING type", Error(kErrInvalid)));
      }
      primary_type = Lower(first.type->str());
    }
  }
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // Options that are unset or false are left out of the table, which leaves them to the server's
  // defaults.
  std::map<std::string, json::Any> opts;
  if (req.engine && !req.engine->empty()) opts["engine"] = Lower(req.engine->str());
  if (req.temporary.value_or(false)) opts["temporary"] = true;
  if (req.ifNotExists.value_or(false)) opts["if_not_exists"] = true;
  if (req.fieldDefs && !req.fieldDefs->empty()) {
    json::Any::Array format;
    for (const auto& f : *req.fieldDefs) {
      json::Any::Object o;
      if (f.name && !f.name->empty()) o.emplace_back("name", *f.name);
      o.emplace_back("type", f.type && !f.type->empty() ? Lower(f.type->str()) : std::string("any"));
      if (f.nullable.value_or(false)) o.emplace_back("is_nullable", true);
      format.push_back(json::Any::MakeObject(std::move(o)));
    }
    opts["format"] = std::move(format);
  }
  // The index is created only if the space has none at position 0. With if_not_exists the call may
  // return a space that is already there, and creating its primary index again would fail.
  const std::string chunk = "local space = box.schema.space.create(" + QuoteLuaString(name) + ", " +
                            MapToLuaTable(opts) +
                            ")\n"
                            "if not space.index[0] then\n"
                            "  space:create_index('primary', {type = 'TREE', unique = true, parts = {1, " +
                            QuoteLuaString(primary_type) +
                            "}})\n"
                            "end\n"
                            "return space.name\n";
  auto r = client->Eval(ctx, chunk);
  if (!r) {
    service_->logger().Error("failed to create space",
                             {log::F("broker", broker), log::F("space", name), log::Err(r.error())});
    return Fail(Wrap("failed to create Tarantool space", r.error()));
  }
  const Value* created = FirstValue(*r);
  if (created == nullptr || !created->is_string() || created->bytes.empty()) {
    return Fail(Error("failed to retrieve created space name", Error(kErrUnexpected)));
  }
  // The space is read back, so the caller gets the definition, indexes and count as the server
  // holds them and not as they were requested.
  return GetSpace(ctx, broker, created->bytes);
}

Status Spaces::DeleteSpace(const Context& ctx, const std::string& broker, const std::string& name) const {
  if (name.empty()) return Fail(Error("space name must not be null or empty", Error(kErrInvalid)));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  const std::string q = QuoteLuaString(name);
  // Dropping a missing space raises an error instead of passing silently, so success means that a
  // space was dropped.
  const std::string chunk = "local sp = box.space[" + q +
                            "]\nif sp then sp:drop() else error(\"Space not found: \" .. " + q + ") end\nreturn true\n";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error("failed to delete space",
                             {log::F("broker", broker), log::F("space", name), log::Err(r.error())});
    return Fail(Wrap("failed to delete Tarantool space", r.error()));
  }
  return {};
}

Result<TuplePage> Spaces::GetTuples(const Context& ctx, const std::string& broker, const std::string& space,
                                    const std::optional<std::string>& search, std::optional<int64_t> page,
                                    std::optional<int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(auto sp, GetSpace(ctx, broker, space));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  const std::vector<api::TarantoolFieldDef> defs = sp.fieldDefs.value_or(std::vector<api::TarantoolFieldDef>{});
  if (per_page && *per_page > kMaxPageSize) per_page = kMaxPageSize;
  TuplePage out;
  // Tuples are selected through index 0, and a space without an index has nothing to select from.
  // Such a space is answered as empty, without a request.
  const bool has_index = sp.indexes && !sp.indexes->empty();
  auto fetch_failed = [&](const Error& e) {
    service_->logger().Error("failed to fetch tuples", {log::F("broker", broker), log::F("space", space), log::Err(e)});
    return Fail(Wrap("failed to retrieve Tarantool tuples", e));
  };
  if (!search || search->empty()) {
    const int64_t count = has_index ? sp.tupleCount.value_or(0) : 0;
    const auto range = duration::RangeOfPage(static_cast<size_t>(count), page, per_page);
    out.page_count = std::max<int64_t>(range.pages, 1);
    if (range.end > range.first) {
      // The range is half open, so its length is the limit: first 20 and end 25 select five tuples
      // from offset 20. An empty range skips the request.
      auto r = client->Select(ctx, static_cast<uint64_t>(*sp.id), 0, range.first, range.end - range.first);
      if (!r) return fetch_failed(r.error());
      for (const auto& t : *r) {
        if (t.is_array()) out.tuples.push_back(TupleToDto(t, defs));
      }
    }
    return out;
  }
  if (!has_index) return out;
  // The page's window among the matches; only the matches inside it are
  // kept while the scan counts them all.
  const auto window = duration::RangeOfPage(static_cast<size_t>(INT64_MAX), page, per_page);
  const std::string needle = Lower(*search);
  int64_t matches = 0;
  // The scan reads in batches up to kSearchScanLimit tuples; matches beyond it are neither
  // returned nor counted in the pages.
  for (int64_t offset = 0; offset < kSearchScanLimit; offset += kScanBatch) {
    auto r = client->Select(ctx, static_cast<uint64_t>(*sp.id), 0, offset, kScanBatch);
    if (!r) return fetch_failed(r.error());
    for (const auto& t : *r) {
      if (!t.is_array()) continue;
      auto dto = TupleToDto(t, defs);
      if (!TupleMatches(dto, needle)) continue;
      if (matches >= static_cast<int64_t>(window.first) && matches < static_cast<int64_t>(window.end)) {
        out.tuples.push_back(std::move(dto));
      }
      ++matches;
    }
    // A batch that is not full is the last one. The size of the whole answer is compared, not the
    // number of matches.
    if (static_cast<int64_t>(r->size()) < kScanBatch) break;
  }
  // This has to be the page size the window was computed with, or the page count would not fit the
  // pages. 23 matches at size 10 give 2 full pages and 1 for the rest; no match still gives 1.
  const int64_t size = per_page && *per_page >= 1 ? *per_page : duration::kDefaultPageSize;
  out.page_count = std::max<int64_t>(1, matches / size + (matches % size != 0 ? 1 : 0));
  return out;
}

// Returns the tuples as the server sent them, not as DTOs, and without pages: up to
// kSearchScanLimit are read and the matches among them returned together.
Result<std::vector<Value>> Spaces::GetRawTuples(const Context& ctx, const std::string& broker, const std::string& space,
                                                const std::optional<std::string>& search) const {
  ZEVU_ASSIGN_OR_RETURN(auto sp, GetSpace(ctx, broker, space));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  std::vector<Value> out;
  if (!sp.indexes || sp.indexes->empty()) return out;
  const std::string needle = search ? Lower(*search) : "";
  for (int64_t offset = 0; offset < kSearchScanLimit; offset += kScanBatch) {
    auto r = client->Select(ctx, static_cast<uint64_t>(*sp.id), 0, offset, kScanBatch);
    if (!r) {
      service_->logger().Error("failed to fetch tuples",
                               {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
      return Fail(Wrap("failed to retrieve Tarantool tuples", r.error()));
    }
    const size_t got = r->size();
    for (auto& t : *r) {
      if (!t.is_array()) continue;
      // Without a search text each tuple is kept at once. Otherwise the fields are turned into
      // text one by one until the first that holds it, so field names play no part.
      bool keep = needle.empty();
      for (size_t i = 0; !keep && i < t.array.size(); ++i) {
        keep = Lower(PlainText(ToJsonSafe(t.array[i]))).find(needle) != std::string::npos;
      }
      if (keep) out.push_back(std::move(t));
    }
    if (static_cast<int64_t>(got) < kScanBatch) break;
  }
  return out;
}

Result<api::TarantoolTupleDto> Spaces::InsertTuple(const Context& ctx, const std::string& broker,
                                                   const std::string& space,
                                                   const std::vector<json::Any>& values) const {
  ZEVU_ASSIGN_OR_RETURN(auto sp, GetSpace(ctx, broker, space));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  // The values travel as JSON text inside the script: encoded here, escaped to fit a Lua string
  // literal, and decoded by the server's json module before the insert.
  auto text = json::Encode(json::Any(json::Any::Array(values.begin(), values.end())));
  if (!text) return Fail(Wrap("failed to serialize values", text.error()));
  const std::string chunk = SpaceHead(space) + "local values = require('json').decode(\"" + EscapeLuaJSON(*text) +
                            "\")\nreturn sp:insert(values)\n";
  auto r = client->Eval(ctx, chunk);
  if (!r) {
    service_->logger().Error("failed to insert tuple",
                             {log::F("broker", broker), log::F("space", space), log::Err(r.error())});
    return Fail(ServerFailure("failed to insert Tarantool tuple", r.error(), space));
  }
  const Value* t = FirstValue(*r);
  if (t == nullptr || !t->is_array()) return Fail(Error("insert returned empty result", Error(kErrUnexpected)));
  // The DTO is made from the tuple the server returned, with the names from the definition read at
  // the start.
  return TupleToDto(*t, sp.fieldDefs.value_or(std::vector<api::TarantoolFieldDef>{}));
}

Status Spaces::DeleteTuple(const Context& ctx, const std::string& broker, const std::string& space,
                           const std::string& index, const std::optional<json::Any>& key) const {
  if (index.empty() || !key) return Fail(Error("index and value must be provided", Error(kErrInvalid)));
  // Only the check matters here; the DTO is dropped. SpaceHead checks again in the script, since
  // the space may be gone by the time that second request runs.
  ZEVU_RETURN_IF_ERROR(GetSpace(ctx, broker, space));
  ZEVU_ASSIGN_OR_RETURN(auto client, service_->GetClient(ctx, broker));
  auto text = json::Encode(*key);
  if (!text) return Fail(Wrap("failed to serialize value", text.error()));
  const std::string qi = QuoteLuaString(index);
  // The key is decoded on the server as in InsertTuple, so a scalar serves an index of one part
  // and an array such as [1, "a"] one of several. A delete that finds nothing returns nil, which
  // the script turns into an error, so success means that a tuple was removed.
  const std::string chunk = SpaceHead(space) + "local idx = sp.index[" + qi +
                            "]\nif not idx then error(\"Index not found: \" .. " + qi +
                            ") end\nlocal value = require('json').decode(\"" + EscapeLuaJSON(*text) +
                            "\")\nlocal result = idx:delete(value)\n"
                            "if result == nil or #result == 0 then error(\"Tuple not found for index: \" .. " +
                            qi + ") end\nreturn #result\n";
  if (auto r = client->Eval(ctx, chunk); !r) {
    service_->logger().Error("failed to delete tuple", {log::F("broker", broker), log::F("space", space),
                                                        log::F("index", index), log::Err(r.error())});
    return Fail(ServerFailure("failed to delete Tarantool tuple", r.error(), space));
  }
  return {};
}

}  // namespace zevu::tarantool
