// The key tree, paging, glob escaping and expirations, and what the key
// and collection operations send, over a fake client that records every
// command and answers from a script.
#include "libs/brokers/redis/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/brokers/redis/errors.h"
#include "libs/brokers/redis/handler.h"
#include "libs/brokers/redis/values.h"
#include "libs/common/errors/http_error.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::keys_test {
namespace {

using Args = std::vector<std::string>;
using Answer = std::function<Result<Reply>(const Args&)>;

Reply Bulk(std::string s) { return Reply{.kind = Reply::Kind::kBulk, .text = std::move(s)}; }
Reply Int(int64_t i) { return Reply{.kind = Reply::Kind::kInteger, .integer = i}; }
Reply Array(std::vector<Reply> e) { return Reply{.kind = Reply::Kind::kArray, .elements = std::move(e)}; }
// Shapes a SCAN reply: a two-element array holding the next cursor as text, then the array of key
// names. A cursor of "0" tells the caller that the iteration is over, so a script that keeps
// returning another cursor keeps the scan going.
Reply ScanReply(std::string cursor, const std::vector<std::string>& names) {
  std::vector<Reply> e;
  for (const auto& n : names) e.push_back(Bulk(n));
  return Array({Bulk(std::move(cursor)), Array(std::move(e))});
}
// Puts the server's text in the message and kErrServerReply beneath it, so code under test can
// tell a reply the server refused from other failures.
Result<Reply> ServerError(std::string text) { return Fail(Error(std::move(text), Error(kErrServerReply))); }

// Records each command before asking the script for its answer, so a command that fails still
// shows up in sent(). Tests can therefore check what was sent on error paths as well.
class FakeClient final : public Client {
 public:
  explicit FakeClient(Answer answer) : answer_(std::move(answer)) {}
  Result<Reply> Do(const Context&, const Args& args) override {
    // The lock is held while the script runs. Scripts are thus called one at a time and may change
    // captured state, but one that calls Do or sent() on this client would block itself, as the
    // mutex is not recursive.
    std::lock_guard lock(mu_);
    sent_.push_back(args);
    return answer_(args);
  }
  void Close() override {}
  // Returns a copy, so the list a test holds does not change if more commands are sent later.
  std::vector<Args> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  Answer answer_;
  std::mutex mu_;
  std::vector<Args> sent_;
};

// A service whose one broker "b" is answered by `answer`.
struct RedisKeyService : ::testing::Test {
  // Answers OK to every command until a test assigns its own script. Declared ahead of the client,
  // service and handler, each of which is built from a member above it.
  Answer answer = [](const Args&) -> Result<Reply> { return Reply{.kind = Reply::Kind::kStatus, .text = "OK"}; };
  // The lambda reads `answer` through `this` at each call rather than copying it, which is why a
  // test body can replace the script after the fixture has been built.
  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>([this](const Args& a) { return answer(a); });
  // The client factory ignores the options and hands out the one fake, so whatever the service
  // sends for the broker lands in the same record.
  std::shared_ptr<Service> service = std::make_shared<Service>(
      NewRedisBrokerStorage(), [this](const ClientOptions&) { return client; }, [] { return true; },
      log::Logger());
  Handler handler{Handler::Deps{.service = service}};
  Context ctx = Context::Background();

  void SetUp() override {
    RedisBroker b;
    b.Name = "b";
    b.Type = store::model::BrokerType("REDIS");
    b.Enabled = b.Verified = true;
    // Nothing connects to this address, because the factory above returns the fake client whatever
    // the URL says.
    b.Url = "127.0.0.1:1";
    service->storage()->UpdateBrokers({b});
  }
  // The first word of each recorded command, in sending order, for tests that care about which
  // commands ran and not about their arguments.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const auto& a : client->sent()) out.push_back(a[0]);
    return out;
  }
};

// Gives -1 for an error that carries no HTTP status, so a comparison with 400 or 500 fails with a
// readable value instead of dereferencing null.
int Status(const Error& e) {
  const http::HTTPError* h = http::AsHTTPError(e);
  return h ? h->status : -1;
}
std::string Message(const Error& e) {
  const http::HTTPError* h = http::AsHTTPError(e);
  return h ? http::HTTPErrorMessage(*h) : e.message();
}

