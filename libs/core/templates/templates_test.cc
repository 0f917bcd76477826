// Message templates over a real store: skeletons and merging, names, the
// lists, search, sharing among three users, and what a failed write leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "api/gen/templates/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/errors/apierror.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/templates/handler.h"
#include "libs/core/templates/service.h"
#include "libs/core/user/service.h"
#include "libs/store/repository/test_store.h"

namespace zevu::core::templates {
namespace {

namespace repository = store::repository;

// The variants as the families file them at their registration (the
// wiring's own test checks the filed ones against this table too).
std::shared_ptr<const FamilyCatalogue> Variants() {
  // Built once on first use and shared by the tests in this program; it is const from then on, so
  // no test can change the skeletons of another.
  static const std::shared_ptr<const FamilyCatalogue> kFiled = [] {
    auto c = std::make_shared<FamilyCatalogue>();
    // Both types get the same shape and differ only in the type value.
    for (const char* t : {"KAFKA", "KSQLDB"}) {
      c->FileTemplateVariant(t, std::string(R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,)") +
                                    R"("type":")" + t + R"(","valueSerde":"String"})");
    }
    c->FileTemplateVariant("ARTEMIS",
                           R"({"body":"","createMessageId":true,"durable":false,"headers":{},"type":"ARTEMIS"})");
    // ETCD is not filed in this catalogue, so the cases that use it reach the bare {"type":"ETCD"}
    // fallback.
    for (const char* t : {"RABBITMQ", "REDIS", "NATS", "TARANTOOL"}) {
      c->FileTemplateVariant(t, std::string(R"({"headers":{},"payload":"","type":")") + t + R"("})");
    }
    return c;
  }();
  return kFiled;
}

// Compares exact text, so key order counts as well. The last two rows take the fallback: ETCD has
// no filed variant, and "kafka" shows that the lookup respects letter case and that the type is
// echoed as given.
TEST(DefaultMessageTemplateTest, SkeletonPerBrokerType) {
  struct Case {
    std::string type, json;
  };
  const Case cases[] = {
      {"KAFKA",
       R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KAFKA","valueSerde":"String"})"},
      {"KSQLDB",
       R"({"content":"","headers":{},"key":"","keySerde":"String","partition":0,"type":"KSQLDB","valueSerde":"String"})"},
      {"ARTEMIS", R"({"body":"","createMessageId":true,"durable":false,"headers":{},"type":"ARTEMIS"})"},
      {"RABBITMQ", R"({"headers":{},"payload":"","type":"RABBITMQ"})"},
      {"REDIS", R"({"headers":{},"payload":"","type":"REDIS"})"},
      {"NATS", R"({"headers":{},"payload":"","type":"NATS"})"},
      {"TARANTOOL", R"({"headers":{},"payload":"","type":"TARANTOOL"})"},
      {"ETCD", R"({"type":"ETCD"})"},
      {"kafka", R"({"type":"kafka"})"},
  };
  for (const auto& c : cases) {
    auto j = DefaultMessageTemplateJSON(*Variants(), c.type);
    ASSERT_TRUE(j) << c.type;
    EXPECT_EQ(*j, c.json) << c.type;
  }
  auto none = DefaultMessageTemplateJSON(*Variants(), "");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrBrokerTypeRequired));
}

// Each row runs the whole path: skeleton, emptiness check, merge. In the first one content is
// replaced, the null headers leave the default {} in place, and the keys the body does not name
// keep their defaults.
TEST(NormalizeMessageTemplateTest, MergesTopLevelKeysIntoTheSkeleton) {
  struct Case {
    std::string type, body, want;
  };
  const Case cases[] = {
      {"KAFKA", R"({"type":"KAFKA","content":"hello","headers":null})",
       R"({"content":"hello","headers":{},"key":"","keySerde":"String","partition":0,"type":"KAFKA","valueSerde":"String"})"},
      // No type, or an empty one: the bare skeleton.
      {"REDIS", R"({"payload":"x"})", R"({"headers":{},"payload":"","type":"REDIS"})"},
      {"REDIS", R"({"type":"","payload":"x"})", R"({"headers":{},"payload":"","type":"REDIS"})"},
      {"REDIS", " null ", R"({"headers":{},"payload":"","type":"REDIS"})"},
      {"ETCD", "", R"({"type":"ETCD"})"},
      // The body's own type wins; empty values replace, nested objects whole.
      {"REDIS", R"({"type":"KAFKA","headers":{"a":"1"},"payload":""})",
       R"({"headers":{"a":"1"},"payload":"","type":"KAFKA"})"},
      {"ARTEMIS", R"({"type":"ARTEMIS","durable":true,"createMessageId":false})",
       R"({"body":"","createMessageId":false,"durable":true,"headers":{},"type":"ARTEMIS"})"},
  };
  for (const auto& c : cases) {
    auto j = NormalizeMessageTemplateJSON(*Variants(), c.type, c.body);
    ASSERT_TRUE(j) << c.body << ": " << j.error().message();
    EXPECT_EQ(*j, c.want) << c.body;
  }
  // An array is valid JSON but no object: it does not count as empty, so it reaches the merge and
  // fails there.
  EXPECT_FALSE(NormalizeMessageTemplateJSON(*Variants(), "KAFKA", "[1]"));
  // A type that is no text is no empty body: it is merged like any key.
  EXPECT_EQ(*NormalizeMessageTemplateJSON(*Variants(), "ETCD", R"({"type":7})"), R"({"type":7})");
  // The body "{}" alone would be answered with the skeleton; the error shows that the broker type
  // is checked first.
  EXPECT_TRUE(NormalizeMessageTemplateJSON(*Variants(), "", "{}").error().Is(kErrBrokerTypeRequired));
}

TEST(UniqueNameTest, CountsUpPastTakenNamesLetterCaseAside) {
  const std::vector<std::string> reserved = {"Order", "order (1)", "Заказ"};
  // "order" and "order (1)" are both taken once lowered, so the first free number is 2, and the
  // result keeps the capitals that were passed in.
  EXPECT_EQ(UniqueName("ORDER", reserved), "ORDER (2)");
  // A number already in the name is not counted up: "Order (1)" is taken as a whole and gets its
  // own suffix.
  EXPECT_EQ(UniqueName("Order (1)", reserved), "Order (1) (1)");
  EXPECT_EQ(UniqueName("other", reserved), "other");
  EXPECT_EQ(UniqueName("ЗАКАЗ", reserved), "ЗАКАЗ (1)");
}

TEST(NameContainsFoldedTest, AnyScriptAnyCase) {
  EXPECT_TRUE(NameContainsFolded("Новый Заказ", "заказ"));
  EXPECT_TRUE(NameContainsFolded("новый заказ", "ЗАКАЗ"));
  // Needs full case folding, where "ß" becomes "ss"; plain lower-casing would not match these two.
  EXPECT_TRUE(NameContainsFolded("Straße", "STRASSE"));
  EXPECT_TRUE(NameContainsFolded("Sale 50%", "50%"));
  // "50%" must be found character for character. As an SQL LIKE pattern the percent sign would
  // match the last "0" of "Sale 500" too.
  EXPECT_FALSE(NameContainsFolded("Sale 500", "50%"));
  EXPECT_FALSE(NameContainsFolded("Заказ", "закат"));
}

// A registry with one enabled broker, "local" of type KAFKA. Queues on any other name or type
// therefore come out inactive in the tests below.
class Brokers final : public BrokersProvider {
 public:
  Result<std::vector<store::model::Broker>> GetEnabledBrokers(const Context&) const override {
    if (fail) return Fail("registry down");
    std::vector<store::model::Broker> out(1);
    out[0].Name = "local";
    out[0].Type = "KAFKA";
    return out;
  }
  // Tests flip this through the fixture's brokers_. The service holds the same object, so the
  // change shows on its next call.
  bool fail = false;
};

// Passes the calls on to the real user service, so the caller in these tests is the login carried
// by the context and not a fixed user.
class Users final : public UserProvider {
 public:
  explicit Users(std::shared_ptr<user::Service> s) : users(std::move(s)) {}
  Result<repository::UserEntity> GetUser(const Context& ctx) const override { return users->GetUser(ctx); }
  std::shared_ptr<user::Service> users;
};

// Records what the handler audits. `codes` keeps the calls in order, while `last` holds only the
// arguments of the latest call, so it must be checked before another audited call is made.
class Audit final : public brokers::Auditor {
 public:
  void DoAudit(const Context&, std::string_view code, const std::map<std::string, std::string>& args) override {
    codes.push_back(std::string(code));
    last = args;
  }
  std::vector<std::string> codes;
  std::map<std::string, std::string> last;
};

// Real repositories, user service, template service and handler over the store of StoreTest; only
// the broker registry and the auditor are fakes. Tests call svc_ for the service's own results and
// handler_ where error codes or audits matter.
class TemplatesTest : public repository::testing::StoreTest {
 protected:
  void SetUp() override {
    // Must run first: the repositories built below take db_ from the base fixture.
    StoreTest::SetUp();
    users_ = std::make_shared<user::Service>(repository::UserRepository(db_), log::Logger());
    // The three logins are checked out here because UserID reads their rows later without testing
    // the result. A fatal failure in SetUp keeps the test body from running.
    for (const char* login : {"ann", "bob", "cid"}) ASSERT_TRUE(users_->CheckoutUser(As(login)));
    svc_ = std::make_shared<Service>(repository::TemplateHeaderRepository(db_), repository::TemplateRepository(db_),
                                     repository::UserTemplateRepository(db_), repository::TemplateWrites(db_), brokers_,
                                     std::make_shared<Users>(users_), Variants(), log::Logger());
    handler_ = std::make_shared<Handler>(svc_, audit_, log::Logger());
  }
  // The handler takes a non-const Context reference, so the context must live on somewhere. A
  // deque keeps references to its elements valid while it grows at the end, so one statement may
  // call As several times, as a share with a nested UserID does.
  Context& As(const std::string& login) { return kept_.emplace_back(auth::WithCallContext(ctx_, {.Login = login})); }
  // Dereferences the lookup unchecked, so the login must be one of those checked out in SetUp.
  int64_t UserID(const std::string& login) { return users_->GetUser(As(login))->ID; }
  // Adds a visible template on the KAFKA broker "local" with an empty body, so the stored body is
  // the KAFKA skeleton. On failure it records the error and returns 0 so that the test can go on.
  int64_t Add(const std::string& login, const std::string& name, const std::string& queue = "orders",
              const std::string& parent = "") {
    auto h = svc_->AddTemplate(As(login), "local", queue, "KAFKA", name, parent, false, "");
    // GoogleTest evaluates the streamed message only when the check fails, so error() is not
    // called on a success.
    EXPECT_TRUE(h) << h.error().message();
    return h ? h->id : 0;
  }
  int64_t Rows(const std::string& table) { return Count("SELECT COUNT(*) FROM " + table); }
  static std::string Code(const Error& e) {
    const apierror::APIError* a = apierror::FromError(e);
    return a ? a->code : "<none>";
  }

