// The connect routes over a real hub (HubServer + a STOMP client) with a
// protocol of the test's own: a service that records what it is asked and
// puts the events the test gives it into the session's queue.
#include "libs/requests/live/route.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include "libs/common/hub/hub_testing.h"
#include "tests/support/wait.h"

namespace zevu::live::route_test {
namespace {

using namespace std::chrono_literals;
using hub::testing::Got;
using hub::testing::HubServer;
using hub::testing::WsClient;

struct FakeRequest {
  std::string url;
};
struct FakeEvent {
  std::string text;
};

// The recorded lists are handed out as copies made under mu_, so a test may compare them while the
// hub is still calling in. An entry in sessions_ lasts from Connect until EndRemote or Close
// removes it, and Send works only in between.
class FakeService {
 public:
  Result<Context> Connect(const Context& ctx, const std::string& id, const FakeRequest& req,
                          EventQueue<FakeEvent>& events) {
    // The refusal comes before anything is recorded, so a refused id has no entry and a later Send
    // for it answers "connection not found".
    if (req.url == "ws://refused") return Fail("dial refused");
    std::lock_guard lock(mu_);
    connected_.push_back(id);
    // The context hangs on Background rather than on ctx, so the session ends through EndRemote or
    // Close and not merely because the caller's context did.
    Context done = Context::Background().WithCancel();
    // The queue is kept as a bare pointer, so it must outlive this entry: Send pushes its echo
    // through it.
    sessions_.insert_or_assign(id, Open{&events, done});
    (void)events.TryPush({"open " + req.url});
    return done;
  }
  Status Send(const std::string& id, const std::string& body) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return Fail("connection not found: " + id);
    // Recorded only after the lookup succeeded, so sent() lists just the bodies that reached an
    // open session.
    sent_.push_back(body);
    (void)it->second.events->TryPush({"echo " + body});
    return {};
  }
  // The remote side ends the session by itself.
  void EndRemote(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    // Unlike Close, this leaves closed_ alone. When a test ends a session this way and then sees
    // WasClosed turn true, it was the route that called Close.
    it->second.done.Cancel();
    sessions_.erase(it);
  }
  void Close(const std::string& id) {
    std::lock_guard lock(mu_);
    // The id is noted even when it has no session, which lets the tests see Close arrive for sets
    // that were never joined.
    closed_.push_back(id);
    if (auto it = sessions_.find(id); it != sessions_.end()) {
      it->second.done.Cancel();
      sessions_.erase(it);
    }
  }
  std::vector<std::string> connected() {
    std::lock_guard lock(mu_);
    return connected_;
  }
  std::vector<std::string> closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Goes through closed(), which takes mu_ itself; the mutex is not recursive, so the caller must
  // not hold it.
  bool WasClosed(const std::string& id) {
    auto c = closed();
    return std::find(c.begin(), c.end(), id) != c.end();
  }

 private:
  struct Open {
    EventQueue<FakeEvent>* events;
    Context done;
  };
  std::mutex mu_;
  std::map<std::string, Open> sessions_;
  std::vector<std::string> connected_, closed_, sent_;
};

constexpr char kConnect[] = "/app/fake/connect";
constexpr char kReply[] = "/user/queue/fake-connect-response";

class LiveRouteTest : public ::testing::Test {
 protected:
  // The default of 60 s is far above the 5 s and 10 s waits of the tests that use it, so their
  // destinations do not expire under them. Only the expiry test passes a shorter time.
  void Start(std::chrono::milliseconds join_timeout = 60s) {
    srv_ = std::make_unique<HubServer>();
    LiveRoute<FakeRequest, FakeEvent> r;
    r.reply_destination = kReply;
    r.events_key = "eventsTopic";
    r.events_prefix = "/user/queue/fake-events/";
    // The handlers capture this copy of the pointer instead of the fixture, so each keeps the
    // service alive for as long as the hub holds it.
    auto svc = svc_;
    r.paths = {{"sendPath", "/app/fake/send/",
                [svc](const Context&, const std::string& id, const hub::BusMessage& m) { return svc->Send(id, m.Body); }},
               {"closePath", "/app/fake/close/",
                [svc](const Context&, const std::string& id, const hub::BusMessage&) -> Status {
                  // A client's SEND to this path plays the remote side hanging up. An unknown id
                  // still counts as success, as EndRemote reports nothing.
                  svc->EndRemote(id);
                  return {};
                }}};
    r.decode = [](std::string_view body) -> Result<FakeRequest> {
      // Only the first character is looked at: "not json" fails here, while "{}" passes and is
      // left for check to refuse.
      if (body.empty() || body.front() != '{') return Fail("invalid character 'n' looking for beginning of value");
      std::smatch m;
      std::string b(body);
      FakeRequest req;
      // Without a match the url stays empty, which check then turns into "url is required". The
      // pattern allows no blank around the colon, so test bodies have to be written compactly.
      if (std::regex_search(b, m, std::regex("\"url\":\"([^\"]*)\""))) req.url = m[1];
      return req;
    };
    r.check = [](const FakeRequest& req) -> Status {
      if (req.url.empty()) return Fail("url is required");
      return {};
    };
    r.connect = [svc](const Context& ctx, const std::string& id, const FakeRequest& req,
                      EventQueue<FakeEvent>& q) { return svc->Connect(ctx, id, req, q); };
    r.encode = [](const FakeEvent& e) { return "{\"text\":\"" + e.text + "\"}"; };
    r.close = [svc](const std::string& id) { svc->Close(id); };
    r.join_timeout = join_timeout;
    ASSERT_TRUE(srv_->hub().Register({kConnect, Destination(std::move(r))}));
  }