// With no prefix, "orders:2024:17", "orders:2024:18" and "orders:2025" give orders the children
// 2024 and 2025, so 2; the repeated name adds nothing, and users has none. With prefix "a:",
// "a::b" leaves ":b", an empty segment with child b. With prefix "x:", "y:1" is skipped, and
// "x:2:y:q" adds no child to 2 beyond y, as just the next segment counts.
TEST(RedisKeyTree, LevelsCountDistinctChildrenInOrderOfFirstAppearance) {
  struct Node {
    std::string segment;
    size_t children;
    // Lets EXPECT_EQ compare whole vectors of nodes, order included.
    bool operator==(const Node&) const = default;
  };
  struct Case {
    std::string prefix;
    std::vector<std::string> names;
    std::vector<Node> want;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"", {"a", "a:b"}, {{"a", 1}}},
      {"",
       {"orders:2024:17", "orders:2024:18", "orders:2025", "users", "orders:2024:17"},
       {{"orders", 2}, {"users", 0}}},
      // Empty segments count as any other.
      {"", {"a::b", ":x"}, {{"a", 1}, {"", 1}}},
      {"a:", {"a::b", "a:c"}, {{"", 1}, {"c", 0}}},
      {"x:", {"x:1", "x:2:z", "x:2:y", "x:2:y:q", "y:1"}, {{"1", 0}, {"2", 2}}},
  };
  for (const auto& c : cases) {
    KeyLevel level(c.prefix, "", false);
    for (const auto& n : c.names) level.Add(n);
    std::vector<Node> got;
    for (auto& n : level.nodes()) got.push_back({n.segment, n.children.size()});
    EXPECT_EQ(got, c.want) << c.prefix << " " << c.names.size();
  }
}

TEST(RedisKeyTree, TextSetsHoldEachTextOnceThroughGrowth) {
  // Declared before the set so that it is destroyed after it: the set is built on this memory,
  // which a monotonic resource gives back when it is itself destroyed.
  std::pmr::monotonic_buffer_resource arena;
  TextSet set(&arena);
  EXPECT_TRUE(set.Insert(""));
  EXPECT_FALSE(set.Insert(""));
  // The first round inserts 20000 new texts and the second finds each of them again, so an entry
  // lost or doubled while the set grew would show. The empty text inserted above makes the final
  // size 20001.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20000; ++i) EXPECT_EQ(set.Insert("child" + std::to_string(i)), round == 0) << i;
  }
  EXPECT_EQ(set.size(), 20001u);
}

TEST(RedisKeyTree, SearchMarksNodesByNameAndKeepsOthersNamesForTheValueSearch) {
  // Search text "ord" with deep search on. A node whose name matches is already a hit and keeps no
  // members; the others keep their full key names, because those are the keys whose values must
  // still be read.
  KeyLevel level("", "ord", true);
  for (const char* n : {"orders:1", "users:1", "users:2", "a"}) level.Add(n);
  ASSERT_EQ(level.nodes().size(), 3u);
  EXPECT_TRUE(level.nodes()[0].name_matches);
  EXPECT_TRUE(level.nodes()[0].members.empty());
  EXPECT_FALSE(level.nodes()[1].name_matches);
  EXPECT_EQ(level.nodes()[1].members, (std::vector<std::string>{"users:1", "users:2"}));
  // Without deep search no values will be read, so an unmatched node keeps no names either.
  KeyLevel shallow("", "ord", false);
  shallow.Add("users:1");
  EXPECT_TRUE(shallow.nodes()[0].members.empty());
}

