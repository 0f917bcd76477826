/*
 * Talks to a broker's Schema Registry over REST and shapes the answers for the API. Endpoints
 * makes one request per method and decodes the JSON, with small wire structs absorbing differences
 * between answers. The structure functions read a schema's text without any network use.
 * SchemaRegistryService joins the two: each method finds the broker's settings, builds a client
 * for that call, makes one or more requests, then filters and pages the result. The service keeps
 * no registry data between calls, so each call sees the registry's present state.
 */
#include "libs/brokers/kafka/schema_registry/schema_registry.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <random>
#include <thread>

#include "libs/brokers/kafka/companion.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/json_fields.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/base/threads.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/writer.h"

namespace zevu::kafka {
namespace sr {

// Keys and target fields are matched by position, here and in the readers below: the first key
// fills the first field. Add or reorder both together.
Status ReadValue(json::Reader& r, Reference& v) {
  static constexpr std::string_view kKeys[] = {"name", "subject", "version"};
  return ReadFields(r, "referenceInfoJSON", kKeys, v.name, v.subject, v.version);
}

namespace {

// Holds the snake case spelling of the schema type apart from the usual one, so that the caller
// can prefer schemaType and fall back to the other when it is empty.
struct SubjectInfoWire {
  SubjectInfo info;
  std::string schema_type;
};
Status ReadValue(json::Reader& r, SubjectInfoWire& v) {
  // "schema_type" is matched exactly first, so it never fills "schemaType".
  static constexpr std::string_view kKeys[] = {"subject",     "version", "id",         "schemaType",
                                               "schema_type", "schema",  "references", "deleted"};
  SubjectInfo& i = v.info;
  return ReadFields(r, "subjectInfoJSON", kKeys, i.subject, i.version, i.id, i.schemaType, v.schema_type, i.schema,
                    i.references, i.deleted);
}

// The registry names the level differently by request: reading a subject's config answers
// "compatibilityLevel", while setting it answers "compatibility". Hence two structs that otherwise
// look alike.
struct CompatibilityWire {
  std::string compatibilityLevel;
};
Status ReadValue(json::Reader& r, CompatibilityWire& v) {
  static constexpr std::string_view kKeys[] = {"compatibilityLevel"};
  return ReadFields(r, "compatibilityInfoJSON", kKeys, v.compatibilityLevel);
}
struct ConfigWire {
  std::string compatibility;
};
Status ReadValue(json::Reader& r, ConfigWire& v) {
  static constexpr std::string_view kKeys[] = {"compatibility"};
  return ReadFields(r, "configJSON", kKeys, v.compatibility);
}
// Starts as false, so an answer that lacks the member counts as not compatible.
struct CheckWire {
  bool is_compatible = false;
};
Status ReadValue(json::Reader& r, CheckWire& v) {
  static constexpr std::string_view kKeys[] = {"is_compatible"};
  return ReadFields(r, "compatibilityCheckJSON", kKeys, v.is_compatible);
}

// Builds the query parameters for an optional switch. Unset gives no parameter at all, which
// leaves the choice to the registry's default, whereas false is sent as an explicit "false".
std::map<std::string, std::string> Flag(std::string_view name, std::optional<bool> v) {
  if (!v) return {};
  return {{std::string(name), *v ? "true" : "false"}};
}

// Writes the request body that registration and compatibility checks share. An empty type and an
// empty reference list are left out; the registry takes a schema without a type as Avro. The
// schema goes in as a JSON string, so a schema that is itself JSON is escaped, not nested.
std::string SchemaBody(const std::string& schema, const std::string& type, const std::vector<Reference>& refs) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("schema");
  w.String(schema);
  if (!type.empty()) {
    w.Key("schemaType");
    w.String(type);
  }
  if (!refs.empty()) {
    w.Key("references");
    w.BeginArray();
    for (const auto& r : refs) {
      w.BeginObject();
      w.Key("name");
      w.String(r.name);
      w.Key("subject");
      w.String(r.subject);
      w.Key("version");
      w.Int(r.version);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return out;
}

constexpr const char* kJson = "application/json";

}  // namespace

// Encodes a subject for use as a single path segment, so that a slash in its name cannot split the
// path: "a/b" becomes "a%2Fb" and a space becomes "%20".
std::string PathSegment(std::string_view subject) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: with a signed char, a byte above 127 would give a negative index
  // into kHex and an invalid argument to isalnum. UTF-8 text is escaped byte by byte, so "é"
  // becomes "%C3%A9".
  for (unsigned char c : subject) {
    if (std::isalnum(c) || std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::vector<std::string>> Endpoints::GetAllSubjects(const Context& ctx, std::optional<bool> deleted) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, c_.DoRequest(ctx, "GET", "/subjects", Flag("deleted", deleted)));
  std::vector<std::string> out;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, out));
  return out;
}

Result<std::vector<int64_t>> Endpoints::GetSubjectVersions(const Context& ctx, const std::string& subject,
                                                           std::optional<bool> deleted) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, c_.DoRequest(ctx, "GET", "/subjects/" + PathSegment(subject) + "/versions",
                                                       Flag("deleted", deleted)));
  std::vector<int64_t> out;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, out));
  return out;
}

