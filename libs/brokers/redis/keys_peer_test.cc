// The key browser and collection values through the whole application's
// HTTP interface, against a real redis-server (tests/peers).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/redis/client.h"
#include "tests/peers/redis.h"

// The helpers of each test file live in a namespace of their own: the
// family's test sources share one program and one unity batch.
namespace zevu::redis::keys_peer_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using test::Answer;

// One HTTP/1.1 request on 127.0.0.1:`port` with "Connection: close".
Answer Http(int port, std::string_view method, std::string_view target) {
  return test::Call(static_cast<uint16_t>(port), method, target);
}

// Path segments and query values: everything but unreserved characters
// escaped.
std::string Esc(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// One redis-server and the whole application with the broker "r" on it,
// for every test of the program.
class RedisKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    redis_ = new peers::Redis(peers::StartRedis());
    store::model::Broker b;
    b.Name = "r";
    b.Type = "REDIS";
    b.Properties.map.emplace();
    b.Properties.Set("url", "127.0.0.1:" + std::to_string(redis_->port));
    b.Enabled = true;
    app_ = new test::RunningApp("zevu-redis-keys");
    Status up = app_->Start({.settings = {{"redis.clientCacheEnabled", "true"}}, .brokers = {b}});
    ASSERT_TRUE(up) << up.error().message();
    port_ = app_->port();
    client_ = NewRespClient({.host = redis_->host, .port = redis_->port});
  }

  static void TearDownTestSuite() {
    Status result = app_->Stop();
    EXPECT_TRUE(result) << result.error().message();
    delete app_;
    client_.reset();
    delete redis_;
  }

  // A command straight to the server, beside the application.
  static Reply Redis(const std::vector<std::string>& args) {
    auto r = client_->Do(Context::Background().WithTimeout(60s), args);
    EXPECT_TRUE(r.has_value()) << args[0] << ": " << r.error().message();
    return r.value_or(Reply{});
  }
  static Answer Call(std::string_view method, const std::string& target) { return Http(port_, method, target); }
  // Milliseconds since the epoch, the clock redis-server keeps expiries by.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // `key`'s expiry as the server holds it, in milliseconds since the epoch:
  // unlike a time to live read back, it does not shrink while a busy
  // machine gets round to the check.
  static int64_t ExpiresAt(const std::string& key) { return Redis({"PEXPIRETIME", key}).integer; }
  // `key` expires `ttl` after a write made between `before` and `after`, and
  // GetRedisValue reports what is left in whole seconds, as milliseconds.
  static void ExpectExpiry(const std::string& key, std::chrono::milliseconds ttl, int64_t before, int64_t after) {
    const int64_t at = ExpiresAt(key);
    EXPECT_GE(at, before + ttl.count()) << key;
    EXPECT_LE(at, after + ttl.count()) << key;
    const int64_t left = Value(key).at("ttl").get<int64_t>();
    EXPECT_EQ(left % 1000, 0) << key << ": " << left;
    EXPECT_LE(left, ttl.count()) << key;
  }
  // GetRedisValue of `key`.
  static json Value(const std::string& key) {
    Answer a = Call("GET", "/core/redis/value/r/" + Esc(key));
    EXPECT_EQ(a.status, 200) << a.body;
    return a.Json();
  }
  static std::vector<std::string> Keys(const json& items) {
    std::vector<std::string> out;
    if (items.is_array()) {
      for (const auto& i : items) out.push_back(i.at("key").get<std::string>());
    }
    return out;
  }

  static inline peers::Redis* redis_ = nullptr;
  static inline test::RunningApp* app_ = nullptr;
  static inline int port_ = 0;
  static inline std::shared_ptr<Client> client_;
};

