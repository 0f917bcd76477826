// The stand-in families: the address each family's record gives, the TCP
// check against servers that answer, hang, refuse or hang up, and the
// adapter and statistic builder over the family's storage.
#include "libs/brokers/standins/testing/families.h"

#include <gtest/gtest.h>

#include "libs/brokers/standins/testing/loopback.h"

namespace zevu::standins {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// The rows cover a list, a scheme, user-info with its own colon, a missing port, a bracketed IPv6
// host, a parenthesised list and a trailing path. Where the written port differs from def, as 4223
// against 4222, the row also shows that the written one wins.
TEST(StandinTest, ParseAddress) {
  struct Case {
    const char* text;
    uint16_t def;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"h:9092,h2:9093", 9092, "h", 9092},
      {"PLAINTEXT://broker:19092", 9092, "broker", 19092},
      {"nats://u:p@127.0.0.1:4223", 4222, "127.0.0.1", 4223},
      {"rediss://h", 6379, "h", 6379},
      {"[::1]:3301", 3301, "::1", 3301},
      {"(tcp://a:61617,tcp://b:61618)", 61616, "a", 61617},
      {"http://etcd:2379/v3", 2379, "etcd", 2379},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = ParseAddress(c.text, c.def);
    // ASSERT, not EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
  }
  // No host, a port above 65535 and a port that is no number give an error and do not fall back to
  // the default of 1.
  EXPECT_FALSE(ParseAddress("", 1));
  EXPECT_FALSE(ParseAddress("h:99999", 1));
  EXPECT_FALSE(ParseAddress("h:x", 1));
}

TEST(StandinTest, ProbeAnswersHangsAndRefusals) {
  LoopbackServer answer(LoopbackServer::kAnswer), silent(LoopbackServer::kSilent), close(LoopbackServer::kClose);
  const Context ctx = Context::Background();
  EXPECT_TRUE(Probe(ctx.WithTimeout(5s), {.host = "127.0.0.1", .port = answer.port(), .hello = "PING\r\n"}));

  auto start = std::chrono::steady_clock::now();
  // The kernel takes both the connection and the greeting, so the probe gets as far as waiting for
  // an answer, and the 300 ms context is what ends it.
  auto hung = Probe(ctx.WithTimeout(300ms), {.host = "127.0.0.1", .port = silent.port(), .hello = "PING\r\n"});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().message(), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // the silent server alone would never end it

  // The empty hello matters: closing a socket with unread bytes can reset the connection, and recv
  // would then report an error instead of the end of stream that gives this message.
  auto closed = Probe(ctx.WithTimeout(5s), {.host = "127.0.0.1", .port = close.port(), .hello = ""});
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().message().find("connection closed"), std::string::npos) << closed.error().message();

  uint16_t refused_port;
  {
    // Borrows a port that was just bound: the inner scope closes the listener, so the connect
    // below finds nobody listening.
    LoopbackServer gone(LoopbackServer::kClose);
    refused_port = gone.port();
  }
  auto refused = Probe(ctx.WithTimeout(5s), {.host = "127.0.0.1", .port = refused_port, .hello = ""});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("refused"), std::string::npos) << refused.error().message();

  // Cancellation ends a wait at once.
  Context cancel = ctx.WithCancel();
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    cancel.Cancel();
  });
  auto cancelled = Probe(cancel, {.host = "127.0.0.1", .port = silent.port(), .hello = ""});
  // Joined before the assertion, since a failing ASSERT returns from the test and destroying a
  // joinable std::thread terminates the process.
  t.join();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().Is(kErrCanceled));
}

TEST(StandinTest, FamilyKeepsUsableBrokersAndChecksThem) {
  LoopbackServer answer(LoopbackServer::kAnswer);
  auto family = NewStandinFamily(core::BrokerType::kRedis, log::Logger());
  store::model::Broker up;
  up.ID = 1;
  up.Name = "up";
  up.Type = "REDIS";
  up.Enabled = true;
  up.Properties.map = store::model::StringMap{{"url", "127.0.0.1:" + std::to_string(answer.port())}};
  // Shares the url with the first row, so only name and type set it apart; StorageProbe::Replace
  // keeps rows of its own type.
  store::model::Broker other = up;
  other.Name = "kafka";
  other.Type = "KAFKA";

  const Context ctx = Context::Background().WithTimeout(5s);
  family->VerifyBroker(ctx, up, false);
  EXPECT_TRUE(up.Verified);
  EXPECT_FALSE(up.LastError);

  // Not in the storage yet: the sweep's check says so.
  auto s = family->BuildStatistic(ctx, up);
  EXPECT_EQ(s.status, api::BrokerStatus(api::BrokerStatus::kError));
  family->UpdateBrokers(ctx, {up, other});
  s = family->BuildStatistic(ctx, up);
  EXPECT_EQ(s.status, api::BrokerStatus(api::BrokerStatus::kRunning));
  EXPECT_EQ(s.running, true);
  EXPECT_EQ(s.name, "up");

  // The copy carries Verified as true from the check above, so the expectation below shows that a
  // failed check clears it.
  store::model::Broker down = up;
  down.Properties.Set("url", "127.0.0.1:1");
  family->VerifyBroker(ctx, down, false);
  EXPECT_FALSE(down.Verified);
  EXPECT_FALSE(down.Enabled);
  EXPECT_TRUE(down.LastError);
}

}  // namespace
}  // namespace zevu::standins