// Fetches one version of a subject; callers pass kLatest for the newest. With `deleted` true the
// registry also answers for a version that was soft deleted, which it otherwise reports as not
// found.
Result<SubjectInfo> Endpoints::GetSubjectVersion(const Context& ctx, const std::string& subject, int64_t version,
                                                 std::optional<bool> deleted) const {
  ZEVU_ASSIGN_OR_RETURN(
      std::string body,
      c_.DoRequest(ctx, "GET", "/subjects/" + PathSegment(subject) + "/versions/" + std::to_string(version),
                   Flag("deleted", deleted)));
  SubjectInfoWire w;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, w));
  // The fallback applies only when the usual member was missing or empty. Both may be empty, and
  // ResolveSchemaTypeKind then decides from the schema text.
  if (w.info.schemaType.empty()) w.info.schemaType = std::move(w.schema_type);
  return std::move(w.info);
}

Result<SubjectInfo> Endpoints::GetSchemaById(const Context& ctx, int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, c_.DoRequest(ctx, "GET", "/schemas/ids/" + std::to_string(id)));
  SubjectInfoWire w;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, w));
  if (w.info.schemaType.empty()) w.info.schemaType = std::move(w.schema_type);
  // Taken from the argument, so the id is right even when the answer does not repeat it.
  w.info.id = id;
  return std::move(w.info);
}

// With the default flag set to true, a subject without a level of its own answers the registry's
// global level; without it, the registry reports such a subject's config as not found.
Result<std::string> Endpoints::GetSubjectConfig(const Context& ctx, const std::string& subject,
                                                std::optional<bool> default_to_global) const {
  ZEVU_ASSIGN_OR_RETURN(std::string body, c_.DoRequest(ctx, "GET", "/config/" + PathSegment(subject),
                                                       Flag("defaultToGlobal", default_to_global)));
  CompatibilityWire w;
  ZEVU_RETURN_IF_ERROR(json::Decode(body, w));
  return std::move(w.compatibilityLevel);
}

// The registry accepts a permanent deletion only for a subject that has already been soft deleted,
// so callers make the call with false first and then with true.
Status Endpoints::DeleteSubject(const Context& ctx, const std::string& subject, std::optional<bool> permanent) const {
  ZEVU_RETURN_IF_ERROR(c_.DoRequest(ctx, "DELETE", "/subjects/" + PathSegment(subject), Flag("permanent", permanent)));
  return {};
}

Status Endpoints::AddSubjectVersion(const Context& ctx, const std::string& subject, std::optional<bool> normalize,
                                    const std::string& schema, const std::string& schema_type,
                                    const std::vector<Reference>& references) const {
  ZEVU_RETURN_IF_ERROR(c_.DoRequest(ctx, "POST", "/subjects/" + PathSegment(subject) + "/versions",
                                    Flag("normalize", normalize), SchemaBody(schema, schema_type, references), kJson));
  return {};
}

Status Endpoints::DeleteSubjectVersion(const Context& ctx, const std::string& subject, int64_t version,
                                       std::optional<bool> permanent) const {
  ZEVU_RETURN_IF_ERROR(c_.DoRequest(ctx, "DELETE",
                                    "/subjects/" + PathSegment(subject) + "/versions/" + std::to_string(version),
                                    Flag("permanent", permanent)));
  return {};
}

// Sets the subject's level and returns the level that the registry confirms. An empty level sends
// an empty object instead of an empty string.
Result<std::string> Endpoints::UpdateSubjectConfig(const Context& ctx, const std::string& subject,
                                                   const std::string& level) const {
  std::string body;
  json::Writer w(body);
  w.BeginObject();
  if (!level.empty()) {
    w.Key("compatibility");
    w.String(level);
  }
  w.EndObject();
  ZEVU_ASSIGN_OR_RETURN(std::string answer,
                        c_.DoRequest(ctx, "PUT", "/config/" + PathSegment(subject), {}, body, kJson));
  ConfigWire cw;
  ZEVU_RETURN_IF_ERROR(json::Decode(answer, cw));
  return std::move(cw.compatibility);
}

Status Endpoints::DeleteSubjectConfig(const Context& ctx, const std::string& subject) const {
  ZEVU_RETURN_IF_ERROR(c_.DoRequest(ctx, "DELETE", "/config/" + PathSegment(subject)));
  return {};
}

// Asks whether the schema fits the given version under the level in force for that subject. The
// level is not part of the request, so a caller who wants a certain one must set it on the subject
// first.
Result<bool> Endpoints::CompatibilityCheck(const Context& ctx, const std::string& subject, int64_t version,
                                           const std::string& schema, const std::string& schema_type,
                                           const std::vector<Reference>& references) const {
  ZEVU_ASSIGN_OR_RETURN(std::string answer, c_.DoRequest(ctx, "POST",
                                                         "/compatibility/subjects/" + PathSegment(subject) +
                                                             "/versions/" + std::to_string(version),
                                                         {}, SchemaBody(schema, schema_type, references), kJson));
  CheckWire w;
  ZEVU_RETURN_IF_ERROR(json::Decode(answer, w));
  return w.is_compatible;
}

