// Messages over fake clients: what a publish carries, placeholders, the
// read's conversions, filter and pages, the listen's hand-off, the
// refusal to peek a delivery-limited quorum queue; the AMQP 1.0 decoder
// and the chunk format on hand-made bytes; and the stream client against a
// scripted stream server on loopback.
#include "libs/brokers/rabbitmq/messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "api/gen/rabbitmq/types.h"
#include "libs/brokers/rabbitmq/handler.h"
#include "libs/brokers/rabbitmq/test_fakes.h"
#include "libs/common/errors/apierror.h"
#include "libs/common/errors/http_error.h"
#include "libs/common/search/search.h"
#include "libs/core/brokers/handler.h"
#include "libs/core/params/parameters.h"
#include "tests/support/wait.h"

namespace zevu::rabbitmq::messages_test {
namespace {

using namespace std::chrono_literals;

// Sets just the payload and the type; encoding, delivery mode, headers, properties, iteration and
// params stay unset, so a test that checks a default has to leave the field alone.
api::RabbitMessage Message(std::string payload = "hello") {
  api::RabbitMessage m;
  m.payload = std::move(payload);
  m.type = api::BrokerType("RABBITMQ");
  return m;
}

// Widens whole seconds since the epoch to nanoseconds. The count is a signed 64-bit number in
// practice, so bounds passed here must stay within a few hundred years of 1970.
json::Time At(int64_t seconds) {
  return json::Time::FromSys(std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(seconds)));
}

// ---- publishing ----

TEST(RabbitPublish, TheTypeChoosesExchangeAndRoutingKey) {
  // Empty inputs probe the fallbacks. EXCHANGE drops the key it was given and falls back to
  // amq.fanout; ROUTING_KEY drops the exchange, since the empty one is AMQP's default exchange,
  // which routes by queue name, and falls back to the key "default". ALL passes both through, even
  // when both are empty.
  struct Case {
    std::string type, key, exchange, want_exchange, want_key;
  } cases[] = {
      {"EXCHANGE", "", "", "amq.fanout", ""},
      {"EXCHANGE", "k", "orders", "orders", ""},
      {"ROUTING_KEY", "", "", "", "default"},
      {"ROUTING_KEY", "orders", "x", "", "orders"},
      {"ALL", "", "", "", ""},
      {"ALL", "k", "x", "x", "k"},
  };
  for (const Case& c : cases) {
    Route r = RouteFor(c.type, c.key, c.exchange);
    EXPECT_EQ(r.exchange, c.want_exchange) << c.type;
    EXPECT_EQ(r.routing_key, c.want_key) << c.type;
  }
}

TEST(RabbitPublish, PropertiesTakeTheirLowEightBitsAndPersistentWinsLast) {
  // The number is read from the front of the text and cut to one byte: " 7 high" gives 7, 300
  // gives 300 - 256 = 44, and -1 gives 255. Text without a number counts as 0. The last pairs show
  // that PERSISTENT overrides a deliveryMode of 1, while NON_PERSISTENT does not pull a 2 back
  // down.
  struct Case {
    std::map<std::string, std::string> props;
    std::optional<std::string> mode;
    int want_priority, want_delivery_mode;
  } cases[] = {
      {{}, std::nullopt, 0, 1},
      {{{"priority", "x"}}, std::nullopt, 0, 1},
      {{{"priority", " 7 high"}}, std::nullopt, 7, 1},
      {{{"priority", "300"}}, std::nullopt, 44, 1},
      {{{"priority", "-1"}}, std::nullopt, 255, 1},
      {{{"deliveryMode", "2"}}, "NON_PERSISTENT", 0, 2},
      {{{"deliveryMode", "1"}}, "PERSISTENT", 0, 2},
      {{{"Priority", "9"}}, std::nullopt, 0, 1},  // keys are matched exactly
  };
  for (const Case& c : cases) {
    api::RabbitMessage m = Message();
    m.properties = c.props;
    // Left unset when the case names no mode, so that the builder's own default of 1 is what gets
    // checked.
    if (c.mode) m.deliveryMode = api::DeliveryMode(*c.mode);
    auto p = BuildPublishing(m, 1700000000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->properties.priority, c.want_priority) << testing::PrintToString(c.props);
    EXPECT_EQ(p->properties.delivery_mode, c.want_delivery_mode) << testing::PrintToString(c.props);
  }
}

TEST(RabbitPublish, HeadersPropertiesTimestampAndBody) {
  api::RabbitMessage m = Message("{\"a\":1}");
  m.headers = std::map<std::string, std::string>{{"trace", "t-1"}, {"tenant", "acme"}};
  m.properties = std::map<std::string, std::string>{{"contentType", "application/json"},
                                                    {"correlationId", "c-9"},
                                                    {"replyTo", ""},
                                                    {"expiration", "60000"},
                                                    {"messageId", "m-1"},
                                                    {"appId", "shop"},
                                                    {"unknownKey", "ignored"}};
  // The second argument is the publishing time in seconds; it is passed in rather than read from a
  // clock, so the timestamp can be compared exactly below.
  auto p = BuildPublishing(m, 1700000000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body, "{\"a\":1}");
  EXPECT_EQ(p->properties.content_type, "application/json");
  EXPECT_EQ(p->properties.correlation_id, "c-9");
  EXPECT_EQ(p->properties.reply_to, "");  // an empty value leaves the property unset
  EXPECT_EQ(p->properties.expiration, "60000");
  EXPECT_EQ(p->properties.message_id, "m-1");
  EXPECT_EQ(p->properties.app_id, "shop");
  EXPECT_EQ(p->properties.timestamp, 1700000000);
  // Two headers and no third: the property with the unknown key is dropped and does not turn up
  // among the headers.
  ASSERT_EQ(p->properties.headers.size(), 2u);
  // The source is a std::map, which iterates in key order, so "tenant" comes first and "trace"
  // sits at index 1 although it was written first.
  EXPECT_EQ(p->properties.headers[1].first, "trace");
  EXPECT_EQ(p->properties.headers[1].second.as_string(), "t-1");
}

TEST(RabbitPublish, ABase64PayloadIsDecodedAndABrokenOneRefused) {
  api::RabbitMessage m = Message("AAEC/w==");
  m.payloadEncoding = api::PayloadEncoding("BASE64");
  auto p = BuildPublishing(m, 0);
  ASSERT_TRUE(p);
  // The length is given because the expected body starts with a zero byte; built from the bare
  // literal the string would be empty.
  EXPECT_EQ(p->body, std::string("\x00\x01\x02\xff", 4));
  m.payload = "not*base64";
  auto bad = BuildPublishing(m, 0);
  ASSERT_FALSE(bad);
  // Checked by error identity, which lets callers tell a bad payload from a failed send without
  // reading the text.
  EXPECT_TRUE(bad.error().Is(kErrBadPayload)) << bad.error().message();
  // "STRING" and no encoding publish the text's bytes.
  m.payloadEncoding = api::PayloadEncoding("STRING");
  // The same text that was refused as base64 passes here, which shows that the declared encoding
  // decides and the content is not sniffed.
  EXPECT_EQ(BuildPublishing(m, 0)->body, "not*base64");
}

TEST(RabbitPublish, PlaceholdersAreReplacedInOnePass) {
  // Two spellings are placeholders, double braces and a dollar sign with braces. The bare $id and
  // the single-brace {id} must come out unchanged, or ordinary JSON and shell text in a payload
  // would be altered.
  EXPECT_EQ(ReplacePlaceholders("{{id}} ${id} $id {id}", {{"id", "7"}}), "7 7 $id {id}");
  // A value is sent as it stands, whatever names it holds and whatever
  // their order.
  EXPECT_EQ(ReplacePlaceholders("{{a}}", {{"a", "{{b}}"}, {"b", "B"}}), "{{b}}");
  // Together with the line above this rules out replacing name by name in either order. Going a
  // then b would turn {{a}} into {{b}} and then into B; going b then a would turn {{b}} into {{a}}
  // and then into A.
  EXPECT_EQ(ReplacePlaceholders("{{b}}", {{"b", "{{a}}"}, {"a", "A"}}), "{{a}}");
  // A value holding its own placeholder does not loop.
  EXPECT_EQ(ReplacePlaceholders("{{x}}{{x}}", {{"x", "{{x}}"}}), "{{x}}{{x}}");

  api::RabbitMessage m = Message("order {{id}}");
  // The same placeholder stands in the header's name and in its value, in both spellings, to show
  // that the value alone is rewritten.
  m.headers = std::map<std::string, std::string>{{"{{id}}", "h-${id}"}};
  m.properties = std::map<std::string, std::string>{{"messageId", "m-{{id}}"}};
  api::RabbitMessage out = ApplyParams(m, {{"id", "42"}});
  EXPECT_EQ(out.payload, "order 42");
  EXPECT_EQ(out.headers->at("{{id}}"), "h-42");  // names stay
  EXPECT_EQ(out.properties->at("messageId"), "m-42");
  EXPECT_EQ(m.payload, "order {{id}}");  // the source is untouched
  // With no values the result equals the input, so a message that merely looks as if it had
  // placeholders is published as written.
  EXPECT_EQ(ApplyParams(m, {}), m);
}

// ---- reading ----

Delivery Peeked(std::string body, std::optional<int64_t> timestamp = 1700000000) {
  // A sample delivery with the same tag, exchange and key each time. A test that checks
  // acknowledgements must set its own tags, as all deliveries made here carry tag 1.
  Delivery d;
  d.delivery_tag = 1;
  d.exchange = "orders";
  d.routing_key = "eu";
  d.redelivered = true;
  d.body = std::move(body);
  d.properties.content_type = "text/plain";
  d.properties.delivery_mode = 2;
  d.properties.priority = 0;
  d.properties.timestamp = timestamp;
  // One header each of text, integer and boolean, to follow the type through the conversions. The
  // name CONTENT_TYPE is chosen to collide with the name the listen's envelope gives to the
  // content type property.
  d.properties.headers = {
      {"CONTENT_TYPE", json::Any("from-header")}, {"attempt", json::Any(int64_t{3})}, {"flag", json::Any(true)}};
  return d;
}

TEST(RabbitRead, APeekedDeliveryKeepsEveryFieldAndTheElevenProperties) {
  api::RabbitMessageDto m = DeliveryToDto(4, Peeked("héllo"));
  EXPECT_EQ(m.id, 4);
  EXPECT_EQ(m.payload, "héllo");
  // Counts bytes, not characters: the é takes two bytes in UTF-8, so five letters give 6. The
  // number travels as text.
  EXPECT_EQ(m.payloadBytes, "6");
  EXPECT_EQ(m.deliveryMode->str(), "PERSISTENT");
  EXPECT_EQ(m.exchangeName, "orders");
  EXPECT_EQ(m.routingKey, "eu");
  EXPECT_EQ(m.redelivered, true);
  EXPECT_EQ(m.createDateTime->seconds, 1700000000);
  // A header keeps its JSON type inside "value", unlike the properties below, whose numbers become
  // text.
  EXPECT_EQ(m.headers->at("attempt").at("value"), json::Any(int64_t{3}));
  // The set has a fixed size: a property the delivery does not carry is listed with an empty text,
  // as userId is below, rather than left out.
  ASSERT_EQ(m.properties->size(), 11u);
  EXPECT_EQ(m.properties->at("priority").at("value"), json::Any("0"));
  EXPECT_EQ(m.properties->at("deliveryMode").at("value"), json::Any("2"));
  EXPECT_EQ(m.properties->at("userId").at("value"), json::Any(""));
  // The expiration and encoding fields of the DTO stay absent, while the table of properties is
  // filled regardless.
  EXPECT_FALSE(m.expiration);
  EXPECT_FALSE(m.payloadEncoding);
  // Without a timestamp: the zero time; without mode 2: not persistent.
  Delivery bare = Peeked("x", std::nullopt);
  // Mode 1 together with a missing timestamp covers both fallbacks with one delivery.
  bare.properties.delivery_mode = 1;
  api::RabbitMessageDto b = DeliveryToDto(1, bare);
  // The field is present but holds the zero time, so sorting and filtering need no separate case
  // for a missing value.
  EXPECT_TRUE(b.createDateTime->IsZero());
  EXPECT_EQ(b.deliveryMode->str(), "NON_PERSISTENT");
}

TEST(RabbitRead, TheFilterTable) {
  // Fifteen bytes and the time 1700000000 are the values the cases below are measured against.
  api::RabbitMessageDto m = DeliveryToDto(1, Peeked(std::string(15, 'x')));
  const search::Query none;
  // Size bounds are exclusive and time bounds inclusive. For 15 bytes, from 10 to 20 passes, but a
  // lower or an upper bound of exactly 15 fails; for the time, a bound equal to the message's own
  // second passes on both sides and one second further fails.
  struct Case {
    const char* name;
    MessageFilter f;
    bool pass;
  } cases[] = {
      {"no filter", {}, true},
      {"sizes between", {.from_size = 10, .to_size = 20}, true},
      {"exactly the lower size", {.from_size = 15}, false},
      {"exactly the upper size", {.to_size = 15}, false},
      {"from its own time", {.from = At(1700000000)}, true},
      {"to its own time", {.to = At(1700000000)}, true},
      {"from a second later", {.from = At(1700000001)}, false},
      {"to a second earlier", {.to = At(1699999999)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilter(m, none, c.f), c.pass) << c.name;
  // A message without a timestamp has the zero time: before any fromDate.
  api::RabbitMessageDto untimed = DeliveryToDto(1, Peeked("x", std::nullopt));
  // Even the epoch as lower bound excludes an untimed message, so its zero time lies before 1970;
  // as an upper bound the epoch lets it through.
  EXPECT_FALSE(MatchesFilter(untimed, none, {.from = At(0)}));
  EXPECT_TRUE(MatchesFilter(untimed, none, {.to = At(0)}));
}

TEST(RabbitRead, TheSearchCoversPayloadHeaderNamesAndTextValuesOnly) {
  api::RabbitMessageDto m = DeliveryToDto(1, Peeked("plain body"));
  // "header" is found in the value "from-header" and "attempt" is a header's name. "eu" is the
  // routing key and "text" stands in the content type alone, so neither may match.
  struct Case {
    const char* search;
    bool match;
  } cases[] = {{"body", true}, {"attempt", true}, {"header", true}, {"eu", false}, {"text", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchSearch(m, search::Compile(c.search)), c.match) << c.search;
}

// Ids run from 1 to n and the timestamps rise with them by one second, so newest first means the
// highest id first and a page's first id tells where the page was cut.
std::vector<api::RabbitMessageDto> Numbered(int n) {
  std::vector<api::RabbitMessageDto> out;
  for (int i = 1; i <= n; ++i) out.push_back(DeliveryToDto(i, Peeked("m", 1700000000 + i)));
  return out;
}

TEST(RabbitRead, PagesAndOrder) {
  // Over 25 messages, page 3 of 10 holds the last 5, ids 5 down to 1, and the count is 25 / 10
  // rounded up, 3. A page past the end is empty but keeps the count. Unset, zero or a size of -5
  // falls back to page 1 of 10, while -1 with -1 means everything on one page. The largest
  // integers check that the page's start is worked out without overflow.
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t want_size;
    int64_t want_pages;
    std::optional<int64_t> want_first_id;
  } cases[] = {
      {3, 10, 5, 3, 5},    {4, 10, 0, 3, std::nullopt}, {std::nullopt, std::nullopt, 10, 3, 25},    {0, -5, 10, 3, 25},
      {-1, -1, 25, 1, 25}, {1, 100, 25, 1, 25},         {INT64_MAX, INT64_MAX, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = PaginateMessages(Numbered(25), c.page, c.per_page, std::nullopt);
    EXPECT_EQ(r.messages->size(), c.want_size) << c.page.value_or(0);
    EXPECT_EQ(r.pageCount, c.want_pages) << c.page.value_or(0);
    // Empty pages carry no expected id, which also keeps front() from being called on an empty
    // vector.
    if (c.want_first_id) EXPECT_EQ(r.messages->front().id, *c.want_first_id);
  }
  // Nothing to show means zero pages, also in the unpaged form, which gives one page when there
  // are messages.
  EXPECT_EQ(PaginateMessages({}, -1, -1, std::nullopt).pageCount, 0);
  EXPECT_EQ(PaginateMessages({}, 1, 10, std::nullopt).pageCount, 0);
  EXPECT_EQ(PaginateMessages(Numbered(3), 1, 10, "OLDEST_FIRST").messages->front().id, 1);
  // Only the exact upper-case word sorts oldest first.
  EXPECT_EQ(PaginateMessages(Numbered(3), 1, 10, "oldest_first").messages->front().id, 3);
}

TEST(RabbitRead, AStreamMessageShowsItsPropertiesAndAnnotations) {
  amqp10::Message msg;
  msg.body = "payload";
  // The creation time is in milliseconds, unlike the seconds of a queue delivery's timestamp:
  // 1700000000123 becomes 1700000000 seconds and 123000000 nanoseconds below.
  msg.properties = amqp10::Properties{.message_id = json::Any(int64_t{77}),
                                      .correlation_id = json::Any("c-1"),
                                      .content_type = "application/json",
                                      .content_encoding = "",
                                      .creation_time = 1700000000123};
  msg.application_properties = {{"tenant", json::Any("acme")}, {"n", json::Any(int64_t{5})}};
  msg.message_annotations = {{"x-exchange", json::Any("orders")}, {"x-routing-key", json::Any("eu")}};
  // The second argument becomes the message's id; here it stands for the record's place in the
  // stream.
  api::RabbitMessageDto m = StreamMessageToDto(msg, 150);
  EXPECT_EQ(m.id, 150);
  EXPECT_EQ(m.payload, "payload");
  EXPECT_EQ(m.payloadBytes, "7");
  EXPECT_EQ(m.deliveryMode->str(), "PERSISTENT");
  EXPECT_EQ(m.routingKey, "eu");
  EXPECT_EQ(m.exchangeName, "orders");
  EXPECT_EQ(m.createDateTime->seconds, 1700000000);
  EXPECT_EQ(m.createDateTime->nanos, 123000000);
  EXPECT_EQ(m.headers->at("n").at("value"), json::Any(int64_t{5}));
  // The three are messageId, correlationId and contentType. A stream message lists what it has,
  // where a peeked delivery lists a fixed eleven.
  ASSERT_EQ(m.properties->size(), 3u);  // empty contentEncoding and absent replyTo are left out
  EXPECT_EQ(m.properties->at("messageId").at("value"), json::Any("77"));
  // Absent rather than false, since a stream read has no redelivery to report.
  EXPECT_FALSE(m.redelivered);
  // The "to" address wins over the annotation; no properties: zero time.
  msg.properties->to = "direct";
  EXPECT_EQ(StreamMessageToDto(msg, 1).routingKey, "direct");
  EXPECT_TRUE(StreamMessageToDto(amqp10::Message{}, 1).createDateTime->IsZero());
}

TEST(RabbitListen, TheEnvelopeHoldsPropertiesThenHeadersThatMayReplaceThem) {
  listen::Envelope e = EnvelopeFromDelivery(Peeked("body"));
  EXPECT_EQ(e.Body, "body");
  // The delivery's own content type is text/plain; the header of the same name is written later
  // and wins.
  EXPECT_EQ(e.Headers.at("CONTENT_TYPE"), "from-header");
  EXPECT_EQ(e.Headers.at("DELIVERY_MODE"), "2");
  // A priority of 0 counts as not set here, although the message DTO made from the same delivery
  // shows it as "0". An unset reply address leaves no entry either.
  EXPECT_FALSE(e.Headers.contains("PRIORITY"));
  EXPECT_FALSE(e.Headers.contains("REPLY_TO"));
  // Envelope headers are plain text, so the integer 3 and the boolean true are written out as "3"
  // and "true".
  EXPECT_EQ(e.Headers.at("attempt"), "3");
  EXPECT_EQ(e.Headers.at("flag"), "true");
}

TEST(RabbitPeek, CountsAndPrefetch) {
  // The fallback counts only when the ready number is 0, and a maximum cuts the count unless it is
  // 0 or unset: 25 ready with 99 to fall back on and a maximum of 5 gives 5, while a maximum of 0
  // gives 25. A prefetch of 0 means no bound in AMQP, so it is used both for an empty count and
  // for one beyond 65535.
  struct Case {
    int64_t ready, fallback;
    std::optional<int64_t> max;
    int64_t want_count;
    uint16_t want_prefetch;
  } cases[] = {
      {0, 0, std::nullopt, 0, 0},
      {0, 7, std::nullopt, 7, 7},
      {25, 99, 5, 5, 5},
      {25, 0, 0, 25, 25},
      {65535, 0, std::nullopt, 65535, 65535},
      // Beyond 16 bits no prefetch bound is sent (a truncated one would
      // let 1 of 65537 messages come); the read stops at the count.
      {65536, 0, std::nullopt, 65536, 0},
      {65537, 0, std::nullopt, 65537, 0},
      {10'000'000, 0, std::nullopt, kPeekLimit, 0},
  };
  for (const Case& c : cases) {
    const int64_t count = PeekCount(c.ready, c.fallback, c.max);
    EXPECT_EQ(count, c.want_count) << c.ready;
    EXPECT_EQ(PeekPrefetch(count), c.want_prefetch) << c.ready;
  }
}

TEST(RabbitPeek, TheDeliveryLimitOfAQuorumQueue) {
  // An unset result means the queue may be peeked freely, while 0 is a real limit, so the two must
  // not be mixed up. A negative number switches the limit off. The number reported by the broker
  // beats arguments, policy and version: 7 reported beats an argument of 2, and -1 reported beats
  // the default of 4.x. An empty version is treated like 4.x, the cautious reading.
  struct Case {
    std::string type;
    std::optional<Arguments> args, policy;
    std::optional<int64_t> reported;
    std::string version;
    std::optional<int64_t> want;
  } cases[] = {
      {"classic", Arguments{{"x-delivery-limit", json::Any(2)}}, std::nullopt, std::nullopt, "4.0.5", std::nullopt},
      {"quorum", std::nullopt, std::nullopt, std::nullopt, "3.10.8", std::nullopt},
      {"quorum", Arguments{{"x-delivery-limit", json::Any(2)}}, std::nullopt, std::nullopt, "3.10.8", 2},
      {"quorum", Arguments{{"x-delivery-limit", json::Any(9)}}, Arguments{{"delivery-limit", json::Any(4)}},
       std::nullopt, "3.13.7", 4},
      {"quorum", std::nullopt, Arguments{{"delivery-limit", json::Any(0)}}, std::nullopt, "3.10.8", 0},
      {"quorum", Arguments{{"x-delivery-limit", json::Any(-1)}}, std::nullopt, std::nullopt, "3.10.8", std::nullopt},
      // From 4.0 a quorum queue has the default limit unless it turns it off.
      {"quorum", std::nullopt, std::nullopt, std::nullopt, "4.0.5", 20},
      {"quorum", std::nullopt, std::nullopt, std::nullopt, "", 20},
      {"quorum", Arguments{{"x-delivery-limit", json::Any(-1)}}, std::nullopt, std::nullopt, "4.1.0", std::nullopt},
      {"quorum", std::nullopt, Arguments{{"delivery-limit", json::Any(5)}}, std::nullopt, "4.1.0", 5},
      // What the broker reports stands.
      {"quorum", Arguments{{"x-delivery-limit", json::Any(2)}}, std::nullopt, 7, "4.1.0", 7},
      {"quorum", std::nullopt, std::nullopt, -1, "4.1.0", std::nullopt},
  };
  for (const Case& c : cases) {
    RabbitQueue q{.name = "q",
                  .arguments = c.args,
                  .effective_policy_definition = c.policy,
                  .delivery_limit = c.reported,
                  .type = c.type};
    // The version has to be passed beside the queue, because without an argument, a policy or a
    // reported number it alone decides between no limit and 20.
    EXPECT_EQ(DeliveryLimit(q, c.version), c.want) << c.type << " " << c.version;
  }
}

TEST(RabbitStreams, ThePortComesFromTheBrokersListeners) {
  ApiOverview o;
  // Ports that differ from one another and from the usual ones, so that a guessed default or a
  // mix-up of plain and TLS listeners would show.
  o.listeners = {{"amqp", 5672}, {"stream", 35552}, {"stream/ssl", 35551}};
  EXPECT_EQ(StreamPortOf(o, false), 35552);
  EXPECT_EQ(StreamPortOf(o, true), 35551);
  // No stream listener gives no port instead of a default, which leaves the decision to the
  // caller.
  EXPECT_EQ(StreamPortOf(ApiOverview{}, false), std::nullopt);
}

// ---- AMQP 1.0 ----

TEST(RabbitAmqp10, ARoundTripKeepsSectionsAndTypes) {
  amqp10::Message m;
  m.properties = amqp10::Properties{.message_id = json::Any("id-1"),
                                    .to = "eu",
                                    .reply_to = "replies",
                                    .correlation_id = json::Any(int64_t{12}),
                                    .content_type = "text/plain",
                                    .creation_time = 1700000000123};
  // One value each of text, negative integer, boolean and fraction. The whole collection is
  // compared after decoding, so -5 coming back as 2.5's type, or false as 0, would fail.
  m.application_properties = {
      {"s", json::Any("v")}, {"n", json::Any(int64_t{-5})}, {"b", json::Any(false)}, {"d", json::Any(2.5)}};
  m.message_annotations = {{"x-routing-key", json::Any("eu")}};
  m.body = std::string(300, 'z');  // long enough for the 32-bit form
  // The encoder and decoder check each other here; an error they shared would not show, which is
  // why the next tests use bytes written by hand.
  auto back = amqp10::DecodeMessage(amqp10::EncodeMessage(m));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->body, m.body);
  EXPECT_EQ(back->properties->message_id, json::Any("id-1"));
  EXPECT_EQ(back->properties->correlation_id, json::Any(int64_t{12}));
  EXPECT_EQ(back->properties->to, "eu");
  EXPECT_EQ(back->properties->reply_to, "replies");
  EXPECT_EQ(back->properties->content_type, "text/plain");
  EXPECT_EQ(back->properties->creation_time, 1700000000123);
  // The properties section is a list in which position gives the meaning, and subject lies between
  // "to" and "reply_to". It has to travel as a null and come back unset, not as an empty text, or
  // the later fields would shift.
  EXPECT_FALSE(back->properties->subject);
  EXPECT_EQ(back->application_properties, m.application_properties);
  EXPECT_EQ(back->message_annotations, m.message_annotations);
}

// Takes ints so that values above 0x7f can be written without narrowing errors; each is cut to its
// low byte. Zero bytes are kept, as they are appended one by one and not read from a C string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(RabbitAmqp10, EncodingsTheEncoderNeverWritesAreRead) {
  // Header section (ignored), application properties with small forms
  // (smallint, ulong0, a symbol value, a uuid, a timestamp, list0, a char,
  // an array of ints), then an amqp-value body holding a text.
  std::string msg = Bytes({0x00, 0x53, 0x70, 0x45});
  std::string props;
  // The value byte 0xfe is signed, so it reads as -2. Each entry here is a one-letter name
  // followed by the encoding under test.
  props += Bytes({0xa1, 1, 'a', 0x54, 0xfe});
  props += Bytes({0xa1, 1, 'b', 0x44});
  props += Bytes({0xa1, 1, 'c', 0xa3, 2, 'o', 'k'});
  props += Bytes({0xa1, 1, 'u', 0x98}) + std::string(16, '\x11');
  // The last two bytes, 0x03e8, make 1000 milliseconds, which is shown as one second past the
  // epoch.
  props += Bytes({0xa1, 1, 't', 0x83, 0, 0, 0, 0, 0, 0, 0x03, 0xe8});
  props += Bytes({0xa1, 1, 'l', 0x45});
  props += Bytes({0xa1, 1, 'h', 0x73, 0, 0, 0x20, 0xac});
  // The array's size of 4 covers what follows it: the count, one type code shared by the elements,
  // and the two elements themselves.
  props += Bytes({0xa1, 1, 'r', 0xe0, 4, 2, 0x54, 1, 2});
  props += Bytes({0xa1, 1, 'z', 0x83, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  // The size includes the count byte, hence the + 1, and the count is 18 because nine pairs are
  // nine names and nine values. The size has one byte here, so the entries may not grow past 254
  // bytes, and the 18 must change with each entry added or removed.
  msg += Bytes({0x00, 0x53, 0x74, 0xc1, static_cast<int>(props.size() + 1), 18}) + props;
  msg += Bytes({0x00, 0x53, 0x77, 0xa1, 3, 'v', 'a', 'l'});
  auto m = amqp10::DecodeMessage(msg);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->body, "val");
  // Copied into a map for lookup by name. A name that is missing would yield a default value from
  // the index operator and fail its comparison.
  std::map<std::string, json::Any> got(m->application_properties.begin(), m->application_properties.end());
  EXPECT_EQ(got["a"], json::Any(int64_t{-2}));
  EXPECT_EQ(got["b"], json::Any(int64_t{0}));
  EXPECT_EQ(got["c"], json::Any("ok"));
  EXPECT_EQ(got["u"], json::Any("11111111-1111-1111-1111-111111111111"));
  EXPECT_EQ(got["t"], json::Any("1970-01-01T00:00:01Z"));
  EXPECT_EQ(got["l"], json::Any(json::Any::Array{}));
  EXPECT_EQ(got["h"], json::Any("€"));
  EXPECT_EQ(got["r"], json::Any(json::Any::Array{json::Any(int64_t{1}), json::Any(int64_t{2})}));
  // A time beyond what a clock can show stays the number it is.
  EXPECT_EQ(got["z"], json::Any(std::numeric_limits<int64_t>::max()));
}

TEST(RabbitAmqp10, MalformedMessagesAreErrorsNotCrashes) {
  // Forty one-element lists open inside one another around a single null, to reach the decoder's
  // depth limit; without a limit, nesting chosen by the sender would decide how much stack is
  // used.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += Bytes({0xc0, static_cast<int>(2 * (40 - i)), 1});
  const std::string nested = Bytes({0x00, 0x53, 0x77}) + deep + std::string(1, '\x40');
  // Each case names a word the error must contain, so that a message refused for some other reason
  // fails the test. For the array, 0x0f4240 is 1000000 elements and its size is 5 more, four bytes
  // of count and one of type. As nulls take no bytes, a million padding bytes are added to get
  // past a check of count against size; a limit on elements has to stop it.
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"truncated data", Bytes({0x00, 0x53, 0x75, 0xa0, 10, 'a'}), "truncated"},
      {"a section that is no described value", Bytes({0xa1, 1, 'x'}), "described"},
      {"an unknown type code", Bytes({0x00, 0x53, 0x77, 0x3f}), "unknown type code"},
      {"a count beyond the size", Bytes({0x00, 0x53, 0x74, 0xd1, 0, 0, 0, 4, 0x7f, 0xff, 0xff, 0xff}), "count"},
      {"an odd map", Bytes({0x00, 0x53, 0x74, 0xc1, 3, 1, 0x40, 0x40}), "odd"},
      {"a data section holding text", Bytes({0x00, 0x53, 0x75, 0xa1, 1, 'x'}), "binary"},
      {"a list whose element overruns it", Bytes({0x00, 0x53, 0x73, 0xc0, 3, 1, 0xa1, 2, 'a', 'b'}), "past"},
      {"nesting too deep", nested, "deeper"},
      {"an array of a million nulls",
       Bytes({0x00, 0x53, 0x77, 0xf0, 0, 0x0f, 0x42, 0x45, 0, 0x0f, 0x42, 0x40, 0x40}) + std::string(1000000, '\0'),
       "elements"},
  };
  for (const Case& c : cases) {
    auto m = amqp10::DecodeMessage(c.bytes);
    ASSERT_FALSE(m) << c.name;
    EXPECT_NE(m.error().message().find(c.says), std::string::npos) << c.name << ": " << m.error().message();
    // The shared prefix tells a reader of a longer error chain which layer refused the bytes.
    EXPECT_TRUE(m.error().message().starts_with("amqp 1.0: ")) << c.name;
  }
}

// ---- chunks ----

TEST(RabbitChunks, RecordsWithTheirOffsetsAndADamagedChunkRefused) {
  // Arguments are the first record's offset, the chunk's time in milliseconds and the records.
  // Offsets are not stored per record but counted up from the first: 100, 101, 102.
  const std::string chunk = BuildChunk(100, 1700000000000, {"a", "bb", "ccc"});
  auto all = ParseChunk(chunk);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].offset, 100u);
  EXPECT_EQ((*all)[2].offset, 102u);
  EXPECT_EQ((*all)[2].data, "ccc");
  // The time belongs to the chunk, so each record in it reports the same one.
  EXPECT_EQ((*all)[1].timestamp, 1700000000000);
  // A subscription from offset 101 starts inside the chunk.
  auto from = ParseChunk(chunk, 101);
  ASSERT_TRUE(from);
  // A chunk is delivered whole even if the reader starts in its middle; the records before the
  // wanted offset are dropped, here 100, leaving 101 and 102.
  ASSERT_EQ(from->size(), 2u);
  EXPECT_EQ(from->front().data, "bb");

  std::string damaged = chunk;
  // Flips one bit of the last record's data. The lengths still add up, so the checksum is the one
  // thing that can notice it.
  damaged.back() ^= 0x01;
  auto bad = ParseChunk(damaged);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("CRC-32 mismatch"), std::string::npos) << bad.error().message();
  EXPECT_FALSE(ParseChunk(chunk.substr(0, chunk.size() - 1)));  // data past the frame
  EXPECT_FALSE(ParseChunk(chunk.substr(0, 20)));                // not even a header
  std::string not_a_chunk = chunk;
  not_a_chunk[0] = 0x10;
  EXPECT_FALSE(ParseChunk(not_a_chunk));
  std::string tracking = chunk;
  tracking[1] = 1;  // an offset-tracking chunk has no user records
  // The other chunk type is a success without records, not an error, since a reader meets such
  // chunks in an ordinary stream and has to go on past them.
  ASSERT_TRUE(ParseChunk(tracking));
  EXPECT_TRUE(ParseChunk(tracking)->empty());
}

