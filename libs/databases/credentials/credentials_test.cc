// Stored database credentials over a real main store: the two tables, who
// may do what, paging, verification against SQLite files and a server that
// never answers, and the answers the interface gives for each failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>

#include "api/gen/credentials/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/json/writer.h"
#include "libs/core/user/service.h"
#include "libs/databases/credentials/errors.h"
#include "libs/databases/credentials/handler.h"
#include "libs/databases/credentials/repository.h"
#include "libs/databases/credentials/service.h"
#include "libs/databases/sqlclient/sqlclient.h"
#include "libs/store/errors.h"
#include "libs/store/repository/test_store.h"

namespace zevu::credentials::credentials_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listener that takes connections (the kernel's backlog) and never says
// a word.
class SilentServer {
 public:
  // The port is left zero, so the kernel picks a free one and getsockname reads back which. No
  // accept follows listen: the kernel completes the handshake from the backlog, so a client
  // connects and then waits for a reply that does not come.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CredentialsTest : public store::repository::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    users_ = std::make_shared<core::user::Service>(store::repository::UserRepository(db_), log::Logger());
    // The credentials service finds its callers through the user service, so each login needs a
    // row before it can own or receive a record.
    for (const char* login : {"ann", "bob", "cid"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    // The short limit bounds each verification; against SilentServer it is what ends the wait, so
    // it sets how long those tests take.
    svc_ = std::make_shared<Service>(Repository(db_, *codec_), users_, log::Logger(),
                                     Service::Options{.verify_limit = 500ms});
    handler_ = std::make_shared<Handler>(svc_, log::Logger());
    sqlite_path_ = (dir_ / "app.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sqlite_path_.c_str(), &db), SQLITE_OK);
    // Creating a table makes SQLite write a real database file, which a verification can then
    // open. The handle is closed so that the check works on its own connection.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // A list keeps references to its elements valid as it grows, so several contexts from As can be
  // used in one expression.
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  // Takes the result without checking it, so the login must be one that SetUp checked out.
  int64_t UserID(const std::string& login) { return users_->GetUser(As(login))->ID; }

  // Login and password left out stay absent, which an update treats differently from a given
  // value: an absent password is kept, an absent login is dropped.
  static api::ConnectionCredentialsDto Body(std::string name, std::string url,
                                            std::optional<std::string> login = std::nullopt,
                                            std::optional<std::string> password = std::nullopt) {
    api::ConnectionCredentialsDto b;
    b.name = std::move(name);
    b.properties.url = std::move(url);
    b.properties.login = std::move(login);
    b.properties.password = std::move(password);
    return b;
  }
  // The login is "reader" throughout. Creating a record does not connect, so the default address
  // need not exist. A failure is recorded with EXPECT and gives id 0, since ASSERT can only be
  // used in functions returning void.
  int64_t Make(const std::string& login, const std::string& name, const std::string& url = "/tmp/x.db",
               std::optional<std::string> password = std::nullopt) {
    auto body = Body(name, url, "reader", std::move(password));
    auto r = svc_->Create(As(login), &body);
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->id.value_or(0) : 0;
  }
  // Sharing replaces the record's whole share list, so a second call for the same record drops the
  // recipients of the first. A failed ASSERT leaves only this helper; the test goes on.
  void ShareWith(const std::string& owner, int64_t id, std::vector<std::string> logins) {
    api::ShareWithUsersDto share;
    share.userDtos.emplace();
    for (const auto& l : logins) share.userDtos->push_back({.id = UserID(l), .login = l});
    auto r = svc_->Share(As(owner), id, &share);
    ASSERT_TRUE(r) << r.error().message();
  }
  std::string StoredProperty(int64_t id, const char* key) {
    auto e = Repository(db_, *codec_).GetByID(ctx_, id);
    return e && *e ? (*e)->Properties.Get(key) : "<none>";
  }

  // The interface answer of a failure: "status CODE {details}".
  static std::string Answer(const Error& e) {
    const http::HTTPError* h = http::AsHTTPError(e);
    const apierror::APIError* a = apierror::FromError(e);
    std::string out = std::to_string(h != nullptr ? h->status : 0) + " " + (a != nullptr ? a->code : "<none>");
    if (a != nullptr) {
      for (const auto& [k, v] : a->details) {
        out += " " + k + "=";
        if (const auto* s = std::get_if<std::string>(&v)) out += *s;
        if (const auto* i = std::get_if<int64_t>(&v)) out += std::to_string(*i);
      }
    }
    return out;
  }

  // Takes the error unconditionally, so it is only for addresses that NormalizeDSN refuses.
  static Error NormalizeFailure(const std::string& url) { return sqlclient::NormalizeDSN(url, "", "").error(); }

  std::list<Context> kept_;
  std::shared_ptr<core::user::Service> users_;
  std::shared_ptr<Service> svc_;
  std::shared_ptr<Handler> handler_;
  std::string sqlite_path_;
};

TEST_F(CredentialsTest, RepositoryListsSearchesAndReplacesShares) {
  Repository repo(db_, *codec_);
  // The names are chosen for the pattern search below: "abc" and "Axc" both fit a_c whatever the
  // letter case, "bob's" does not.
  int64_t abc = Make("ann", "abc"), axc = Make("ann", "Axc"), other = Make("bob", "bob's");
  ShareWith("bob", other, {"ann"});
  // Every accessible record with limit 0, the latest change first.
  auto all = repo.ListAccessible(ctx_, UserID("ann"), std::nullopt, 0, 0);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].ID, other);
  // A search of blanks filters nothing; "a_c" is a LIKE pattern and finds
  // both, letter case aside.
  EXPECT_EQ(repo.ListAccessible(ctx_, UserID("ann"), std::string("   "), 0, 0)->size(), 3u);
  // Two of ann's three accessible records match: the shared "bob's" is left out by the pattern.
  EXPECT_EQ(*repo.CountAccessible(ctx_, UserID("ann"), std::string("a_c")), 2);
  // A page of one after skipping one: the second of the two matches.
  EXPECT_EQ(repo.ListAccessible(ctx_, UserID("ann"), std::string("A_C"), 1, 1)->size(), 1u);
  EXPECT_EQ(*repo.CountAccessible(ctx_, UserID("cid"), std::nullopt), 0);

  // Replacing shares is all or nothing.
  ASSERT_TRUE(repo.ReplaceShares(ctx_, abc, {UserID("bob"), UserID("cid")}));
  EXPECT_EQ(*repo.ListShareUserIDs(ctx_, abc), (std::vector<int64_t>{UserID("bob"), UserID("cid")}));
  // Naming bob twice is refused as a whole. The list read next is still bob and cid, so the failed
  // call has neither removed the old shares nor left a part of the new ones.
  EXPECT_FALSE(repo.ReplaceShares(ctx_, abc, {UserID("bob"), UserID("bob")}));
  EXPECT_EQ(*repo.ListShareUserIDs(ctx_, abc), (std::vector<int64_t>{UserID("bob"), UserID("cid")}));
  ASSERT_TRUE(repo.ReplaceShares(ctx_, abc, {}));
  EXPECT_TRUE(repo.ListShareUserIDs(ctx_, abc)->empty());

  // Changes by id and owner: another owner changes nothing.
  auto wrong = repo.Update(ctx_, axc, UserID("bob"), "x", {});
  // The record exists but belongs to ann; a wrong owner is reported just like a missing record,
  // and Delete below does the same.
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(store::kErrNotFound));
  EXPECT_TRUE(repo.Delete(ctx_, axc, UserID("bob")).error().Is(store::kErrNotFound));
  // A deleted record takes its shares along.
  ASSERT_TRUE(repo.Delete(ctx_, other, UserID("bob")));
  // The share for ann made at the start is the row that has to be gone; the raw count would also
  // show one left behind without its record.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM connection_credentials_shares WHERE credentials_id = ?", {other}), 0);
  // The first dereference opens the Result, so a missing record is a success holding an empty
  // optional, not an error.
  EXPECT_FALSE(*repo.GetByID(ctx_, other));
}

TEST_F(CredentialsTest, PropertiesAreSealedAndThePasswordIsNeverAnswered) {
  int64_t id = Make("ann", "main", "postgres://db/app", "hunter2");
  // Looks at the raw column, where the password must not be readable; the next check opens the
  // same column through the codec and finds it.
  EXPECT_EQ(Text("SELECT properties FROM connection_credentials WHERE id = ?", {id}).find("hunter2"),
            std::string::npos);
  EXPECT_EQ(StoredProperty(id, kPassword), "hunter2");
  EXPECT_EQ(StoredProperty(id, kLastStatus), "UNKNOWN");
  auto r = handler_->GetDbCredentials(As("ann"), {.CredentialsId = id});
  ASSERT_TRUE(r);
  const auto& got = std::get<api::GetDbCredentials200JSONResponse>(*r);
  EXPECT_EQ(got.properties.url, "postgres://db/app");
  EXPECT_EQ(got.properties.login, "reader");
  EXPECT_EQ(got.properties.lastStatus, api::ConnectionCredentialsStatus("UNKNOWN"));
  EXPECT_FALSE(got.properties.lastErrorText);
  EXPECT_EQ(got.isShared, false);
  ASSERT_TRUE(got.author);
  EXPECT_EQ(got.author->login, "ann");
  std::string text;
  // Writes out the whole answer, so a password under whatever key would show. The address is
  // looked for first, to prove that the text is not simply empty.
  json::Writer w(text);
  api::WriteValue(w, static_cast<const api::ConnectionCredentialsInfoDto&>(got));
  EXPECT_NE(text.find("\"url\":\"postgres://db/app\""), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

TEST_F(CredentialsTest, UpdateKeepsThePasswordDropsAnAbsentLoginAndKeepsTheStatus) {
  int64_t id = Make("ann", "main", sqlite_path_, "hunter2");
  // Puts VALID on the record first; without it the update would have no status worth keeping to
  // show.
  ASSERT_TRUE(svc_->Verify(As("ann"), id));
  auto body = Body("renamed", "postgres://elsewhere/app");
  auto r = svc_->Update(As("ann"), id, &body);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "renamed");
  EXPECT_FALSE(r->properties.login);
  // The status survives even though the address now names another database: an update does not
  // reset it to UNKNOWN.
  EXPECT_EQ(r->properties.lastStatus, api::ConnectionCredentialsStatus("VALID"));
  EXPECT_EQ(StoredProperty(id, kPassword), "hunter2");
  EXPECT_EQ(StoredProperty(id, kLogin), "");
  // The same body with a password present: now the stored one is replaced.
  body.properties.password = "changed";
  ASSERT_TRUE(svc_->Update(As("ann"), id, &body));
  EXPECT_EQ(StoredProperty(id, kPassword), "changed");
}

// A password written into the address is answered masked by create, get,
// list and verify, and kept when an update sends the masked address back.
TEST_F(CredentialsTest, AnAddressesPasswordIsMaskedInAnswersAndKeptWhenItsMaskComesBack) {
  SilentServer silent;
  const std::string at = "127.0.0.1:" + std::to_string(silent.port());
  const std::string url = "postgres://app:hunter2@" + at + "/db?sslmode=disable";
  // The mask removes the password together with its colon, so the result is still a usable
  // address, only without "hunter2".
  const std::string masked = "postgres://app@" + at + "/db?sslmode=disable";
  auto body = Body("pg", url);
  auto made = svc_->Create(As("ann"), &body);
  ASSERT_TRUE(made) << made.error().message();
  const int64_t id = *made->id;
  // Collected before the verification, whose answer is added after it, so one loop can compare all
  // four.
  std::vector<std::string> answered = {made->properties.url, svc_->Get(As("ann"), id)->properties.url,
                                       svc_->List(As("ann"), std::nullopt, 1, 10)->items->at(0).properties.url};
  // The server does not answer, so the check itself fails once the limit is over. The call still
  // succeeds, because a failed check is an outcome stored on the record.
  auto verified = svc_->Verify(As("ann"), id);
  ASSERT_TRUE(verified) << verified.error().message();
  answered.push_back(verified->properties.url);
  for (const auto& u : answered) EXPECT_EQ(u, masked);
  // Masking is done on the way out: the stored address keeps its password, which later connections
  // need.
  EXPECT_EQ(StoredProperty(id, kUrl), url);

  // The window sends back what it was given: the stored address stays.
  body = Body("pg renamed", masked);
  auto updated = svc_->Update(As("ann"), id, &body);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->properties.url, masked);
  // The address sent back equals the mask of the stored one, so it counts as unchanged and
  // "hunter2" is not lost, while the new name is taken.
  EXPECT_EQ(StoredProperty(id, kUrl), url);
  // A changed address is the new one, password and all.
  body = Body("pg", "postgres://app:other@" + at + "/db2");
  ASSERT_TRUE(svc_->Update(As("ann"), id, &body));
  EXPECT_EQ(StoredProperty(id, kUrl), "postgres://app:other@" + at + "/db2");
  body = Body("pg", "postgres://app@" + at + "/db3");
  ASSERT_TRUE(svc_->Update(As("ann"), id, &body));
  EXPECT_EQ(StoredProperty(id, kUrl), "postgres://app@" + at + "/db3");

  // A stored failure text that names the address (one written before
  // texts were scrubbed) is answered scrubbed.
  auto e = Repository(db_, *codec_).GetByID(ctx_, id);
  ASSERT_TRUE(e && *e);
  store::model::EncryptedProperties props = (*e)->Properties;
  // Planted through the repository, because it stands for a text that was stored unscrubbed.
  props.Set(kLastErrorText, "dial " + url + ": refused");
  ASSERT_TRUE(Repository(db_, *codec_).Update(ctx_, id, UserID("ann"), "pg", props));
  auto got = svc_->Get(As("ann"), id);
  ASSERT_TRUE(got && got->properties.lastErrorText);
  // The text names the first address while the record now holds /db3, so scrubbing cannot depend
  // on finding the stored address in the text. Here the password becomes "****" and the colon
  // stays, unlike in a masked address.
  EXPECT_EQ(*got->properties.lastErrorText, "dial postgres://app:****@" + at + "/db?sslmode=disable: refused");
}

TEST_F(CredentialsTest, ListPagesTheAccessibleRecords) {
  // Ann can reach 45 records, 40 of her own and 5 shared by bob; the one of cid must not be
  // counted.
  for (int i = 0; i < 40; ++i) Make("ann", "own " + std::to_string(i));
  for (int i = 0; i < 5; ++i) ShareWith("bob", Make("bob", "bob " + std::to_string(i)), {"ann"});
  Make("cid", "not for ann");
  // With 45 records, 20 a page gives 3 pages, the third holding 5. Absent, zero or negative values
  // fall back to page 1 and 20 a page. A page past the end is empty but keeps the count. In the
  // last case 2 a page gives 23 pages, and the offset (page - 1) * 2 would not fit in int64, so it
  // must end as an empty page.
  struct Case {
    std::optional<int64_t> page, per_page;
    int64_t page_count;
    size_t items;
  } cases[] = {
      {std::nullopt, std::nullopt, 3, 20}, {3, 20, 3, 5}, {0, 0, 3, 20}, {-2, -1, 3, 20}, {4, 20, 3, 0}, {1, 45, 1, 45},
      {9223372036854775807, 2, 23, 0},
  };
  for (const auto& c : cases) {
    auto r = svc_->List(As("ann"), std::nullopt, c.page, c.per_page);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->pageCount, c.page_count) << c.page.value_or(0) << "/" << c.per_page.value_or(0);
    EXPECT_EQ(r->items->size(), c.items) << c.page.value_or(0) << "/" << c.per_page.value_or(0);
  }
  // Matches the record names "bob 0" to "bob 4", which are those shared with ann; for her they are
  // marked as shared.
  auto shared = svc_->List(As("ann"), std::string("bob"), std::nullopt, std::nullopt);
  ASSERT_EQ(shared->items->size(), 5u);
  for (const auto& item : *shared->items) EXPECT_EQ(item.isShared, true);
  auto none = svc_->List(As("ann"), std::string("nothing like it"), std::nullopt, std::nullopt);
  EXPECT_EQ(none->pageCount, 0);
  // Without a match the item list is present and empty, not absent.
  ASSERT_TRUE(none->items);
  EXPECT_TRUE(none->items->empty());
}

