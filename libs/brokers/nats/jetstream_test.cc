// The parts of the family that need no server: the JetStream JSON of
// stream and consumer configurations in both directions, the delivery
// metadata, headers, subjects, placeholders and pages.
#include "libs/brokers/nats/jetstream.h"

#include <gtest/gtest.h>

#include "libs/brokers/nats/consumers.h"
#include "libs/brokers/nats/messages.h"
#include "libs/common/json/codec.h"

namespace zevu::nats {
namespace {

// A body that does not decode is recorded as a failure without stopping the test, so the caller
// goes on with whatever was filled in; the JSON in the failure text tells which body it was.
api::NatsStreamConfigDto Cfg(const char* json) {
  api::NatsStreamConfigDto c;
  auto r = json::Decode(std::string_view(json), c);
  EXPECT_TRUE(r) << json;
  return c;
}

// Each row names only the keys it cares about: keys of the answer that `want` leaves out are not
// compared, so a new default in the conversion can pass here unnoticed unless a row lists it.
TEST(NatsStreamConfig, BodiesBecomeTheJetStreamConfiguration) {
  struct Case {
    const char* body;  // null: no config at all
    const char* want;  // the JSON sent, or the refusal's text
    bool refused = false;
  };
  // The name always comes from the argument, so "other" in a body loses to "s", and an unknown
  // retention falls back to "limits". The message size keeps its low 32 bits: 4294967296 is 2^32
  // and gives 0, one more gives 1. Durations go out in nanoseconds, so PT1M is 60 * 10^9. A source
  // without a name is dropped from the list.
  const Case cases[] = {
      {nullptr, R"({"name":"s"})"},
      {R"({"name":"other","subjects":["a.*"],"retentionPolicy":"bogus","storageType":"memory"})",
       R"({"name":"s","subjects":["a.*"],"retention":"limits","storage":"memory"})"},
      {R"({"maxMsgSize":4294967296})", R"({"max_msg_size":0})"},
      {R"({"maxMsgSize":4294967297})", R"({"max_msg_size":1})"},
      {R"({"maxAge":"PT1M","duplicateWindow":"PT2S"})", R"({"max_age":60000000000,"duplicate_window":2000000000})"},
      {R"({"compression":"s2","subjectTransform":{"source":"a.>","destination":"b.>"}})",
       R"({"compression":"s2","subject_transform":{"src":"a.>","dest":"b.>"}})"},
      {R"({"consumerLimits":{"inactiveThreshold":"PT5S","maxAckPending":7}})",
       R"({"consumer_limits":{"inactive_threshold":5000000000,"max_ack_pending":7}})"},
      {R"({"sources":[{"name":"x","startSeq":3},{"filterSubject":"nameless"}],"mirror":{"filterSubject":"y"}})",
       R"({"sources":[{"name":"x","opt_start_seq":3}]})"},
      {R"({"allowRollup":true,"denyPurge":true})", "allowRollup requires denyPurge=false", true},
      {R"({"allowRollup":true})", R"({"allow_rollup_hdrs":true,"deny_purge":false})"},
      {R"({"maxAge":"soon"})", "maxAge: ", true},
      {R"({"consumerLimits":{"inactiveThreshold":"x"}})", "consumerLimits.inactiveThreshold: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(none)");
    std::optional<api::NatsStreamConfigDto> body;
    if (c.body) body = Cfg(c.body);
    auto got = StreamConfigToJson("s", body);
    // Refusals are compared by their start, because the duration rows fix only the field's name
    // and leave the parser's own wording free.
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    const Json want = Json::parse(c.want);
    // Indexing a non-const Json with an absent key inserts null, so a key that was not sent shows
    // up as an ordinary mismatch under its name.
    for (auto it = want.begin(); it != want.end(); ++it) EXPECT_EQ((*got)[it.key()], it.value()) << it.key();
    // Without a body the name is the whole request; the size check catches any default that slips
    // in beside it.
    if (!c.body) {
      EXPECT_EQ(got->size(), 1u);
    }
    // Holds for every row because the only mirror given has a filter but no name, and a nameless
    // mirror must not be sent.
    EXPECT_FALSE(got->contains("mirror"));
  }
}

// The answer is built from values that stand for "not set": year 1 times, zeros, -1, empty texts
// and an empty object. They must come out as absent fields, not as zeros on the screen.
TEST(NatsStreamConfig, ServerAnswersBecomeTheInterfaceRecord) {
  const Json info = Json::parse(R"({
    "created": "2026-01-02T03:04:05.123456789Z",
    "config": {"name": "s", "subjects": ["a.*"], "retention": "workqueue", "storage": "file", "discard": "odd",
               "max_age": 0, "duplicate_window": 120000000000, "max_msg_size": -1, "first_seq": 0,
               "consumer_limits": {}, "placement": {"cluster": "", "tags": ["t"]}},
    "state": {"messages": 0, "bytes": 0, "first_seq": 0, "first_ts": "0001-01-01T00:00:00Z", "last_seq": 0,
              "last_ts": "0001-01-01T00:00:00Z", "consumer_count": 2}})");
  api::NatsStreamDto d = StreamInfoToDto(info, true);
  EXPECT_EQ(d.name, "s");
  EXPECT_EQ(d.favorite, true);
  ASSERT_TRUE(d.createTime);
  EXPECT_EQ(d.timestamp, d.createTime) << "a stream without messages shows its creation time";
  const auto& c = *d.config;
  EXPECT_EQ(c.retentionPolicy->str(), "workqueue");
  EXPECT_FALSE(c.discardPolicy) << "an unknown policy is not shown";
  EXPECT_EQ(c.compression->str(), "none") << "a server without compression has none";
  EXPECT_FALSE(c.maxAge);
  // 120000000000 ns is 120 s, written in its shortest form as two minutes.
  EXPECT_EQ(c.duplicateWindow, "PT2M");
  EXPECT_FALSE(c.firstSeq);
  // An empty limits object gives no record at all, while the placement below survives on its tags
  // alone and loses just its empty cluster.
  EXPECT_FALSE(c.consumerLimits);
  ASSERT_TRUE(c.placement);
  EXPECT_FALSE(c.placement->cluster);
  EXPECT_EQ(c.placement->tags, std::vector<std::string>{"t"});
  EXPECT_FALSE(d.streamState->firstTime);
  EXPECT_EQ(d.streamState->consumerCount, 2);
}

// Unlike the stream's retention, which falls back to a default, a consumer policy that is not
// known stops the request.
TEST(NatsConsumerConfig, PoliciesAreTheInterfacesOwnOrRefused) {
  struct Case {
    const char* body;
    const char* want;  // JSON sent, or the start of the refusal
    bool refused = false;
  };
  // An absent policy takes the default of the first row; a present one must match exactly, letter
  // case included. A flag given as false is still sent, so false and absent stay distinct in the
  // request.
  const Case cases[] = {
      {nullptr, R"({"deliver_policy":"all","ack_policy":"none","replay_policy":"instant"})"},
      {R"({"ackPolicy":"explicit","deliverPolicy":"by_start_sequence","startSequence":4})",
       R"({"ack_policy":"explicit","deliver_policy":"by_start_sequence","opt_start_seq":4})"},
      {R"({"ackWait":"PT30S","maxDeliver":3,"headersOnly":false})",
       R"({"ack_wait":30000000000,"max_deliver":3,"headers_only":false})"},
      // Not silently "none": the consumer would acknowledge otherwise than asked.
      {R"({"ackPolicy":"EXPLICIT"})", "ackPolicy: unknown value \"EXPLICIT\"", true},
      {R"({"deliverPolicy":"everything"})", "deliverPolicy: unknown value", true},
      {R"({"replayPolicy":"fast"})", "replayPolicy: unknown value", true},
      {R"({"ackWait":"thirty"})", "ackWait: ", true},
      {R"({"maxExpires":"x"})", "maxExpires: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(none)");
    std::optional<api::NatsConsumerConfigDto> body;
    if (c.body) {
      body.emplace();
      // A failed ASSERT leaves the whole test, not just this row, so later rows do not run after a
      // body that fails to decode.
      ASSERT_TRUE(json::Decode(std::string_view(c.body), *body));
    }
    auto got = ConsumerConfigToJson(body);
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().message().starts_with(c.want)) << got.error().message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    const Json want = Json::parse(c.want);
    for (auto it = want.begin(); it != want.end(); ++it) EXPECT_EQ((*got)[it.key()], it.value()) << it.key();
  }
}

