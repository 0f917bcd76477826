// Folder trees over a real store through the interface's routes: creating,
// describing, duplicating, moving, renaming and deleting with the stored
// requests beneath, the folder content, and what a failure part-way leaves.
#include <string>
#include <vector>

#include "libs/requests/collections/test_fixture.h"

namespace zevu::requests::collections {
namespace {

using testing::Answer;
using testing::Escaped;
using testing::json;
using Rows = std::vector<std::string>;

// Gives each test a fresh collection of ann's, with its id in c_. At and Of build the routes: for
// collection 1, Of(5, "/rename/B") is "/core/api/folders/1/5/rename/B". Expected rows read
// "path|name", where the path is that of the parent, so "/|Auth" is a root folder. They stand in
// byte order: '/' comes before the letters and '|' after them.
class FoldersTest : public testing::WorkbenchTest {
 protected:
  void SetUp() override {
    WorkbenchTest::SetUp();
    c_ = NewCollection("ann", "c");
  }
  std::string At(const std::string& rest) { return "/core/api/folders/" + std::to_string(c_) + rest; }
  std::string Of(int64_t folder, const std::string& rest = "") { return At("/" + std::to_string(folder) + rest); }
  int64_t c_ = 0;
};

// Names are unique among siblings and not across the tree.
TEST_F(FoldersTest, CreateNamesNewFoldersUniquely) {
  Answer first = Call("ann", "POST", At(""));
  ASSERT_EQ(first.status, 200) << first.body;
  json f = first.Json();
  EXPECT_EQ(f["name"], "New Folder");
  EXPECT_EQ(f["type"], "FOLDER");
  EXPECT_EQ(f["collection"], c_);
  EXPECT_EQ(f["description"], "");
  // A root folder's answer has no "path" at all, where a nested one names its parent.
  EXPECT_FALSE(f.contains("path"));
  // parentId=0 means the root just like no parentId, so this folder meets the first one and gets a
  // number.
  EXPECT_EQ(Call("ann", "POST", At("?parentId=0")).Json()["name"], "New Folder (1)");
  Answer inner = Call("ann", "POST", At("?parentId=" + std::to_string(f["id"].get<int64_t>())));
  // The new parent is empty, so the plain name is free again.
  EXPECT_EQ(inner.Json()["name"], "New Folder");
  EXPECT_EQ(inner.Json()["path"], "/New Folder");

  // 300 letters go in and 250 come back: the description is cut and the call still succeeds.
  std::string long_text(300, 'x');
  Answer described = Call("ann", "PUT", Of(f["id"].get<int64_t>(), "/describe?description=" + long_text));
  ASSERT_EQ(described.status, 200) << described.body;
  EXPECT_EQ(described.Json()["description"], std::string(250, 'x'));
}

// The tree /Old/Auth/Tokens with requests on every level, next to a root
// folder Auth and a folder Authors that only begins the same.
TEST_F(FoldersTest, MoveAndRenameTakeTheRequestsBeneath) {
  const int64_t old_folder = NewFolder(c_, 0, "Old");
  const int64_t auth = NewFolder(c_, old_folder, "Auth");
  const int64_t tokens = NewFolder(c_, auth, "Tokens");
  NewFolder(c_, tokens, "Deep");
  NewFolder(c_, 0, "Auth");
  const int64_t authors = NewFolder(c_, 0, "Authors");
  NewFolder(c_, authors, "Inner");
  NewRequest(c_, "/Old/Auth", "login");
  NewRequest(c_, "/Old/Auth/Tokens", "refresh");
  NewRequest(c_, "/Old/Auth/Tokens/Deep", "deep");
  NewRequest(c_, "/Authors", "stays");
  NewRequest(c_, "/Old", "stays too");

  Answer moved = Call("ann", "PATCH", Of(auth, "?targetParentId=0"));
  ASSERT_EQ(moved.status, 200) << moved.body;
  // The root already has an "Auth", so the moved folder is numbered and the paths beneath it must
  // carry the new name.
  EXPECT_EQ(moved.Json()["name"], "Auth (1)");
  EXPECT_FALSE(moved.Json().contains("path"));
  // Tokens and Deep have followed from "/Old/Auth" to "/Auth (1)", while the root's own Auth and
  // the folder in Authors keep their rows.
  EXPECT_EQ(Folders(c_), (Rows{"/Auth (1)/Tokens|Deep", "/Auth (1)|Tokens", "/Authors|Inner", "/|Auth", "/|Auth (1)",
                               "/|Authors", "/|Old"}));
  // The three requests beneath the moved folder follow at their own depths; those in "/Old" and
  // "/Authors" stay.
  EXPECT_EQ(Requests(c_), (Rows{"/Auth (1)/Tokens/Deep|deep", "/Auth (1)/Tokens|refresh", "/Auth (1)|login",
                                "/Authors|stays", "/Old|stays too"}));

  // The folder id still holds after the move. This time the prefix "/Auth (1)" becomes "/Login".
  Answer renamed = Call("ann", "PUT", Of(auth, "/rename/Login"));
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.Json()["name"], "Login");
  EXPECT_EQ(Folders(c_),
            (Rows{"/Authors|Inner", "/Login/Tokens|Deep", "/Login|Tokens", "/|Auth", "/|Authors", "/|Login", "/|Old"}));
  EXPECT_EQ(Requests(c_), (Rows{"/Authors|stays", "/Login/Tokens/Deep|deep", "/Login/Tokens|refresh", "/Login|login",
                                "/Old|stays too"}));

