// The collection tables over a real store: which rows a subtree is, the
// path rewrite that moves one, links added twice, and a transaction that
// fails part-way.
#include "libs/store/repository/collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/store/repository/test_store.h"

namespace zevu::store::repository {
namespace {

// Fixture for the tests below, which work on real rows through `tables_`. Some tests count whole
// tables or expect ids to start at 1, so they rely on each test beginning with empty tables.
class CollectionTablesTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Built only after the base SetUp, because the tables take their store handle from `db_`.
    tables_ = std::make_unique<CollectionTables>(db_);
  }
  // Saves through the repository, so `path` is the parent's absolute path and not the folder's
  // own. The id is the one Save writes back into the entity.
  int64_t Folder(int64_t collection, const std::string& path, const std::string& name) {
    FolderEntity f{.CollectionID = collection, .ContextPath = path, .Name = name};
    EXPECT_TRUE(tables_->folders.Save(ctx_, f));
    return f.ID;
  }
  // Inserts with plain SQL, so the tests of moving and deleting requests don't depend on the
  // repository's own Insert. Here `path` is the absolute path of the folder that holds the
  // request.
  void Request(int64_t collection, const std::string& path, const std::string& name) {
    Exec(
        "INSERT INTO requests (collection_id, author_id, internal, path, name, type, params, request) "
        "VALUES (?, 1, 0, ?, ?, 'HTTP', '[]', '{}')",
        {collection, path, name});
  }
  // Renders each folder as "path|name", by path and then name, so a test can compare a whole
  // collection with one list.
  std::vector<std::string> FolderPaths(int64_t collection) {
    std::vector<std::string> out;
    auto folders = tables_->folders.FindAllByCollectionID(ctx_, collection);
    // The ASSERT macros need a function returning void, so the failure is recorded here and the
    // next line leaves before the result is dereferenced.
    EXPECT_TRUE(folders) << folders.error().message();
    if (!folders) return out;
    for (const auto& f : *folders) out.push_back(f.ContextPath + "|" + f.Name);
    return out;
  }
  std::vector<std::string> RequestPaths(int64_t collection) {
    std::vector<std::string> out;
    auto rows =
        db_.Query(ctx_, "SELECT path, name FROM requests WHERE collection_id = ? ORDER BY path, name", {collection});
    for (const auto& r : *rows) out.push_back(r.Text(0) + "|" + r.Text(1));
    return out;
  }
  // Held by pointer because CollectionTables has no default constructor and can't be made before
  // SetUp runs.
  std::unique_ptr<CollectionTables> tables_;
};

// The subtree of a path holds exactly the rows at it and below it: not a
// sibling that begins with the same letters (also with the characters
// just before and after '/'), differs in letter case, or whose name has
// LIKE's special characters.
TEST_F(CollectionTablesTest, SubtreeIsExactlyThePathAndBelow) {
  // In byte order '.' (0x2E), '/' (0x2F) and '0' (0x30) are neighbours, so "/Auth.v2" sorts just
  // before "/Auth/" and "/Auth0" just after it; a range scan with a bound off by one would pick up
  // one of them. As an unescaped LIKE pattern, "50%_off" would also match "50xyoff": % takes "x"
  // and _ takes "y".
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{{"/", "Auth"},
                                                                                   {"/Auth", "Tokens"},
                                                                                   {"/Auth/Tokens", "Old"},
                                                                                   {"/", "Authors"},
                                                                                   {"/Authors", "Deep"},
                                                                                   {"/", "auth"},
                                                                                   {"/auth", "lower"},
                                                                                   {"/", "50%_off"},
                                                                                   {"/50%_off", "inner"},
                                                                                   {"/", "50xyoff"},
                                                                                   {"/50xyoff", "other"},
                                                                                   {"/", "Auth0"},
                                                                                   {"/Auth0", "zero"},
                                                                                   {"/", "Auth.v2"},
                                                                                   {"/Auth.v2", "dot"}}) {
    Folder(1, path, name);
  }
  // Has a path that matches the first case but lies in another collection, so it shows up if the
  // query forgets the collection id.
  Folder(2, "/Auth", "elsewhere");
  struct Case {
    std::string absolute;
    std::vector<std::string> want;  // path|name, shortest path first
  };
  // A folder's own row is stored under its parent's path, so it isn't part of its own subtree:
  // "/Auth" doesn't return the row "/|Auth", and the leaf "/Auth/Tokens/Old" returns nothing.
  const Case cases[] = {
      {"/Auth", {"/Auth|Tokens", "/Auth/Tokens|Old"}},
      {"/auth", {"/auth|lower"}},
      {"/50%_off", {"/50%_off|inner"}},
      {"/Auth/Tokens/Old", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.absolute);
    auto got = tables_->folders.FindAllByCollectionAndContextPathPrefix(ctx_, 1, c.absolute);
    ASSERT_TRUE(got) << got.error().message();
    std::vector<std::string> names;
    for (const auto& f : *got) names.push_back(f.ContextPath + "|" + f.Name);
    EXPECT_EQ(names, c.want);
  }
}

