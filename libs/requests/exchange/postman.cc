// Postman collection format 2.1: export and import.
#include <regex>
#include <set>
#include <utility>

#include "libs/requests/exchange/foreign.h"

namespace zevu::requests::exchange {
namespace {

// ---- export ----

Doc AuthProperty(const char* key, const Doc& from, const char* member) {
  // Builds one entry of the 2.1 list form, {key, value, type}, which AuthProperties reads back on
  // import.
  Doc p = Doc::object();
  p["key"] = key;
  p["value"] = Text(from, member);
  p["type"] = "string";
  return p;
}

// Takes the stored authorization as JSON text. Empty text, unreadable JSON, a non-object and
// NO_AUTH all give nullopt, and ExportRequest then leaves out "auth" altogether.
std::optional<Doc> ExportAuth(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Doc a = ParseDoc(text);
  if (a.is_discarded() || !a.is_object()) return std::nullopt;
  const std::string type = Text(a, "type");
  Doc out = Doc::object();
  if (type == "BASIC") {
    out["type"] = "basic";
    out["basic"] = Doc::array({AuthProperty("username", a, "username"), AuthProperty("password", a, "password")});
  } else if (type == "BEARER") {
    out["type"] = "bearer";
    out["bearer"] = Doc::array({AuthProperty("token", a, "token")});
  } else if (type == "AWS_SIGNATURE") {
    out["type"] = "awsv4";
    // The stored member is spelled "SessionToken" with a capital S, unlike its neighbours, and
    // "service" comes from "serviceName". ImportAuth maps both back, so a change to either name
    // must be made in both places.
    out["awsv4"] = Doc::array({AuthProperty("sessionToken", a, "SessionToken"),
                               AuthProperty("service", a, "serviceName"), AuthProperty("region", a, "region"),
                               AuthProperty("secretKey", a, "secretKey"), AuthProperty("accessKey", a, "accessKey")});
  } else if (type == "NO_AUTH") {
    return std::nullopt;
  }
  return out;
}

// Headers are on by default: only an explicit boolean false turns one off.
bool Enabled(const Doc& entry) {
  auto it = entry.find("enabled");
  return it == entry.end() || !it->is_boolean() || it->get<bool>();
}

// Elements that are not objects are skipped, while a readable list with no usable entry still
// gives an empty array rather than nullopt.
std::optional<Doc> ExportHeaders(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Doc list = ParseDoc(text);
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  Doc out = Doc::array();
  for (const auto& h : list) {
    if (!h.is_object()) continue;
    Doc e = Doc::object();
    e["key"] = Text(h, "key");
    e["value"] = Text(h, "value");
    e["disable"] = !Enabled(h);
    if (std::string d = Text(h, "description"); !d.empty()) e["description"] = d;
    out.push_back(std::move(e));
  }
  return out;
}

// Maps the stored body types RAW, FILE, FORM_DATA and FORM_URLENCODED to Postman's modes. Any
// other type gives nullopt, so the request goes out without a "body".
std::optional<Doc> ExportPostmanBody(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Doc b = ParseDoc(text);
  if (b.is_discarded() || !b.is_object()) return std::nullopt;
  const std::string type = Text(b, "type");
  Doc out = Doc::object();
  if (type == "RAW") {
    out["mode"] = "raw";
    if (b.contains("content") && b["content"].is_string()) out["raw"] = b["content"];
  } else if (type == "FILE") {
    out["mode"] = "file";
    if (b.contains("file") && b["file"].is_object()) {
      std::string bytes = Text(b["file"], "bytes");
      if (!bytes.empty()) out["file"] = Doc::object({{"content", bytes}});
    }
  } else if (type == "FORM_DATA") {
    out["mode"] = "formdata";
    Doc list = Doc::array();
    if (b.contains("data") && b["data"].is_array()) {
      for (const auto& f : b["data"]) {
        if (!f.is_object()) continue;
        const std::string ftype = Text(f, "type");
        Doc e = Doc::object();
        e["type"] = ftype == "FILE" ? "file" : "text";
        if (f.contains("key")) e["key"] = Text(f, "key");
        auto en = f.find("enabled");
        e["disabled"] = !(en != f.end() && en->is_boolean() && en->get<bool>());
        if (f.contains("description")) e["description"] = Text(f, "description");
        if (ftype == "FILE") {
          std::string src;
          if (f.contains("value") && f["value"].is_object()) {
            // Stored file bytes are Base64. They are decoded into "src" here, and the import
            // encodes "src" again; text that does not decode leaves "src" empty.
            if (auto raw = json::Base64Decode(Text(f["value"], "bytes"))) src = std::move(*raw);
          }
          e["src"] = src;
        } else if (ftype == "TEXT") {
          e["value"] = Text(f, "value");
        }
        list.push_back(std::move(e));
      }
    }
    out["formdata"] = std::move(list);
  } else if (type == "FORM_URLENCODED") {
    out["mode"] = "urlencoded";
    Doc list = Doc::array();
    if (b.contains("params") && b["params"].is_array()) {
      for (const auto& p : b["params"]) {
        if (!p.is_object()) continue;
        Doc e = Doc::object();
        e["key"] = Text(p, "key");
        if (p.contains("value") && p["value"].is_string()) e["value"] = p["value"];
        auto en = p.find("enabled");
        e["disabled"] = !(en != p.end() && en->is_boolean() && en->get<bool>());
        if (std::string d = Text(p, "description"); !d.empty()) e["description"] = d;
        list.push_back(std::move(e));
      }
    }
    out["urlencoded"] = std::move(list);
  } else {
    return std::nullopt;
  }
  return out;
}

// Cuts at each separator, and the piece after the last one counts too. "a//b" at '/' gives "a",
// "", "b", or "a", "b" with drop_empty; an empty input without drop_empty gives one empty piece.
std::vector<std::string> Split(std::string_view s, char sep, bool drop_empty) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    std::string_view piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!drop_empty || !piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Breaks a URL into the parts Postman lists, keeping the full text in "raw", which is the member
// the import reads. The groups are 1 scheme, 2 host, 3 port, 4 path and 5 query.
Doc ExportURL(const std::string& url) {
  static const std::regex kURL(R"(^([a-zA-Z]+)://([^:/]+)(?::([^/]+))?(?:/([^?]*))?(?:\?(.*))?$)");
  std::smatch m;
  if (url.empty()) return Doc::object();
  // Text the pattern does not match, such as a URL that starts with a variable in place of a
  // scheme, is exported whole as a plain string. ImportRequest accepts that form too.
  if (!std::regex_match(url, m, kURL)) return url;
  Doc u = Doc::object();
  u["raw"] = url;
  u["protocol"] = m[1].str();
  // The host becomes a list of labels: "a.b.c" gives three entries.
  u["host"] = Split(m[2].str(), '.', false);
  if (m[4].matched) {
    // Empty segments are dropped, so "v1//users/" gives "v1" and "users". The exact spelling
    // survives in "raw" alone.
    auto path = Split(m[4].str(), '/', true);
    if (!path.empty()) u["path"] = path;
  }
  if (m[3].matched && !m[3].str().empty()) u["port"] = m[3].str();
  if (m[5].matched && !m[5].str().empty()) {
    Doc q = Doc::array();
    for (const auto& piece : Split(m[5].str(), '&', false)) {
      // Split at the first '=' only: the query "a=1&b&c=x=y" gives a with "1", b with no "value"
      // member, and c with "x=y".
      size_t eq = piece.find('=');
      Doc e = Doc::object();
      e["key"] = piece.substr(0, eq);
      if (eq != std::string::npos) e["value"] = piece.substr(eq + 1);
      q.push_back(std::move(e));
    }
    u["query"] = std::move(q);
  }
  return u;
}

// The comparison is exact, and a method outside this list is exported as GET.
std::string ExportMethod(const std::string& m) {
  for (const char* known : {"GET", "PUT", "HEAD", "POST", "PATCH", "QUERY", "DELETE", "OPTIONS"}) {
    if (m == known) return m;
  }
  return "GET";
}

// Optional parts are added only when their converter gives something, so a request without a body
// has no "body" member rather than a null one.
Doc ExportRequest(const LegacyRequestEntity& r) {
  Doc req = Doc::object();
  req["url"] = ExportURL(r.Url);
  if (auto a = ExportAuth(r.Authorization)) req["auth"] = std::move(*a);
  req["method"] = ExportMethod(r.Method);
  if (auto h = ExportHeaders(r.Headers)) req["header"] = std::move(*h);
  if (auto b = ExportPostmanBody(r.Body)) req["body"] = std::move(*b);
  Doc item = Doc::object();
  item["name"] = r.Name;
  item["request"] = std::move(req);
  return item;
}

// Builds the items of one level, subfolders first and then requests, and recurses into each folder
// under its own path. Every call scans the full lists and picks rows by level, so rows need not
// arrive grouped by parent. `visited` must be the same set for the whole walk.
Doc ExportItems(const std::string& level, const std::vector<LegacyRequestEntity>& requests,
                const std::vector<FolderEntity>& folders, std::set<std::string>& visited) {
  Doc items = Doc::array();
  for (const auto& f : folders) {
    if (LevelOf(f.ContextPath) != level) continue;
    std::string own = ChildPath(level, f.Name);
    // Folder rows that form no proper tree: a folder whose own path is its
    // parent's, or one met twice, is not walked again.
    if (own == level || !visited.insert(own).second) continue;
    Doc folder = Doc::object();
    folder["name"] = f.Name;
    if (!f.Description.empty()) folder["description"] = f.Description;
    // A folder "A" at "/" is walked as level "/A", so a request stored with path "/A" lands inside
    // it. An empty folder is still exported, just without "item".
    Doc inner = ExportItems(own, requests, folders, visited);
    if (!inner.empty()) folder["item"] = std::move(inner);
    items.push_back(std::move(folder));
  }
  for (const auto& r : requests) {
    if (LevelOf(r.Path) == level) items.push_back(ExportRequest(r));
  }
  return items;
}

// ---- import ----

Error Unmarshal(std::string what, std::string_view detail) {
  // Nested failures are wrapped once per step outwards, so the message shows the way down to the
  // bad value.
  return Error("failed to unmarshal " + what + ": " + std::string(detail));
}

// Names the JSON kind for error messages. The integer, unsigned and float kinds all come out as
// "number".
std::string TypeName(const Doc& d) {
  switch (d.type()) {
    case Doc::value_t::null:
      return "null";
    case Doc::value_t::boolean:
      return "bool";
    case Doc::value_t::string:
      return "string";
    case Doc::value_t::array:
      return "array";
    case Doc::value_t::object:
      return "object";
    default:
      return "number";
  }
}

// `d[key]` must be a T-like value when present: a text, a list or an object.
Status Expect(const Doc& d, const char* key, Doc::value_t want, std::string_view record) {
  // Absent and null both pass, so callers must still test a member before using it. A mismatch
  // reads like "json: cannot unmarshal number into field PostmanFolder.name".
  auto it = d.find(key);
  if (it == d.end() || it->is_null() || it->type() == want) return {};
  return Fail("json: cannot unmarshal " + TypeName(*it) + " into field " + std::string(record) + "." + key);
}

// A folder name as the folder tree takes it: "/" (the tree's separator)
// becomes "-", NUL is dropped, blanks at the ends go; nothing left gives
// "Folder".
std::string FolderName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '/') {
      out += '-';
    } else if (c != '\0') {
      out += c;
    }
  }
  size_t b = out.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "Folder";
  size_t e = out.find_last_not_of(" \t\r\n\f\v");
  return out.substr(b, e - b + 1);
}

