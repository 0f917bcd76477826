// Postman collection format 2.1 both ways.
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

// ---- Postman ----

TEST(PostmanTest, ImportsACollectionRequestByRequest) {
  // One parse feeds every check below. The fatal ASSERT comes first because got is dereferenced
  // from here on, and a failed result holds only an error.
  auto got = PostmanParser().ParseImport(testing::kPostmanCollection);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->collection->name, "Shop API");
  EXPECT_EQ(got->collection->description, "Orders and users of the shop");
  // Orders, Refunds and Empty folder make three. Empty folder has neither "item" nor "request" and
  // is still expected as a folder, while Ping, whose "request" is null, is expected among the
  // requests.
  ASSERT_EQ(got->folders->size(), 3u);
  std::vector<std::string> folders;
  // Each folder is flattened to path|name|description, so one comparison covers values and order.
  // A folder's path is that of its parent, not its own: Refunds carries "/Orders". The expected
  // order puts a parent before its children and finishes Orders before the next root entry.
  for (const auto& f : *got->folders) folders.push_back(*f.path + "|" + *f.name + "|" + *f.description);
  EXPECT_EQ(folders,
            (std::vector<std::string>{"/|Orders|Everything about orders", "/Orders|Refunds|", "/|Empty folder|"}));

  // Counts requests at every depth: two directly in Orders, one in Refunds and four at the root.
  ASSERT_EQ(got->requests->size(), 7u);
  // Keyed by name so the checks don't depend on request order. This needs distinct names in the
  // sample, as a later duplicate would replace the earlier record. Looking up a name that was not
  // imported yields a null value, whose fields then fail the comparisons.
  std::map<std::string, json> by;
  for (const auto& r : *got->requests) by[*r.name] = Record(r);

  json list = by["List orders"];
  EXPECT_EQ(list["path"], "/Orders");
  // The URL comes through with its placeholder intact, although the collection itself defines a
  // value for baseUrl.
  EXPECT_EQ(list["url"], "{{baseUrl}}/orders?page=1&size=20");
  EXPECT_EQ(list["method"], "GET");
  ASSERT_EQ(list["headers"].size(), 3u);
  EXPECT_EQ(list["headers"][0]["enabled"], true);
  EXPECT_EQ(list["headers"][1]["enabled"], false);  // "disable"
  EXPECT_EQ(list["headers"][2]["enabled"], true);   // "disabled" is no member of a header
  // Both scripts are expected to arrive switched off, with their text kept.
  EXPECT_EQ(list["scripts"]["pre"]["enabled"], false);
  EXPECT_EQ(list["scripts"]["pre"]["scriptContent"], "pm.environment.set('t', Date.now());");
  EXPECT_EQ(list["scripts"]["post"]["enabled"], false);
  // The test script is spread over three "exec" entries. Searching for the middle one shows that
  // later lines survive without tying the test to how the lines are joined.
  EXPECT_NE(list["scripts"]["post"]["scriptContent"].get<std::string>().find("pm.response.to.have.status(200);"),
            std::string::npos);

  json create = by["Create order"];
  EXPECT_EQ(create["method"], "POST");
  EXPECT_EQ(create["url"], "https://shop.test/orders");
  // The sample lists the password before the username, so these checks fail if the credential list
  // is read by position instead of by key.
  EXPECT_EQ(create["authorization"]["type"], "BASIC");
  EXPECT_EQ(create["authorization"]["username"], "ann");
  EXPECT_EQ(create["authorization"]["password"], "hunter2");
  EXPECT_EQ(create["body"]["type"], "RAW");
  // The sample is a raw string literal, so its \n and \" are JSON escapes. After parsing, the body
  // holds real line breaks and quotes, as this ordinary C++ literal does.
  EXPECT_EQ(create["body"]["content"], "{\n  \"item\": 7\n}");

  json upload = by["Upload receipt"];
  // A nested folder extends the path: the request inside Refunds, itself inside Orders, gets
  // "/Orders/Refunds".
  EXPECT_EQ(upload["path"], "/Orders/Refunds");
  EXPECT_EQ(upload["method"], "PUT");
  ASSERT_EQ(upload["body"]["data"].size(), 3u);
  EXPECT_EQ(upload["body"]["data"][0]["type"], "TEXT");
  EXPECT_EQ(upload["body"]["data"][0]["value"], "torn");
  // A file field names only a path in "src". The expected file name is the last part of that path,
  // and the bytes are the Base64 form of the path text itself, not of any file's content.
  EXPECT_EQ(upload["body"]["data"][1]["type"], "FILE");
  EXPECT_EQ(upload["body"]["data"][1]["value"]["fileName"], "receipt.png");
  EXPECT_EQ(*zevu::json::Base64Decode(upload["body"]["data"][1]["value"]["bytes"].get<std::string>()),
            "/home/ann/receipt.png");
  // The third field has no "type" in the sample and is expected to count as text.
  EXPECT_EQ(upload["body"]["data"][2]["type"], "TEXT");

  json sign = by["Sign in"];
  // Some names change on the way in: "service" becomes serviceName and "sessionToken" becomes
  // SessionToken with a capital S. JSON keys are case-sensitive, so the spelling matters to
  // whoever reads the record.
  EXPECT_EQ(sign["authorization"]["type"], "AWS_SIGNATURE");
  EXPECT_EQ(sign["authorization"]["accessKey"], "AKIA1");
  EXPECT_EQ(sign["authorization"]["serviceName"], "execute-api");
  EXPECT_EQ(sign["authorization"]["SessionToken"], "tok");
  EXPECT_EQ(sign["body"]["type"], "FORM_URLENCODED");
  // Here "disabled" does switch the parameter off, unlike in a header, where only "disable"
  // counts. The two spellings must not be merged.
  EXPECT_EQ(sign["body"]["params"][1]["enabled"], false);

  EXPECT_EQ(by["Upload avatar"]["body"]["type"], "FILE");
  // The sample's "content" is passed on unchanged as the bytes; encoding it again would break this
  // check.
  EXPECT_EQ(by["Upload avatar"]["body"]["file"]["bytes"], "aGVsbG8=");

  // A null "request" still produces a request, at the root and with an empty URL. The method may
  // be absent or null, and either form passes.
  EXPECT_EQ(by["Ping"]["url"], "");
  EXPECT_EQ(by["Ping"]["path"], "/");
  EXPECT_FALSE(by["Ping"].contains("method") && !by["Ping"]["method"].is_null());

  json search = by["Search"];
  EXPECT_EQ(search["method"], "GET");  // TRACE
  EXPECT_EQ(search["url"], "");        // no "raw"
  // An apikey credential leaves no authorization type. Absent, empty and null all pass; the
  // contains test comes first because indexing a missing key would insert it. The collection-level
  // bearer credential must not turn up here either.
  EXPECT_TRUE(!search.contains("authorization") || search["authorization"]["type"] == "" ||
              search["authorization"]["type"].is_null());
}

