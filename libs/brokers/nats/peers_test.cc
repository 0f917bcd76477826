// The family against real nats-server 2.9 JetStream servers: the whole
// application through the HTTP interface (streams, consumers, messages,
// review), the JetStream requests as the server receives them, a listen
// that loses its server and a verification that finds the new one, TLS,
// and a changed password taking effect.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "apps/zevu/testing/http_call.h"
#include "apps/zevu/testing/running_app.h"
#include "libs/brokers/nats/adapter.h"
#include "libs/brokers/nats/client.h"
#include "libs/brokers/nats/messages.h"
#include "libs/brokers/nats/register.h"
#include "libs/brokers/nats/service.h"
#include "libs/brokers/nats/streams.h"
#include "libs/brokers/repeat/repeat.h"
#include "tests/peers/nats.h"
#include "tests/support/net.h"
#include "tests/support/wait.h"

namespace zevu::nats {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 request with a JSON body; the whole answer.
std::string Http(int port, const std::string& method, const std::string& path, const std::string& body = "") {
  // RawCall returns the answer as it came, status line first; that is why Ok and the status checks
  // look at the start of the string, while Has and Count search all of it.
  return test::RawCall(static_cast<uint16_t>(port), method, path, body);
}

// Passes for status 200 alone: a 201 or a 204 would count as a failure here.
bool Ok(const std::string& r) { return r.starts_with("HTTP/1.1 200"); }
bool Has(const std::string& r, const std::string& part) { return r.find(part) != std::string::npos; }
// Counts by text, without parsing the JSON. A quoted key such as "payload" is matched with both
// its quotes, so the same word inside a message's text, whose quotes would be escaped, does not
// add to the count.
int Count(const std::string& r, const std::string& part) {
  int n = 0;
  for (size_t p = r.find(part); p != std::string::npos; p = r.find(part, p + 1)) ++n;
  return n;
}

store::model::Broker Row(std::string name, std::string url) {
  store::model::Broker b;
  b.Name = std::move(name);
  b.Type = "NATS";
  b.Properties.map.emplace();
  b.Properties.Set("url", std::move(url));
  b.Enabled = true;
  return b;
}

// Publishes through broker js into stream orders, so the test must have created both. Payload and
// extra are pasted into the body unescaped: payload must already be valid inside a JSON string,
// and extra must start with its own comma. Payload r with extra ,"iteration":3 gives
// {"type":"NATS","payload":"r","iteration":3}.
std::string Send(int port, const std::string& subject, const std::string& payload, const std::string& extra = "") {
  return Http(port, "POST", "/core/nats/messages/js/orders/" + subject,
              R"({"type":"NATS","payload":")" + payload + "\"" + extra + "}");
}