// ---- the stream client against a scripted server ----

// Speaks the server's half of one read: peer properties, SASL PLAIN (for
// "reader"/"secret"), tune, open, subscribe, then the given chunks as
// Deliver frames as the credit allows; counts the credit it gets back.
class StreamServer {
 public:
  // The second argument is the code answered to the subscribe request: 1 accepts it and lets
  // chunks flow, anything else refuses it and sends none.
  explicit StreamServer(std::vector<std::string> chunks, uint16_t subscribe_code = 1)
      : chunks_(std::move(chunks)), subscribe_code_(subscribe_code) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port is left at zero, so the system picks a free one and tests can run side by side;
    // getsockname reads back which it was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket already listens and the members are built, because Serve uses
    // them at once. A client may connect as soon as the constructor returns, even before the
    // thread reaches accept.
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Shutting the listening socket down wakes a thread still waiting in accept. A thread that has
    // a connection ends when the client closes it, so the client must be finished before the
    // server is destroyed, or this join waits. Leaving the thread unjoined would end the process.
    thread_.join();
  }
  int port() const { return port_; }
  int credits() const { return credits_; }
  // Returns a copy made under the lock, as the server's thread may still be writing the text.
  std::string sasl() {
    std::lock_guard lock(mu_);
    return sasl_;
  }
  std::string subscribe() {
    std::lock_guard lock(mu_);
    return subscribe_;
  }

 private:
  // The stream protocol puts the high byte first: 0x8011 is written as 0x80, 0x11.
  static std::string U16(uint16_t v) { return Bytes({v >> 8, v & 0xff}); }
  static std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xffff); }
  // The casts to uint8_t come before the widening, as a plain char may be signed and a byte such
  // as 0xff would otherwise fill the higher bits.
  static uint16_t Get16(std::string_view s) { return static_cast<uint16_t>((uint8_t(s[0]) << 8) | uint8_t(s[1])); }
  static uint32_t Get32(std::string_view s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint8_t(s[3]);
  }
  // recv may hand over fewer bytes than asked for, so the loop goes on until n have come. Zero
  // (the client closed) and an error both give false, which ends Serve.
  bool ReadAll(int c, char* p, size_t n) {
    while (n > 0) {
      ssize_t r = recv(c, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  // Reads a four-byte length and then that many bytes. The length does not count itself and is not
  // part of the result, so the positions used in Serve count from the command key.
  std::optional<std::string> Frame(int c) {
    char size[4];
    if (!ReadAll(c, size, 4)) return std::nullopt;
    std::string f(Get32(std::string_view(size, 4)), '\0');
    if (!ReadAll(c, f.data(), f.size())) return std::nullopt;
    return f;
  }
  // Adds the length in front, so callers build just the frame. The result of the send is ignored
  // because a client may already have gone, and MSG_NOSIGNAL keeps that from killing the test
  // process with SIGPIPE.
  static void Send(int c, const std::string& frame) {
    const std::string out = U32(static_cast<uint32_t>(frame.size())) + frame;
    (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }
  // Runs on its own thread and serves one connection until the client closes it. Requests are
  // answered strictly in the order they come.
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    while (auto f = Frame(c)) {
      // A frame starts with two bytes of key and two of version; requests that want an answer add
      // a four-byte correlation id. The answer repeats that id and sets the key's top bit, as in
      // 0x11 answered by 0x8011.
      const uint16_t key = (uint8_t((*f)[0]) << 8) | uint8_t((*f)[1]);
      const std::string corr = f->size() >= 8 ? f->substr(4, 4) : "";
      switch (key) {
        case 0x11:
          Send(c, U16(0x8011) + U16(1) + corr + U16(1) + U32(0));
          break;
        case 0x12:
          Send(c, U16(0x8012) + U16(1) + corr + U16(1) + U32(1) + U16(5) + "PLAIN");
          break;
        case 0x13: {
          std::lock_guard lock(mu_);
          // Skips the 8 bytes of header, the mechanism name with its two-byte length (2 + 5 for
          // "PLAIN") and the four-byte length of the answer, 19 in all. What remains is the SASL
          // answer itself.
          sasl_ = f->substr(8 + 2 + 5 + 4);
          // A PLAIN answer is a zero byte, the user, a zero byte and the password: 1 + 6 + 1 + 6 =
          // 14. The length must be given, since the literal begins with a zero.
          const bool ok = sasl_ == std::string("\0reader\0secret", 14);
          Send(c, U16(0x8013) + U16(1) + corr + U16(ok ? 1 : 8));
          // The tune frame is sent unasked, right after a successful login, and so has no
          // correlation id. After a refusal it stays out, as the client is expected to stop there.
          if (ok) Send(c, U16(0x14) + U16(1) + U32(1048576) + U32(60));
          break;
        }
        case 0x14:
          break;  // the client's tune
        case 0x15:
          Send(c, U16(0x8015) + U16(1) + corr + U16(1) + U32(0));
          break;
        case 0x07: {
          {
            // The lock lasts for this inner block alone; the answer and the chunks are sent
            // without it, so a test reading the text does not wait on the network.
            std::lock_guard lock(mu_);
            subscribe_ = f->substr(8);
          }
          Send(c, U16(0x8007) + U16(1) + corr + U16(subscribe_code_));
          if (subscribe_code_ == 1) {
            // As a broker does: only as many chunks as the credit allows.
            const std::string_view b(*f);
            // The stream's name follows the header and the one-byte subscription id, 8 + 1 = 9,
            // with a two-byte length in front. For "s" the offset type is then at 9 + 2 + 1 = 12.
            const size_t name = 9 + 2 + Get16(b.substr(9, 2));
            const uint16_t type = Get16(b.substr(name, 2));
            // Types 4 and 5 are followed by an eight-byte value and the others by none. For "s"
            // with type 4 the credit stands at 12 + 2 + 8 = 22; reading it at a fixed place would
            // take part of the offset for the credit.
            const size_t at = name + 2 + (type == 4 || type == 5 ? 8 : 0);
            allowed_ = Get16(b.substr(at, 2));
            SendAllowed(c);
          }
          break;
        }
        case 0x09:
          // A credit frame has no correlation id, so its subscription id is at byte 4 and the
          // amount at 5. The total in credits_ covers just what the client gives back, not the
          // initial credit of the subscribe request.
          credits_ += Get16(std::string_view(*f).substr(5, 2));
          allowed_ += Get16(std::string_view(*f).substr(5, 2));
          // Sending resumes here; chunks held back for lack of credit go out as soon as some
          // arrives.
          SendAllowed(c);
          break;
        case 0x0c:
          Send(c, U16(0x800c) + U16(1) + corr + U16(1));
          break;
        case 0x16:
          Send(c, U16(0x8016) + U16(1) + corr + U16(1));
          break;
        // Other frames get no answer and do not end the connection.
        default:
          break;
      }
    }
    ::close(c);
  }

  // Each chunk costs one credit. The position is kept between calls, so chunks go out once and in
  // order, and credit beyond the last chunk simply stays over.
  void SendAllowed(int c) {
    for (; allowed_ > 0 && next_ < chunks_.size(); --allowed_, ++next_) {
      Send(c, U16(0x08) + U16(1) + std::string(1, '\0') + chunks_[next_]);
    }
  }

  std::vector<std::string> chunks_;
  // Position and allowance are touched by the server's thread alone and need no lock; the credit
  // total is atomic because tests read it while the server may still run.
  size_t next_ = 0;
  int allowed_ = 0;
  uint16_t subscribe_code_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> credits_{0};
  // Guards the two texts below, written by the server's thread and read by the test's.
  std::mutex mu_;
  std::string sasl_, subscribe_;
};

// The default password is the one StreamServer accepts; passing another is how a test gets its
// login refused.
StreamParams Server(int port, std::string password = "secret") {
  return StreamParams{.host = "127.0.0.1", .port = port, .vhost = "/", .username = "reader", .password = password};
}

TEST(RabbitStreamClient, ReadsFromItsOffsetAndStopsAtADamagedChunk) {
  amqp10::Message m;
  m.body = "one";
  const std::string one = amqp10::EncodeMessage(m);
  // Starts at offset 2 because the chunk before it holds offsets 0 and 1; the error below names
  // the chunk by this first offset.
  std::string damaged = BuildChunk(2, 0, {one});
  damaged.back() ^= 0x40;
  StreamServer server({BuildChunk(0, 0, {one, one}), damaged});
  std::vector<StreamRecord> got;
  // The ten seconds are a safety net: a client that waited for more after the damaged chunk would
  // fail the test rather than hang it.
  Status st = NewStreamClient()->Read(
      Context::Background().WithTimeout(10s), Server(server.port()),
      StreamRead{.stream = "s", .consumer_name = "zevu-read-1", .offset = {StreamOffset::Kind::kOffset, 1}},
      [&](StreamRecord&& r) {
        got.push_back(std::move(r));
        // True asks for the next record, so the end of the read comes from the damaged chunk and
        // not from this callback.
        return true;
      });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("stream read: chunk at offset 2: CRC-32 mismatch"))
      << st.error().message();
  // Offset 0 lies before the subscription's start: only offset 1 came.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].offset, 1u);
  EXPECT_EQ(got[0].data, one);
  EXPECT_EQ(server.sasl(), std::string("\0reader\0secret", 14));
  // Subscription 0 on "s" from offset 1 (type 4), 100 credits, its name.
  EXPECT_EQ(server.subscribe(), Bytes({0, 0, 1, 's', 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 0, 1, 0, 4}) + "name" +
                                    Bytes({0, 11}) + "zevu-read-1");
}

TEST(RabbitStreamClient, CreditComesBackSoALongReadNeverStalls) {
  amqp10::Message m;
  m.body = "r";
  const std::string one = amqp10::EncodeMessage(m);
  struct Case {
    // Each case has more chunks than initial credit, so the read can finish only if the client
    // gives credit back: with 100 and 250, at least 150 more are needed. With 0 sent as it stands
    // the server would never start, so that case shows the client does not get stuck on it.
    uint16_t initial_credit;
    int chunks;
  } cases[] = {{0, 4}, {1, 5}, {2, 9}, {10, 35}, {100, 250}};
  for (const Case& c : cases) {
    std::vector<std::string> chunks;
    for (int i = 0; i < c.chunks; ++i) chunks.push_back(BuildChunk(static_cast<uint64_t>(i), 0, {one}));
    StreamServer server(chunks);
    size_t got = 0;
    // The stream has no end of its own, so the idle time of 300 milliseconds after the last chunk
    // is what ends the read with success.
    Status st = NewStreamClient()->Read(Context::Background().WithTimeout(10s), Server(server.port()),
                                        StreamRead{.stream = "s", .initial_credit = c.initial_credit, .idle = 300ms},
                                        [&](StreamRecord&&) { return ++got, true; });
    EXPECT_TRUE(st) << st.error().message();
    EXPECT_EQ(got, static_cast<size_t>(c.chunks)) << "initial credit " << c.initial_credit;
    // Never more credit than chunks taken.
    EXPECT_LE(server.credits(), c.chunks) << "initial credit " << c.initial_credit;
  }
}

TEST(RabbitStreamClient, RefusalsNameTheirStage) {
  {
    StreamServer server({});
    // The server answers a wrong password with another code than 1 and sends no tune. The error's
    // first words name the environment stage, where the next case fails at the consumer stage.
    Status st = NewStreamClient()->Read(Context::Background().WithTimeout(10s), Server(server.port(), "wrong"),
                                        StreamRead{.stream = "s"}, [](StreamRecord&&) { return true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "create stream environment: authentication: authentication failure");
  }
  {
    // The login works here and the subscribe request is refused with code 2, which the client puts
    // into words along with the stream's name.
    StreamServer server({}, 0x02);
    Status st = NewStreamClient()->Read(Context::Background().WithTimeout(10s), Server(server.port()),
                                        StreamRead{.stream = "gone"}, [](StreamRecord&&) { return true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "create stream consumer: subscribe to gone: stream does not exist");
  }
  {
    // Nothing comes: the idle time ends the read normally.
    StreamServer server({});
    const auto start = std::chrono::steady_clock::now();
    Status st = NewStreamClient()->Read(Context::Background().WithTimeout(10s), Server(server.port()),
                                        StreamRead{.stream = "s", .idle = 200ms}, [](StreamRecord&&) { return true; });
    EXPECT_TRUE(st) << st.error().message();
    // Well below the ten seconds of the context, so this proves that the idle time ended the read
    // and not the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

// ---- the service over fakes ----

struct FakePublisher final : Publisher {
  // Shared with FakeAmqpMessages, because the publisher belongs to the code under test and may be
  // gone when the test looks at what was sent.
  std::shared_ptr<std::vector<Publishing>> sent;
  std::shared_ptr<std::atomic<int>> fail_from;
  Status Publish(const Context&, const Publishing& p) override {
    // Fails once that many messages have been sent: 0 refuses the very first, and the default of 1
    // << 30 is out of reach for these tests. A failed message is not recorded.
    if (static_cast<int>(sent->size()) >= fail_from->load()) return Fail("publish: the message was not routed");
    sent->push_back(p);
    return {};
  }
};

struct FakeConsumer final : QueueConsumer {
  // Guards the fields below; the listen's task works on them while the test's thread looks at
  // acked and closed.
  std::mutex mu;
  std::deque<Delivery> waiting;
  std::vector<uint64_t> acked;
  bool closed = false;
  Result<std::optional<Delivery>> Next(const Context& ctx, std::chrono::milliseconds wait) override {
    {
      // The lock ends with this block, so the wait below does not keep a test from reading the
      // acknowledgements.
      std::lock_guard lock(mu);
      if (!waiting.empty()) {
        Delivery d = std::move(waiting.front());
        waiting.pop_front();
        return std::optional<Delivery>(std::move(d));
      }
    }
    // Waits 20 milliseconds at most, whatever was asked, so that a cancelled listen is noticed
    // quickly.
    ctx.SleepFor(std::min(wait, std::chrono::milliseconds(20)));
    if (ctx.Done()) return Fail(*ctx.Err());
    // An empty optional without an error means that nothing came this time, and the caller may ask
    // again.
    return std::optional<Delivery>();
  }
  Status Ack(uint64_t tag) override {
    std::lock_guard lock(mu);
    acked.push_back(tag);
    return {};
  }
  Status Close(const Context&) override {
    std::lock_guard lock(mu);
    closed = true;
    return {};
  }
};

struct FakeAmqpMessages final : AmqpMessages {
  std::shared_ptr<std::vector<Publishing>> sent = std::make_shared<std::vector<Publishing>>();
  std::shared_ptr<std::atomic<int>> fail_from = std::make_shared<std::atomic<int>>(1 << 30);
  std::atomic<int> publishers{0};
  std::atomic<int> peeks{0};
  std::vector<Delivery> queue;
  // Not owned: Consume gives the object away, so the pointer is good only while its receiver keeps
  // the consumer.
  FakeConsumer* consumer = nullptr;  // the last one made

  std::unique_ptr<Publisher> NewPublisher(const ConnectionParams&) override {
    // Counts how many publishers are made, which lets a test tell one reused publisher from a new
    // one for each message.
    ++publishers;
    auto p = std::make_unique<FakePublisher>();
    p->sent = sent;
    p->fail_from = fail_from;
    return p;
  }
  Status Peek(const Context&, const ConnectionParams&, const PeekRequest& req,
              const std::function<bool(Delivery&&)>& each) override {
    ++peeks;
    // Uses the real PeekCount with the queue's length as the ready number, so limits behave as in
    // the tests above. The loop still checks the length, as a fallback count may be larger than
    // the queue.
    const int64_t count = PeekCount(static_cast<int64_t>(queue.size()), req.fallback_count, req.max_count);
    for (int64_t i = 0; i < count && i < static_cast<int64_t>(queue.size()); ++i) {
      // Hands over a copy, which leaves the queue as it was for the next peek, and stops when the
      // callback returns false.
      if (!each(Delivery(queue[static_cast<size_t>(i)]))) break;
    }
    return {};
  }
  Result<std::unique_ptr<QueueConsumer>> Consume(const Context&, const ConnectionParams&, const std::string&,
                                                 const std::string& tag, uint16_t prefetch) override {
    EXPECT_TRUE(tag.starts_with("zevu-listen-")) << tag;
    // A prefetch of 1 lets the broker hand out one unacknowledged delivery at a time, the bound
    // the listen's acknowledgement rule builds on.
    EXPECT_EQ(prefetch, 1);
    auto c = std::make_unique<FakeConsumer>();
    for (const Delivery& d : queue) c->waiting.push_back(d);
    // Taken before the move below, after which c no longer points to anything.
    consumer = c.get();
    return std::unique_ptr<QueueConsumer>(std::move(c));
  }
};

// Resolves "n" to the number of the call; "bad" cannot be resolved.
struct CountingParameters final : core::params::MessageParameters {
  // Mutable because Resolve is const, and atomic because it is called from the repeating task as
  // well as from the test's thread.
  mutable std::atomic<int> calls{0};
  Result<core::params::Values> Resolve(const Context&, const std::vector<api::Param>& params) const override {
    // Counts the call before looking at the keys, so a failing one uses up a number too.
    const int call = ++calls;
    for (const auto& p : params) {
      if (p.key == "bad") {
        // Wraps the sentinel as the cause, so that a caller can recognise it with Is while the
        // text names the parameter.
        return Fail(Error("parameter \"bad\": cannot be made", Error(core::params::kErrUnresolvedParameter)));
      }
    }
    return core::params::Values{{"n", std::to_string(call)}};
  }
};

struct Audits final : core::brokers::Auditor {
  std::vector<std::map<std::string, std::string>> records;
  void DoAudit(const Context&, std::string_view code, const std::map<std::string, std::string>& args) override {
    // The one audit code these tests expect; another event recorded on the way would fail the
    // test.
    EXPECT_EQ(code, "SEND_RABBIT_MESSAGE");
    records.push_back(args);
  }
};

class RabbitMessagesTest : public ::testing::Test {
 protected:
  RabbitMessagesTest() {
    // A broker before 4.0 gives quorum queues no limit by default, so tests can peek one that sets
    // none; a test for the default changes this version.
    management_->overview.rabbitmq_version = "3.10.8";
    service_->UpdateBrokers({Broker()});
    // Repeats run on this thread until root_ is cancelled. The loop after it waits for the runner
    // to be up, so a send in a test's first line finds it ready.
    supervisor_ = std::thread([this] { runner_->Run(root_); });
    while (!runner_->Running()) std::this_thread::yield();
  }
  ~RabbitMessagesTest() override {
    // The cancel has to come before the join, as Run returns only when its context ends.
    root_.Cancel();
    supervisor_.join();
  }
  // The name "mq" is what the tests pass as broker; sends and peeks go to the fakes, so the host
  // is not contacted.
  static RabbitBroker Broker() {
    RabbitBroker b;
    b.Name = "mq";
    b.Host = "mq.local";
    b.Username = "u";
    b.Password = "p";
    return b;
  }

  std::shared_ptr<fakes::FakeManagement> management_ = std::make_shared<fakes::FakeManagement>();
  std::shared_ptr<FakeAmqpMessages> amqp_ = std::make_shared<FakeAmqpMessages>();
  std::shared_ptr<Service> service_ =
      std::make_shared<Service>(Service::Deps{.storage = NewRabbitBrokerStorage(),
                                              .management = management_,
                                              .amqp = std::make_shared<fakes::FakeAmqp>(),
                                              .favorites = nullptr,
                                              .logger = {}});
  Context root_ = Context::Background().WithCancel();
  // The function given last maps each duration to zero, so durations that pass through it cost the
  // tests no time.
  std::shared_ptr<repeat::Runner> runner_ = std::make_shared<repeat::Runner>(
      repeat::Notifier{}, log::Logger(), [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); });
  std::shared_ptr<Audits> audits_ = std::make_shared<Audits>();
  std::shared_ptr<CountingParameters> params_ = std::make_shared<CountingParameters>();
  // Built from the members above, which must therefore stay declared before it; C++ initialises
  // members in the order of declaration.
  Messages messages_{Messages::Deps{.service = service_,
                                    .amqp = amqp_,
                                    .streams = NewStreamClient(),
                                    .tasks = runner_,
                                    .auditor = audits_,
                                    .params = params_,
                                    .logger = {}}};
  std::thread supervisor_;
};

TEST_F(RabbitMessagesTest, RepeatsGoOverOnePublisherWithParametersResolvedEachTime) {
  api::RabbitMessage m = Message("copy {{n}}");
  m.iteration = 4;
  // An empty parameter is enough: CountingParameters looks for the key "bad" and otherwise answers
  // with the number of the call.
  m.params = std::vector<api::Param>{api::Param{}};
  ASSERT_TRUE(messages_.SendMessage(
      Context::Background(), {.broker = "mq", .publish_type = "ROUTING_KEY", .routing_key = "orders", .message = m}));
  // SendMessage does not wait for the repeats. Reading the sent messages before the runner is idle
  // would race with it.
  ASSERT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(10s)));
  ASSERT_EQ(amqp_->sent->size(), 4u);
  EXPECT_EQ(amqp_->publishers.load(), 1);
  for (int i = 0; i < 4; ++i) {
    // Bodies run from "copy 1" to "copy 4", which shows a fresh resolve for each send; resolved
    // once, all four would read "copy 1".
    EXPECT_EQ((*amqp_->sent)[static_cast<size_t>(i)].body, "copy " + std::to_string(i + 1));
    EXPECT_EQ((*amqp_->sent)[static_cast<size_t>(i)].routing_key, "orders");
    EXPECT_EQ((*amqp_->sent)[static_cast<size_t>(i)].exchange, "");
  }
  // One record for the whole request, with the number of repeats in it, rather than one for each
  // message.
  ASSERT_EQ(audits_->records.size(), 1u);
  EXPECT_EQ(audits_->records[0].at("count"), "4");
  EXPECT_EQ(audits_->records[0].at("publishType"), "ROUTING_KEY");
}

TEST_F(RabbitMessagesTest, AnUnresolvableParameterPublishesNothing) {
  api::RabbitMessage m = Message("copy {{n}}");
  m.iteration = 3;
  m.params = std::vector<api::Param>{api::Param{.key = "bad"}};
  Status st = messages_.SendMessage(Context::Background(), {.broker = "mq", .publish_type = "ALL", .message = m});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::params::kErrUnresolvedParameter)) << st.error().message();
  // Waits although nothing should run, so that a wrongly scheduled repeat would be seen by the
  // checks below.
  ASSERT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(10s)));
  EXPECT_TRUE(amqp_->sent->empty());
  EXPECT_TRUE(audits_->records.empty());
  // The handler answers it as a validation error with its text.
  Error answered = ErrorFrame(log::Logger()).Map(st.error(), {{"brokerName", std::string("mq")}}, false);
  const apierror::APIError* api = apierror::FromError(answered);
  ASSERT_NE(api, nullptr) << answered.message();
  EXPECT_EQ(api->code, "VALIDATION_ERROR");
  EXPECT_NE(api->message.find("parameter \"bad\": cannot be made"), std::string::npos) << api->message;
}

