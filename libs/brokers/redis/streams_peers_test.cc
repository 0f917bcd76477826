// Streams, groups, consumers and stream messages against a real
// redis-server (tests/peers): through the whole application's HTTP
// interface, and the listen the scenario engine uses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/redis/client.h"
#include "libs/brokers/redis/messages.h"
#include "libs/brokers/redis/register.h"
#include "libs/brokers/redis/storage.h"
#include "libs/brokers/redis/streams.h"
#include "libs/common/log/log.h"
#include "tests/peers/redis.h"
#include "tests/support/wait.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::streams_peers_test {
namespace {

using namespace std::chrono_literals;

// Every call builds a new Context with its own time limit, so a slow step does not eat into the
// time of the steps after it, and a server that hangs fails the test instead of blocking it.
Context Limit(std::chrono::milliseconds d = 60000ms) { return Context::Background().WithTimeout(d); }

using test::Answer;

// One HTTP/1.1 exchange with "Connection: close".
Answer Http(int port, std::string_view method, std::string_view path, std::string_view body = "") {
  // The fixture keeps the port as an int, while the call takes 16 bits, so the value must already
  // be a real port number.
  return test::Call(static_cast<uint16_t>(port), method, path, body);
}

// Status and body become one string, so a single comparison checks both and a failure prints both.
std::string Show(const Answer& a) { return std::to_string(a.status) + " " + a.body; }

// Counts occurrences that do not overlap, because the search resumes after the whole match: "aa"
// is counted once in "aaa". `what` must hold at least one character, or the search would stay
// where it is and never end.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The application with one Redis broker "cache" on a real server.
class RedisApp : public ::testing::Test {
 protected:
  // The server is already running here, since redis_ is started as the fixture is constructed; its
  // port goes into the broker's url. A failed start is fatal, so the test body does not run
  // against an application that is not up.
  void SetUp() override {
    store::model::Broker b;
    b.Name = "cache";
    b.Type = "REDIS";
    b.Properties.map.emplace();
    b.Properties.Set("url", "127.0.0.1:" + std::to_string(redis_.port));
    b.Enabled = true;
    Status up = app_.Start({.settings = {{"redis.clientCacheEnabled", "true"}}, .brokers = {b}});
    ASSERT_TRUE(up) << up.error().message();
    // Known only once Start has succeeded; until then port_ is 0.
    port_ = app_.port();
  }
  // Stops the application explicitly so that a failing stop is reported as a test failure. A test
  // may have stopped it already, so a second Stop has to succeed as well.
  void TearDown() override {
    Status result = app_.Stop();
    EXPECT_TRUE(result) << result.error().message();
  }

  Answer Get(std::string_view path) { return Http(port_, "GET", path); }
  Answer Post(std::string_view path, std::string_view body = "") { return Http(port_, "POST", path, body); }
  Answer Delete(std::string_view path) { return Http(port_, "DELETE", path); }
  // Sends a command to the server past the application, to prepare data or to check what was
  // really stored. A failed command is recorded as a failure and gives an empty Reply, so the test
  // goes on; indexing with at() then throws, while [] on the missing elements would be undefined.
  Reply Raw(const std::vector<std::string>& args) {
    auto r = raw_->Do(Limit(), args);
    EXPECT_TRUE(r) << args[0] << ": " << r.error().message();
    return r ? *r : Reply{};
  }