// The last path component, with trailing slashes ignored: "/tmp/a.txt" gives "a.txt", "dir/" gives
// "dir", "//" gives "/" and an empty string gives ".".
std::string BaseName(std::string s) {
  if (s.empty()) return ".";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s == "/") return s;
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Keeps values that are not strings by writing them as compact JSON, so the number 5 becomes "5".
// Absent and null both give an empty string.
std::string ValueText(const Doc& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return Compact(*it);
}

// A description: a text, or an object whose "content" holds the text.
std::string Description(const Doc& d) {
  auto it = d.find("description");
  if (it == d.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) return Text(*it, "content");
  return {};
}

// True only for an explicit boolean true. Callers negate it to get "enabled", so an entry without
// the disabling flag comes in switched on.
bool Flag(const Doc& d, const char* key) {
  auto it = d.find(key);
  return it != d.end() && it->is_boolean() && it->get<bool>();
}

// The properties of one kind of authorization: the 2.1 form, a list of
// {key, value}, or the 2.0 form, an object of values by name. Anything
// else is refused: credentials are never dropped quietly.
Result<std::vector<std::pair<std::string, std::string>>> AuthProperties(const Doc& auth, const char* kind) {
  std::vector<std::pair<std::string, std::string>> kv;
  auto p = auth.find(kind);
  if (p == auth.end() || p->is_null()) return kv;
  if (p->is_object()) {
    for (const auto& [k, v] : p->items()) kv.emplace_back(k, v.is_string() ? v.get<std::string>() : Compact(v));
    return kv;
  }
  const std::string where = std::string("PostmanAuth.") + kind;
  if (!p->is_array()) return Fail("json: cannot unmarshal " + TypeName(*p) + " into field " + where);
  for (const auto& e : *p) {
    if (!e.is_object()) return Fail("json: cannot unmarshal " + TypeName(e) + " into a property of " + where);
    kv.emplace_back(Text(e, "key"), ValueText(e, "value"));
  }
  return kv;
}

