// The hub in-process behind the HTTP server, spoken to by a WebSocket+STOMP
// client over loopback TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "libs/common/hub/hub_testing.h"

namespace zevu::hub {
namespace {

using namespace zevu::hub::testing;
using namespace std::string_literals;
using H = std::vector<std::pair<std::string, std::string>>;

// Returns a new set with no callback filled in. A test sets just the ones its route needs; a route
// without OnSend, for example, drops a SEND and answers only its receipt.
std::shared_ptr<CommandHandlers> Handlers() { return std::make_shared<CommandHandlers>(); }

// Routes most tests use:
//   "/app/echo"         OnSend: the body back on "/queue/echo" (headers too)
//   "/app/fail"         OnSend: fails with "broker said no", naming an
//                       address with its password (which the ERROR frame
//                       leaves out)
//   "/app/private"      OnSend: registers "/user/queue/private" for the
//                       caller and answers on "/queue/echo"
//   "/user/queue/three" OnSubscribe: three messages, then returns
//   "/user/queue/held"  OnSubscribe: waits for its context, counted
class HubTest : public ::testing::Test {
 protected:
  // Gives each test a server with default options. A test that needs other limits drops srv_ and
  // calls Start again with its own.
  void SetUp() override { Start(); }

  // Builds the server and registers the shared routes on it, so a restarted server has them too. A
  // failed ASSERT_TRUE here leaves only this function: when a test body calls Start itself, that
  // test runs on after the failure.
  void Start(hub::ServerOptions opts = {}) {
    srv_ = std::make_unique<HubServer>(opts);
    auto echo = Handlers();
    // The client steers the answer through headers of its SEND: x-to replaces the reply
    // destination, and x-reply-header comes back as x-h. What SendToUser returns becomes the
    // handler's own result, so a reply that can't be delivered reaches the client as an ERROR
    // frame.
    echo->OnSend = [](const Context&, const StompSession& s, const BusMessage& m) -> Status {
      BusMessage reply{{{"content-type", "application/json"}}, m.Body};
      if (auto it = m.Headers.find("x-reply-header"); it != m.Headers.end()) reply.Headers["x-h"] = it->second;
      std::string to = "/queue/echo";
      if (auto it = m.Headers.find("x-to"); it != m.Headers.end()) to = it->second;
      return s->SendToUser(to, std::move(reply));
    };
    ASSERT_TRUE(hub().Register({"/app/echo", echo}));
    auto fail = Handlers();
    fail->OnSend = [](const Context&, const StompSession&, const BusMessage&) -> Status {
      return Fail("broker said no at amqp://u:s3cret@h");
    };
    ASSERT_TRUE(hub().Register({"/app/fail", fail}));
    auto priv = Handlers();
    // The result of RegisterTopic is dropped on purpose: a second call finds the path taken, and
    // the client still gets "registered". The inner handler puts "private:" before the body, which
    // shows that the new route answered and not "/app/echo".
    priv->OnSend = [](const Context&, const StompSession& s, const BusMessage&) -> Status {
      auto events = std::make_shared<CommandHandlers>();
      events->OnSend = [](const Context&, const StompSession& s, const BusMessage& m) -> Status {
        return s->SendToUser("/queue/echo", {{}, "private:" + m.Body});
      };
      (void)s->RegisterTopic("/user/queue/private", events);
      return s->SendToUser("/queue/echo", {{}, "registered"});
    };
    ASSERT_TRUE(hub().Register({"/app/private", priv}));
    auto three = Handlers();
    // A failed Push ends the loop early, and the handler still returns success. The number goes
    // into the header n as well as the body, so that a test can check order and header passing
    // together.
    three->OnSubscribe = [](const Context& ctx, const StompSession&, const std::string& dest,
                            const std::shared_ptr<MessageQueue>& out) -> Status {
      for (int i = 1; i <= 3; ++i) {
        if (!out->Push(ctx, BusMessage{{{"n", std::to_string(i)}}, dest + " #" + std::to_string(i)})) break;
      }
      return {};
    };
    ASSERT_TRUE(hub().Register({"/user/queue/three", three}));
    auto held = Handlers();
    // Sleeps for up to an hour unless its context ends first. held_running_ is therefore 1 while
    // one such subscription lives, and its fall to 0 within seconds shows that the context was
    // ended.
    held->OnSubscribe = [this](const Context& ctx, const StompSession&, const std::string&,
                               const std::shared_ptr<MessageQueue>&) -> Status {
      ++held_running_;
      ctx.SleepFor(std::chrono::hours(1));
      --held_running_;
      return {};
    };
    // Records the destination of each ended subscription, so that tests can check both that the
    // handler was told and how often.
    held->OnUnsubscribe = [this](const Context&, const StompSession&, const std::string& dest) {
      std::lock_guard<std::mutex> g(mu_);
      unsubscribed_.push_back(dest);
    };
    ASSERT_TRUE(hub().Register({"/user/queue/held", held}));
  }

  hub::Server& hub() { return srv_->hub(); }
  uint16_t port() { return srv_->port(); }
  std::unique_ptr<WsClient> Open(Handshake hs = {}) { return std::make_unique<WsClient>(port(), std::move(hs)); }
  // Returns a copy made under the lock, as a handler may append while the test compares.
  std::vector<std::string> Unsubscribed() {
    std::lock_guard<std::mutex> g(mu_);
    return unsubscribed_;
  }

  // A frame with a receipt, and that the next frame is its RECEIPT (so
  // nothing was sent in between).
  static void ExpectOnlyReceipt(WsClient& c, std::string_view command, H h, std::string_view id) {
    // h is the function's own copy, so the caller's headers stay as they were. Since a session's
    // frames are served in order, the receipt also tells that the frames sent before this one have
    // been dealt with.
    h.emplace_back("receipt", std::string(id));
    c.Send(command, h);
    Got r = c.Next();
    EXPECT_EQ(r.command, "RECEIPT") << command << ": " << r.Get("message");
    EXPECT_EQ(r.Get("receipt-id"), id);
    // One header means receipt-id and nothing else, not even a content-length.
    EXPECT_EQ(r.headers.size(), 1u) << command;
  }

