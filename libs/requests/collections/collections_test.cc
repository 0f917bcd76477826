// Collections over a real store through the interface's routes: who may do
// what (author, shared reader, stranger) over every operation, the listing,
// and creating, changing, sharing, sending and deleting.
#include <map>
#include <string>
#include <vector>

#include "libs/requests/collections/test_fixture.h"

namespace zevu::requests::collections {
namespace {

using testing::Answer;
using testing::json;

// Adds nothing to WorkbenchTest except a suite name; the store, the logins and helpers such as
// Call, Snapshot and NewCollection come from the base.
class CollectionsTest : public testing::WorkbenchTest {};

// Uses EXPECT, not ASSERT, so one wrong answer is reported and the caller's later checks still
// run. An empty code leaves the body unparsed, which suits successes, whose bodies carry no error
// code.
void ExpectAnswer(const Answer& a, int status, const std::string& code) {
  EXPECT_EQ(a.status, status) << a.body;
  if (!code.empty()) {
    json j = a.Json();
    // The default "" turns an answer without a code into an ordinary mismatch with the body
    // printed.
    EXPECT_EQ(j.value("code", ""), code) << a.body;
  }
}

// Every operation on one collection of ann's that bob was given: bob may
// read, only ann may change, cid may do neither. A refusal changes nothing.
TEST_F(CollectionsTest, AccessRulesOverEveryOperation) {
  // The target and body may hold the marks {c}, {a} and {b}, which stand for ids that exist only
  // once the row's collection and folders are made. A row with reader_may set is a pure read.
  struct Case {
    std::string operation, method, target, body;
    bool reader_may;
  };
  // Sending names a recipient by id and login together, so the real id has to be spliced into that
  // row's body.
  const std::string cid = std::to_string(UserID("cid"));
  // A row that is not a read must change something when ann runs it, or the last check of the loop
  // fails. Sharing with an empty list counts, because it withdraws bob's link.
  const Case cases[] = {
      {"GetFolderContent", "GET", "/core/api/folders/{c}?folderId={a}", "", true},
      {"GetFolderContent root", "GET", "/core/api/folders/{c}?folderId=0&showInternal=true", "", true},
      {"UpdateCollection", "PUT", "/core/api/collections", R"({"id":{c},"name":"renamed"})", false},
      {"ShareCollection", "POST", "/core/api/collections/share/{c}", R"({"userDtos":[]})", false},
      {"SendCollection", "POST", "/core/api/collections/send/{c}",
       R"({"userDtos":[{"id":)" + cid + R"(,"login":"cid"}]})", false},
      {"DeleteCollection", "DELETE", "/core/api/collections/{c}?forceDelete=true", "", false},
      {"CreateFolder", "POST", "/core/api/folders/{c}?parentId={a}", "", false},
      {"AddFolderDescription", "PUT", "/core/api/folders/{c}/{a}/describe?description=d", "", false},
      {"DuplicateFolder", "POST", "/core/api/folders/{c}/duplicate/{a}", "", false},
      {"MoveFolder", "PATCH", "/core/api/folders/{c}/{a}?targetParentId={b}", "", false},
      {"RenameFolder", "PUT", "/core/api/folders/{c}/{a}/rename/Z", "", false},
      {"DeleteFolder", "DELETE", "/core/api/folders/{c}/{a}?forceDelete=true", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // A fresh collection for each row, because ann's call at the end of a round may rename, empty
    // or delete the one it worked on.
    const int64_t coll = NewCollection("ann", "c " + c.operation, {"bob"});
    // Parent 0 is the root. A gets a subfolder and a request so that its deletion has to be forced
    // and its move and copy have content below them; B is the target of the move.
    const int64_t a = NewFolder(coll, 0, "A");
    NewFolder(coll, a, "Sub");
    const int64_t b = NewFolder(coll, 0, "B");
    NewRequest(coll, "/A", "r");
    // Puts the ids in place of the marks: with coll 3, a 5 and b 7,
    // "/core/api/folders/{c}/{a}?targetParentId={b}" becomes
    // "/core/api/folders/3/5?targetParentId=7". The inner loop ends because the digits put in
    // never contain a mark.
    auto fill = [&](std::string s) {
      for (auto [key, value] : std::map<std::string, int64_t>{{"{c}", coll}, {"{a}", a}, {"{b}", b}}) {
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), std::to_string(value));
      }
      return s;
    };
    const std::string target = fill(c.target), body = fill(c.body);

    // Taken after the setup and before the first call, so that this one picture serves the
    // stranger, the reader and the author.
    std::string before = Snapshot();
    // The stranger and the reader go before the author: they must meet the collection whole, and
    // ann's call may remove it.
    Answer stranger = Call("cid", c.method, target, body);
    ExpectAnswer(stranger, 403, "NOT_ALLOWED");
    // A refusal carries no details, so a stranger does not get ids or names back with it.
    EXPECT_FALSE(stranger.Json().contains("details")) << stranger.body;
    EXPECT_EQ(Snapshot(), before);

    Answer reader = Call("bob", c.method, target, body);
    if (c.reader_may) {
      ExpectAnswer(reader, 200, "");
    } else {
      ExpectAnswer(reader, 403, "NOT_ALLOWED");
    }
    // Checked for both outcomes: a permitted read must write as little as a refused change.
    EXPECT_EQ(Snapshot(), before);

    Answer author = Call("ann", c.method, target, body);
    ExpectAnswer(author, 200, "");
    // Shows that the same request does have an effect when allowed; without this the unchanged
    // snapshots above would also pass for a request that does nothing.
    if (!c.reader_may) EXPECT_NE(Snapshot(), before);
  }
}

// Existence is decided before access: bob and cid get 404 here, not the 403 they would get for a
// collection that exists but is closed to them.
TEST_F(CollectionsTest, AMissingCollectionIsNotFoundForEverybody) {
  for (const std::string login : {"ann", "bob", "cid"}) {
    SCOPED_TRACE(login);
    Answer a = Call(login, "DELETE", "/core/api/collections/999");
    ExpectAnswer(a, 404, "COLLECTION_NOT_FOUND");
    EXPECT_EQ(a.Json()["error"], "Collection with id 999 was not found");
    // The whole details object is compared, so an additional key would fail, as would the id sent
    // as text instead of a number.
    EXPECT_EQ(a.Json()["details"], json({{"collectionId", 999}}));
    ExpectAnswer(Call(login, "GET", "/core/api/folders/999?folderId=0"), 404, "COLLECTION_NOT_FOUND");
  }
  // A link to a row that is gone grants nothing either.
  Exec("INSERT INTO user_http_collections (user_id, http_collection_id) VALUES (?, 555)", {UserID("bob")});
  ExpectAnswer(Call("bob", "GET", "/core/api/folders/555?folderId=0"), 404, "COLLECTION_NOT_FOUND");
  // The listing passes over the dangling link and answers an empty array.
  EXPECT_EQ(Call("bob", "GET", "/core/api/collections").Json(), json::array());
}

// Ann ends up with one collection of each sort: zeta is private and a favourite, beta is private,
// Alpha is shared with bob, and bobs belongs to bob and is shared with her. The checks below
// depend on exactly this setup.
TEST_F(CollectionsTest, ListingKindsSharingAndOrder) {
  // With nothing to list the answer is [] and not null or an error.
  EXPECT_EQ(Call("ann", "GET", "/core/api/collections").Json(), json::array());
  const int64_t beta = NewCollection("ann", "beta");
  const int64_t alpha = NewCollection("ann", "Alpha", {"bob"});
  const int64_t zeta = NewCollection("ann", "zeta");
  const int64_t bobs = NewCollection("bob", "bobs", {"ann"});
  NewFolder(beta, 0, "F");
  NewRequest(alpha, "/", "hidden", /*internal=*/true);
  NewRequest(alpha, "/", "shown");
  // A favourite refers to its collection by the id written as text in resourcePath.
  ASSERT_TRUE(favorites_->AddFavorite(As("ann"), api::Favorite{.resourcePath = std::to_string(zeta),
                                                               .type = api::FavoriteType(std::string("COLLECTION"))}));

  json all = Call("ann", "GET", "/core/api/collections").Json();
  std::vector<std::string> names;
  for (const auto& c : all) names.push_back(c["name"].get<std::string>());
  // The favourite leads although zeta is last by name. The rest follow by name, not by creation,
  // which would have put beta before Alpha.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Alpha", "beta", "bobs"}));
  std::map<std::string, json> by;
  for (const auto& c : all) by[c["name"].get<std::string>()] = c;
  EXPECT_EQ(by["zeta"]["favorite"], true);
  EXPECT_EQ(by["zeta"]["empty"], true);
  // A collection with nothing in its root leaves the content key out instead of sending an empty
  // array.
  EXPECT_FALSE(by["zeta"].contains("content"));
  EXPECT_EQ(by["Alpha"]["shared"], true);
  // The users are those it is shared with; ann, its author, is not among them.
  EXPECT_EQ(by["Alpha"]["users"], json::parse(R"([{"id":)" + std::to_string(UserID("bob")) + R"(,"login":"bob"}])"));
  EXPECT_EQ(by["Alpha"]["empty"], false);
  ASSERT_EQ(by["Alpha"]["content"].size(), 1u);  // the internal request stays out
  EXPECT_EQ(by["Alpha"]["content"][0]["name"], "shown");
  EXPECT_EQ(by["beta"]["content"][0]["type"], "FOLDER");
  EXPECT_EQ(by["beta"]["content"][0]["name"], "F");
  // Unlike content, users is present even when there is nobody to name.
  EXPECT_EQ(by["beta"]["users"], json::array());
  EXPECT_EQ(by["bobs"]["author"]["login"], "bob");

  // The ids are compared as a vector, so want fixes the order as well as the membership.
  struct Kind {
    std::string query;
    std::vector<int64_t> want;
  };
  // PERSONAL is ann's own and unshared, MANAGED her own and shared, COMMON another's given to her;
  // together they cover her four collections without overlap. In the last row both filters must
  // hold: zeta is a favourite but not shared, so nothing remains.
  const Kind kinds[] = {{"?type=PERSONAL", {zeta, beta}},
                        {"?type=MANAGED", {alpha}},
                        {"?type=COMMON", {bobs}},
                        {"?onlyFavorites=true", {zeta}},
                        {"?onlyFavorites=true&type=MANAGED", {}}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.query);
    Answer a = Call("ann", "GET", "/core/api/collections" + k.query);
    ASSERT_EQ(a.status, 200) << a.body;
    std::vector<int64_t> ids;
    for (const auto& c : a.Json()) ids.push_back(c["id"].get<int64_t>());
    EXPECT_EQ(ids, k.want);
  }
  // An unknown type is refused instead of being ignored, which would have returned the full list.
  Answer bad = Call("ann", "GET", "/core/api/collections?type=OTHER");
  ExpectAnswer(bad, 400, "VALIDATION_ERROR");
  EXPECT_EQ(bad.Json()["error"], "Exception thrown due to validation. invalid collection type");
  EXPECT_EQ(bad.Json()["details"], json({{"field", "type"}}));

