// Import and export through the generated routes over a real store: the
// own format's round trip of all five protocols, one transaction per import,
// credentials, scripts switched off, the interface's refusals.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/gen/collection_exchange/routes.h"
#include "api/gen/collections/routes.h"
#include "api/gen/folders/routes.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/http/dispatch.h"
#include "libs/common/http/middleware.h"
#include "libs/common/http/router.h"
#include "libs/core/favorite/service.h"
#include "libs/core/user/service.h"
#include "libs/requests/collections/handlers.h"
#include "libs/requests/collections/providers.h"
#include "libs/requests/exchange/handler.h"
#include "libs/requests/exchange/samples_test.h"
#include "libs/store/repository/test_store.h"

namespace zevu::requests::exchange {
namespace {

using nlohmann::json;

// The status and body are copied out of the exchange, so a test can keep an answer after the
// exchange that made it is gone.
struct Answer {
  int status = 0;
  std::string body;
  // Parses without exceptions: a body that is not JSON gives a discarded value here instead of
  // throwing inside the parser.
  json Json() const { return json::parse(body, nullptr, false); }
};

// The fixture drives collections, folders, import and export through one router, in process. Test
// data takes two ways in: NewCollection goes through the routes, while NewFolder and NewRequest
// write to the store directly. Both ways use the same db_ and the same secrets_, so what one
// writes the other can read.
class ExchangeTest : public store::repository::testing::StoreTest {
 protected:
  // The base class sets up first, because db_ and logger_ are used from the next statement on.
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), logger_);
    // The three logins are checked out before any call, since UserID later looks them up. In the
    // tests ann owns the originals, bob is a second importer, and cid owns nothing, which makes
    // him the stranger for the refusal check.
    for (const char* login : {"ann", "bob", "cid"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    auto favorites = std::make_shared<core::favorite::Service>(store::repository::FavoritesRepository(db_), logger_);
    auto registry = std::make_shared<const collections::Registry>();
    auto users = collections::UsersOf(users_);
    auto cs = std::make_shared<collections::CollectionsService>(db_, registry, users,
                                                                collections::FavoritesOf(favorites), logger_);
    // folders_ is built from *cs, and collections_ shares ownership of cs. collections_ is
    // declared before folders_, so it is destroyed after it; keep that order when adding members.
    folders_ = std::make_shared<collections::FoldersService>(*cs, db_, registry, users, logger_);
    collections_ = cs;
    store::security::MasterKey key;
    key.fill(7);
    // One secrets object serves both NewRequest, which seals rows, and the exchange handler below.
    // With two different keys the handler could not open the credentials the fixture stored, and
    // exports that include them would fail.
    secrets_ = std::make_shared<const collections::RequestSecrets>(
        std::make_shared<const store::security::EncryptedJSONCodec>(
            std::make_shared<const store::security::AESGCMEncryptionService>(key)));
    api::RegisterCollectionsRoutes(router_, std::make_shared<collections::RestCollectionsHandler>(cs, folders_, logger_));
    api::RegisterFoldersRoutes(router_, std::make_shared<collections::RestFoldersHandler>(folders_, logger_));
    api::RegisterCollectionExchangeRoutes(router_, NewExchangeHandler(db_, cs, registry, users, secrets_, logger_));
  }

  // Makes a context that carries the login. The returned reference must outlive the call, so the
  // context is kept in a deque: emplace_back there leaves references to earlier elements valid,
  // where a vector could move them on growth.
  const Context& As(const std::string& login) {
    return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login}));
  }
  int64_t UserID(const std::string& login) { return users_->GetUser(As(login))->ID; }

  // Sends one request through the router and the central error handler without a socket, so
  // refusals are seen as the status and body a client would get. A new pipeline and builder per
  // call keep one call's request state out of the next.
  Answer Call(const std::string& login, const std::string& method, const std::string& target,
              const std::string& body = "", const std::string& type = "application/json") {
    http::Pipeline pipeline(router_, {}, http::CentralErrorHandler);
    http::ExchangeBuilder b(As(login));
    b.request().set_method(method);
    b.request().set_target(target);
    // Calls without a body, such as the GET exports and the DELETE, go out with neither a content
    // type nor a length.
    if (!body.empty()) {
      b.request().mutable_headers().Set("Content-Type", type);
      b.request().mutable_headers().Set("Content-Length", std::to_string(body.size()));
      b.request().set_body(body);
    }
    http::Dispatch(pipeline, b);
    auto x = b.Release();
    // Status and body are copied here, while x still owns the response.
    return {x->response().status(), x->response().body()};
  }

  // An upload with the given parts (name, content).
  Answer Import(const std::string& login, const std::string& type, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& parts) {
    // Builds the multipart body by hand: a delimiter line, the disposition header, an empty line,
    // then the content. The content must not hold a line starting with "--XyZ", or the part would
    // end there. The name goes into the query unescaped, so tests must pass names that need no
    // escaping, such as "copy-POSTMAN". An empty name leaves the choice to the file.
    std::string body;
    for (const auto& [n, c] : parts) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + n + "\"; filename=\"f\"\r\n\r\n" + c + "\r\n";
    }
    // The two dashes after the boundary mark the end of the form; without them the last part is
    // not closed.
    body += "--XyZ--\r\n";
    return Call(login, "POST", "/core/api/collections/import?collectionName=" + name + "&type=" + type, body,
                "multipart/form-data; boundary=XyZ");
  }
  // The query is appended as it stands, so the caller writes it ready for the URL, for example
  // "type=OPENAPI&format=YAML".
  Answer Export(const std::string& login, int64_t id, const std::string& query) {
    return Call(login, "GET", "/core/api/collections/" + std::to_string(id) + "/export?" + query);
  }

  // The collection belongs to ann. EXPECT is used because ASSERT can only stand in a function
  // returning void; when the answer has no id, the result is 0.
  int64_t NewCollection(const std::string& name) {
    Answer a = Call("ann", "POST", "/core/api/collections", json({{"name", name}, {"description", "about"}}).dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  // `path` is the parent folder, not the folder's own path: "/Auth" with "Tokens" makes
  // /Auth/Tokens. The description is derived from the name ("Tokens notes"), so comparing kFolders
  // rows also notices a lost or swapped description.
  void NewFolder(int64_t collection, const std::string& path, const std::string& name) {
    store::repository::CollectionTables t(db_);
    ASSERT_TRUE(t.Transaction(ctx_, [&](const store::repository::CollectionTables& tx) -> Status {
      auto made = collections::FoldersService::CreateFolderWithName(ctx_, tx, collection, path, name, name + " notes");
      if (!made) return Fail(made.error());
      return Status{};
    }));
  }
  // Stores a request in four steps: the envelope is decoded into a DTO, the registry turns it into
  // a row, the row gets the collection and author the envelope does not carry, and its credentials
  // are sealed. Sealing has to come before Save, or the row would hold its passwords in clear.
  void NewRequest(int64_t collection, const json& envelope) {
    api::RequestDto dto;
    ASSERT_TRUE(zevu::json::Decode(envelope.dump(), dto)) << envelope.dump();
    auto row = collections::Registry().ToEntity(dto);
    ASSERT_TRUE(row) << row.error().message();
    row->CollectionID = collection;
    row->AuthorID = UserID("ann");
    ASSERT_TRUE(secrets_->SealRow(*row));
    ASSERT_TRUE(store::repository::RequestRepository(db_).Save(ctx_, *row));
  }
  // Returns each row as one string with its columns joined by "|", so whole results compare with
  // ==. A folder reads "/Auth|Tokens|Tokens notes", and an empty last column leaves a trailing
  // bar. The statement must have exactly one placeholder, which gets the collection's id.
  std::vector<std::string> Rows(const std::string& sql, int64_t collection) {
    std::vector<std::string> out;
    auto rows = db_.Query(ctx_, sql, {collection});
    EXPECT_TRUE(rows);
    for (const auto& r : *rows) {
      std::string line;
      for (size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + r.Text(i);
      out.push_back(line);
    }
    return out;
  }
  // Counts the collections of every owner, so a collection left behind by a failed import shows
  // whoever it was stored for.
  int64_t Collections() { return Count("SELECT COUNT(*) FROM http_collections"); }

  // A collection of every protocol, with a folder tree.
  int64_t Sample() {
    int64_t id = NewCollection("Workbench");
    // Parents come before their children: /Auth is made before Tokens is put into it. The requests
    // below use these paths, except "greet", which lies at the root so that requests outside any
    // folder are covered too.
    NewFolder(id, "/", "Auth");
    NewFolder(id, "/Auth", "Tokens");
    NewFolder(id, "/", "Live");
    // This request holds a secret in three places: the URL's user part, the basic authorization
    // and the Authorization header. Its pre-request script is enabled, so a test can see the
    // import switch it off.
    NewRequest(id, json::parse(R"({"protocol":"HTTP","type":"REQUEST","name":"login","path":"/Auth/Tokens",
      "url":"https://ann:pw@api.test/core/login?x=1","method":"POST",
      "authorization":{"type":"BASIC","username":"ann","password":"hunter2"},
      "headers":[{"key":"Authorization","value":"Bearer abc","enabled":true},{"key":"Accept","value":"*/*","enabled":true}],
      "body":{"type":"RAW","content":"{\"a\":1}"},
      "scripts":{"pre":{"enabled":true,"scriptContent":"zevu.variables.set('a', 1);"},"post":{"scriptContent":""}}})"));
    NewRequest(
        id,
        json::parse(R"({"protocol":"GRAPHQL","type":"REQUEST","name":"me","path":"/Auth","url":"https://g.test/graphql",
      "operation":{"query":"{ me { id } }","operationType":"QUERY"},
      "authorization":{"type":"BEARER","token":"t0k"},
      "headers":[{"key":"X-Trace","value":"1","enabled":true}]})"));
    // The gRPC key sits in the metadata rather than in an authorization, so masking has to look
    // there as well.
    NewRequest(id, json::parse(R"({"protocol":"GRPC","type":"REQUEST","name":"greet","path":"/","url":"grpc.test:50051",
      "method":{"name":"SayHello","serviceName":"helloworld.Greeter","type":"UNARY"},
      "messages":[{"enabled":true,"payload":"{\"name\":\"ann\"}","sequence":0}],
      "metadata":[{"key":"x-api-key","value":"k3y","enabled":true}]})"));
    NewRequest(
        id,
        json::parse(R"({"protocol":"WEBSOCKET","type":"REQUEST","name":"feed","path":"/Live","url":"wss://w.test/feed",
      "headers":[{"key":"Origin","value":"https://w.test","enabled":true}],
      "httpParams":[{"key":"room","value":"7","enabled":true}]})"));
    NewRequest(
        id, json::parse(R"({"protocol":"SOCKETIO","type":"REQUEST","name":"chat","path":"/Live","url":"https://s.test",
      "eventListeners":[{"id":1,"name":"message","enabled":true}]})"));
    return id;
  }

  std::shared_ptr<core::user::Service> users_;
  std::shared_ptr<const collections::CollectionsService> collections_;
  std::shared_ptr<collections::FoldersService> folders_;
  std::shared_ptr<const collections::RequestSecrets> secrets_;
  http::Router router_;
  std::deque<Context> kept_;
};

// Ids are left out, since a copy gets new ones. The fixed order lets the rows of two collections
// be compared position by position.
constexpr const char* kFolders =
    "SELECT path, name, description FROM http_folders WHERE collection_id = ? ORDER BY path, name";
// Covers place, name and protocol but not the content, which tests check through an export or by
// reading the request column.
constexpr const char* kRequests = "SELECT path, name, type FROM requests WHERE collection_id = ? ORDER BY path, name";

TEST_F(ExchangeTest, OwnFormatRoundTripKeepsTheTreeAndEveryProtocol) {
  int64_t id = Sample();
  Answer file = Export("ann", id, "type=ZEVU&includeCredentials=true");
  ASSERT_EQ(file.status, 200) << file.body;
  json doc = file.Json();
  EXPECT_EQ(doc["collection"]["name"], "Workbench");
  EXPECT_EQ(doc["collection"]["empty"], false);
  EXPECT_EQ(doc["folders"].size(), 3u);
  ASSERT_EQ(doc["requests"].size(), 5u);

  // The upload starts with a part called "other", so the import has to find "source" by name
  // instead of taking the first part. The collection name is empty, so "Workbench" below must come
  // from the file.
  Answer made = Import("bob", "ZEVU", "", {{"other", "x"}, {"source", file.body}});
  ASSERT_EQ(made.status, 200) << made.body;
  json c = made.Json();
  EXPECT_EQ(c["name"], "Workbench");
  EXPECT_EQ(c["description"], "about");
  EXPECT_EQ(c["empty"], false);  // the answer tells how the collection stands
  // The importer becomes the author, although the file was exported by ann.
  EXPECT_EQ(c["author"]["login"], "bob");
  int64_t copy = c["id"];
  EXPECT_EQ(Rows(kFolders, copy), Rows(kFolders, id));
  EXPECT_EQ(Rows(kRequests, copy), Rows(kRequests, id));
  // The imported credentials (the URL's password too) are stored sealed,
  // as the window stores them.
  for (const std::string& stored : Rows("SELECT request FROM requests WHERE collection_id = ?", copy)) {
    for (const char* secret : {"hunter2", "t0k", ":pw@"})
      EXPECT_EQ(stored.find(secret), std::string::npos) << "stored in clear: " << stored;
  }

  // Content survives, credentials included (the user asked for them), and
  // the imported script is kept but switched off.
  Answer again = Export("bob", copy, "type=ZEVU&includeCredentials=true");
  json back = again.Json();
  std::map<std::string, json> by;
  // Indexed by name, so the checks below do not depend on the order in which the export lists the
  // requests.
  for (const auto& r : back["requests"]) by[r["name"]] = r;
  EXPECT_EQ(by["login"]["authorization"]["password"], "hunter2");
  EXPECT_EQ(by["login"]["url"], "https://ann:pw@api.test/core/login?x=1");
  EXPECT_EQ(by["login"]["scripts"]["pre"]["scriptContent"], "zevu.variables.set('a', 1);");
  // Sample stored this script with enabled true, so false can only come from the way through the
  // import.
  EXPECT_EQ(by["login"]["scripts"]["pre"]["enabled"], false);
  EXPECT_EQ(by["me"]["operation"]["query"], "{ me { id } }");
  EXPECT_EQ(by["greet"]["method"]["serviceName"], "helloworld.Greeter");
  EXPECT_EQ(by["greet"]["metadata"][0]["value"], "k3y");
  EXPECT_EQ(by["feed"]["httpParams"][0]["key"], "room");
  EXPECT_EQ(by["chat"]["eventListeners"][0]["name"], "message");
  EXPECT_EQ(by["chat"]["eventListeners"][0]["id"], 1);
}

TEST_F(ExchangeTest, ExportsCarryNoCredentialsUnlessAsked) {
  int64_t id = Sample();
  for (const char* query : {"type=ZEVU", "type=POSTMAN", "type=OPENAPI", "type=OPENAPI&format=YAML"}) {
    Answer a = Export("ann", id, query);
    ASSERT_EQ(a.status, 200) << query << ": " << a.body;
    // Each text stands for one hiding place: basic password, bearer token, gRPC metadata,
    // Authorization header and the URL's user part.
    for (const char* secret : {"hunter2", "t0k", "k3y", "Bearer abc", ":pw@"})
      EXPECT_EQ(a.body.find(secret), std::string::npos) << query << " carries " << secret;
    EXPECT_EQ(a.body.find("sealed"), std::string::npos) << query << " carries a sealed credential";
  }
  Answer postman = Export("ann", id, "type=POSTMAN&includeCredentials=true");
  // With credentials asked for, the same search finds the password. This shows that Postman files
  // can carry it, and that its absence above is due to the masking.
  EXPECT_NE(postman.body.find("hunter2"), std::string::npos);
  // Usernames, ordinary headers and the kind of authorization stay.
  Answer masked = Export("ann", id, "type=POSTMAN");
  EXPECT_NE(masked.body.find("\"basic\""), std::string::npos);
  EXPECT_NE(masked.body.find("Accept"), std::string::npos);
}

TEST_F(ExchangeTest, ForeignFormatsCarryEveryProtocolThereAndBack) {
  int64_t id = Sample();
  for (const char* type : {"POSTMAN", "OPENAPI"}) {
    Answer file = Export("ann", id, std::string("type=") + type + "&includeCredentials=true");
    ASSERT_EQ(file.status, 200) << file.body;
    Answer made = Import("ann", type, std::string("copy-") + type, {{"source", file.body}});
    ASSERT_EQ(made.status, 200) << type << ": " << made.body;
    int64_t copy = made.Json()["id"];
    std::vector<std::string> types;
    // Sorted by type, the copy must give each of the five protocols once. A request that came back
    // as plain HTTP would show as a second "HTTP" and a missing name.
    for (const auto& r : Rows("SELECT type FROM requests WHERE collection_id = ? ORDER BY type", copy))
      types.push_back(r);
    EXPECT_EQ(types, (std::vector<std::string>{"GRAPHQL", "GRPC", "HTTP", "SOCKETIO", "WEBSOCKET"})) << type;
  }
  // Postman keeps the tree.
  Answer file = Export("ann", id, "type=POSTMAN");
  Answer made = Import("ann", "POSTMAN", "tree", {{"source", file.body}});
  int64_t copy = made.Json()["id"];
  // Only Postman is held to this. An OpenAPI import puts its requests at the collection's root, so
  // "login" would come back under "/" instead of "/Auth/Tokens".
  EXPECT_EQ(Rows(kRequests, copy), Rows(kRequests, id));
}

TEST_F(ExchangeTest, RealWorldFilesImportWithScriptsSwitchedOff) {
  Answer p = Import("ann", "POSTMAN", "", {{"source", testing::kPostmanCollection}});
  ASSERT_EQ(p.status, 200) << p.body;
  int64_t shop = p.Json()["id"];
  EXPECT_EQ(p.Json()["name"], "Shop API");
  // The rows are sorted by path and then name, which puts the two root folders first. The trailing
  // bar after "Empty folder" and "Refunds" is an empty description.
  EXPECT_EQ(Rows(kFolders, shop),
            (std::vector<std::string>{"/|Empty folder|", "/|Orders|Everything about orders", "/Orders|Refunds|"}));
  EXPECT_EQ(Rows(kRequests, shop).size(), 7u);
  auto doc = Rows("SELECT request FROM requests WHERE collection_id = ? AND name = 'List orders'", shop);
  ASSERT_EQ(doc.size(), 1u);
  json listed = json::parse(doc[0]);
  // Both scripts are read from the stored row rather than from an export, so the switch is checked
  // where it is kept.
  EXPECT_EQ(listed["scripts"]["pre"]["enabled"], false);
  EXPECT_EQ(listed["scripts"]["post"]["enabled"], false);

  Answer o = Import("ann", "OPENAPI", "pets", {{"source", testing::kPetstore}});
  ASSERT_EQ(o.status, 200) << o.body;
  EXPECT_EQ(o.Json()["name"], "pets");
  EXPECT_EQ(Rows(kRequests, o.Json()["id"]).size(), 8u);
}

TEST_F(ExchangeTest, PostmanCollectionsOfFormat20KeepTheirCredentials) {
  // 2.0 writes the properties of an authorization as an object.
  const std::string v20 = R"({"info":{"name":"Old shop",
      "schema":"https://schema.getpostman.com/json/collection/v2.0.0/collection.json"},
    "item":[
      {"name":"basic","request":{"url":"https://shop.test/a","method":"GET",
        "auth":{"type":"basic","basic":{"username":"ann","password":"hunter2","showPassword":false}}}},
      {"name":"bearer","request":{"url":"https://shop.test/b","auth":{"type":"bearer","bearer":{"token":"t0k"}}}},
      {"name":"aws","request":{"url":"https://shop.test/c","auth":{"type":"awsv4","awsv4":{
        "accessKey":"AKIA1","secretKey":"s3cr3t","region":"eu-west-1","service":"execute-api"}}}}]})";
  Answer a = Import("ann", "POSTMAN", "", {{"source", v20}});
  ASSERT_EQ(a.status, 200) << a.body;
  Answer out = Export("ann", a.Json()["id"], "type=POSTMAN&includeCredentials=true");
  ASSERT_EQ(out.status, 200) << out.body;
  const json doc = out.Json();
  std::map<std::string, json> auth;
  for (const auto& item : doc["item"]) {
    // The export writes an authorization's properties as a list of key and value pairs. They are
    // folded into an object here, so {"key":"token","value":"t0k"} becomes {"token":"t0k"} and the
    // order of the list does not matter.
    json props = json::object();
    for (const auto& [kind, list] : item["request"]["auth"].items()) {
      // Next to the property list stands "type", a plain string, which is skipped.
      if (!list.is_array()) continue;
      for (const auto& p : list) props[p["key"].get<std::string>()] = p["value"];
    }
    auth[item["name"]] = props;
  }
  // The comparison is exact, so it also requires that showPassword from the 2.0 file does not turn
  // up in the export. The AWS values are checked one by one, which leaves room for further
  // properties.
  EXPECT_EQ(auth["basic"], json({{"username", "ann"}, {"password", "hunter2"}}));
  EXPECT_EQ(auth["bearer"], json({{"token", "t0k"}}));
  EXPECT_EQ(auth["aws"]["accessKey"], "AKIA1");
  EXPECT_EQ(auth["aws"]["secretKey"], "s3cr3t");
  EXPECT_EQ(auth["aws"]["region"], "eu-west-1");
  EXPECT_EQ(auth["aws"]["service"], "execute-api");
}