  // Back into Old, beneath Authors' sibling: paths follow again.
  Answer back = Call("ann", "PATCH", Of(tokens, "?targetParentId=" + std::to_string(old_folder)));
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.Json()["path"], "/Old");
  // Only Tokens left Login, so "login" stays there, while "refresh" and "deep" go to "/Old/Tokens"
  // and beneath it.
  EXPECT_EQ(Requests(c_),
            (Rows{"/Authors|stays", "/Login|login", "/Old/Tokens/Deep|deep", "/Old/Tokens|refresh", "/Old|stays too"}));
}

// Paths must be compared literally. In a LIKE pattern '%' and '_' are wildcards, so "50%_off"
// would also match "50xyoff", with '%' taking the x and '_' the y. LIKE in SQLite also ignores the
// case of ASCII letters, which would mix up "Auth" and "auth".
TEST_F(FoldersTest, SpecialCharactersAndLetterCaseStayApart) {
  const int64_t sale = NewFolder(c_, 0, "50%_off");
  NewFolder(c_, sale, "in");
  NewFolder(c_, 0, "50xyoff");
  const int64_t upper = NewFolder(c_, 0, "Auth");
  NewFolder(c_, 0, "auth");
  NewRequest(c_, "/50xyoff", "other");
  NewRequest(c_, "/50%_off", "mine");
  NewRequest(c_, "/auth", "lower");
  // The new name has a blank and a percent sign, so it is escaped for the URL.
  ASSERT_EQ(Call("ann", "PUT", Of(sale, "/rename/" + Escaped("Sale 50%"))).status, 200);
  // "mine" follows the rename, "other" does not, although its path fits the old name read as a
  // pattern.
  EXPECT_EQ(Requests(c_), (Rows{"/50xyoff|other", "/Sale 50%|mine", "/auth|lower"}));
  EXPECT_EQ(Folders(c_), (Rows{"/Sale 50%|in", "/|50xyoff", "/|Auth", "/|Sale 50%", "/|auth"}));
  // Added after the checks above, so the list expected after the delete is the same as before:
  // "upper" is gone and "lower" is still there.
  NewRequest(c_, "/Auth", "upper");
  ASSERT_EQ(Call("ann", "DELETE", Of(upper, "?forceDelete=true")).status, 200);
  EXPECT_EQ(Requests(c_), (Rows{"/50xyoff|other", "/Sale 50%|mine", "/auth|lower"}));
}