TEST_F(RabbitMessagesTest, AFailedFirstSendIsTheAnswerAndNothingIsRepeatedOrAudited) {
  // Makes the first send fail. That one is made while the caller waits, which is why its error can
  // be the answer to the request.
  amqp_->fail_from->store(0);
  api::RabbitMessage m = Message();
  m.iteration = 3;
  Status st = messages_.SendMessage(Context::Background(), {.broker = "mq", .publish_type = "EXCHANGE", .message = m});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("not routed"), std::string::npos);
  ASSERT_TRUE(runner_->WaitIdle(Context::Background().WithTimeout(10s)));
  EXPECT_TRUE(amqp_->sent->empty());
  EXPECT_TRUE(audits_->records.empty());
  // Too many iterations are refused before anything is sent.
  m.iteration = repeat::kMaxIterations + 1;
  // Lets sends succeed again, so that the empty list afterwards is due to the iteration check and
  // not to the fake.
  amqp_->fail_from->store(1 << 30);
  Status many = messages_.SendMessage(Context::Background(), {.broker = "mq", .publish_type = "ALL", .message = m});
  ASSERT_FALSE(many);
  EXPECT_TRUE(many.error().Is(repeat::kErrTooManyIterations));
  EXPECT_TRUE(amqp_->sent->empty());
}

