/*
 * Runs the user and avatar repositories against a real store and checks what they return, what
 * they write and how they fail. Tests start with a plain users table; AddProfileTables adds the
 * profile columns and tables, so the same calls are checked with and without them. Rows go in
 * through the repository or raw SQL, and results are read back through new repository objects, row
 * counts or files under the test folder. A lookup has two layers: the outer result tells of
 * failure, the inner optional of absence.
 */
#include "libs/store/repository/users.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "libs/store/errors.h"
#include "libs/store/model/flex_time.h"
#include "libs/store/repository/test_store.h"

namespace zevu::store::repository {
namespace {

using testing::StoreTest;

class UsersTest : public StoreTest {
 protected:
  // Save writes the new row's ID back into the entity, which is how the ID gets out. EXPECT is
  // used because ASSERT macros return void and cannot stand in a function that returns a value.
  int64_t AddUser(const std::string& login) {
    UserEntity u{.Login = login, .Settings = "{}"};
    auto st = users().Save(ctx_, u);
    EXPECT_TRUE(st) << st.error().message();
    return u.ID;
  }
  // Builds a new repository over the same database on each call, so nothing a repository object
  // holds can carry over from one step to the next.
  UserRepository users() { return UserRepository(db_); }

  // The profile tables as stores made elsewhere carry them.
  void AddProfileTables(bool phone_number = false) {
    Exec("ALTER TABLE users ADD COLUMN profile_id INTEGER");
    Exec(
        "CREATE TABLE avatars (id INTEGER PRIMARY KEY, title TEXT, small_image BLOB, large_image BLOB, "
        "content_type TEXT)");
    // The phone column goes by either of two names, and the profile write test runs once with
    // each.
    Exec(std::string("CREATE TABLE contacts (id INTEGER PRIMARY KEY, ") + (phone_number ? "phone_number" : "number") +
         " TEXT, personal_mail TEXT, corp_mail TEXT, others TEXT, "
         "upload_date TEXT)");
    Exec(
        "CREATE TABLE profiles (id INTEGER PRIMARY KEY, name TEXT, surname TEXT, description TEXT, role TEXT, "
        "address TEXT, skills TEXT, contacts_id INTEGER, avatar_id INTEGER, upload_date TEXT)");
  }
};

TEST_F(UsersTest, PlainRowsFindSaveSearch) {
  const int64_t ann = AddUser("ann");
  // These two logins differ only where one has "_", so a pattern that took "_" as "any character"
  // would return both for "b_s". In the same way a raw "%" would match all four users instead of
  // just "50%off".
  AddUser("bob_smith");
  AddUser("bobXsmith");
  AddUser("50%off");

  auto found = users().FindByLogin(ctx_, "ann");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->ID, ann);
  // An absent user is a successful result holding an empty optional. Login lookup is exact in
  // case, while Search below finds "bob_smith" by "BOB".
  EXPECT_FALSE(*users().FindByLogin(ctx_, "ANN"));
  EXPECT_FALSE(*users().FindByID(ctx_, 999));

  // A second user of one login is refused by the store inside the text.
  UserEntity dup{.Login = "ann"};
  auto st = users().Save(ctx_, dup);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("failed to insert user: ")) << st.error().message();

  // The wanted lists are in byte order of the login, not insertion order: "5" sorts before "a",
  // and "X" (0x58) before "_" (0x5F). Empty text matches every user.
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"BOB", {"bobXsmith", "bob_smith"}},
      {"b_s", {"bob_smith"}},  // "_" is no wildcard
      {"%", {"50%off"}},
      {"", {"50%off", "ann", "bobXsmith", "bob_smith"}},
      {"zz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto rows = users().Search(ctx_, c.text);
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::string> got;
    for (const auto& u : *rows) got.push_back(u.Login);
    EXPECT_EQ(got, c.want);
  }

  ASSERT_TRUE(users().UpdateLastLogin(ctx_, ann, "2024-05-01T10:45:30Z"));
  // This copy is taken before the raw UPDATE below sets settings to NULL. It keeps its ID, so
  // saving it later changes ann's row instead of inserting a second one.
  auto a = **users().FindByID(ctx_, ann);
  ASSERT_FALSE(a.LastLogin.IsZero());
  EXPECT_EQ(model::FormatStoreTime(a.LastLogin.ToSys()), "2024-05-01 10:45:30 +0000 UTC");
  // A NULL in the column must read as "{}", so callers get a JSON object either way.
  Exec("UPDATE users SET settings = NULL WHERE id = ?", {ann});
  EXPECT_EQ((*users().FindByID(ctx_, ann))->Settings, "{}");
  a.Settings = R"({"theme":"dark"})";
  ASSERT_TRUE(users().Save(ctx_, a));
  EXPECT_EQ((*users().FindByID(ctx_, ann))->Settings, R"({"theme":"dark"})");
}