  std::unique_ptr<HubServer> srv_;
  // Atomic because the handlers count on the server's threads while the test polls.
  std::atomic<int> held_running_{0};
  // Guards unsubscribed_.
  std::mutex mu_;
  std::vector<std::string> unsubscribed_;
};

// ---- Negotiation ---------------------------------------------------------------

TEST_F(HubTest, ConnectNegotiatesTheHighestCommonVersion) {
  // nullopt sends no accept-version header at all, "" sends an empty one, and both are refused.
  // Blanks around a version are ignored, as " 1.0 " shows, and the order of the list doesn't
  // matter: the highest version in common wins.
  struct Case {
    const char* command;
    std::optional<std::string> accept;
    std::string version;  // "" = refused
  } cases[] = {
      {"CONNECT", "1.0", "1.0"},   {"CONNECT", "1.1", "1.1"},     {"CONNECT", "1.2", "1.2"},
      {"STOMP", "1.1,1.2", "1.2"}, {"CONNECT", " 1.0 ", "1.0"},   {"CONNECT", "1.0, 1.1", "1.1"},
      {"CONNECT", "2.0", ""},      {"CONNECT", std::nullopt, ""}, {"CONNECT", "", ""},
  };
  // One connection serves all the cases, so the test also shows that CONNECT may be repeated on a
  // session, even after a refusal.
  auto c = Open();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.command) + " accept-version " + k.accept.value_or("(none)"));
    H h{{"host", "localhost"}, {"login", "x"}, {"heart-beat", "10000,10000"}};
    if (k.accept) h.emplace_back("accept-version", *k.accept);
    c->Send(k.command, h);
    Got g = c->Next();
    if (k.version.empty()) {
      EXPECT_EQ(g.command, "ERROR");
      EXPECT_EQ(g.Get("message"), "Unsupported STOMP version requested");
      EXPECT_EQ(g.body, "");
    } else {
      EXPECT_EQ(g.command, "CONNECTED");
      // Comparing the whole list pins the order and rules out further headers. The client asked
      // for beats of 10000, and the server's "0,0" declines them in both directions.
      EXPECT_EQ(g.headers, (H{{"version", k.version}, {"heart-beat", "0,0"}}));
    }
    // The session stays open and serves the next frame.
    ExpectOnlyReceipt(*c, "BEGIN", {}, "after");
  }
  // A receipt on CONNECT comes back on CONNECTED, and on ERROR instead of
  // a RECEIPT.
  c->Send("CONNECT", {{"accept-version", "1.2"}, {"receipt", "r1"}});
  Got ok = c->Next();
  EXPECT_EQ(ok.command, "CONNECTED");
  EXPECT_EQ(ok.Get("receipt-id"), "r1");
  c->Send("CONNECT", {{"accept-version", "3.0"}, {"receipt", "r2"}});
  Got bad = c->Next();
  EXPECT_EQ(bad.command, "ERROR");
  // The list holds just the message and the receipt-id, so the receipt is answered inside the
  // ERROR; the exchange that follows shows that no RECEIPT came after it.
  EXPECT_EQ(bad.headers, (H{{"message", "Unsupported STOMP version requested"}, {"receipt-id", "r2"}}));
  ExpectOnlyReceipt(*c, "COMMIT", {}, "r3");
}

// The client's order has no say: offered v10 before v12, the server still picks v12. With no match
// the upgrade succeeds without a subprotocol, and the version is then settled by CONNECT alone.
TEST_F(HubTest, SubprotocolIsTheFirstOfTheServersListThatTheClientOffers) {
  struct Case {
    std::vector<std::string> offered;
    std::string chosen;
  } cases[] = {
      {{"v10.stomp", "v12.stomp"}, "v12.stomp"},
      {{"v11.stomp"}, "v11.stomp"},
      {{"v10.stomp", "v11.stomp"}, "v11.stomp"},
      {{"mqtt"}, ""},
      {{}, ""},
  };
  for (const auto& k : cases) {
    Handshake hs;
    hs.protocols = k.offered;
    auto c = Open(hs);
    EXPECT_EQ(c->protocol(), k.chosen);
    // A full CONNECT shows that the connection works for STOMP, also where no subprotocol was
    // chosen.
    c->Connect();
  }
}

TEST_F(HubTest, FramesBeforeConnectAreServed) {
  auto c = Open();
  // Doesn't wait for a session to be negotiated: this frame, the subscription and the SEND below
  // are all served without a CONNECT.
  ExpectOnlyReceipt(*c, "ABORT", {}, "early");
  c->Subscribe("/user/queue/echo", "s1");
  c->Send("SEND", {{"destination", "/app/echo"}}, "before connect");
  Got m = c->Next();
  EXPECT_EQ(m.command, "MESSAGE");
  EXPECT_EQ(m.body, "before connect");
}

// ---- Subscribe, receive, unsubscribe -------------------------------------------------

TEST_F(HubTest, SendToUserReachesTheSessionsSubscriptionInEitherForm) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "sub-0");
  // The handler may name the reply destination without the "/user" prefix, with it, or with the
  // user's id in it. All three must find the one subscription, and the MESSAGE names the
  // destination as the client subscribed it, not as the handler wrote it.
  for (const char* to : {"/queue/echo", "/user/queue/echo", "/user/1/queue/echo"}) {
    SCOPED_TRACE(to);
    c->Send("SEND", {{"destination", "/app/echo"}, {"x-to", to}, {"x-reply-header", "v"}}, "{\"a\":1}");
    Got m = c->Next();
    ASSERT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.Get("destination"), "/user/queue/echo");
    EXPECT_EQ(m.Get("subscription"), "sub-0");
    // 36 is the length of a UUID in text form: 32 digits and 4 hyphens.
    EXPECT_EQ(m.Get("message-id").size(), 36u);
    // {"a":1} is seven bytes long.
    EXPECT_EQ(m.Get("content-length"), "7");
    EXPECT_EQ(m.Get("content-type"), "application/json");
    EXPECT_EQ(m.Get("x-h"), "v");
    EXPECT_EQ(m.body, "{\"a\":1}");
    // The hub's own headers come first.
    ASSERT_GE(m.headers.size(), 4u);
    EXPECT_EQ(m.headers[0].first, "destination");
    EXPECT_EQ(m.headers[1].first, "message-id");
    EXPECT_EQ(m.headers[2].first, "content-length");
    EXPECT_EQ(m.headers[3].first, "subscription");
  }
}