TEST_F(RabbitMessagesTest, ADeliveryLimitedQuorumQueueIsNeverPeeked) {
  // A peek takes messages and gives them back, which a quorum queue counts as deliveries; past the
  // limit it drops or dead-letters them. With a limit of 3, looking at the queue could lose its
  // messages.
  management_->queues["qq"] = RabbitQueue{
      .name = "qq", .arguments = Arguments{{"x-delivery-limit", json::Any(3)}}, .type = "quorum", .messages = 5};
  management_->queues["plain"] = RabbitQueue{.name = "plain", .type = "quorum", .messages = 1};
  amqp_->queue = {Peeked("a")};
  auto refused = messages_.GetMessages(Context::Background(), "mq", "qq", {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kErrPeekWouldExhaust));
  EXPECT_NE(refused.error().message().find("delivery limit of 3"), std::string::npos) << refused.error().message();
  // Reading one message by id goes through the same check, as it peeks the queue too.
  EXPECT_FALSE(messages_.Get(Context::Background(), "mq", "qq", 1));
  // Not one peek was started: the refusal rests on what the management side says about the queue.
  EXPECT_EQ(amqp_->peeks.load(), 0);
  auto read = messages_.GetMessages(Context::Background(), "mq", "plain", {});
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->messages->size(), 1u);
  // The same queue on a 4.x broker has the default limit.
  management_->overview.rabbitmq_version = "4.0.5";
  auto newer = messages_.GetMessages(Context::Background(), "mq", "plain", {});
  ASSERT_FALSE(newer);
  EXPECT_NE(newer.error().message().find("delivery limit of 20"), std::string::npos) << newer.error().message();
  // Still the single peek of the read that was allowed. The changed version took effect on the
  // next read, so the refusal did not rely on an older answer.
  EXPECT_EQ(amqp_->peeks.load(), 1);
  // The refusal is a validation answer, not a failure of the broker.
  ErrorFrame frame{log::Logger()};
  Error answer = frame.Map(refused.error());
  const auto* http = http::AsHTTPError(answer);
  ASSERT_NE(http, nullptr);
  // The error reached the client as 400 because the request cannot be met for this queue, whatever
  // the broker's state.
  EXPECT_EQ(http->status, 400);
}