// ---- schema types and structures ----

namespace {

// The member `key` of a JSON object text when it is a JSON string.
std::optional<std::string> StringMember(const json::RawObject& obj, std::string_view key) {
  const std::string* raw = obj.Find(key);
  // Find gives the member's raw JSON text, so a leading quote marks a string. An Avro union such
  // as ["null","string"] gives nullopt here, as a missing member does.
  if (raw == nullptr || raw->empty() || raw->front() != '"') return std::nullopt;
  std::string s;
  if (!json::DecodeValid(*raw, s)) return std::nullopt;
  return s;
}

// Parses the text only when it begins as an object; blank text, arrays, bare strings and broken
// JSON give nullopt, never an error. That lets the structure functions treat odd input as having
// no structure.
std::optional<json::RawObject> ObjectOf(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '{') return std::nullopt;
  auto obj = json::RawObject::Parse(text);
  if (!obj) return std::nullopt;
  return std::move(*obj);
}

// Lists one object, the outermost record with its direct fields; any other Avro schema, an enum
// for example, gives an empty list. Nested records appear only as the type name of their field.
std::vector<api::KafkaSrObject> AvroStructure(std::string_view schema) {
  auto obj = ObjectOf(schema);
  // An empty optional compares unequal to "record", so a schema with no string type leaves here
  // too.
  if (!obj || StringMember(*obj, "type") != "record") return {};
  api::KafkaSrObject rec;
  rec.name = StringMember(*obj, "name").value_or("record");
  rec.type = "record";
  std::vector<api::KafkaSrField> fields;
  if (const std::string* raw = obj->Find("fields"); raw != nullptr && !raw->empty() && raw->front() == '[') {
    std::vector<json::RawValue> items;
    if (json::DecodeValid(*raw, items)) {
      for (const auto& item : items) {
        api::KafkaSrField f;
        // An item that is not an object still yields a field, with an empty name and type
        // "unknown", so the list keeps the schema's length and order.
        auto fo = ObjectOf(item.text());
        f.name = fo ? StringMember(*fo, "name").value_or("") : "";
        std::string type = "unknown";
        if (fo) {
          // Three cases by example: "long" is shown as long, a nested record named Address as
          // Address, and a union or a nested type that is no record as unknown.
          if (auto t = StringMember(*fo, "type")) {
            type = *t;
          } else if (const std::string* nested = fo->Find("type")) {
            if (auto no = ObjectOf(*nested); no && StringMember(*no, "type") == "record") {
              type = StringMember(*no, "name").value_or("record");
            }
          }
        }
        f.type = std::move(type);
        fields.push_back(std::move(f));
      }
    }
  }
  rec.fields = std::move(fields);
  return {std::move(rec)};
}

// The JSON Schema counterpart: only a schema whose type is "object" has a structure, named by its
// title or else "Object". Nested properties are not followed.
std::vector<api::KafkaSrObject> JsonSchemaStructure(std::string_view schema) {
  auto obj = ObjectOf(schema);
  if (!obj || StringMember(*obj, "type") != "object") return {};
  api::KafkaSrObject o;
  o.name = StringMember(*obj, "title").value_or("Object");
  o.type = "object";
  std::vector<api::KafkaSrField> fields;
  if (const std::string* props = obj->Find("properties")) {
    if (auto po = ObjectOf(*props)) {
      for (const auto& m : po->members()) {
        api::KafkaSrField f;
        f.name = m.key;
        std::string type = "unknown";
        if (auto mo = ObjectOf(m.value)) {
          if (auto t = StringMember(*mo, "type")) {
            type = *t;
            // A nested object shows its title when it has one, so
            // {"type":"object","title":"Address"} gives Address and one without a title stays
            // "object". A type given as a list is no string and leaves "unknown".
            if (type == "object") {
              if (auto title = StringMember(*mo, "title"); title && !title->empty()) type = *title;
            }
          }
        }
        f.type = std::move(type);
        fields.push_back(std::move(f));
      }
    }
  }
  o.fields = std::move(fields);
  return {std::move(o)};
}

bool IsWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Every "<keyword> <name> {" of the text, in text order.
std::vector<std::string> Declared(std::string_view text, std::string_view keyword) {
  std::vector<std::string> names;
  // The search resumes one character past the last hit, whether or not that hit was a declaration,
  // so nested declarations are found as well. For "message Order { message Line {" it yields
  // Order, then Line.
  for (size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    size_t i = at + keyword.size();
    size_t spaces = i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Without a space after it the keyword is only the start of a longer word, as in "messages".
    if (i == spaces) continue;
    size_t name = i;
    while (i < text.size() && IsWord(text[i])) ++i;
    if (i == name) continue;
    // The end of the name is kept before spaces are skipped, so that they do not become part of
    // it. Only a following brace makes the hit a declaration; "message text;" is passed over.
    size_t name_end = i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '{') names.emplace_back(text.substr(name, name_end - name));
  }
  return names;
}