// One long scenario on one server, whose steps build on each other: the sequence numbers, the
// pending count and the number of streams checked later follow from what earlier steps stored, so
// adding a send or a stream near the top changes the numbers further down.
TEST(NatsInterface, StreamsConsumersAndMessagesOfARealServer) {
  peers::Nats nats = peers::StartNats();
  test::RunningApp app("zevu-nats");
  Status up = app.Start({.brokers = {Row("js", nats.Url())}});
  ASSERT_TRUE(up) << up.error().message();
  const int port = app.port();

  // Streams: made, refused twice, read, listed, changed.
  const std::string create = R"({"name":"orders","config":{"subjects":["orders.*","audit.>"],"maxMsgs":1000}})";
  std::string made = Http(port, "POST", "/core/nats/streams/js", create);
  ASSERT_TRUE(Ok(made)) << made;
  EXPECT_TRUE(Has(made, "\"favorite\":false")) << made;
  std::string dup = Http(port, "POST", "/core/nats/streams/js", create);
  EXPECT_TRUE(dup.starts_with("HTTP/1.1 409")) << dup;
  EXPECT_TRUE(Has(dup, "NATS_STREAM_DUPLICATE")) << dup;
  // A rollup purges the messages it replaces, so allowing rollups while denying purges contradicts
  // itself. No stream x comes of this request, which the stream count in the review relies on.
  std::string rollup =
      Http(port, "POST", "/core/nats/streams/js", R"({"name":"x","config":{"allowRollup":true,"denyPurge":true}})");
  EXPECT_TRUE(rollup.starts_with("HTTP/1.1 400")) << rollup;
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/streams/js", R"({"name":"other","config":{"subjects":["x.*"]}})")));
  // The search ignores case: ORD finds orders, while other does not contain it.
  std::string listed = Http(port, "GET", "/core/nats/streams/js?search=ORD");
  EXPECT_TRUE(Has(listed, "\"name\":\"orders\"") && !Has(listed, "\"name\":\"other\"")) << listed;
  EXPECT_TRUE(Has(listed, "\"pageCount\":1")) << listed;
  // The path names the stream to change. The body is the configuration itself, without the
  // "config" wrapper of the create request, and its name must have no effect.
  std::string updated = Http(port, "PUT", "/core/nats/streams/js/orders",
                             R"({"name":"ignored","subjects":["orders.*","audit.>"],"maxMsgs":500})");
  ASSERT_TRUE(Ok(updated)) << updated;
  EXPECT_TRUE(Has(updated, "\"maxMsgs\":500")) << updated;
  EXPECT_TRUE(Has(updated, "\"name\":\"orders\"")) << updated;
  std::string missing = Http(port, "GET", "/core/nats/streams/get/js/nope");
  EXPECT_TRUE(missing.starts_with("HTTP/1.1 404")) << missing;
  EXPECT_TRUE(Has(missing, "Stream nope not found")) << missing;

  // Messages: published into the stream's subjects only, read and got.
  const char* words[] = {"alpha", "bravo", "charlie"};
  // These become sequences 1 to 3, each with its own header word, and the audit message sent next
  // becomes 4. The words occur in headers only, so a search for one of them can't match a payload.
  for (int i = 1; i <= 3; ++i) {
    std::string r =
        Send(port, "orders.new", "p" + std::to_string(i), R"(,"headers":{"k":")" + std::string(words[i - 1]) + "\"}");
    ASSERT_TRUE(Ok(r)) << r;
  }
  ASSERT_TRUE(Ok(Send(port, "audit.eu.login", "a1")));
  // The wildcard * stands for exactly one token, so orders.* takes orders.new but not
  // orders.new.eu; audit.> takes any number of further tokens, as in audit.eu.login.
  std::string outside = Send(port, "orders.new.eu", "x");
  EXPECT_TRUE(outside.starts_with("HTTP/1.1 404")) << outside;
  EXPECT_TRUE(Has(outside, "NATS_SUBJECT_NOT_FOUND")) << outside;
  std::string read = Http(port, "GET", "/core/nats/messages/js/orders?orderBy=OLDEST_FIRST&searchDepth=100");
  ASSERT_TRUE(Ok(read)) << read;
  std::smatch m;
  std::string order;
  // The match points into rest, so the payload is copied out before rest is replaced. The suffix
  // is first converted to a string of its own and then assigned, so rest is not overwritten while
  // it is being read.
  for (std::string rest = read; std::regex_search(rest, m, std::regex("\"payload\":\"([^\"]*)\"")); rest = m.suffix()) {
    order += m[1].str() + " ";
  }
  EXPECT_EQ(order, "p1 p2 p3 a1 ");
  EXPECT_TRUE(Has(read, "\"k\":\"bravo\"")) << read;
  EXPECT_EQ(Count(read, "\"id\":\""), 4) << "each message has the id it was published with";
  // %3E is the encoded > character, so the filter is audit.> and only a1 is left of the four
  // messages.
  std::string filtered = Http(port, "GET", "/core/nats/messages/js/orders?subscribeSubject=audit.%3E");
  EXPECT_EQ(Count(filtered, "\"payload\""), 1) << filtered;
  // The word charlie is in the header of p3 and not in its payload, so this hit proves that
  // headers are searched too.
  std::string searched = Http(port, "GET", "/core/nats/messages/js/orders/all?search=charlie");
  EXPECT_EQ(Count(searched, "\"payload\""), 1) << searched;
  // The page has room for ten, so the two messages come from the search depth and not from paging.
  std::string depth = Http(port, "GET", "/core/nats/messages/js/orders?searchDepth=2&perPage=10");
  EXPECT_EQ(Count(depth, "\"payload\""), 2) << depth;
  std::string one = Http(port, "GET", "/core/nats/messages/js/orders/2");
  ASSERT_TRUE(Ok(one)) << one;
  EXPECT_TRUE(Has(one, "\"payload\":\"p2\"") && Has(one, "\"streamSeq\":2")) << one;
  // The last stored sequence is 4, so 99 names a message that does not exist.
  std::string none = Http(port, "GET", "/core/nats/messages/js/orders/99");
  EXPECT_TRUE(Has(none, "NATS_INTERNAL_ERROR")) << none;

  // Consumers: an unknown acknowledgement policy is refused; a durable one
  // is made, listed, and left untouched by a read through its name.
  std::string bad = Http(port, "POST", "/core/nats/consumers/js",
                         R"({"streamName":"orders","name":"bad","config":{"ackPolicy":"EXPLICIT"}})");
  EXPECT_TRUE(bad.starts_with("HTTP/1.1 400")) << bad;
  EXPECT_TRUE(Has(bad, "ackPolicy")) << bad;
  std::string c1 = Http(port, "POST", "/core/nats/consumers/js",
                        R"({"streamName":"orders","name":"c1","config":{"ackPolicy":"explicit","ackWait":"PT30S",)"
                        R"("filterSubject":"orders.*"}})");
  ASSERT_TRUE(Ok(c1)) << c1;
  EXPECT_TRUE(Has(c1, "\"type\":\"pull\"") && Has(c1, "\"ackWait\":\"PT30S\"")) << c1;
  // Four messages are stored, but the filter orders.* leaves out the audit one: 4 - 1 = 3 pending.
  EXPECT_TRUE(Has(c1, "\"numPending\":3")) << c1;
  std::string consumers = Http(port, "GET", "/core/nats/consumers/js/orders");
  EXPECT_TRUE(Has(consumers, "\"name\":\"c1\"")) << consumers;
  // The refused request must not have left a consumer behind.
  EXPECT_FALSE(Has(Http(port, "GET", "/core/nats/consumers/js/orders"), "\"name\":\"bad\""));
  std::string through = Http(port, "GET", "/core/nats/messages/js/orders?durableName=c1");
  EXPECT_EQ(Count(through, "\"payload\""), 3) << "the read takes over the consumer's filter: " << through;
  EXPECT_FALSE(Has(through, "\"consumerName\":\"c1\"")) << "the read never pulls through the user's consumer";
  // The consumer still has its three messages to deliver.
  std::string busy = Http(port, "DELETE", "/core/nats/consumers/js/orders/c1");
  EXPECT_TRUE(busy.starts_with("HTTP/1.1 409")) << busy;
  EXPECT_TRUE(Has(busy, "Consumer c1 have messages in work")) << busy;
  // Without a stream in the path the list covers the consumers of all the broker's streams; the
  // capital C again finds c1 whatever the case.
  std::string all = Http(port, "GET", "/core/nats/consumers/js?search=C");
  EXPECT_TRUE(Has(all, "\"name\":\"c1\"")) << all;

  // A stream with consumers is kept unless forced; purges by subject.
  std::string children = Http(port, "DELETE", "/core/nats/streams/js/orders");
  EXPECT_TRUE(children.starts_with("HTTP/1.1 409")) << children;
  // Purging one subject removes a1 alone, so the read that follows finds the three orders
  // messages.
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/streams/js/orders?subjectName=audit.eu.login")));
  EXPECT_EQ(Count(Http(port, "GET", "/core/nats/messages/js/orders/all"), "\"payload\""), 3);
  // The force flag is needed because c1 still has undelivered messages; without it the same
  // request was answered 409 above.
  ASSERT_TRUE(Ok(Http(port, "DELETE", "/core/nats/consumers/js/orders/c1?forceDelete=true")));
  EXPECT_FALSE(Has(Http(port, "GET", "/core/nats/consumers/js/orders"), "\"name\":\"c1\""));

  // The broker review and the server's own description.
  std::string review = Http(port, "GET", "/core/nats/brokers/js/review");
  ASSERT_TRUE(Ok(review)) << review;
  // The two streams are orders and other; x was refused and never made.
  EXPECT_TRUE(Has(review, "\"streams\":2") && Has(review, "\"name\":\"js\"")) << review;
  EXPECT_FALSE(Has(review, "\"domain\"")) << review;
  std::string config = Http(port, "GET", "/core/nats/brokers/js/config");
  ASSERT_TRUE(Ok(config)) << config;
  EXPECT_TRUE(Has(config, "\"version\":\"2.9.")) << config;
  EXPECT_TRUE(Has(config, "\"port\":" + std::to_string(nats.port))) << config;
  EXPECT_TRUE(Has(config, "\"authRequired\":false")) << config;

  ASSERT_TRUE(Ok(Http(port, "DELETE", "/core/nats/streams/js/orders?forceDelete=true")));
  std::string unknown = Http(port, "GET", "/core/nats/streams/nobody");
  EXPECT_TRUE(Has(unknown, "BROKER_NOT_FOUND")) << unknown;
  EXPECT_TRUE(app.Stop());
}

