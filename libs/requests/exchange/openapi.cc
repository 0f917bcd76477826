// OpenAPI 3: export of a collection, import with body examples.
#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <utility>

#include "libs/requests/exchange/document.h"
#include "libs/requests/exchange/foreign.h"

namespace zevu::requests::exchange {
namespace {

using SortedDoc = nlohmann::json;  // members in ascending byte order

// ---- references ----

// Every "$ref" of the document must point into the document itself.
Status CheckReferences(const Doc& d, size_t depth = 0) {
  // Counting the depth makes a deeply nested document end in an error instead of exhausting the
  // stack.
  if (depth > kMaxDepth) return Fail("document nested too deep");
  if (d.is_object()) {
    for (const auto& [k, v] : d.items()) {
      if (k == "$ref") {
        // Later code reads every "$ref" with get<std::string>(), which throws on any other kind.
        // Refusing those here is what lets Resolve do without a type check.
        if (!v.is_string()) return Fail("a reference that is not a text");
        const std::string& ref = v.get_ref<const std::string&>();
        if (ref.empty() || ref.front() != '#') return Fail("references to other documents are not followed: " + ref);
        continue;
      }
      ZEVU_RETURN_IF_ERROR(CheckReferences(v, depth + 1));
    }
  } else if (d.is_array()) {
    for (const auto& v : d) ZEVU_RETURN_IF_ERROR(CheckReferences(v, depth + 1));
  }
  return {};
}

// The value a local reference ("#/a/b") names, or null.
const Doc* Pointer(const Doc& root, const std::string& ref) {
  if (ref == "#") return &root;
  // A text such as "#Pet" passes CheckReferences because it starts with "#", but it is no JSON
  // Pointer and gives null here, so CheckReferencesResolve reports it as unresolved.
  if (ref.rfind("#/", 0) != 0) return nullptr;
  // Both steps can throw: json_pointer on a malformed escape, at() on a missing member or a bad
  // list index. Either way the reference names nothing. Dropping the "#" turns "#/a/b" into the
  // pointer "/a/b".
  try {
    const Doc& v = root.at(Doc::json_pointer(ref.substr(1)));
    return &v;
  } catch (const Doc::exception&) {
    return nullptr;
  }
}

// `node` with its reference chain followed; null when it ends nowhere.
const Doc* Resolve(const Doc& root, const Doc* node) {
  // The hop limit ends circles such as A to B to A. Up to 31 references in a row are followed; a
  // longer chain gives null, just like a missing target.
  for (int hops = 0; node != nullptr && hops < 32; ++hops) {
    if (!node->is_object() || !node->contains("$ref")) return node;
    node = Pointer(root, (*node)["$ref"].get<std::string>());
  }
  return nullptr;
}

// Walks the document as written and does not enter the targets, so a schema that refers back to
// itself through a property passes and the walk still ends. What fails is a reference whose chain
// breaks off or runs in a circle.
Status CheckReferencesResolve(const Doc& root, const Doc& d, size_t depth = 0) {
  if (depth > kMaxDepth) return Fail("document nested too deep");
  if (d.is_object()) {
    if (d.contains("$ref") && Resolve(root, &d) == nullptr)
      return Fail("unresolved reference " + d["$ref"].get<std::string>());
    for (const auto& [k, v] : d.items()) ZEVU_RETURN_IF_ERROR(CheckReferencesResolve(root, v, depth + 1));
  } else if (d.is_array()) {
    for (const auto& v : d) ZEVU_RETURN_IF_ERROR(CheckReferencesResolve(root, v, depth + 1));
  }
  return {};
}

// What OpenAPI 3.0 requires of a member that may be a reference: the
// referenced value (references resolve: checked before).
const Doc& Target(const Doc& root, const Doc& d) {
  const Doc* r = Resolve(root, &d);
  return r != nullptr ? *r : d;
}

Status ValidateParameter(const Doc& root, const Doc& entry, const std::string& where) {
  const Doc& p = Target(root, entry);
  if (!p.is_object()) return Fail(where + " must be an object");
  // On a const value operator[] requires the key to exist, so contains() has to be asked first.
  if (!p.contains("name") || !p["name"].is_string() || p["name"].get_ref<const std::string&>().empty())
    return Fail(where + ": \"name\" is required");
  static const std::set<std::string> kIn = {"query", "header", "path", "cookie"};
  if (!p.contains("in") || !p["in"].is_string() || !kIn.contains(p["in"].get<std::string>()))
    return Fail(where + ": \"in\" must be one of query, header, path, cookie");
  // The comparison is with the boolean, so a missing "required" and the text "true" are both
  // refused.
  if (p["in"] == "path" && !(p.contains("required") && p["required"] == true))
    return Fail(where + ": a path parameter must be \"required\": true");
  if (!p.contains("schema") && !p.contains("content")) return Fail(where + ": \"schema\" or \"content\" is required");
  return {};
}

// Serves path items as well as operations. A missing list is valid, and the message counts from
// one, so list[0] is reported as "parameter 1".
Status ValidateParameters(const Doc& root, const Doc& owner, const std::string& where) {
  if (!owner.contains("parameters")) return {};
  const Doc& list = owner["parameters"];
  if (!list.is_array()) return Fail(where + ": \"parameters\" must be a list");
  for (size_t i = 0; i < list.size(); ++i) {
    ZEVU_RETURN_IF_ERROR(ValidateParameter(root, list[i], where + ": parameter " + std::to_string(i + 1)));
  }
  return {};
}

// An operation as OpenAPI 3.0 requires it: an object with at least one
// response (each with its description), parameters with a name and a
// place, a request body with its content. A document cut inside an
// operation fails here rather than giving a request with half its parts.
Status ValidateOperation(const Doc& root, const Doc& op, const std::string& where) {
  if (!op.is_object()) return Fail(where + " must be an object");
  for (const char* text : {"summary", "operationId", "description"}) {
    if (op.contains(text) && !op[text].is_string()) return Fail(where + ": \"" + text + "\" must be a text");
  }
  if (!op.contains("responses")) return Fail(where + ": \"responses\" is required");
  const Doc& responses = op["responses"];
  if (!responses.is_object() || responses.empty())
    return Fail(where + ": \"responses\" must name at least one response");
  for (const auto& [code, entry] : responses.items()) {
    // A response may be a reference to a shared one, so the description is looked up in the
    // target. An empty description passes, as only its kind is checked; Attach writes such an
    // empty one on export.
    const Doc& r = Target(root, entry);
    if (!r.is_object() || !r.contains("description") || !r["description"].is_string())
      return Fail(where + ": response " + code + ": \"description\" is required");
  }
  ZEVU_RETURN_IF_ERROR(ValidateParameters(root, op, where));
  if (op.contains("requestBody")) {
    const Doc& body = Target(root, op["requestBody"]);
    if (!body.is_object() || !body.contains("content") || !body["content"].is_object())
      return Fail(where + ": \"requestBody\" needs its \"content\"");
  }
  return {};
}

// The outer shape is checked first, then the references, and only then the operations, because
// Target counts on references that resolve.
Status Validate(const Doc& doc) {
  const std::string version = Text(doc, "openapi");
  // A prefix match, so "3.0.1" and "3.1.0" are both accepted, while a Swagger 2.0 document has no
  // "openapi" member and stops here.
  if (version.rfind("3.", 0) != 0) return Fail("the document is no OpenAPI 3 document (\"openapi\": \"3.x\")");
  if (!doc.contains("info") || !doc["info"].is_object()) return Fail("\"info\" is required");
  const Doc& info = doc["info"];
  if (!info.contains("title") || !info["title"].is_string()) return Fail("\"info.title\" is required");
  // Only its presence is asked for: an unquoted YAML version such as 1.0 reads as a number and is
  // accepted.
  if (!info.contains("version")) return Fail("\"info.version\" is required");
  if (doc.contains("paths")) {
    if (!doc["paths"].is_object()) return Fail("\"paths\" must be an object");
    for (const auto& [path, item] : doc["paths"].items()) {
      if (path.empty() || path.front() != '/') return Fail("path " + path + " must begin with \"/\"");
      if (!item.is_object()) return Fail("path " + path + " must be an object");
    }
  }
  if (doc.contains("servers") && !doc["servers"].is_array()) return Fail("\"servers\" must be a list");
  ZEVU_RETURN_IF_ERROR(CheckReferencesResolve(doc, doc));
  if (!doc.contains("paths")) return {};
  for (const auto& [path, entry] : doc["paths"].items()) {
    // The loop above saw the entry as written, which may be an object holding just a "$ref", so
    // the kind is checked again on the value it names.
    const Doc& item = Target(doc, entry);
    if (!item.is_object()) return Fail("path " + path + " must be an object");
    ZEVU_RETURN_IF_ERROR(ValidateParameters(doc, item, "path " + path));
    for (const char* slot : {"get", "put", "post", "delete", "options", "head", "patch", "trace"}) {
      if (item.contains(slot)) ZEVU_RETURN_IF_ERROR(ValidateOperation(doc, item[slot], std::string(slot) + " " + path));
    }
  }
  return {};
}

// ---- examples ----

std::vector<std::string> Types(const Doc* schema) {
  // "type" may be one name or, as in OpenAPI 3.1, a list of names. A missing schema or type gives
  // an empty list.
  std::vector<std::string> out;
  if (schema == nullptr || !schema->is_object() || !schema->contains("type")) return out;
  const Doc& t = (*schema)["type"];
  if (t.is_string()) out.push_back(t.get<std::string>());
  if (t.is_array()) {
    for (const auto& v : t) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
  return out;
}
bool Is(const Doc* schema, std::string_view type) {
  // A list such as ["string", "null"] has two entries and so matches no type here; ValueFor then
  // ends at "unknown_type", while SimpleExample goes by the first entry and gives "string".
  auto t = Types(schema);
  return t.size() == 1 && t[0] == type;
}

std::string StringExample(const Doc* schema) {
  const std::string format = schema != nullptr ? Text(*schema, "format") : "";
  if (format == "uri" || format == "url") return "https://example.com";
  if (format == "uuid") return "550e8400-e29b-41d4-a716-446655440000";
  if (format == "email") return "user@example.com";
  if (format == "date-time") return "2024-01-01T12:00:00Z";
  return "string";
}

std::string SimpleExample(const Doc* schema) {
  // The result is text whatever the type, since it is placed in a header value or in the URL. A
  // parameter without a schema or type counts as a string.
  auto t = Types(schema);
  if (t.empty()) return "string";
  if (t[0] == "integer" || t[0] == "number") return "0";
  if (t[0] == "boolean") return "true";
  if (t[0] == "object") return "{}";
  if (t[0] == "array") return "[]";
  return "string";
}

// The extension that names the type generated for an inline schema.
constexpr const char* kTypeNameExtension = "x-type-name";

// The most values one body example, and all the examples of one import
// together, may hold: schemas that fan out wide at every level would
// otherwise make examples of billions of values from a small file. Past
// it, objects stay empty.
constexpr size_t kBodyExampleBudget = 100'000;
// At 100,000 values a body this covers 20 bodies that use up their share; a body generated after
// that is "{}".
constexpr size_t kImportExampleBudget = 2'000'000;

// Builds an example object from a schema. Three things bound the expansion: the nesting depth, the
// names of the schemas being expanded right now, and the budget. The budget refers to the caller's
// counter, so the caller can read what is left afterwards.
class Examples {
 public:
  Examples(const Doc& root, size_t& budget) : root_(root), budget_(budget) {}

  SortedDoc Object(const Doc* ref, int depth) {
    // An object at depth 4 comes out as {}. A nested object costs one level, an object inside a
    // list two: a list property of the body stands at depth 1 and its element at depth 2.
    if (depth > 3 || ref == nullptr || budget_ == 0) return SortedDoc::object();
    const Doc* schema = ResolveSchema(ref);
    const std::string name = SchemaName(ref);
    // If Pet has a property that is a reference to Pet, the inner one becomes {} instead of being
    // expanded without end.
    if (!name.empty() && visited_.contains(name)) return SortedDoc::object();
    if (!name.empty()) visited_.insert(name);
    SortedDoc out = SortedDoc::object();
    if (schema != nullptr && schema->is_object() && schema->contains("properties") &&
        (*schema)["properties"].is_object()) {
      for (const auto& [key, prop] : (*schema)["properties"].items()) {
        if (budget_ == 0) break;
        // Each property costs one, also one that is skipped or filled from a ready example of any
        // size. When the budget runs out, the properties gathered so far are kept.
        --budget_;
        const Doc* resolved = Resolve(root_, &prop);
        if (resolved == nullptr) continue;
        if (resolved->contains("example")) {
          // The detour through text turns a Doc value into a SortedDoc, so the members inside a
          // given example are sorted too.
          out[key] = SortedDoc::parse(Compact((*resolved)["example"]));
        } else if (resolved->contains("default")) {
          out[key] = SortedDoc::parse(Compact((*resolved)["default"]));
        } else if (resolved->contains("enum") && (*resolved)["enum"].is_array() && !(*resolved)["enum"].empty()) {
          out[key] = EnumValue((*resolved)["enum"][0]);
        } else {
          out[key] = ValueFor(&prop, resolved, depth + 1);
        }
      }
    }
    // The name is released so that a sibling property with the same schema is expanded in full;
    // only nesting within itself is cut.
    if (!name.empty()) visited_.erase(name);
    return out;
  }

 private:
  const Doc* ResolveSchema(const Doc* ref) const {
    if (ref->is_object() && ref->contains("$ref")) {
      const std::string r = (*ref)["$ref"].get<std::string>();
      // The last part of the reference is looked up among the component schemas first. Only when
      // there is no such entry is the reference followed as written.
      const std::string name = r.substr(r.rfind('/') + 1);
      const Doc* named = Pointer(root_, "#/components/schemas/" + Escape(name));
      if (named != nullptr) return Resolve(root_, named);
    }
    return Resolve(root_, ref);
  }
  static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
    return out;
  }
  static std::string SchemaName(const Doc* ref) {
    if (!ref->is_object()) return {};
    if (ref->contains("$ref")) {
      const std::string r = (*ref)["$ref"].get<std::string>();
      return r.substr(r.rfind('/') + 1);
    }
    // An empty result means there is no name to track, and then only depth and budget bound the
    // expansion.
    return Text(*ref, kTypeNameExtension);
  }
  static SortedDoc EnumValue(const Doc& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Numbers lose their fraction toward zero: 2.5 gives 2 and -2.5 gives -2.
    if (v.is_number()) return static_cast<int64_t>(std::trunc(v.get<double>()));
    if (v.is_string()) return v.get<std::string>();
    // A null, a list or an object becomes its JSON text, so an enum that starts with null gives
    // the string "null".
    return Compact(v);
  }
  // `ref` is the property as written and `schema` the value it resolves to. The type is read from
  // the latter, but Object needs the former, because a reference carries the name kept in
  // visited_.
  SortedDoc ValueFor(const Doc* ref, const Doc* schema, int depth) {
    if (schema == nullptr) return "string";
    if (Is(schema, "string")) return StringExample(schema);
    if (Is(schema, "integer") || Is(schema, "number")) return 0;
    if (Is(schema, "boolean")) return false;
    if (Is(schema, "array")) {
      if (!schema->contains("items")) return SortedDoc::array();
      // Resolving here drops the reference and its name, so unless the schema has the type name
      // extension, visited_ does not stop a Pet listed inside Pet. Depth does: the body is at 0,
      // its element at 2, and the element of that one, at 4, is {}.
      const Doc* items = ResolveSchema(&(*schema)["items"]);
      if (items == nullptr) return SortedDoc::array();
      return SortedDoc::array({Object(items, depth + 1)});
    }
    if (Is(schema, "object")) return Object(ref, depth);
    return "unknown_type";
  }

  const Doc& root_;
  size_t& budget_;
  std::set<std::string> visited_;
};

// ---- import ----

Doc ImportRequestBody(const Doc& root, const Doc& operation, size_t& budget) {
  // An empty object stands for no body: none declared, no usable media type, or a media type
  // without a schema.
  Doc none = Doc::object();
  if (!operation.contains("requestBody")) return none;
  const Doc* body = Resolve(root, &operation["requestBody"]);
  if (body == nullptr || !body->is_object() || !body->contains("content") || !(*body)["content"].is_object())
    return none;
  const Doc& content = (*body)["content"];
  const Doc* media = nullptr;
  // The order is the preference. Names are compared in full, so "application/json; charset=utf-8"
  // is not found here and can only be picked below, as the first entry listed.
  for (const char* m : {"application/json", "application/*", "*/*", "multipart/form-data", "multipart/*",
                        "application/x-www-form-urlencoded"}) {
    if (content.contains(m)) {
      media = &content[m];
      break;
    }
  }
  if (media == nullptr && !content.empty()) media = &content.begin().value();
  if (media == nullptr || !media->is_object() || !media->contains("schema")) return none;
  const Doc& schema_ref = (*media)["schema"];
  const Doc* schema = Resolve(root, &schema_ref);
  std::string text;
  // An example on the schema itself replaces the generated one and costs no budget. A string is
  // taken as it is, since Compact would put it in quotes.
  if (schema != nullptr && schema->is_object() && schema->contains("example")) {
    const Doc& ex = (*schema)["example"];
    text = ex.is_string() ? ex.get<std::string>() : Compact(ex);
  } else {
    // The body works on its own share and only what it used is taken from the import's budget:
    // with 1,950,000 left it gets 100,000, and if 40 values are made, 1,949,960 remain.
    size_t left = std::min(budget, kBodyExampleBudget);
    const size_t given = left;
    Examples gen(root, left);
    // The schema goes in unresolved so that the body's own name is tracked from the start. The
    // replace handler keeps dump from throwing on bytes that are not valid UTF-8.
    text = gen.Object(&schema_ref, 0).dump(-1, ' ', false, SortedDoc::error_handler_t::replace);
    budget -= given - left;
  }
  return Doc::object({{"type", "RAW"}, {"content", text}});
}

std::string MethodOfSlot(std::string_view slot) {
  if (slot == "get" || slot == "trace") return "GET";
  std::string out(slot);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Result<api::HttpRequestDto> ImportOperation(const Doc& root, const std::string& prefix, const std::string& path,
                                            std::string_view slot, const Doc& op, size_t& budget) {
  Doc r = Doc::object();
  r["protocol"] = "HTTP";
  r["type"] = "REQUEST";
  r["path"] = "/";
  std::string name = Text(op, "summary");
  if (name.empty()) name = Text(op, "operationId");
  r["name"] = name;
  r["method"] = MethodOfSlot(slot);
  std::string url = prefix + path;
  Doc headers = Doc::array();
  Doc params = Doc::array();
  if (op.contains("parameters") && op["parameters"].is_array()) {
    // The place of a parameter decides where it goes: path values into the URL, headers and query
    // values into their lists. A cookie parameter matches no branch and is left out.
    for (const auto& entry : op["parameters"]) {
      const Doc* p = Resolve(root, &entry);
      if (p == nullptr || !p->is_object()) continue;
      const std::string pname = Text(*p, "name");
      const std::string in = Text(*p, "in");
      const Doc* schema = p->contains("schema") ? Resolve(root, &(*p)["schema"]) : nullptr;
      const std::string description = Text(*p, "description");
      if (in == "path") {
        const std::string placeholder = "{" + pname + "}";
        const std::string value = SimpleExample(schema);
        // The search goes on behind the inserted value, so inserted text is not searched again.
        // With an integer "id", "/a/{id}/b/{id}" becomes "/a/0/b/0". A placeholder that no
        // parameter names stays in the URL.
        for (size_t at = url.find(placeholder); at != std::string::npos; at = url.find(placeholder, at + value.size()))
          url.replace(at, placeholder.size(), value);
      } else if (in == "header") {
        Doc h = Doc::object();
        h["key"] = pname;
        h["value"] = SimpleExample(schema);
        if (!description.empty()) h["description"] = description;
        // An optional header gets no "enabled" member at all, not a false one.
        if (p->contains("required") && (*p)["required"].is_boolean() && (*p)["required"].get<bool>())
          h["enabled"] = true;
        headers.push_back(std::move(h));
      } else if (in == "query") {
        Doc q = Doc::object();
        q["key"] = pname;
        q["value"] = StringExample(schema);
        if (!description.empty()) q["description"] = description;
        q["enabled"] = true;
        params.push_back(std::move(q));
      }
    }
  }
  // The URL can only be stored after the loop, because path parameters rewrite it along the way.
  r["url"] = url;
  r["headers"] = std::move(headers);
  r["httpParams"] = std::move(params);
  r["body"] = ImportRequestBody(root, op, budget);
  api::HttpRequestDto dto;
  ZEVU_RETURN_IF_ERROR(FromDoc(r, dto));
  return dto;
}

// ---- export ----

const std::regex& Unsafe() {
  // Compiled once, on the first call. The "+" takes a whole run as one match, so ")!" is replaced
  // by a single "-".
  static const std::regex kPattern("[^A-Za-z0-9_.~-]+");
  return kPattern;
}

std::string Trim(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> PathFromURL(const std::string& url) {
  size_t core = url.find("/core");
  if (core == std::string::npos) return std::nullopt;
  size_t q = url.find('?');
  if (q == std::string::npos) return url.substr(core);
  size_t after = url.find('?', core);
  if (after == std::string::npos) return std::nullopt;
  return url.substr(core, after - core);
}

// "  Get user (beta)! " with ID 42 is trimmed, becomes "Get-user-beta-", loses the hyphen at its
// end and gives "/Get-user-beta-42". The ID keeps requests of the same name apart.
std::string FallbackPath(const LegacyRequestEntity& r) {
  std::string name = Trim(r.Name, " \t\r\n\f\v");
  name = std::regex_replace(name, Unsafe(), "-");
  name = Trim(name, "-");
  if (name.empty()) name = "request";
  return "/" + name + "-" + std::to_string(r.ID);
}

// The path with the names between braces left out, for matching entries.
std::string Shape(const std::string& path) { return std::regex_replace(path, std::regex("\\{[^}]*\\}"), "{}"); }

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::optional<std::string> FormDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // An escape that is cut off or has a digit that is not hexadecimal makes the whole text
      // undecodable. A good one such as "%2F" gives 2 * 16 + 15 = 47, which is "/".
      if (i + 2 >= s.size() || Hex(s[i + 1]) < 0 || Hex(s[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Doc ExportParameters(const std::string& url) {
  Doc out = Doc::array();
  size_t q = url.find('?');
  if (q == std::string::npos) return out;
  std::string query = url.substr(q + 1);
  if (size_t h = query.find('#'); h != std::string::npos) query.resize(h);
  // `order` holds each name once, where it first appeared, and `values` all its values, so
  // "a=1&b=2&a=3" is written as a=1, a=3, b=2.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> values;
  size_t start = 0;
  // The end is marked by moving start one past the size, so a last piece without "&" is still
  // handled and an empty query ends after one round.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    start = amp == std::string::npos ? query.size() + 1 : amp + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    auto k = FormDecode(piece.substr(0, eq));
    auto v = FormDecode(eq == std::string::npos ? "" : piece.substr(eq + 1));
    // One piece that cannot be decoded drops the whole list, not just that piece.
    if (!k || !v) return Doc::array();
    if (!values.contains(*k)) order.push_back(*k);
    values[*k].push_back(*v);
  }
  for (const auto& k : order) {
    for (const auto& v : values[k]) {
      if (v == "null") continue;
      out.push_back(
          Doc::object({{"name", k}, {"in", "query"}, {"schema", Doc::object({{"type", "string"}})}, {"example", v}}));
    }
  }
  return out;
}

// Only the kind of authorization is read, so the user name, password or token beside it does not
// reach the exported document.
std::optional<std::string> SecurityName(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Doc a = ParseDoc(text);
  if (a.is_discarded() || !a.is_object()) return std::nullopt;
  const std::string t = Text(a, "type");
  if (t == "BASIC") return "BasicAuth";
  if (t == "BEARER") return "BearerAuth";
  if (t == "AWS_SIGNATURE") return "AWSAuth";
  return std::nullopt;
}

// Writes the names and descriptions of the form fields but not their values. A repeated key keeps
// the place of one property, with the last entry's schema. Anything but a list gives a schema
// without properties.
Doc FormSchema(const Doc& entries) {
  Doc props = Doc::object();
  if (entries.is_array()) {
    for (const auto& e : entries) {
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string()) continue;
      Doc s = Doc::object({{"type", "string"}});
      if (std::string d = Text(e, "description"); !d.empty()) s["description"] = d;
      props[e["key"].get<std::string>()] = std::move(s);
    }
  }
  return Doc::object({{"type", "object"}, {"properties", std::move(props)}});
}

// An empty text, one that is no JSON object and an unknown type all give no body, and the export
// goes on without it.
std::optional<Doc> ExportRequestBody(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Doc b = ParseDoc(text);
  if (b.is_discarded() || !b.is_object()) return std::nullopt;
  const std::string t = Text(b, "type");
  std::string media;
  Doc schema;
  if (t == "RAW") {
    media = "application/json";
    schema = Doc::object({{"type", "string"}});
    if (b.contains("content") && b["content"].is_string()) schema["example"] = b["content"];
  } else if (t == "FILE") {
    media = "application/octet-stream";
    schema = Doc::object({{"type", "string"}, {"format", "binary"}});
    if (b.contains("file") && b["file"].is_object()) {
      if (auto raw = json::Base64Decode(Text(b["file"], "bytes")); raw && !raw->empty()) schema["example"] = *raw;
    }
  } else if (t == "FORM_DATA") {
    media = "multipart/form-data";
    schema = FormSchema(b.contains("data") ? b["data"] : Doc());
  } else if (t == "FORM_URLENCODED") {
    media = "application/x-www-form-urlencoded";
    schema = FormSchema(b.contains("params") ? b["params"] : Doc());
  } else {
    return std::nullopt;
  }
  Doc content = Doc::object();
  content[media] = Doc::object({{"schema", std::move(schema)}});
  return Doc::object({{"content", std::move(content)}});
}

const char* Slot(const std::string& method) {
  // Methods are matched in upper case only; anything else gives null, and Attach leaves the
  // request out.
  static const std::map<std::string, const char*> kSlots = {
      {"GET", "get"},     {"PUT", "put"},   {"POST", "post"},       {"DELETE", "delete"},
      {"PATCH", "patch"}, {"HEAD", "head"}, {"OPTIONS", "options"}, {"TRACE", "trace"}};
  auto it = kSlots.find(method);
  return it == kSlots.end() ? nullptr : it->second;
}

// State shared by one walk. The two lists are references, so the caller's vectors must outlive it;
// the paths and scheme names gathered here are read once the walk is done.
struct ExportWalk {
  const std::vector<LegacyRequestEntity>& requests;
  const std::vector<FolderEntity>& folders;
  Doc paths = Doc::object();
  std::set<std::string> schemes;
  std::set<std::string> visited;
};

void Attach(ExportWalk& w, const LegacyRequestEntity& r, const std::string* tag) {
  const char* slot = Slot(r.Method);
  if (slot == nullptr) return;  // QUERY has no place in OpenAPI 3.0
  std::string path = PathFromURL(r.Url).value_or(FallbackPath(r));
  std::string key = path;
  const std::string shape = Shape(path);
  // OpenAPI treats paths that differ only in the names between braces as the same, so the request
  // joins the entry that came first: "/core/api/{userId}" goes under an existing "/core/api/{id}".
  for (const auto& [existing, _] : w.paths.items()) {
    if (existing == path || Shape(existing) == shape) {
      key = existing;
      break;
    }
  }
  Doc op = Doc::object();
  if (tag != nullptr) op["tags"] = Doc::array({*tag});
  op["summary"] = r.Name;
  op["operationId"] = std::to_string(r.ID);
  if (!r.Url.empty() || !r.HttpParams.empty()) {
    Doc params = ExportParameters(r.Url);
    if (!params.empty()) op["parameters"] = std::move(params);
  }
  // A body stored with any other method, such as GET, is not exported.
  if (r.Method == "POST" || r.Method == "PUT" || r.Method == "PATCH" || r.Method == "DELETE") {
    if (auto body = ExportRequestBody(r.Body)) op["requestBody"] = std::move(*body);
  }
  // An operation must have at least one response with a description; ValidateOperation would
  // refuse the exported document without this entry.
  op["responses"] = Doc::object({{"default", Doc::object({{"description", ""}})}});
  if (auto scheme = SecurityName(r.Authorization)) {
    op["security"] = Doc::array({Doc::object({{*scheme, Doc::array()}})});
    w.schemes.insert(*scheme);
  }
  // A path has one place per method, so a later request with the same path and method replaces the
  // earlier one.
  w.paths[key][slot] = std::move(op);
}

// Goes depth first: the subfolders of a level before its own requests. The tag is the name of the
// nearest folder, null at the root. A request whose path matches no folder is never reached and so
// is not exported.
void WalkFolders(ExportWalk& w, const std::string& level, const std::string* tag) {
  for (const auto& f : w.folders) {
    if (LevelOf(f.ContextPath) != level) continue;
    std::string own = ChildPath(level, f.Name);
    // A folder whose path comes out equal to its level would send the walk over that level again,
    // and so would a second folder with the same path; both are skipped.
    if (own == level || !w.visited.insert(own).second) continue;
    WalkFolders(w, own, &f.Name);
  }
  for (const auto& r : w.requests) {
    if (LevelOf(r.Path) == level) Attach(w, r, tag);
  }
}

}  // namespace

OpenApiParser::OpenApiParser(std::shared_ptr<const collections::UserProvider> users) : users_(std::move(users)) {}

Result<Doc> OpenApiParser::ParseExport(const Context& ctx, const CollectionEntity& collection,
                                       const std::vector<LegacyRequestEntity>& requests,
                                       const std::vector<FolderEntity>& folders, const ExportOptions&) const {
  Doc doc = Doc::object();
  doc["openapi"] = "3.0.1";
  Doc info = Doc::object();
  info["title"] = collection.Name;
  if (!collection.Description.empty()) info["description"] = collection.Description;
  // An author ID of 0 or a missing user provider leaves the contact out. So does a failed lookup,
  // which does not fail the export.
  if (collection.AuthorID != 0 && users_) {
    if (auto all = users_->GetAllUsers(ctx, "")) {
      for (const auto& u : *all) {
        if (u.ID != collection.AuthorID) continue;
        info["contact"] = Doc::object();
        if (!u.Login.empty()) info["contact"]["name"] = u.Login;
      }
    }
  }
  info["version"] = "1.0.0";
  doc["info"] = std::move(info);
  if (!requests.empty()) {
    const std::string& url = requests.front().Url;
    if (size_t core = url.find("/core"); core != std::string::npos)
      doc["servers"] = Doc::array({Doc::object({{"url", url.substr(0, core)}})});
  }
  ExportWalk w{requests, folders};
  WalkFolders(w, "/", nullptr);
  doc["paths"] = std::move(w.paths);
  // Must come after the walk, which collects the schemes in use; only those are declared.
  if (!w.schemes.empty()) {
    Doc schemes = Doc::object();
    if (w.schemes.contains("AWSAuth"))
      schemes["AWSAuth"] = Doc::object({{"type", "apiKey"}, {"in", "header"}, {"name", "Authorization"}});
    if (w.schemes.contains("BasicAuth")) schemes["BasicAuth"] = Doc::object({{"type", "http"}, {"scheme", "basic"}});
    if (w.schemes.contains("BearerAuth")) schemes["BearerAuth"] = Doc::object({{"type", "http"}, {"scheme", "bearer"}});
    doc["components"] = Doc::object({{"securitySchemes", std::move(schemes)}});
  }
  return doc;
}

Result<ForeignImport> OpenApiParser::ParseImport(std::string_view text) const {
  auto read = ReadDocument(text);
  if (!read) return Fail(Wrap("failed to load OpenAPI", read.error()));
  const Doc& doc = *read;
  if (!doc.is_object()) return Fail("failed to load OpenAPI: the document is no object");
  // Has to run before Validate, whose reference check follows each "$ref" as a string. The two
  // stages also differ in the start of their messages.
  if (auto st = CheckReferences(doc); !st) return Fail(Wrap("failed to load OpenAPI", st.error()));
  if (auto st = Validate(doc); !st) return Fail(Wrap("validation failed", st.error()));

  ForeignImport out;
  out.collection = api::CollectionDto{};
  out.collection->name = Text(doc["info"], "title");
  if (std::string d = Text(doc["info"], "description"); !d.empty()) out.collection->description = d;
  // Set before the early return, so a document without paths gives an empty list of requests, not
  // an absent one.
  out.requests.emplace();
  if (!doc.contains("paths")) return out;
  std::string prefix;
  if (doc.contains("servers") && !doc["servers"].empty() && doc["servers"][0].is_object())
    prefix = Text(doc["servers"][0], "url");
  // One budget for all operations: bodies that come early can leave nothing for later ones.
  size_t budget = kImportExampleBudget;
  for (const auto& [path, entry] : doc["paths"].items()) {
    const Doc* item = Resolve(doc, &entry);
    if (item == nullptr || !item->is_object()) continue;
    // This order, not the one in the document, decides how the requests of one path follow each
    // other.
    for (const char* slot : {"get", "post", "put", "delete", "patch", "head", "options", "trace"}) {
      if (!item->contains(slot) || !(*item)[slot].is_object()) continue;
      // One operation that cannot be converted ends the whole import with its error.
      ZEVU_ASSIGN_OR_RETURN(auto r, ImportOperation(doc, prefix, path, slot, (*item)[slot], budget));
      out.requests->push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace zevu::requests::exchange