// All messages come before all enums, whatever their order in the text, and neither carries
// fields.
std::vector<api::KafkaSrObject> ProtobufStructure(std::string_view schema) {
  std::vector<api::KafkaSrObject> out;
  for (auto& n : Declared(schema, "message")) out.push_back({.fields = std::nullopt, .name = n, .type = "message"});
  for (auto& n : Declared(schema, "enum")) out.push_back({.fields = std::nullopt, .name = n, .type = "enum"});
  return out;
}

}  // namespace

// Settles the schema type when the registry gives none, as it does for Avro. A type that was given
// is returned trimmed but otherwise unchanged. Failing that, the text decides: {"type":"object"}
// is JSON, {"type":"record"} is AVRO, and anything else, including text that is no JSON object, is
// AVRO.
std::string ResolveSchemaTypeKind(std::string_view schema_type, std::string_view schema) {
  if (std::string_view t = Trim(schema_type); !t.empty()) return std::string(t);
  if (auto obj = ObjectOf(schema)) {
    if (auto t = StringMember(*obj, "type")) {
      if (*t == "array" || *t == "object") return "JSON";
      if (*t == "record") return "AVRO";
    }
  }
  return "AVRO";
}

std::vector<api::KafkaSrObject> ParseSchemaStructure(std::string_view schema, std::string_view schema_type) {
  if (schema.empty()) return {};
  // Compared in upper case, because the type passed in may have any case. Unknown types are read
  // as Avro, which gives an empty list if the text is no record.
  std::string type = Upper(schema_type);
  if (type == "JSON") return JsonSchemaStructure(schema);
  if (type == "PROTOBUF") return ProtobufStructure(schema);
  return AvroStructure(schema);
}

}  // namespace sr

// ---- the service ----

namespace {

using sr::Endpoints;
using sr::SubjectInfo;

// Converts registry data to the API's schema. References stay unset instead of becoming an empty
// list when there are none.
api::KafkaSrSchema SchemaOf(const SubjectInfo& info, std::optional<bool> deleted = std::nullopt) {
  api::KafkaSrSchema s;
  s.schemaId = info.id;
  s.version = info.version;
  s.schema = info.schema;
  s.schemaType = api::KafkaSrSchemaTypeEnum(sr::ResolveSchemaTypeKind(info.schemaType, info.schema));
  if (!info.references.empty()) {
    std::vector<api::KafkaSrReferenceInfo> refs;
    for (const auto& r : info.references) refs.push_back({.name = r.name, .subject = r.subject, .version = r.version});
    s.references = std::move(refs);
  }
  // The caller's knowledge wins over the registry's answer; without it the answer's own flag is
  // passed on, which may be unset.
  s.deleted = deleted ? deleted : info.deleted;
  return s;
}

// Missing members become empty strings and version 0, so the registry, not this code, turns down
// an incomplete reference.
std::vector<sr::Reference> ReferencesOf(const std::optional<std::vector<api::KafkaSrReferenceInfo>>& in) {
  std::vector<sr::Reference> out;
  if (!in) return out;
  for (const auto& r : *in) {
    out.push_back({.name = r.name.value_or(""), .subject = r.subject.value_or(""), .version = r.version.value_or(0)});
  }
  return out;
}

// A half-open range [first, last) into a filtered list. While `empty` is true the range must not
// be used, though `pages` still holds the right count.
struct PageBounds {
  int64_t first = 0, last = 0, pages = 0;
  bool empty = true;
};
// Page below 1 means 1, size below 1 means 25; the page count is the
// ceiling of count / size.
PageBounds Bounds(size_t count, int64_t page, int64_t per_page) {
  if (page < 1) page = 1;
  if (per_page < 1) per_page = 25;
  const auto n = static_cast<int64_t>(count);
  PageBounds b;
  b.pages = n / per_page + (n % per_page != 0 ? 1 : 0);
  // Tested before the multiplication below, so a huge page number cannot overflow it. With 53
  // items, size 25 and page 3 there are 3 pages, and the range is 50 to 53; page 4 leaves here,
  // empty but with pages still 3.
  if (page - 1 >= b.pages) return b;
  b.first = (page - 1) * per_page;
  b.last = b.first + std::min(per_page, n - b.first);
  b.empty = false;
  return b;
}

// Whether a failure means the registry holds no such subject (40401).
bool NotFound(const Error& err) {
  const RequestError* re = err.Find<RequestError>();
  return re != nullptr && re->Code == 404;
}

}  // namespace

SchemaRegistryService::SchemaRegistryService(std::shared_ptr<const KafkaBrokerStorage> storage,
                                             log::Logger logger)
    : storage_(std::move(storage)), logger_(std::move(logger)) {}