TEST_F(HubTest, ContentLengthCountsBytes) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "s");
  // One character in UTF-8 that takes two bytes, so a count of characters would give 1 where 2 is
  // expected.
  c->Send("SEND", {{"destination", "/app/echo"}}, "\xc3\xa9");
  Got m = c->Next();
  EXPECT_EQ(m.Get("content-length"), "2");
  EXPECT_EQ(m.body, "\xc3\xa9");
  // A body holding NUL bytes, sized by content-length both ways.
  std::string body("a\0b", 3);
  // The content-length is needed here: without it the frame would end at the NUL inside the body,
  // and the b left over would be read as the start of another frame.
  c->Send("SEND", {{"destination", "/app/echo"}, {"content-length", "3"}}, body);
  m = c->Next();
  EXPECT_EQ(m.Get("content-length"), "3");
  EXPECT_EQ(m.body, body);
}

// Covers both ends of a handler's life: one that returns by itself after its messages, and one
// that runs until the client unsubscribes.
TEST_F(HubTest, OnSubscribeDeliversItsMessagesAndUnsubscribeEndsItsContext) {
  auto c = Open();
  c->Connect();
  c->Send("SUBSCRIBE", {{"destination", "/user/queue/three"}, {"id", "t"}});
  for (int i = 1; i <= 3; ++i) {
    Got m = c->Next();
    ASSERT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.Get("subscription"), "t");
    EXPECT_EQ(m.Get("destination"), "/user/queue/three");
    EXPECT_EQ(m.Get("n"), std::to_string(i));
    EXPECT_EQ(m.body, "/user/queue/three #" + std::to_string(i));
  }

  c->Subscribe("/user/queue/held", "h");
  // Without this wait the check for 0 below could pass before the handler had even started.
  ASSERT_TRUE(test::WaitFor([&] { return held_running_ == 1; }, 5s));
  // A STOMP 1.2 UNSUBSCRIBE names only the id.
  ExpectOnlyReceipt(*c, "UNSUBSCRIBE", {{"id", "h"}}, "u");
  EXPECT_TRUE(test::WaitFor([&] { return held_running_ == 0; }, 5s)) << "the handler's context ended";
  // Just one entry: the "/user/queue/three" subscription is still open, and its route has no
  // OnUnsubscribe.
  EXPECT_EQ(Unsubscribed(), std::vector<std::string>{"/user/queue/held"});
}

TEST_F(HubTest, UnsubscribeEndsDeliveryAndSendToUserThenFails) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "e");
  ExpectOnlyReceipt(*c, "UNSUBSCRIBE", {{"id", "e"}}, "u1");
  // The route still exists, so its OnSend runs; it is the reply that finds no subscription. The
  // handler returns that failure, and the client gets it as an ERROR with the receipt-id in place
  // of a RECEIPT.
  c->Send("SEND", {{"destination", "/app/echo"}, {"receipt", "r"}}, "x");
  Got err = c->Next();
  EXPECT_EQ(err.command, "ERROR");
  EXPECT_EQ(err.headers,
            (H{{"message", "no active subscription for destination\\c /user/queue/echo"}, {"receipt-id", "r"}}));
  // Without an id nothing happens, not even the receipt.
  c->Send("UNSUBSCRIBE", {{"destination", "/user/queue/echo"}, {"receipt", "none"}});
  // If the receipt "none" had been sent, it would arrive here first and fail the check.
  ExpectOnlyReceipt(*c, "BEGIN", {}, "next");
}

TEST_F(HubTest, SubscribeWithoutIdGetsAGeneratedSubscriptionId) {
  auto c = Open();
  c->Connect();
  c->Send("SUBSCRIBE", {{"destination", "/user/queue/three"}});
  Got m = c->Next();
  ASSERT_EQ(m.command, "MESSAGE");
  // Again the length of a UUID; the hyphen after the first eight digits confirms the form.
  EXPECT_EQ(m.Get("subscription").size(), 36u);
  EXPECT_EQ(m.Get("subscription")[8], '-');
}

// The two sessions belong to different users, which shows that a broadcast doesn't look at the
// user. The first session also holds a "/user/" subscription, so a wrongly broadcast "nobody"
// would have somewhere to go.
TEST_F(HubTest, BroadcastReachesEverySessionOfADestinationOutsideUser) {
  auto a = Open();
  auto b = Open({.user = "2"});
  a->Connect();
  b->Connect();
  a->Subscribe("/topic/prices", "a1");
  b->Subscribe("/topic/prices", "b1");
  a->Subscribe("/user/queue/echo", "a2");
  hub().Broadcast("/topic/prices", {{{"k", "v"}}, "42"});
  hub().Broadcast("/user/queue/echo", {{}, "nobody"});
  for (WsClient* c : {a.get(), b.get()}) {
    Got m = c->Next();
    EXPECT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.Get("destination"), "/topic/prices");
    EXPECT_EQ(m.body, "42");
  }
  // A session that unsubscribed leaves the broadcast list.
  ExpectOnlyReceipt(*b, "UNSUBSCRIBE", {{"id", "b1"}}, "bu");
  hub().Broadcast("/topic/prices", {{}, "43"});
  // Once the first session has its "43", the receipt exchange on the second one shows that nothing
  // was sent there.
  EXPECT_EQ(a->Next().body, "43");
  ExpectOnlyReceipt(*b, "BEGIN", {}, "quiet");
  // A "/user/" destination is never broadcast: "nobody" never came.
  ExpectOnlyReceipt(*a, "BEGIN", {}, "quiet");
}

// ---- Receipts and acknowledgement modes -------------------------------------------