// Each document must be refused with a message that leads to the faulty element. Prefixes build up
// with depth: a numeric name inside a folder reports the collection item, then PostmanFolder, then
// PostmanRequestItem.
TEST(PostmanTest, UnreadableDocumentsSayWhere) {
  struct Case {
    const char* text;
    // A part of the message, not the whole of it. Entries ending in a colon leave the detail after
    // it open, and some entries start in the middle of the message.
    const char* want;
  } cases[] = {
      {"[1]", "Failed to unmarshal postman collection: failed to unmarshal collection metadata: "},
      // Other formats, named.
      {R"({"id":"c1","name":"Shop","order":[],"requests":[{"id":"r1","url":"http://h/x","method":"GET"}]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection metadata: the Postman collection "
       "format 1.0 is not read; export it from Postman as Collection v2.1"},
      {R"({"name":"Shop","folders":[{"id":"f","name":"F","order":[]}]})", "the Postman collection format 1.0"},
      {R"({"swagger":"2.0","paths":{}})", "an OpenAPI document is not a Postman collection; import it as OpenAPI"},
      {R"({"version":1})", "no Postman collection of format 2.1: it has neither \"info\" nor \"item\""},
      {R"({"item": 3})", "Failed to unmarshal postman collection: failed to unmarshal collection metadata: "},
      {R"({"item": [3]})", "Failed to unmarshal postman collection: failed to unmarshal collection item: "},
      {R"({"item": [{"name": "f", "item": [{"name": 5, "request": {}}]}]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection item: failed to unmarshal "
       "PostmanFolder: failed to unmarshal PostmanRequestItem: "},
      {R"({"item": [{"name": "r", "request": {"body": {"mode": "formdata", "formdata": [{"type": "file", "key": 1}]}}}]})",
       "failed to unmarshal PostmanRequestItem: failed to unmarshal PostmanFileFormParameter: "},
      // Credentials in a form neither 2.0 nor 2.1 writes are refused, not dropped.
      {R"({"item": [{"name": "r", "request": {"auth": {"type": "bearer", "bearer": ["t0k"]}}}]})",
       "failed to unmarshal PostmanRequestItem: json: cannot unmarshal string into a property of PostmanAuth.bearer"},
      {R"({"item": [{"name": "r", "request": {"auth": {"type": "basic", "basic": 7}}}]})",
       "failed to unmarshal PostmanRequestItem: json: cannot unmarshal number into field PostmanAuth.basic"},
      {R"({"item": [{"name": "r", "request": {"auth": "basic"}}]})",
       "failed to unmarshal PostmanRequestItem: json: cannot unmarshal string into field PostmanRequest.auth"},
  };
  for (const auto& c : cases) {
    auto got = PostmanParser().ParseImport(c.text);
    // Fatal, because error() on the next line is only meaningful for a failed result. An input
    // that is wrongly accepted therefore ends the loop, whereas a wrong message lets the remaining
    // cases run.
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
  }
}