  std::deque<Context> kept_;
  std::shared_ptr<Brokers> brokers_ = std::make_shared<Brokers>();
  std::shared_ptr<Audit> audit_ = std::make_shared<Audit>();
  std::shared_ptr<user::Service> users_;
  std::shared_ptr<Service> svc_;
  std::shared_ptr<Handler> handler_;
};

TEST_F(TemplatesTest, AddStoresHeaderBodyAndLinkTogether) {
  int64_t id = Add("ann", "hello");
  // The JSON has neither a parent nor an isActive key: an empty parent is left unset, and the
  // active flag is worked out on reading and not stored.
  EXPECT_EQ(Text("SELECT queue FROM template_headers WHERE id = ?", {id}),
            R"({"brokerName":"local","brokerType":"KAFKA","name":"orders","type":"TOPIC"})");
  EXPECT_EQ(Text("SELECT template FROM templates WHERE template_header_id = ?", {id}),
            *DefaultMessageTemplateJSON(*Variants(), "KAFKA"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE template_header_id = ?", {id}), 1);

  // A missing broker type writes nothing at all.
  auto bad = svc_->AddTemplate(As("ann"), "local", "orders", "", "x", "", false, "");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kErrBrokerTypeRequired));
  // The trailing comma makes the body invalid JSON, which is found while the text is being merged,
  // before any write.
  auto bad_body = svc_->AddTemplate(As("ann"), "local", "orders", "KAFKA", "x", "", false, R"({"type":"KAFKA",})");
  ASSERT_FALSE(bad_body);
  // Still only the rows of "hello": neither of the two refused calls left a row in any of the
  // three tables.
  EXPECT_EQ(Rows("template_headers"), 1);
  EXPECT_EQ(Rows("templates"), 1);
  EXPECT_EQ(Rows("user_templates"), 1);

  // A write that fails half-way is rolled back whole.
  Exec("CREATE TRIGGER no_links BEFORE INSERT ON user_templates BEGIN SELECT RAISE(ABORT, 'links refused'); END");
  // SQLite's trigger refuses the link insert alone, so the counts below stay at 1 only if the
  // header and body of "y" are undone along with it.
  auto refused = svc_->AddTemplate(As("ann"), "local", "orders", "KAFKA", "y", "", false, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(Rows("template_headers"), 1);
  EXPECT_EQ(Rows("templates"), 1);
}

TEST_F(TemplatesTest, NamesAreUniquePerQueueAmongWhatTheCallerSees) {
  Add("ann", "Order");
  Add("ann", "order (1)");
  // The full call is used here and not Add, because the name the service settled on is what is
  // checked.
  EXPECT_EQ(svc_->AddTemplate(As("ann"), "local", "orders", "KAFKA", "ORDER", "", false, "")->name, "ORDER (2)");
  EXPECT_EQ(svc_->AddTemplate(As("ann"), "local", "payments", "KAFKA", "ORDER", "", false, "")->name, "ORDER");
  // "other" is not among the enabled brokers and the add still succeeds: the service does not look
  // the broker up when it stores a template.
  EXPECT_EQ(svc_->AddTemplate(As("ann"), "other", "orders", "KAFKA", "ORDER", "", false, "")->name, "ORDER");
  // Another user's own templates do not reserve names for this one.
  EXPECT_EQ(svc_->AddTemplate(As("bob"), "local", "orders", "KAFKA", "Order", "", false, "")->name, "Order");
}

// Four templates on orders, one of them internal, and one on payments. The calls differ only in
// parent, internal flag and broker type, so each count shows the effect of one filter.
TEST_F(TemplatesTest, PerQueueListFiltersByParentOnlyWhenGiven) {
  int64_t a = Add("ann", "a", "orders", "eu");
  int64_t b = Add("ann", "b", "orders", "us");
  int64_t c = Add("ann", "c", "orders");
  Add("ann", "d", "payments");
  ASSERT_TRUE(svc_->AddTemplate(As("ann"), "local", "orders", "KAFKA", "hidden", "", true, ""));
  auto all = svc_->GetTemplateHeaders(As("ann"), "local", "KAFKA", "orders", "", false);
  ASSERT_TRUE(all);
  std::vector<int64_t> ids;
  for (const auto& h : *all) ids.push_back(h.id);
  // Templates added in quick succession may have equal creation times, so the ids are sorted and
  // the check does not rest on the order of the list.
  std::sort(ids.begin(), ids.end());
  // "c" has no parent and is still listed, since an empty filter matches any; "hidden" is left out
  // as internal and "d" by its queue name.
  EXPECT_EQ(ids, (std::vector<int64_t>{a, b, c}));
  auto eu = svc_->GetTemplateHeaders(As("ann"), "local", "KAFKA", "orders", "eu", false);
  ASSERT_EQ(eu->size(), 1u);
  EXPECT_EQ((*eu)[0].id, a);
  // The three from before plus "hidden".
  EXPECT_EQ(svc_->GetTemplateHeaders(As("ann"), "local", "KAFKA", "orders", "", true)->size(), 4u);
  EXPECT_TRUE(svc_->GetTemplateHeaders(As("ann"), "local", "REDIS", "orders", "", true)->empty());
}

TEST_F(TemplatesTest, SearchFoldsCaseInAnyScriptAndMatchesPercentLiterally) {
  int64_t sale = Add("ann", "Sale 50%");
  Add("ann", "Sale 500");
  int64_t order = Add("ann", "Новый Заказ");
  // One hit out of three: "Sale 500" shares the "50" but has no percent sign.
  auto pct = svc_->SearchTemplateHeaders(As("ann"), "50%");
  ASSERT_TRUE(pct);
  ASSERT_EQ(pct->size(), 1u);
  EXPECT_EQ((*pct)[0].id, sale);
  auto cyr = svc_->SearchTemplateHeaders(As("ann"), "заказ");
  ASSERT_EQ(cyr->size(), 1u);
  EXPECT_EQ((*cyr)[0].id, order);
  // The queue is on "local" with type KAFKA, the one enabled broker of the fake.
  EXPECT_EQ((*cyr)[0].queue->isActive, true);
  EXPECT_EQ(svc_->SearchTemplateHeaders(As("ann"), "")->size(), 3u);

  // A failing registry marks every queue inactive.
  brokers_->fail = true;
  // The template is still found while the registry fails; only the flag changes. The upper-case
  // search text also covers folding in the other direction.
  EXPECT_EQ((*svc_->SearchTemplateHeaders(As("ann"), "ЗАКАЗ"))[0].queue->isActive, false);
}

// Covers how the four counters relate to the two lists, first for a user with no links at all and
// then for a mix of own and shared templates.
TEST_F(TemplatesTest, TemplatedQueuesCountQueuesAndOtherAuthors) {
  auto none = svc_->GetAllTemplatedQueues(As("cid"));
  ASSERT_TRUE(none);
  // Both lists may be dereferenced here because the service creates them even when they stay
  // empty.
  EXPECT_EQ(none->active->size() + none->inactive->size(), 0u);
  EXPECT_EQ(*none->count + *none->inactiveCount + *none->publicCount + *none->inactivePublicCount, 0);

  // "a" and "b" are on the same queue and so make one entry, while "c" on the broker "gone" makes
  // the inactive one.
  Add("ann", "a");
  Add("ann", "b");
  ASSERT_TRUE(svc_->AddTemplate(As("ann"), "gone", "q", "REDIS", "c", "", false, ""));
  int64_t bobs = Add("bob", "shared");
  ASSERT_TRUE(
      svc_->ShareTemplate(As("bob"), bobs, {.userDtos = std::vector<api::ShortUserDto>{{.id = UserID("ann")}}}));
  auto q = svc_->GetAllTemplatedQueues(As("ann"));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->active->size(), 1u);
  EXPECT_EQ(q->inactive->size(), 1u);
  // Two distinct queues, local/KAFKA/orders and gone/REDIS/q, for four visible templates; bob's
  // shared one falls on the first queue and adds no third.
  EXPECT_EQ(*q->count, 2);
  EXPECT_EQ(*q->inactiveCount, 1);
  // Only bob's template has another author, and its queue is active, so it counts here and leaves
  // the inactive counter at 0.
  EXPECT_EQ(*q->publicCount, 1);
  EXPECT_EQ(*q->inactivePublicCount, 0);
}

// ann shares with bob: bob sees it, cid does not; only ann may change it.
TEST_F(TemplatesTest, SharedTemplateIsVisibleToTheRecipientOnly) {
  // The list below holds one entry of each kind: a user to link, an entry without an id, which is
  // skipped, and the author, who is skipped as well.
  int64_t id = Add("ann", "shared");
  api::ShareWithUsersDto share{.userDtos = std::vector<api::ShortUserDto>{
                                   {.id = UserID("bob"), .login = "bob"}, {.login = "nobody"}, {.id = UserID("ann")}}};
  auto shared = handler_->ShareTemplate(As("ann"), {.Id = id, .Body = share});
  ASSERT_TRUE(shared) << shared.error().message();
  // The audit takes the logins from the request, so "nobody" appears although no link was made for
  // it; ann's entry has no login and adds nothing.
  EXPECT_EQ(audit_->last.at("recipientLogins"), "bob,nobody");

  auto bob_list = svc_->SearchTemplateHeaders(As("bob"), "");
  ASSERT_EQ(bob_list->size(), 1u);
  // The flag is set because the author is not the caller.
  EXPECT_EQ((*bob_list)[0].isShared, true);
  EXPECT_TRUE(handler_->GetTemplate(As("bob"), {.Id = id}));
  EXPECT_TRUE(svc_->SearchTemplateHeaders(As("cid"), "")->empty());

  auto cid_read = handler_->GetTemplate(As("cid"), {.Id = id});
  ASSERT_FALSE(cid_read);
  // The same code as for an id that does not exist, so cid cannot tell from the answer that the
  // template is there.
  EXPECT_EQ(Code(cid_read.error()), "TEMPLATE_HEADER_NOT_FOUND");
  auto cid_copy = handler_->CopyTemplate(As("cid"), {.Id = id,
                                                     .Params = {.TemplateName = "mine",
                                                                .BrokerName = "local",
                                                                .QueueName = "orders",
                                                                .BrokerType = api::BrokerType("KAFKA")}});
  ASSERT_FALSE(cid_copy);
  EXPECT_EQ(Code(cid_copy.error()), "TEMPLATE_HEADER_NOT_FOUND");
  // Still the original alone: the refused copy wrote no header.
  EXPECT_EQ(Rows("template_headers"), 1);

  // The recipient may copy it, not change or share it.
  auto bob_copy = handler_->CopyTemplate(As("bob"), {.Id = id,
                                                     .Params = {.TemplateName = "mine",
                                                                .BrokerName = "local",
                                                                .QueueName = "payments",
                                                                .BrokerType = api::BrokerType("REDIS")}});
  ASSERT_TRUE(bob_copy) << bob_copy.error().message();
  const int64_t copy_id = std::get<api::CopyTemplate200JSONResponse>(*bob_copy).id;
  // The copy was aimed at a REDIS queue, yet its body is the source's KAFKA text: a body that is
  // not empty is carried over and not rebuilt for the target type.
  EXPECT_EQ(Text("SELECT template FROM templates WHERE template_header_id = ?", {copy_id}),
            *DefaultMessageTemplateJSON(*Variants(), "KAFKA"));
  auto upd = handler_->UpdateTemplate(As("bob"), {.Id = id, .Body = api::TemplateDto{.name = "x"}});
  ASSERT_FALSE(upd);
  // Bob can read this template, so he is told NOT_ALLOWED; the not-found code is for callers who
  // do not see it.
  EXPECT_EQ(Code(upd.error()), "NOT_ALLOWED");
  EXPECT_EQ(Code(handler_->ShareTemplate(As("bob"), {.Id = id, .Body = share}).error()), "NOT_ALLOWED");

  // The recipient's delete removes only the recipient's link.
  ASSERT_TRUE(handler_->DeleteTemplate(As("bob"), {.Id = id}));
  // A delete that only removes a link is audited under the same code as a full one.
  EXPECT_EQ(audit_->codes.back(), "DELETE_TEMPLATE");
  EXPECT_TRUE(handler_->GetTemplate(As("ann"), {.Id = id}));
  EXPECT_FALSE(handler_->GetTemplate(As("bob"), {.Id = id}));
  // The author's delete removes the template with its links.
  ASSERT_TRUE(handler_->DeleteTemplate(As("ann"), {.Id = id}));
  // The copy made by bob has a header, body and link of its own, so it outlives the original, as
  // the last read of this test shows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE template_header_id = ?", {id}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM templates WHERE template_header_id = ?", {id}), 0);
  // The scenario engine's read by id needs no user.
  EXPECT_TRUE(svc_->GetTemplate(ctx_, copy_id));
}

TEST_F(TemplatesTest, UpdateRenamesUniquelyAndReplacesTheBodyAsGiven) {
  int64_t a = Add("ann", "a");
  int64_t b = Add("ann", "b");
  // "A" equals the template's own present name once lowered. It is accepted without a suffix
  // because the template's own id is left out of the reserved names.
  auto same = svc_->UpdateTemplate(As("ann"), a, {.Name = "A"});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same->Name, "A");
  auto taken = svc_->UpdateTemplate(As("ann"), b, {.Name = "a", .Template = R"({"type":"KAFKA","key":"k"})"});
  ASSERT_TRUE(taken);
  // The first template is now called "A", which still takes "a", so the second one gets the
  // suffix.
  EXPECT_EQ(*taken->Name, "a (1)");
  // The given text comes back with its key order and without the skeleton's other keys: an update
  // stores the body as it is, where an add merges it.
  EXPECT_EQ(taken->Template, R"({"type":"KAFKA","key":"k"})");
  auto bad = svc_->UpdateTemplate(As("ann"), b, {.Name = "z", .Template = "{not json"});
  ASSERT_FALSE(bad);
  // The body is checked before anything is written, so the rename to "z" in the same request is
  // dropped with it.
  EXPECT_EQ(Text("SELECT name FROM template_headers WHERE id = ?", {b}), "a (1)");
  EXPECT_TRUE(svc_->UpdateTemplate(As("ann"), 999, {}).error().Is(kErrTemplateNotFound));
}