TEST_F(RabbitMessagesTest, ReadByIdAndItsFailures) {
  management_->queues["q"] = RabbitQueue{.name = "q", .type = "classic", .messages = 3};
  // The capital letter is deliberate: the type is compared without regard to case, or this queue
  // would be peeked like a classic one.
  management_->queues["s"] = RabbitQueue{.name = "s", .type = "Stream"};
  amqp_->queue = {Peeked("a"), Peeked("b"), Peeked("c")};
  // An id is the message's place in the queue counted from 1, so 2 is "b" and, with three
  // messages, 4 is not found.
  auto second = messages_.Get(Context::Background(), "mq", "q", 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->payload, "b");
  auto beyond = messages_.Get(Context::Background(), "mq", "q", 4);
  ASSERT_FALSE(beyond);
  EXPECT_TRUE(beyond.error().Is(kErrMessageNotFound));
  EXPECT_TRUE(messages_.Get(Context::Background(), "mq", "s", 1).error().Is(kErrStreamGetById));
  // The queue is looked up before anything is peeked, and the prefix says that this step failed.
  auto missing = messages_.Get(Context::Background(), "mq", "nope", 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("get queue: ")) << missing.error().message();
  ErrorFrame frame{log::Logger()};
  // The 42 comes from the details passed here and not from the error, whose own request was for id
  // 4; the handler has to supply the id for the text.
  const Error mapped = frame.Map(beyond.error(), {{"messageId", int64_t{42}}});
  auto* answer = apierror::FromError(mapped);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->code, "RABBIT_MESSAGE_NOT_FOUND");
  EXPECT_EQ(answer->message, "Rabbit message: 42 not found");
}