// The reverse of ExportAuth. An absent or null "auth" gives an empty object, while one of another
// kind fails the request.
Result<Doc> ImportAuth(const Doc& req) {
  Doc out = Doc::object();
  auto it = req.find("auth");
  if (it == req.end() || it->is_null()) return out;
  if (!it->is_object()) return Fail("json: cannot unmarshal " + TypeName(*it) + " into field PostmanRequest.auth");
  const Doc& auth = *it;
  const std::string type = Text(auth, "type");
  if (type == "awsv4") {
    ZEVU_ASSIGN_OR_RETURN(auto props, AuthProperties(auth, "awsv4"));
    out["type"] = "AWS_SIGNATURE";
    for (const auto& [k, v] : props) {
      if (k == "region") out["region"] = v;
      if (k == "service") out["serviceName"] = v;
      if (k == "accessKey") out["accessKey"] = v;
      if (k == "secretKey") out["secretKey"] = v;
      if (k == "sessionToken") out["SessionToken"] = v;
    }
  } else if (type == "basic") {
    ZEVU_ASSIGN_OR_RETURN(auto props, AuthProperties(auth, "basic"));
    out["type"] = "BASIC";
    for (const auto& [k, v] : props) {
      // For a repeated key the last value wins here, whereas the bearer branch below keeps the
      // first token.
      if (k == "username" || k == "password") out[k] = v;
    }
  } else if (type == "bearer") {
    ZEVU_ASSIGN_OR_RETURN(auto props, AuthProperties(auth, "bearer"));
    out["type"] = "BEARER";
    for (const auto& [k, v] : props) {
      if (k == "token" && !out.contains("token")) out["token"] = v;
    }
  }
  return out;
}

