// Stored requests and saved responses over a real store through the
// interface's routes: the round trip of each protocol, credentials sealed
// in the store and masked in answers, moving, copying with the saved
// responses (all or nothing), deleting with them, and who may do what.
#include <string>
#include <vector>

#include "libs/requests/collections/test_fixture.h"

namespace zevu::requests::collections {
namespace {

using testing::Answer;
using testing::json;

class StoredRequestsTest : public testing::WorkbenchTest {
 protected:
  int64_t Add(int64_t collection, const json& body, const std::string& query = "", const std::string& login = "ann") {
    Answer a = Call(login, "POST", "/core/api/requests/" + std::to_string(collection) + query, body.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  json Get(int64_t id, const std::string& login = "ann") {
    Answer a = Call(login, "GET", "/core/api/requests/" + std::to_string(id));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }
  std::vector<std::string> Names(int64_t collection, const std::string& query = "") {
    Answer a = Call("ann", "GET", "/core/api/requests/list/" + std::to_string(collection) + query);
    EXPECT_EQ(a.status, 200) << a.body;
    std::vector<std::string> out;
    for (const auto& r : a.Json()) out.push_back(r.value("name", "?"));
    return out;
  }
  std::string Column(int64_t id) {
    auto rows = db_.Query(ctx_, "SELECT request FROM requests WHERE id = ?", {id});
    return rows && !rows->empty() ? (*rows)[0].Text(0) : std::string();
  }
  int64_t SaveResponse(int64_t request, const json& body, const std::string& login = "ann") {
    Answer a = Call(login, "POST", "/core/api/" + std::to_string(request) + "/response", body.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json().value("id", int64_t{0});
  }
  json Responses(int64_t request) {
    Answer a = Call("ann", "GET", "/core/api/" + std::to_string(request) + "/response");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }
};

void ExpectCode(const Answer& a, int status, const std::string& code) {
  EXPECT_EQ(a.status, status) << a.body;
  if (!code.empty()) EXPECT_EQ(a.Json().value("code", ""), code) << a.body;
}

json Envelope(const std::string& protocol, const std::string& name) {
  json r = {{"type", "REQUEST"}, {"protocol", protocol}, {"name", name}};
  if (protocol == "HTTP") {
    r["url"] = "http://svc.test/login";
    r["method"] = "POST";
  } else if (protocol == "GRAPHQL") {
    r["url"] = "http://svc.test/graphql";
    r["operation"] = {{"query", "{ hello }"}, {"operationType", "QUERY"}};
  } else if (protocol == "GRPC") {
    r["url"] = "svc.test:50051";
  } else if (protocol == "WEBSOCKET") {
    r["url"] = "ws://svc.test/ws";
  } else {
    r["url"] = "http://svc.test";
  }
  return r;
}

// Add, read, list, update, copy and delete, for each protocol.
TEST_F(StoredRequestsTest, RoundTripOfEachProtocol) {
  for (const std::string protocol : {"HTTP", "GRAPHQL", "GRPC", "WEBSOCKET", "SOCKETIO"}) {
    SCOPED_TRACE(protocol);
    int64_t c = NewCollection("ann", "c-" + protocol);
    int64_t folder = NewFolder(c, 0, "auth");
    json body = Envelope(protocol, "Login");
    body["path"] = "/elsewhere";  // the folder named in the query wins
    int64_t id = Add(c, body, "?parentId=" + std::to_string(folder));
    ASSERT_NE(id, 0);
    json got = Get(id);
    EXPECT_EQ(got.value("protocol", ""), protocol);
    EXPECT_EQ(got.value("name", ""), "Login");
    EXPECT_EQ(got.value("path", ""), "/auth");
    EXPECT_EQ(got.value("url", ""), body["url"]);
    EXPECT_EQ(got.value("internal", true), false);
    EXPECT_EQ(Names(c), std::vector<std::string>{"Login"});

    json update = Envelope(protocol, "Renamed");
    update["id"] = id;
    update["path"] = "/auth";
    Answer u = Call("ann", "PUT", "/core/api/requests", update.dump());
    ASSERT_EQ(u.status, 200) << u.body;
    EXPECT_EQ(Get(id).value("name", ""), "Renamed");

    ExpectCode(Call("ann", "POST", "/core/api/requests/copy/" + std::to_string(id)), 200, "");
    ExpectCode(Call("ann", "POST", "/core/api/requests/copy/" + std::to_string(id)), 200, "");
    EXPECT_EQ(Names(c), (std::vector<std::string>{"Renamed", "Renamed (1)", "Renamed (2)"}));
    EXPECT_EQ(Requests(c), (std::vector<std::string>{"/auth|Renamed", "/auth|Renamed (1)", "/auth|Renamed (2)"}));

    ExpectCode(Call("ann", "DELETE", "/core/api/requests/" + std::to_string(id)), 200, "");
    ExpectCode(Call("ann", "GET", "/core/api/requests/" + std::to_string(id)), 404, "REQUEST_NOT_FOUND");
    ExpectCode(Call("ann", "DELETE", "/core/api/requests/" + std::to_string(id)), 200, "");
    EXPECT_EQ(Names(c), (std::vector<std::string>{"Renamed (1)", "Renamed (2)"}));
  }
}

TEST_F(StoredRequestsTest, AddingListingAndUpdatingFollowTheRules) {
  int64_t c = NewCollection("ann", "c", {"bob"});
  Add(c, Envelope("HTTP", "b-plain"));
  Add(c, Envelope("HTTP", "a-hidden"), "?internal=true");
  json body = Envelope("HTTP", "c-query-wins");
  body["internal"] = true;
  Add(c, body, "?internal=false");
  Add(c, Envelope("HTTP", "bobs"), "", "bob");
  // Internal ones only when asked; another user's never.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"b-plain", "c-query-wins"}));
  EXPECT_EQ(Names(c, "?showInternal=true"), (std::vector<std::string>{"a-hidden", "b-plain", "c-query-wins"}));

  // A stranger may neither add nor read; a folder of another collection is
  // no parent.
  Answer a = Call("cid", "POST", "/core/api/requests/" + std::to_string(c), Envelope("HTTP", "x").dump());
  EXPECT_NE(a.status, 200) << a.body;
  int64_t other = NewCollection("ann", "other");
  int64_t foreign = NewFolder(other, 0, "f");
  ExpectCode(Call("ann", "POST", "/core/api/requests/" + std::to_string(c) + "?parentId=" + std::to_string(foreign),
                  Envelope("HTTP", "x").dump()),
             404, "FOLDER_NOT_FOUND");
  ExpectCode(Call("cid", "GET", "/core/api/requests/list/" + std::to_string(c)), 403, "NOT_ALLOWED");

  // An update through another protocol, or without an id, finds nothing:
  // the client's mistake, answered 404 with its catalogue code.
  int64_t id = Add(c, Envelope("HTTP", "typed"));
  json wrong = Envelope("GRPC", "typed");
  wrong["id"] = id;
  ExpectCode(Call("ann", "PUT", "/core/api/requests", wrong.dump()), 404, "REQUEST_NOT_FOUND");
  ExpectCode(Call("ann", "PUT", "/core/api/requests", Envelope("HTTP", "no id").dump()), 404, "REQUEST_NOT_FOUND");
  EXPECT_EQ(Get(id).value("protocol", ""), "HTTP");
  // A protocol no mapper takes, or an HTTP record without its name, is the
  // client's mistake: 400 naming it, and nothing is stored.
  const size_t stored = Names(c).size();
  const json params_before = Get(id)["params"];
  struct Refused {
    std::string method, path, body, text;
  };
  json nameless = Envelope("HTTP", "x");
  nameless.erase("name");
  json ftp = Envelope("HTTP", "typed");
  ftp["id"] = id;
  ftp["protocol"] = "FTP";
  json kindless = Envelope("HTTP", "typed");
  kindless["id"] = id;
  kindless["params"] = json::array({{{"key", "a"}, {"value", {{"type", "STRING"}, {"value", "v"}}}},
                                    {{"key", "b"}, {"value", {{"type", ""}}}}});
  json unknown_kind = Envelope("GRPC", "x");
  unknown_kind["params"] = json::array({{{"key", "a"}, {"value", {{"type", "AAA"}}}}});
  for (const Refused& r : std::vector<Refused>{
           {"POST", "/core/api/requests/" + std::to_string(c), R"({"type":"REQUEST","protocol":"FTP"})",
            "unsupported protocol: FTP"},
           {"PUT", "/core/api/requests", ftp.dump(), "unsupported protocol: FTP"},
           {"POST", "/core/api/requests/" + std::to_string(c), nameless.dump(), "name and path are required"},
           {"PUT", "/core/api/requests", kindless.dump(), R"(unknown parameter type \"\")"},
           {"POST", "/core/api/requests/" + std::to_string(c), unknown_kind.dump(), R"(unknown parameter type \"AAA\")"},
       }) {
    Answer a = Call("ann", r.method, r.path, r.body);
    ExpectCode(a, 400, "VALIDATION_ERROR");
    EXPECT_NE(a.body.find(r.text), std::string::npos) << a.body;
  }
  EXPECT_EQ(Names(c).size(), stored);
  EXPECT_EQ(Get(id).value("protocol", ""), "HTTP");
  EXPECT_EQ(Get(id)["params"], params_before) << "a refused update changes nothing";
}

// Passwords, tokens and AWS secrets are sealed in the store, masked in
// every answer, kept when sent back masked, and opened only for a send.
TEST_F(StoredRequestsTest, CredentialsAreSealedAndMasked) {
  struct Case {
    std::string protocol;
    json auth;
    std::vector<std::string> secrets;
  };
  const std::vector<Case> cases = {
      {"HTTP", {{"type", "BASIC"}, {"username", "ann"}, {"password", "pw-basic-1"}}, {"password"}},
      {"GRAPHQL", {{"type", "BEARER"}, {"token", "tok-bearer-2"}}, {"token"}},
      {"GRPC",
       {{"type", "AWS_SIGNATURE"},
        {"accessKey", "AKIDEXAMPLE"},
        {"secretKey", "secret-aws-3"},
        {"SessionToken", "session-aws-4"},
        {"region", "eu-west-1"},
        {"serviceName", "s3"}},
       {"secretKey", "SessionToken"}},
  };
  int64_t c = NewCollection("ann", "secrets");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.protocol);
    json body = Envelope(k.protocol, "with-auth");
    body["authorization"] = k.auth;
    Answer added = Call("ann", "POST", "/core/api/requests/" + std::to_string(c), body.dump());
    ASSERT_EQ(added.status, 200) << added.body;
    const int64_t id = added.Json().value("id", int64_t{0});
    const std::string column = Column(id);
    for (const auto& key : k.secrets) {
      const std::string plain = k.auth[key];
      EXPECT_EQ(column.find(plain), std::string::npos) << column;
      EXPECT_EQ(added.body.find(plain), std::string::npos) << added.body;
      EXPECT_EQ(added.Json()["authorization"].value(key, "?"), "") << added.body;
    }
    EXPECT_NE(column.find("\"sealed\""), std::string::npos) << column;
    json got = Get(id);
    EXPECT_EQ(got["authorization"].value("type", ""), k.auth["type"]);
    for (const auto& key : k.secrets) EXPECT_EQ(got["authorization"].value(key, "?"), "");
    // Not a secret: shown as it is.
    if (k.auth.contains("username")) EXPECT_EQ(got["authorization"].value("username", ""), "ann");
    if (k.auth.contains("accessKey")) EXPECT_EQ(got["authorization"].value("accessKey", ""), "AKIDEXAMPLE");

    // Sent back as shown (masked), under a new name: the secrets stay.
    got["name"] = "renamed";
    ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", got.dump()).status, 200);
    EXPECT_EQ(Get(id).value("name", ""), "renamed");
    if (k.protocol == "HTTP") {
      auto opened = store_->GetRequestDTO(As("ann"), id);
      ASSERT_TRUE(opened) << opened.error().message();
      auto basic = opened->authorization->AsBasicHttpAuthorization();
      ASSERT_TRUE(basic);
      EXPECT_EQ(basic->password.value_or(""), "pw-basic-1");
      // The list and the folder content mask them too.
      Answer list = Call("ann", "GET", "/core/api/requests/list/" + std::to_string(c));
      EXPECT_EQ(list.body.find("pw-basic-1"), std::string::npos) << list.body;
      Answer content = Call("ann", "GET", "/core/api/folders/" + std::to_string(c) + "?folderId=0");
      EXPECT_EQ(content.body.find("pw-basic-1"), std::string::npos) << content.body;
      EXPECT_EQ(content.body.find("sealed"), std::string::npos) << content.body;
    }
  }
  // A new secret replaces the stored one; another type keeps nothing.
  json body = Envelope("HTTP", "changing");
  body["authorization"] = {{"type", "BASIC"}, {"username", "u"}, {"password", "first"}};
  int64_t id = Add(c, body);
  body["id"] = id;
  body["authorization"] = {{"type", "BASIC"}, {"username", "u"}, {"password", "second"}};
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", body.dump()).status, 200);
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->authorization->AsBasicHttpAuthorization()->password, "second");
  body["authorization"] = {{"type", "BEARER"}, {"token", ""}};
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", body.dump()).status, 200);
  auto bearer = store_->GetRequestDTO(As("ann"), id)->authorization->AsBearerHttpAuthorization();
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->token.value_or(""), "");
  // A stranger's send names the request by id, but gets nothing from it.
  EXPECT_FALSE(store_->GetRequestDTO(As("cid"), id));
}

// The password in an HTTP request URL's user-info is sealed in the store,
// taken out of the URL in every answer, kept when the URL comes back as
// shown, and opened only for a send.
TEST_F(StoredRequestsTest, AUrlsPasswordIsSealedAndMaskedLikeTheOtherCredentials) {
  int64_t c = NewCollection("ann", "url secrets");
  json body = Envelope("HTTP", "with user-info");
  body["url"] = "http://ann:pw-url-7@svc.test/login?q=1";
  Answer added = Call("ann", "POST", "/core/api/requests/" + std::to_string(c), body.dump());
  ASSERT_EQ(added.status, 200) << added.body;
  const int64_t id = added.Json().value("id", int64_t{0});
  const std::string shown = "http://ann@svc.test/login?q=1";
  EXPECT_EQ(added.Json().value("url", ""), shown) << added.body;
  EXPECT_EQ(Column(id).find("pw-url-7"), std::string::npos) << Column(id);
  EXPECT_NE(Column(id).find("\"sealed\""), std::string::npos) << Column(id);
  json got = Get(id);
  EXPECT_EQ(got.value("url", ""), shown);
  for (const std::string path : {"/core/api/requests/list/" + std::to_string(c),
                                 "/core/api/folders/" + std::to_string(c) + "?folderId=0"}) {
    Answer a = Call("ann", "GET", path);
    EXPECT_EQ(a.body.find("pw-url-7"), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("sealed"), std::string::npos) << a.body;
  }
  auto url_to_send = [&](const std::string& login, std::string url) {
    api::HttpRequestDto r;
    r.id = id;
    r.url = std::move(url);
    EXPECT_TRUE(store_->FillCredentials(As(login), r));
    return r.url.value_or("");
  };

  // Sent back as shown, under a new name: the stored URL stays, and the
  // sends take it whole (a stranger's send gets nothing).
  got["name"] = "renamed";
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", got.dump()).status, 200);
  EXPECT_EQ(Get(id).value("name", ""), "renamed");
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->url, "http://ann:pw-url-7@svc.test/login?q=1");
  EXPECT_EQ(url_to_send("ann", shown), "http://ann:pw-url-7@svc.test/login?q=1");
  EXPECT_EQ(url_to_send("ann", "http://ann@svc.test/other"), "http://ann@svc.test/other");
  EXPECT_EQ(url_to_send("cid", shown), shown);
  // An update that leaves the URL out keeps it too.
  json no_url = got;
  no_url.erase("url");
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", no_url.dump()).status, 200);
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->url, "http://ann:pw-url-7@svc.test/login?q=1");
  // A copy takes it along.
  ASSERT_EQ(Call("ann", "POST", "/core/api/requests/copy/" + std::to_string(id)).status, 200);

  // A new password replaces it; a changed URL without one is the new URL.
  got["url"] = "http://ann:pw-url-8@svc.test/login";
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", got.dump()).status, 200);
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->url, "http://ann:pw-url-8@svc.test/login");
  EXPECT_EQ(Column(id).find("pw-url-8"), std::string::npos) << Column(id);
  got["url"] = "http://ann@elsewhere.test/login";
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", got.dump()).status, 200);
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->url, "http://ann@elsewhere.test/login");
  EXPECT_EQ(Column(id).find("sealed"), std::string::npos) << Column(id);

  // A row an earlier version stored in clear: answered masked, sent whole,
  // sealed once it is written again.
  ASSERT_TRUE(db_.Exec(ctx_, "UPDATE requests SET request = json_set(request, '$.url', ?) WHERE id = ?",
                       {std::string("http://ann:pw-old-9@svc.test/x"), id}));
  EXPECT_EQ(Get(id).value("url", ""), "http://ann@svc.test/x");
  EXPECT_EQ(url_to_send("ann", "http://ann@svc.test/x"), "http://ann:pw-old-9@svc.test/x");
  json old = Get(id);
  ASSERT_EQ(Call("ann", "PUT", "/core/api/requests", old.dump()).status, 200);
  EXPECT_EQ(Column(id).find("pw-old-9"), std::string::npos) << Column(id);
  EXPECT_EQ(store_->GetRequestDTO(As("ann"), id)->url, "http://ann:pw-old-9@svc.test/x");
}