TEST(RedisKeyTree, PagesAreSortedAndAnyPageSizeIsSafe) {
  std::vector<api::RedisKeyDto> nodes;
  // Makes 21 nodes, a to u. Pages of 10 give 3 pages with u alone on the last, and pages of 5 give
  // 5. Page 2 at the default size starts at index 10, which is k. The INT64_MAX row expects an
  // empty page out of 1, where a plain (page - 1) * size would overflow.
  for (int i = 0; i < 21; ++i) {
    api::RedisKeyDto d;
    d.key = d.shortKey = std::string(1, static_cast<char>('a' + i));
    nodes.push_back(d);
  }
  struct Case {
    std::optional<std::string_view> order;
    std::optional<int64_t> page, per_page;
    std::string first;
    size_t size;
    int64_t pages;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "a", 10, 3},
      {"ASC", 3, 10, "u", 1, 3},
      {"DESC", 1, 5, "u", 5, 5},
      {"desc", 1, 5, "u", 5, 5},  // anything but ASC sorts descending
      {"ASC", 0, 10, "a", 10, 3},
      {"ASC", -4, 10, "a", 10, 3},
      {"ASC", 9, 10, "", 0, 3},
      // A page size of zero or below is the default, never a division by zero.
      {"ASC", 1, 0, "a", 10, 3},
      {"ASC", 2, -1, "k", 10, 3},
      {"ASC", INT64_MAX, INT64_MAX, "", 0, 1},
  };
  for (const auto& c : cases) {
    auto got = PageKeys(nodes, c.order, c.page, c.per_page);
    ASSERT_TRUE(got.items.has_value());
    EXPECT_EQ(got.items->size(), c.size) << c.page.value_or(0) << "/" << c.per_page.value_or(0);
    // front() on an empty vector is undefined, so rows that expect an empty page are checked by
    // size alone.
    if (!got.items->empty()) {
      EXPECT_EQ(got.items->front().key, c.first);
    }
    EXPECT_EQ(got.pageCount, c.pages);
  }
  // No nodes still gives a list that is present but empty, with a page count of 0 rather than 1.
  auto none = PageKeys({}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(none.items, std::vector<api::RedisKeyDto>{});
  EXPECT_EQ(none.pageCount, 0);
}

TEST(RedisKeyTree, GlobCharactersMatchThemselves) {
  EXPECT_EQ(EscapeGlob("plain:key"), "plain:key");
  // Unescaped, the input is a*b?c[d]e\f. Each of the five special characters, the backslash
  // included, gets one backslash in front; the doubled ones here come from C++ literals.
  EXPECT_EQ(EscapeGlob("a*b?c[d]e\\f"), "a\\*b\\?c\\[d\\]e\\\\f");
}

TEST(RedisExpiration, ReadsDurationsWithUnits) {
  struct Case {
    std::string text;
    int64_t seconds;  // -1: refused as a bad request; -2: does not read
  };
  const Case cases[] = {
      {"90s", 90}, {"1.5h", 5400}, {"2h45m", 9900}, {"500ms", 1}, {"1999ms", 1}, {"1us", 1}, {"+3s", 3},
      {"0", -1},   {"0s", -1},     {"-5s", -1},     {"PT1M", -2}, {"", -2},      {"90", -2}, {"1d", -2},
  };
  // Whole seconds are cut down, not rounded, with a floor of one: 1999ms gives 1, and so do 500ms
  // and 1us. A bare "0" reads although it has no unit, then is refused as not positive, whereas
  // "90" and "1d" do not read at all.
  for (const auto& c : cases) {
    auto got = ExpirationSeconds(c.text);
    if (c.seconds >= 0) {
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, c.seconds) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_TRUE(got.error().Is(c.seconds == -1 ? kErrBadRequest : kErrExpiration)) << c.text;
    }
  }
}

TEST_F(RedisKeyService, ScanFollowsTheCursorWithAnEscapedPattern) {
  answer = [](const Args& a) -> Result<Reply> {
    // For SCAN, a[1] is the cursor: the starting "0" gets the first batch and cursor 17, and the
    // follow-up gets the last batch.
    if (a[1] == "0") return ScanReply("17", {"k[1]:a", "k[1]:b:c"});
    return ScanReply("0", {"k[1]:b:d"});
  };
  auto got = KeyService(*service).GetRedisChildKeys(ctx, "b", "k[1]", "");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].shortKey, "k[1]:b");
  // The children c and d of k[1]:b arrive in different batches, so a count of 2 shows that batches
  // are merged into one level.
  EXPECT_EQ((*got)[1].childCount, 2);
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Args{"SCAN", "0", "MATCH", "k\\[1\\]:*", "COUNT", "100"}));
  EXPECT_EQ(sent[1], (Args{"SCAN", "17", "MATCH", "k\\[1\\]:*", "COUNT", "100"}));
}

