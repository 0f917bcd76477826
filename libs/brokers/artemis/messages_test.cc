// The Artemis family's messages: the row and text forms in tables, and the
// message service against our fake Jolokia agent (tests/fakes), whose
// queues hold messages as the broker's management operations keep them:
// sends with their arguments and the broker's credential check, repeated
// sends and their notice, browsing past the broker's browse page size,
// fallbacks, filters, and a listen on deep queues and skewed clocks.
#include "libs/brokers/artemis/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "libs/brokers/artemis/errors.h"
#include "libs/brokers/artemis/service.h"
#include "libs/brokers/artemis/steps.h"
#include "libs/core/params/parameters.h"
#include "libs/core/steps.h"
#include "tests/fakes/jolokia.h"

namespace zevu::artemis::messages_test {
namespace {

using Json = nlohmann::json;

// Resolves "user" to alice, "n" to the number of the call and any other
// name to "?"; "bad" cannot be resolved.
struct FakeParameters final : core::params::MessageParameters {
  mutable std::atomic<int> calls{0};
  Result<core::params::Values> Resolve(const Context&, const std::vector<api::Param>& params) const override {
    const int call = ++calls;
    core::params::Values out;
    for (const auto& p : params) {
      if (!p.key) continue;
      if (*p.key == "bad") {
        return Fail(Error("parameter \"bad\": cannot be made", Error(core::params::kErrUnresolvedParameter)));
      }
      out[*p.key] = *p.key == "user" ? "alice" : *p.key == "n" ? std::to_string(call) : "?";
    }
    return out;
  }
};

AttributeMap RowOf(std::string_view json) {
  auto v = ParseValue(json);
  EXPECT_TRUE(v) << json;
  AttributeMap out;
  if (v && v->AsObject() != nullptr) {
    for (const auto& [k, x] : *v->AsObject()) out[k] = x;
  }
  return out;
}

// ---- forms ----

TEST(ArtemisMessageRows, FieldsFromTheirKeys) {
  struct Case {
    std::string row;
    int64_t id;
    std::optional<std::string> body;
    int64_t size;
    bool durable;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {R"({"messageID": 7, "id": 42})", 7, std::nullopt, 0, false, {}},
      {R"({"id": 42})", 42, std::nullopt, 0, false, {}},
      {R"({"MESSAGEID": 9})", 9, std::nullopt, 0, false, {}},
      {R"({"messageID": "12"})", 12, std::nullopt, 0, false, {}},
      {R"({"text": "from text"})", 0, "from text", 9, false, {}},
      {R"({"body": null, "text": "t2"})", 0, "t2", 2, false, {}},
      {R"({"body": "b", "text": "t"})", 0, "b", 1, false, {}},
      {R"({"message": 5})", 0, "5", 1, false, {}},
      // Two characters, one of them two bytes long in UTF-8.
      {R"({"text": "é!"})", 0, "é!", 3, false, {}},
      {R"({"text": "x", "persistentSize": 300})", 0, "x", 300, false, {}},
      {R"({"size": 5, "persistentSize": 300})", 0, std::nullopt, 5, false, {}},
      {R"({"durable": "TRUE"})", 0, std::nullopt, 0, true, {}},
      {R"({"durable": "1"})", 0, std::nullopt, 0, true, {}},
      {R"({"durable": "yes"})", 0, std::nullopt, 0, false, {}},
      {R"({"durable": true})", 0, std::nullopt, 0, true, {}},
      // String properties come after int properties; null is an empty text.
      {R"({"IntProperties": {"a": 5, "n": 1}, "StringProperties": {"a": "x", "z": null},
           "BooleanProperties": {"ok": true}, "LongProperties": {"t": 1700000000000}})",
       0,
       std::nullopt,
       0,
       false,
       {{"a", "x"}, {"n", "1"}, {"z", ""}, {"ok", "true"}, {"t", "1700000000000"}}},
  };
  for (const auto& c : cases) {
    api::ArtemisMessageDto d = ConvertMessageRow(RowOf(c.row));
    EXPECT_EQ(d.id, c.id) << c.row;
    EXPECT_EQ(d.body, c.body) << c.row;
    EXPECT_EQ(d.size, c.size) << c.row;
    EXPECT_EQ(d.durable, c.durable) << c.row;
    EXPECT_EQ(d.headers, c.headers) << c.row;
  }
  // Times from milliseconds; none for 0 or less; empty texts are absent.
  api::ArtemisMessageDto d = ConvertMessageRow(
      RowOf(R"({"timestamp": 1700000000123, "expiration": 0, "address": "", "userID": "ID:u", "priority": 9})"));
  ASSERT_TRUE(d.timestamp);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(d.timestamp->ToSys().time_since_epoch()).count(),
            1700000000123);
  EXPECT_FALSE(d.expiration);
  EXPECT_FALSE(d.address);
  EXPECT_EQ(d.userId, "ID:u");
  EXPECT_EQ(d.priority, 9);
}