TEST_F(RedisKeys, BrowsesATreeOfThousandsOfKeysWithPaging) {
  ASSERT_EQ(Redis({"FLUSHDB"}).text, "OK");
  // 3000 keys under app (25 groups of 120), 24 more top-level nodes t0..t23,
  // and keys whose names hold glob characters.
  std::vector<std::string> mset{"MSET"};
  auto flush = [&mset] {
    if (mset.size() > 1) Redis(mset);
    mset.resize(1);
  };
  for (int g = 0; g < 25; ++g) {
    for (int i = 0; i < 120; ++i) {
      mset.push_back("app:g" + std::to_string(g) + ":" + std::to_string(i));
      mset.push_back(i == 7 ? "needle" : "hay");
      if (mset.size() > 1000) flush();
    }
  }
  for (int t = 0; t < 24; ++t) mset.insert(mset.end(), {"t" + std::to_string(t) + ":x", "v"});
  mset.insert(mset.end(), {"we*rd:1", "v", "weXrd:2", "v", "q?:1", "v", "qq:2", "v", "b[a]:1", "v", "ba:2", "v"});
  flush();

  // 24 + app + we*rd + weXrd + q? + qq + b[a] + ba = 31 top-level nodes: 4 pages of 10.
  std::vector<std::string> all;
  for (int page = 1; page <= 4; ++page) {
    Answer a = Call("GET", "/core/redis/keys/r?page=" + std::to_string(page) + "&perPage=10");
    ASSERT_EQ(a.status, 200) << a.body;
    json j = a.Json();
    EXPECT_EQ(j.at("pageCount"), 4);
    auto keys = Keys(j.at("items"));
    EXPECT_EQ(keys.size(), page < 4 ? 10u : 1u);
    all.insert(all.end(), keys.begin(), keys.end());
    if (page == 1) {
      EXPECT_EQ(j["items"][0], json({{"childCount", 25}, {"key", "app"}, {"shortKey", "app"}}));
    }
  }
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 31u);
  Answer past = Call("GET", "/core/redis/keys/r?page=5&perPage=10");
  EXPECT_EQ(past.Json(), json({{"items", json::array()}, {"pageCount", 4}}));
  Answer desc = Call("GET", "/core/redis/keys/r?sortOrder=DESC&perPage=3");
  EXPECT_EQ(Keys(desc.Json().at("items")), (std::vector<std::string>{"weXrd", "we*rd", "t9"}));

  // A page size of zero or below is the default size: never a failure.
  for (const char* size : {"0", "-3"}) {
    Answer a = Call("GET", std::string("/core/redis/keys/r?page=0&perPage=") + size);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.Json().at("items").size(), 10u);
    EXPECT_EQ(a.Json().at("pageCount"), 4);
  }

  // Children, all at once, each with its own count.
  Answer groups = Call("GET", "/core/redis/keys/r/app");
  ASSERT_EQ(groups.status, 200) << groups.body;
  json g = groups.Json();
  EXPECT_FALSE(g.contains("pageCount"));
  ASSERT_EQ(g.at("items").size(), 25u);
  EXPECT_EQ(g["items"][0], json({{"childCount", 120}, {"key", "g0"}, {"shortKey", "app:g0"}}));
  Answer leaves = Call("GET", "/core/redis/keys/r/app%3Ag3?sortOrder=DESC");
  ASSERT_EQ(leaves.Json().at("items").size(), 120u);
  EXPECT_EQ(leaves.Json()["items"][0], json({{"childCount", 0}, {"key", "99"}, {"shortKey", "app:g3:99"}}));
  EXPECT_EQ(Call("GET", "/core/redis/keys/r/app%3Ag3%3A7").Json(), json::object());

  // Glob characters in a key name stand for themselves.
  struct Glob {
    std::string key, child;
  };
  for (const Glob& c : {Glob{"we*rd", "1"}, Glob{"q?", "1"}, Glob{"b[a]", "1"}, Glob{"weXrd", "2"}}) {
    Answer a = Call("GET", "/core/redis/keys/r/" + Esc(c.key));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Keys(a.Json().at("items")), std::vector<std::string>{c.child}) << c.key;
  }

  // Search by name, and by value with deep search.
  Answer t1 = Call("GET", "/core/redis/keys/r?search=t1&perPage=50");
  EXPECT_EQ(Keys(t1.Json().at("items")),
            (std::vector<std::string>{"t1", "t10", "t11", "t12", "t13", "t14", "t15", "t16", "t17", "t18", "t19"}));
  Answer shallow = Call("GET", "/core/redis/keys/r?search=needle");
  EXPECT_EQ(shallow.Json().at("items"), json::array());
  Answer deep = Call("GET", "/core/redis/keys/r?search=needle&deepSearch=true");
  EXPECT_EQ(Keys(deep.Json().at("items")), std::vector<std::string>{"app"});
  Answer child = Call("GET", "/core/redis/keys/r/app?search=needle");
  EXPECT_EQ(Keys(child.Json().at("items")).size(), 25u);

  Answer unknown = Call("GET", "/core/redis/keys/nobody");
  EXPECT_EQ(unknown.status, 404) << unknown.body;
  EXPECT_NE(unknown.body.find("BROKER_NOT_FOUND"), std::string::npos) << unknown.body;
}