// A scenario's request step asks which collection a stored HTTP request
// lies in, with the caller's access check.
TEST_F(StoredRequestsTest, TheCollectionOfAnHttpRequestForWhoMayReadIt) {
  int64_t c = NewCollection("ann", "steps");
  int64_t http = Add(c, Envelope("HTTP", "Login"));
  int64_t grpc = Add(c, Envelope("GRPC", "Call"));
  auto got = store_->HttpRequestCollection(As("ann"), http);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, c);
  for (int64_t id : {grpc, int64_t{999999}}) {
    auto none = store_->HttpRequestCollection(As("ann"), id);
    ASSERT_FALSE(none) << id;
    EXPECT_TRUE(none.error().Is(http_run::kErrRequestNotFound)) << none.error().message();
  }
  auto stranger = store_->HttpRequestCollection(As("cid"), http);
  ASSERT_FALSE(stranger);
  EXPECT_FALSE(stranger.error().Is(http_run::kErrRequestNotFound)) << stranger.error().message();
}

TEST_F(StoredRequestsTest, MovingAnHttpRequestWithinItsCollection) {
  int64_t c = NewCollection("ann", "c");
  int64_t other = NewCollection("ann", "other");
  int64_t target = NewFolder(c, 0, "target");
  int64_t http = Add(c, Envelope("HTTP", "h"));
  SaveResponse(http, {{"type", "RESPONSE"}, {"protocol", "HTTP"}});
  Answer moved = Call("ann", "PATCH",
                      "/core/api/requests/" + std::to_string(http) + "?collectionId=" + std::to_string(c) +
                          "&targetParentId=" + std::to_string(target));
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.Json().value("path", ""), "/target");
  // The saved response stays where it was saved.
  EXPECT_EQ(Responses(http)[0].value("path", ""), "/");
  ExpectCode(Call("ann", "PATCH", "/core/api/requests/" + std::to_string(http) + "?collectionId=" + std::to_string(other)),
             404, "COLLECTION_NOT_FOUND");
  int64_t grpc = Add(c, Envelope("GRPC", "g"));
  ExpectCode(Call("ann", "PATCH", "/core/api/requests/" + std::to_string(grpc) + "?collectionId=" + std::to_string(c)),
             404, "REQUEST_NOT_FOUND");
  EXPECT_EQ(Requests(c), (std::vector<std::string>{"/target|h", "/|g"}));
}

