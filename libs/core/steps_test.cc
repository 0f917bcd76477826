/*
 * Pins how broker families are filed, looked up and read through StepFamily, with fake families
 * over an in-memory subscription. FedFamily hands out one ChanSub that the test fills before or
 * during a read, while EndsWithItsListen opens its own and ends it from a producer thread. Neither
 * overrides ReadOne, so the reads here run the inherited one on top of the fake's Listen. Separate
 * tests cover the registry with its aliases, WaitMatch on its own, and the parsing of selectors
 * and filters. Many error texts are compared word for word, so rewording one in the library fails
 * a test here.
 */
#include "libs/core/steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/json/record.h"
#include "libs/core/registry.h"

namespace zevu::core::steps_test {
namespace {

using namespace std::chrono_literals;

// A family whose listen is a subscription the test feeds.
class FedFamily final : public StepFamily {
 public:
  explicit FedFamily(BrokerType type) : type_(type) {}
  BrokerType GetBrokerType() const override { return type_; }
  // Send and ReadAll stay unserved on purpose: the contract test below calls Send on this family
  // and expects the inherited refusal.
  bool Serves(StepKind kind) const override { return kind == StepKind::kListen || kind == StepKind::kReadOne; }
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context&, std::string_view selector) const override {
    // Stands for a listen that cannot open. It returns before sub is handed out, so it works even
    // after an earlier read has closed sub.
    if (selector == "refused") return Fail(Error("broker not found: b"));
    ++listens;
    return std::shared_ptr<listen::Subscription>(sub);
  }

  // One subscription for the whole life of the family. A read closes it, so a test that needs an
  // open one builds a new family.
  std::shared_ptr<listen::ChanSub> sub = std::make_shared<listen::ChanSub>();
  mutable int listens = 0;

 private:
  BrokerType type_;
};

TEST(StepRegistryTest, FilesOneFamilyEachAndAnUnfiledOneIsUnsupported) {
  StepRegistry registry;
  auto first = std::make_shared<FedFamily>(BrokerType::kRedis);
  auto second = std::make_shared<FedFamily>(BrokerType::kRedis);
  // Both families claim kRedis, and the later registration replaces the earlier one, as the
  // pointer checks below show. The null registered between them is ignored.
  registry.Register(first);
  registry.Register(nullptr);
  registry.Register(second);
  // A family that serves nothing still counts as filed: Get finds it, and only its calls fail.
  registry.Register(NewUnsupportedSteps(BrokerType::kEtcd));
  ASSERT_TRUE(registry.Get("REDIS"));
  EXPECT_EQ(registry.Get("REDIS")->get(), second.get());
  EXPECT_EQ(registry.Get(BrokerType::kRedis)->get(), second.get());
  ASSERT_TRUE(registry.Get(BrokerType::kEtcd));

  // Keys are matched by exact case, so "redis" misses although "REDIS" is filed. The error repeats
  // the key as it was asked for.
  struct Case {
    std::string_view key;
    std::string_view text;
  } missing[] = {
      {"NATS", "steps on NATS: not supported by this broker family"},
      {"KSQLDB", "steps on KSQLDB: not supported by this broker family"},
      {"redis", "steps on redis: not supported by this broker family"},
  };
  for (const Case& c : missing) {
    auto got = registry.Get(c.key);
    ASSERT_FALSE(got) << c.key;
    EXPECT_EQ(got.error().message(), c.text);
    EXPECT_TRUE(got.error().Is(kErrStepUnsupported));
  }
}

TEST(StepRegistryTest, AnAliasReadsAsTheFamilyItWasFiledFor) {
  StepRegistry registry;
  auto kafka = std::make_shared<FedFamily>(BrokerType::kKafka);
  registry.Register(kafka);
  registry.FileAlias("KSQLDB", BrokerType::kKafka);
  auto got = registry.Get("KSQLDB");
  ASSERT_TRUE(got) << got.error().message();
  // The alias leads to the very object filed for Kafka, not to a second family.
  EXPECT_EQ(got->get(), kafka.get());
  EXPECT_EQ(registry.Canonical("KSQLDB"), "KAFKA");
  EXPECT_EQ(registry.Canonical("KAFKA"), "KAFKA");
  // A key that is neither an alias nor a filed family comes back unchanged, and alias keys are
  // case-sensitive too.
  EXPECT_EQ(registry.Canonical("ksqldb"), "ksqldb");

  // An alias of a family that filed no steps fails in the alias's words; a
  // second alias of the key replaces the first.
  registry.FileAlias("KSQLDB", BrokerType::kRedis);
  // Canonical follows the alias even though no Redis family is filed here, while Get fails and
  // names the alias, not its target.
  EXPECT_EQ(registry.Canonical("KSQLDB"), "REDIS");
  auto none = registry.Get("KSQLDB");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "steps on KSQLDB: not supported by this broker family");
  EXPECT_TRUE(none.error().Is(kErrStepUnsupported));
}