// Each case names a refused call with its status, code and message, and the snapshots around the
// call must be equal. A holds one request and one subfolder, which are the counts in the refused
// delete.
TEST_F(FoldersTest, RefusedChangesLeaveTheTreeAsItWas) {
  const int64_t a = NewFolder(c_, 0, "A");
  const int64_t sub = NewFolder(c_, a, "Sub");
  NewFolder(c_, 0, "Docs");
  const int64_t other_collection = NewCollection("ann", "other");
  // It has the same name as the A above but belongs to another collection, so its id must be
  // answered as not found in this one.
  const int64_t foreign = NewFolder(other_collection, 0, "A");
  NewRequest(c_, "/A", "r");
  struct Case {
    std::string name, method, target;
    int status;
    std::string code, error;
  };
  // The two moves cover both sides of the check, the folder itself and a folder beneath it. A name
  // of blanks is as invalid as one with a slash, since nothing is left of it once the blanks are
  // cut.
  const Case cases[] = {
      {"move into itself", "PATCH", Of(a, "?targetParentId=" + std::to_string(a)), 400, "INVALID_PATH",
       "Given path is invalid: cannot move a folder into itself or beneath it: invalid path"},
      {"move beneath itself", "PATCH", Of(a, "?targetParentId=" + std::to_string(sub)), 400, "INVALID_PATH",
       "Given path is invalid: cannot move a folder into itself or beneath it: invalid path"},
      {"rename to a sibling's name", "PUT", Of(a, "/rename/Docs"), 409, "DUPLICATED_FOLDER_NAME",
       "Folder with name Docs already exists in directory"},
      {"rename with a slash", "PUT", Of(a, "/rename/" + Escaped("x/y")), 400, "INVALID_FOLDER_NAME",
       "Invalid folder name: invalid folder name"},
      {"rename to blanks", "PUT", Of(a, "/rename/" + Escaped("   ")), 400, "INVALID_FOLDER_NAME",
       "Invalid folder name: invalid folder name"},
      {"delete without force", "DELETE", Of(a), 409, "FOLDER_HAS_BINDINGS",
       "Folder has bindings: 1 requests and 1 folders was found"},
      {"a folder of another collection", "DELETE", Of(foreign), 404, "FOLDER_NOT_FOUND",
       "Folder with id " + std::to_string(foreign) + " not found"},
      {"a parent of another collection", "POST", At("?parentId=" + std::to_string(foreign)), 404, "FOLDER_NOT_FOUND",
       "Folder with id {0} not found"},
      {"a target of another collection", "PATCH", Of(sub, "?targetParentId=" + std::to_string(foreign)), 404,
       "FOLDER_NOT_FOUND", "Folder with id " + std::to_string(sub) + " not found"},
      {"no such folder", "PUT", Of(9999, "/describe?description=x"), 404, "FOLDER_NOT_FOUND",
       "Folder with id 9999 not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a change is pinned to the call that made it.
    std::string before = Snapshot();
    Answer ans = Call("ann", c.method, c.target);
    EXPECT_EQ(ans.status, c.status) << ans.body;
    EXPECT_EQ(ans.Json().value("code", ""), c.code) << ans.body;
    EXPECT_EQ(ans.Json().value("error", ""), c.error) << ans.body;
    EXPECT_EQ(Snapshot(), before);
  }
  // A name is checked before anything else, also for a stranger.
  Answer stranger = Call("cid", "PUT", Of(a, "/rename/" + Escaped("a/b")));
  // cid gets the name error and not one about access, because RenameFolder normalizes the name
  // before Change checks access.
  EXPECT_EQ(stranger.Json().value("code", ""), "INVALID_FOLDER_NAME");
}

// The blanks around a name are cut before it is stored, so " Spaced " becomes "Spaced" and the
// path built from it finds the folder again.
TEST_F(FoldersTest, RenameKeepsNoBlanksSoTheFolderStaysReachable) {
  const int64_t a = NewFolder(c_, 0, "A");
  Answer r = Call("ann", "PUT", Of(a, "/rename/" + Escaped(" Spaced ")));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["name"], "Spaced");
  Answer inner = Call("ann", "POST", At("?parentId=" + std::to_string(a)));
  ASSERT_EQ(inner.status, 200) << inner.body;
  // The parent was found by the stored name; the child's path shows it without blanks.
  EXPECT_EQ(inner.Json()["path"], "/Spaced");
  // The same name again is no conflict with itself.
  EXPECT_EQ(Call("ann", "PUT", Of(a, "/rename/Spaced")).status, 200);
}