TEST_F(UsersTest, ProfilesFallBackToUsersWithoutTheProfileTables) {
  const int64_t ann = AddUser("ann");
  // The login is trimmed before the lookup, and one that is blank after trimming finds nobody
  // rather than failing.
  auto shrt = users().FindShortProfileByLogin(ctx_, "  ann ");
  ASSERT_TRUE(shrt && shrt->has_value());
  EXPECT_EQ((*shrt)->ID, ann);
  EXPECT_FALSE((*shrt)->Name.has_value());
  EXPECT_FALSE(*users().FindShortProfileByLogin(ctx_, "   "));
  EXPECT_FALSE(*users().FindShortProfileByLogin(ctx_, "nobody"));

  auto full = users().FindFullProfileByUserID(ctx_, ann);
  ASSERT_TRUE(full && full->has_value()) << (full ? "" : full.error().message());
  EXPECT_EQ((*full)->Login, "ann");
  EXPECT_FALSE((*full)->ProfileID.has_value());
  EXPECT_FALSE((*full)->AvatarLarge.has_value());
  EXPECT_FALSE(*users().FindFullProfileByUserID(ctx_, 999));

  // Reads fall back to the users table, but a write has nowhere to put the profile, so it must
  // fail with an error callers can recognize by identity.
  auto st = users().UpdateFullProfileByUserID(ctx_, ann, ProfileInput{.Name = "Ann"});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrProfileSchemaNotAvailable));
  EXPECT_EQ(st.error().message(), "profile schema not available");
}

TEST_F(UsersTest, ProfileWriteInsertsThenUpdatesInPlace) {
  for (bool phone_number : {false, true}) {
    SCOPED_TRACE(phone_number ? "phone_number" : "number");
    // GoogleTest has already called SetUp before the body, so each pass tears down first and then
    // starts an empty store. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    AddProfileTables(phone_number);
    const int64_t ann = AddUser("ann");
    // One input covers three rules for text and lists: " Ann " is stored trimmed, a blank surname
    // becomes NULL, and a list that is present but empty becomes NULL too.
    ProfileInput in{.Name = " Ann ", .Surname = "   ", .Role = "dev", .Skills = std::vector<std::string>{}};
    in.Contacts = ContactsInput{.Number = "+1 555", .Others = std::map<std::string, std::string>{{"tg", "@ann"}}};
    auto st = users().UpdateFullProfileByUserID(ctx_, ann, in);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM profiles"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM contacts"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM users WHERE profile_id IS NOT NULL"), 1);

    auto full = **users().FindFullProfileByUserID(ctx_, ann);
    EXPECT_EQ(full.Name, "Ann");
    EXPECT_FALSE(full.Surname.has_value()) << "blank text is written as NULL";
    EXPECT_FALSE(full.SkillsJSON.has_value()) << "no skills are written as NULL";
    EXPECT_EQ(full.ContNumber, "+1 555");
    EXPECT_EQ(full.ContOthers, R"({"tg":"@ann"})");
    EXPECT_FALSE(full.AvatarSmall.has_value());

    // The second write finds the profile and contacts through the user's link and changes them in
    // place. Counts that stay at 1 show that no orphan rows pile up.
    in.Name = "Anna";
    in.Skills = std::vector<std::string>{"c++", "sql"};
    in.Contacts->Number = "+1 556";
    ASSERT_TRUE(users().UpdateFullProfileByUserID(ctx_, ann, in));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM profiles"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM contacts"), 1);
    full = **users().FindFullProfileByUserID(ctx_, ann);
    EXPECT_EQ(full.Name, "Anna");
    EXPECT_EQ(full.SkillsJSON, R"(["c++","sql"])");
    EXPECT_EQ(full.ContNumber, "+1 556");

    auto shrt = **users().FindShortProfileByLogin(ctx_, "ann");
    EXPECT_EQ(shrt.Name, "Anna");
    EXPECT_EQ(shrt.Role, "dev");
    EXPECT_FALSE(shrt.Avatar.has_value());

    // An avatar row without link columns reads as its built link.
    Exec("INSERT INTO avatars (id, title) VALUES (7, 'a.png')");
    // Only one profile exists, so no WHERE is needed. The avatar's ID, 7, then shows up in both
    // links: the short profile gets the small one, the full profile's AvatarLarge the large one.
    Exec("UPDATE profiles SET avatar_id = 7");
    EXPECT_EQ((**users().FindShortProfileByLogin(ctx_, "ann")).Avatar, "/files/avatar/7/small");
    EXPECT_EQ((**users().FindFullProfileByUserID(ctx_, ann)).AvatarLarge, "/files/avatar/7/large");
  }
}