// Reads the broker's record on each call, so changed settings take effect at the next request.
// `force_delete` may be null and is written only when a registry is configured; the deleting
// methods are the ones that ask for it.
Result<SchemaRegistryClient> SchemaRegistryService::ClientFor(const std::string& broker, bool* force_delete) const {
  ZEVU_ASSIGN_OR_RETURN(auto record, storage_->GetBrokerByNameOrError(broker));
  const auto& props = record->SchemaRegistryProperties;
  if (!props || props->url.empty()) return Fail("schema registry is not configured for broker " + broker);
  if (force_delete != nullptr) *force_delete = props->forceDelete;
  return SchemaRegistryClient::New(props);
}

// Makes one request for all names, filters and pages them, and only then asks for details, so the
// cost follows the page size and not the size of the registry.
Result<api::KafkaSrSubjectsResponseDto> SchemaRegistryService::GetAllSubjects(const Context& ctx,
                                                                              const std::string& broker,
                                                                              const std::string& search, int64_t page,
                                                                              int64_t per_page) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  Endpoints ep(client);
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> names, ep.GetAllSubjects(ctx, false));
  // Both sides are lower cased, so the match ignores case, and a search of blanks alone filters
  // nothing.
  const std::string needle = Lower(Trim(search));
  if (!needle.empty()) {
    std::erase_if(names, [&](const std::string& n) { return Lower(n).find(needle) == std::string::npos; });
  }
  PageBounds b = Bounds(names.size(), page, per_page);
  api::KafkaSrSubjectsResponseDto out;
  out.pageCount = b.pages;
  out.subjects.emplace();
  if (b.empty) return out;
  const size_t count = static_cast<size_t>(b.last - b.first);
  // One slot per name keeps the order of the page whichever thread finishes first. Each slot is
  // written by the one thread that drew its index and read only after the joins, so no lock is
  // needed.
  std::vector<std::optional<api::KafkaSrSubject>> rows(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic counter hands out each index once. A thread goes on until the indexes run out, so
    // one slow subject does not hold up the rest.
    for (size_t i = next++; i < count; i = next++) {
      const std::string& name = names[static_cast<size_t>(b.first) + i];
      // A row needs three requests. Two run alongside while this thread makes the third, and both
      // are collected before the result is judged, so none of them is still using `name` when the
      // loop moves on.
      auto versions = RunAlongside([&] { return ep.GetSubjectVersions(ctx, name, false); });
      auto level = RunAlongside([&] { return ep.GetSubjectConfig(ctx, name, true); });
      auto latest = ep.GetSubjectVersion(ctx, name, sr::kLatest, false);
      auto v = versions.get();
      auto l = level.get();
      // Without its latest version a subject has no row: the failure is logged and the slot stays
      // empty, so a page can hold fewer rows than asked for. Failed version or level requests
      // merely leave their member unset.
      if (!latest) {
        logger_.Warn("sr get subject row", {log::F("subject", name), log::F("error", latest.error().message())});
        continue;
      }
      api::KafkaSrSubject row;
      row.subject = name;
      row.latestVersion = latest->version;
      row.schemaType = api::KafkaSrSchemaTypeEnum(sr::ResolveSchemaTypeKind(latest->schemaType, latest->schema));
      if (v) row.availableVersions = std::move(*v);
      if (l && !l->empty()) row.compatibility = api::KafkaSrCompatibilityModeEnum(*l);
      rows[i] = std::move(row);
    }
  };
  // Fewer threads than asked for (the system refused more) share the work.
  std::vector<std::thread> workers;
  // At most 16 threads, and never more than there are rows. The count includes the calling thread,
  // which is why the loop below starts at 1.
  const size_t n = std::min<size_t>(16, count);
  for (size_t i = 1; i < n; ++i) {
    auto started = StartThread("schema registry", work);
    if (!started) break;
    workers.push_back(std::move(*started));
  }
  // The calling thread works too, so the page is completed even if no other thread could be
  // started. The joins must follow before anything returns, as the workers use this function's
  // local variables by reference.
  work();
  for (auto& t : workers) t.join();
  for (auto& r : rows) {
    if (r) out.subjects->push_back(std::move(*r));
  }
  return out;
}

// Soft deletes the subject and, when the broker's settings force it, deletes it permanently as
// well. If the second step fails, the error is returned although the subject is already soft
// deleted.
Status SchemaRegistryService::DeleteSubject(const Context& ctx, const std::string& broker,
                                            const std::string& subject) const {
  bool force = false;
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker, &force));
  Endpoints ep(client);
  ZEVU_RETURN_IF_ERROR(ep.DeleteSubject(ctx, subject, false));
  if (force) return ep.DeleteSubject(ctx, subject, true);
  return {};
}