// The reverse of ExportPostmanBody. A missing body, or one that is not an object, gives an empty
// object without a "type".
Result<Doc> ImportPostmanBody(const Doc& req) {
  Doc out = Doc::object();
  auto it = req.find("body");
  if (it == req.end() || !it->is_object()) return out;
  const Doc& body = *it;
  const std::string mode = Text(body, "mode");
  if (mode == "raw") {
    out["type"] = "RAW";
    out["content"] = ValueText(body, "raw");
  } else if (mode == "file") {
    out["type"] = "FILE";
    auto f = body.find("file");
    if (f != body.end() && f->is_object()) {
      Doc file = Doc::object();
      std::string content = Text(*f, "content");
      // An empty content leaves "bytes" out but still produces a "file" object, so the body keeps
      // its FILE shape.
      if (!content.empty()) file["bytes"] = content;
      out["file"] = std::move(file);
    }
  } else if (mode == "formdata") {
    out["type"] = "FORM_DATA";
    Doc list = Doc::array();
    auto f = body.find("formdata");
    if (f != body.end() && !f->is_null()) {
      // Form data is checked strictly: a list or parameter of the wrong kind fails the import. The
      // urlencoded branch instead skips entries that are not objects.
      if (!f->is_array()) return Fail("json: cannot unmarshal " + TypeName(*f) + " into PostmanFormParameters");
      for (const auto& p : *f) {
        if (!p.is_object()) return Fail("json: cannot unmarshal " + TypeName(p) + " into PostmanFormParameter");
        const std::string ptype = Text(p, "type");
        const char* record = ptype == "file" ? "PostmanFileFormParameter" : "PostmanTextFormParameter";
        for (const char* k : {"key", "contentType"}) {
          if (auto st = Expect(p, k, Doc::value_t::string, record); !st) {
            // With a known type the error also names the parameter record; without one the plain
            // mismatch is returned.
            if (ptype == "file" || ptype == "text") return Fail(Unmarshal(record, st.error().message()));
            return Fail(st.error());
          }
        }
        Doc e = Doc::object();
        e["description"] = Description(p);
        e["enabled"] = !Flag(p, "disabled");
        e["key"] = Text(p, "key");
        if (ptype == "file") {
          std::string src = ValueText(p, "src");
          e["type"] = "FILE";
          // "src" is taken as the content and encoded to Base64, and its last path component also
          // serves as the file name. With "src" set to "a/b.txt", the bytes encode that text and
          // fileName is "b.txt".
          e["value"] = Doc::object({{"bytes", json::Base64Encode(src)}, {"fileName", BaseName(src)}});
        } else {
          // A parameter with a missing or unfamiliar type is read as text.
          e["type"] = "TEXT";
          e["value"] = ValueText(p, "value");
        }
        list.push_back(std::move(e));
      }
    }
    out["data"] = std::move(list);
  } else if (mode == "urlencoded") {
    out["type"] = "FORM_URLENCODED";
    Doc list = Doc::array();
    auto u = body.find("urlencoded");
    if (u != body.end() && u->is_array()) {
      for (const auto& p : *u) {
        if (!p.is_object()) continue;
        list.push_back(Doc::object({{"description", Description(p)},
                                    {"enabled", !Flag(p, "disabled")},
                                    {"key", Text(p, "key")},
                                    {"value", ValueText(p, "value")}}));
      }
    }
    out["params"] = std::move(list);
  }
  return out;
}

