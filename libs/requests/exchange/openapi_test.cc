// Exchange documents as text, and OpenAPI 3 both ways.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "libs/requests/exchange/document.h"
#include "libs/requests/exchange/foreign.h"
#include "libs/requests/exchange/samples_test.h"
#include "libs/requests/exchange/test_support.h"

namespace zevu::requests::exchange {
namespace {

using namespace testing;  // NOLINT(google-build-using-namespace)

// ---- documents ----

TEST(DocumentTest, ReadsYamlScalarsByKindAndRefusesBombs) {
  // One scalar of each kind. The quotes matter: a bare 1 must become a number, while '1' stays a
  // text.
  auto d = ReadDocument("a: 1\nb: '1'\nc: true\nd: ~\ne: 2.5\nf: text\ng: [x, 'y']\n");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ((*d)["a"], 1);
  EXPECT_EQ((*d)["b"], "1");
  EXPECT_EQ((*d)["c"], true);
  EXPECT_TRUE((*d)["d"].is_null());
  EXPECT_EQ((*d)["e"], 2.5);
  EXPECT_EQ((*d)["f"], "text");
  EXPECT_EQ((*d)["g"][1], "y");

  // Aliases that expand a few lines into billions of values.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // "a" holds ten values and each later letter lists the one before it ten times, so "b" stands
  // for 100 values and "j" for 10^10, from ten short lines.
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; ++c, ++prev) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  auto b = ReadDocument(bomb);
  ASSERT_FALSE(b);
  // The wording shows that the size limit refused the document, not a syntax error in the text
  // built above.
  EXPECT_NE(b.error().message().find("more than"), std::string::npos) << b.error().message();
  // Deep nesting has to come back as a failed result and must not bring the process down.
  EXPECT_FALSE(ReadDocument(std::string(5000, '[')));
}

// The values are ones a careless writer would spoil: markup characters, a line separator, and
// texts that look like a number or a boolean.
TEST(DocumentTest, WritersEscapeAndQuote) {
  Doc d = Doc::object();
  d["html"] = "<a href='x'>&</a>";
  d["sep"] = "a\u2028b";
  d["num"] = "123";
  d["flag"] = "true";
  d["n"] = 5;
  d["list"] = Doc::array({"x"});
  d["empty"] = Doc::object();
  std::string j = WriteJSON(d);
  EXPECT_NE(j.find("\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e"), std::string::npos) << j;
  EXPECT_NE(j.find("a\\u2028b"), std::string::npos);
  EXPECT_NE(j.find("\n  \"html\""), std::string::npos);
  auto y = WriteYAML(d);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->back(), '\n');
  auto back = ReadDocument(*y);
  ASSERT_TRUE(back) << *y;
  // Written without quotes, 123 would read back as a number and true as a boolean, and both
  // comparisons with a text would fail.
  EXPECT_EQ((*back)["num"], "123") << *y;
  EXPECT_EQ((*back)["flag"], "true") << *y;
  EXPECT_EQ((*back)["n"], 5);
  EXPECT_EQ((*back)["html"], "<a href='x'>&</a>");
  EXPECT_EQ((*back)["list"][0], "x");
  // List items are expected four spaces in, below their key.
  EXPECT_NE(y->find("\nlist:\n    -"), std::string::npos) << *y;
}

// ---- OpenAPI ----