TEST_F(StoredRequestsTest, CopyingTakesTheSavedResponsesOrNothing) {
  int64_t c = NewCollection("ann", "c", {"bob"});
  int64_t login = Add(c, Envelope("HTTP", "Login"));
  Add(c, Envelope("HTTP", "Login (1)"));
  Add(c, Envelope("HTTP", "Login (2)"), "", "bob");  // another author's
  Add(c, Envelope("GRAPHQL", "Login (2)"));          // another protocol
  for (const char* name : {"first", "second"}) {
    SaveResponse(login, {{"type", "RESPONSE"}, {"protocol", "HTTP"}, {"name", name}, {"response", {{"status", 201}}}});
  }
  ASSERT_EQ(Call("ann", "POST", "/core/api/requests/copy/" + std::to_string(login)).status, 200);
  auto rows = db_.Query(ctx_, "SELECT id, created FROM requests WHERE name = 'Login (2)' AND type = 'HTTP' AND author_id = ?",
                        {UserID("ann")});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const int64_t copy = (*rows)[0].Int(0);
  json copied = Responses(copy);
  ASSERT_EQ(copied.size(), 2u) << copied.dump();
  // The copies were inserted newest first: the copy lists them oldest first.
  EXPECT_EQ(copied[0].value("name", ""), "first");
  EXPECT_EQ(copied[1].value("name", ""), "second");
  EXPECT_EQ(copied[0]["response"].value("status", 0), 201);
  EXPECT_EQ(Responses(login)[0].value("name", ""), "second");

  // When the responses cannot be copied, no copy is left and the answer
  // says why.
  Exec("CREATE TRIGGER no_copies BEFORE INSERT ON responses BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const std::string before = Snapshot();
  Answer failed = Call("ann", "POST", "/core/api/requests/copy/" + std::to_string(login));
  ExpectCode(failed, 500, "SOMETHING_WENT_WRONG");
  EXPECT_EQ(Snapshot(), before);
  ExpectCode(Call("ann", "POST", "/core/api/requests/copy/4242"), 404, "REQUEST_NOT_FOUND");
  ExpectCode(Call("cid", "POST", "/core/api/requests/copy/" + std::to_string(login)), 403, "NOT_ALLOWED");
}

TEST_F(StoredRequestsTest, SavedResponsesLiveWithTheirRequest) {
  int64_t c = NewCollection("ann", "c", {"bob"});
  int64_t folder = NewFolder(c, 0, "f");
  int64_t http = Add(c, Envelope("HTTP", "h"), "?parentId=" + std::to_string(folder));
  int64_t grpc = Add(c, Envelope("GRPC", "g"));

  // Defaults: the name "Response", the request's path, "{}" documents read
  // back as the protocol's empty records, the snapshot naming the request.
  int64_t plain = SaveResponse(http, {{"type", "RESPONSE"}, {"protocol", "HTTP"}, {"request", {{"url", "http://x"}}}});
  Answer got = Call("bob", "GET", "/core/api/response/" + std::to_string(plain));
  ASSERT_EQ(got.status, 200) << got.body;
  json r = got.Json();
  EXPECT_EQ(r.value("name", ""), "Response");
  EXPECT_EQ(r.value("path", ""), "/f");
  EXPECT_EQ(r.value("type", ""), "RESPONSE");
  EXPECT_EQ(r["request"].value("id", int64_t{0}), http);
  EXPECT_EQ(r["request"].value("protocol", ""), "HTTP");
  EXPECT_EQ(r["response"].value("protocol", ""), "HTTP");
  EXPECT_TRUE(r.contains("created")) << got.body;

  int64_t named = SaveResponse(http, {{"type", "RESPONSE"}, {"protocol", "HTTP"}, {"name", "ok"}, {"path", "/x"}});
  // A snapshot parameter whose value names no known kind is not stored.
  Answer kindless = Call("ann", "POST", "/core/api/" + std::to_string(http) + "/response",
                         json({{"type", "RESPONSE"},
                               {"protocol", "HTTP"},
                               {"request", {{"params", {{{"key", "k"}, {"value", {{"type", ""}}}}}}}}})
                             .dump());
  ExpectCode(kindless, 400, "VALIDATION_ERROR");
  EXPECT_EQ(kindless.Json()["details"], json({{"field", "request.params[0].value.type"}}));
  json list = Responses(http);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].value("id", int64_t{0}), named);  // newest first
  EXPECT_EQ(list[1].value("id", int64_t{0}), plain);

  // Updating: an empty name is kept as empty; a mismatched id or protocol
  // is the client's mistake, refused with 400.
  Answer u = Call("ann", "PUT", "/core/api/" + std::to_string(named),
                  json({{"type", "RESPONSE"}, {"protocol", "HTTP"}, {"name", ""}}).dump());
  ASSERT_EQ(u.status, 200) << u.body;
  EXPECT_EQ(u.Json().value("name", "?"), "");
  EXPECT_EQ(u.Json().value("path", ""), "/x");
  ExpectCode(Call("ann", "PUT", "/core/api/" + std::to_string(named),
                  json({{"type", "RESPONSE"}, {"protocol", "HTTP"}, {"id", plain}}).dump()),
             400, "VALIDATION_ERROR");
  ExpectCode(Call("ann", "PUT", "/core/api/" + std::to_string(named),
                  json({{"type", "RESPONSE"}, {"protocol", "GRPC"}}).dump()),
             400, "VALIDATION_ERROR");
  ExpectCode(Call("ann", "POST", "/core/api/" + std::to_string(grpc) + "/response",
                  json({{"type", "RESPONSE"}, {"protocol", "HTTP"}}).dump()),
             400, "VALIDATION_ERROR");

  // A stranger reaches nothing; re-executing a WebSocket response is
  // refused before anything is sent.
  ExpectCode(Call("cid", "GET", "/core/api/response/" + std::to_string(plain)), 403, "NOT_ALLOWED");
  ExpectCode(Call("cid", "DELETE", "/core/api/" + std::to_string(plain)), 403, "NOT_ALLOWED");
  ExpectCode(Call("cid", "GET", "/core/api/" + std::to_string(http) + "/response"), 403, "NOT_ALLOWED");
  int64_t ws = Add(c, Envelope("WEBSOCKET", "w"));
  int64_t ws_response = SaveResponse(ws, {{"type", "RESPONSE"}, {"protocol", "WEBSOCKET"}});
  ExpectCode(Call("ann", "POST", "/core/api/response/" + std::to_string(ws_response),
                  R"({"protocol":"WEBSOCKET","url":"ws://svc.test/ws"})"),
             400, "VALIDATION_ERROR");
  Answer refused = Call("ann", "POST", "/core/api/response/" + std::to_string(ws_response), R"({"protocol":"HTTP"})");
  ExpectCode(refused, 400, "VALIDATION_ERROR");
  EXPECT_EQ(refused.Json().value("error", ""),
            "Exception thrown due to validation. execute response is not supported for protocol WEBSOCKET");
  EXPECT_EQ(refused.Json()["details"], json({{"field", "responseId"}}));
  ExpectCode(Call("ann", "POST", "/core/api/response/4242", R"({"protocol":"HTTP"})"), 404, "RESPONSE_NOT_FOUND");

  // Deleting: an unknown id is no error; deleting the request takes its
  // responses along.
  ExpectCode(Call("ann", "DELETE", "/core/api/4242"), 200, "");
  ExpectCode(Call("ann", "DELETE", "/core/api/requests/" + std::to_string(http)), 200, "");
  ExpectCode(Call("ann", "GET", "/core/api/response/" + std::to_string(plain)), 404, "RESPONSE_NOT_FOUND");
  ExpectCode(Call("ann", "GET", "/core/api/response/" + std::to_string(named)), 404, "RESPONSE_NOT_FOUND");
}