// Every process of `peer` stopped (SIGSTOP) until the end of the scope: a
// server that takes connections and never answers.
struct Hung {
  // Takes the process list once and keeps it, so the destructor resumes exactly the processes
  // stopped here. SIGSTOP can't be caught or ignored by the server. All of them are signalled
  // before the first wait.
  explicit Hung(const peers::Peer& peer) : pids(peer.Pids()) {
    for (int p : pids) ::kill(p, SIGSTOP);
    // kill returns before a busy machine has stopped the process: wait
    // until it is ("T" in its stat line), or a request may still be answered.
    for (int p : pids) {
      EXPECT_TRUE(test::WaitFor([p] { return Stopped(p); }, std::chrono::seconds(60), std::chrono::milliseconds(1)))
          << "process " << p << " did not stop";
    }
  }
  // In /proc/<pid>/stat the state letter follows the command name, which stands in parentheses and
  // may itself contain one; hence the search for the last. In "12 (nats-server) T 1" the letter is
  // two characters past that parenthesis. T is stopped by a signal, t by a tracer. A process
  // without a stat line counts as stopped, since it can't answer either.
  static bool Stopped(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;  // gone
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'T' || line[close + 2] == 't');
  }
  // Runs on every way out of the scope, an early return by a failed ASSERT included. The guard
  // must be destroyed before the peer it was made from, or the peer's own shutdown would meet
  // stopped processes.
  ~Hung() {
    for (int p : pids) ::kill(p, SIGCONT);
  }
  std::vector<int> pids;
};