TEST(ArtemisMessageRows, PayloadForms) {
  struct Case {
    Value payload;
    size_t rows;
    std::string error;  // a part of the failure; empty: none
  } cases[] = {
      {Value(), 0, ""},
      {Value(""), 0, ""},
      {Value(Value::Array{}), 0, ""},
      {Value(R"([{"messageID": 1}, {"messageID": 2}])"), 2, ""},
      {Value(Value::Array{Value::MakeObject({{"messageID", Value(int64_t{1})}})}), 1, ""},
      {Value(Value::Array{Value(int64_t{1})}), 0, "unexpected message row type"},
      {Value(int64_t{3}), 0, "unexpected messages payload type"},
      {Value("[{"), 0, "json"},
      {Value(R"({"messageID": 1})"), 0, "cannot unmarshal"},
  };
  for (const auto& c : cases) {
    auto rows = NormalizeMessageRows(c.payload);
    if (c.error.empty()) {
      ASSERT_TRUE(rows) << Encode(c.payload) << ": " << rows.error().message();
      EXPECT_EQ(rows->size(), c.rows) << Encode(c.payload);
    } else {
      ASSERT_FALSE(rows) << Encode(c.payload);
      EXPECT_NE(rows.error().message().find(c.error), std::string::npos) << rows.error().message();
    }
  }
}