  // Declared first because raw_ reads its host and port while being initialised. Members are
  // destroyed in reverse order, so the application and the raw client go before the server.
  peers::Redis redis_ = peers::StartRedis();
  std::shared_ptr<Client> raw_ = NewRespClient({.host = redis_.host, .port = redis_.port});
  test::RunningApp app_{"zevu-redis-streams"};
  int port_ = 0;
};

// Goes through one life cycle in order: each step relies on the streams, groups and consumers that
// the earlier ones left behind.
TEST_F(RedisApp, StreamsGroupsAndConsumersAreListedCreatedAndDeleted) {
  EXPECT_EQ(Show(Get("/core/redis/streams/cache")), "200 {\"items\":[],\"pageCount\":0}\n");
  ASSERT_EQ(Post("/core/redis/streams/cache/orders").status, 200);
  // A stream key without the prefix, made by another program, is not one
  // of ours.
  Raw({"XADD", "foreign", "*", "f", "v"});

  // The search ignores case: "ORD" becomes "ord", which is part of "stream_orders". The group
  // count of 1 is the default group made along with the stream.
  Answer streams = Get("/core/redis/streams/cache?search=ORD");
  EXPECT_EQ(streams.status, 200);
  EXPECT_NE(streams.body.find("\"groupCount\":1"), std::string::npos) << streams.body;
  EXPECT_NE(streams.body.find("\"name\":\"stream_orders\""), std::string::npos) << streams.body;
  EXPECT_EQ(streams.body.find("foreign"), std::string::npos) << streams.body;

  // The requests run while the array is being filled, from the first row to the last, and are
  // checked only afterwards. All rows therefore need the state built above: stream_orders exists
  // and still has its default group.
  struct Case {
    const char* what;
    Answer got;
    int status;
    std::string code, message;
  } cases[] = {
      {"the same stream again", Post("/core/redis/streams/cache/orders"), 409, "REDIS_STREAM_ALREADY_EXISTS",
       "Stream orders already exists"},
      {"a stream with its group", Delete("/core/redis/streams/cache/stream_orders"), 409, "REDIS_STREAM_HAS_CHILDREN",
       "Stream stream_orders has children"},
      {"the default group again", Post("/core/redis/groups/cache/stream_orders/group"), 500,
       "REDIS_GROUP_ALREADY_EXISTS", "Group with name group already exists"},
      {"a group on no stream", Post("/core/redis/groups/cache/stream_none/g"), 500, "REDIS_INTERNAL_ERROR", ""},
      {"the consumers of no group", Get("/core/redis/consumers/cache/stream_orders/nogroup"), 500,
       "REDIS_CONSUMER_NOT_FOUND", "Redis consumer  not found"},
      {"a consumer of no group", Post("/core/redis/consumers/cache/stream_orders/nogroup/w9"), 500,
       "REDIS_CONSUMER_NOT_FOUND", "Redis consumer w9 not found"},
      {"an unknown broker", Get("/core/redis/streams/nobody"), 404, "BROKER_NOT_FOUND", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.status, c.status) << c.what << ": " << c.got.body;
    EXPECT_NE(c.got.body.find("\"code\":\"" + c.code + "\""), std::string::npos) << c.what << ": " << c.got.body;
    EXPECT_NE(c.got.body.find(c.message), std::string::npos) << c.what << ": " << c.got.body;
  }

  // The same consumer name is put into two groups of the stream, so that a listing of one group
  // can be told from a listing of the whole broker: the first shows w1 once, the second twice.
  ASSERT_EQ(Post("/core/redis/groups/cache/stream_orders/billing").status, 200);
  ASSERT_EQ(Post("/core/redis/consumers/cache/stream_orders/billing/w1").status, 200);
  ASSERT_EQ(Post("/core/redis/consumers/cache/stream_orders/group/w1").status, 200);
  Answer consumers = Get("/core/redis/consumers/cache/stream_orders/billing");
  EXPECT_NE(consumers.body.find("\"name\":\"w1\""), std::string::npos) << consumers.body;
  EXPECT_NE(consumers.body.find("\"pageCount\":1"), std::string::npos) << consumers.body;
  Answer all = Get("/core/redis/consumers/cache");
  EXPECT_EQ(Count(all.body, "\"name\":\"w1\""), 2) << all.body;
  EXPECT_NE(all.body.find("\"groupName\":\"billing\""), std::string::npos) << all.body;

  // Without force the group is kept while w1 belongs to it. The same request succeeds below, once
  // the consumer has been deleted.
  Answer busy = Delete("/core/redis/groups/cache/stream_orders/billing");
  EXPECT_EQ(busy.status, 409) << busy.body;
  EXPECT_NE(busy.body.find("Group billing has children"), std::string::npos) << busy.body;
  ASSERT_EQ(Delete("/core/redis/consumers/cache/stream_orders/billing/w1").status, 200);
  ASSERT_EQ(Delete("/core/redis/groups/cache/stream_orders/billing").status, 200);
  Answer groups = Get("/core/redis/groups/cache/stream_orders");
  EXPECT_EQ(groups.body.find("billing"), std::string::npos) << groups.body;

  // 25 groups: pages of 10; a page size below 1 means the default size.
  for (int i = 0; i < 24; ++i) Raw({"XGROUP", "CREATE", "stream_orders", "g" + std::to_string(100 + i), "$"});
  // The default group and g100 to g123 make 25. Page 3 of 10 holds the 5 that remain after 20, and
  // page 4 lies past the end, which is an empty page and not an error. A page number of -1 gives
  // the first page.
  struct PageCase {
    std::string query;
    int items;
  } pages[] = {{"page=3&perPage=10", 5},
               {"page=4&perPage=10", 0},
               {"perPage=0", 10},
               {"perPage=-5&page=-1", 10},
               {"page=1&perPage=30", 25}};
  for (const PageCase& p : pages) {
    Answer page = Get("/core/redis/groups/cache/stream_orders?" + p.query);
    EXPECT_EQ(page.status, 200) << p.query;
    // Each listed group carries one "streamName", so counting that key counts the items.
    EXPECT_EQ(Count(page.body, "\"streamName\""), p.items) << p.query << ": " << page.body;
    // The expected page count is chosen by the query's text: a query containing "30" expects one
    // page, the others three, as 25 groups in tens take 3 pages. A new row has to fit this rule.
    EXPECT_NE(page.body.find(p.query.find("30") != std::string::npos ? "\"pageCount\":1" : "\"pageCount\":3"),
              std::string::npos)
        << p.query << ": " << page.body;
  }

  // The stream still has its 25 groups, so only the forced delete gets through.
  ASSERT_EQ(Delete("/core/redis/streams/cache/stream_orders?forceDelete=true").status, 200);
  // Asks the server itself, so the check does not depend on the application's own listing.
  EXPECT_EQ(Raw({"EXISTS", "stream_orders"}).integer, 0);
}

TEST_F(RedisApp, FavouriteStreamsAndGroupsComeFirst) {
  for (const char* name : {"a", "b", "c"})
    ASSERT_EQ(Post(std::string("/core/redis/streams/cache/") + name).status, 200);
  // Marks the last of the three by key, so its place at the front can only come from the
  // favourites-first order.
  ASSERT_EQ(Post("/core/favorites?resourceName=stream_c&brokerName=cache&brokerType=REDIS&type=STREAM").status, 200);
  Answer streams = Get("/core/redis/streams/cache");
  const size_t c = streams.body.find("stream_c"), a = streams.body.find("stream_a");
  ASSERT_NE(c, std::string::npos) << streams.body;
  EXPECT_LT(c, a) << "the favourite first: " << streams.body;
  // Only the marked stream carries the flag; a and b are listed without it.
  EXPECT_EQ(Count(streams.body, "\"isFavorite\":true"), 1) << streams.body;
  Answer only = Get("/core/redis/streams/cache?onlyFavorites=true");
  EXPECT_EQ(Count(only.body, "\"name\""), 1) << only.body;
  EXPECT_NE(only.body.find("stream_c"), std::string::npos) << only.body;

  // The favourite of a group names its stream in resourcePath, since a group name is unique only
  // within one stream: here a, b and c each have a group called "group".
  ASSERT_EQ(
      Post("/core/favorites?resourceName=group&resourcePath=stream_a&brokerName=cache&brokerType=REDIS&type=GROUP")
          .status,
      200);
  Answer groups = Get("/core/redis/groups/cache/stream_a?onlyFavorites=true");
  EXPECT_EQ(Count(groups.body, "\"isFavorite\":true"), 1) << groups.body;
  // Deleting the stream and the group drops their favourites.
  ASSERT_EQ(Delete("/core/redis/groups/cache/stream_a/group").status, 200);
  // Force is needed because stream_c still has its default group, whereas stream_a's group had no
  // consumers and went without it.
  ASSERT_EQ(Delete("/core/redis/streams/cache/stream_c?forceDelete=true").status, 200);
  Answer left = Get("/core/favorites");
  // The quoted upper-case word is the favourite's type, so the group's own name, in lower case,
  // would not match it.
  EXPECT_EQ(left.body.find("stream_c"), std::string::npos) << left.body;
  EXPECT_EQ(left.body.find("\"GROUP\""), std::string::npos) << left.body;
}

TEST_F(RedisApp, SentMessagesAreReadSearchedAndFetchedWithoutClaimingOthers) {
  ASSERT_EQ(Post("/core/redis/streams/cache/events").status, 200);
  // Another producer's entry, not yet delivered to the group.
  const std::string foreign = Raw({"XADD", "stream_events", "*", "plain", "no json here"}).text;

  Answer sent = Post("/core/redis/messages/cache/stream_events/group",
                     R"({"type":"REDIS","payload":"hello <b>","headers":{"trace":"t-1"}})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The other producer's entry and the one just sent.
  EXPECT_EQ(Raw({"XLEN", "stream_events"}).integer, 2);
  // The send read nothing on the group's behalf and left no consumer.
  EXPECT_TRUE(Raw({"XINFO", "CONSUMERS", "stream_events", "group"}).elements.empty());
  // Element 0 is the default group, the only one this stream has. Pending counts entries delivered
  // but not yet acknowledged.
  EXPECT_EQ(IntField(Raw({"XINFO", "GROUPS", "stream_events"}).elements.at(0), "pending"), 0);

  // The stored entry: one field "*", the message as compact JSON.
  Reply entries = Raw({"XRANGE", "stream_events", "-", "+"});
  // XRANGE returns entries in id order, each as an id followed by a flat list of fields and
  // values. The other producer's entry is therefore at 0 and the sent one at 1.
  ASSERT_EQ(entries.elements.size(), 2u);
  const std::string ours = entries.elements[1].elements[0].text;
  // A reference into `entries`, which must stay alive and unchanged while it is used.
  const std::string& stored = entries.elements[1].elements[1].elements[1].text;
  EXPECT_EQ(entries.elements[1].elements[1].elements[0].text, "*");
  EXPECT_TRUE(std::regex_match(stored, std::regex(R"(\{"headers":\{"trace":"t-1"\},"payload":"hello \\u003cb\\u003e",)"
                                                  R"("timestamp":\d+,"type":"REDIS"\})")))
      << stored;

  // A worker of the group takes both; the listing shows its pending ones.
  Raw({"XREADGROUP", "GROUP", "group", "worker", "STREAMS", "stream_events", ">"});
  // Both entries are now pending for "worker", so the one that is not JSON is listed too.
  Answer listed = Get("/core/redis/messages/cache/stream_events/group");
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(Count(listed.body, "\"consumerName\":\"worker\""), 2) << listed.body;
  EXPECT_NE(listed.body.find("\"payload\":\"hello \\u003cb\\u003e\""), std::string::npos) << listed.body;
  EXPECT_NE(listed.body.find("\"hasNext\":false"), std::string::npos) << listed.body;
  // "helo" is not a part of "hello <b>", so finding the sent entry shows that the search tolerates
  // a missing letter. The other producer's entry must not match.
  Answer searched = Get("/core/redis/messages/cache/stream_events/group?search=helo");
  EXPECT_EQ(Count(searched.body, "\"id\""), 1) << searched.body;
  EXPECT_NE(searched.body.find(ours), std::string::npos) << searched.body;
  // "trace" occurs only as a header's name, so this match shows that the search covers headers as
  // well as payloads.
  Answer by_header = Get("/core/redis/messages/cache/stream_events/group/all?search=trace");
  EXPECT_EQ(Count(by_header.body, "\"id\""), 1) << by_header.body;
  // With one entry per page the second page is the last, and nothing follows it. The first page,
  // asked for below, must say that there is more.
  Answer page2 = Get("/core/redis/messages/cache/stream_events/group?page=2&perPage=1");
  EXPECT_EQ(Count(page2.body, "\"id\""), 1) << page2.body;
  EXPECT_NE(page2.body.find("\"hasNext\":false"), std::string::npos) << page2.body;
  Answer page1 = Get("/core/redis/messages/cache/stream_events/group?page=1&perPage=1");
  EXPECT_NE(page1.body.find("\"hasNext\":true"), std::string::npos) << page1.body;
  // Two entries are pending, yet a read-only listing returns none of them.
  Answer readonly = Get("/core/redis/messages/cache/stream_events/group?readonly=true");
  EXPECT_EQ(Show(readonly), "200 {\"hasNext\":false,\"items\":[]}\n");

  Answer one = Get("/core/redis/messages/cache/stream_events/group/worker/" + ours);
  EXPECT_EQ(one.status, 200) << one.body;
  EXPECT_NE(one.body.find("\"headers\":{\"trace\":\"t-1\"}"), std::string::npos) << one.body;
  // This entry exists but does not hold a stored message, which is an error of the server's kind
  // (500). An id that is not in the stream is the caller's error (400), as checked next.
  Answer undecodable = Get("/core/redis/messages/cache/stream_events/group/worker/" + foreign);
  EXPECT_EQ(undecodable.status, 500) << undecodable.body;
  // A stream id starts with a time in milliseconds. This one lies far beyond the present, so it
  // comes after every entry here.
  Answer after = Get("/core/redis/messages/cache/stream_events/group/worker/99999999999999-0");
  EXPECT_EQ(after.status, 400) << after.body;
  EXPECT_NE(after.body.find("message not found: 99999999999999-0"), std::string::npos) << after.body;
  EXPECT_NE(after.body.find("\"messageId\":\"99999999999999-0\""), std::string::npos) << after.body;

  // Marking the entry as read acknowledges it for the group, so pending falls from 2 to 1, while
  // the entry itself stays in the stream.
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_events/group/read/" + ours).status, 200);
  EXPECT_EQ(IntField(Raw({"XINFO", "GROUPS", "stream_events"}).elements.at(0), "pending"), 1);
  // Acknowledging an id that is not pending succeeds without effect, so a repeated request does no
  // harm.
  EXPECT_EQ(Post("/core/redis/messages/cache/stream_events/group/read/1-1").status, 200) << "not pending";

  // Refused before anything is sent: a missing stream is never created, an
  // unknown type and too many sends are checked first.
  struct Refused {
    // Each row must fail with its own status and code. The checks after the loop then show that
    // none of them wrote an entry or created the missing stream.
    const char* what;
    std::string path, body;
    int status;
    std::string code;
  } refused[] = {
      {"no stream", "/core/redis/messages/cache/stream_missing/group", R"({"type":"REDIS","payload":"x"})", 500,
       "REDIS_INTERNAL_ERROR"},
      {"unknown type", "/core/redis/messages/cache/stream_events/group", R"({"type":"POSTGRES","payload":"x"})", 400,
       "VALIDATION_ERROR"},
      {"too many sends", "/core/redis/messages/cache/stream_events/group",
       R"({"type":"REDIS","payload":"x","iteration":100000000})", 400, "VALIDATION_ERROR"},
  };
  for (const Refused& r : refused) {
    Answer a = Post(r.path, r.body);
    EXPECT_EQ(a.status, r.status) << r.what << ": " << a.body;
    EXPECT_NE(a.body.find("\"code\":\"" + r.code + "\""), std::string::npos) << r.what << ": " << a.body;
  }
  EXPECT_EQ(Raw({"EXISTS", "stream_missing"}).integer, 0);
  EXPECT_EQ(Raw({"XLEN", "stream_events"}).integer, 2);
}

// A sent message is pending for the group it was sent to, under a consumer
// of its own, so the group's listing shows it; entries that other
// producers wrote and the group has not yet delivered stay for its workers.
TEST_F(RedisApp, ASentMessageIsPendingForItsGroupWithoutTakingOthersEntries) {
  ASSERT_EQ(Post("/core/redis/streams/cache/orders").status, 200);
  Answer sent = Post("/core/redis/messages/cache/stream_orders/group", R"({"type":"REDIS","payload":"first"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The group had nothing undelivered before the send, so the new entry could be read for it at
  // once.
  EXPECT_EQ(IntField(Raw({"XINFO", "GROUPS", "stream_orders"}).elements.at(0), "pending"), 1);
  Reply consumers = Raw({"XINFO", "CONSUMERS", "stream_orders", "group"});
  ASSERT_EQ(consumers.elements.size(), 1u);
  std::string name;
  // The server describes a consumer as a flat list of names and values, so the loop steps by two
  // and stops before a name that has no value.
  for (size_t i = 0; i + 1 < consumers.elements[0].elements.size(); i += 2) {
    if (consumers.elements[0].elements[i].text == "name") name = consumers.elements[0].elements[i + 1].text;
  }
  // The digits differ from run to run, so the name is matched by its form and then used to find
  // the consumer in the listing.
  EXPECT_TRUE(std::regex_match(name, std::regex("zevu-redis-consumer-[0-9]{13}"))) << name;
  EXPECT_EQ(IntField(consumers.elements[0], "pending"), 1);
  Answer listed = Get("/core/redis/messages/cache/stream_orders/group");
  EXPECT_EQ(Count(listed.body, "\"payload\":\"first\""), 1) << listed.body;
  EXPECT_NE(listed.body.find("\"consumerName\":\"" + name + "\""), std::string::npos) << listed.body;

  // A second group that has delivered nothing yet: "first" waits there for
  // its workers, so a message sent to it now is not read for it.
  Raw({"XGROUP", "CREATE", "stream_orders", "billing", "0"});
  // This group was created from "0", so "first" is its oldest undelivered entry. A read would hand
  // out entries in order, taking "first" away from the group's workers before it reached "second".
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_orders/billing", R"({"type":"REDIS","payload":"second"})").status,
            200);
  EXPECT_TRUE(Raw({"XINFO", "CONSUMERS", "stream_orders", "billing"}).elements.empty());
  Reply taken = Raw({"XREADGROUP", "GROUP", "billing", "worker", "STREAMS", "stream_orders", ">"});
  // The reply has one element per stream, each made of the stream's key and its list of entries.
  ASSERT_EQ(taken.elements.size(), 1u);
  EXPECT_EQ(taken.elements[0].elements[1].elements.size(), 2u) << "the worker gets both entries";
  // Once the group has delivered everything, the next message is pending
  // for it at once.
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_orders/billing", R"({"type":"REDIS","payload":"third"})").status,
            200);
  // The worker, and the consumer made for the message just sent.
  EXPECT_EQ(Raw({"XINFO", "CONSUMERS", "stream_orders", "billing"}).elements.size(), 2u);
  // Three entries are pending in this group: two belong to the worker, and only "third" to the
  // send's own consumer.
  Answer billing = Get("/core/redis/messages/cache/stream_orders/billing/all");
  EXPECT_EQ(Count(billing.body, "\"consumerName\":\"zevu-redis-consumer-"), 1) << billing.body;
  EXPECT_NE(billing.body.find("\"payload\":\"third\""), std::string::npos) << billing.body;

  // Without the group the message is still sent.
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_orders/missing", R"({"type":"REDIS","payload":"fourth"})").status,
            200);
  // Sent to a group, read or still pending, every message counts here: acknowledging or delivering
  // does not shorten a stream.
  EXPECT_EQ(Raw({"XLEN", "stream_orders"}).integer, 4);
}