// A hung server's stream list, and the consumer list of all its streams,
// answer its failure, never an empty list as if it had no streams.
TEST(NatsInterface, AHungServersListsAnswerTheFailure) {
  peers::Nats nats = peers::StartNats();
  test::RunningApp app("zevu-nats");
  ASSERT_TRUE(app.Start({.brokers = {Row("js", nats.Url())}}));
  const int port = app.port();
  // The stream and the consumer must exist before the server is stopped: they are what an empty
  // answer would hide, and what the lists must show again afterwards.
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/streams/js", R"({"name":"orders","config":{"subjects":["o.*"]}})")));
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/consumers/js",
                      R"({"streamName":"orders","name":"c1","config":{"ackPolicy":"explicit"}})")));
  {
    // The inner block sets how long the server hangs; it answers again from the closing brace on.
    Hung hung(nats);
    for (const char* path : {"/core/nats/streams/js", "/core/nats/consumers/js"}) {
      std::string r = Http(port, "GET", path);
      EXPECT_FALSE(Ok(r)) << path << ": " << r;
      EXPECT_TRUE(Has(r, "NATS_INTERNAL_ERROR")) << path << ": " << r;
    }
  }
  // The same application must recover once the server runs again, without a restart: a failure
  // seen during the hang must not stick.
  std::string streams = Http(port, "GET", "/core/nats/streams/js");
  EXPECT_TRUE(Ok(streams) && Has(streams, "\"name\":\"orders\"")) << streams;
  std::string consumers = Http(port, "GET", "/core/nats/consumers/js/orders");
  EXPECT_TRUE(Ok(consumers) && Has(consumers, "\"name\":\"c1\"")) << consumers;
  EXPECT_TRUE(app.Stop());
}

// Repeated sends: bounded before anything is sent, then run to their count.
TEST(NatsInterface, RepeatedSendsAreBoundedAndReachTheirCount) {
  peers::Nats nats = peers::StartNats();
  test::RunningApp app("zevu-nats");
  ASSERT_TRUE(app.Start({.brokers = {Row("js", nats.Url())}}));
  const int port = app.port();
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/streams/js", R"({"name":"orders","config":{"subjects":["o.*"]}})")));
  std::string too_many = Send(port, "o.a", "x", R"(,"iteration":100000000)");
  EXPECT_TRUE(too_many.starts_with("HTTP/1.1 400")) << too_many;
  // Zero messages shows that the bound is checked before the first publish, not only before the
  // repeats.
  EXPECT_EQ(Count(Http(port, "GET", "/core/nats/messages/js/orders/all"), "\"payload\""), 0);
  // The count includes the first publish: the request sends one and leaves two to the repeat
  // runner, three in all. The answer can arrive before the runner is done, so the test polls for
  // the total.
  ASSERT_TRUE(Ok(Send(port, "o.a", "r", R"(,"iteration":3,"interval":"PT0S")")));
  EXPECT_TRUE(test::WaitFor(
      [&] { return Count(Http(port, "GET", "/core/nats/messages/js/orders/all"), "\"payload\":\"r\"") == 3; }, 60s));
  EXPECT_TRUE(app.Stop());
}