TEST_F(HubTest, FramesWithoutWorkAreAnsweredByTheirReceiptAlone) {
  auto c = Open();
  c->Connect();
  for (const char* cmd : {"BEGIN", "COMMIT", "ABORT", "ACK", "NACK", "CONNECTED", "MESSAGE", "RECEIPT", "ERROR"}) {
    ExpectOnlyReceipt(*c, cmd, {{"transaction", "t"}, {"message-id", "unknown"}}, std::string("r-") + cmd);
  }
  // A SEND to a destination without a route: dropped, receipt only.
  ExpectOnlyReceipt(*c, "SEND", {{"destination", "/app/nowhere"}}, "r-send");
  // A route without OnSend (the status destinations): the same.
  ExpectOnlyReceipt(*c, "SEND", {{"destination", "/user/queue/three"}}, "r-send2");
  // DISCONNECT answers its receipt and the connection stays open.
  ExpectOnlyReceipt(*c, "DISCONNECT", {}, "bye");
  // Sent after the DISCONNECT on the same connection: its receipt proves that the session is still
  // served.
  ExpectOnlyReceipt(*c, "BEGIN", {}, "still-open");
}

// A copy of each message is held until the client acknowledges it, up to pending_cap copies. The
// copies can't be seen from outside, so the test watches for the warning that the hub logs when
// the cap is passed.
TEST_F(HubTest, ClientAckModesHoldCopiesUntilAcknowledged) {
  struct Case {
    const char* version;
    const char* mode;
    const char* ack_by;  // the header an ACK names the message by
  } cases[] = {{"1.2", "client", "id"}, {"1.1", "client-individual", "message-id"}, {"1.0", "client", "message-id"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.version) + " " + k.mode);
    // The old server goes first, so that two never run side by side, and the new one starts with
    // an empty log. A warning from an earlier case would otherwise spoil the check that none was
    // logged.
    srv_.reset();
    Start({.pending_cap = 3});
    auto c = Open();
    c->Connect(k.version);
    c->Subscribe("/user/queue/echo", "s", k.mode);
    // Three messages fill the cap; acknowledged, they make room for three more.
    for (int round = 0; round < 2; ++round) {
      // Each copy is released before the next message is sent. Had the releases no effect, the
      // second round would bring the fourth held copy and with it the warning. The message with i
      // = 1 is released by a NACK, which has to free the copy just as an ACK does.
      for (int i = 0; i < 3; ++i) {
        c->Send("SEND", {{"destination", "/app/echo"}}, "m");
        Got m = c->Next();
        ASSERT_EQ(m.command, "MESSAGE");
        // Only 1.2 puts an ack header on the message, and its ACK repeats that value in the header
        // id. The older versions name the message by message-id. The two values are the same here,
        // as the check below confirms.
        EXPECT_EQ(m.Has("ack"), std::string(k.version) == "1.2");
        std::string id = std::string(k.version) == "1.2" ? m.Get("ack") : m.Get("message-id");
        EXPECT_EQ(id, m.Get("message-id"));
        ExpectOnlyReceipt(*c, i % 2 ? "NACK" : "ACK", {{k.ack_by, id}, {"subscription", "s"}}, "a");
      }
    }
    EXPECT_FALSE(srv_->log().Has("pending cap hit"));
    // Unacknowledged, the fourth copy pushes one out.
    for (int i = 0; i < 4; ++i) {
      // Nothing is acknowledged, so with a cap of 3 the fourth message pushes a held copy out. The
      // client still receives all four: the cap limits what is kept, not what is sent.
      c->Send("SEND", {{"destination", "/app/echo"}}, "m");
      EXPECT_EQ(c->Next().command, "MESSAGE");
    }
    EXPECT_TRUE(srv_->log().Has("[WARN] pending cap hit, dropped ")) << ::testing::PrintToString(srv_->log().Lines());
    EXPECT_TRUE(srv_->log().Has("(session 1)"));
  }
  // In "auto" mode nothing is held.
  srv_.reset();
  // With a cap of 1, a second held copy would already log the warning, so three messages without
  // one show that none was kept.
  Start({.pending_cap = 1});
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "s");
  for (int i = 0; i < 3; ++i) {
    c->Send("SEND", {{"destination", "/app/echo"}}, "m");
    EXPECT_FALSE(c->Next().Has("ack"));
  }
  EXPECT_FALSE(srv_->log().Has("pending cap hit"));
}

TEST_F(HubTest, DisconnectAndUnsubscribeReleaseHeldCopies) {
  struct Case {
    const char* name;
    // Frees the held copies and leaves the subscription ready for another round. DISCONNECT leaves
    // it in place, while UNSUBSCRIBE takes it away, which is why that case subscribes again.
    std::function<void(WsClient&)> release;
  } cases[] = {
      {"DISCONNECT", [](WsClient& c) { ExpectOnlyReceipt(c, "DISCONNECT", {}, "d"); }},
      {"UNSUBSCRIBE",
       [](WsClient& c) {
         ExpectOnlyReceipt(c, "UNSUBSCRIBE", {{"id", "s"}}, "u");
         c.Subscribe("/user/queue/echo", "s", "client");
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.reset();
    Start({.pending_cap = 3});
    auto c = Open();
    c->Connect();
    c->Subscribe("/user/queue/echo", "s", "client");
    // Two rounds of three make six messages against a cap of 3. If a release left just one copy
    // behind, the second round would reach four and log the warning.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 3; ++i) {
        c->Send("SEND", {{"destination", "/app/echo"}}, "m");
        ASSERT_EQ(c->Next().command, "MESSAGE");
      }
      k.release(*c);
    }
    EXPECT_FALSE(srv_->log().Has("pending cap hit")) << "six copies, never more than three held";
  }
}

TEST_F(HubTest, AnIdUsedAgainEndsTheSubscriptionItNamed) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/held", "same");
  // The first handler has to be running before its id is used again, or the wait for 0 at the end
  // would prove nothing.
  ASSERT_TRUE(test::WaitFor([&] { return held_running_ == 1; }, 5s));
  c->Send("SUBSCRIBE", {{"destination", "/user/queue/three"}, {"id", "same"}});
  // The id now stands for the new subscription, and its messages carry it although the old one was
  // never unsubscribed.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(c->Next().Get("subscription"), "same");
  EXPECT_TRUE(test::WaitFor([&] { return held_running_ == 0; }, 5s)) << "the first subscription's handler ended";
}