TEST(OpenApiTest, ImportsPetstoreRequestByRequest) {
  // The import needs no user provider, so null will do.
  auto got = OpenApiParser(nullptr).ParseImport(testing::kPetstore);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->collection->name, "Swagger Petstore");
  EXPECT_EQ(got->collection->description, "A sample pet store");
  // Folders stay unset, and each request lies at the root, as the loop below checks.
  EXPECT_FALSE(got->folders);
  std::vector<std::string> seen;
  for (const auto& r : *got->requests) {
    json j = Record(r);
    seen.push_back(j["method"].get<std::string>() + " " + j["url"].get<std::string>() + " " +
                   j["name"].get<std::string>());
    EXPECT_EQ(j["path"], "/");
    EXPECT_TRUE(j["headers"].is_array());
    EXPECT_TRUE(j["httpParams"].is_array());
  }
  const std::string base = "https://petstore.test/v2";
  // Paths keep the order of the document, and within a path POST comes before PUT. A numeric path
  // parameter becomes 0 and a textual one "string". The trace operation arrives as GET, with its
  // placeholder left in since no parameter filled it, and the delete has neither summary nor
  // operationId, hence the empty name.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "POST " + base + "/pet Add a new pet to the store",
                      "PUT " + base + "/pet Update an existing pet",
                      "GET " + base + "/pet/findByStatus Finds Pets by status",
                      "GET " + base + "/pet/0 getPetById",
                      "DELETE " + base + "/pet/string ",
                      "GET " + base + "/pet/{petId} Trace a pet",
                      "POST " + base + "/store/order Place an order",
                      "POST " + base + "/user/login Log in",
                  }));
  // Members are sorted by name. "parent" refers back to the schema being expanded and is {} at
  // once, while "children" is a list, which is expanded one more time before the depth limit gives
  // {}.
  const std::string pet =
      R"({"category":{"id":0,"name":"string"},"children":[{"category":{"id":0,"name":"string"},"children":[{}],)"
      R"("homepage":"https://example.com","id":0,"kind":"x","name":"doggie","parent":{},"status":"available",)"
      R"("vaccinated":false,"weight":2}],"homepage":"https://example.com","id":0,"kind":"x","name":"doggie",)"
      R"("parent":{},"status":"available","vaccinated":false,"weight":2})";
  auto& rs = *got->requests;
  EXPECT_EQ(Record(rs[0])["body"]["content"], pet);
  EXPECT_EQ(Record(rs[1])["body"]["content"], pet);  // application/json picked before xml
  json find = Record(rs[2]);
  // A query parameter is always enabled; of the two headers below, only the one with "enabled" is
  // required.
  EXPECT_EQ(find["httpParams"], json::parse(R"([{"enabled":true,"key":"status","value":"string"}])"));
  EXPECT_EQ(find["headers"],
            json::parse(R"([{"description":"tracing id","enabled":true,"key":"X-Request-Id","value":"string"},
                                             {"key":"X-Page","value":"0"}])"));
  EXPECT_EQ(Record(rs[3])["body"].value("type", ""), "");  // no request body
  // These are not generated values such as 0 and "string" but an example given in the document.
  EXPECT_EQ(Record(rs[6])["body"]["content"], R"({"id":1,"status":"placed"})");
  EXPECT_EQ(Record(rs[7])["body"]["content"], "{}");
}

// The helper builds a document that is valid apart from the reference under test, so a failure can
// only come from that reference.
TEST(OpenApiTest, ReferencesLeaveTheDocumentNever) {
  auto doc = [](const std::string& ref) {
    return "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /x:\n    post:\n      requestBody:\n"
           "        content:\n          application/json:\n            schema:\n              $ref: '" +
           ref + "'\n      responses: {'200': {description: ok}}\n";
  };
  // File and web addresses, relative and absolute paths, and one without a scheme. None starts
  // with "#", which is all that CheckReferences goes by.
  for (const char* ref : {"file:///etc/passwd", "https://evil.test/schema.yaml#/Pet",
                          "other.yaml#/components/schemas/Pet", "../secrets.json", "/etc/hosts", "//evil.test/x"}) {
    auto got = OpenApiParser(nullptr).ParseImport(doc(ref));
    ASSERT_FALSE(got) << ref;
    // The full message, with its "failed to load" start, shows that the document was refused
    // before validation.
    EXPECT_EQ(got.error().message(),
              std::string("failed to load OpenAPI: references to other documents are not followed: ") + ref);
  }
  auto dangling = OpenApiParser(nullptr).ParseImport(doc("#/components/schemas/Missing"));
  ASSERT_FALSE(dangling);
  // The reference is local in form, so it passes the first check and fails only when validation
  // looks for its target.
  EXPECT_EQ(dangling.error().message(), "validation failed: unresolved reference #/components/schemas/Missing");
  // A reference that leads in a circle ends.
  auto circle = OpenApiParser(nullptr).ParseImport(
      "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths: {}\ncomponents:\n  schemas:\n"
      "    A: {$ref: '#/components/schemas/B'}\n    B: {$ref: '#/components/schemas/A'}\n");
  // A leads to B and B back to A, so Resolve runs out of hops and the reference counts as
  // unresolved.
  EXPECT_FALSE(circle);
  // A Swagger 2.0 document is read without trouble but has no "openapi" member, so it fails in
  // validation, whereas the unclosed list below fails while being read.
  auto old = OpenApiParser(nullptr).ParseImport(R"({"swagger":"2.0","info":{"title":"t","version":"1"},"paths":{}})");
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().message().rfind("validation failed: ", 0), 0u);
  EXPECT_EQ(OpenApiParser(nullptr).ParseImport("a: [").error().message().rfind("failed to load OpenAPI: ", 0), 0u);
}