TEST_F(RedisKeyService, AFailedScanEndsTheListingAndNeverFallsBackToKeys) {
  int scans = 0;
  answer = [&scans](const Args& a) -> Result<Reply> {
    // Any command other than SCAN gets a successful reply, so a fallback would not fail by itself;
    // the command list compared at the end is what would expose it.
    if (a[0] != "SCAN") return Bulk("unexpected");
    if (++scans == 1) return ScanReply("5", {"a:1"});
    return ServerError("ERR scan refused");
  };
  // The first batch succeeds and the second fails, and the call must return the error rather than
  // a partial listing with a:1 in it.
  auto got = handler.GetRedisKeys(ctx, {.BrokerName = "b", .Params = {}});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(Status(got.error()), 500);
  EXPECT_NE(Message(got.error()).find("ERR scan refused"), std::string::npos) << Message(got.error());
  EXPECT_EQ(Commands(), (std::vector<std::string>{"SCAN", "SCAN"}));
}

TEST_F(RedisKeyService, DeepSearchReadsOnlyKeysTheirNamesDidNotMatch) {
  answer = [](const Args& a) -> Result<Reply> {
    if (a[0] == "SCAN") return ScanReply("0", {"x:1", "h:1", "l:1", "s:1"});
    // For the commands that read a key, the key is the second word. For SCAN that word is the
    // cursor, so the check for "x:1" at the end cannot match a scan by accident.
    const std::string& key = a[1];
    if (a[0] == "TYPE") return Reply{.kind = Reply::Kind::kStatus, .text = key == "h:1" ? "hash" : "list"};
    if (a[0] == "HGETALL") return Array({Bulk("f"), Bulk("x")});
    if (a[0] == "LRANGE") return Array({Bulk(key == "l:1" ? "xy" : "x")});
    return Bulk("unexpected");
  };
  auto got = KeyService(*service).GetRedisKeys(ctx, "b", "x", true);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::vector<std::string> keys;
  for (const auto& k : *got) keys.push_back(*k.key);
  // x by name; h by a field value holding x; l's element xy is not equal to x; s's element is.
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "h", "s"}));
  auto sent = client->sent();
  EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](const Args& a) { return a.size() > 1 && a[1] == "x:1"; }));
}