// The request's pre-request and test scripts.
std::optional<Doc> ImportScripts(const Doc& item) {
  auto ev = item.find("event");
  if (ev == item.end() || !ev->is_array()) return std::nullopt;
  Doc scripts = Doc::object();
  for (const auto& e : *ev) {
    if (!e.is_object() || !e.contains("script") || !e["script"].is_object()) continue;
    const std::string listen = Text(e, "listen");
    // "prerequest" fills "pre" and "test" fills "post"; events for other listeners are skipped. If
    // two events fill the same slot, the later one replaces the earlier.
    const char* slot = listen == "prerequest" ? "pre" : listen == "test" ? "post" : nullptr;
    if (slot == nullptr) continue;
    // The document is const, and operator[] on a missing key of a const object is undefined, hence
    // the contains test. The reference keeps the temporary alive until the end of the iteration.
    const Doc& exec = e["script"].contains("exec") ? e["script"]["exec"] : Doc();
    std::string text;
    if (exec.is_string()) {
      text = exec.get<std::string>();
    } else if (exec.is_array()) {
      // Postman stores a script as a list of lines: ["a", "b"] becomes "a", a newline, then "b".
      // An element that is not a string leaves a blank line, so later line numbers hold.
      for (size_t i = 0; i < exec.size(); ++i) {
        if (i > 0) text += "\n";
        if (exec[i].is_string()) text += exec[i].get<std::string>();
      }
    }
    if (text.empty()) continue;
    // Written as off from the start, so QuarantineScripts has nothing left to change in it.
    scripts[slot] = Doc::object({{"enabled", false}, {"scriptContent", text}});
  }
  if (scripts.empty()) return std::nullopt;
  return scripts;
}

// A missing method falls through to GET, as does one that is not in the list.
std::string PostmanMethod(const std::string& m) {
  for (const char* known : {"PUT", "HEAD", "POST", "PATCH", "QUERY", "DELETE", "OPTIONS"}) {
    if (m == known) return m;
  }
  return "GET";
}