// Each body would need millions of values and so uses its full share of 100,000. Twenty bodies
// spend the 2,000,000 of the import, and the last two of the 22 get nothing.
TEST(OpenApiTest, WideSchemasGiveBoundedExamples) {
  // Four levels of schemas of 60 properties each: 60^4 values unbounded.
  std::string doc = "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n";
  for (int op = 0; op < 22; ++op) {
    doc += "  /x" + std::to_string(op) +
           ":\n    post:\n      requestBody:\n        content:\n          application/json:\n"
           "            schema: {$ref: '#/components/schemas/L0'}\n      responses: {'200': {description: ok}}\n";
  }
  doc += "components:\n  schemas:\n";
  // L0 to L3 refer to the next level and L4 holds plain strings. The properties of L3 would be
  // objects at depth 4, so L4 is never expanded.
  for (int level = 0; level < 5; ++level) {
    doc += "    L" + std::to_string(level) + ":\n      type: object\n      properties:\n";
    for (int p = 0; p < 60; ++p) {
      doc +=
          "        p" + std::to_string(p) +
          (level < 4 ? ": {$ref: '#/components/schemas/L" + std::to_string(level + 1) + "'}\n" : ": {type: string}\n");
    }
  }
  auto got = OpenApiParser(nullptr).ParseImport(doc);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->requests->size(), 22u);
  size_t total = 0;
  for (const auto& r : *got->requests) total += Record(r)["body"]["content"].get<std::string>().size();
  // The limit is 30 MiB for all bodies together.
  EXPECT_LT(total, 30u << 20);
  EXPECT_EQ(Record(got->requests->back())["body"]["content"], "{}");  // the import's allowance is spent
  // The first body shows that the limit shortens examples and does not simply turn them off.
  EXPECT_NE(Record(got->requests->front())["body"]["content"], "{}");
}