TEST_F(RedisKeyService, RefusedRequestsSendNothing) {
  struct Case {
    const char* what;
    std::function<Result<bool>()> call;  // the call's outcome, as "succeeded"
  };
  // Reduces the handlers' differing result types to one, so that a single table can hold all the
  // calls.
  auto ok = [](auto r) -> Result<bool> {
    if (!r) return Fail(r.error());
    return true;
  };
  const Case cases[] = {
      {"unknown push",
       [&] {
         return ok(handler.AddRedisDequeValue(
             ctx, {.BrokerName = "b", .Key = "k", .Command = "DEL", .Value = "v", .Params = {}}));
       }},
      {"lower-case push",
       [&] {
         return ok(handler.AddRedisDequeValue(
             ctx, {.BrokerName = "b", .Key = "k", .Command = "lpush", .Value = "v", .Params = {}}));
       }},
      {"hash replaced whole",
       [&] {
         return ok(handler.UpdateRedisValue(ctx, {.BrokerName = "b", .Key = "k", .Type = "HASH", .Value = "v"}));
       }},
      {"list replaced whole",
       [&] {
         return ok(handler.UpdateRedisValue(ctx, {.BrokerName = "b", .Key = "k", .Type = "LIST", .Value = "v"}));
       }},
      {"unknown type",
       [&] {
         return ok(handler.UpdateRedisValue(ctx, {.BrokerName = "b", .Key = "k", .Type = "FLAGS", .Value = "v"}));
       }},
      {"deque value missing",
       [&] { return ok(handler.DeleteRedisDequeValue(ctx, {.BrokerName = "b", .Key = "k", .Params = {}})); }},
      {"set value missing",
       [&] { return ok(handler.DeleteRedisSetValue(ctx, {.BrokerName = "b", .Key = "k", .Params = {}})); }},
      {"zero expiration",
       [&] {
         return ok(handler.AddRedisListValue(
             ctx, {.BrokerName = "b", .Key = "k", .Value = "v", .Params = {.Expiration = "0s"}}));
       }},
      {"negative expiration",
       [&] {
         return ok(handler.AddRedisSetValue(
             ctx, {.BrokerName = "b", .Key = "k", .Value = "v", .Params = {.Expiration = "-1m"}}));
       }},
  };
  for (const auto& c : cases) {
    auto got = c.call();
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(Status(got.error()), 400) << c.what << ": " << Message(got.error());
    EXPECT_NE(Message(got.error()).find("Redis bad request error: "), std::string::npos) << Message(got.error());
  }
  // Kept out of the table because the duration does not read at all, a different error from a
  // refused one; the status is 400 here too, but the message prefix is not checked.
  auto unread = handler.AddRedisMapValue(
      ctx, {.BrokerName = "b", .Key = "k", .Field = "f", .Value = "v", .Params = {.Expiration = "PT1M"}});
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(Status(unread.error()), 400);
  // The same client serves the whole test, so this one check covers every table row as well as the
  // map call above.
  EXPECT_TRUE(client->sent().empty());
}

TEST_F(RedisKeyService, TheTimeToLiveFollowsASuccessfulWriteOnly) {
  answer = [](const Args& a) -> Result<Reply> {
    if (a[1] == "other") return ServerError("WRONGTYPE Operation against a key holding the wrong kind of value");
    return Int(1);
  };
  // An expiration of "90s" becomes EXPIRE with 90 after the push. The map write has no expiration
  // and the set write fails, so neither is followed by an EXPIRE.
  ASSERT_TRUE(DequeService(*service).AddDequeValue(ctx, "b", "k", "LPUSH", "v", "90s"));
  ASSERT_TRUE(MapService(*service).AddMapValue(ctx, "b", "m", "f", "v", std::nullopt));
  EXPECT_FALSE(SetService(*service).AddSetValue(ctx, "b", "other", "v", "90s"));
  auto sent = client->sent();
  EXPECT_EQ(sent, (std::vector<Args>{
                      {"LPUSH", "k", "v"}, {"EXPIRE", "k", "90"}, {"HSET", "m", "f", "v"}, {"SADD", "other", "v"}}));
}

TEST_F(RedisKeyService, ScriptsGoByDigestAndWholeOnceTheServerLacksThem) {
  answer = [](const Args& a) -> Result<Reply> {
    if (a[0] == "EVALSHA") return ServerError("NOSCRIPT No matching script. Please use EVAL.");
    return Int(1);
  };
  ASSERT_TRUE(MapService(*service).DeleteMapValue(ctx, "b", "m", "f", "v"));
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 2u);
  // The "1" is the number of keys, so m reaches the script as a key, and f and v as plain
  // arguments. The EVAL retry must repeat these exactly, replacing the digest with the script's
  // text.
  EXPECT_EQ(sent[0], (Args{"EVALSHA", kDeleteFieldIfEqual.Digest(), "1", "m", "f", "v"}));
  EXPECT_EQ(sent[1], (Args{"EVAL", std::string(kDeleteFieldIfEqual.text), "1", "m", "f", "v"}));
  // SHA-1 of "abc".
  EXPECT_EQ((Script{"abc"}.Digest()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Each call yields a new text, so two markers differ even when made one right after the other.
  EXPECT_NE(DeletionMarker(), DeletionMarker());
  EXPECT_TRUE(DeletionMarker().starts_with("ZEVU_DELETION_"));
}

}  // namespace
}  // namespace zevu::redis::keys_test