TEST_F(RabbitMessagesTest, MessagesWithoutATimeOrBeyondTheClockAreOrderedAndFiltered) {
  management_->queues["q"] = RabbitQueue{.name = "q", .type = "classic", .messages = 4};
  // Queue order differs from time order. The largest 64-bit number of seconds cannot be held in
  // nanoseconds, so a plain conversion would overflow and could sort "far" first.
  amqp_->queue = {Peeked("later", 1700000100), Peeked("none", std::nullopt),
                  Peeked("far", std::numeric_limits<int64_t>::max()), Peeked("earlier", 1700000000)};
  auto oldest = messages_.GetMessages(Context::Background(), "mq", "q", {.order = "OLDEST_FIRST"});
  ASSERT_TRUE(oldest) << oldest.error().message();
  std::vector<std::string> order;
  for (const auto& m : *oldest->messages) order.push_back(*m.payload);
  // The missing time counts as the earliest and the one beyond the clock as the latest.
  EXPECT_EQ(order, (std::vector<std::string>{"none", "earlier", "later", "far"}));
  // A lower time bound leaves out the message without a time.
  auto bounded = messages_.GetMessages(
      Context::Background(), "mq", "q",
      {.filter = {.from = json::Time::FromSys(std::chrono::sys_days{std::chrono::year{2000} / 1 / 1})}});
  ASSERT_TRUE(bounded);
  // "far" passes the lower bound along with the two ordinary ones, so its time was not turned into
  // a negative one.
  EXPECT_EQ(bounded->messages->size(), 3u);
  for (const auto& m : *bounded->messages) EXPECT_NE(m.payload, "none");
}