Result<api::KafkaSrSchemasVersionsResponseDto> SchemaRegistryService::GetAllSchemasVersions(
    const Context& ctx, const std::string& broker, const std::string& subject, const std::string& search, int64_t page,
    int64_t per_page) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  Endpoints ep(client);
  ZEVU_ASSIGN_OR_RETURN(std::vector<std::string> names, ep.GetAllSubjects(ctx, false));
  // Checked against the list of live subjects, so one that was soft deleted as a whole is reported
  // as not existing, even though the registry still holds its versions.
  if (std::find(names.begin(), names.end(), subject) == names.end()) {
    return Fail("subject " + subject + " does not exist");
  }
  // Two lists are needed to tell deleted versions apart: `active` holds the live ones only, while
  // `all` was asked for with the soft deleted ones included.
  ZEVU_ASSIGN_OR_RETURN(std::vector<int64_t> active, ep.GetSubjectVersions(ctx, subject, false));
  ZEVU_ASSIGN_OR_RETURN(std::vector<int64_t> all, ep.GetSubjectVersions(ctx, subject, true));
  ZEVU_ASSIGN_OR_RETURN(SubjectInfo latest, ep.GetSubjectVersion(ctx, subject, sr::kLatest, false));
  std::vector<int64_t> merged;
  for (int64_t v : all) {
    if (std::find(merged.begin(), merged.end(), v) == merged.end()) merged.push_back(v);
  }
  // Fills gaps that the list left: if it holds 2 and 3 and the latest is 3, version 1 is asked for
  // on its own. That costs one request per gap, and a version whose request fails, for whatever
  // reason, is left out.
  for (int64_t n = 1; n <= latest.version; ++n) {
    if (std::find(merged.begin(), merged.end(), n) != merged.end()) continue;
    if (ep.GetSubjectVersion(ctx, subject, n, true)) merged.push_back(n);
  }
  // Newest first, so the first page holds the latest versions.
  std::sort(merged.begin(), merged.end(), std::greater<>());
  const std::string needle = Lower(Trim(search));
  if (!needle.empty()) {
    // Matches digits anywhere in the number: searching "1" keeps 1, 10 and 21.
    std::erase_if(merged, [&](int64_t v) { return std::to_string(v).find(needle) == std::string::npos; });
  }
  PageBounds b = Bounds(merged.size(), page, per_page);
  api::KafkaSrSchemasVersionsResponseDto out;
  out.pageCount = b.pages;
  out.versions.emplace();
  if (!b.empty) {
    for (int64_t i = b.first; i < b.last; ++i) {
      const int64_t v = merged[static_cast<size_t>(i)];
      // A version missing from the live list counts as deleted, and it must be requested with the
      // deleted flag, or the registry would answer that it does not exist. Here one failed request
      // fails the whole page.
      const bool is_deleted = std::find(active.begin(), active.end(), v) == active.end();
      ZEVU_ASSIGN_OR_RETURN(SubjectInfo info, ep.GetSubjectVersion(ctx, subject, v, is_deleted));
      out.versions->push_back(SchemaOf(info, is_deleted));
    }
  }
  // These two describe the whole subject, untouched by the search or the page.
  out.latestVersion = latest.version;
  out.existingVersionsCount = static_cast<int64_t>(active.size());
  return out;
}

Result<api::KafkaSrSchema> SchemaRegistryService::GetSchemaForSubjectVersion(const Context& ctx,
                                                                             const std::string& broker,
                                                                             const std::string& subject,
                                                                             int64_t version) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(SubjectInfo info, Endpoints(client).GetSubjectVersion(ctx, subject, version, false));
  return SchemaOf(info);
}

Status SchemaRegistryService::CreateSubjectVersion(const Context& ctx, const std::string& broker,
                                                   const std::string& subject,
                                                   const api::KafkaSrNewVersionRequest& request) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  // An unset normalize flag is not sent. The registry answers a schema that the subject already
  // holds with the existing id, so repeating a request adds no second version.
  return Endpoints(client).AddSubjectVersion(ctx, subject, request.normalize, request.schema, request.schemaType.str(),
                                             ReferencesOf(request.references));
}

Status SchemaRegistryService::DeleteSubjectVersion(const Context& ctx, const std::string& broker,
                                                   const std::string& subject, int64_t version) const {
  bool force = false;
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker, &force));
  Endpoints ep(client);
  // The same two steps as for a whole subject: a permanent deletion is accepted only after a soft
  // one, and if it fails the version stays soft deleted.
  ZEVU_RETURN_IF_ERROR(ep.DeleteSubjectVersion(ctx, subject, version, false));
  if (force) return ep.DeleteSubjectVersion(ctx, subject, version, true);
  return {};
}