// Builds stored rows, exports them, checks the written JSON, then imports that JSON to see which
// values survive the round trip.
TEST(PostmanTest, ExportsTheTreeAndReadsBack) {
  std::vector<LegacyRequestEntity> rs;
  // The URL combines a non-HTTP scheme, a port, a doubled slash, a trailing slash and a query key
  // without a value, so the split parts and the raw text differ visibly below.
  auto a = Legacy(1, "items", "/API", "TRACE", "ws://edge.test:8443/api//items/?a=1&b");
  a.Headers =
      R"([{"key":"X-On","value":"1","enabled":true},{"key":"X-Off","value":"2","enabled":false,"generated":true}])";
  a.Authorization = R"({"type":"BEARER","token":"t0k"})";
  rs.push_back(a);
  // QUERY must be exported as it stands, whereas the TRACE of the first request becomes GET.
  auto b = Legacy(2, "form", "/", "QUERY", "{{host}}/form");
  b.Body =
      R"({"type":"FORM_DATA","data":[{"type":"FILE","key":"f","enabled":true,"value":{"bytes":"YWJj"}},{"type":"TEXT","key":"t","value":"v"}]})";
  rs.push_back(b);
  // An empty URL is expected as an empty object in the export, not as an empty string.
  auto c = Legacy(3, "file", "/", "POST", "");
  c.Body = R"({"type":"FILE","file":{"bytes":"YWJj","fileName":"a.txt"}})";
  rs.push_back(c);
  // Four rows give two exported folders. Rows 1 and 4 both stand for "/API" and collapse into one,
  // and the row with the empty name adds none.
  std::vector<FolderEntity> fs = {
      {.ID = 1, .CollectionID = 7, .ContextPath = "/", .Name = "API", .Description = "the api"},
      {.ID = 2, .CollectionID = 7, .ContextPath = "/", .Name = "Empty"},
      // Rows that form no tree: an empty name (its own path is its parent's)
      // and a folder met twice.
      {.ID = 3, .CollectionID = 7, .ContextPath = "/", .Name = ""},
      {.ID = 4, .CollectionID = 7, .ContextPath = "/", .Name = "API"},
  };
  CollectionEntity col{.ID = 7, .Name = "Edge", .Description = "edge cases"};
  auto doc = PostmanParser().ParseExport(Context::Background(), col, rs, fs, {});
  ASSERT_TRUE(doc) << doc.error().message();
  // The checks run on the parsed output text, so they cover the serialised form and not only the
  // document in memory.
  json d = json::parse(WriteJSON(*doc));
  EXPECT_EQ(d["info"]["schema"], std::string(kPostmanSchema));
  EXPECT_EQ(d["info"]["_exporter_id"], "zevu-rest");
  // Folders come before root requests. The request "items" is not counted here because it sits
  // inside API.
  ASSERT_EQ(d["item"].size(), 4u);  // API, Empty, form, file
  json api_folder = d["item"][0];
  EXPECT_EQ(api_folder["description"], "the api");
  json item = api_folder["item"][0]["request"];
  EXPECT_EQ(item["method"], "GET");
  EXPECT_EQ(item["url"]["protocol"], "ws");
  EXPECT_EQ(item["url"]["host"], json({"edge", "test"}));
  EXPECT_EQ(item["url"]["port"], "8443");
  // The path "/api//items/" splits into two segments with the empty ones dropped. Only "raw" keeps
  // the exact spelling.
  EXPECT_EQ(item["url"]["path"], json({"api", "items"}));
  // A key without "=" is written without a "value" member, which keeps "b" distinct from "b=".
  EXPECT_EQ(item["url"]["query"], json::parse(R"([{"key":"a","value":"1"},{"key":"b"}])"));
  EXPECT_EQ(item["url"]["raw"], "ws://edge.test:8443/api//items/?a=1&b");
  // The export writes "disable", the same member the import reads from a header; "disabled" would
  // lose the off state on the way back.
  EXPECT_EQ(item["header"][0]["disable"], false);
  EXPECT_EQ(item["header"][1]["disable"], true);
  EXPECT_FALSE(item["header"][1].contains("generated"));
  EXPECT_EQ(item["auth"]["bearer"][0]["value"], "t0k");
  // An empty folder is written without an "item" member. The import takes an entry with neither
  // "item" nor "request" as a folder, so it survives the round trip.
  EXPECT_FALSE(d["item"][1].contains("item"));
  json form = d["item"][2]["request"];
  EXPECT_EQ(form["method"], "QUERY");
  EXPECT_EQ(form["url"], "{{host}}/form");
  // In a form field the stored Base64 is decoded into "src": YWJj becomes abc. This mirrors the
  // import, which encodes "src". A whole-file body differs and keeps its Base64 text in "content".
  EXPECT_EQ(form["body"]["formdata"][0]["src"], "abc");
  EXPECT_EQ(form["body"]["formdata"][1]["value"], "v");
  EXPECT_EQ(d["item"][3]["request"]["body"]["file"]["content"], "YWJj");
  EXPECT_EQ(d["item"][3]["request"]["url"], json::object());

  auto back = PostmanParser().ParseImport(WriteJSON(*doc));
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->folders->size(), 2u);
  EXPECT_EQ((*back->folders)[0].description, "the api");
  ASSERT_EQ(back->requests->size(), 3u);
  // Index 0 is "items", because the API folder is read before the root requests; index 1 is then
  // "form".
  json again = Record((*back->requests)[0]);
  EXPECT_EQ(again["path"], "/API");
  // The URL returns exactly, doubled slash included, which the split segments alone could not give
  // back.
  EXPECT_EQ(again["url"], a.Url);
  EXPECT_EQ(again["authorization"]["token"], "t0k");
  EXPECT_EQ(again["headers"][1]["enabled"], false);
  EXPECT_EQ(Record((*back->requests)[1])["method"], "QUERY");
}

}  // namespace
}  // namespace zevu::requests::exchange