TEST_F(RabbitMessagesTest, MessagesOfTheSameSecondComeInQueueOrderOldestFirstAndReversedNewestFirst) {
  management_->queues["q"] = RabbitQueue{.name = "q", .type = "classic", .messages = 4};
  // Three of the four share a second, as AMQP timestamps have no finer part, so time alone cannot
  // order them.
  amqp_->queue = {Peeked("a", 1700000000), Peeked("b", 1700000001), Peeked("c", 1700000001),
                  Peeked("d", 1700000001)};
  // Newest first must be the exact reverse. A stable sort by falling time would keep the ties in
  // queue order and give b, c, d, a. No order given behaves like NEWEST_FIRST.
  for (const auto& [order, want] :
       std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>>{
           {"OLDEST_FIRST", {"a", "b", "c", "d"}}, {"NEWEST_FIRST", {"d", "c", "b", "a"}}, {std::nullopt, {"d", "c", "b", "a"}}}) {
    auto r = messages_.GetMessages(Context::Background(), "mq", "q", {.order = order});
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::string> got;
    for (const auto& m : *r->messages) got.push_back(*m.payload);
    EXPECT_EQ(got, want) << order.value_or("(none)");
  }
}

TEST_F(RabbitMessagesTest, AListenAcknowledgesOnlyWhatItHandedOn) {
  std::vector<Delivery> queue;
  // Seventy is more than can be taken on: one read by the test, 64 held by the subscription and
  // one in the task's hand make 66, and four stay waiting.
  for (int i = 1; i <= 70; ++i) {
    Delivery d = Peeked("m" + std::to_string(i));
    // The tag equals the position, so the last acknowledged tag tells exactly how far the listen
    // got.
    d.delivery_tag = static_cast<uint64_t>(i);
    queue.push_back(d);
  }
  amqp_->queue = queue;
  auto sub = messages_.Listen(Context::Background(), "mq", "q");
  ASSERT_TRUE(sub) << sub.error().message();
  // Reading one message frees a place, which is why 65 are acknowledged below and not 64.
  auto first = (*sub)->Next(Context::Background().WithTimeout(5s));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->Body, "m1");
  // The subscription holds 64; the task waits with the next one in hand.
  FakeConsumer* c = amqp_->consumer;
  auto acked = [c] {
    std::lock_guard lock(c->mu);
    return c->acked.size();
  };
  // Polls for up to two seconds, 200 times 10 milliseconds, as the task acknowledges in the
  // background. The exact comparison after it also fails if too many were acknowledged.
  for (int i = 0; i < 200 && acked() < 65; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(acked(), 65u);
  ASSERT_TRUE((*sub)->Close());
  // The listen's task closes the consumer on its way out.
  EXPECT_TRUE(test::WaitFor(
      [c] {
        std::lock_guard lock(c->mu);
        return c->closed;
      },
      30s));
  {
    std::lock_guard lock(c->mu);
    EXPECT_TRUE(c->closed);
    // The delivery in hand when it closed was not acknowledged: it goes
    // back to the queue with the channel.
    EXPECT_EQ(c->acked.size(), 65u);
    // The last tag shows that it is delivery 66 that was left out, and not one further up the
    // queue.
    EXPECT_EQ(c->acked.back(), 65u);
  }
  // What the subscription took stays readable after the close.
  int rest = 0;
  for (;;) {
    // The end is a success holding no envelope, so the result is checked first and the optional
    // second.
    auto next = (*sub)->Next(Context::Background().WithTimeout(5s));
    ASSERT_TRUE(next);
    if (!*next) break;
    ++rest;
  }
  // Of the 65 acknowledged, one was read at the start. Finding the other 64 here proves that no
  // acknowledged message is lost by closing.
  EXPECT_EQ(rest, 64);
  EXPECT_TRUE((*sub)->Close());  // a second close does nothing
  EXPECT_EQ(messages_.Listen(Context::Background(), "mq", "").error().message(), "rabbit listen: queueName required");
}