  // bob sees his own and what ann shared with him; a user that is gone is
  // nobody, so alpha stays shared only while bob exists.
  json bob = Call("bob", "GET", "/core/api/collections?type=COMMON").Json();
  // Alpha alone: bob's own collection is not COMMON for him, even though it is shared with ann.
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0]["id"], alpha);
  // Only the user row goes; the collections and links that carry ann's old id stay behind and now
  // point to nobody.
  Exec("DELETE FROM users WHERE login = 'ann'");
  ASSERT_TRUE(users_->CheckoutUser(As("ann")));  // ann again, under a new id
  json after = Call("bob", "GET", "/core/api/collections").Json();
  for (const auto& c : after) {
    // An author who cannot be found is shown as an empty object, and the collection itself stays
    // in bob's list.
    if (c["id"] == alpha) EXPECT_EQ(c["author"], json::object()) << c;
    // The link to ann's old id still exists but names no user, so it no longer counts as a share.
    if (c["id"] == bobs) EXPECT_EQ(c["shared"], false) << c;
  }
}

// Favourites are an extra to the listing: when they cannot be read, the collections are still
// listed, just without the mark.
TEST_F(CollectionsTest, ListingWithoutFavouritesStillAnswers) {
  const int64_t id = NewCollection("ann", "c");
  ASSERT_TRUE(favorites_->AddFavorite(As("ann"), api::Favorite{.resourcePath = std::to_string(id),
                                                               .type = api::FavoriteType(std::string("COLLECTION"))}));
  // Overwrites the saved favourites with text that does not parse as JSON, so the favourite added
  // above can no longer be read.
  Exec("UPDATE favorites SET favorites = 'not json'");
  Answer all = Call("ann", "GET", "/core/api/collections");
  ASSERT_EQ(all.status, 200) << all.body;
  ASSERT_EQ(all.Json().size(), 1u);
  EXPECT_EQ(all.Json()[0]["favorite"], false);
  // With no readable favourites the filter matches nothing; it must not fall back to the
  // unfiltered list.
  EXPECT_EQ(Call("ann", "GET", "/core/api/collections?onlyFavorites=true").Json(), json::array());
}