TEST_F(RedisApp, ParametersAreResolvedForEveryEntry) {
  ASSERT_EQ(Post("/core/redis/streams/cache/params").status, 200);
  // A stored parameter with the same key as one in the message below. The message gives "env" the
  // default "dev", and the expected "prod" shows that the stored value wins over a default.
  ASSERT_EQ(Post("/core/parameters", R"([{"key":"env","value":{"type":"STRING","value":"prod"}}])").status, 200);
  // A random number between 7 and 7 is bound to be 7, which makes the result predictable.
  // {{other}} has no definition and must come through unchanged.
  Answer sent = Post("/core/redis/messages/cache/stream_params/group",
                     R"({"type":"REDIS","payload":"n={{n}} env=${env} id={{id}} keep={{other}}",)"
                     R"("headers":{"h":"{{n}}"},"iteration":3,"interval":"PT0.1S","params":[)"
                     R"({"key":"n","value":{"type":"RANDOM_LONG","from":7,"to":7}},)"
                     R"({"key":"env","value":{"type":"DEFAULT","value":"dev"}},)"
                     R"({"key":"id","value":{"type":"RANDOM_UUID"}}]})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  Reply entries;
  // The request does not wait for the repeats, so the stream is polled until three entries are
  // there. Running out of time just leaves the loop, and the size check after it reports the
  // failure.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    entries = Raw({"XRANGE", "stream_params", "-", "+"});
    if (entries.elements.size() >= 3) break;
  }
  ASSERT_EQ(entries.elements.size(), 3u);
  // The payload is checked with its values filled in, in the header too, while the definitions in
  // "params" may be anything. The group in parentheses captures the drawn id.
  const std::regex form(
      R"(\{"headers":\{"h":"7"\},"interval":"PT0.1S","iteration":3,"params":\[.*\],)"
      R"("payload":"n=7 env=prod id=([0-9a-f-]{36}) keep=\{\{other\}\}","timestamp":\d+,"type":"REDIS"\})");
  // A set drops duplicates: three different ids keep its size at 3, whereas one id drawn for the
  // whole send would leave it at 1.
  std::set<std::string> ids;
  for (const Reply& e : entries.elements) {
    const std::string& stored = e.elements[1].elements[1].text;
    // The match points into `stored`, so the id is copied into the set before the loop moves on.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stored, m, form)) << stored;
    ids.insert(m[1]);
  }
  EXPECT_EQ(ids.size(), 3u) << "each entry draws its own values";

  // A parameter that cannot be resolved refuses the send; nothing is written.
  Answer bad = Post("/core/redis/messages/cache/stream_params/group",
                    R"({"type":"REDIS","payload":"{{bad}}","params":[)"
                    R"({"key":"bad","value":{"type":"RANDOM_REGEXP","value":"(x"}}]})");
  EXPECT_EQ(bad.status, 400) << bad.body;
  EXPECT_NE(bad.body.find("\"code\":\"VALIDATION_ERROR\""), std::string::npos) << bad.body;
  EXPECT_NE(bad.body.find(R"(parameter \"bad\": RANDOM_REGEXP: invalid regular expression: missing closing ))"),
            std::string::npos)
      << bad.body;
  // Still the three entries of the first send.
  EXPECT_EQ(Raw({"XLEN", "stream_params"}).integer, 3);
}

TEST_F(RedisApp, ARepeatedSendEndsWithOneNotice) {
  ASSERT_EQ(Post("/core/redis/streams/cache/ticks").status, 200);
  Answer sent = Post("/core/redis/messages/cache/stream_ticks/group",
                     R"({"type":"REDIS","payload":"tick","iteration":3,"interval":"PT1S"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The third send is due about two seconds after the first, so a request that waited for the
  // whole repeat would already find three entries.
  EXPECT_LT(Raw({"XLEN", "stream_ticks"}).integer, 3) << "the request returns after the first send";
  std::string notices;
  // Waits for the notice rather than for the entries: it is raised when the repeat is over, so the
  // length can then be checked once, without polling.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    notices = Get("/core/notifications").body;
    if (notices.find("MESSAGES_SENT") != std::string::npos) break;
  }
  EXPECT_EQ(Raw({"XLEN", "stream_ticks"}).integer, 3);
  EXPECT_EQ(Count(notices, "MESSAGES_SENT"), 1) << notices;
  EXPECT_NE(notices.find("\"path\":\"stream_ticks/group\""), std::string::npos) << notices;
  EXPECT_NE(notices.find("\"iterations\":\"3\""), std::string::npos) << notices;
  // Every entry of the repeat is pending for the group.
  EXPECT_EQ(IntField(Raw({"XINFO", "GROUPS", "stream_ticks"}).elements.at(0), "pending"), 3);

  // A long repeat still running when the backend stops ends with it.
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_ticks/group",
                 R"({"type":"REDIS","payload":"slow","iteration":1000,"interval":"PT1H"})")
                .status,
            200);
  // The next send of the repeat is an hour away, so stopping within a minute shows that the wait
  // is interrupted and not sat out.
  auto stopping = std::chrono::steady_clock::now();
  (void)app_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 60s);
  // Three ticks and the first "slow" entry. The raw client has its own connection to the server
  // and still works with the application stopped.
  EXPECT_EQ(Raw({"XLEN", "stream_ticks"}).integer, 4);
}