TEST_F(CollectionTablesTest, RewriteMovesTheSubtreeAndItsRequests) {
  // "Ä" takes two bytes in UTF-8, so "/Äuth" is 5 characters but 6 bytes. A rewrite that mixed the
  // two units would cut the rest of the path in the wrong place. "/Äuthors" begins with the same 6
  // bytes and must stay.
  Folder(1, "/", "Äuth");
  Folder(1, "/Äuth", "Tökens");
  Folder(1, "/", "Äuthors");
  Folder(2, "/Äuth", "other collection");
  Request(1, "/Äuth", "login");
  Request(1, "/Äuth/Tökens", "refresh");
  Request(1, "/Äuthors", "stays");
  Request(1, "/", "root");

  auto folders = tables_->folders.RewritePathPrefix(ctx_, 1, "/Äuth", "/Login (1)", json::Time::Now());
  ASSERT_TRUE(folders) << folders.error().message();
  // Only "/Äuth|Tökens" lies at or beneath the old path. The row of the moved folder itself sits
  // at "/" and isn't touched, so a rename has to save that row as well.
  EXPECT_EQ(*folders, 1);
  auto requests = tables_->requests.RewritePathPrefix(ctx_, 1, "/Äuth", "/Login (1)");
  ASSERT_TRUE(requests) << requests.error().message();
  EXPECT_EQ(*requests, 2);

  // "Äuth" still has its old name here because the rewrite changes paths only.
  EXPECT_EQ(FolderPaths(1), (std::vector<std::string>{"/|Äuth", "/|Äuthors", "/Login (1)|Tökens"}));
  EXPECT_EQ(FolderPaths(2), (std::vector<std::string>{"/Äuth|other collection"}));
  EXPECT_EQ(RequestPaths(1),
            (std::vector<std::string>{"/|root", "/Login (1)|login", "/Login (1)/Tökens|refresh", "/Äuthors|stays"}));
  // Counts both the request directly in the folder and the one in its subfolder.
  EXPECT_EQ(*tables_->requests.CountUnderPath(ctx_, 1, "/Login (1)"), 2);
}

TEST_F(CollectionTablesTest, DeleteUnderPathTakesTheSavedResponsesAlong) {
  Request(1, "/A", "in");
  Request(1, "/A/B", "deeper");
  Request(1, "/AB", "sibling");
  // Gives every request one response of the same name, so a surviving response shows which request
  // it belonged to.
  Exec(
      "INSERT INTO responses (request_id, path, name, type, request, response) "
      "SELECT id, path, name, 'HTTP', '{}', '{}' FROM requests");
  ASSERT_TRUE(tables_->requests.DeleteUnderPath(ctx_, 1, "/A"));
  EXPECT_EQ(RequestPaths(1), (std::vector<std::string>{"/AB|sibling"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM responses"), 1);
  // The count alone would also pass if the wrong response had survived.
  EXPECT_EQ(Text("SELECT name FROM responses"), "sibling");
}

TEST_F(CollectionTablesTest, LinkSavedTwiceStaysOne) {
  UserRestCollectionEntity a{.UserID = 4, .CollectionID = 9};
  ASSERT_TRUE(tables_->links.Save(ctx_, a));
  EXPECT_GT(a.ID, 0);
  UserRestCollectionEntity b{.UserID = 4, .CollectionID = 9};
  ASSERT_TRUE(tables_->links.Save(ctx_, b));
  // An ID still at 0 tells the caller that nothing was inserted; Save doesn't fill in the id of
  // the existing link.
  EXPECT_EQ(b.ID, 0);
  EXPECT_EQ(tables_->links.FindByCollectionID(ctx_, 9)->size(), 1u);
  EXPECT_TRUE(*tables_->links.Exists(ctx_, 4, 9));
  // Swaps the two ids. Both are int64_t, so the compiler wouldn't notice if user and collection
  // were mixed up in the query.
  EXPECT_FALSE(*tables_->links.Exists(ctx_, 9, 4));
}

TEST_F(CollectionTablesTest, FailedTransactionLeavesNothing) {
  CollectionEntity c{.Name = "c", .AuthorID = 1};
  Status st = tables_->Transaction(ctx_, [&](const CollectionTables& t) -> Status {
    // `c` is captured by reference, so the id set by this insert is available to the folders below
    // while the transaction is still open.
    ZEVU_RETURN_IF_ERROR(t.collections.Save(ctx_, c));
    FolderEntity f{.CollectionID = c.ID, .ContextPath = "/", .Name = "x"};
    ZEVU_RETURN_IF_ERROR(t.folders.Save(ctx_, f));
    FolderEntity same{.CollectionID = c.ID, .ContextPath = "/", .Name = "x"};
    // The first two saves have succeeded by now, so this failure shows that the rollback also
    // takes back earlier writes. The status returned here is the one Transaction hands to its
    // caller.
    return t.folders.Save(ctx_, same);  // the unique (collection, path, name)
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("insert folder: ")) << st.error().message();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_collections"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_folders"), 0);
  // The store serves other statements again.
  EXPECT_TRUE(tables_->collections.Save(ctx_, c = CollectionEntity{.Name = "d", .AuthorID = 1}));
}

TEST_F(CollectionTablesTest, ListsKeepTheirOrder) {
  // "beta" goes in before "Alpha", so a list in insertion order would fail the comparison below.
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    CollectionEntity c{.Name = name, .AuthorID = 3};
    ASSERT_TRUE(tables_->collections.Save(ctx_, c));
  }
  std::vector<std::string> names;
  auto mine = tables_->collections.FindAllByAuthorID(ctx_, 3);
  ASSERT_TRUE(mine);
  for (const auto& c : *mine) names.push_back(c.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // The three inserts above are expected to have received ids 1 to 3. No row has id 99, and it is
  // left out of the map without an error, which leaves 2 entries.
  auto by_ids = tables_->collections.FindByIDs(ctx_, {1, 3, 99});
  ASSERT_TRUE(by_ids);
  EXPECT_EQ(by_ids->size(), 2u);
  EXPECT_TRUE(tables_->collections.FindByIDs(ctx_, {})->empty());
}

}  // namespace
}  // namespace zevu::store::repository