// The deliver subject is what makes this consumer "push". A wait of 0 and a delivery limit of -1
// read as unset, whereas flags missing from the answer read as false.
TEST(NatsConsumerConfig, ReadConsumersShowWhatIsSet) {
  const Json info = Json::parse(R"({"name": "c", "stream_name": "s", "created": "0001-01-01T00:00:00Z",
    "num_pending": 3, "num_ack_pending": 1, "num_waiting": 0, "num_redelivered": 0,
    "config": {"durable_name": "c", "ack_policy": "explicit", "ack_wait": 0, "max_deliver": -1,
               "deliver_subject": "inbox"}})");
  api::NatsConsumerDto d = ConsumerInfoToDto(info);
  EXPECT_EQ(d.type, "push");
  EXPECT_FALSE(d.created);
  EXPECT_EQ(d.numPending, 3);
  EXPECT_FALSE(d.config->ackWait);
  EXPECT_FALSE(d.config->maxDeliver);
  EXPECT_EQ(d.config->headersOnly, false);
  EXPECT_EQ(d.config->memStorage, false);
  EXPECT_FALSE(d.timestamp);
}

TEST(NatsMessages, DeliveryMetadataAndBody) {
  // After "$JS.ACK." come stream, consumer, delivery count, stream sequence, consumer sequence,
  // time and pending count: here 2, 17, 5, the time and 9. The ordered read depends on the last
  // positions, finding gaps by the consumer sequence and its end by the pending count.
  auto v1 = ParseDeliveryMeta("$JS.ACK.orders.c1.2.17.5.1700000000123456789.9");
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->stream, "orders");
  EXPECT_EQ(v1->consumer, "c1");
  EXPECT_EQ(v1->stream_seq, 17u);
  EXPECT_EQ(v1->consumer_seq, 5u);
  EXPECT_EQ(v1->pending, 9u);
  // The longer form puts a domain and an account hash before the stream and a further token at the
  // end, so every field sits two places later.
  auto v2 = ParseDeliveryMeta("$JS.ACK.dom.ACCHASH.orders.c1.1.3.3.1700000000000000000.0.rnd");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->stream, "orders");
  EXPECT_EQ(v2->stream_seq, 3u);
  EXPECT_FALSE(ParseDeliveryMeta("_INBOX.x"));
  // The prefix alone is not enough; three tokens after it cannot fill the fields.
  EXPECT_FALSE(ParseDeliveryMeta("$JS.ACK.a.b.c"));

  Msg m{.subject = "orders.new",
        .reply = "$JS.ACK.orders.c1.1.3.3.1700000000000000000.0",
        .data = "hello",
        .headers = {{"Nats-Msg-Id", "id-1"}, {"X", "a"}, {"X", "b"}, {"x", "c"}}};
  auto d = DeliveryToDto(m);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, "id-1");
  EXPECT_EQ(d->headers->at("X"), "a,b");
  EXPECT_EQ(d->headers->at("x"), "c") << "names differing in case stay two headers";
  // Size is the payload plus each header's name and joined value: 5 + 15 + 4 + 2 = 26. The comma
  // in "a,b" counts too.
  EXPECT_EQ(d->size, 5 + (11 + 4) + (1 + 3) + (1 + 1));
  EXPECT_EQ(d->streamSeq, 3);
  EXPECT_EQ(d->subscriptionSubject, "orders.new");
  EXPECT_FALSE(DeliveryToDto(Msg{.subject = "s", .reply = "_INBOX.1"}));
}