TEST_F(ExchangeTest, AFailedImportLeavesNothing) {
  const int64_t before = Collections();
  // One refused import. With `message` left empty the prefix check passes for any text, and with
  // `field` left empty the details are not looked at.
  struct Case {
    const char* name;
    const char* type;
    std::string file;
    int status;
    const char* code;
    const char* message = "";  // how the answer's text begins, when given
    const char* field = "";    // the field the answer names, when given
  } cases[] = {
      {"a request in no folder of the file", "ZEVU",
       R"({"collection":{"name":"c"},"folders":[],"requests":[{"protocol":"HTTP","type":"REQUEST","name":"r","path":"/Nowhere"}]})",
       400, "COLLECTION_PARSE_ERROR"},
      {"a folder named with the separator", "ZEVU",
       R"({"collection":{"name":"c"},"folders":[{"type":"FOLDER","name":"a/b","path":"/"}]})", 400,
       "COLLECTION_PARSE_ERROR"},
      {"a reference to a file", "OPENAPI",
       "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /x:\n    get:\n      parameters:\n"
       "        - $ref: 'file:///etc/passwd'\n      responses: {'200': {description: ok}}\n",
       400, "COLLECTION_PARSE_ERROR"},
      {"not JSON", "ZEVU", "{nope", 400, "COLLECTION_PARSE_ERROR"},
      {"blank", "POSTMAN", " \n\t ", 400, "COLLECTION_IMPORT_FILE_EMPTY"},
      {"braces", "ZEVU", "  {}  ", 400, "COLLECTION_IMPORT_FILE_EMPTY"},
      {"own format without a header", "ZEVU", R"({"folders":[]})", 400, "COLLECTION_IMPORT_FILE_EMPTY"},
      {"no name at all", "POSTMAN", R"({"item":[]})", 400, "VALIDATION_ERROR"},
      {"a type no parser reads", "INSOMNIA", R"({"a":1})", 500, "SOMETHING_WENT_WRONG"},
      // A document cut inside an operation is no operation OpenAPI 3.0 knows.
      {"an operation cut before its responses", "OPENAPI",
       "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    get:\n      tags: [pets]\n", 400,
       "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to OPENAPI collection: validation failed: get /pets: \"responses\" is required"},
      {"an operation cut at its name", "OPENAPI",
       "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    get:\n", 400, "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to OPENAPI collection: validation failed: get /pets must be an object"},
      {"a parameter cut before its place", "OPENAPI",
       "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    get:\n"
       "      responses: {'200': {description: ok}}\n      parameters:\n        - name: limit\n",
       400, "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to OPENAPI collection: validation failed: get /pets: parameter 1: \"in\""},
      {"a response without its description", "OPENAPI",
       "openapi: 3.0.1\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    post:\n      responses:\n        "
       "'200':\n",
       400, "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to OPENAPI collection: validation failed: post /pets: response 200"},
      {"a Postman authorization in a form of its own", "POSTMAN",
       R"({"info":{"name":"c"},"item":[{"name":"r","request":{"auth":{"type":"basic","basic":"ann:pw"}}}]})", 400,
       "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to POSTMAN collection: Failed to unmarshal postman collection: failed to "
       "unmarshal collection item: failed to unmarshal PostmanRequestItem: json: cannot unmarshal string into field "
       "PostmanAuth.basic"},
      {"not JSON, said once", "ZEVU", "[", 400, "COLLECTION_PARSE_ERROR",
       "Cannot represent given content to ZEVU collection: "},
      // A parameter whose value names no known kind would break every later
      // read of the collection: nothing of the file is stored.
      {"a parameter of no known kind", "ZEVU",
       R"({"collection":{"name":"c"},"folders":[],"requests":[)"
       R"({"protocol":"HTTP","type":"REQUEST","name":"a","path":"/",)"
       R"("params":[{"key":"k","value":{"type":"STRING","value":"v"}}]},)"
       R"({"protocol":"GRPC","type":"REQUEST","name":"b","path":"/",)"
       R"("params":[{"key":"k"},{"key":"j","value":{"type":"AAA"}}]}]})",
       400, "VALIDATION_ERROR", R"(Exception thrown due to validation. unknown parameter type "AAA")",
       "requests[1].params[1].value.type"},
      {"a parameter of an empty kind", "ZEVU",
       R"({"collection":{"name":"c"},"folders":[],"requests":[)"
       R"({"protocol":"WEBSOCKET","type":"REQUEST","name":"a","path":"/",)"
       R"("params":[{"key":"k","value":{"type":""}}]}]})",
       400, "VALIDATION_ERROR", "", "requests[0].params[0].value.type"},
  };
  for (const auto& c : cases) {
    // No collection name is given, so the file has to supply one; the case without any name
    // depends on this.
    Answer a = Import("ann", c.type, "", {{"source", c.file}});
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    EXPECT_EQ(a.Json().value("code", ""), c.code) << c.name << ": " << a.body;
    const std::string text = a.Json().value("error", "");
    EXPECT_TRUE(text.starts_with(c.message)) << c.name << ": " << a.body;
    // The search starts at position 1, so the prefix may open the text but must not appear again:
    // an error wrapped twice fails here.
    EXPECT_EQ(text.find("Cannot represent", 1), std::string::npos) << c.name << ": " << a.body;
    // Positions in the field count from zero: requests[1].params[1] is the second parameter of
    // request "b". Its first parameter has no value at all and is not what the import complains
    // about.
    if (*c.field) EXPECT_EQ(a.Json()["details"], json({{"field", c.field}})) << c.name << ": " << a.body;
    // Checked after each case, so a leftover collection is reported under the name of the case
    // that caused it.
    EXPECT_EQ(Collections(), before) << c.name;
  }
  // Parameters of known kinds are taken as the file gives them.
  Answer kinds = Import("ann", "ZEVU", "kinds",
                        {{"source", R"({"collection":{"name":"c"},"folders":[],"requests":[)"
                                    R"({"protocol":"HTTP","type":"REQUEST","name":"a","path":"/","params":[)"
                                    R"({"key":"k","value":{"type":"STRING","value":"v"}},)"
                                    R"({"key":"u","value":{"type":"RANDOM_UUID"}}]}]})"}});
  ASSERT_EQ(kinds.status, 200) << kinds.body;
  // The accepted import is deleted again, because the loop below still compares the number of
  // collections with `before`.
  ASSERT_EQ(Call("ann", "DELETE", "/core/api/collections/" + std::to_string(kinds.Json().value("id", int64_t{0})) +
                                      "?forceDelete=true")
                .status,
            200);
  // A document of a format the Postman reader does not take is refused,
  // naming the format, whether or not the import names the collection.
  const std::string v1 =
      R"({"id":"8b1c","name":"Shop","order":["r1"],"folders":[],"requests":[{"id":"r1","name":"List",)"
      R"("url":"http://shop/items","method":"GET","collectionId":"8b1c"}]})";
  // `names` is a piece of the error text, searched for anywhere in it, since the reason follows a
  // general prefix.
  const struct {
    std::string file;
    const char* names;
  } others[] = {
      {v1, "the Postman collection format 1.0 is not read; export it from Postman as Collection v2.1"},
      {R"({"info":{"name":"Shop","schema":"https://schema.getpostman.com/json/collection/v1.0.0/collection.json"}})",
       "the Postman collection format 1.0 is not read"},
      {R"({"openapi":"3.0.1","paths":{}})", "an OpenAPI document is not a Postman collection"},
      {R"({"collection":{"name":"c"},"folders":[],"requests":[]})", "a collection in ZeVu's own format is not a Postman collection"},
  };
  for (const auto& o : others) {
    // Without a name, the OpenAPI document could also be refused for the missing name, which gives
    // VALIDATION_ERROR. Expecting COLLECTION_PARSE_ERROR both times means the format has to be
    // recognised before the name is required.
    for (const char* name : {"Named", ""}) {
      Answer a = Import("ann", "POSTMAN", name, {{"source", o.file}});
      EXPECT_EQ(a.status, 400) << o.file << " named \"" << name << "\": " << a.body;
      EXPECT_EQ(a.Json().value("code", ""), "COLLECTION_PARSE_ERROR") << a.body;
      EXPECT_NE(a.Json().value("error", "").find(o.names), std::string::npos) << a.body;
      EXPECT_EQ(Collections(), before) << o.file;
    }
  }

  // The part is called "file", so the form is well made but has no "source", and the answer names
  // the field that is lacking.
  Answer none = Import("ann", "ZEVU", "", {{"file", "{}"}});
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.Json()["details"]["field"], "source");
  // SWAGGER is refused as a value of `type` with 400. INSOMNIA in the cases above gets past that
  // check and fails later with 500, because no parser takes it.
  Answer bad = Import("ann", "SWAGGER", "", {{"source", "{}"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["details"]["field"], "type");
}

TEST_F(ExchangeTest, ExportAnswersByWhoAsksAndWhatFormat) {
  int64_t id = Sample();
  // The collection exists but cid has no access to it, which gives 403; an id that does not exist
  // gives 404.
  EXPECT_EQ(Export("cid", id, "type=ZEVU").status, 403);
  EXPECT_EQ(Export("ann", 999, "type=ZEVU").status, 404);
  Answer badformat = Export("ann", id, "type=OPENAPI&format=XML");
  EXPECT_EQ(badformat.status, 400) << badformat.body;
  Answer yaml = Export("ann", id, "type=OPENAPI&format=YAML");
  // rfind from position 0 can match only at the very start, so this checks a prefix: the version
  // has to be the first line of the YAML.
  EXPECT_EQ(yaml.body.rfind("openapi: 3.0.1\n", 0), 0u) << yaml.body;
  Answer postman_yaml = Export("ann", id, "type=POSTMAN&format=YAML");
  // The format parameter does not change a Postman export: asked for YAML, it still answers with a
  // JSON object.
  EXPECT_EQ(postman_yaml.body.front(), '{');
  EXPECT_EQ(Export("ann", id, "type=INSOMNIA").status, 500);

  // A row of a protocol no mapper knows: left out of a foreign format, and
  // fails the own format, which promises every request.
  Exec(
      "INSERT INTO requests (collection_id, author_id, internal, path, name, type, params, request) "
      "VALUES (?, ?, 0, '/', 'odd one', 'MQTT', '[]', '{}')",
      {id, UserID("ann")});
  Answer postman = Export("ann", id, "type=POSTMAN");
  EXPECT_EQ(postman.status, 200);
  EXPECT_EQ(postman.body.find("odd one"), std::string::npos);
  // The known requests are still exported, so the unknown row is skipped alone and does not cut
  // the file short.
  EXPECT_NE(postman.body.find("greet"), std::string::npos);
  EXPECT_EQ(Export("ann", id, "type=ZEVU").status, 500);

  // An empty collection: both lists written, empty true.
  int64_t empty = NewCollection("Nothing");
  json doc = Export("ann", empty, "type=ZEVU").Json();
  // A list missing from the file would read as null here, which is not equal to an empty array, so
  // the lists have to be written out.
  EXPECT_EQ(doc["folders"], json::array());
  EXPECT_EQ(doc["requests"], json::array());
  EXPECT_EQ(doc["collection"]["empty"], true);
}

}  // namespace
}  // namespace zevu::requests::exchange