TEST(ArtemisMessageText, PlaceholdersAndSizes) {
  const std::map<std::string, std::string> user{{"user", "alice"}};
  EXPECT_EQ(ReplaceMessagePlaceholders("hi {{user}} and ${user}", user), "hi alice and alice");
  EXPECT_EQ(ReplaceMessagePlaceholders("{{other}} ${other}", user), "{{other}} ${other}");
  EXPECT_EQ(ReplaceMessagePlaceholders("{{user}}", {}), "{{user}}");
  EXPECT_EQ(ReplaceMessagePlaceholders("{{a}}", {{"a", "{{a}}"}}), "{{a}}");  // no endless replacing

  struct Case {
    std::string text;
    std::optional<int64_t> want;
    bool ok;
  } sizes[] = {{"", std::nullopt, true}, {"3", 3, true},  {"-2", -2, true},          {"+4", 4, true},
               {"3x", std::nullopt, false}, {"x", std::nullopt, false}, {"-", std::nullopt, false},
               {" 3", std::nullopt, false}, {"99999999999999999999", std::nullopt, false}};
  for (const auto& c : sizes) {
    auto r = ParseSizeQuery(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

// ---- against the fake agent ----

struct Notice {
  std::string broker, path;
  int64_t count = 0;
  std::optional<std::string> error;
};

// The service over one fake broker "b1" with a queue orders/q1, and a
// running repeat runner whose notices are kept.
class ArtemisMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_.Name = "b1";
    broker_.Url = fake_.BrokerUrl();
    broker_.Username = fake_.user;
    broker_.Password = fake_.password;
    brokers_->UpdateBrokers({broker_});
    fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
    runner_ = std::make_shared<repeat::Runner>(
        [this](const Context&, std::string_view broker, std::string_view path, int64_t count,
               const std::optional<Error>& err) {
          std::lock_guard lock(mu_);
          notices_.push_back({std::string(broker), std::string(path), count,
                              err ? std::optional(err->message()) : std::nullopt});
        },
        log::Logger());
    run_ = std::thread([this] { runner_->Run(run_ctx_); });
    while (!runner_->Running()) std::this_thread::yield();
    service_ = std::make_shared<MessageService>(MessageService::Deps{
        .brokers = brokers_, .tasks = runner_, .params = params_, .poll_interval = std::chrono::milliseconds(100)});
  }
  void TearDown() override {
    run_ctx_.Cancel();
    run_.join();
  }

  // Every request the agent got, batches unfolded.
  std::vector<Json> Requests() {
    std::vector<Json> out;
    for (const auto& e : Json::parse(fake_.Log())) {
      const Json& b = e["body"];
      if (b.is_array()) {
        for (const auto& r : b) out.push_back(r);
      } else if (b.is_object()) {
        out.push_back(b);
      }
    }
    return out;
  }
  std::vector<Json> Sends() {
    std::vector<Json> out;
    for (auto& r : Requests()) {
      if (r.value("operation", "").starts_with("sendMessage")) out.push_back(r);
    }
    return out;
  }
  std::vector<api::ArtemisMessageDto> All(const ReadQuery& q = {}) {
    auto r = service_->ReadAllMessages(ctx_, "b1", "orders", "q1", q);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<api::ArtemisMessageDto>{};
  }
  std::vector<int64_t> Seed(std::string_view json) {
    std::vector<int64_t> out;
    const Json answer = Json::parse(fake_.AddMessages(json));
    for (const auto& id : answer["ids"]) out.push_back(id);
    return out;
  }
  std::vector<Notice> Notices() {
    std::lock_guard lock(mu_);
    return notices_;
  }
  bool WaitForNotice() {
    for (int i = 0; i < 3000 && Notices().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !Notices().empty();
  }
  // The next message of `sub`, waiting at most a minute.
  listen::Envelope Next(listen::Subscription& sub) {
    auto m = sub.Next(Context::Background().WithTimeout(std::chrono::seconds(60)));
    EXPECT_TRUE(m) << m.error().message();
    EXPECT_TRUE(m && *m) << "the subscription ended";
    return m && *m ? **m : listen::Envelope{};
  }
  // Waits until the listen polled `n` more times (each poll reads the
  // queue's MessagesAdded).
  void WaitPolls(int n) {
    auto count = [this] {
      int polls = 0;
      for (auto& r : Requests()) polls += r.value("attribute", "") == "MessagesAdded" ? 1 : 0;
      return polls;
    };
    const int start = count();
    for (int i = 0; i < 3000 && count() < start + n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(count(), start + n);
  }
  Status Send(const api::ArtemisMessage& m, const std::string& queue = "q1") {
    return service_->SendMessage(ctx_, "b1", "orders", queue, m);
  }

  fakes::JolokiaFake fake_ = fakes::StartJolokiaFake();
  std::shared_ptr<BrokerService> brokers_ =
      std::make_shared<BrokerService>(NewArtemisBrokerStorage(), log::Logger());
  ArtemisBroker broker_;
  std::shared_ptr<FakeParameters> params_ = std::make_shared<FakeParameters>();
  std::shared_ptr<repeat::Runner> runner_;
  std::shared_ptr<MessageService> service_;
  Context ctx_ = Context::Background();
  Context run_ctx_ = Context::Background().WithCancel();
  std::thread run_;
  std::mutex mu_;
  std::vector<Notice> notices_;
};

TEST_F(ArtemisMessages, SendCarriesTheDefaultsAndTheBrokerStoresATextMessage) {
  ASSERT_TRUE(Send({.type = api::BrokerType(api::BrokerType::kArtemis)}));
  auto sends = Sends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["operation"], std::string(kSendOperation));
  EXPECT_EQ(sends[0]["arguments"],
            Json::parse(R"([{}, 3, "", false, ")" + fake_.user + R"(", ")" + fake_.password + R"(", true])"));

  ASSERT_TRUE(Send({.body = "hello",
                    .createMessageId = false,
                    .durable = true,
                    .headers = std::map<std::string, std::string>{{"k", "v"}},
                    .type = api::BrokerType(api::BrokerType::kArtemis)}));
  auto all = All({.order = "OLDEST_FIRST"});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].body);
  EXPECT_TRUE(all[0].userId && all[0].userId->starts_with("ID:"));
  EXPECT_EQ(all[0].durable, false);
  EXPECT_EQ(all[1].body, "hello");
  EXPECT_FALSE(all[1].userId);  // no id asked for
  EXPECT_EQ(all[1].durable, true);
  EXPECT_EQ(all[1].headers, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(all[1].address, "orders");
  EXPECT_GT(*all[1].id, *all[0].id);
  EXPECT_TRUE(all[1].timestamp);
  auto state = Json::parse(fake_.State());
  for (const auto& q : state["queues"]) {
    if (q["Name"] == "q1") {
      EXPECT_EQ(q["MessageCount"], 2);
      EXPECT_EQ(q["MessagesAdded"], 2);
    }
  }
}

TEST_F(ArtemisMessages, ThePasswordTravelsOnlyWhenTheBrokerChecksIt) {
  struct Case {
    bool security;
    std::string password_argument;
  } cases[] = {{true, fake_.password}, {false, ""}};
  for (const auto& c : cases) {
    fake_.SetState(std::string(R"({"broker": {"SecurityEnabled": )") + (c.security ? "true" : "false") + "}}");
    fake_.ClearLog();
    ASSERT_TRUE(Send({.body = "x", .type = api::BrokerType(api::BrokerType::kArtemis)}));
    auto sends = Sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["arguments"][4], fake_.user);
    EXPECT_EQ(sends[0]["arguments"][5], c.password_argument) << "security " << c.security;
    // The queue lookup and the security flag were one exchange.
    EXPECT_EQ(Json::parse(fake_.Log()).size(), 2u);
    if (!c.security) {
      for (const auto& r : Requests()) EXPECT_EQ(r.dump().find(fake_.password), std::string::npos) << r.dump();
    }
  }
}