TEST_F(CredentialsTest, ARecipientMayReadAndVerifyButNotChangeDeleteOrShare) {
  // Uses the real SQLite file, so that the recipient's verification can come out VALID.
  int64_t id = Make("ann", "main", sqlite_path_);
  ShareWith("ann", id, {"bob"});
  EXPECT_EQ(svc_->Get(As("bob"), id)->isShared, true);
  auto verified = svc_->Verify(As("bob"), id);
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->properties.lastStatus, api::ConnectionCredentialsStatus("VALID"));
  // Stored under the owner: the owner sees the recipient's verification.
  EXPECT_EQ(svc_->Get(As("ann"), id)->properties.lastStatus, api::ConnectionCredentialsStatus("VALID"));

  auto body = Body("mine now", sqlite_path_);
  // Names a valid user, so that the refusal of bob's Share comes from ownership and not from a bad
  // list.
  api::ShareWithUsersDto share{.userDtos = std::vector<api::ShortUserDto>{{.id = UserID("cid")}}};
  // Bob holds a share and is refused the three changes; cid holds none and is refused even reading
  // and verifying.
  std::vector<Error> refused = {svc_->Update(As("bob"), id, &body).error(), svc_->Delete(As("bob"), id).error(),
                                svc_->Share(As("bob"), id, &share).error(), svc_->Get(As("cid"), id).error(),
                                svc_->Verify(As("cid"), id).error()};
  for (const Error& e : refused) {
    EXPECT_TRUE(e.Is(kErrForbidden)) << e.message();
    // The credentialsId handed in does not appear in the answer: a refusal carries no details.
    EXPECT_EQ(Answer(CredentialsHTTPError(e, {{"credentialsId", id}}, log::Logger())), "403 NOT_ALLOWED");
  }
}