// Builds the request as JSON in the own model's shape and lets FromDoc turn it into the DTO. The
// caller must have checked that "request" exists, since it is read below with operator[] on a
// const object.
Result<api::HttpRequestDto> ImportRequest(const Doc& item, const std::string& level) {
  for (const char* k : {"name", "id"}) {
    if (auto st = Expect(item, k, Doc::value_t::string, "PostmanRequestItem"); !st) return Fail(st.error());
  }
  Doc r = Doc::object();
  r["type"] = "REQUEST";
  r["protocol"] = "HTTP";
  r["name"] = Text(item, "name");
  r["path"] = level;
  r["url"] = "";
  const Doc& req = item["request"];
  // Postman allows a request to be just its URL. Such a request gets no method, headers or body
  // here.
  if (req.is_string()) {
    r["url"] = req.get<std::string>();
  } else if (req.is_object()) {
    auto url = req.find("url");
    if (url != req.end()) {
      if (url->is_string()) r["url"] = url->get<std::string>();
      // From the object form only "raw" is used; the split parts such as "host" and "query" are
      // not put together again.
      if (url->is_object()) r["url"] = Text(*url, "raw");
    }
    r["method"] = PostmanMethod(Text(req, "method"));
    ZEVU_ASSIGN_OR_RETURN(r["authorization"], ImportAuth(req));
    ZEVU_ASSIGN_OR_RETURN(r["body"], ImportPostmanBody(req));
    Doc headers = Doc::array();
    auto h = req.find("header");
    if (h != req.end() && h->is_array()) {
      for (const auto& e : *h) {
        if (!e.is_object()) continue;
        headers.push_back(Doc::object({{"description", Description(e)},
                                       {"enabled", !Flag(e, "disable")},
                                       {"key", Text(e, "key")},
                                       {"value", ValueText(e, "value")}}));
      }
    }
    r["headers"] = std::move(headers);
  } else if (!req.is_null()) {
    return Fail("json: cannot unmarshal " + TypeName(req) + " into field PostmanRequestItem.request");
  }
  if (auto s = ImportScripts(item)) r["scripts"] = std::move(*s);
  api::HttpRequestDto dto;
  ZEVU_RETURN_IF_ERROR(FromDoc(r, dto));
  return dto;
}

// Collects the results of one import across the recursion. `depth` counts the folders currently
// open, not those seen so far.
struct ItemWalk {
  std::vector<api::FolderDto> folders;
  std::vector<api::HttpRequestDto> requests;
  int depth = 0;
};

Status WalkItems(const Doc& items, const std::string& level, ItemWalk& w);

// The presence of "request" decides the kind: an item that has it is a request, even when it also
// carries "item". Everything else is read as a folder, whose children are then walked under its
// own path.
Status WalkItem(const Doc& item, const std::string& level, ItemWalk& w) {
  if (!item.is_object()) return Fail("json: cannot unmarshal " + TypeName(item) + " into PostmanItem");
  if (item.contains("request")) {
    auto r = ImportRequest(item, level);
    if (!r) return Fail(Unmarshal("PostmanRequestItem", r.error().message()));
    w.requests.push_back(std::move(*r));
    return {};
  }
  for (const char* k : {"name"}) {
    if (auto st = Expect(item, k, Doc::value_t::string, "PostmanFolder"); !st)
      return Fail(Unmarshal("PostmanFolder", st.error().message()));
  }
  if (auto st = Expect(item, "item", Doc::value_t::array, "PostmanFolder"); !st)
    return Fail(Unmarshal("PostmanFolder", st.error().message()));
  api::FolderDto f;
  f.type = "FOLDER";
  f.name = FolderName(Text(item, "name"));
  f.description = Description(item);
  f.path = level;
  // Computed before the push below, which moves `f` and its name away.
  const std::string own = ChildPath(level, *f.name);
  // Pushed before the children are walked, so in the result a parent folder comes ahead of
  // everything inside it.
  w.folders.push_back(std::move(f));
  auto inner = item.find("item");
  if (inner == item.end() || inner->is_null()) return {};
  // Bounds the recursion by the nesting of the input. Folders with an "item" list may nest 64 deep
  // and the 65th fails; side by side they do not add up, because the count drops again after each
  // walk.
  if (++w.depth > 64) return Fail(Unmarshal("PostmanFolder", "folders nested deeper than 64 levels"));
  auto st = WalkItems(*inner, own, w);
  --w.depth;
  // Each enclosing folder adds its prefix once more: a bad request two folders down reads "failed
  // to unmarshal PostmanFolder: " twice, then "failed to unmarshal PostmanRequestItem: ".
  if (!st) return Fail(Unmarshal("PostmanFolder", st.error().message()));
  return {};
}

Status WalkItems(const Doc& items, const std::string& level, ItemWalk& w) {
  for (const auto& item : items) ZEVU_RETURN_IF_ERROR(WalkItem(item, level, w));
  return {};
}