TEST_F(HubTest, AFailingOnSubscribeIsLoggedAndTheSubscriptionStaysSilent) {
  auto bad = Handlers();
  bad->OnSubscribe = [](const Context&, const StompSession&, const std::string&,
                        const std::shared_ptr<MessageQueue>&) -> Status { return Fail("no such topic"); };
  ASSERT_TRUE(hub().Register({"/user/queue/bad", bad}));
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/bad", "b");
  // The failure reaches the log, not the client. Waiting for the log line first makes sure that
  // the handler has already failed when the receipt below is checked, so a late ERROR frame would
  // be noticed.
  ASSERT_TRUE(test::WaitFor([&] { return srv_->log().Has("[WARN] OnSubscribe error: no such topic"); }, 5s));
  ExpectOnlyReceipt(*c, "BEGIN", {}, "nothing-else");
}

TEST_F(HubTest, ASlowOnSendDelaysOnlyTheFramesOfItsOwnSession) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> entered{0};
  auto slow = Handlers();
  // Counts its entry and then blocks until the test sets release. The predicate is checked under
  // the lock, so neither a spurious wake-up nor a notification sent before the wait can mislead
  // it.
  slow->OnSend = [&](const Context& ctx, const StompSession& s, const BusMessage& msg) -> Status {
    ++entered;
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return release; });
    return s->SendToUser("/queue/echo", {{}, "slow " + msg.Body});
  };
  ASSERT_TRUE(hub().Register({"/app/slow", slow}));
  auto a = Open();
  auto b = Open();
  a->Connect();
  b->Connect();
  a->Subscribe("/user/queue/echo", "e");
  b->Subscribe("/user/queue/echo", "e");
  a->Send("SEND", {{"destination", "/app/slow"}}, "0");
  // From here on the first session is known to be stuck in its handler, so the answers to the
  // second one can't be owed to lucky timing.
  ASSERT_TRUE(test::WaitFor([&] { return entered == 1; }, 5s));
  // Frames pile up behind the blocked handler (more than reading takes
  // ahead), while the other session is served.
  for (int i = 1; i <= 40; ++i) a->Send("SEND", {{"destination", "/app/echo"}}, std::to_string(i));
  for (int i = 0; i < 5; ++i) {
    b->Send("SEND", {{"destination", "/app/echo"}}, "b");
    EXPECT_EQ(b->Next().body, "b");
  }
  {
    // Set under the same mutex the handler waits with: otherwise the change could fall between its
    // check of the flag and its going to sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  // The blocked frame was sent first and is answered first. The 40 behind it follow in the order
  // they were sent, with none lost or overtaking.
  EXPECT_EQ(a->Next().body, "slow 0");
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(a->Next().body, std::to_string(i)) << "in arrival order";
}

// ---- Errors ----------------------------------------------------------------------

TEST_F(HubTest, AHandlersErrorIsAnsweredWithItsTextAndNoReceipt) {
  auto c = Open();
  c->Connect();
  c->Send("SEND", {{"destination", "/app/fail"}, {"receipt", "77"}}, "{}");
  Got e = c->Next();
  EXPECT_EQ(e.command, "ERROR");
  // As written on the wire: ":" escaped.
  EXPECT_EQ(e.headers, (H{{"message", "broker said no at amqp\\c//u\\c****@h"}, {"receipt-id", "77"}}));
  EXPECT_EQ(e.body, "");
  c->Send("SEND", {{"destination", "/app/fail"}}, "{}");
  e = c->Next();
  EXPECT_EQ(e.headers, (H{{"message", "broker said no at amqp\\c//u\\c****@h"}}));
  // Shows two things at once: no RECEIPT followed the errors, and a failing handler doesn't end
  // the session.
  ExpectOnlyReceipt(*c, "BEGIN", {}, "open");
  // SendToUser before the reply destination was subscribed.
  c->Send("SEND", {{"destination", "/app/echo"}, {"x-to", "/user/queue/ws-connect-response"}});
  e = c->Next();
  EXPECT_EQ(e.Get("message"), "no active subscription for destination\\c /user/queue/ws-connect-response");
}

// A route that a session registers belongs to the user and not to the connection: other users are
// refused, and it is still there after the session has gone.
TEST_F(HubTest, ARouteRegisteredByASessionIsPrivateToItsUser) {
  auto one = Open({.user = "1"});
  auto two = Open({.user = "2"});
  one->Connect();
  two->Connect();
  one->Subscribe("/user/queue/echo", "e");
  one->Send("SEND", {{"destination", "/app/private"}});
  EXPECT_EQ(one->Next().body, "registered");
  // The owner reaches it.
  one->Send("SEND", {{"destination", "/user/queue/private"}}, "hi");
  EXPECT_EQ(one->Next().body, "private:hi");
  // Another user is refused for SEND and SUBSCRIBE, with the receipt id.
  for (const char* cmd : {"SEND", "SUBSCRIBE"}) {
    // The id header is there for SUBSCRIBE. Both commands must give the same refusal, so that
    // neither can be used to reach or to detect a different rule.
    two->Send(cmd, {{"destination", "/user/queue/private"}, {"id", "x"}, {"receipt", "p"}});
    Got e = two->Next();
    EXPECT_EQ(e.command, "ERROR") << cmd;
    EXPECT_EQ(e.headers, (H{{"message", "access denied\\c /user/queue/private is private"}, {"receipt-id", "p"}}));
  }
  // Fixed routes are open to both.
  two->Subscribe(kNotificationsDestination, "n");
  one->Subscribe(kNotificationsDestination, "n");
  // The route outlives the session that registered it.
  one.reset();
  // The count falls to 1, the other user's session, once the server has finished with the closed
  // one. Only then does the new session test a route whose maker is gone.
  ASSERT_TRUE(test::WaitFor([&] { return hub().sessions() == 1; }, 5s));
  auto again = Open({.user = "1"});
  again->Subscribe("/user/queue/echo", "e");
  again->Send("SEND", {{"destination", "/app/private"}});
  Got dup = again->Next();
  EXPECT_EQ(dup.body, "registered") << "the second registration fails, ignored by the handler";
}