TEST_F(CollectionsTest, CreateAndChange) {
  // 249 letters of one byte and one letter of two bytes make 251 bytes, one over the limit. A
  // plain cut at byte 250 would keep half of the last letter and leave invalid UTF-8.
  std::string description(249, 'd');
  description += "\xD0\x96";  // a letter across the 250-byte limit
  Answer made =
      Call("ann", "POST", "/core/api/collections", json({{"name", "  Orders  "}, {"description", description}}).dump());
  ASSERT_EQ(made.status, 200) << made.body;
  json c = made.Json();
  // The spaces around the name are dropped before it is stored.
  EXPECT_EQ(c["name"], "Orders");
  // The letter that does not fit is dropped whole, so 249 bytes remain and not 250.
  EXPECT_EQ(c["description"], std::string(249, 'd'));
  EXPECT_EQ(c["users"], json::array());
  EXPECT_EQ(c["shared"], false);
  EXPECT_EQ(c["favorite"], false);
  EXPECT_EQ(c["empty"], true);
  // Compared as a whole object, so an author shows the id and login and no other field of the
  // user.
  EXPECT_EQ(c["author"], json({{"id", UserID("ann")}, {"login", "ann"}}));
  for (const char* key : {"created", "updated", "id"}) EXPECT_TRUE(c.contains(key)) << key;
  const std::string id = std::to_string(c["id"].get<int64_t>());

  // Both the code and the full error text are fixed here, because several rows share
  // VALIDATION_ERROR and differ just in the text.
  struct Case {
    std::string name, method, target, body;
    int status;
    std::string code, error;
  };
  // An empty body is read as a record without fields, so it is refused for its missing name and
  // not as a malformed body. A blank name is refused on a change too, although leaving the name
  // out is allowed, as the last change in this test shows.
  const Case cases[] = {
      {"blank name", "POST", "/core/api/collections", R"({"name":"   "})", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. collection name is required"},
      {"no body is an empty record", "POST", "/core/api/collections", "", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. collection name is required"},
      {"change without id", "PUT", "/core/api/collections", R"({"name":"x"})", 400, "VALIDATION_ERROR",
       "Exception thrown due to validation. collection id is required"},
      {"change to a blank name", "PUT", "/core/api/collections", R"({"id":)" + id + R"(,"name":" "})", 400,
       "VALIDATION_ERROR", "Exception thrown due to validation. collection name is required"},
      {"change of a missing one", "PUT", "/core/api/collections", R"({"id":4242,"name":"x"})", 404,
       "COLLECTION_NOT_FOUND", "Collection with id 4242 was not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string before = Snapshot();
    Answer a = Call("ann", k.method, k.target, k.body);
    ExpectAnswer(a, k.status, k.code);
    EXPECT_EQ(a.Json()["error"], k.error);
    EXPECT_EQ(Snapshot(), before);
  }
  // A request of the body's content with a parameter of no known kind is
  // refused with the parameter named, on creating and on changing.
  const std::string bad_content =
      R"("content":[{"type":"FOLDER","name":"f","path":"/"},)"
      R"({"type":"REQUEST","protocol":"HTTP","name":"r","path":"/","params":[{"key":"k","value":{"type":"AAA"}}]}])";
  // The same content is sent on both routes. A valid folder stands before the bad request, so an
  // unchanged snapshot also shows that nothing was stored before the fault was found.
  for (const auto& [method, body] : std::vector<std::pair<std::string, std::string>>{
           {"POST", R"({"name":"kinds",)" + bad_content + "}"},
           {"PUT", R"({"id":)" + id + R"(,"name":"kinds",)" + bad_content + "}"},
       }) {
    SCOPED_TRACE(method);
    std::string before = Snapshot();
    Answer a = Call("ann", method, "/core/api/collections", body);
    ExpectAnswer(a, 400, "VALIDATION_ERROR");
    EXPECT_EQ(a.Json()["error"], R"(Exception thrown due to validation. unknown parameter type "AAA")");
    // The path counts from zero: content[1] is the request, after the folder at content[0], and
    // params[0] is its only parameter.
    EXPECT_EQ(a.Json()["details"], json({{"field", "content[1].params[0].value.type"}}));
    EXPECT_EQ(Snapshot(), before);
  }
  // This body has no name, so the stored one is kept, while the description and content it does
  // carry are taken.
  Answer changed = Call("ann", "PUT", "/core/api/collections",
                        R"({"id":)" + id +
                            R"(,"description":"new","content":[{"type":"REQUEST","protocol":"GRPC","name":"r",)"
                            R"("path":"/","params":[{"key":"k","value":{"type":"STRING","value":"v"}}]}]})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.Json()["name"], "Orders");
  EXPECT_EQ(changed.Json()["description"], "new");
  // A change must not reset the time of creation.
  EXPECT_EQ(changed.Json()["created"], c["created"]);
}

// The list sent replaces the earlier one: users not named lose their link, and entries that do not
// match a user are passed over without an error.
TEST_F(CollectionsTest, ShareMakesTheListExactlyTheNamedUsers) {
  const int64_t id = NewCollection("ann", "c");
  const std::string share = "/core/api/collections/share/" + std::to_string(id);
  // Reads the link table itself, so duplicates and the author's own row are visible, which the
  // answer's users list would not show.
  auto linked = [&] {
    std::vector<int64_t> out;
    auto rows = db_.Query(
        ctx_, "SELECT user_id FROM user_http_collections WHERE http_collection_id = ? ORDER BY user_id", {id});
    for (const auto& r : *rows) out.push_back(r.Int(0));
    return out;
  };
  // The rows come back ordered by user id, so the expected lists rely on ann, bob and cid having
  // rising ids in that order.
  const int64_t ann = UserID("ann"), bob = UserID("bob"), cid = UserID("cid");
  const std::string bob_entry = R"({"id":)" + std::to_string(bob) + R"(,"login":"bob"})";
  const std::string cid_entry = R"({"id":)" + std::to_string(cid) + R"(,"login":"cid"})";
  struct Case {
    std::string name, body;
    std::vector<int64_t> want;
  };
  // The rows run in order on one collection, and each starts from the links the previous one left.
  // The second proves nothing without the first, and the last needs bob's share from the row
  // before it to withdraw.
  const Case cases[] = {
      {"two users", R"({"userDtos":[)" + bob_entry + "," + cid_entry + "]}", {ann, bob, cid}},
      {"again: nothing doubles", R"({"userDtos":[)" + bob_entry + "," + cid_entry + "]}", {ann, bob, cid}},
      {"one of them", R"({"userDtos":[)" + cid_entry + "]}", {ann, cid}},
      {"an id without its login names nobody", R"({"userDtos":[{"id":)" + std::to_string(bob) + "}]}", {ann}},
      {"a login with another's id names nobody",
       R"({"userDtos":[{"id":)" + std::to_string(cid) + R"(,"login":"bob"}]})",
       {ann}},
      {"the author is no target",
       R"({"userDtos":[{"id":)" + std::to_string(ann) + R"(,"login":"ann"},)" + bob_entry + "]}",
       {ann, bob}},
      {"an empty list withdraws every share", R"({"userDtos":[]})", {ann}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = Call("ann", "POST", share, c.body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(linked(), c.want);
    // The author has a link row of her own, so a collection is shared only from the second link
    // on: {ann} gives false, {ann, cid} gives true.
    EXPECT_EQ(a.Json()["shared"], c.want.size() > 1);
  }
}

// Sending differs from sharing: each recipient becomes the author of a separate collection with
// the same name and description, and the original gains no links.
TEST_F(CollectionsTest, SendGivesEachRecipientAnEmptyCopy) {
  const int64_t id = NewCollection("ann", "c");
  ASSERT_EQ(
      Call("ann", "PUT", "/core/api/collections", R"({"id":)" + std::to_string(id) + R"(,"description":"d"})").status,
      200);
  // The original gets a folder and a request so that the copies being empty means something.
  NewFolder(id, 0, "F");
  NewRequest(id, "/", "r");
  // Ann names herself among the recipients to show that the author gets no copy.
  const std::string body = R"({"userDtos":[{"id":)" + std::to_string(UserID("ann")) + R"(,"login":"ann"},{"id":)" +
                           std::to_string(UserID("bob")) + R"(,"login":"bob"},{"id":)" + std::to_string(UserID("cid")) +
                           R"(,"login":"cid"}]})";
  Answer a = Call("ann", "POST", "/core/api/collections/send/" + std::to_string(id), body);
  ASSERT_EQ(a.status, 200) << a.body;
  // The answer describes the original and not one of the copies.
  EXPECT_EQ(a.Json()["id"], id);
  EXPECT_EQ(a.Json()["shared"], false);
  for (const std::string login : {"bob", "cid"}) {
    SCOPED_TRACE(login);
    json mine = Call(login, "GET", "/core/api/collections").Json();
    // Exactly one collection: the recipient sees the copy and not ann's original.
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["name"], "c");
    EXPECT_EQ(mine[0]["description"], "d");
    EXPECT_EQ(mine[0]["author"]["login"], login);
    EXPECT_EQ(mine[0]["empty"], true);
  }
  // The original and the copies for bob and cid make 3; a copy for ann would make it 4.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_collections"), 3);
  EXPECT_EQ(Call("ann", "GET", "/core/api/collections").Json().size(), 1u);
}

// Covers the two reasons for a refusal, content and sharing, then forces the same deletion and
// looks for rows left behind.
TEST_F(CollectionsTest, DeleteRefusesWhatIsInUseUnlessForced) {
  const int64_t with_folder = NewCollection("ann", "folder");
  NewFolder(with_folder, 0, "F");
  const int64_t with_request = NewCollection("ann", "request");
  const int64_t r = NewRequest(with_request, "/", "r");
  NewResponse(r);
  // A row in http_requests, a table apart from requests, tied to the same collection; a forced
  // deletion has to clear both tables.
  Exec(
      "INSERT INTO http_requests (name, author_id, user_id, url, method, collection_id) VALUES ('old', 1, 1, 'u', "
      "'GET', ?)",
      {with_request});
  // Shared but without content, so its refusal can come from the share alone.
  const int64_t shared = NewCollection("ann", "shared", {"bob"});
  // A bystander with a folder, to catch a deletion that reaches beyond its own collection.
  const int64_t other = NewCollection("ann", "other");
  NewFolder(other, 0, "Keep");
  struct Case {
    int64_t id;
    std::string code;
  };
  for (const auto& c : {Case{with_folder, "COLLECTION_HAS_BINDINGS"}, Case{with_request, "COLLECTION_HAS_BINDINGS"},
                        Case{shared, "COLLECTION_IS_SHARED"}}) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.id));
    std::string before = Snapshot();
    // The unforced call goes first and must leave everything in place, so that the forced call
    // after it still has rows to remove.
    ExpectAnswer(Call("ann", "DELETE", "/core/api/collections/" + std::to_string(c.id)), 409, c.code);
    EXPECT_EQ(Snapshot(), before);
    ExpectAnswer(Call("ann", "DELETE", "/core/api/collections/" + std::to_string(c.id) + "?forceDelete=true"), 200, "");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM http_collections WHERE id = ?", {c.id}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM http_folders WHERE collection_id = ?", {c.id}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM requests WHERE collection_id = ?", {c.id}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM http_requests WHERE collection_id = ?", {c.id}), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM user_http_collections WHERE http_collection_id = ?", {c.id}), 0);
  }
  // Responses are counted over the whole table: the only one made belonged to the request deleted
  // in the loop.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM responses"), 0);
  // Each entry is the folder's parent path and its name joined by a bar, so this is Keep in the
  // root.
  EXPECT_EQ(Folders(other), (std::vector<std::string>{"/|Keep"}));
  // An empty collection that is not shared needs no force.
  ExpectAnswer(Call("ann", "DELETE", "/core/api/collections/" + std::to_string(NewCollection("ann", "empty"))), 200,
               "");
}

// A deletion that fails part-way leaves the collection whole.
TEST_F(CollectionsTest, FailedDeleteLeavesEverything) {
  const int64_t id = NewCollection("ann", "c", {"bob"});
  NewFolder(id, 0, "F");
  NewResponse(NewRequest(id, "/F", "r"));
  // The deletion of a link row now aborts. Ann and bob both have links here, so a forced deletion
  // must hit the trigger, and whatever it removed before that has to be rolled back.
  Exec("CREATE TRIGGER refuse BEFORE DELETE ON user_http_collections BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  std::string before = Snapshot();
  Answer a = Call("ann", "DELETE", "/core/api/collections/" + std::to_string(id) + "?forceDelete=true");
  ExpectAnswer(a, 500, "SOMETHING_WENT_WRONG");
  // The database's own text must not reach the client, who gets the general code.
  EXPECT_EQ(a.body.find("disk gone"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace zevu::requests::collections