// A message's parameters: drawn afresh for every publish of a repeat, the
// caller's global parameter taking over the message's own, in the payload
// and the headers; one that cannot be resolved refuses the send.
TEST(NatsInterface, ParametersAreResolvedForEveryPublish) {
  peers::Nats nats = peers::StartNats();
  test::RunningApp app("zevu-nats");
  ASSERT_TRUE(app.Start({.brokers = {Row("js", nats.Url())}}));
  const int port = app.port();
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/streams/js", R"({"name":"orders","config":{"subjects":["o.*"]}})")));
  // The global parameter has to be stored before the send, because its value prod must replace the
  // message's own default dev.
  ASSERT_TRUE(
      Ok(Http(port, "POST", "/core/parameters", R"([{"key":"env","value":{"type":"STRING","value":"prod"}}])")));
  // Covers both placeholder forms, {{name}} and ${name}. The range 7 to 7 makes the random number
  // predictable, the UUID differs for each publish, and {{other}} has no parameter, so it must
  // stay as written.
  std::string sent = Send(port, "o.p", "n={{n}} env=${env} id={{id}} keep={{other}}",
                          R"(,"headers":{"h":"{{n}}"},"iteration":3,"interval":"PT0S","params":[)"
                          R"({"key":"n","value":{"type":"RANDOM_LONG","from":7,"to":7}},)"
                          R"({"key":"env","value":{"type":"DEFAULT","value":"dev"}},)"
                          R"({"key":"id","value":{"type":"RANDOM_UUID"}}])");
  ASSERT_TRUE(Ok(sent)) << sent;
  std::string read;
  // The lambda stores its last answer in read, which the checks below go on to examine; it has to
  // hold all three messages by then.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        read = Http(port, "GET", "/core/nats/messages/js/orders/all");
        return Count(read, "\"payload\"") == 3;
      },
      60s))
      << read;
  std::set<std::string> ids;
  std::smatch m;
  const std::regex form(R"re("payload":"n=7 env=prod id=([0-9a-f-]{36}) keep=\{\{other\}\}")re");
  // The set drops duplicates, so a size of 3 proves two things at once: all three payloads have
  // the expected form, and no two share a UUID.
  for (std::string rest = read; std::regex_search(rest, m, form); rest = m.suffix()) ids.insert(m[1].str());
  EXPECT_EQ(ids.size(), 3u) << "each publish draws its own values: " << read;
  EXPECT_EQ(Count(read, "\"h\":\"7\""), 3) << read;

  // The expression (x has an unclosed group, so no value can be drawn from it. The count of three
  // afterwards shows that nothing was published.
  std::string bad =
      Send(port, "o.p", "{{bad}}", R"(,"params":[{"key":"bad","value":{"type":"RANDOM_REGEXP","value":"(x"}}])");
  EXPECT_TRUE(bad.starts_with("HTTP/1.1 400")) << bad;
  EXPECT_TRUE(Has(bad, "\"code\":\"VALIDATION_ERROR\"")) << bad;
  // The quotes around the name are escaped inside the JSON answer, so the raw string has to
  // contain the backslashes.
  EXPECT_TRUE(Has(bad, R"(parameter \"bad\": RANDOM_REGEXP: invalid regular expression)")) << bad;
  EXPECT_EQ(Count(Http(port, "GET", "/core/nats/messages/js/orders/all"), "\"payload\""), 3);
  EXPECT_TRUE(app.Stop());
}