Result<api::KafkaSrSubjectConfig> SchemaRegistryService::GetSubjectConfig(const Context& ctx, const std::string& broker,
                                                                          const std::string& subject) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  Endpoints ep(client);
  // Three requests one after another, and any failure ends the call, so the caller gets a complete
  // answer or none.
  ZEVU_ASSIGN_OR_RETURN(std::vector<int64_t> versions, ep.GetSubjectVersions(ctx, subject, false));
  ZEVU_ASSIGN_OR_RETURN(SubjectInfo latest, ep.GetSubjectVersion(ctx, subject, sr::kLatest, false));
  ZEVU_ASSIGN_OR_RETURN(std::string level, ep.GetSubjectConfig(ctx, subject, true));
  api::KafkaSrSubjectConfig out;
  // An empty level leaves the member unset instead of building an enum from an empty string.
  if (!level.empty()) out.compatibility = api::KafkaSrCompatibilityModeEnum(level);
  out.versionCount = static_cast<int64_t>(versions.size());
  out.existingVersionsCount = static_cast<int64_t>(versions.size());
  out.versions = versions;
  out.latestVersion = latest.version;
  out.keySchemaId = latest.id;
  out.schema = latest.schema;
  out.schemaType = api::KafkaSrSchemaTypeEnum(sr::ResolveSchemaTypeKind(latest.schemaType, latest.schema));
  return out;
}

Result<api::KafkaSrConfig> SchemaRegistryService::CustomizeSubjectConfig(
    const Context& ctx, const std::string& broker, const std::string& subject,
    const std::optional<api::KafkaSrConfig>& config) const {
  // A missing config and a config without a level get the same error, before the broker is looked
  // up.
  if (!config || !config->compatibility) return Fail(InvalidRequest("compatibility is required"));
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(std::string level,
                        Endpoints(client).UpdateSubjectConfig(ctx, subject, config->compatibility->str()));
  api::KafkaSrConfig out;
  // The answer carries the level that the registry confirmed, not the one requested.
  out.compatibility = api::KafkaSrCompatibilityModeEnum(level);
  return out;
}

Status SchemaRegistryService::ResetSubjectConfig(const Context& ctx, const std::string& broker,
                                                 const std::string& subject) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  return Endpoints(client).DeleteSubjectConfig(ctx, subject);
}

Result<api::KafkaSrGetStructureForSubjectVersionResponse> SchemaRegistryService::GetStructureForSubjectVersion(
    const Context& ctx, const std::string& broker, const std::string& subject, int64_t version, int64_t page,
    const std::string& search, int64_t per_page) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  ZEVU_ASSIGN_OR_RETURN(SubjectInfo info, Endpoints(client).GetSubjectVersion(ctx, subject, version, false));
  std::vector<api::KafkaSrObject> objects =
      sr::ParseSchemaStructure(info.schema, sr::ResolveSchemaTypeKind(info.schemaType, info.schema));
  const std::string needle = Lower(Trim(search));
  if (!needle.empty()) {
    std::erase_if(objects, [&](const api::KafkaSrObject& o) {
      // Objects without a name can match no search, so they appear only when the search is blank.
      return !o.name || Lower(*o.name).find(needle) == std::string::npos;
    });
  }
  PageBounds b = Bounds(objects.size(), page, per_page);
  api::KafkaSrGetStructureForSubjectVersionResponse out;
  out.objects.emplace();
  if (b.empty) {
    // A page past the end answers a page count of 0 here, unlike the subject and version lists,
    // which keep the true count.
    out.pageCount = 0;
    return out;
  }
  out.pageCount = b.pages;
  for (int64_t i = b.first; i < b.last; ++i) out.objects->push_back(std::move(objects[static_cast<size_t>(i)]));
  return out;
}