TEST_F(ArtemisMessages, ParametersFillTheBodyAndHeaderValues) {
  api::ArtemisMessage m{.body = "hi {{user}} and ${user}, {{other}}",
                        .headers = std::map<std::string, std::string>{{"who", "${user}"}, {"{{user}}", "kept"}},
                        .params = std::vector<api::Param>{api::Param{.key = "user"}},
                        .type = api::BrokerType(api::BrokerType::kArtemis)};
  ASSERT_TRUE(Send(m));
  auto all = All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].body, "hi alice and alice, {{other}}");
  EXPECT_EQ(all[0].headers, (std::map<std::string, std::string>{{"who", "alice"}, {"{{user}}", "kept"}}));
}

TEST_F(ArtemisMessages, EveryCopyResolvesItsParametersAndAnUnresolvableOneSendsNothing) {
  api::ArtemisMessage m{.body = "copy {{n}}",
                        .headers = std::map<std::string, std::string>{{"n", "{{n}}"}},
                        .interval = "PT0S",
                        .iteration = 3,
                        .params = std::vector<api::Param>{api::Param{.key = "n"}},
                        .type = api::BrokerType(api::BrokerType::kArtemis)};
  ASSERT_TRUE(Send(m));
  ASSERT_TRUE(WaitForNotice());
  auto all = All({.order = "OLDEST_FIRST"});
  ASSERT_EQ(all.size(), 3u);
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].body, "copy " + std::to_string(i + 1));
    EXPECT_EQ(all[i].headers->at("n"), std::to_string(i + 1));
  }

  fake_.ClearLog();
  m.params->push_back(api::Param{.key = "bad"});
  Status refused = Send(m);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(core::params::kErrUnresolvedParameter)) << refused.error().message();
  EXPECT_TRUE(Requests().empty()) << "nothing reached the agent, not even the queue's lookup";
  EXPECT_EQ(All().size(), 3u);
}