TEST(NatsMessages, StoredMessagesDecodeTheirHeaders) {
  // "NATS/1.0\r\nA: 1\r\nB: two\r\n\r\n" and "payload", base64.
  const Json stored = Json::parse(R"({"subject":"a.b","seq":12,"hdrs":"TkFUUy8xLjANCkE6IDENCkI6IHR3bw0KDQo=",
                                      "data":"cGF5bG9hZA==","time":"2026-01-02T03:04:05Z"})");
  // The blank after a header's colon is not part of its value. A message read by sequence came
  // through no consumer, hence no consumer name.
  api::NatsMessageDto d = StoredToDto(stored, "s");
  EXPECT_EQ(d.payload, "payload");
  EXPECT_EQ(d.streamSeq, 12);
  EXPECT_EQ(d.streamName, "s");
  EXPECT_EQ(d.headers->at("B"), "two");
  EXPECT_FALSE(d.consumerName);
  EXPECT_TRUE(d.timestamp);
}

TEST(NatsMessages, StreamSubjectsTakeSubjects) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool match;
  };
  // "*" takes exactly one token and ">" one or more, so "audit.>" does not take "audit" itself.
  // Sending relies on this to refuse a subject that the stream would not store.
  const Case cases[] = {
      {"orders.*", "orders.new", true}, {"orders.*", "orders", false},       {"orders.*", "orders.new.eu", false},
      {"audit.>", "audit", false},      {"audit.>", "audit.eu.login", true}, {"orders.*", "orders.*", true},
      {"a.*.c", "a.b.c", true},         {"a.*.c", "a.b.d", false},           {">", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SubjectMatches(c.pattern, c.subject), c.match) << c.pattern << " " << c.subject;
}