// Both copies are made from the same source, and the first lies beside it, so the second does not
// contain the first.
TEST_F(FoldersTest, DuplicateCopiesTheTreeWithoutRequests) {
  const int64_t auth = NewFolder(c_, 0, "Auth");
  ASSERT_EQ(Call("ann", "PUT", Of(auth, "/describe?description=top")).status, 200);
  const int64_t tokens = NewFolder(c_, auth, "Tokens");
  ASSERT_EQ(Call("ann", "PUT", Of(tokens, "/describe?description=mid")).status, 200);
  NewFolder(c_, tokens, "Old");
  NewRequest(c_, "/Auth/Tokens", "r");

  Answer copy = Call("ann", "POST", At("/duplicate/" + std::to_string(auth)));
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.Json()["name"], "Auth (1)");
  EXPECT_EQ(copy.Json()["description"], "top");
  // "Auth" and "Auth (1)" are taken by now, so the next free number is 2.
  EXPECT_EQ(Call("ann", "POST", At("/duplicate/" + std::to_string(auth))).Json()["name"], "Auth (2)");
  EXPECT_EQ(Folders(c_), (Rows{"/Auth (1)/Tokens|Old", "/Auth (1)|Tokens", "/Auth (2)/Tokens|Old", "/Auth (2)|Tokens",
                               "/Auth/Tokens|Old", "/Auth|Tokens", "/|Auth", "/|Auth (1)", "/|Auth (2)"}));
  // Three rows: the original Tokens and one in each of the two copies, with the description copied
  // at that depth too.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_folders WHERE name = 'Tokens' AND description = 'mid'"), 3);
  // The one request stays with the original.
  EXPECT_EQ(Requests(c_), (Rows{"/Auth/Tokens|r"}));
}

TEST_F(FoldersTest, ForcedDeleteTakesEverythingBeneathAndNothingBeside) {
  const int64_t auth = NewFolder(c_, 0, "Auth");
  const int64_t tokens = NewFolder(c_, auth, "Tokens");
  NewFolder(c_, 0, "Authors");
  // Both requests get a saved response, so the count at the end shows whether responses go with
  // their request.
  NewResponse(NewRequest(c_, "/Auth/Tokens", "deep"));
  NewResponse(NewRequest(c_, "/Authors", "beside"));
  const int64_t empty = NewFolder(c_, 0, "Empty");
  // An empty folder needs no force.
  ASSERT_EQ(Call("ann", "DELETE", Of(empty)).status, 200);

  Answer refused = Call("ann", "DELETE", Of(tokens));
  // The request lies directly in Tokens, and it counts: the folder's own path is included. Tokens
  // does not count itself among the folders.
  EXPECT_EQ(refused.Json().value("error", ""), "Folder has bindings: 1 requests and 0 folders was found");
  ASSERT_EQ(Call("ann", "DELETE", Of(auth, "?forceDelete=true")).status, 200);
  // "/Authors" begins with the text "/Auth" but is no part of it. A plain prefix match would have
  // deleted it too.
  EXPECT_EQ(Folders(c_), (Rows{"/|Authors"}));
  EXPECT_EQ(Requests(c_), (Rows{"/Authors|beside"}));
  // Of the two responses the one beneath Auth is gone, the one beside it is left.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM responses"), 1);
}