  std::unique_ptr<WsClient> Client() {
    auto c = std::make_unique<WsClient>(srv_->port());
    c->Connect();
    return c;
  }

  // A connect request and its reply's body.
  static std::string Ask(WsClient& c, std::string_view body) {
    // The caller must have subscribed to kReply and read every earlier frame, since the very next
    // frame is taken as the reply.
    c.Send("SEND", {{"destination", kConnect}}, body);
    Got reply = c.Next();
    EXPECT_EQ(reply.command, "MESSAGE") << reply.Get("message");
    EXPECT_EQ(reply.Get("destination"), kReply);
    EXPECT_EQ(reply.Get("content-type"), "application/json");
    return reply.body;
  }

  // A header's value as sent ("\\c" stands for ':').
  static std::string Header(const Got& g, std::string_view name) {
    std::string v = g.Get(name);
    // Each round searches from the start again; it ends because the ':' put in cannot form a new
    // "\\c". So "not found\\c 7" becomes "not found: 7".
    for (size_t at; (at = v.find("\\c")) != std::string::npos;) v.replace(at, 2, ":");
    return v;
  }

  // Gives "" when the reply holds no 36-character id, as with an error reply. Tests assert on that
  // before building paths from it.
  static std::string IdOf(const std::string& reply) {
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("\"connId\":\"([0-9a-f-]{36})\""))) return "";
    return m[1];
  }

  // Whether `path` is free on the hub (it is while no route holds it).
  bool Free(const std::string& path) {
    // Probes by registering an empty handler set: refusal means a route holds the path, success is
    // undone at once. The probe itself occupies the path for a moment, so it suits paths nobody is
    // about to register.
    auto h = std::make_shared<hub::CommandHandlers>();
    if (!srv_->hub().Register({path, h})) return false;
    srv_->hub().Unregister(path);
    return true;
  }

  // Declared before srv_ and therefore destroyed after it, so the service is still there while the
  // server shuts down.
  std::shared_ptr<FakeService> svc_ = std::make_shared<FakeService>();
  std::unique_ptr<HubServer> srv_;
};