TEST_F(ArtemisMessages, RepeatedSendsAreBoundedAndEndWithOneNotice) {
  api::ArtemisMessage m{.body = "r", .interval = "PT1S", .iteration = 3,
                        .type = api::BrokerType(api::BrokerType::kArtemis)};
  ASSERT_TRUE(Send(m));
  EXPECT_LT(All().size(), 3u) << "the call returns after the first copy";
  ASSERT_TRUE(WaitForNotice());
  auto n = Notices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].broker, "b1");
  EXPECT_EQ(n[0].path, "orders/q1");
  EXPECT_EQ(n[0].count, 3);
  EXPECT_FALSE(n[0].error);
  EXPECT_EQ(All().size(), 3u);

  // Beyond the bound nothing is sent at all.
  fake_.ClearLog();
  auto big = Send({.body = "r", .iteration = repeat::kMaxIterations + 1,
                   .type = api::BrokerType(api::BrokerType::kArtemis)});
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(repeat::kErrTooManyIterations));
  EXPECT_TRUE(Sends().empty());
  // A calendar interval does not fail the send: the copies follow without
  // a pause.
  {
    std::lock_guard lock(mu_);
    notices_.clear();
  }
  ASSERT_TRUE(Send({.body = "m", .interval = "P1M", .iteration = 2,
                    .type = api::BrokerType(api::BrokerType::kArtemis)}));
  ASSERT_TRUE(WaitForNotice());
  EXPECT_FALSE(Notices()[0].error);
  EXPECT_EQ(All().size(), 5u);
}

TEST_F(ArtemisMessages, AFailedCopyEndsTheRepeatsWithTheFailureNotice) {
  fake_.Faults(R"([{"match": {"type": "exec", "operation": ")" + std::string(kSendOperation) +
               R"("}, "skip": 2, "times": 1, "status": 500, "error_type": "java.lang.IllegalStateException",
                   "error": "java.lang.IllegalStateException : AMQ119000: disk full"}])");
  ASSERT_TRUE(Send({.body = "r", .iteration = 5, .type = api::BrokerType(api::BrokerType::kArtemis)}));
  ASSERT_TRUE(WaitForNotice());
  auto n = Notices();
  EXPECT_EQ(n[0].count, 5);
  ASSERT_TRUE(n[0].error);
  EXPECT_NE(n[0].error->find("disk full"), std::string::npos) << *n[0].error;
  EXPECT_EQ(All().size(), 2u);  // the request's copy and the first repeat
}

TEST_F(ArtemisMessages, RepeatsStopWhenTheBrokerLeaves) {
  ASSERT_TRUE(Send({.body = "r", .interval = "PT1S", .iteration = 1000,
                    .type = api::BrokerType(api::BrokerType::kArtemis)}));
  brokers_->UpdateBrokers({});
  ASSERT_TRUE(WaitForNotice());
  auto n = Notices();
  ASSERT_TRUE(n[0].error);
  EXPECT_NE(n[0].error->find("b1 is no longer registered"), std::string::npos) << *n[0].error;
  brokers_->UpdateBrokers({broker_});
  EXPECT_LT(All().size(), 1000u);
}

TEST_F(ArtemisMessages, BrowsingReachesPastTheBrokersBrowsePage) {
  auto ids = Seed(R"({"address": "orders", "queue": "q1", "count": 7000, "body": "m{n}"})");
  // The broker's plain browse() stops at 200 messages; the reads do not.
  auto at4000 = service_->GetMessage(ctx_, "b1", "orders", "q1", ids[3999]);
  ASSERT_TRUE(at4000) << at4000.error().message();
  ASSERT_TRUE(*at4000);
  EXPECT_EQ((*at4000)->body, "m4000");
  // Only the first 5000 rows are looked at.
  auto at6000 = service_->GetMessage(ctx_, "b1", "orders", "q1", ids[5999]);
  ASSERT_TRUE(at6000);
  EXPECT_FALSE(*at6000);
  EXPECT_EQ(All().size(), 5000u);
  auto ten = All({.limit = 10, .order = "OLDEST_FIRST"});
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten[0].body, "m1");
  // An empty address finds the queue by its name alone.
  auto any = service_->GetMessage(ctx_, "b1", "", "q1", ids[0]);
  ASSERT_TRUE(any && *any);
}