// Finds the levels under which the new schema fits an existing version. The existing schema is
// copied to a temporary subject, whose level is then set to each candidate in turn and tested, so
// the real subject's config is never changed. From the registration until the removal no path may
// return without calling `remove`.
Result<std::vector<std::string>> SchemaRegistryService::CheckCompatibilityModesAgainst(
    const Context& ctx, const std::string& broker, const std::string& subject, int64_t version,
    const api::KafkaSrCompatibilityCheckRequest& request) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  Endpoints ep(client);
  ZEVU_ASSIGN_OR_RETURN(SubjectInfo existing, ep.GetSubjectVersion(ctx, subject, version, false));
  // The generator is shared by all calls, and drawing from it changes its state, so the lock is
  // required. It is held for the draw alone, not during any request.
  static std::mutex rng_mu;
  static std::mt19937 rng(std::random_device{}());
  int suffix = 0;
  {
    std::lock_guard lock(rng_mu);
    suffix = std::uniform_int_distribution<int>(0, 9999)(rng);
  }
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Clock and random suffix together keep simultaneous checks of one subject apart, so one check
  // does not set the level, or delete the subject, that another is using.
  const std::string temp = subject + "-temp-compat-" + std::to_string(now) + "-" + std::to_string(suffix);

  // The temporary subject goes again whatever happens below, also when the
  // request has ended meanwhile (on a context of its own) and when its
  // registration failed (a registration cut short may still have landed).
  auto remove = [&]() -> Status {
    Context cleanup = Context::Background().WithTimeout(kCleanupTimeout);
    Status soft = ep.DeleteSubject(cleanup, temp, false);
    if (!soft) {
      // Not found means that there is nothing to remove, as after a registration that never took
      // effect, so it counts as success. Any other failure ends the removal here, since a
      // permanent deletion needs the soft one first.
      if (NotFound(soft.error())) return {};
      return soft;
    }
    Status hard = ep.DeleteSubject(cleanup, temp, true);
    if (!hard && !NotFound(hard.error())) return hard;
    return {};
  };
  auto removal_failure = [&](const Error& cause) {
    logger_.Warn("schema registry temporary subject left behind",
                 {log::F("broker", broker), log::F("subject", temp), log::F("error", cause.message())});
    // The error names the subject so that it can be removed by hand.
    return Error("temporary subject " + temp + " could not be removed: " + cause.message(), cause);
  };

  // The type is resolved and the references are copied along, so that the copy means the same as
  // the original. Normalizing is switched off to register the text as it stands.
  Status registered =
      ep.AddSubjectVersion(ctx, temp, false, existing.schema,
                           sr::ResolveSchemaTypeKind(existing.schemaType, existing.schema), existing.references);
  if (!registered) {
    // A failed removal takes precedence over the registration's own error, because it leaves
    // something behind in the registry.
    if (Status gone = remove(); !gone) return Fail(removal_failure(gone.error()));
    return std::unexpected(registered.error());
  }
  std::vector<std::string> levels;
  const std::vector<sr::Reference> refs = ReferencesOf(request.references);
  for (const char* level :
       {"BACKWARD", "BACKWARD_TRANSITIVE", "FORWARD", "FORWARD_TRANSITIVE", "FULL", "FULL_TRANSITIVE"}) {
    // Leaves the loop, not the function, so that the removal below still runs.
    if (ctx.Done()) break;
    // A level that could not be set must be skipped: the check would otherwise run under the level
    // of the round before and credit its outcome to this one.
    if (!ep.UpdateSubjectConfig(ctx, temp, level)) continue;
    // The copy is the only version of the new subject, hence version 1. A failed check and a
    // negative one both leave the level out of the result.
    auto ok = ep.CompatibilityCheck(ctx, temp, 1, request.schema, request.schemaType.str(), refs);
    if (ok && *ok) levels.emplace_back(level);
  }
  if (Status gone = remove(); !gone) return Fail(removal_failure(gone.error()));
  // Tested after the removal. The list may be incomplete if the request ended during the loop, so
  // the context's error is returned in its place.
  if (auto err = ctx.Err()) return Fail(*err);
  return levels;
}

// Looks up the registry's usual subject names for a topic: "orders" gives "orders-key" and
// "orders-value". A side whose lookup fails is left unset without an error, so unset may mean
// either no schema or a failed request; only missing broker settings fail the call.
Result<api::TopicSchemas> SchemaRegistryService::GetTopicSchemas(const Context& ctx, const std::string& broker,
                                                                 const std::string& topic) const {
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, ClientFor(broker));
  Endpoints ep(client);
  api::TopicSchemas out;
  if (auto k = ep.GetSubjectVersion(ctx, topic + "-key", sr::kLatest, false)) out.schemaKey = SchemaOf(*k);
  if (auto v = ep.GetSubjectVersion(ctx, topic + "-value", sr::kLatest, false)) out.schemaValue = SchemaOf(*v);
  return out;
}

// Gives the newest schema text, or nullopt for every kind of failure and for an empty schema. It
// suits callers who can do without the text, as it does not say why there is none.
std::optional<std::string> SchemaRegistryService::LatestSchemaText(const Context& ctx, const std::string& broker,
                                                                   const std::string& subject) const {
  auto client = ClientFor(broker);
  if (!client) return std::nullopt;
  auto info = Endpoints(*client).GetSubjectVersion(ctx, subject, sr::kLatest, false);
  if (!info || info->schema.empty()) return std::nullopt;
  return info->schema;
}

// An empty optional means that there is nothing to know: no registry is configured, or it has no
// such id. Other failures, an unreachable registry for example, are errors, so a caller can tell
// the two apart.
Result<std::optional<std::string>> SchemaRegistryService::SchemaTypeById(const Context& ctx,
                                                                         const std::string& broker,
                                                                         int64_t id) const {
  ZEVU_ASSIGN_OR_RETURN(auto record, storage_->GetBrokerByNameOrError(broker));
  const auto& props = record->SchemaRegistryProperties;
  // The settings are read here instead of through ClientFor, which would report a missing registry
  // as a failure.
  if (!props || props->url.empty()) return std::optional<std::string>();
  ZEVU_ASSIGN_OR_RETURN(SchemaRegistryClient client, SchemaRegistryClient::New(props));
  auto info = Endpoints(client).GetSchemaById(ctx, id);
  if (!info) {
    if (NotFound(info.error())) return std::optional<std::string>();
    return Fail(Wrap("schema " + std::to_string(id), info.error()));
  }
  // Never empty on this path: without a stated type, the kind is worked out from the schema text.
  return std::optional<std::string>(sr::ResolveSchemaTypeKind(info->schemaType, info->schema));
}

}  // namespace zevu::kafka