TEST_F(RedisApp, ARepeatedSendStopsWhenItsBrokerIsDisabled) {
  ASSERT_EQ(Post("/core/redis/streams/cache/ticks").status, 200);
  ASSERT_EQ(Post("/core/redis/messages/cache/stream_ticks/group",
                 R"({"type":"REDIS","payload":"tick","iteration":1000,"interval":"PT1S"})")
                .status,
            200);
  std::smatch id;
  // Kept in a named variable because the match below points into this text; a temporary would be
  // gone when the id is read.
  const std::string brokers = Get("/core/brokers/management/all").body;
  ASSERT_TRUE(std::regex_search(brokers, id, std::regex(R"("id":(\d+))"))) << brokers;
  Answer disabled = Http(port_, "PUT", "/core/brokers/management/disable/" + id[1].str());
  ASSERT_EQ(disabled.status, 200) << disabled.body;
  std::string notices;
  // The running repeat meets the missing broker only when it comes to a later send, so the notice
  // arrives some time after the disabling.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    notices = Get("/core/notifications").body;
    if (notices.find("MESSAGES_FAILED") != std::string::npos) break;
  }
  EXPECT_EQ(Count(notices, "MESSAGES_FAILED"), 1) << notices;
  EXPECT_NE(notices.find("broker cache is no longer registered"), std::string::npos) << notices;
  const int64_t sent = Raw({"XLEN", "stream_ticks"}).integer;
  std::this_thread::sleep_for(2500ms);  // more than two intervals: a send still going would show
  EXPECT_EQ(Raw({"XLEN", "stream_ticks"}).integer, sent) << "no send after the broker left";
  // Far below the 1000 that were asked for, so the repeat was cut short and did not simply finish.
  EXPECT_LT(sent, 100);
}