TEST_F(ArtemisMessages, BrowsingFallsBackOnBrokersWithoutThePagedBrowse) {
  Seed(R"({"address": "orders", "queue": "q1", "count": 300, "body": "m{n}"})");
  auto refuse = [&](std::string_view operation) {
    fake_.Faults(R"([{"match": {"type": "exec", "operation": ")" + std::string(operation) +
                 R"("}, "status": 404, "error_type": "java.lang.IllegalArgumentException",
                     "error": "java.lang.IllegalArgumentException : No operation found"}])");
  };
  refuse("browse(int,int)");
  EXPECT_EQ(All().size(), 200u);  // browse(): the broker's browse page
  refuse("browse()");
  auto listed = All({.order = "OLDEST_FIRST"});
  ASSERT_EQ(listed.size(), 200u);  // listMessagesAsJSON: the flat form has no body
  EXPECT_FALSE(listed[0].body);
  refuse("listMessagesAsJSON");
  auto failed = service_->ReadAllMessages(ctx_, "b1", "orders", "q1", {});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("No operation found"), std::string::npos);
  // An unknown queue or broker is named as such.
  fake_.ClearFaults();
  auto no_queue = service_->ReadAllMessages(ctx_, "b1", "orders", "nope", {});
  ASSERT_FALSE(no_queue);
  EXPECT_TRUE(no_queue.error().Is(kErrQueueMBeanNotFound));
  auto no_broker = service_->ReadAllMessages(ctx_, "nope", "orders", "q1", {});
  ASSERT_FALSE(no_broker);
  EXPECT_NE(no_broker.error().message().find("artemis broker not found: nope"), std::string::npos);
}