// A request's wait for its reply ends as soon as its context does (the
// backend shutting down, the client gone), not at its time-out; the
// caller's deadline still reads as the request's own time-out.
TEST(NatsClient, ARequestsWaitEndsWithItsContext) {
  peers::Nats nats = peers::StartNats();
  auto client = ConnectNats(Context::Background().WithTimeout(10s), {.url = nats.Url()});
  ASSERT_TRUE(client) << client.error().message();
  // The subscription must exist before the requests: with nobody on the subject, a NATS server can
  // report at once that there are no responders, and there would be no wait to interrupt.
  auto silent = (*client)->Subscribe("silent", 10);  // takes every request, answers none
  ASSERT_TRUE(silent) << silent.error().message();

  Context ctx = Context::Background().WithCancel();
  // Request blocks the test's own thread, so the cancel has to come from another one. It uses ctx
  // by reference, which stays valid because the thread is joined below.
  std::thread cancel([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto cut = (*client)->Request(ctx, Msg{.subject = "silent", .data = "x"}, 300s);
  // Joined before the first ASSERT: one that returned from the test with the thread still joinable
  // would terminate the whole process.
  cancel.join();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(kErrCanceled)) << cut.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s) << "far below the request's 300 s";

  // Here the context's 300 ms run out long before the 300 s given to the request. Unlike the
  // cancel above, this must read as a timeout.
  auto late = (*client)->Request(Context::Background().WithTimeout(300ms), Msg{.subject = "silent"}, 300s);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().message().find("timeout"), std::string::npos) << late.error().message();
  // The first message in the queue is the cancelled request, the one with data x; the second
  // request carried none. A reply subject marks it as a request and not a plain publish.
  auto m = (*silent)->Next(Context::Background(), 5s);
  ASSERT_TRUE(m && *m) << "the requests reached the subscriber";
  EXPECT_EQ((*m)->data, "x");
  EXPECT_FALSE((*m)->reply.empty());
}

// The JetStream requests as the server receives them, fields the 2.9
// server does not know included.
TEST(NatsInterface, RequestsCarryTheFieldsTheServerIgnores) {
  peers::Nats nats = peers::StartNats();
  auto spy = ConnectNats(Context::Background().WithTimeout(60s), {.url = nats.Url()});
  ASSERT_TRUE(spy) << spy.error().message();
  // Must be in place before the application sends its first request: core NATS keeps nothing for
  // subscribers that come later.
  auto seen = (*spy)->Subscribe("$JS.API.>", 1000);
  ASSERT_TRUE(seen) << seen.error().message();
  test::RunningApp app("zevu-nats");
  ASSERT_TRUE(app.Start({.brokers = {Row("js", nats.Url())}}));
  const int port = app.port();
  std::string made = Http(port, "POST", "/core/nats/streams/js",
                          R"({"name":"t","config":{"subjects":["t.>"],"compression":"s2",)"
                          R"("subjectTransform":{"source":"t.>","destination":"u.>"},)"
                          R"("consumerLimits":{"inactiveThreshold":"PT1M","maxAckPending":5}}})");
  ASSERT_TRUE(Ok(made)) << made;
  ASSERT_TRUE(Ok(Http(port, "POST", "/core/nats/consumers/js",
                      R"({"streamName":"t","name":"c","config":{"ackPolicy":"all","memStorage":true}})")));
  std::string create, consumer;
  // An empty string means not seen yet. Each wait lasts at most 500 ms and may bring no message,
  // which is no error; the loop ends when both requests are found or after 60 s, and the checks
  // below then report the missing one.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       (create.empty() || consumer.empty()) && std::chrono::steady_clock::now() < until;) {
    auto m = (*seen)->Next(Context::Background(), 500ms);
    ASSERT_TRUE(m) << m.error().message();
    if (!*m) continue;
    // The spy sees every JetStream API request, so the two of interest are picked by their exact
    // subjects, which carry the stream and consumer names.
    if ((*m)->subject == "$JS.API.STREAM.CREATE.t") create = (*m)->data;
    if ((*m)->subject == "$JS.API.CONSUMER.DURABLE.CREATE.t.c") consumer = (*m)->data;
  }
  EXPECT_TRUE(Has(create, "\"compression\":\"s2\"")) << create;
  // Compared as exact text, so the order of the keys matters: dest comes before src. The
  // interface's source and destination have these shorter names on the wire.
  EXPECT_TRUE(Has(create, "\"subject_transform\":{\"dest\":\"u.>\",\"src\":\"t.>\"}")) << create;
  // Durations go to the server in nanoseconds: PT1M is 60 s, or 60 x 1,000,000,000 = 60000000000.
  EXPECT_TRUE(Has(create, "\"consumer_limits\":{\"inactive_threshold\":60000000000,\"max_ack_pending\":5}")) << create;
  EXPECT_TRUE(Has(consumer, "\"ack_policy\":\"all\"") && Has(consumer, "\"mem_storage\":true")) << consumer;
  EXPECT_TRUE(Has(consumer, "\"durable_name\":\"c\"")) << consumer;
  EXPECT_TRUE(app.Stop());
}