TEST_F(UsersTest, ProfileWriteIsAllOrNothing) {
  AddProfileTables();
  const int64_t ann = AddUser("ann");
  // The last statement, the user's link to the new profile, fails.
  Exec("CREATE TRIGGER no_link BEFORE UPDATE OF profile_id ON users BEGIN SELECT RAISE(ABORT, 'no link'); END");
  // Contacts are included so that both a contacts row and a profile row are written before the
  // link fails. Zero rows in both tables afterwards prove the rollback.
  ProfileInput in{.Name = "Ann", .Contacts = ContactsInput{.PersonalMail = "a@x"}};
  auto st = users().UpdateFullProfileByUserID(ctx_, ann, in);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "link profile to user: no link");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM profiles"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contacts"), 0);
  // The connection is free again for the next statement.
  EXPECT_TRUE(*users().FindByID(ctx_, ann));
}

TEST_F(UsersTest, AvatarImagesByTitleAndSize) {
  AvatarImageRepository avatars(db_);
  // Without the avatars table a load reports "not found", and writing the files succeeds while
  // doing nothing.
  EXPECT_TRUE(avatars.LoadAvatarImage(ctx_, "small/a.png").error().Is(kErrNotFound));
  EXPECT_TRUE(avatars.MaterializeAvatarFiles(ctx_, dir_.string()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "resources")) << "nothing written without the avatars table";

  AddProfileTables();
  Exec(
      "INSERT INTO avatars (title, small_image, large_image, content_type) VALUES "
      "('a.png', X'0102', X'03', ''), ('x', X'04', X'0506', 'jpeg'), ('s.svg', X'07', X'', 'image/svg+xml'), "
      "('team/lead.png', X'08', X'09', NULL), ('../evil.png', X'0A', X'0B', NULL)");
  // Row "../evil.png" exists under exactly that title, so its "not found" shows that a path with
  // ".." is refused, not merely missing. "/LARGE/x/" shows that outer slashes and the case of the
  // size are ignored.
  struct Case {
    const char* suffix;
    Bytes data;  // empty: not found
    const char* type;
  } cases[] = {
      {"small/a.png", {1, 2}, "image/png"},
      {"/LARGE/x/", {5, 6}, "image/jpeg"},
      {"small/s.svg", {7}, "image/svg+xml"},
      {"large/s.svg", {}, ""},  // empty picture
      {"small/team/lead.png", {8}, "image/png"},
      {"small", {}, ""},
      {"small/", {}, ""},
      {"medium/x", {}, ""},
      {"small/../x", {}, ""},
      {"small/../evil.png", {}, ""},
      {"small/nope.png", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    auto img = avatars.LoadAvatarImage(ctx_, c.suffix);
    if (c.data.empty()) {
      ASSERT_FALSE(img);
      EXPECT_EQ(img.error().message(), "avatar image not found");
      EXPECT_TRUE(img.error().Is(kErrNotFound));
      continue;
    }
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->data, c.data);
    EXPECT_EQ(img->content_type, c.type);
  }
  // Stored types may be short names: spaces, case and a leading dot are dropped, and an unknown
  // name gives the generic binary type.
  EXPECT_EQ(mimeFromStoredContentType(" PNG "), "image/png");
  EXPECT_EQ(mimeFromStoredContentType(".Gif"), "image/gif");
  EXPECT_EQ(mimeFromStoredContentType("tiff"), "application/octet-stream");

  // A file that cannot be opened reads as an empty string, so a missing picture fails the
  // comparisons below.
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const auto images = dir_ / "resources" / "images";
  std::filesystem::create_directories(images / "large");
  // The temporary stream closes at the end of this statement, so "old" is on disk before the
  // pictures are written and must be replaced.
  std::ofstream(images / "large" / "lead.png") << "old";
  // The second round runs over files that already exist and must give the same result. Title
  // "team/lead.png" lands under its last part, "lead.png".
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(avatars.MaterializeAvatarFiles(ctx_, "  " + dir_.string() + " "));
    EXPECT_EQ(read(images / "small" / "lead.png"), "\x08");
    EXPECT_EQ(read(images / "large" / "lead.png"), "\x09");
    EXPECT_EQ(read(images / "small" / "s.svg"), "\x07");
    EXPECT_FALSE(std::filesystem::exists(images / "large" / "s.svg")) << "an empty picture writes no file";
    EXPECT_FALSE(std::filesystem::exists(images / "small" / "evil.png"));
  }
}

}  // namespace
}  // namespace zevu::store::repository