TEST_F(HubTest, RegisteringAPathTwiceFailsAndKeepsTheFirstRoute) {
  auto other = Handlers();
  other->OnSend = [](const Context&, const StompSession&, const BusMessage&) -> Status { return Fail("second"); };
  // The path is taken by the handler from Start. The error names it, and the route already there
  // keeps serving, as the echoed "first" shows.
  auto r = hub().Register({"/app/echo", other});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "route already registered: /app/echo");
  auto c = Open();
  c->Subscribe("/user/queue/echo", "e");
  c->Send("SEND", {{"destination", "/app/echo"}}, "first");
  EXPECT_EQ(c->Next().body, "first");
  // Unregister removes it, whoever made it; an unknown path is no error.
  hub().Unregister("/app/echo");
  hub().Unregister("/app/never");
  // With the route removed, the SEND is dropped and only its receipt comes back.
  ExpectOnlyReceipt(*c, "SEND", {{"destination", "/app/echo"}}, "dropped");
  // Unregister freed the path, so the handler refused above is now accepted.
  EXPECT_TRUE(hub().Register({"/app/echo", other}));
}

TEST_F(HubTest, AFrameOverTheLimitIsAnsweredWithAnErrorAndTheSessionGoesOn) {
  srv_.reset();
  Start({.max_frame_bytes = 1024});
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "e");
  // 2000 bytes exceed the frame limit of 1024 by themselves, whichever part of the frame holds
  // them.
  const std::string big(2000, 'x');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"body to NUL", FrameText("SEND", {{"destination", "/app/echo"}, {"receipt", "big"}}, big)},
      {"sized body",
       FrameText("SEND",
                 {{"destination", "/app/echo"}, {"receipt", "big"}, {"content-length", std::to_string(big.size())}},
                 big)},
      {"headers", FrameText("SEND", {{"receipt", "big"}, {"x-pad", big}, {"destination", "/app/echo"}})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Split over several messages, followed by a frame that is served.
    c->Raw(k.text.substr(0, 700));
    // The frame is cut at byte 700, below the limit, so the size has to be added up over both
    // messages. "small" shares a message with the end of the refused frame, so the skipping must
    // stop exactly at that frame's end.
    c->Raw(k.text.substr(700) + FrameText("SEND", {{"destination", "/app/echo"}}, "small"));
    Got e = c->Next();
    EXPECT_EQ(e.command, "ERROR");
    EXPECT_EQ(e.Get("message"), "message too big\\c a frame may hold at most 1024 bytes");
    // The receipt is checked only where the headers were complete before the limit was passed. In
    // the "headers" case the limit falls within the header block itself.
    if (std::string(k.name) != "headers") {
      EXPECT_EQ(e.Get("receipt-id"), "big");
    }
    Got m = c->Next();
    EXPECT_EQ(m.command, "MESSAGE");
    EXPECT_EQ(m.body, "small");
  }
  // The closing NUL counts: a frame of exactly the limit is served, one
  // byte more is refused.
  const std::string head = FrameText("SEND", {{"destination", "/app/echo"}, {"receipt", "edge"}});
  // head is the same frame with an empty body, closing NUL included. A body of size - head.size()
  // bytes therefore gives a frame of exactly size bytes: 1024 is served and 1025 refused.
  for (size_t size : {size_t{1024}, size_t{1025}}) {
    SCOPED_TRACE(size);
    c->Raw(
        FrameText("SEND", {{"destination", "/app/echo"}, {"receipt", "edge"}}, std::string(size - head.size(), 'z')));
    // A frame that is served gives a MESSAGE and also a RECEIPT, which is of no interest here. A
    // refused one gives a single ERROR with the receipt-id.
    Got g = c->NextSkipping("RECEIPT");
    if (size == 1024) {
      EXPECT_EQ(g.command, "MESSAGE");
      EXPECT_EQ(g.body.size(), size - head.size());
    } else {
      EXPECT_EQ(g.command, "ERROR");
      EXPECT_EQ(g.Get("receipt-id"), "edge");
    }
  }
}

// The bound on a whole WebSocket message is separate from the one on a frame: here each STOMP
// frame is far below 1024 bytes and only their sum passes 4096. The frames complete before the cut
// are still served.
TEST_F(HubTest, AMessageOverTheLimitIsCutWithAnErrorAndTheSessionGoesOn) {
  srv_.reset();
  Start({.max_frame_bytes = 1024, .max_message_bytes = 4096});
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "e");
  const std::string one = FrameText("SEND", {{"destination", "/app/echo"}}, std::string(50, 'y'));
  // Rounded down: were one frame 79 bytes long, 4096 / 79 would give 51 whole frames, which end at
  // byte 4029.
  const size_t fit = 4096 / one.size();  // frames wholly inside the bound
  std::string many;
  while (many.size() <= 4096) many += one;
  // Blank lines between frames belong to the message: padded to exactly
  // the bound it is served whole; one byte more is not.
  std::string exact;
  for (size_t i = 0; i < fit; ++i) exact += one;
  // Fills up with line feeds, which the reader skips between frames. In the example of 51 frames
  // and 4029 bytes this adds 67 of them.
  exact.resize(4096, '\n');
  struct Case {
    const char* name;
    std::string text;
    // Otherwise the payload size of each fragment. The bound has to hold for the message put
    // together again, so splitting it makes no difference to the outcome.
    size_t fragment;  // 0: one WebSocket frame
    size_t served;
    bool error;
  } cases[] = {
      {"small frames in one frame", many, 0, fit, true},
      {"small frames in many small WebSocket frames", many, 100, fit, true},
      {"exactly the bound", exact, 0, fit, false},
      {"exactly the bound, fragmented", exact, 7, fit, false},
      {"one byte over", exact + "\n", 0, fit, true},
      {"one byte over, fragmented", exact + "\n", 64, fit, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.fragment == 0) {
      c->Raw(k.text);
    } else {
      c->RawFragments(k.text, k.fragment);
    }
    // A new message after the cut. It is served only if the reader has dropped the half frame the
    // cut may have left, rather than reading this text as its rest.
    c->Raw(FrameText("SEND", {{"destination", "/app/echo"}}, "after"));
    for (size_t i = 0; i < k.served; ++i) {
      Got m = c->Next();
      ASSERT_EQ(m.command, "MESSAGE") << i;
      ASSERT_EQ(m.body, std::string(50, 'y')) << i;
    }
    // The ERROR follows the served frames, as the bytes up to the bound are worked off first. One
    // line feed too many is enough to cause it, even though all the frames before it were
    // complete.
    if (k.error) {
      Got e = c->Next();
      EXPECT_EQ(e.command, "ERROR");
      EXPECT_EQ(e.Get("message"), "message too big\\c a WebSocket message may hold at most 4096 bytes");
    }
    Got after = c->Next();
    EXPECT_EQ(after.command, "MESSAGE");
    EXPECT_EQ(after.body, "after");
  }
  // The same session went through all the cases, the cut messages included.
  EXPECT_EQ(hub().sessions(), 1u);
}