// The family built by hand around a service, for the parts the interface
// does not reach: the scenario engine's listen, TLS, and credentials.
struct Family {
  // Members are initialised in the order of their declaration, not of this list: service before
  // streams, streams before consumers, and the adapter after all three. Keep the declarations in
  // that order. The messages get no parameter resolver, so placeholders would be sent as written.
  explicit Family(ClientFactory factory = ConnectNats)
      : service(std::make_shared<Service>(NewNatsBrokerStorage(), std::move(factory), log::Logger())),
        runner(std::make_shared<repeat::Runner>(repeat::Notifier{}, log::Logger())),
        streams(std::make_shared<Streams>(service, nullptr)),
        consumers(std::make_shared<Consumers>(service, streams)),
        messages(Messages::Deps{.service = service, .tasks = runner}),
        adapter(service, streams, consumers, log::Logger()) {
    // Started in the body, when all members the thread uses exist. The wait makes sure that the
    // runner is running before a test hands it a listen.
    thread = std::thread([this] { runner->Run(root); });
    EXPECT_TRUE(test::WaitFor([&] { return runner->Running(); }, 60s));
  }
  ~Family() {
    // The cancel has to come first: Run ends with root, so a join without it would not return.
    // After the join no task thread of this runner loop is left to use the members destroyed next.
    root.Cancel();
    thread.join();
  }
  // The adapter gets a list of this one row. Calling it again with a changed row is how the
  // credentials test brings in a new password.
  void Use(const store::model::Broker& row) { adapter.UpdateBrokers(Context::Background(), {row}); }

  Context root = Context::Background().WithCancel();
  std::shared_ptr<Service> service;
  std::shared_ptr<repeat::Runner> runner;
  std::shared_ptr<Streams> streams;
  std::shared_ptr<Consumers> consumers;
  Messages messages;
  Adapter adapter;
  std::thread thread;
};

api::NatsSendMessage Payload(std::string p) { return {.payload = std::move(p), .type = "NATS"}; }

// Follows one listen through its whole life: new messages only, acknowledgement, the loss of the
// server, and a new server in its place.
TEST(NatsListen, ReceivesPublishedMessagesUntilItsServerGoes) {
  peers::Nats nats = peers::StartNats();
  // Kept because a second server has to start on this same port after the first one has stopped.
  const int port = nats.port;
  Family f;
  f.Use(Row("js", nats.Url()));
  const auto ctx = Context::Background().WithTimeout(30s);
  ASSERT_TRUE(f.streams->Create(
      ctx, "js",
      api::NatsStreamCreateDto{.name = "live",
                               .config = api::NatsStreamConfigDto{.subjects = std::vector<std::string>{"l.*"}}}));
  // Stored before the listen begins, so it must not be delivered; otherwise the first Next below
  // would return it instead of one.
  ASSERT_TRUE(f.messages.Send(ctx, "js", "live", "l.a", std::nullopt, Payload("before")));
  auto sub = f.messages.Listen(ctx, "js", "live");
  ASSERT_TRUE(sub) << sub.error().message();
  for (const char* p : {"one", "two"}) {
    api::NatsSendMessage m = Payload(p);
    // The header repeats the payload, so the receiving side can tell that body and headers belong
    // to the same message.
    m.headers = std::map<std::string, std::string>{{"h", p}};
    ASSERT_TRUE(f.messages.Send(ctx, "js", "live", "l.b", std::nullopt, m));
  }
  for (const char* want : {"one", "two"}) {
    auto m = (*sub)->Next(Context::Background().WithTimeout(60s));
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_TRUE(*m);
    EXPECT_EQ((*m)->Body, want) << "only messages stored after the listen began";
    EXPECT_EQ((*m)->Headers.at("h"), want);
  }
  // Acknowledged once handed on: the listen's consumer has nothing pending.
  ASSERT_TRUE(test::WaitFor(
      [&] {
        auto c = f.consumers->GetAllForStream(ctx, "js", "live", {});
        // Called after each look, so that the next poll asks the server again and does not meet a
        // list kept from before the acknowledgements.
        f.consumers->InvalidateBroker("js");
        return c && c->items->size() == 1 && c->items->front().numAckPending == 0 &&
               c->items->front().name->starts_with("zevu-listen-");
      },
      60s));

  // The server goes away: the subscriber is told.
  nats.Stop();
  auto gone = (*sub)->Next(Context::Background().WithTimeout(60s));
  ASSERT_FALSE(gone) << "a listen whose server went away fails";
  EXPECT_NE(gone.error().message().find("nats listen"), std::string::npos) << gone.error().message();
  EXPECT_FALSE(f.streams->Names(ctx, "js")) << "a lost connection is not used again";
  // Built from the saved port, as the first server is gone. VerifyBroker writes its outcome into
  // the row it is given.
  store::model::Broker row = Row("js", "nats://127.0.0.1:" + std::to_string(port));
  f.adapter.VerifyBroker(ctx, row, false);
  EXPECT_FALSE(row.Verified);

  // A new server on the same port is found by the next verification, and
  // the next use connects to it.
  peers::Nats again = peers::StartNats({.port = port});
  // A fresh row, so that Verified and LastError can only come from this verification and not from
  // the failed one before.
  row = Row("js", "nats://127.0.0.1:" + std::to_string(port));
  f.adapter.VerifyBroker(ctx, row, false);
  EXPECT_TRUE(row.Verified) << row.LastError.value_or("");
  auto names = f.streams->Names(ctx, "js");
  ASSERT_TRUE(names) << names.error().message();
  EXPECT_TRUE(names->empty()) << "the new server has a store of its own";
  // Closing must succeed even for a listen that has already failed, though the server now on this
  // port never had its consumer.
  EXPECT_TRUE((*sub)->Close());
}