// A store failure in the middle of a move, a rename or a delete: the answer
// is 500 without the store's text, and the tree is as it was.
TEST_F(FoldersTest, FailuresPartWayLeaveNothingHalfDone) {
  const int64_t a = NewFolder(c_, 0, "A");
  const int64_t sub = NewFolder(c_, a, "Sub");
  const int64_t target = NewFolder(c_, 0, "Target");
  NewResponse(NewRequest(c_, "/A/Sub", "deep"));
  struct Case {
    std::string name, trigger, method, target;
  };
  // Each trigger lets the first writes through and stops a later one, so there is something to
  // undo. The move has already saved A when the requests refuse. The rename trigger names Sub's
  // id, so A itself is renamed first. The delete has removed the request before the folders
  // refuse. The duplicate has written "A (1)" when the insert of "Sub" fails.
  const Case cases[] = {
      {"move: the requests cannot follow",
       "CREATE TRIGGER refuse BEFORE UPDATE OF path ON requests BEGIN SELECT RAISE(ABORT, 'disk gone'); END", "PATCH",
       Of(a, "?targetParentId=" + std::to_string(target))},
      {"rename: the subfolders cannot follow",
       "CREATE TRIGGER refuse BEFORE UPDATE OF path ON http_folders WHEN OLD.id = " + std::to_string(sub) +
           " BEGIN SELECT RAISE(ABORT, 'disk gone'); END",
       "PUT", Of(a, "/rename/B")},
      {"delete: the folders cannot go",
       "CREATE TRIGGER refuse BEFORE DELETE ON http_folders BEGIN SELECT RAISE(ABORT, 'disk gone'); END", "DELETE",
       Of(a, "?forceDelete=true")},
      {"duplicate: the second copy cannot be written",
       "CREATE TRIGGER refuse BEFORE INSERT ON http_folders WHEN NEW.name = 'Sub' BEGIN SELECT RAISE(ABORT, "
       "'disk gone'); END",
       "POST", At("/duplicate/" + std::to_string(a))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(c.trigger);
    // The snapshot is taken with the trigger in place, just before the call.
    std::string before = Snapshot();
    Answer ans = Call("ann", c.method, c.target);
    EXPECT_EQ(ans.status, 500) << ans.body;
    EXPECT_EQ(ans.Json().value("code", ""), "SOMETHING_WENT_WRONG");
    // The store's own message must not reach the client.
    EXPECT_EQ(ans.body.find("disk gone"), std::string::npos) << ans.body;
    EXPECT_EQ(Snapshot(), before);
    // The triggers share one name, so this one must go before the next is created, and before the
    // last move, which has to succeed.
    Exec("DROP TRIGGER refuse");
  }
  // Without the fault the same move succeeds.
  ASSERT_EQ(Call("ann", "PATCH", Of(a, "?targetParentId=" + std::to_string(target))).status, 200);
  EXPECT_EQ(Requests(c_), (Rows{"/Target/A/Sub|deep"}));
}

// The folders and the requests are created out of alphabetical order, b before a and zz before aa,
// so the expected lists show that each group is sorted by name.
TEST_F(FoldersTest, ContentListsFoldersThenRequests) {
  const int64_t b = NewFolder(c_, 0, "b");
  NewFolder(c_, 0, "a");
  NewRequest(c_, "/", "zz");
  NewRequest(c_, "/", "aa");
  NewRequest(c_, "/", "internal", /*internal=*/true);
  NewResponse(NewRequest(c_, "/b", "inner"));
  // Written straight into the table as a request of type MQTT. None of the lists below contains
  // it, not even the one with internal requests.
  Exec("INSERT INTO requests (collection_id, author_id, path, name, type) VALUES (?, 1, '/', 'mqtt', 'MQTT')", {c_});
  auto names = [](const json& list) {
    Rows out;
    for (const auto& s : list) out.push_back(s["type"].get<std::string>() + ":" + s["name"].get<std::string>());
    return out;
  };
  Answer root = Call("bob", "GET", At("?folderId=0"));
  EXPECT_EQ(root.status, 403) << root.body;  // bob is not linked
  root = Call("ann", "GET", At("?folderId=0"));
  ASSERT_EQ(root.status, 200) << root.body;
  // The internal request is left out unless showInternal is set. Index 2 below is "aa", the first
  // request after the two folders.
  EXPECT_EQ(names(root.Json()), (Rows{"FOLDER:a", "FOLDER:b", "REQUEST:aa", "REQUEST:zz"}));
  EXPECT_EQ(root.Json()[2]["author"]["login"], "ann");
  EXPECT_EQ(root.Json()[2]["protocol"], "HTTP");
  EXPECT_EQ(names(Call("ann", "GET", At("?folderId=0&showInternal=true")).Json()),
            (Rows{"FOLDER:a", "FOLDER:b", "REQUEST:aa", "REQUEST:internal", "REQUEST:zz"}));
  json inner = Call("ann", "GET", At("?folderId=" + std::to_string(b))).Json();
  // The root's entries do not show up in b: a listing covers one level.
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["path"], "/b");
  // True because "inner" was given a saved response above.
  EXPECT_EQ(inner[0]["hasSavedResponses"], true);
  Answer missing = Call("ann", "GET", At("?folderId=4242"));
  EXPECT_EQ(missing.status, 404) << missing.body;
  // The details repeat the ids the caller sent, also for a folder that does not exist.
  EXPECT_EQ(missing.Json()["details"], json({{"collectionId", c_}, {"folderId", 4242}}));
  // A folder of another collection names nothing here.
  const int64_t other = NewCollection("cid", "cids");
  // cid may read this collection, so the 404 comes from the folder check: b exists, but in ann's
  // collection.
  EXPECT_EQ(Call("cid", "GET", "/core/api/folders/" + std::to_string(other) + "?folderId=" + std::to_string(b)).status,
            404);
}

}  // namespace
}  // namespace zevu::requests::collections
