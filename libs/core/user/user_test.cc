/*
 * Drives the user service, its handler and its id lookup against a test store. A caller is a
 * Context carrying a login, so a test changes user by passing another context. CheckoutUser has to
 * come before the rest, because it makes the row that later calls find and that the raw SQL
 * helpers update. Those helpers go around the service, to plant documents and to read back the
 * exact text it stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "api/gen/user/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/http/middleware.h"
#include "libs/common/json/codec.h"
#include "libs/core/user/handler.h"
#include "libs/core/user/service.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core::user {
namespace {

using store::repository::UserRepository;

class UserServiceTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<Service>(UserRepository(db_), log::Logger());
  }
  // Returns a reference into kept_, so a context lives as long as the fixture and may be held
  // across further calls.
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  // A deque, since emplace_back leaves references to its elements valid; in a vector a later As
  // could move the contexts and leave earlier references dangling.
  std::deque<Context> kept_;
  std::string StoredSettings(const std::string& login) {
    return Text("SELECT settings FROM users WHERE login = ?", {login});
  }
  // Overwrites the whole document unchecked, which lets a test plant broken JSON. It is an UPDATE:
  // for a login with no row it changes nothing.
  void Store(const std::string& login, const std::string& settings) {
    Exec("UPDATE users SET settings = ? WHERE login = ?", {settings, login});
  }

  std::shared_ptr<Service> users_;
};

// Compared as text, so key order counts: the keys are sorted, and the release-notes marker is
// absent.
constexpr char kDefaultDoc[] =
    R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},"tableSettings":[],"theme":"SYSTEM"})";

TEST_F(UserServiceTest, CheckoutMakesTheUserOnceWithDefaultSettings) {
  ASSERT_TRUE(users_->CheckoutUser(As("zevu-user")));
  EXPECT_EQ(StoredSettings("zevu-user"), kDefaultDoc);
  // A changed document and an old login time are planted, so that the second checkout shows what
  // it keeps (settings) and what it refreshes (last_login).
  Store("zevu-user", R"({"theme":"DARK"})");
  Exec("UPDATE users SET last_login = '2000-01-01T00:00:00Z'");
  ASSERT_TRUE(users_->CheckoutUser(As("zevu-user")));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(StoredSettings("zevu-user"), R"({"theme":"DARK"})");
  EXPECT_NE(Text("SELECT last_login FROM users"), "2000-01-01T00:00:00Z");

  // Blanks trim to an empty login, which is refused before a row is made. The error still matches
  // the sentinel although its message carries more text.
  auto missing = users_->CheckoutUser(As("   "));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrUserNotFound));
  EXPECT_EQ(missing.error().message(), "user not found: login is missing in call context");
}

TEST_F(UserServiceTest, GetUserTrimsTheLoginAndKnowsNobodyElse) {
  ASSERT_TRUE(users_->CheckoutUser(As("zevu-user")));
  auto me = users_->GetUser(As("  zevu-user  "));
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(me->Login, "zevu-user");
  for (const Context& c : {As("somebody"), As(""), ctx_}) {
    auto r = users_->GetUser(c);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrUserNotFound));
  }
  // Lookup by id needs no login in the context.
  EXPECT_TRUE(users_->GetUserByID(ctx_, me->ID));
  EXPECT_TRUE(users_->GetUserByID(ctx_, 999).error().Is(kErrUserNotFound));
}

// Pattern characters in a search match only themselves.
TEST_F(UserServiceTest, SearchMatchesPatternCharactersLiterally) {
  for (const char* login : {"Alice", "b_ob", "carol%", "dave"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
  // Keeps the service's order, so the comparisons check the ordering by login as well as the
  // matches.
  auto logins = [&](std::string_view search) {
    std::vector<std::string> out;
    auto found = users_->GetAllUsers(ctx_, search);
    EXPECT_TRUE(found);
    for (const auto& u : *found) out.push_back(u.Login);
    return out;
  };
  EXPECT_EQ(logins(""), (std::vector<std::string>{"Alice", "b_ob", "carol%", "dave"}));
  // As an unescaped LIKE wildcard, "_" would find all four logins, and so would "%" below.
  EXPECT_EQ(logins("_"), (std::vector<std::string>{"b_ob"}));
  EXPECT_EQ(logins("%"), (std::vector<std::string>{"carol%"}));
  EXPECT_EQ(logins("ALI"), (std::vector<std::string>{"Alice"}));
}

TEST_F(UserServiceTest, SettingsAreReadRepairedMergedAndReset) {
  ASSERT_TRUE(users_->CheckoutUser(As("u")));
  Context c = As("u");

  Store("u", "{}");
  auto s = users_->GetSettings(c);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, DefaultSettings());
  EXPECT_EQ(StoredSettings("u"), "{}");  // defaults are not written for "{}"

  // Unlike "{}", text that cannot be parsed is replaced in the store by the read itself.
  Store("u", "not json");
  ASSERT_TRUE(users_->GetSettings(c));
  EXPECT_EQ(StoredSettings("u"), kDefaultDoc);  // repaired

  auto merged = users_->UpdateSettings(c, api::UserSettings{.theme = api::Theme("DARK")});
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(
      StoredSettings("u"),
      R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},"tableSettings":[],"theme":"DARK"})");
  EXPECT_EQ(merged->theme, api::Theme("DARK"));

  // A nested record is replaced whole; keys the record does not know stay.
  Store("u", R"({"extra":1,"searchSettings":{"searchDepth":5}})");
  // searchDepth 5 goes because searchSettings is replaced as a unit and the new one sets only
  // onlyFavorites; "extra" stays because the change does not name it.
  ASSERT_TRUE(
      users_->UpdateSettings(c, api::UserSettings{.searchSettings = api::UserSearchSettings{.onlyFavorites = true}}));
  EXPECT_EQ(StoredSettings("u"), R"({"extra":1,"searchSettings":{"onlyFavorites":true}})");

  // An update does not repair as a read does: it fails and leaves the stored text alone.
  Store("u", "not json");
  auto bad = users_->UpdateSettings(c, api::UserSettings{.lock = true});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("failed to parse existing settings: ")) << bad.error().message();
  EXPECT_EQ(StoredSettings("u"), "not json");

  // The row still holds "not json" here, so saving the broker order gets past a document that
  // UpdateSettings refuses. The order given is kept, not sorted.
  ASSERT_TRUE(users_->UpdateBrokersOrder(c, {"b", "a"}));
  EXPECT_EQ(*users_->GetBrokersOrder(c), (std::vector<std::string>{"b", "a"}));
}

TEST_F(UserServiceTest, ReleaseNotesMarker) {
  ASSERT_TRUE(users_->CheckoutUser(As("u")));
  Context c = As("u");
  struct Case {
    const char* stored;
    // Empty means the marker is stored as null, which differs from a missing or non-text marker:
    // those read as "0.0.0".
    std::optional<std::string> want;
  } cases[] = {
      {"{}", "0.0.0"},
      {"[1]", "0.0.0"},
      {R"({"showReleaseNotesFrom":5})", "0.0.0"},
      {R"({"showReleaseNotesFrom":null})", std::nullopt},
      {R"({"showReleaseNotesFrom":"5.1.0"})", "5.1.0"},
  };
  for (const auto& tc : cases) {
    Store("u", tc.stored);
    auto r = users_->GetReleaseNotesFrom(c);
    ASSERT_TRUE(r) << tc.stored;
    EXPECT_EQ(*r, tc.want) << tc.stored;
  }
  // The last case left "5.1.0" stored; the reset drops the marker, so the fallback shows again.
  ASSERT_TRUE(users_->ResetSettings(c));
  EXPECT_EQ(*users_->GetReleaseNotesFrom(c), std::optional<std::string>("0.0.0"));
}

TEST_F(UserServiceTest, ProfilesOfOthersCannotBeChanged) {
  ASSERT_TRUE(users_->CheckoutUser(As("a")));
  ASSERT_TRUE(users_->CheckoutUser(As("b")));
  int64_t b = users_->GetUser(As("b"))->ID;
  // User b has no profile either, yet the answer is the ownership error: that refusal takes
  // precedence.
  auto r = users_->UpdateProfileByUserID(As("a"), b, api::ProfileDto{.name = "x"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrNotAllowedToUpdate));
  // The schema has no profile tables: a known user has no profile.
  EXPECT_TRUE(users_->GetProfileByUserID(ctx_, b).error().Is(kErrProfileNotFound));
  EXPECT_TRUE(users_->GetProfileByUserID(ctx_, 999).error().Is(kErrUserNotFound));
  // The short profile needs no profile tables; the login comes from the user's row.
  auto shortp = users_->GetProfile(As("a"));
  ASSERT_TRUE(shortp);
  EXPECT_EQ(shortp->login, "a");
}

TEST_F(UserServiceTest, HandlerAnswersCatalogueErrors) {
  Handler h(users_, log::Logger());
  ASSERT_TRUE(users_->CheckoutUser(As("a")));
  Context c = As("a");

  auto no_body = h.UpdateSettings(c, {});
  ASSERT_FALSE(no_body);
  const apierror::APIError* e = apierror::FromError(no_body.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "VALIDATION_ERROR");
  EXPECT_EQ(std::get<std::string>(e->details.at("field")), "body");

  auto unknown = h.GetProfileByUserId(c, {.Id = 77});
  ASSERT_FALSE(unknown);
  e = apierror::FromError(unknown.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, "USER_NOT_FOUND");
  EXPECT_EQ(std::get<int64_t>(e->details.at("userId")), 77);

  auto theme = h.GetTheme(c, {});
  ASSERT_TRUE(theme);
  EXPECT_EQ(*json::Encode(std::get<api::GetTheme200JSONResponse>(*theme)), R"({"theme":"SYSTEM"})");

  auto users = h.GetAllUsers(c, {});
  ASSERT_TRUE(users);
  // The id is 1 because this is the first row of a new store.
  EXPECT_EQ(*json::Encode(*std::get<api::GetAllUsers200JSONResponse>(*users).body), R"([{"id":1,"login":"a"}])");
}

// The user-id lookup of every request: a found id is kept, so a store held
// by a long transaction does not hold up requests of known users, and an
// unknown one waits a bounded time.
TEST_F(UserServiceTest, LookupKeepsFoundIDsAndWaitsBriefly) {
  ASSERT_TRUE(users_->CheckoutUser(As("a")));
  int64_t id = users_->GetUser(As("a"))->ID;
  auto lookup = NewUserLookup(users_);
  // Fills the lookup while the store is free; the checks below depend on this id being kept.
  ASSERT_EQ(*lookup->GetUserID(As("a")), id);
  // The open transaction holds the store, so from here on a lookup that needs the database has to
  // wait.
  auto tx = db_.Begin(ctx_);
  ASSERT_TRUE(tx);
  auto begin = std::chrono::steady_clock::now();
  // The padded login finds the id kept for "a", so logins are trimmed before they are compared.
  EXPECT_EQ(*lookup->GetUserID(As(" a ")), id);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_FALSE(lookup->GetUserID(As("nobody")));
  // Measured from the same start, so the five seconds cover both lookups.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  (void)tx->Rollback();
}

}  // namespace
}  // namespace zevu::core::user