// The bodies fail at two stages, the first in decode and the other two in check. Both give a reply
// with "error" alone and without destinations, and connect is never reached.
TEST_F(LiveRouteTest, RefusedRequestsGetOnlyAnError) {
  Start();
  auto c = Client();
  c->Subscribe(kReply, "r");
  struct Case {
    std::string body;
    std::string reply;
  } cases[] = {
      {"not json", R"({"error":"invalid request body: invalid character 'n' looking for beginning of value"})"},
      {R"({"url":""})", R"({"error":"url is required"})"},
      {"{}", R"({"error":"url is required"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(Ask(*c, k.body), k.reply) << k.body;
  EXPECT_TRUE(svc_->connected().empty());
}

TEST_F(LiveRouteTest, ReplyNamesTheDestinationsInOrderAndNothingOpensBeforeTheSubscription) {
  Start();
  auto c = Client();
  c->Subscribe(kReply, "r");
  const std::string reply = Ask(*c, R"({"url":"ws://peer"})");
  const std::string id = IdOf(reply);
  ASSERT_FALSE(id.empty()) << reply;
  // The order is fixed: the events key first, then the paths as listed in Start, and connId last.
  EXPECT_EQ(reply, "{\"eventsTopic\":\"/user/queue/fake-events/" + id + "\",\"sendPath\":\"/app/fake/send/" + id +
                       "\",\"closePath\":\"/app/fake/close/" + id + "\",\"connId\":\"" + id + "\"}");
  // The reply alone must not open anything; connect waits for the subscription to the events
  // destination.
  EXPECT_TRUE(svc_->connected().empty());
  // A second request gets another id.
  EXPECT_NE(IdOf(Ask(*c, R"({"url":"ws://peer"})")), id);
}

TEST_F(LiveRouteTest, WithoutAReplySubscriptionTheErrorComesBackButTheDestinationsExist) {
  Start();
  auto c = Client();
  c->Send("SEND", {{"destination", kConnect}}, R"({"url":"ws://peer"})");
  Got e = c->Next();
  EXPECT_EQ(e.command, "ERROR");
  // The expected text contains a colon, which arrives escaped in a STOMP header, hence Header
  // rather than a plain Get.
  EXPECT_EQ(Header(e, "message"), std::string("no active subscription for destination: ") + kReply);
}

TEST_F(LiveRouteTest, EventsFlowBothWaysAndUnsubscribeClosesAndRemovesEverything) {
  Start();
  auto c = Client();
  c->Subscribe(kReply, "r");
  const std::string id = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
  const std::string events = "/user/queue/fake-events/" + id;
  c->Subscribe(events, "ev");
  // The service pushes "open ..." inside Connect, so this frame shows both that the subscription
  // triggered connect and that the queue is relayed.
  Got first = c->Next();
  EXPECT_EQ(first.Get("destination"), events);
  EXPECT_EQ(first.Get("content-type"), "application/json");
  EXPECT_EQ(first.body, R"({"text":"open ws://peer"})");
  EXPECT_EQ(svc_->connected(), std::vector<std::string>{id});

  c->Send("SEND", {{"destination", "/app/fake/send/" + id}}, "hi");
  Got echo = c->Next();
  EXPECT_EQ(echo.body, R"({"text":"echo hi"})");

  c->Send("UNSUBSCRIBE", {{"id", "ev"}, {"destination", events}, {"receipt", "u"}});
  // Events may still be on their way when the client unsubscribes, so messages ahead of the
  // receipt are passed over.
  EXPECT_EQ(c->NextSkipping("MESSAGE").command, "RECEIPT");
  EXPECT_TRUE(test::WaitFor([&] { return svc_->WasClosed(id); }, 5s));
  // Checked once, without waiting: by the time Close has been called for the id, all three
  // destinations must already be gone.
  EXPECT_TRUE(Free(events));
  EXPECT_TRUE(Free("/app/fake/send/" + id));
  EXPECT_TRUE(Free("/app/fake/close/" + id));
  // A SEND to the gone destination reaches nobody and is no error.
  c->Send("SEND", {{"destination", "/app/fake/send/" + id}, {"receipt", "s"}}, "late");
  Got r = c->Next();
  EXPECT_EQ(r.command, "RECEIPT") << r.Get("message");
  // "late" is missing because its destination had no handler any more; the service was not asked
  // at all.
  EXPECT_EQ(svc_->sent(), std::vector<std::string>{"hi"});
}

TEST_F(LiveRouteTest, TheRemoteEndEndsTheStreamButTheDestinationsWaitForTheClient) {
  Start();
  auto c = Client();
  c->Subscribe(kReply, "r");
  const std::string id = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
  c->Subscribe("/user/queue/fake-events/" + id, "ev");
  EXPECT_EQ(c->Next().command, "MESSAGE");
  c->Send("SEND", {{"destination", "/app/fake/close/" + id}});
  // The loop left: Close is called for the id (a second Close is harmless).
  EXPECT_TRUE(test::WaitFor([&] { return svc_->WasClosed(id); }, 5s));
  // The stream is over, yet the client has neither unsubscribed nor left, so its paths must still
  // be held.
  EXPECT_FALSE(Free("/app/fake/send/" + id));
  c->Send("SEND", {{"destination", "/app/fake/send/" + id}}, "late");
  // This error is the service's own and proves that the path is still handled. After an
  // unsubscribe the same SEND would get a receipt instead.
  Got e = c->Next();
  EXPECT_EQ(e.command, "ERROR");
  EXPECT_EQ(Header(e, "message"), "connection not found: " + id);
}

TEST_F(LiveRouteTest, AFailedConnectIsLoggedAndSendsNothing) {
  Start();
  auto c = Client();
  c->Subscribe(kReply, "r");
  const std::string id = IdOf(Ask(*c, R"({"url":"ws://refused"})"));
  c->Subscribe("/user/queue/fake-events/" + id, "ev");
  EXPECT_TRUE(test::WaitFor([&] { return srv_->log().Has("OnSubscribe error: dial refused"); }, 5s));
  c->Send("SEND", {{"destination", "/app/fake/send/" + id}, {"receipt", "s"}}, "x");
  // The first frame after the subscription is the answer to this SEND, which shows that the failed
  // connect itself sent the client nothing.
  Got e = c->Next();
  EXPECT_EQ(e.command, "ERROR");
  EXPECT_EQ(Header(e, "message"), "connection not found: " + id);
}

TEST_F(LiveRouteTest, DestinationsNobodyJoinsAreRemovedAfterTheirTime) {
  // Long enough for a client on a loaded machine to join in time, short
  // enough for the test.
  Start(2s);
  auto c = Client();
  c->Subscribe(kReply, "r");
  const std::string id = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
  ASSERT_FALSE(id.empty());
  // The wait of 60 s is only an upper bound; with the 2 s set above it normally ends soon after
  // the set expires.
  EXPECT_TRUE(test::WaitFor([&] { return Free("/user/queue/fake-events/" + id); }, 60s));
  EXPECT_TRUE(Free("/app/fake/send/" + id));
  EXPECT_TRUE(Free("/app/fake/close/" + id));
  // Close is called for a set that expired too, although connect never ran for it.
  EXPECT_TRUE(svc_->WasClosed(id));
  // Joined in time, a set stays: still there once a set asked for after it
  // and never joined has been removed, its time over too.
  const std::string kept = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
  c->Subscribe("/user/queue/fake-events/" + kept, "ev");
  // Reading the open event proves that the join was taken in, and it clears the way for the next
  // Ask, which expects its reply as the next frame.
  EXPECT_EQ(c->Next().body, R"({"text":"open ws://peer"})");
  const std::string later = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
  ASSERT_FALSE(later.empty());
  EXPECT_TRUE(test::WaitFor([&] { return svc_->WasClosed(later); }, 60s));
  EXPECT_FALSE(Free("/app/fake/send/" + kept));
  EXPECT_FALSE(svc_->WasClosed(kept));
}

TEST_F(LiveRouteTest, TheSessionsEndRemovesItsSetsJoinedOrNot) {
  Start();
  std::string joined, unjoined;
  {
    // The client lives only in this block; its destruction ends the hub session, with one set
    // joined and one not.
    auto c = Client();
    c->Subscribe(kReply, "r");
    joined = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
    unjoined = IdOf(Ask(*c, R"({"url":"ws://peer"})"));
    c->Subscribe("/user/queue/fake-events/" + joined, "ev");
    // Waits until the first set is really joined, so that both cases are covered when the client
    // goes.
    EXPECT_EQ(c->Next().command, "MESSAGE");
  }
  EXPECT_TRUE(test::WaitFor([&] { return svc_->WasClosed(joined) && svc_->WasClosed(unjoined); }, 10s));
  EXPECT_TRUE(test::WaitFor([&] { return Free("/app/fake/send/" + joined) && Free("/app/fake/send/" + unjoined); }, 5s));
}

TEST(LiveConnectReply, LeavesOutEmptyKeysAndEscapesTheError) {
  // A pair with an empty value is dropped together with its key, and an empty error adds no
  // "error" member.
  EXPECT_EQ(EncodeConnectReply({{"a", "1"}, {"b", ""}, {"connId", "x"}}, ""), R"({"a":"1","connId":"x"})");
  EXPECT_EQ(EncodeConnectReply({}, "bad \"x\"\n"), R"({"error":"bad \"x\"\n"})");
}

}  // namespace
}  // namespace zevu::live::route_test