TEST(StepContract, AFamilyAnswersWhatItDoesNotServeBeforeAnythingElse) {
  auto etcd = NewUnsupportedSteps(BrokerType::kEtcd);
  const Context ctx = Context::Background();
  Status sent = etcd->Send(ctx, api::Queue{}, "{}");
  auto heard = etcd->Listen(ctx, "{}");
  auto one = etcd->ReadOne(ctx, "{}", {}, 1s);
  auto all = etcd->ReadAll(ctx, "{}", "");
  // These must be ASSERTs: the lines below call error(), which needs a failed result.
  ASSERT_FALSE(sent);
  ASSERT_FALSE(heard);
  ASSERT_FALSE(one);
  ASSERT_FALSE(all);
  EXPECT_EQ(sent.error().message(), "send on ETCD: not supported by this broker family");
  EXPECT_EQ(heard.error().message(), "listen on ETCD: not supported by this broker family");
  EXPECT_EQ(one.error().message(), "read one on ETCD: not supported by this broker family");
  EXPECT_EQ(all.error().message(), "read all on ETCD: not supported by this broker family");
  for (const Error& e : {sent.error(), heard.error(), one.error(), all.error()}) {
    EXPECT_TRUE(e.Is(kErrStepUnsupported)) << e.message();
  }
  // A family that serves only some calls answers the others the same way.
  FedFamily listens_only(BrokerType::kTarantool);
  // Serves is true only for kListen and kReadOne, so this call is refused with the same wording as
  // a family that serves nothing.
  Status no_send = listens_only.Send(ctx, api::Queue{}, "{}");
  ASSERT_FALSE(no_send);
  EXPECT_EQ(no_send.error().message(), "send on TARANTOOL: not supported by this broker family");
}

// ReadOne over a family's listen: what it takes, what ends it, and that
// the listen is closed on every way out.
TEST(StepContract, ReadOneTakesTheFirstMatchWithinItsBoundAndClosesTheListen) {
  // Looks only at whether the header is present; its value plays no part.
  const MessageMatch tagged = [](const listen::Envelope& e) { return e.Headers.contains("tag"); };
  // Each feed runs before the read starts, so messages, a close or a failure are already waiting
  // in the subscription. Only the case without a match has to sit out its bound of 300ms. An empty
  // match accepts any message, and nullopt sets no bound, which is fine there because the wanted
  // message is already queued.
  struct Case {
    const char* what;
    std::function<void(listen::ChanSub&)> feed;  // before the read
    MessageMatch match;
    std::optional<std::chrono::milliseconds> within;
    std::string body;  // taken, or
    std::string error;
  } cases[] = {
      {"the first message when nothing is asked of it",
       [](listen::ChanSub& s) {
         s.Send("a");
         s.Send("b");
       },
       {}, 5s, "a", ""},
      {"the first one that matches; the others are dropped",
       [](listen::ChanSub& s) {
         s.Send("plain");
         s.Send("wanted", {{"tag", "x"}});
       },
       tagged, std::nullopt, "wanted", ""},
      {"no match within the bound", [](listen::ChanSub& s) { s.Send("plain"); }, tagged, 300ms, "",
       "timeout waiting for a matching message"},
      {"the reading ended", [](listen::ChanSub& s) { s.CloseMsgs(); }, tagged, 5s, "", "subscription closed"},
      {"the reading failed", [](listen::ChanSub& s) { s.Fail(Error("kafka listen: broker down")); }, {}, 5s, "",
       "kafka listen: broker down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because the read of the case before has closed its subscription.
    FedFamily family(BrokerType::kKafka);
    c.feed(*family.sub);
    auto got = family.ReadOne(Context::Background(), "{}", c.match, c.within);
    // Checked ahead of the outcome, so it covers the successful reads as well as the failed ones.
    EXPECT_TRUE(family.sub->closed());
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Body, c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  // The caller's end is its own error, not the bound's.
  FedFamily family(BrokerType::kKafka);
  // Nothing is fed, so the caller's 200ms run out long before the 10s bound. The result must then
  // be kErrDeadlineExceeded and not the timeout error of the bound.
  const Context stopped = Context::Background().WithTimeout(200ms);
  auto got = family.ReadOne(stopped, "{}", {}, 10s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrDeadlineExceeded)) << got.error().message();
  EXPECT_TRUE(family.sub->closed());
  // A listen that cannot open fails the read as it is.
  auto refused = family.ReadOne(Context::Background(), "refused", {}, 10s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "broker not found: b");
}

// The use of the message found comes before the read returns; its failure
// is the read's, and the listen is closed either way.
TEST(StepContract, ReadOneUsesTheMessageItFoundBeforeItReturns) {
  FedFamily family(BrokerType::kNats);
  // Has no "tag" header, so the read drops it. The later check that used holds just "found" proves
  // that dropped messages never reach the use callback.
  family.sub->Send("skipped");
  family.sub->Send("found", {{"tag", "x"}});
  std::vector<std::string> used;
  auto got = family.ReadOne(
      Context::Background(), "{}", [](const listen::Envelope& e) { return e.Headers.contains("tag"); }, 5s,
      [&](const listen::Envelope& e) -> Status {
        used.push_back(e.Body);
        // Checked inside the callback because that is the only moment that shows the order: the
        // message is used first and the listen closed after.
        EXPECT_FALSE(family.sub->closed()) << "used while the listen is open";
        return {};
      });
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(used, std::vector<std::string>{"found"});
  EXPECT_TRUE(family.sub->closed());

  FedFamily refusing(BrokerType::kNats);
  refusing.sub->Send("body");
  // The empty match takes "body" at once, so the failure can only come from the callback, and its
  // text must arrive unwrapped.
  auto failed = refusing.ReadOne(Context::Background(), "{}", {}, 5s,
                                 [](const listen::Envelope&) -> Status { return Fail(Error("bind failed")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "bind failed");
  EXPECT_TRUE(refusing.sub->closed());
}

TEST(StepContract, ABoundSpentWhileTheListenOpenedLooksAtNoMessage) {
  listen::ChanSub sub;
  sub.Send("waiting");
  // WaitMatch takes a point in time where ReadOne takes a duration. This one lies 1ms in the past,
  // so the deadline must be checked before the queue: "waiting" would match but stays pending.
  auto got = WaitMatch(Context::Background(), sub, {}, Context::Clock::now() - 1ms);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrNoMatchInTime));
  EXPECT_EQ(sub.pending(), 1u);
}

TEST(StepContract, AMessageThatArrivesWhileTheReadWaitsIsTaken) {
  FedFamily family(BrokerType::kRedis);
  std::thread later([&] {
    // Gives the read time to start waiting. If the message still arrives first, the test passes
    // all the same, and the 60s bound leaves room for a slow machine.
    std::this_thread::sleep_for(50ms);
    family.sub->Send("late");
  });
  auto got = family.ReadOne(Context::Background(), "{}", {}, 60s);
  // Joined before the ASSERT, which returns from the test on failure; destroying a thread that is
  // still joinable would terminate the process.
  later.join();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Body, "late");
}