// Other than an oversized frame or a failing handler, these end the whole session. The client gets
// no ERROR frame, only a close.
TEST_F(HubTest, AnUnknownCommandOrAMalformedFrameEndsTheSession) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"unknown command", FrameText("HELLO", {})},
      {"header without colon", "SEND\ndestination /x\n\n\0"s},
      {"bad escape", FrameText("SEND", {{"destination", "/a\\qb"}})},
      {"content-length not a number", FrameText("SEND", {{"content-length", "ten"}})},
      {"no NUL after the sized body", "SEND\ncontent-length:1\n\nab\0"s},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case ends its session, so each needs a connection of its own.
    auto c = Open();
    c->Connect();
    // The frames before it are served.
    c->Raw(FrameText("BEGIN", {{"receipt", "before"}}) + k.text + FrameText("BEGIN", {{"receipt", "after"}}));
    EXPECT_EQ(c->Next().Get("receipt-id"), "before");
    // An empty command means that the connection ended with no further frame. The BEGIN behind the
    // bad frame came in the same message and is still not served, or its receipt "after" would
    // show up here.
    Got none = c->Next();
    EXPECT_EQ(none.command, "");
    EXPECT_TRUE(c->closed());
    EXPECT_EQ(c->close_code(), kCloseNormal);
    EXPECT_EQ(c->close_text(), "closed");
  }
  // The sessions the hub closed itself must also leave its count.
  EXPECT_TRUE(test::WaitFor([&] { return hub().sessions() == 0; }, 5s));
}

// ---- Framing ------------------------------------------------------------------------

TEST_F(HubTest, FramesSpanMessagesAndMessagesCarryFrames) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/echo", "e");
  // One frame in three messages, cut inside the command, a header and the body.
  std::string f = FrameText("SEND", {{"destination", "/app/echo"}, {"receipt", "split"}}, "split body");
  c->Raw(f.substr(0, 2));
  c->Raw(f.substr(2, 17));
  c->Raw(f.substr(19));
  // The SEND asked for a receipt, and the test doesn't fix whether that or the MESSAGE comes
  // first.
  Got m = c->NextSkipping("RECEIPT");
  EXPECT_EQ(m.body, "split body");
  // Two frames in one message, with heart-beat EOLs around them.
  c->Raw("\n\r\n" + FrameText("SEND", {{"destination", "/app/echo"}}, "one") + "\n\n" +
         FrameText("SEND", {{"destination", "/app/echo"}}, "two") + "\r\n");
  // The RECEIPT of the split frame may still be waiting to be read. The two SENDs here ask for
  // none, so the next read needs no skipping.
  EXPECT_EQ(c->NextSkipping("RECEIPT").body, "one");
  EXPECT_EQ(c->Next().body, "two");
  // A binary message counts like a text one.
  c->Binary(true);
  c->Raw(FrameText("SEND", {{"destination", "/app/echo"}}, "bin"));
  // Back to text, so that only the one frame is sent as a binary message.
  c->Binary(false);
  EXPECT_EQ(c->Next().body, "bin");
}

// The client sends the value as written and reads it back undecoded. The hub decodes it for the
// handler and encodes it again for the reply, so equal text on both ways shows that the two steps
// match. In 1.0 the colon and the backslash pass through as they are.
TEST_F(HubTest, HeadersAreEscapedByTheNegotiatedVersion) {
  struct Case {
    const char* version;
    std::string sent;      // x-reply-header as the client writes it
    std::string received;  // x-h as the server writes it back
  } cases[] = {
      {"1.2", "a\\cb\\nc\\\\d\\re", "a\\cb\\nc\\\\d\\re"},
      {"1.1", "a\\cb\\nc\\\\d", "a\\cb\\nc\\\\d"},
      {"1.0", "a:b\\c", "a:b\\c"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    auto c = Open();
    c->Connect(k.version);
    c->Subscribe("/user/queue/echo", "e");
    c->Send("SEND", {{"destination", "/app/echo"}, {"x-reply-header", k.sent}});
    Got m = c->Next();
    EXPECT_EQ(m.Get("x-h"), k.received);
  }
  // "\r" is no escape of STOMP 1.1: the frame ends the session.
  auto c = Open();
  c->Connect("1.1");
  c->Send("SEND", {{"destination", "/app/echo"}, {"x-reply-header", "a\\rb"}});
  // The empty command again stands for the end of the connection: the frame can't be decoded, so
  // neither a MESSAGE nor an ERROR comes back.
  EXPECT_EQ(c->Next().command, "");
}

// ---- The end of a session -------------------------------------------------------------

TEST_F(HubTest, TheEndOfASessionEndsItsSubscriptionsAndTellsTheirHandlers) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/held", "h1");
  c->Subscribe("/topic/t", "t1");
  ASSERT_TRUE(test::WaitFor([&] { return held_running_ == 1; }, 5s));
  // The client never unsubscribes, so the hub has to end the subscriptions itself when the
  // connection goes.
  c.reset();  // the client closes
  EXPECT_TRUE(test::WaitFor([&] { return held_running_ == 0 && hub().sessions() == 0; }, 5s));
  // "/topic/t" was subscribed too but has no route and so no handler to tell. The one entry also
  // shows that the handler is told once, not twice.
  EXPECT_EQ(Unsubscribed(), std::vector<std::string>{"/user/queue/held"});
  // The destination has lost its only subscriber; the broadcast has to cope with an empty list.
  hub().Broadcast("/topic/t", {{}, "to no one"});
}