TEST(OpenApiTest, ExportsOperationsWithoutCredentials) {
  std::vector<LegacyRequestEntity> rs;
  auto first = Legacy(1, "A first", "/", "GET", "https://api.test:8443/core/api/x");
  // The scheme has to show up in the document while the user name and password do not.
  first.Authorization = R"({"type":"BASIC","username":"ann","password":"hunter2"})";
  rs.push_back(first);
  // This URL has no "/core", so the path is made from the name and the ID, yet the query is still
  // exported.
  rs.push_back(Legacy(42, "  Get user (beta)! ", "/", "GET", "http://other.test/users?limit=5"));
  rs.push_back(Legacy(3, "by id", "/", "GET", "http://h/core/api/{id}"));
  // Differs from the request before it only in the name between the braces, so both must end up
  // under one path, the first one's.
  rs.push_back(Legacy(4, "del", "/", "DELETE", "http://h/core/api/{userId}"));
  rs.push_back(Legacy(5, "query", "/", "QUERY", "http://h/core/q"));
  // No folder leads to "/Nowhere", so the walk does not reach this request.
  rs.push_back(Legacy(6, "orphan", "/Nowhere", "GET", "http://h/core/orphan"));
  // The repeated "a" must give two parameters and the "null" value of "b" none, which makes the
  // two counted below.
  auto withbody = Legacy(7, "remove", "/Users", "DELETE", "http://h/core/users?a=1&a=2&b=null");
  withbody.Body = R"({"type":"RAW","content":"{\"why\":1}"})";
  withbody.Authorization = R"({"type":"BEARER","token":"t0k"})";
  rs.push_back(withbody);
  auto getbody = Legacy(8, "list", "/Users", "GET", "http://h/core/users");
  // A body on a GET request, which the export must drop.
  getbody.Body = R"({"type":"RAW","content":"x"})";
  rs.push_back(getbody);
  // With neither name nor URL the path falls back to "/request-9".
  auto form = Legacy(9, "", "/", "POST", "");
  form.Body = R"({"type":"FORM_URLENCODED","params":[{"key":"a","value":"1","description":"first"},{"key":"b"}]})";
  rs.push_back(form);
  std::vector<FolderEntity> fs = {{.ID = 1, .CollectionID = 7, .ContextPath = "/", .Name = "Users"}};
  CollectionEntity col{.ID = 7, .Name = "API", .Description = "d"};
  auto doc = OpenApiParser(nullptr).ParseExport(Context::Background(), col, rs, fs, {});
  ASSERT_TRUE(doc) << doc.error().message();
  const std::string text = WriteJSON(*doc);
  // Searched in the written text and not in single members, so a credential would be found
  // wherever it ended up.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("t0k"), std::string::npos);
  json d = json::parse(text);
  EXPECT_EQ(d["openapi"], "3.0.1");
  EXPECT_EQ(d["servers"][0]["url"], "https://api.test:8443");
  json paths = d["paths"];
  EXPECT_EQ(paths["/core/api/x"]["get"]["security"], json::parse(R"([{"BasicAuth":[]}])"));
  EXPECT_EQ(paths["/Get-user-beta-42"]["get"]["parameters"],
            json::parse(R"([{"name":"limit","in":"query","schema":{"type":"string"},"example":"5"}])"));
  EXPECT_TRUE(paths["/core/api/{id}"].contains("get"));
  EXPECT_TRUE(paths["/core/api/{id}"].contains("delete"));
  // The DELETE request went under "/core/api/{id}", so its own spelling of the path must not
  // appear as a second entry.
  EXPECT_FALSE(paths.contains("/core/api/{userId}"));
  EXPECT_FALSE(paths.contains("/core/q"));
  EXPECT_FALSE(paths.contains("/core/orphan"));
  json remove = paths["/core/users"]["delete"];
  EXPECT_EQ(remove["tags"], json({"Users"}));
  EXPECT_EQ(remove["parameters"].size(), 2u);
  EXPECT_EQ(remove["requestBody"]["content"]["application/json"]["schema"]["example"], "{\"why\":1}");
  EXPECT_FALSE(paths["/core/users"]["get"].contains("requestBody"));
  json fb = paths["/request-9"]["post"]["requestBody"]["content"]["application/x-www-form-urlencoded"]["schema"];
  EXPECT_EQ(fb["properties"]["a"]["description"], "first");
  EXPECT_TRUE(fb["properties"].contains("b"));
  EXPECT_TRUE(d["components"]["securitySchemes"].contains("BearerAuth"));

  // The YAML form reads back as the same document.
  ExportOptions yaml;
  yaml.format = "YAML";
  auto y = WriteYAML(*doc);
  ASSERT_TRUE(y);
  auto again = ReadDocument(*y);
  ASSERT_TRUE(again) << *y;
  // Both sides are parsed from JSON text, so the comparison covers every value and its kind but
  // not the order of members.
  EXPECT_EQ(json::parse(WriteJSON(*again)), d);

  // Without requests there is no URL to take a server from, but "paths" is still written, as an
  // empty object.
  auto empty = OpenApiParser(nullptr).ParseExport(Context::Background(), col, {}, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->contains("servers"));
  EXPECT_TRUE((*empty)["paths"].empty());
}

}  // namespace
}  // namespace zevu::requests::exchange