TEST_F(CredentialsTest, SharingSkipsTheOwnerAndUsersNamedTwice) {
  int64_t id = Make("ann", "main");
  api::ShareWithUsersDto share{
      .comment = "for you",
      .userDtos = std::vector<api::ShortUserDto>{
          {.id = UserID("bob")}, {.login = "no id"}, {.id = UserID("ann")}, {.id = UserID("bob")}}};
  // Of the four entries only the first adds a share: the second has no id, the third is the owner,
  // and the fourth repeats bob, which the repository would refuse.
  ASSERT_TRUE(svc_->Share(As("ann"), id, &share));
  EXPECT_EQ(*Repository(db_, *codec_).ListShareUserIDs(ctx_, id), std::vector<int64_t>{UserID("bob")});
  // Only the owner: every share goes.
  share.userDtos = std::vector<api::ShortUserDto>{{.id = UserID("ann")}};
  // The list is not empty as sent, so it passes validation; dropping the owner leaves nobody,
  // which clears the shares.
  ASSERT_TRUE(svc_->Share(As("ann"), id, &share));
  EXPECT_TRUE(Repository(db_, *codec_).ListShareUserIDs(ctx_, id)->empty());
  // A list that is empty as sent is a validation error instead, so it cannot be used to remove the
  // shares.
  share.userDtos.emplace();
  auto r = handler_->ShareCredentials(As("ann"), {.Id = id, .Body = share});
  ASSERT_FALSE(r);
  EXPECT_EQ(Answer(r.error()), "400 VALIDATION_ERROR credentialsId=" + std::to_string(id) + " field=userDtos");
}