// A family whose listen lives as long as the context it was opened under
// and whose producer, at that context's end, ends the subscription (or
// fails it) and only then lets the read look at its one message: the
// producer has seen the end before the read's wait does, the order a busy
// machine may give.
class EndsWithItsListen final : public StepFamily {
 public:
  explicit EndsWithItsListen(std::optional<Error> failure) : failure_(std::move(failure)) {}
  ~EndsWithItsListen() override {
    // The producer uses mu_, cv_ and ended_, so it has to finish before they are destroyed. It
    // sleeps until the listen's context ends, so this join is quick only if ReadOne has ended that
    // context.
    if (producer_.joinable()) producer_.join();
  }
  BrokerType GetBrokerType() const override { return BrokerType::kArtemis; }
  bool Serves(StepKind kind) const override { return kind == StepKind::kListen || kind == StepKind::kReadOne; }
  // Call this once per object: assigning a new thread over a joinable producer_ terminates the
  // process.
  Result<std::shared_ptr<listen::Subscription>> Listen(const Context& ctx, std::string_view) const override {
    auto sub = std::make_shared<listen::ChanSub>();
    // Queued before the producer starts, so the read has a message to hand to its match at once.
    sub->Send("first");
    // The subscription and the context are captured by value, because the thread outlives this
    // call.
    producer_ = std::thread([this, sub, ctx] {
      (void)ctx.SleepFor(std::chrono::hours(1));
      // The subscription must have failed or ended before ended_ is set; otherwise the read could
      // be released while the subscription still looked open.
      if (failure_) sub->Fail(*failure_);
      sub->CloseMsgs();
      std::lock_guard<std::mutex> g(mu_);
      ended_ = true;
      cv_.notify_all();
    });
    return std::shared_ptr<listen::Subscription>(sub);
  }
  // Holds the read on its first message until the producer has ended.
  bool TurnDownOnceEnded(const listen::Envelope&) const {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate also covers a producer that ended before this wait began, whose notification
    // would otherwise be missed.
    cv_.wait(lock, [this] { return ended_; });
    // Turning the message down sends the read on to look for the next one, when both the
    // subscription and its time are already over.
    return false;
  }

 private:
  std::optional<Error> failure_;
  mutable std::thread producer_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable bool ended_ = false;
};