// A GraphQL snapshot keeps its credentials sealed as its request does.
TEST_F(StoredRequestsTest, GraphQLSnapshotCredentialsAreSealed) {
  int64_t c = NewCollection("ann", "c");
  int64_t q = Add(c, Envelope("GRAPHQL", "q"));
  json snapshot = {{"url", "http://svc.test/graphql"},
                   {"name", "q"},
                   {"operation", {{"query", "{ hello }"}, {"operationType", "QUERY"}}},
                   {"authorization", {{"type", "BEARER"}, {"token", "snap-token-5"}}}};
  int64_t saved = SaveResponse(q, {{"type", "RESPONSE"}, {"protocol", "GRAPHQL"}, {"request", snapshot},
                                   {"response", {{"status", 200}, {"data", {{"hello", "hi"}}}}}});
  auto rows = db_.Query(ctx_, "SELECT request FROM responses WHERE id = ?", {saved});
  ASSERT_TRUE(rows && !rows->empty());
  EXPECT_EQ((*rows)[0].Text(0).find("snap-token-5"), std::string::npos) << (*rows)[0].Text(0);
  Answer got = Call("ann", "GET", "/core/api/response/" + std::to_string(saved));
  EXPECT_EQ(got.body.find("snap-token-5"), std::string::npos) << got.body;
  EXPECT_EQ(got.Json()["request"]["authorization"].value("token", "?"), "");
  EXPECT_EQ(got.Json()["request"].value("id", int64_t{0}), q);
  EXPECT_EQ(got.Json()["response"]["data"].value("hello", ""), "hi");
  // Sent back masked, the sealed token stays.
  json back = got.Json();
  back["name"] = "kept";
  ASSERT_EQ(Call("ann", "PUT", "/core/api/" + std::to_string(saved), back.dump()).status, 200);
  auto after = db_.Query(ctx_, "SELECT request FROM responses WHERE id = ?", {saved});
  EXPECT_NE((*after)[0].Text(0).find("\"sealed\""), std::string::npos) << (*after)[0].Text(0);
}

}  // namespace
}  // namespace zevu::requests::collections
