// The shared per-broker client cache, as scripts of calls: exact names,
// reuse while the settings stay, replacement (and closing) when they
// change, failed makes, concurrent makes of the same client, clearing.
// Every client's Close reads the cache, which would dead-lock if the cache
// closed a client while holding its lock.
#include "libs/core/brokers/client_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zevu::core::brokers {
namespace {

class FakeClient;
using Cache = ClientCache<FakeClient, std::string>;

// What happened to the clients of one script.
struct Log {
  int made = 0;
  std::vector<int> closed;                         // client ids, in closing order
  std::vector<std::vector<std::string>> at_close;  // the cache's names at each close
};

class FakeClient {
 public:
  FakeClient(int id, Log& log, const Cache& cache) : id_(id), log_(log), cache_(cache) {}
  int id() const { return id_; }
  void Close() {
    log_.closed.push_back(id_);
    log_.at_close.push_back(cache_.Names());
  }

 private:
  int id_;
  Log& log_;
  const Cache& cache_;
};

enum class Op {
  kGet,         // Get(name, settings): want_id is the client handed out
  kGetFailing,  // Get whose make fails
  kGetRacing,   // Get whose make sees another caller keep a client first
  kForget,      // Forget(name): want_forgot
  kCloseAll,
};

struct Step {
  Op op;
  std::string name;
  std::string settings;
  int want_id = 0;
  bool want_forgot = false;
  std::vector<int> want_closed;  // closed by this step
  std::vector<std::string> want_names;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

TEST(ClientCache, Scripts) {
  const std::vector<Case> cases = {
      {"same settings reuse the client",
       {{.op = Op::kGet, .name = "a", .settings = "s1", .want_id = 1, .want_names = {"a"}},
        {.op = Op::kGet, .name = "a", .settings = "s1", .want_id = 1, .want_names = {"a"}}}},
      {"exact names: a never clears a:b",
       {{.op = Op::kGet, .name = "a", .settings = "s", .want_id = 1, .want_names = {"a"}},
        {.op = Op::kGet, .name = "a:b", .settings = "s", .want_id = 2, .want_names = {"a", "a:b"}},
        {.op = Op::kForget, .name = "a:", .want_forgot = false, .want_names = {"a", "a:b"}},
        {.op = Op::kForget, .name = "a", .want_forgot = true, .want_closed = {1}, .want_names = {"a:b"}},
        {.op = Op::kForget, .name = "a", .want_forgot = false, .want_names = {"a:b"}},
        {.op = Op::kGet, .name = "a:b", .settings = "s", .want_id = 2, .want_names = {"a:b"}}}},
      {"changed settings replace and close the old client",
       {{.op = Op::kGet, .name = "a", .settings = "s1", .want_id = 1, .want_names = {"a"}},
        {.op = Op::kGet, .name = "b", .settings = "s1", .want_id = 2, .want_names = {"a", "b"}},
        {.op = Op::kGet, .name = "a", .settings = "s2", .want_id = 3, .want_closed = {1}, .want_names = {"a", "b"}},
        {.op = Op::kGet, .name = "a", .settings = "s2", .want_id = 3, .want_names = {"a", "b"}},
        {.op = Op::kGet, .name = "b", .settings = "s1", .want_id = 2, .want_names = {"a", "b"}}}},
      {"a failed make keeps nothing and changes nothing",
       {{.op = Op::kGetFailing, .name = "a", .settings = "s1", .want_names = {}},
        {.op = Op::kGet, .name = "a", .settings = "s1", .want_id = 1, .want_names = {"a"}},
        {.op = Op::kGetFailing, .name = "a", .settings = "s2", .want_names = {"a"}},
        {.op = Op::kGet, .name = "a", .settings = "s1", .want_id = 1, .want_names = {"a"}}}},
      {"a client kept meanwhile wins; the late one is closed",
       {{.op = Op::kGetRacing, .name = "a", .settings = "s", .want_id = 2, .want_closed = {1}, .want_names = {"a"}},
        {.op = Op::kGet, .name = "a", .settings = "s", .want_id = 2, .want_names = {"a"}}}},
      {"close all closes every client",
       {{.op = Op::kGet, .name = "a", .settings = "s", .want_id = 1, .want_names = {"a"}},
        {.op = Op::kGet, .name = "b", .settings = "s", .want_id = 2, .want_names = {"a", "b"}},
        {.op = Op::kCloseAll, .want_closed = {1, 2}, .want_names = {}},
        {.op = Op::kGet, .name = "a", .settings = "s", .want_id = 3, .want_names = {"a"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    Cache cache;
    auto make = [&]() -> Result<std::shared_ptr<FakeClient>> {
      return std::make_shared<FakeClient>(++log.made, log, cache);
    };
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const size_t closed_before = log.closed.size();
      switch (step.op) {
        case Op::kGet: {
          auto client = cache.Get(step.name, step.settings, make);
          ASSERT_TRUE(client.has_value());
          EXPECT_EQ((*client)->id(), step.want_id);
          break;
        }
        case Op::kGetFailing: {
          auto client = cache.Get(step.name, step.settings,
                                  []() -> Result<std::shared_ptr<FakeClient>> { return Fail(Error("refused")); });
          ASSERT_FALSE(client.has_value());
          EXPECT_EQ(client.error().message(), "refused");
          break;
        }
        case Op::kGetRacing: {
          // While this caller makes its client (no lock held), another one
          // makes and keeps one for the same name and settings.
          auto client = cache.Get(step.name, step.settings, [&]() -> Result<std::shared_ptr<FakeClient>> {
            auto mine = make();
            EXPECT_TRUE(cache.Get(step.name, step.settings, make).has_value());
            return mine;
          });
          ASSERT_TRUE(client.has_value());
          EXPECT_EQ((*client)->id(), step.want_id);
          break;
        }
        case Op::kForget:
          EXPECT_EQ(cache.Forget(step.name), step.want_forgot);
          break;
        case Op::kCloseAll:
          cache.CloseAll();
          break;
      }
      std::vector<int> closed(log.closed.begin() + static_cast<std::ptrdiff_t>(closed_before), log.closed.end());
      EXPECT_EQ(closed, step.want_closed);
      EXPECT_EQ(cache.Names(), step.want_names);
    }
  }
}

TEST(ClientCache, ClosesAfterTheClientLeftTheCache) {
  Log log;
  Cache cache;
  auto make = [&]() -> Result<std::shared_ptr<FakeClient>> {
    return std::make_shared<FakeClient>(++log.made, log, cache);
  };
  ASSERT_TRUE(cache.Get("a", "s1", make).has_value());
  ASSERT_TRUE(cache.Get("b", "s1", make).has_value());
  ASSERT_TRUE(cache.Get("a", "s2", make).has_value());  // closes 1, "a" now holds 3
  ASSERT_TRUE(cache.Forget("b"));                       // closes 2
  cache.CloseAll();                                     // closes 3
  EXPECT_EQ(log.closed, (std::vector<int>{1, 2, 3}));
  // Each Close ran without the cache's lock (it read the names) and saw
  // the cache as it stands after the change.
  EXPECT_EQ(log.at_close, (std::vector<std::vector<std::string>>{{"a", "b"}, {"a"}, {}}));
}

}  // namespace
}  // namespace zevu::core::brokers