TEST_F(CredentialsTest, VerificationStoresItsOutcome) {
  SilentServer silent;
  // An empty error_part means that no error text may be present; otherwise it is a part of the
  // expected text, since the rest can vary with the driver.
  struct Case {
    std::string url;
    const char* status;
    std::string error_part;
  } cases[] = {
      {sqlite_path_, "VALID", ""},
      {"mysql://db/app", "ERROR", "unsupported database URL"},
      {(dir_ / "missing.db").string(), "ERROR", "unable to open database file"},
      {"postgres://127.0.0.1:" + std::to_string(silent.port()) + "/app", "ERROR", "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    int64_t id = Make("ann", "verify " + c.url, c.url, "pw");
    // A newer record pushes the one under test off the top of the list, so finding it first
    // afterwards proves that the verification wrote it.
    Make("ann", "made later " + c.url);
    // The ERROR cases also answer 200: the failed check is reported in lastStatus and
    // lastErrorText, not as a failed request.
    auto r = handler_->VerifyDbCredentials(As("ann"), {.CredentialsId = id});
    ASSERT_TRUE(r) << c.url << ": " << r.error().message();
    const auto& info = std::get<api::VerifyDbCredentials200JSONResponse>(*r);
    EXPECT_EQ(info.properties.lastStatus, api::ConnectionCredentialsStatus(c.status)) << c.url;
    if (c.error_part.empty()) {
      EXPECT_FALSE(info.properties.lastErrorText) << c.url;
    } else {
      ASSERT_TRUE(info.properties.lastErrorText) << c.url;
      EXPECT_NE(info.properties.lastErrorText->find(c.error_part), std::string::npos) << *info.properties.lastErrorText;
    }
    // A verification writes the record: it is the latest changed.
    EXPECT_EQ(svc_->List(As("ann"), std::nullopt, 1, 1)->items->at(0).id, id) << c.url;
  }
  // Opening a missing SQLite file for writing could create it; a check must leave no file behind.
  EXPECT_FALSE(fs::exists(dir_ / "missing.db"));
}

TEST_F(CredentialsTest, FailuresAnswerTheirCodes) {
  int64_t id = Make("ann", "main");
  auto dup = Body("main", "/tmp/y.db");
  // Names are unique per owner, so ann's second "main" is refused although its address differs.
  auto taken = handler_->CreateDbCredentials(As("ann"), {.Body = dup});
  ASSERT_FALSE(taken);
  EXPECT_EQ(Answer(taken.error()), "400 CONNECTION_CREDENTIALS_NAME_IN_USE name=main");
  EXPECT_EQ(apierror::FromError(taken.error())->message, "Connection credentials with name main already exists");
  // Another owner may use the name.
  EXPECT_TRUE(handler_->CreateDbCredentials(As("bob"), {.Body = dup}));
  int64_t second = Make("ann", "second");
  auto renamed = handler_->UpdateDbCredentials(As("ann"), {.CredentialsId = second, .Body = dup});
  ASSERT_FALSE(renamed);
  // A rename adds the id of the record being changed; the refused create above had no id to give.
  EXPECT_EQ(Answer(renamed.error()),
            "400 CONNECTION_CREDENTIALS_NAME_IN_USE credentialsId=" + std::to_string(second) + " name=main");

  auto missing = handler_->GetDbCredentials(As("ann"), {.CredentialsId = 987654});
  ASSERT_FALSE(missing);
  // An unknown id is answered with 400, whereas an unknown caller further down gets 404.
  EXPECT_EQ(Answer(missing.error()), "400 CONNECTION_CREDENTIALS_NOT_FOUND credentialsId=987654");
  EXPECT_EQ(Answer(handler_->DeleteDbCredentials(As("ann"), {.CredentialsId = 987654}).error()),
            "400 CONNECTION_CREDENTIALS_NOT_FOUND credentialsId=987654");
  EXPECT_EQ(Answer(handler_->UpdateDbCredentials(As("ann"), {.CredentialsId = id, .Body = std::nullopt}).error()),
            "400 VALIDATION_ERROR field=body");
  // The record exists, so the answer shows that the caller is looked up and reported first.
  EXPECT_EQ(Answer(handler_->GetDbCredentials(As("nobody"), {.CredentialsId = id}).error()), "404 USER_NOT_FOUND");

  // Feeds errors straight into the mapping with credentialsId 7. Only the two bad addresses, a
  // blank one and one whose port is not a number, keep that detail and gain field=url; the foreign
  // scheme has a code of its own, and an unrecognised error becomes a 500 without its text in the
  // details.
  struct Mapped {
    Error err;
    std::string answer;
  } mapped[] = {
      {NormalizeFailure("mysql://x"), "400 POSTGRESQL_NOT_POSTGRESQL_URL"},
      {NormalizeFailure(" "), "400 VALIDATION_ERROR credentialsId=7 field=url"},
      {NormalizeFailure("postgres://db:x/app"), "400 VALIDATION_ERROR credentialsId=7 field=url"},
      {Error("disk I/O error"), "500 SOMETHING_WENT_WRONG"},
  };
  for (const auto& m : mapped) {
    EXPECT_EQ(Answer(CredentialsHTTPError(m.err, {{"credentialsId", int64_t{7}}}, log::Logger())), m.answer)
        << m.err.message();
  }
  // After the delete, reading the same id answers exactly like an id that was never given out.
  ASSERT_TRUE(handler_->DeleteDbCredentials(As("ann"), {.CredentialsId = id}));
  EXPECT_EQ(Answer(handler_->GetDbCredentials(As("ann"), {.CredentialsId = id}).error()),
            "400 CONNECTION_CREDENTIALS_NOT_FOUND credentialsId=" + std::to_string(id));
}

}  // namespace
}  // namespace zevu::credentials::credentials_test