TEST_F(ArtemisMessages, FiltersAndOrder) {
  // Timestamps 1000 s apart; sizes from the broker's persistent size.
  for (int i = 1; i <= 4; ++i) {
    Seed(R"({"address": "orders", "queue": "q1", "body": "body )" + std::to_string(i) +
         R"(", "headers": {"kind": ")" + (i % 2 ? std::string("odd") : std::string("even")) +
         R"("}, "durable": )" + (i > 2 ? "true" : "false") + R"(, "timestamp": )" +
         std::to_string(1700000000000 + i * 1000000) + "}");
  }
  auto bodies = [](const std::vector<api::ArtemisMessageDto>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.body.value_or(""));
    return out;
  };
  auto at = [](int64_t ms) {
    return api::Timestamp::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::milliseconds(ms)));
  };
  const int64_t size = *All()[0].size;
  struct Case {
    ReadQuery q;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"body 4", "body 3", "body 2", "body 1"}},
      {{.order = "OLDEST_FIRST"}, {"body 1", "body 2", "body 3", "body 4"}},
      {{.order = "oldest_first"}, {"body 4", "body 3", "body 2", "body 1"}},
      {{.search = "even"}, {"body 4", "body 2"}},
      {{.search = "   "}, {"body 4", "body 3", "body 2", "body 1"}},
      {{.search = "orders", .order = "OLDEST_FIRST"}, {"body 1", "body 2", "body 3", "body 4"}},
      {{.from = at(1700000000000 + 2000000), .to = at(1700000000000 + 3000000)}, {"body 3", "body 2"}},
      {{.durable = true}, {"body 4", "body 3"}},
      {{.durable = false}, {"body 2", "body 1"}},
      // The even ones carry a longer header: both bounds hold them only.
      {{.min_size = size, .max_size = size}, {"body 4", "body 2"}},
      {{.max_size = size - 1}, {"body 3", "body 1"}},
      {{.min_size = size + 1}, {}},
      {{.limit = 2}, {"body 2", "body 1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bodies(All(c.q)), c.want) << c.want.size();
}

TEST_F(ArtemisMessages, ListenOnADeepQueuePassesOnlyNewMessagesNewestFirst) {
  Seed(R"({"address": "orders", "queue": "q1", "count": 6000, "body": "old {n}"})");
  auto sub = service_->Listen(ctx_, "b1", "orders", "q1");
  ASSERT_TRUE(sub) << sub.error().message();
  WaitPolls(2);
  // Two messages between two polls: both come, newest first, each once.
  auto ids = Seed(R"({"address": "orders", "queue": "q1", "count": 2, "body": "new {n}",
                      "headers": {"h": "v"}})");
  listen::Envelope first = Next(**sub);
  listen::Envelope second = Next(**sub);
  EXPECT_EQ(first.Body, "new 2");
  EXPECT_EQ(second.Body, "new 1");
  EXPECT_EQ(first.Headers.at("h"), "v");
  ASSERT_TRUE(Send({.body = "sent", .type = api::BrokerType(api::BrokerType::kArtemis)}));
  EXPECT_EQ(Next(**sub).Body, "sent");
  // Two more polls: the one after the find has ended before the log is
  // cleared.
  WaitPolls(2);
  fake_.ClearLog();
  WaitPolls(3);
  auto* chan = dynamic_cast<listen::ChanSub*>(sub->get());
  ASSERT_NE(chan, nullptr);
  EXPECT_EQ(chan->pending(), 0u) << "a message came twice";
  // Idle polls read the counters only; reads reach the queue's tail, never
  // its head.
  for (const auto& r : Requests()) {
    if (r.value("operation", "") == "browse(int,int)") ADD_FAILURE() << "an idle poll browsed: " << r.dump();
  }
  ASSERT_TRUE(Send({.body = "tail", .type = api::BrokerType(api::BrokerType::kArtemis)}));
  EXPECT_EQ(Next(**sub).Body, "tail");
  for (const auto& r : Requests()) {
    if (r.value("operation", "") == "browse(int,int)") {
      EXPECT_GE(r["arguments"][0].get<int>(), 30) << r.dump();
    }
  }
  EXPECT_TRUE((*sub)->Close());
}

TEST_F(ArtemisMessages, ListenDoesNotDependOnTheBrokersClock) {
  struct Case {
    int64_t offset_ms;  // the broker's clock against the backend's
  } cases[] = {{-3600000}, {3600000}};
  for (const auto& c : cases) {
    fake_.SetState(R"({"settings": {"clockOffsetMs": )" + std::to_string(c.offset_ms) + "}}");
    // Stamped by the broker's clock before the listen: an hour ahead of
    // the backend, these look new by the backend's clock.
    Seed(R"({"address": "orders", "queue": "q1", "count": 3, "body": "before"})");
    auto sub = service_->Listen(ctx_, "b1", "orders", "q1");
    ASSERT_TRUE(sub) << sub.error().message();
    // Stamped an hour behind: these look old by the backend's clock.
    ASSERT_TRUE(Send({.body = "after", .type = api::BrokerType(api::BrokerType::kArtemis)}));
    EXPECT_EQ(Next(**sub).Body, "after") << c.offset_ms;
    EXPECT_TRUE((*sub)->Close());
  }
}