TEST(NatsMessages, PlaceholdersNumbersAndPages) {
  // Both spellings of a placeholder are replaced, and one without a value stays as written.
  EXPECT_EQ(ReplacePlaceholders("{{a}}-${a}-{{b}}", {{"a", "1"}}), "1-1-{{b}}");
  EXPECT_EQ(ReplacePlaceholders("x", {}), "x");
  EXPECT_EQ(Int64FromText("-42"), -42);
  // The whole text has to be a number within int64: trailing letters and the twenty-digit value
  // give none rather than a partial or clamped result.
  EXPECT_FALSE(Int64FromText(""));
  EXPECT_FALSE(Int64FromText("12ab"));
  EXPECT_FALSE(Int64FromText("99999999999999999999"));

  std::vector<api::NatsMessageDto> list(25);
  struct Case {
    std::optional<int64_t> page, size;
    size_t items;
    int64_t pages;
  };
  // 25 messages at 10 a page make 3 pages, the last with 5. Pages below 1 give the first, a
  // missing size counts as 10, and a page past the end is empty; INT64_MAX checks that the offset
  // does not overflow.
  const Case cases[] = {{3, 10, 5, 3}, {4, 10, 0, 3}, {0, 10, 10, 3}, {-1, std::nullopt, 10, 3}, {INT64_MAX, 10, 0, 3}};
  for (const auto& c : cases) {
    // The list is passed by copy, since paging moves the messages out of its argument and the next
    // row needs all 25 again.
    auto p = PaginateMessages(list, c.page, c.size);
    EXPECT_EQ(p.items->size(), c.items);
    EXPECT_EQ(p.pageCount, c.pages);
  }
  EXPECT_EQ(PaginateMessages({}, 1, 10).pageCount, 0);
}

TEST(NatsConsumers, FilteredByNameAndSortedByCreation) {
  auto c = [](const char* name, const char* created) {
    api::NatsConsumerDto d;
    if (name) d.name = name;
    if (created) d.created = *json::Time::Parse(created);
    return d;
  };
  std::vector<api::NatsConsumerDto> list{c("Alpha", "2026-01-02T00:00:00Z"), c(nullptr, "2026-01-03T00:00:00Z"),
                                         c("beta", "2026-01-01T00:00:00Z"), c("ALPINE", nullptr)};
  auto names = [](const std::vector<api::NatsConsumerDto>& l) {
    std::vector<std::string> out;
    // Reading the name without a check is valid only because the filter drops the nameless
    // consumer, even when no search text is given.
    for (const auto& d : l) out.push_back(*d.name);
    return out;
  };
  EXPECT_EQ(names(FilterAndSortConsumers(list, "AL", std::nullopt)), (std::vector<std::string>{"Alpha", "ALPINE"}));
  // A consumer without a creation time sorts as the earliest, so ALPINE comes first here and last
  // in the newest-first order below.
  EXPECT_EQ(names(FilterAndSortConsumers(list, std::nullopt, "OLDEST_FIRST")),
            (std::vector<std::string>{"ALPINE", "beta", "Alpha"}));
  // The order's name is case-sensitive: the lower-case spelling is not recognised and gives newest
  // first. An empty search text filters by nothing.
  EXPECT_EQ(names(FilterAndSortConsumers(list, "", "oldest_first")),
            (std::vector<std::string>{"Alpha", "beta", "ALPINE"}));
}

}  // namespace
}  // namespace zevu::nats