// ---- the handler's checks ----

TEST(RabbitMessageHandler, ValidationComesBeforeTheService) {
  // There is no service behind this handler, so each request below has to be answered by the
  // checks alone.
  Handler h(Handler::Deps{});
  Context ctx = Context::Background();
  // Joins code and message for one comparison; "?" stands for an error that is not an API error.
  auto code = [](const Error& e) {
    const auto* a = apierror::FromError(e);
    return a ? a->code + " " + a->message : std::string("?");
  };
  // The lower-case type is refused, as the names are matched exactly.
  api::SendRabbitMessageRequestObject send{.BrokerName = "mq", .PublishType = api::PublishMessageType("exchange")};
  send.Body = Message();
  EXPECT_EQ(code(h.SendRabbitMessage(ctx, send).error()),
            "VALIDATION_ERROR Exception thrown due to validation. publishType must be ROUTING_KEY, EXCHANGE or ALL");
  send.PublishType = api::PublishMessageType("EXCHANGE");
  send.Body.reset();
  EXPECT_EQ(code(h.SendRabbitMessage(ctx, send).error()),
            "VALIDATION_ERROR Exception thrown due to validation. invalid request body");
  // The body is still missing from the step before, yet the answer is about the name: the required
  // names are checked ahead of the body.
  send.BrokerName = "";
  EXPECT_EQ(code(h.SendRabbitMessage(ctx, send).error()),
            "VALIDATION_ERROR Exception thrown due to validation. brokerName and publishType are required");
  // Ids start at 1, so 0 is the nearest value that must be refused.
  EXPECT_EQ(code(h.GetRabbitMessage(ctx, {.BrokerName = "mq", .QueueName = "q", .Id = 0}).error()),
            "VALIDATION_ERROR Exception thrown due to validation. valid id is required");
  // "%zz" is no percent-encoding. A name that cannot be decoded is answered like a missing one,
  // and no half-decoded name goes further.
  EXPECT_EQ(code(h.GetRabbitMessages(ctx, {.BrokerName = "mq", .QueueName = "bad%zz"}).error()),
            "VALIDATION_ERROR Exception thrown due to validation. brokerName and queueName are required");
}

}  // namespace
}  // namespace zevu::rabbitmq::messages_test