// Two families use the same server and URL and differ only in the CA file, so trust alone decides
// between the success of the first and the failure of the second.
TEST(NatsTls, TheServerIsVerifiedAgainstTheTrustedCa) {
  peers::Nats nats = peers::StartNats({.tls = true});
  // The factory is how the test gets its own CA into the service's connections. The options arrive
  // as a copy, so setting the file changes nothing for the caller, and the path is captured by
  // value.
  Family trusting([ca = nats.tls.ca_file](const Context& ctx, ClientOptions o) {
    o.ca_file = ca;
    return ConnectNats(ctx, o);
  });
  const auto ctx = Context::Background().WithTimeout(30s);
  store::model::Broker row = Row("tls", nats.Url());
  trusting.adapter.VerifyBroker(ctx, row, false);
  ASSERT_TRUE(row.Verified) << row.LastError.value_or("");
  trusting.Use(row);
  ASSERT_TRUE(trusting.streams->Create(
      ctx, "tls",
      api::NatsStreamCreateDto{.name = "s",
                               .config = api::NatsStreamConfigDto{.subjects = std::vector<std::string>{"s.*"}}}));
  ASSERT_TRUE(trusting.messages.Send(ctx, "tls", "s", "s.x", std::nullopt, Payload("over tls")));
  // An empty query sets no filter, and the default limit of 10000 is far above the single message
  // stored.
  auto read = trusting.messages.GetAll(ctx, "tls", "s", {});
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().payload, "over tls");

  // A client that does not trust the test CA is refused; no plain fallback.
  Family untrusting;
  store::model::Broker plain = Row("tls", nats.Url());
  untrusting.adapter.VerifyBroker(ctx, plain, false);
  EXPECT_FALSE(plain.Verified);
  EXPECT_NE(plain.LastError.value_or("").find("failed to connect to nats broker"), std::string::npos)
      << plain.LastError.value_or("");
}

TEST(NatsCredentials, AChangedPasswordTakesEffect) {
  peers::Nats nats = peers::StartNats({.user = "zevu", .password = "right"});
  Family f;
  const auto ctx = Context::Background().WithTimeout(30s);
  store::model::Broker row = Row("auth", nats.Url());
  row.Properties.Set("nats.username", "zevu");
  row.Properties.Set("nats.password", "right");
  f.Use(row);
  // Names has to come before the look at the cached brokers: it is the use that makes the
  // connection.
  ASSERT_TRUE(f.streams->Names(ctx, "auth")) << "connects with the right password";
  ASSERT_EQ(f.service->CachedBrokers(), std::vector<std::string>{"auth"});
  row.Properties.Set("nats.password", "wrong");
  // Only the password differs from the row used before; that alone must close the cached
  // connection, or the old login would go on working.
  f.Use(row);
  EXPECT_TRUE(f.service->CachedBrokers().empty()) << "the connection made with the old password is closed";
  auto refused = f.streams->Names(ctx, "auth");
  EXPECT_FALSE(refused) << "the new password is the one used";
  // Going back to the right password shows that the refused attempt leaves nothing behind that
  // blocks the broker.
  row.Properties.Set("nats.password", "right");
  f.Use(row);
  EXPECT_TRUE(f.streams->Names(ctx, "auth"));
  // A password without a user name is not sent.
  store::model::Broker nameless = Row("nameless", nats.Url());
  nameless.Properties.Set("nats.password", "right");
  f.adapter.VerifyBroker(ctx, nameless, false);
  EXPECT_FALSE(nameless.Verified);
}

}  // namespace
}  // namespace zevu::nats