TEST_F(HubTest, TheEndOfTheHttpServerClosesTheSessions) {
  auto c = Open();
  c->Connect();
  c->Subscribe("/user/queue/held", "h");
  ASSERT_TRUE(test::WaitFor([&] { return held_running_ == 1; }, 5s));
  // Runs on its own thread so that the test can read the close while Shutdown is still under way.
  std::thread stop([&] { (void)srv_->http().Shutdown(); });
  Got none = c->Next();
  stop.join();
  EXPECT_EQ(none.command, "");
  // The code tells the client that the server is going away, unlike the normal close that a bad
  // frame gets.
  EXPECT_EQ(c->close_code(), kCloseGoingAway);
  // The handler would sleep for an hour, so both counts reach 0 only if the shutdown also ends the
  // contexts of the subscriptions.
  EXPECT_TRUE(test::WaitFor([&] { return held_running_ == 0 && hub().sessions() == 0; }, 5s));
}

// ---- The upgrade ------------------------------------------------------------------------

TEST_F(HubTest, TheUpgradeChecksHostOriginAndTheHandshake) {
  // The body tells which layer refused: the JSON errors come from the middleware, while the texts
  // with "upgrade failed" come from the hub. In "rebound host" the origin equals the Host, and
  // that doesn't help, because the host is not a loopback name.
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;  // "" for a 101
  } cases[] = {
      {"no origin", UpgradeRequest("127.0.0.1:1", ""), 101, ""},
      {"localhost origin", UpgradeRequest("localhost:21820", "Origin: http://localhost:5173\r\n"), 101, ""},
      {"loopback origin", UpgradeRequest("127.0.0.1", "Origin: http://127.0.0.1:8080\r\n"), 101, ""},
      {"ipv6 loopback origin", UpgradeRequest("[::1]:9", "Origin: http://[::1]:9\r\n"), 101, ""},
      {"shell origin", UpgradeRequest("localhost", "Origin: zevu://localhost\r\n"), 101, ""},
      {"shell http origin", UpgradeRequest("localhost", "Origin: http://zevu.localhost\r\n"), 101, ""},
      // Refused by the frame's CORS middleware already.
      {"foreign origin", UpgradeRequest("localhost", "Origin: http://evil.example\r\n"), 403,
       "{\"error\":\"origin not allowed\"}\n"},
      {"rebound host", UpgradeRequest("evil.example", "Origin: http://evil.example\r\n"), 403,
       "{\"error\":\"host not allowed\"}\n"},
      {"no user id", UpgradeRequest("localhost", "X-Test-User: none\r\n"), 401, "missing userId"},
      {"not an upgrade", UpgradeRequest("localhost", "", "dGhlIHNhbXBsZSBub25jZQ==", "13", false), 426,
       "upgrade failed: not a websocket handshake ('Upgrade: websocket' and 'Connection: upgrade' expected)"},
      {"old version", UpgradeRequest("localhost", "", "dGhlIHNhbXBsZSBub25jZQ==", "8"), 400,
       "upgrade failed: unsupported websocket version"},
      {"no version", UpgradeRequest("localhost", "", "dGhlIHNhbXBsZSBub25jZQ==", ""), 400,
       "upgrade failed: unsupported websocket version"},
      {"short key", UpgradeRequest("localhost", "", "c2hvcnQ="), 400, "upgrade failed: bad websocket key"},
      {"no key", UpgradeRequest("localhost", "", ""), 400, "upgrade failed: bad websocket key"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Sent as plain HTTP, so that a refusal can be read with its status and body, and so that
    // headers can be wrong or absent.
    RawReply r = RawRequest(port(), k.request);
    EXPECT_EQ(r.status, k.status) << r.head;
    if (!k.body.empty()) {
      EXPECT_EQ(r.body, k.body);
    }
  }
}

TEST(HubUpgrade, AnOriginNamingTheRequestsOwnHostIsNotTrustedForThatAlone) {
  // Bound to loopback but with the Host rule off (as when widened): the
  // frame's CORS check lets an origin equal to Host pass; the upgrade does
  // not.
  HubServer srv({}, /*loopback_host=*/false);
  // Origin and Host name the same machine, so the CORS middleware lets the request through. The
  // text "upgrade failed" in the reply shows that it was the hub's own check that refused it.
  RawReply r = RawRequest(srv.port(), UpgradeRequest("printer.lan:21820", "Origin: http://printer.lan:21820\r\n"));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "upgrade failed: origin not allowed");
  // The Host rule itself, with the CORS middleware out of the way.
  hub::ServerOptions o;
  // This server has no CORS middleware in front, so a 403 for the host can come only from the hub.
  o.cors.require_loopback_host = true;
  auto sink = std::make_shared<CaptureSink>();
  o.logger = log::Logger(sink);
  hub::Server alone(o);
  http::ServerOptions ho;
  ho.port = 0;
  http::Server s(ho);
  // Stands in for the user lookup and makes each caller user 1. The upgrade answers 401 without a
  // user id, which would hide the host check this part is about.
  s.Use([](http::HandlerFunc next) -> http::HandlerFunc {
    return [next = std::move(next)](http::Exchange& x) -> Status {
      x.set_context(auth::WithUserID(x.context(), 1));
      return next(x);
    };
  });
  alone.Mount(s);
  ASSERT_TRUE(s.Start());
  r = RawRequest(s.port(), UpgradeRequest("evil.example", ""));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "upgrade failed: host not allowed");
  // The counterpart to the refusal: the same server accepts a loopback name, and the port in the
  // Host header doesn't matter.
  r = RawRequest(s.port(), UpgradeRequest("localhost:1", ""));
  EXPECT_EQ(r.status, 101);
  (void)s.Shutdown();
}

}  // namespace
}  // namespace zevu::hub
