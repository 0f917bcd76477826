// Stored requests of each protocol and their interface forms: what a stored
// document reads back as, what a record is stored as, and how an update
// merges into what is stored.
#include "libs/requests/collections/mappers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/common/json/codec.h"
#include "libs/requests/collections/paths.h"

namespace zevu::requests::collections {
namespace {

using nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Builds a row whose identity columns are fixed (id 11, collection 2, author 3, path "/Auth", name
// "login"), so that a test varies only the type, the document and the parameters column. The
// expectations on ids, names and paths further down rest on these values. Leaving `params` out
// gives a column without a value, which is not the same as an empty list "[]".
RequestEntity Stored(std::string type, std::string document, std::optional<std::string> params = std::nullopt) {
  RequestEntity r;
  r.ID = 11;
  r.CollectionID = 2;
  r.AuthorID = 3;
  r.Path = "/Auth";
  r.Name = "login";
  r.Type = std::move(type);
  r.Request.bytes = std::move(document);
  r.Params.bytes = std::move(params);
  return r;
}

// Compares values by their encoded form. When encoding fails, the failure is recorded and "null"
// is parsed instead, so the test goes on and its later comparisons fail too.
template <class T>
json Json(const T& v) {
  auto text = zevu::json::Encode(v);
  EXPECT_TRUE(text) << text.error().message();
  return json::parse(text.value_or("null"));
}

// The member names of a document in the order they were written. This needs ordered_json: plain
// json sorts its keys and would hide a change of order.
std::vector<std::string> Keys(const std::string& document) {
  std::vector<std::string> out;
  const Ordered parsed = Ordered::parse(document);
  for (const auto& [k, v] : parsed.items()) out.push_back(k);
  return out;
}

// A failed decode is recorded but does not stop the caller, which then gets whatever `v` holds.
template <class T>
T Decoded(const std::string& text) {
  T v{};
  auto st = zevu::json::Decode(text, v);
  EXPECT_TRUE(st) << text << ": " << st.error().message();
  return v;
}

TEST(HttpMapperTest, StoredSettingsReadBackWithTheirDefaults) {
  // The complete settings object expected for a request that stores none. The second half of the
  // test overrides two of its numbers at different depths.
  const json defaults = {{"enableStrictHttpParser", false},
                         {"redirect", {{"allowAutomaticallyRedirects", true}, {"maxNumbersOfRedirect", 50}}},
                         {"requestTimeout", 0},
                         {"ssl",
                          {{"SSLEnabled", true},
                           {"cipherSuites", json::array()},
                           {"protocolsDisabled", json::array()},
                           {"useServerCipherSuite", false}}},
                         {"urlEncodingEnabled", true}};
  HttpMapper m;
  json none = Json(m.FromEntity(Stored("HTTP", R"({"url":"http://a"})"), nullptr));
  EXPECT_EQ(none["settings"], defaults);
  json some = Json(m.FromEntity(
      Stored("HTTP", R"({"settings":{"requestTimeout":30,"redirect":{"maxNumbersOfRedirect":5}}})"), nullptr));
  // Defaults are filled in member by member, also inside nested objects: the stored "redirect"
  // holds just maxNumbersOfRedirect 5, yet allowAutomaticallyRedirects must still read as true.
  json want = defaults;
  want["requestTimeout"] = 30;
  want["redirect"]["maxNumbersOfRedirect"] = 5;
  EXPECT_EQ(some["settings"], want);
  // What could not be read takes its default; the columns fill the rest.
  json broken = Json(m.FromEntity(Stored("HTTP", R"({"auth":7,"body":"x","headers":{}})", "not json"), nullptr));
  // Each unreadable member falls back by itself: a number for "auth", a text for "body", an object
  // for "headers" and a parameters column that is not JSON do not spoil one another or the row.
  EXPECT_EQ(broken["authorization"], json({{"type", "NO_AUTH"}}));
  EXPECT_EQ(broken["body"], json({{"type", "NONE"}}));
  EXPECT_EQ(broken["headers"], json::array());
  EXPECT_EQ(broken["params"], json::array());
  EXPECT_EQ(broken["url"], "");
  EXPECT_EQ(broken["id"], 11);
  EXPECT_EQ(broken["name"], "login");
  EXPECT_EQ(broken["path"], "/Auth");
  // The row's Type column comes out as "protocol"; "type" in the interface form is "REQUEST".
  EXPECT_EQ(broken["type"], "REQUEST");
  EXPECT_EQ(broken["protocol"], "HTTP");
  // Not JSON at all: a request with its defaults.
  EXPECT_EQ(Json(m.FromEntity(Stored("HTTP", "{{"), nullptr))["method"], "GET");
}

TEST(HttpMapperTest, MethodsNamedOrNumbered) {
  struct Case {
    std::string stored, want;
  };
  // A stored method may be a number, a number in quotes or a name in any of the letter cases
  // shown: 2 gives POST, "5" gives DELETE and "patch" gives PATCH. What names no method, such as
  // 12, null, "" or an object, gives GET.
  const Case cases[] = {{"2", "POST"},        {R"("patch")", "PATCH"}, {R"("9")", "GET"},
                        {"12", "GET"},        {"null", "GET"},         {R"("")", "GET"},
                        {R"("5")", "DELETE"}, {R"({"a":1})", "GET"},   {R"("query")", "QUERY"}};
  HttpMapper m;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // `stored` is spliced in as raw JSON, which is why the text cases above carry their own
    // quotes.
    auto r = m.FromEntity(Stored("HTTP", R"({"method":)" + c.stored + "}"), nullptr);
    ASSERT_TRUE(r.method);
    EXPECT_EQ(r.method->str(), c.want);
  }
}

TEST(HttpMapperTest, WritesItsDocumentInOrder) {
  HttpMapper m;
  // Only name, path and url are set, so the rest of the stored document below comes from the
  // mapper's defaults.
  api::HttpRequestDto r;
  r.name = "";  // an empty name is a name
  r.path = "/";
  r.url = "http://a";
  auto row = m.ToEntity(r);
  ASSERT_TRUE(row) << row.error().message();
  // Compares a list, not a set, so both the members and their order are fixed.
  EXPECT_EQ(Keys(*row->Request.bytes), (std::vector<std::string>{"url", "method", "auth", "headers", "body", "settings",
                                                                 "httpParams", "scripts"}));
  json doc = json::parse(*row->Request.bytes);
  EXPECT_EQ(doc["method"], "GET");
  EXPECT_EQ(doc["auth"], json({{"type", "NO_AUTH"}}));
  // Scripts that are not set are written as an explicit null rather than left out; the key list
  // above counts on that.
  EXPECT_TRUE(doc["scripts"].is_null());
  // Parameters go to their own column, and a missing list is stored there as an empty one.
  EXPECT_EQ(*row->Params.bytes, "[]");
  EXPECT_EQ(row->Type, "HTTP");
  EXPECT_EQ(row->Name, "");
  EXPECT_FALSE(row->Internal);

  // Here the name is not set at all, which is refused, while the empty but set name above was
  // accepted.
  api::HttpRequestDto nameless;
  nameless.path = "/";
  auto refused = m.ToEntity(nameless);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrNameAndPathRequired));
  api::HttpRequestDto pathless;
  pathless.name = "n";
  EXPECT_FALSE(m.ToEntity(pathless));
}

TEST(HttpMapperTest, MergeKeepsWhatTheUpdateLacksAndDropsTheOldKey) {
  HttpMapper m;
  // The stored document uses the older key "http_params" and a numbered method. Its parameter "q"
  // is apart from "p" in the parameters column, so a mix-up of the two lists would show.
  RequestEntity stored =
      Stored("HTTP",
             R"({"url":"http://old","method":3,"http_params":[{"key":"q","value":"1"}],"headers":[{"key":"h"}],)"
             R"("auth":{"type":"BEARER","token":"t"}})",
             R"([{"key":"p"}])");
  // Reading must already find the list under the old key; the merge below can only carry over what
  // reading finds.
  api::HttpRequestDto read = m.FromEntity(stored, nullptr);
  ASSERT_TRUE(read.httpParams);
  ASSERT_EQ(read.httpParams->size(), 1u);
  EXPECT_EQ(read.httpParams->at(0).key, "q");

  // Method, authorization, both parameter lists, name and path stay unset in this update, so each
  // must come from the stored row.
  api::HttpRequestDto update;
  update.headers = std::vector<api::HttpHeader>{};  // carried, so it replaces
  update.url = "http://new";
  auto row = m.MergeWithExisting(update, stored);
  ASSERT_TRUE(row) << row.error().message();
  json doc = json::parse(*row->Request.bytes);
  EXPECT_EQ(doc["url"], "http://new");
  // The stored number 3 is written back by its name, so a merge also renews the form of members
  // the update did not touch.
  EXPECT_EQ(doc["method"], "PUT");
  EXPECT_EQ(doc["headers"], json::array());
  // The old list moves to "httpParams" and the old key goes, so the document never holds two lists
  // that could disagree.
  EXPECT_EQ(doc["httpParams"], json::parse(R"([{"key":"q","value":"1"}])"));
  EXPECT_FALSE(doc.contains("http_params"));
  EXPECT_EQ(doc["auth"], json({{"token", "t"}, {"type", "BEARER"}}));
  EXPECT_EQ(json::parse(*row->Params.bytes), json::parse(R"([{"key":"p"}])"));
  // An update needs no name or path of its own, unlike a new request, because the stored row
  // supplies them.
  EXPECT_EQ(row->Name, "login");
  EXPECT_EQ(row->Path, "/Auth");
}

TEST(HttpMapperTest, StoredAuthorizationKeepsItsExtraMembersSorted) {
  HttpMapper m;
  auto r = m.FromEntity(Stored("HTTP", R"({"auth":{"username":"u","type":"BASIC","zzz":1,"password":"p","aaa":"x"}})"),
                        nullptr);
  ASSERT_TRUE(r.authorization);
  auto text = r.authorization->MarshalJSON();
  ASSERT_TRUE(text);
  // Compares the raw text because a comparison of parsed objects would not notice the order.
  // Members such as "aaa" and "zzz" survive and are sorted in with the others.
  EXPECT_EQ(*text, R"({"aaa":"x","password":"p","type":"BASIC","username":"u","zzz":1})");
}

TEST(GrpcMapperTest, ProtoForms) {
  struct Case {
    std::string stored;
    std::optional<int64_t> want;
  };
  // Only a positive id counts, either as a bare number or in an object whose type is "FILE". So 7
  // gives 7, but 0, -3, an object without a type and the text "7" all give no id.
  const Case cases[] = {{"7", 7},
                        {"0", std::nullopt},
                        {"-3", std::nullopt},
                        {R"({"type":"FILE","id":7})", 7},
                        {R"({"type":"FILE","id":0})", std::nullopt},
                        {R"({"type":"FILE"})", std::nullopt},
                        {R"({"type":"SERVER_REFLECTION","id":7})", std::nullopt},
                        {R"({"id":7})", std::nullopt},
                        {"null", std::nullopt},
                        {R"("7")", std::nullopt}};
  GrpcMapper m;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case runs through the parser alone and through the whole mapper, so the two cannot
    // drift apart.
    EXPECT_EQ(ParseStoredProtoID(c.stored), c.want);
    auto r = m.FromEntity(Stored("GRPC", R"({"proto":)" + c.stored + "}"), nullptr);
    EXPECT_EQ(r.proto.value(), c.want);
  }
}

// An update can say three things about the proto: null clears it, leaving it out keeps it, and a
// number sets it. The typed update alone does not settle this, so the merge is also given the
// envelope.
TEST(GrpcMapperTest, UpdateClearsKeepsOrSetsTheProto) {
  GrpcMapper m;
  RequestEntity stored =
      Stored("GRPC", R"({"url":"h:1","proto":7,"method":{"name":"M","serviceName":"S","type":"UNARY"}})");
  struct Case {
    std::string envelope;
    std::string want;  // the stored "proto"
  };
  const Case cases[] = {
      {R"({"protocol":"GRPC","type":"REQUEST","proto":null})", "null"},
      {R"({"protocol":"GRPC","type":"REQUEST"})", "7"},
      {R"({"protocol":"GRPC","type":"REQUEST","proto":9})", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    auto envelope = Decoded<api::RequestDto>(c.envelope);
    auto update = FromRequestDto<api::GrpcRequestDto>(envelope);
    ASSERT_TRUE(update) << update.error().message();
    auto row = m.MergeWithExistingForUpdate(*update, stored, envelope);
    ASSERT_TRUE(row) << row.error().message();
    json doc = json::parse(*row->Request.bytes);
    // dump() turns null, 7 and 9 into text, so one string field can hold every expected value.
    EXPECT_EQ(doc["proto"].dump(), c.want);
    // The url and method are in none of the envelopes, so they must survive whatever happens to
    // the proto.
    EXPECT_EQ(doc["url"], "h:1");
    EXPECT_EQ(doc["method"]["name"], "M");
  }
  // Without the envelope a null proto keeps the stored one.
  api::GrpcRequestDto cleared;
  // The protocol has to be set by hand here because this update is not made from an envelope.
  cleared.protocol = api::RequestType(std::string("GRPC"));
  cleared.proto.set_null();
  EXPECT_EQ(json::parse(*m.MergeWithExisting(cleared, stored)->Request.bytes)["proto"], 7);
}

TEST(GrpcMapperTest, ProtocolIsCheckedBeforeTheDefaults) {
  GrpcMapper m;
  // The name and path set below are valid, so the missing protocol is the sole cause of the
  // refusal.
  api::GrpcRequestDto r;
  r.name = "n";
  r.path = "/";
  auto refused = m.ToEntity(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(unexpected protocol "": expected "GRPC")");
  r.protocol = api::RequestType(std::string("GRPC"));
  auto row = m.ToEntity(r);
  ASSERT_TRUE(row) << row.error().message();
  // An empty url is left out and reads back empty.
  EXPECT_EQ(Keys(*row->Request.bytes), (std::vector<std::string>{"proto", "method", "metadata", "settings",
                                                                 "authorization", "scripts", "messages"}));
  // Feeds the document just written back in, which shows that reading accepts the mapper's own
  // output.
  auto back = m.FromEntity(Stored("GRPC", *row->Request.bytes), nullptr);
  EXPECT_EQ(back.url, "");
  EXPECT_EQ(Json(*back.settings)["maxResponseMessageSizeMb"], 10);
  // Parameters of older rows lie in the document.
  auto legacy = m.FromEntity(Stored("GRPC", R"({"params":[{"key":"old"}]})", "[]"), nullptr);
  ASSERT_TRUE(legacy.params);
  ASSERT_EQ(legacy.params->size(), 1u);
  EXPECT_EQ(legacy.params->at(0).key, "old");
}

// A GraphQL request without a name or path is accepted, unlike an HTTP one: the path becomes "/"
// and the name stays empty.
TEST(GraphqlMapperTest, PathNameAndUnreadableDocuments) {
  GraphqlMapper m;
  api::GraphQlRequestDto r;
  r.url = "http://g";
  r.operation.query = "{a}";
  auto row = m.ToEntity(r);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->Path, "/");
  EXPECT_EQ(row->Name, "");
  // Members that are not set leave no key behind, where the HTTP mapper writes its defaults out.
  EXPECT_EQ(Keys(*row->Request.bytes), (std::vector<std::string>{"operation", "url"}));

  api::GraphQlRequestDto empty = m.FromEntity(Stored("GRAPHQL", "not json"), nullptr);
  // An unreadable document gives a wholly empty request: even the row's id and protocol are not
  // filled in. The HTTP mapper keeps the columns in that case.
  EXPECT_EQ(empty, api::GraphQlRequestDto{});
  EXPECT_FALSE(empty.id);
  EXPECT_EQ(empty.protocol.str(), "");
  // One member of the wrong kind spoils the whole document.
  EXPECT_EQ(m.FromEntity(Stored("GRAPHQL", R"({"url":"u","headers":5})"), nullptr), api::GraphQlRequestDto{});
  auto read =
      m.FromEntity(Stored("GRAPHQL", R"({"url":"u","operation":{"query":"{b}"}})", R"([{"key":"k"}])"), nullptr);
  EXPECT_EQ(read.url, "u");
  EXPECT_EQ(read.operation.query, "{b}");
  // With a readable document the columns are used again: the name comes from the row and the
  // parameters from their column.
  EXPECT_EQ(read.name, "login");
  ASSERT_TRUE(read.params);
  EXPECT_EQ(read.params->size(), 1u);
}

TEST(GraphqlMapperTest, AnOperationReplacesWholeOrNotAtAll) {
  GraphqlMapper m;
  RequestEntity stored = Stored(
      "GRAPHQL",
      R"({"url":"u","operation":{"operationName":"Op","operationType":"QUERY","query":"{a}","variables":{"x":1}}})");
  // Setting just the query makes the whole operation count as carried. The stored name "Op", the
  // type and the variables are dropped rather than mixed with the new query.
  api::GraphQlRequestDto only_query;
  only_query.operation.query = "{b}";
  json doc = json::parse(*m.MergeWithExisting(only_query, stored)->Request.bytes);
  EXPECT_EQ(doc["operation"], json::parse(R"({"operationType":"","query":"{b}"})"));
  EXPECT_EQ(doc["url"], "u");
  // An operation left at its default counts as absent, so the stored one is kept whole.
  api::GraphQlRequestDto nothing;
  json kept = json::parse(*m.MergeWithExisting(nothing, stored)->Request.bytes);
  EXPECT_EQ(kept["operation"]["operationName"], "Op");
  EXPECT_EQ(kept["operation"]["variables"], json({{"x", 1}}));
}

TEST(SocketIoMapperTest, NewListenersAreNumberedAfterTheStoredOnes) {
  SocketIoMapper m;
  RequestEntity stored =
      Stored("SOCKETIO", R"({"url":"ws://s","eventListeners":[{"id":3,"name":"a"},{"id":5,"name":"b"}]})");
  api::SocketIoRequestDto update;
  update.protocol = api::RequestType(std::string("SOCKETIO"));
  // The carried list replaces the stored one. The listener with id 2 keeps it; the two without an
  // id are numbered on from the highest stored id, 5, and get 6 and 7. Numbering from the new
  // list's own highest id would give 3, which a stored listener already had.
  update.eventListeners = std::vector<api::SocketIoEventListenerDto>(3);
  (*update.eventListeners)[0].id = 2;
  (*update.eventListeners)[1].name = "x";
  (*update.eventListeners)[2].name = "y";
  auto row = m.MergeWithExisting(update, stored);
  ASSERT_TRUE(row) << row.error().message();
  json doc = json::parse(*row->Request.bytes);
  std::vector<int64_t> ids;
  for (const auto& l : doc["eventListeners"]) ids.push_back(l["id"].get<int64_t>());
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 6, 7}));
  EXPECT_EQ(doc["url"], "ws://s");
}

// WebSocket parameters are dropped in both directions: not written to the column, and not read
// from a row that has some.
TEST(LiveMappersTest, ParametersAreNotKept) {
  WebSocketMapper ws;
  api::WebSocketRequestDto w;
  w.protocol = api::RequestType(std::string("WEBSOCKET"));
  w.name = "w";
  w.path = "/";
  w.params = std::vector<api::Param>(1);
  auto row = ws.ToEntity(w);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_FALSE(row->Params.bytes);
  EXPECT_EQ(*row->Request.bytes, R"({"url":""})");
  EXPECT_FALSE(ws.FromEntity(Stored("WEBSOCKET", *row->Request.bytes, R"([{"key":"k"}])"), nullptr).params);

  api::WebSocketRequestDto other = w;
  other.protocol = api::RequestType(std::string("SOCKETIO"));
  EXPECT_EQ(ws.ToEntity(other).error().message(), R"(unexpected protocol "SOCKETIO": expected "WEBSOCKET")");
  SocketIoMapper io;
  api::SocketIoRequestDto nameless;
  // The protocol is valid here, so that the refusal is about the missing name.
  nameless.protocol = api::RequestType(std::string("SOCKETIO"));
  nameless.path = "/";
  EXPECT_TRUE(io.ToEntity(nameless).error().Is(kErrNameAndPathRequired));
}

TEST(RegistryTest, DispatchesByProtocolAndCountsSavedResponses) {
  Registry registry;
  UserEntity ann{.ID = 3, .Login = "ann"};
  RequestEntity row = Stored("HTTP", R"({"url":"http://a","method":"POST"})");

  // The counts are keyed by request id, and 11 is the id Stored() gives. A count of 0 gives false,
  // 2 gives true, and a map without that id leaves "hasSavedResponses" out, so unknown differs
  // from none.
  ResponseCounts none{{11, 0}};
  auto zero = registry.ToStorable(row, &ann, &none);
  ASSERT_TRUE(zero) << zero.error().message();
  json z = Json(*zero);
  EXPECT_EQ(z["hasSavedResponses"], false);
  EXPECT_EQ(z["type"], "REQUEST");
  EXPECT_EQ(z["path"], "/Auth");
  EXPECT_EQ(z["author"], json({{"id", 3}, {"login", "ann"}}));
  EXPECT_EQ(z["method"], "POST");
  ResponseCounts two{{11, 2}};
  EXPECT_EQ(Json(*registry.ToStorable(row, nullptr, &two))["hasSavedResponses"], true);
  ResponseCounts other{{12, 2}};
  EXPECT_FALSE(Json(*registry.ToStorable(row, nullptr, &other)).contains("hasSavedResponses"));

  // An unknown protocol is an error in both directions, with a different wording for an envelope
  // and for a stored row.
  auto mqtt = registry.ToEntity(Decoded<api::RequestDto>(R"({"protocol":"MQTT","type":"REQUEST"})"));
  ASSERT_FALSE(mqtt);
  EXPECT_EQ(mqtt.error().message(), "unsupported protocol: MQTT");
  EXPECT_EQ(registry.ToRequestDto(Stored("MQTT", "{}"), nullptr).error().message(), "unsupported request type: MQTT");

  // Round trip through the envelope: the envelope's own members win.
  auto envelope = Decoded<api::RequestDto>(
      R"({"protocol":"HTTP","type":"REQUEST","name":"outer","path":"/x","url":"http://e","method":"PUT",)"
      R"("headers":[{"key":"a","value":"b"}]})");
  auto stored = registry.ToEntity(envelope);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->Name, "outer");
  EXPECT_EQ(stored->Path, "/x");
  // No database has numbered this row, so the id is set by hand to see it come back.
  stored->ID = 5;
  auto back = registry.ToRequestDto(*stored, nullptr);
  ASSERT_TRUE(back);
  json b = Json(*back);
  EXPECT_EQ(b["url"], "http://e");
  EXPECT_EQ(b["method"], "PUT");
  EXPECT_EQ(b["headers"][0]["value"], "b");
  EXPECT_EQ(b["id"], 5);
}

TEST(PathsTest, SchemeAndNames) {
  struct Case {
    std::string path, parent, name;
  };
  // The empty path counts as the root, and a path without a slash counts as a name directly under
  // the root.
  const Case cases[] = {{"", "/", ""},          {"/", "/", ""},
                        {"/Auth", "/", "Auth"}, {"/Auth/Tokens", "/Auth", "Tokens"},
                        {"Auth", "/", "Auth"},  {"/a/b/c", "/a/b", "c"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParentPath(c.path), c.parent) << c.path;
    EXPECT_EQ(ParentName(c.path), c.name) << c.path;
  }
  EXPECT_EQ(AbsolutePath("/", "Auth"), "/Auth");
  EXPECT_EQ(AbsolutePath("/Auth", "Tokens"), "/Auth/Tokens");
  EXPECT_TRUE(IsUnder("/Auth/Tokens", "/Auth"));
  EXPECT_TRUE(IsUnder("/Auth", "/Auth"));
  // A shared beginning is not enough: after "/Auth" the next character must be "/", and here it is
  // "o".
  EXPECT_FALSE(IsUnder("/Authors", "/Auth"));
  EXPECT_FALSE(IsUnder("/auth/x", "/Auth"));

  EXPECT_EQ(UniqueName("Auth", {"Auth", "Auth (1)", ""}), "Auth (2)");
  EXPECT_EQ(UniqueName("auth", {"Auth"}), "auth");
  // An empty name is never returned as it is, so numbering starts at once and gives " (1)".
  EXPECT_EQ(UniqueName("", {""}), " (1)");
  EXPECT_EQ(UniqueName("New Folder", {}), "New Folder");

  // The explicit length 3 keeps the NUL and the letter after it; built from the literal alone, the
  // string would end at "a".
  for (const std::string& bad : std::vector<std::string>{"", "   ", "a/b", std::string("a\0b", 3), "\t"}) {
    auto r = NormalizeFolderName(bad);
    EXPECT_FALSE(r) << bad;
  }
  EXPECT_EQ(*NormalizeFolderName("  Docs "), "Docs");
  // 249 letters and one two-byte letter make 251 bytes. A cut at 250 would split the last letter,
  // so it is dropped whole and 249 bytes remain.
  std::string long_text(249, 'a');
  long_text += "\xD0\x96";  // a two-byte letter across the limit
  EXPECT_EQ(CutDescription(long_text), std::string(249, 'a'));
  EXPECT_EQ(CutDescription(std::string(300, 'b')).size(), 250u);
}

}  // namespace
}  // namespace zevu::requests::collections