TEST_F(TemplatesTest, HandlerAnswersValidationAndNotFound) {
  auto field = [](const Error& e) {
    const auto* a = apierror::FromError(e);
    if (a == nullptr) return std::string("<none>");
    auto it = a->details.find("field");
    return it == a->details.end() ? std::string("<none>") : std::get<std::string>(it->second);
  };
  auto no_name = handler_->AddTemplate(As("ann"), {.BrokerName = "local", .QueueName = "orders", .Params = {}});
  EXPECT_EQ(Code(no_name.error()), "VALIDATION_ERROR");
  // Name and type are both empty in this request, and the name is the one reported, so it is
  // checked first.
  EXPECT_EQ(field(no_name.error()), "templateName");
  auto no_type =
      handler_->AddTemplate(As("ann"), {.BrokerName = "local", .QueueName = "orders", .Params = {.TemplateName = "t"}});
  EXPECT_EQ(field(no_type.error()), "brokerType");
  // No template has been stored in this test, so id 1 does not exist; the validation error shows
  // that the inputs are checked before the lookup.
  auto copy_no_type = handler_->CopyTemplate(
      As("ann"), {.Id = 1, .Params = {.TemplateName = "t", .BrokerName = "local", .QueueName = "orders"}});
  EXPECT_EQ(field(copy_no_type.error()), "brokerType");
  auto copy_no_name = handler_->CopyTemplate(As("ann"), {.Id = 1, .Params = {}});
  EXPECT_EQ(Code(copy_no_name.error()), "VALIDATION_ERROR");
  // Id 0 has a code of its own, unlike any other id that is not found.
  EXPECT_EQ(Code(handler_->GetTemplate(As("ann"), {.Id = 0}).error()), "TEMPLATE_NOT_FOUND");
  EXPECT_EQ(Code(handler_->GetTemplate(As("ann"), {.Id = 42}).error()), "TEMPLATE_HEADER_NOT_FOUND");
  // The request carries no body, and that is answered before the unknown id is looked up.
  EXPECT_EQ(Code(handler_->UpdateTemplate(As("ann"), {.Id = 42}).error()), "VALIDATION_ERROR");
  EXPECT_EQ(Code(handler_->DeleteTemplate(As("ann"), {.Id = 42}).error()), "TEMPLATE_HEADER_NOT_FOUND");
  // None of the calls above succeeded, so nothing may have reached the auditor.
  EXPECT_TRUE(audit_->codes.empty());
}

}  // namespace
}  // namespace zevu::core::templates