TEST_F(RedisKeys, TextKeysAndTimeToLive) {
  ASSERT_EQ(Redis({"FLUSHDB"}).text, "OK");
  EXPECT_EQ(Value("nothing"), json({{"key", "nothing"}, {"ttl", 0}, {"type", "NONE"}, {"value", nullptr}}));

  int64_t before = Now();
  ASSERT_EQ(Call("POST", "/core/redis/keys/r/s1/STRING?value=hello&expiration=PT1M").status, 200);
  ExpectExpiry("s1", 60s, before, Now());
  json v = Value("s1");
  EXPECT_EQ(v.at("type"), "STRING");
  EXPECT_EQ(v.at("value"), "hello");
  EXPECT_GT(v.at("ttl").get<int64_t>(), 0);
  Answer again = Call("POST", "/core/redis/keys/r/s1/STRING?value=other");
  EXPECT_EQ(again.status, 400);
  EXPECT_NE(again.body.find("key s1 already exists"), std::string::npos) << again.body;
  EXPECT_EQ(Value("s1").at("value"), "hello");
  // Without a value the key holds the empty text; any type makes a text key.
  ASSERT_EQ(Call("POST", "/core/redis/keys/r/empty/LIST").status, 200);
  EXPECT_EQ(Value("empty"), json({{"key", "empty"}, {"ttl", 0}, {"type", "STRING"}, {"value", ""}}));
  Answer bad = Call("POST", "/core/redis/keys/r/s2/STRING?expiration=90s");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("error while parsing redis key expiration"), std::string::npos) << bad.body;

  // The value is replaced and the time to live kept.
  const int64_t expires = ExpiresAt("s1");
  ASSERT_EQ(Call("PUT", "/core/redis/value/r/s1/STRING/world").status, 200);
  EXPECT_EQ(Value("s1").at("value"), "world");
  EXPECT_EQ(ExpiresAt("s1"), expires);
  Answer missing = Call("PUT", "/core/redis/value/r/nope/STRING/x");
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("Key \\\"nope\\\" does not exists yet."), std::string::npos) << missing.body;
  EXPECT_EQ(Value("nope").at("type"), "NONE");

  before = Now();
  ASSERT_EQ(Call("PATCH", "/core/redis/keys/r/s1?ttl=90000").status, 200);
  ExpectExpiry("s1", 90s, before, Now());
  Answer gone = Call("PATCH", "/core/redis/keys/r/nope?ttl=1000");
  EXPECT_EQ(gone.status, 400);
  EXPECT_NE(gone.body.find("Ключ не найден: nope"), std::string::npos) << gone.body;
  EXPECT_EQ(Call("PATCH", "/core/redis/keys/r/s1").status, 400);  // ttl is required
  // -1 takes the expiry away and keeps the key (PEXPIRE -1 would delete it).
  ASSERT_EQ(Call("PATCH", "/core/redis/keys/r/s1?ttl=-1").status, 200);
  EXPECT_EQ(Redis({"PTTL", "s1"}).integer, -1);
  EXPECT_EQ(Value("s1").at("type"), "STRING");
  // A key without expiry answers 0, as a missing key does (its type tells
  // them apart); the key pane shows it as "Неограниченно".
  EXPECT_EQ(Value("s1").at("ttl"), 0);
  EXPECT_EQ(Call("PATCH", "/core/redis/keys/r/nope?ttl=-1").status, 400);

  ASSERT_EQ(Call("DELETE", "/core/redis/keys/r/s1").status, 200);
  EXPECT_EQ(Value("s1").at("type"), "NONE");
  EXPECT_EQ(Call("DELETE", "/core/redis/keys/r/s1").status, 200);
}

