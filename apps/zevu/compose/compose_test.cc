#include "apps/zevu/compose/compose.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "libs/common/config/config.h"

namespace zevu::compose {
namespace {

using namespace std::chrono_literals;

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

std::string Get(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return "";
  }
  std::string req = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string resp;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(s);
  return resp;
}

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