// What a document that is no collection of format 2.x is, when it has
// neither "info" nor "item" or its schema names another version: read as
// 2.1 it would become an empty collection and lose its requests.
std::optional<std::string> OtherFormat(const Doc& doc) {
  const bool v1_schema = doc.contains("info") && doc["info"].is_object() &&
                         Text(doc["info"], "schema").find("/collection/v1") != std::string::npos;
  // Either member is enough for the document to go on as 2.x, unless its schema names v1. The
  // checks further down just choose the most helpful message.
  if (!v1_schema && (doc.contains("info") || doc.contains("item"))) return std::nullopt;
  constexpr const char* kExportAgain = "; export it from Postman as Collection v2.1";
  if (v1_schema) return std::string("the Postman collection format 1.0 is not read") + kExportAgain;
  if (doc.contains("openapi") || doc.contains("swagger")) {
    return std::string("an OpenAPI document is not a Postman collection; import it as OpenAPI");
  }
  // Must come before the next test: an own-format export also has "requests" and "folders" and
  // would otherwise be reported as Postman 1.0.
  if (doc.contains("collection") && doc["collection"].is_object()) {
    return std::string("a collection in ZeVu's own format is not a Postman collection; import it as ZeVu");
  }
  if (doc.contains("requests") || doc.contains("order") || doc.contains("folders")) {
    return std::string("the Postman collection format 1.0 is not read") + kExportAgain;
  }
  return std::string("no Postman collection of format 2.1: it has neither \"info\" nor \"item\"");
}

}  // namespace

// Neither the context nor the options are used. Credentials must already be masked in `requests`,
// which RestParser does before calling.
Result<Doc> PostmanParser::ParseExport(const Context&, const CollectionEntity& collection,
                                       const std::vector<LegacyRequestEntity>& requests,
                                       const std::vector<FolderEntity>& folders, const ExportOptions&) const {
  Doc info = Doc::object();
  info["_postman_id"] = "";
  info["_exporter_id"] = "zevu-rest";
  info["name"] = collection.Name;
  if (!collection.Description.empty()) info["description"] = collection.Description;
  info["schema"] = kPostmanSchema;
  Doc doc = Doc::object();
  doc["info"] = std::move(info);
  // One set for the whole export, so a path that was walked under one parent is not walked again
  // under another.
  std::set<std::string> visited;
  doc["item"] = ExportItems("/", requests, folders, visited);
  return doc;
}

// Checks the shape of the document first, then walks its items from "/". The first bad item fails
// the whole import, and what was gathered before it is dropped with the local walk state.
Result<ForeignImport> PostmanParser::ParseImport(std::string_view text) const {
  auto fail = [](const Error& e) { return Fail("Failed to unmarshal postman collection: " + e.message()); };
  Doc doc;
  try {
    doc = Doc::parse(text.begin(), text.end());
  } catch (const Doc::exception& e) {
    return fail(Unmarshal("collection metadata", e.what()));
  }
  if (!doc.is_object())
    return fail(
        Unmarshal("collection metadata", "json: cannot unmarshal " + TypeName(doc) + " into PostmanCollection"));
  // Kinds are checked before OtherFormat so that a wrong "info" or "item" is reported as a
  // mismatch rather than as another format. Null members pass, which is why the kind is tested
  // again below.
  for (auto [key, want] : {std::pair{"info", Doc::value_t::object}, std::pair{"item", Doc::value_t::array},
                           std::pair{"event", Doc::value_t::array}, std::pair{"auth", Doc::value_t::object}}) {
    if (auto st = Expect(doc, key, want, "PostmanCollection"); !st)
      return fail(Unmarshal("collection metadata", st.error().message()));
  }
  if (auto other = OtherFormat(doc)) return fail(Unmarshal("collection metadata", *other));
  ForeignImport out;
  // Set even when "info" is null or absent, so a successful Postman import brings a collection
  // record, if perhaps one without a name.
  out.collection = api::CollectionDto{};
  if (doc.contains("info") && doc["info"].is_object()) {
    out.collection->name = Text(doc["info"], "name");
    out.collection->description = Description(doc["info"]);
  }
  ItemWalk w;
  if (doc.contains("item") && doc["item"].is_array()) {
    for (const auto& item : doc["item"]) {
      // Calls WalkItem directly instead of WalkItems, so that a failing top-level entry is
      // reported under "collection item".
      if (auto st = WalkItem(item, "/", w); !st) return fail(Unmarshal("collection item", st.error().message()));
    }
  }
  out.folders = std::move(w.folders);
  out.requests = std::move(w.requests);
  return out;
}

}  // namespace zevu::requests::exchange