// The listen the scenario engine uses, over the family's own parts.
class RedisListen : public ::testing::Test {
 protected:
  // Builds the parts in the order they depend on each other: the service, the streams over it,
  // then the messages over both. The broker has to be registered before a test can listen on it by
  // name.
  RedisListen() {
    service_ = std::make_shared<Service>(
        NewRedisBrokerStorage(), NewRespClient, [] { return true; }, log::Logger());
    RedisBroker b;
    b.Name = "cache";
    b.Type = store::model::BrokerType("REDIS");
    b.Enabled = b.Verified = true;
    b.Url = "127.0.0.1:" + std::to_string(redis_.port);
    service_->UpdateBrokers(Limit(), {b});
    streams_ = std::make_shared<Streams>(service_, nullptr);
    messages_ = std::make_shared<Messages>(
        Messages::Deps{.service = service_, .streams = streams_, .tasks = runner_, .logger = log::Logger()});
    // The runner works on a thread of its own until root_ is cancelled. The constructor waits
    // until it is running, so a test cannot start a listen before there is something to carry it.
    supervisor_ = std::thread([this] { runner_->Run(root_); });
    while (!runner_->Running()) std::this_thread::yield();
  }
  // Cancelling comes first, as the join would otherwise wait for ever. The join must happen here,
  // before the members go, because the thread uses them and a std::thread destroyed unjoined ends
  // the program.
  ~RedisListen() override {
    root_.Cancel();
    supervisor_.join();
  }
  Reply Raw(const std::vector<std::string>& args) {
    auto r = raw_->Do(Limit(), args);
    EXPECT_TRUE(r) << args[0] << ": " << r.error().message();
    return r ? *r : Reply{};
  }
  // The listen group's pending count and how many entries from `first` on
  // it has been handed.
  std::pair<int64_t, int64_t> Group(const std::string& stream, const std::string& first = "-") {
    Reply groups = Raw({"XINFO", "GROUPS", stream});
    if (groups.elements.empty()) return {-1, -1};
    const std::string last = TextField(groups.elements[0], "last-delivered-id");
    // The range ends at the id from the same reply as the pending count, so entries read in the
    // meantime do not disturb the pair. "0-0" means that nothing has been delivered yet.
    const int64_t delivered =
        last == "0-0" ? 0 : static_cast<int64_t>(Raw({"XRANGE", stream, first, last}).elements.size());
    return {IntField(groups.elements[0], "pending"), delivered};
  }