TEST(StepContract, AReadWhoseListenEndsWithItsBoundOrItsCallerEndsWithThatEnd) {
  // Whichever limit runs out first names the error, whatever the subscription reports. With no
  // caller limit and a 1000ms bound it is kErrNoMatchInTime; with a 300ms caller and a 60s bound
  // it is kErrDeadlineExceeded. The "connection reset" failure must not show through in either.
  struct Case {
    const char* what;
    std::chrono::milliseconds caller;  // the caller's own limit (0: none)
    std::chrono::milliseconds within;
    std::optional<Error> failure;  // what the producer reports at the end
    const Sentinel* expected;
  } cases[] = {
      {"the bound ends, the listen ends with it", 0ms, 1000ms, std::nullopt, &kErrNoMatchInTime},
      {"the bound ends, the listen fails with it", 0ms, 1000ms, Error("artemis listen: connection reset"),
       &kErrNoMatchInTime},
      {"the caller ends, the listen ends with it", 300ms, 60s, std::nullopt, &kErrDeadlineExceeded},
      {"the caller ends, the listen fails with it", 300ms, 60s, Error("artemis listen: connection reset"),
       &kErrDeadlineExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndsWithItsListen family(c.failure);
    const Context caller = c.caller > 0ms ? Context::Background().WithTimeout(c.caller) : Context::Background();
    auto got = family.ReadOne(
        caller, "{}", [&](const listen::Envelope& e) { return family.TurnDownOnceEnded(e); }, c.within);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Is(*c.expected)) << got.error().message();
  }
}

// The families read their selectors and filters through these, with the
// interface's reading rules.
TEST(StepContract, SelectorsAndFiltersReadAsTheInterfaceReadsItsRecords) {
  static constexpr json::FieldDesc kNames[] = {
      json::Optional<&StepSelector::broker_name>("brokerName"),
      json::Optional<&StepSelector::topic_name>("topicName"),
  };
  // Keys are matched without regard to case, and "other" is skipped because kNames does not list
  // it.
  auto s = ReadStepSelector(R"({"BROKERNAME":"b","topicName":"t","other":[1]})", kNames, "KafkaSelectorDto");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->broker_name, "b");
  EXPECT_EQ(s->topic_name, "t");
  // A wrong type fails the whole read, and the error joins the record name passed in with the
  // field's key.
  auto wrong = ReadStepSelector(R"({"brokerName":"b","topicName":7})", kNames, "KafkaSelectorDto");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("KafkaSelectorDto.topicName"), std::string::npos)
      << wrong.error().message();

  static constexpr json::FieldDesc kBounds[] = {
      json::Optional<&StepFilter::from_size>("fromSize"),
      json::Optional<&StepFilter::from_date>("fromDate"),
      json::Optional<&StepFilter::partitions>("partitions"),
  };
  auto none = ReadStepFilter("", kBounds, "rabbitFilter");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->from_size);
  // "toSize" holds text where a number belongs, yet the read succeeds because kBounds does not
  // name that key. The partitions keep the order given, 2 before 0.
  auto f = ReadStepFilter(R"({"fromSize":10,"fromDate":"2024-05-01T10:00:00Z","partitions":[2,0],"toSize":"x"})",
                          kBounds, "rabbitFilter");
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->from_size, 10);
  ASSERT_TRUE(f->from_date);
  EXPECT_EQ(f->from_date->seconds, 1714557600);
  EXPECT_EQ(f->partitions, (std::vector<int64_t>{2, 0}));
  EXPECT_FALSE(f->to_size) << "a key the family does not read is not looked at";
  // A number written as a string is refused, not converted.
  auto bad = ReadStepFilter(R"({"fromSize":"10"})", kBounds, "rabbitFilter");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("rabbitFilter.fromSize"), std::string::npos) << bad.error().message();

  // SelectorText is stricter on keys than ReadStepSelector: "TOPICNAME" counts as absent here.
  // Surrounding spaces are kept, and a number, a null and an absent key all give the same
  // "required" error.
  struct Case {
    std::string_view raw;
    std::string text;  // the text, or the error
    bool ok;
  } texts[] = {
      {R"({"topicName":"t1"})", "t1", true},
      {R"({"topicName":" t1 "})", " t1 ", true},
      {R"({"topicName":""})", "topicName required", false},
      {R"({"topicName":7})", "topicName required", false},
      {R"({"topicName":null})", "topicName required", false},
      {R"({"TOPICNAME":"t1"})", "topicName required", false},
      {R"({})", "topicName required", false},
  };
  for (const Case& c : texts) {
    auto got = SelectorText(c.raw, "topicName");
    ASSERT_EQ(got.has_value(), c.ok) << c.raw;
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.text) << c.raw;
  }
  EXPECT_FALSE(SelectorText("[1]", "topicName"));
}

}  // namespace
}  // namespace zevu::core::steps_test