TEST_F(ArtemisMessages, ListenWaitsForItsReaderAndMissesNothing) {
  auto sub = service_->Listen(ctx_, "b1", "orders", "q1");
  ASSERT_TRUE(sub) << sub.error().message();
  Seed(R"({"address": "orders", "queue": "q1", "count": 70, "body": "m{n}"})");
  auto* chan = dynamic_cast<listen::ChanSub*>(sub->get());
  ASSERT_NE(chan, nullptr);
  for (int i = 0; i < 3000 && chan->pending() < listen::ChanSub::kMessageRoom; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(chan->pending(), listen::ChanSub::kMessageRoom);
  std::set<std::string> bodies;
  for (int i = 0; i < 70; ++i) bodies.insert(Next(**sub).Body);
  EXPECT_EQ(bodies.size(), 70u);
  EXPECT_TRUE((*sub)->Close());
  auto end = (*sub)->Next(Context::Background().WithTimeout(std::chrono::seconds(60)));
  ASSERT_TRUE(end) << "closing reports no error";
}

TEST_F(ArtemisMessages, ListenFailuresEndTheSubscription) {
  auto bad = service_->Listen(ctx_, "b1", "orders", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "artemis listen: addressName and queueName required");
  EXPECT_EQ(runner_->Active(), 0u);

  // An unknown broker: the listen answers, its subscription carries why it ended.
  auto unknown = service_->Listen(ctx_, "nope", "orders", "q1");
  ASSERT_TRUE(unknown);
  auto err = (*unknown)->Next(Context::Background().WithTimeout(std::chrono::seconds(60)));
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "artemis listen: artemis broker not found: nope");

  // The queue goes away while listening.
  auto sub = service_->Listen(ctx_, "b1", "orders", "q1");
  ASSERT_TRUE(sub);
  WaitPolls(1);
  ASSERT_TRUE(fake_.Post(R"J({"type": "exec", "mbean": "org.apache.activemq.artemis:broker=\"0.0.0.0\"",
                             "operation": "destroyQueue(java.lang.String,boolean)", "arguments": ["q1", true]})J")
                  .find("\"status\": 200") != std::string::npos);
  auto lost = (*sub)->Next(Context::Background().WithTimeout(std::chrono::seconds(60)));
  ASSERT_FALSE(lost);
  // Gone at the lookup, or between the lookup and the read.
  EXPECT_TRUE(lost.error().message().starts_with("artemis listen: ")) << lost.error().message();
  EXPECT_NE(lost.error().message().find("q1"), std::string::npos) << lost.error().message();

  // The caller's end ends the listen without an error.
  fake_.SetState(R"({"queues": [{"Address": "orders", "Name": "q1"}]})");
  Context caller = Context::Background().WithCancel();
  auto quiet = service_->Listen(caller, "b1", "orders", "q1");
  ASSERT_TRUE(quiet);
  caller.Cancel();
  auto ended = (*quiet)->Next(Context::Background().WithTimeout(std::chrono::seconds(60)));
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_FALSE(*ended);
}

// A step's read of one opens its listen under the read's bound, so the
// listen's task ends at that bound too. When the task has ended before the
// read looks again (a busy machine's order, made certain here: the read is
// held on a message it turns down until the task is gone), the read still
// ends with its time-out, not with the subscription's end.
TEST_F(ArtemisMessages, AReadOneWhoseListenEndsWithItsBoundEndsWithTheTimeOut) {
  Steps steps(service_);
  std::atomic<bool> looked = false;
  const core::MessageMatch held = [&](const listen::Envelope&) {
    looked = true;
    EXPECT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(std::chrono::seconds(60))))
        << "the listen's task outlived the read's bound";
    return false;
  };
  // A read whose bound passed before a message reached it ends the same
  // way, without the order under test: read again until one was held.
  for (int attempt = 0; attempt < 20 && !looked; ++attempt) {
    Result<listen::Envelope> got = Fail(Error("not read"));
    std::atomic<bool> done = false;
    std::thread reader([&] {
      got = steps.ReadOne(ctx_, R"({"brokerName":"b1","addressName":"orders","queueName":"q1"})", held,
                          std::chrono::milliseconds(3000));
      done = true;
    });
    // Only what arrives after the listen opened is handed over.
    while (!looked && !done) {
      Seed(R"({"address": "orders", "queue": "q1", "count": 1, "body": "passed by"})");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(core::kErrNoMatchInTime)) << got.error().message();
  }
  EXPECT_TRUE(looked) << "no read was handed a message within its bound";
}

}  // namespace
}  // namespace zevu::artemis::messages_test