TEST_F(RedisKeys, CollectionsOfEveryType) {
  ASSERT_EQ(Redis({"FLUSHDB"}).text, "OK");
  // A list: pushed at the tail; the first add creates the key, which gets
  // the time to live too.
  int64_t before = 0;
  for (const char* e : {"a", "b", "c", "b", "d"}) {
    before = Now();
    ASSERT_EQ(Call("POST", std::string("/core/redis/list/r/l/") + e + "?expiration=90s").status, 200);
  }
  ExpectExpiry("l", 90s, before, Now());
  json v = Value("l");
  EXPECT_EQ(v.at("type"), "LIST");
  EXPECT_EQ(v.at("value"), json({"a", "b", "c", "b", "d"}));
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l?index=-1").status, 200);
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l?index=0").status, 200);
  EXPECT_EQ(Value("l").at("value"), json({"b", "c", "b"}));
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l?index=1").status, 200);
  EXPECT_EQ(Value("l").at("value"), json({"b", "b"}));
  Answer out_of_range = Call("POST", "/core/redis/list/r/l?index=9");
  EXPECT_EQ(out_of_range.status, 500);
  EXPECT_NE(out_of_range.body.find("index out of range"), std::string::npos) << out_of_range.body;
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l").status, 200);  // neither value nor index: nothing
  EXPECT_EQ(Value("l").at("value"), json({"b", "b"}));
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l/x").status, 200);
  ASSERT_EQ(Call("POST", "/core/redis/list/r/l?value=b&index=0").status, 200);  // by value: both b go
  EXPECT_EQ(Value("l").at("value"), json({"x"}));
  // Replacing the whole value never turns a list into a text.
  for (const char* type : {"LIST", "STRING"}) {
    Answer a = Call("PUT", std::string("/core/redis/value/r/l/") + type + "/flat");
    EXPECT_EQ(a.status, 400) << type << ": " << a.body;
  }
  EXPECT_EQ(Value("l").at("value"), json({"x"}));
  // A time to live that would delete the collection is refused, and the
  // list keeps its elements.
  Answer zero = Call("POST", "/core/redis/list/r/l/y?expiration=0s");
  EXPECT_EQ(zero.status, 400) << zero.body;
  EXPECT_EQ(Value("l").at("value"), json({"x"}));
  // An expiration that does not read (or is empty) is the client's mistake.
  for (const char* e : {"PT1M", "", "AAA"}) {
    Answer a = Call("POST", std::string("/core/redis/list/r/l/y?expiration=") + e);
    EXPECT_EQ(a.status, 400) << e << ": " << a.body;
    EXPECT_NE(a.body.find("REDIS_BAD_REQUEST_ERROR"), std::string::npos) << a.body;
  }
  EXPECT_EQ(Value("l").at("value"), json({"x"}));
  // Less than a second is a second: the list is not deleted by its own add
  // (a machine slow enough to let that second pass first finds it gone).
  // A list of its own: it is gone a second later, and `l` is still needed
  // below, however slowly the checks in between run.
  ASSERT_EQ(Call("POST", "/core/redis/list/r/brief/x").status, 200);
  before = Now();
  ASSERT_EQ(Call("POST", "/core/redis/list/r/brief/y?expiration=500ms").status, 200);
  const int64_t after = Now();
  if (const int64_t at = ExpiresAt("brief"); at == -2) {
    EXPECT_GE(Now(), before + 1000) << "gone before its second was up";
  } else {
    EXPECT_GE(at, before + 1000);
    EXPECT_LE(at, after + 1000);
  }

  // A deque: pushed at either end; only the two pushes are sent.
  for (const char* step : {"RPUSH/x", "RPUSH/y", "LPUSH/w", "RPUSH/x"}) {
    ASSERT_EQ(Call("POST", std::string("/core/redis/deque/r/d/") + step).status, 200) << step;
  }
  for (const char* cmd : {"DEL", "FLUSHALL", "lpush"}) {
    Answer a = Call("POST", std::string("/core/redis/deque/r/d/") + cmd + "/z");
    EXPECT_EQ(a.status, 400) << cmd << ": " << a.body;
  }
  EXPECT_EQ(Value("d").at("value"), json({"w", "x", "y", "x"}));
  ASSERT_EQ(Call("POST", "/core/redis/deque/r/d?value=x").status, 200);
  EXPECT_EQ(Value("d").at("value"), json({"w", "y"}));
  EXPECT_EQ(Call("POST", "/core/redis/deque/r/d").status, 400);

  // A map.
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h/f1/v1").status, 200);
  before = Now();
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h/f2/v2?expiration=1h").status, 200);
  const int64_t set_at = Now();
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h/f2/v3").status, 200);
  ExpectExpiry("h", 1h, before, set_at);
  v = Value("h");
  EXPECT_EQ(v.at("type"), "HASH");
  EXPECT_EQ(v.at("value"), json({{"f1", "v1"}, {"f2", "v3"}}));
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h?field=f1&value=other").status, 200);
  EXPECT_EQ(Value("h").at("value"), json({{"f1", "v1"}, {"f2", "v3"}}));
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h?field=f1&value=v1").status, 200);
  EXPECT_EQ(Value("h").at("value"), json({{"f2", "v3"}}));
  ASSERT_EQ(Call("POST", "/core/redis/map/r/h?field=f2").status, 200);
  EXPECT_EQ(Value("h").at("type"), "NONE");
  EXPECT_EQ(Call("POST", "/core/redis/map/r/h").status, 400);  // field is required

  // A set.
  for (const char* m : {"a", "b", "c", "a"})
    ASSERT_EQ(Call("POST", std::string("/core/redis/set/r/s/") + m).status, 200);
  ASSERT_EQ(Call("POST", "/core/redis/set/r/s?value=b").status, 200);
  v = Value("s");
  EXPECT_EQ(v.at("type"), "SET");
  auto members = v.at("value").get<std::vector<std::string>>();
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Call("POST", "/core/redis/set/r/s").status, 400);
  Answer wrong = Call("POST", "/core/redis/set/r/l/x");
  EXPECT_EQ(wrong.status, 500);
  EXPECT_NE(wrong.body.find("WRONGTYPE"), std::string::npos) << wrong.body;

  // A sorted set and a stream are read, not written, here.
  Redis({"ZADD", "z", "3", "c", "1", "a", "2", "b"});
  EXPECT_EQ(Value("z"), json({{"key", "z"}, {"ttl", 0}, {"type", "ZSET"}, {"value", {"a", "b", "c"}}}));
  Redis({"XADD", "st", "*", "f", "v"});
  EXPECT_EQ(Value("st"), json({{"key", "st"}, {"ttl", 0}, {"type", "STREAM"}, {"value", nullptr}}));

  // Whole collections; a missing one is no error.
  for (const char* path : {"list/r/l", "deque/r/d", "set/r/s", "map/r/h", "list/r/never"}) {
    EXPECT_EQ(Call("DELETE", std::string("/core/redis/") + path).status, 200) << path;
  }
  for (const char* key : {"l", "d", "s"}) EXPECT_EQ(Value(key).at("type"), "NONE") << key;
}

}  // namespace
}  // namespace zevu::redis::keys_peer_test