  peers::Redis redis_ = peers::StartRedis();
  std::shared_ptr<Client> raw_ = NewRespClient({.host = redis_.host, .port = redis_.port});
  Context root_ = Context::Background().WithCancel();
  std::shared_ptr<repeat::Runner> runner_ = std::make_shared<repeat::Runner>(repeat::Notifier{}, log::Logger());
  std::shared_ptr<Service> service_;
  std::shared_ptr<Streams> streams_;
  std::shared_ptr<Messages> messages_;
  // Only declared here and started in the constructor's body, when all the members it uses exist.
  std::thread supervisor_;
};

TEST_F(RedisListen, EntriesAreAcknowledgedOnlyOnceHandedOn) {
  EXPECT_FALSE(messages_->Listen(Limit(), "cache", ""));
  // Written before the listen starts. The listen's group begins after the entries already present,
  // so this one must not turn up among the messages read below.
  Raw({"XADD", "live", "*", "*", R"({"payload":"before","type":"REDIS"})"});
  auto sub = messages_->Listen(Limit(), "cache", "live");
  ASSERT_TRUE(sub) << sub.error().message();

  // More entries than the subscription holds, none read by its consumer.
  const int total = static_cast<int>(listen::ChanSub::kMessageRoom) + 16;
  // The id of the first entry written after the listen began. Counting from here leaves out the
  // "before" entry, which would make the delivered count one too high.
  std::string first;
  for (int i = 0; i < total; ++i) {
    std::string id = Raw({"XADD", "live", "*", "*",
                          R"({"headers":{"n":")" + std::to_string(i) + R"("},"payload":"m)" + std::to_string(i) +
                              R"(","type":"REDIS"})"})
                         .text;
    if (i == 0) first = id;
  }
  // The listener fills the subscription and stops, holding what it read
  // beyond it as pending: read, not yet handed on, not acknowledged.
  std::pair<int64_t, int64_t> g;
  // Waits for the state in which the subscription is full and something is left over. If all
  // entries have been read, delivered is the room plus 16 and pending is 16, so the difference is
  // exactly the room.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    g = Group("live", first);
    if (g.second - g.first == static_cast<int64_t>(listen::ChanSub::kMessageRoom) && g.first > 0) break;
  }
  // Checked again after the loop, because it also ends when the time runs out.
  EXPECT_GT(g.first, 0) << "entries read but not handed on stay pending";
  EXPECT_EQ(g.second - g.first, static_cast<int64_t>(listen::ChanSub::kMessageRoom))
      << "exactly the entries handed on are acknowledged";

  // Every message taken makes room for another, so the listener goes on with those it held back.
  // The number in body and header shows that none is lost, repeated or out of order.
  for (int i = 0; i < total; ++i) {
    auto next = (*sub)->Next(Limit());
    ASSERT_TRUE(next) << i << ": " << next.error().message();
    // A successful result may still be empty, which means the end of the messages.
    ASSERT_TRUE(*next) << i;
    EXPECT_EQ((*next)->Body, "m" + std::to_string(i)) << "the entry from before the listen is never delivered";
    EXPECT_EQ((*next)->Headers.at("n"), std::to_string(i));
  }
  // The last acknowledgements follow the hand-over, so they may arrive after the final message has
  // been read, and the count is polled down to 0.
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    if (Group("live").first == 0) break;
  }
  EXPECT_EQ(Group("live").first, 0);

  // Closing destroys the listen's group, once (the listen's task does it
  // on its way out, without holding up the closer).
  EXPECT_TRUE((*sub)->Close());
  // A second close must succeed as well and do nothing more.
  EXPECT_TRUE((*sub)->Close());
  EXPECT_TRUE(test::WaitFor([&] { return Raw({"XINFO", "GROUPS", "live"}).elements.empty(); }, 60s, 10ms));
  // After a close the end is a success with no message in it, unlike the error that a failed read
  // gives.
  auto end = (*sub)->Next(Limit());
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end) << "the producer ended";
  // No task of the listen is left in the runner.
  EXPECT_TRUE(runner_->WaitIdle(Limit()));
}

// Nothing was ever written to this stream, and the listen is still expected to start.
TEST_F(RedisListen, ABrokenServerEndsTheListenWithAnError) {
  auto sub = messages_->Listen(Limit(), "cache", "dying");
  ASSERT_TRUE(sub) << sub.error().message();
  // Takes the server away while the listen is waiting for entries, so its next read fails.
  redis_.Stop();
  auto next = (*sub)->Next(Limit());
  ASSERT_FALSE(next) << "a failed read is the subscription's error";
  EXPECT_NE(next.error().message().find("redis listen"), std::string::npos) << next.error().message();
  (void)(*sub)->Close();
  // The listen's task has to finish even though the server is gone and its group can no longer be
  // destroyed there.
  EXPECT_TRUE(runner_->WaitIdle(Limit()));
}

}  // namespace
}  // namespace zevu::redis::streams_peers_test
