#include "apps/zevu/compose/compose.h"

#include <gtest/gtest.h>

#include <thread>

#include "libs/common/config/config.h"
#include "tests/support/net.h"

namespace zevu::compose {
namespace {

using namespace std::chrono_literals;

using test::FreePort;

std::string Get(int port) { return test::HttpGet(port, "/health", std::chrono::seconds(10)); }

TEST(HealthStandIn, UnavailableWhileTheStoreIsHeldThenOk) {
  auto db = store::DB::Open("sqlite", ":memory:");
  ASSERT_TRUE(db);
  int port = FreePort();
  config::Global().Set("server.port", std::to_string(port));
  Context ctx = Context::Background().WithCancel();
  Status result;
  std::thread server([&] { result = compose::Run(ctx, *db, "v", "t"); });

  std::string resp;
  for (int i = 0; i < 500 && resp.empty(); ++i) {
    resp = Get(port);
    if (resp.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(resp.starts_with("HTTP/1.1 200 OK")) << resp;

  {
    auto tx = db->Begin(Context::Background());  // holds the only connection
    ASSERT_TRUE(tx);
    auto start = std::chrono::steady_clock::now();
    resp = Get(port);
    EXPECT_TRUE(resp.starts_with("HTTP/1.1 503 Service Unavailable")) << resp;
    EXPECT_TRUE(resp.ends_with("\r\n\r\nunavailable")) << resp;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  }
  EXPECT_TRUE(Get(port).ends_with("\r\n\r\nOK"));

  ctx.Cancel();
  server.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(Get(port), "");  // no longer listening
}

}  // namespace
}  // namespace zevu::compose
