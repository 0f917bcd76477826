// Live gRPC sessions against the test server of our own (test_server.h):
// server streaming and bidirectional sessions, the sending side and its
// closing, refusals, error statuses, metadata, Close, a full event queue,
// and a server that stops reading.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "libs/common/json/codec.h"
#include "libs/common/json/types.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/proto.h"
#include "libs/requests/grpc/session.h"
#include "libs/requests/grpc/test_server.h"
#include "libs/requests/live/event_queue.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"
#include "tests/support/wait.h"

namespace zevu::grpc_run::session_peers_test {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;
using Events = live::EventQueue<api::GrpcStreamEventDto>;

// The path is joined at compile time from the ZEVU_GRPC_TESTDATA literal and the file name. A file
// that cannot be opened leaves the stringstream empty, so the one check catches a missing file and
// an empty one alike.
std::string SessionEchoProto() {
  std::ifstream in(ZEVU_GRPC_TESTDATA "/echo.proto");
  std::stringstream s;
  s << in.rdbuf();
  if (s.str().empty()) throw std::runtime_error("testdata/echo.proto is missing");
  return s.str();
}

// "TYPE DIRECTION payload".
std::string Line(const api::GrpcStreamEventDto& e) {
  // Type and direction are dereferenced unchecked, so an event must carry both. The space before
  // the payload is added together with it, which is why an event without a payload reads "COMPLETE
  // INBOUND" with nothing after it.
  return e.type->str() + " " + e.direction->str() + (e.payload ? " " + *e.payload : "");
}
std::vector<std::string> Lines(const std::vector<api::GrpcStreamEventDto>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(Line(e));
  return out;
}

// The next `n` events (each within a minute).
std::vector<api::GrpcStreamEventDto> Take(Events& q, size_t n) {
  std::vector<api::GrpcStreamEventDto> out;
  while (out.size() < n) {
    // The timeout is made anew for each event, so Take(q, 3) may last up to three minutes in all.
    auto e = q.Next(Context::Background().WithTimeout(60s));
    if (!e) {
      // ADD_FAILURE marks the test as failed without stopping it, so the result can hold fewer
      // than `n` events.
      ADD_FAILURE() << "only " << out.size() << " of " << n << " events came";
      break;
    }
    out.push_back(std::move(*e));
  }
  return out;
}

// Everything up to the session's end (which must come within `limit`).
std::vector<api::GrpcStreamEventDto> Rest(Events& q, const Context& done, Context::Clock::duration limit = 60s) {
  // Two things can end the loop below: the limit runs out, or the session's end cancels `until`
  // through the callback. Events queued before that end must still come out of Next, because the
  // callers look for COMPLETE among them.
  Context until = Context::Background().WithTimeout(limit);
  auto reg = done.OnDone([until] { until.Cancel(); });
  std::vector<api::GrpcStreamEventDto> out;
  while (auto e = q.Next(until)) out.push_back(std::move(*e));
  // The loop stops in the same way for a finished session and for a timeout; `done` tells the two
  // apart.
  EXPECT_TRUE(done.Done()) << "the session did not end in time";
  return out;
}

// Gives each test its own server, in-memory database and session service. The sink passed to
// Connect refers to a queue that is local to the test and dies before the fixture's members do, so
// a test has to see its session end, as Rest does, before the queue goes away.
class GrpcSessions : public ::testing::Test {
 protected:
  GrpcSessions() : db_(*store::DB::Open("sqlite", ":memory:")) {
    // ASSERT macros return from the function and so cannot be used in a constructor; a failed step
    // throws instead, and GoogleTest reports that as a failure of the test.
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
    protos_ = std::make_shared<ProtoSourceService>(store::repository::GrpcProtoRepository(db_));
    grpc_ = std::make_shared<GrpcService>(nullptr, protos_, nullptr, log::Logger());
    // A minute is long enough that a slow machine does not run into the write limit in the
    // ordinary tests. The stalled-server test builds a service of its own with a shorter one.
    sessions_ = std::make_unique<ConnectionService>(grpc_, log::Logger(), SessionOptions{.write_timeout = 60s});
    auto created = protos_->Create(ctx_, SessionEchoProto(), std::nullopt);
    if (!created) throw std::runtime_error(created.error().message());
    // Request writes this id into its JSON, so the proto has to be stored before the first request
    // is built.
    proto_ = *created->id;
  }

  // A request to `method` of zevu.test.Echo; `messages` is the JSON list,
  // `extra` more members.
  api::GrpcRequestDto Request(std::string_view method, std::string_view type, std::string_view messages,
                              std::string_view extra = "") {
    // The arguments are spliced in unescaped, so `messages` must be a complete JSON array and
    // `extra` bare members without a leading comma. Request("Chat", "BIDI_STREAMING", "[]") ends
    // in "name":"Chat","type":"BIDI_STREAMING"},"messages":[]}.
    std::string text = R"({"url":")" + server_.target() + R"(","proto":)" + std::to_string(proto_) +
                       R"(,"method":{"serviceName":"zevu.test.Echo","name":")" + std::string(method) +
                       R"(","type":")" + std::string(type) + R"("},"messages":)" + std::string(messages);
    if (!extra.empty()) text += "," + std::string(extra);
    text += "}";
    api::GrpcRequestDto out;
    if (auto st = json::Decode(text, out); !st) throw std::runtime_error("bad test JSON: " + st.error().message());
    return out;
  }

  Result<Context> Open(const std::string& id, const api::GrpcRequestDto& request, Events& q) {
    // The sink hands back TryPush's answer, so a full queue shows up as false rather than blocking
    // the session.
    return sessions_->Connect(ctx_, id, request, [&q](api::GrpcStreamEventDto e) { return q.TryPush(std::move(e)); });
  }

  // The inner braces are default ServerOptions: plaintext and no reflection, so the server itself
  // offers no schema and the requests name the stored proto. Being declared first, the server is
  // destroyed last, after the sessions that talk to it.
  TestServer server_{{}};
  store::DB db_;
  std::shared_ptr<ProtoSourceService> protos_;
  std::shared_ptr<GrpcService> grpc_;
  std::unique_ptr<ConnectionService> sessions_;
  int64_t proto_ = 0;
  Context ctx_ = Context::Background();
};

// Split of "hold" with count 2 writes two notes and then waits for cancellation. The session
// therefore stays open after exactly three events, and the checks up to Close do not race against
// its end.
TEST_F(GrpcSessions, ServerStreamingSessionSendsItsOneMessageAndClosesTheSendingSide) {
  Events q(64);
  const auto before = std::chrono::system_clock::now();
  auto done = Open("s1", Request("Split", "SERVER_STREAMING", R"([{"payload":"{\"text\":\"hold\",\"count\":2}"}])"), q);
  ASSERT_TRUE(done) << done.error().message();
  auto first = Take(q, 3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(Lines(first), (std::vector<std::string>{R"(MESSAGE OUTBOUND {"text":"hold","count":2})",
                                                    R"(MESSAGE INBOUND {"text":"hold-0","count":0})",
                                                    R"(MESSAGE INBOUND {"text":"hold-1","count":1})"}));
  // One numbering, starting at 1, runs through both directions, so the outbound message is 1 and
  // the two notes are 2 and 3.
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].sequence, static_cast<int64_t>(i + 1));
    EXPECT_EQ(first[i].timestamp->offset, 0);
    EXPECT_GE(first[i].timestamp->ToSys(), before);
  }
  // The binary encoding of {"text":"hold","count":2}.
  EXPECT_EQ(first[0].raw, json::Base64Encode(std::string("\x0a\x04hold\x10\x02", 8)));
  ASSERT_TRUE(first[1].raw);
  // A count of 0 is the default and is left out of the binary form, so the bytes stop after the
  // text, although the JSON payload above shows "count":0.
  EXPECT_EQ(*json::Base64Decode(*first[1].raw), std::string("\x0a\x06hold-0", 8));

  // The sending side closed itself; closing it again is no error.
  EXPECT_EQ(sessions_->SendMessage("s1", R"({"text":"more"})").error().message(), "request stream is closed");
  EXPECT_TRUE(sessions_->CloseSend("s1"));
  // Closing the sending side does not end the session: the server still holds the stream, so the
  // entry stays until Close.
  EXPECT_EQ(sessions_->size(), 1u);

  sessions_->Close("s1");
  auto rest = Rest(q, *done);
  ASSERT_FALSE(rest.empty());
  // What the cancellation reports before COMPLETE is left open here; the test fixes the last event
  // and the unbroken numbering.
  EXPECT_EQ(Line(rest.back()), "COMPLETE INBOUND");
  EXPECT_EQ(rest.back().payload, std::nullopt);
  EXPECT_EQ(rest.back().raw, std::nullopt);
  // Three events were taken above, so the first of the rest must be number 4.
  int64_t seq = 3;
  for (const auto& e : rest) EXPECT_EQ(e.sequence, ++seq) << Line(e);
  EXPECT_EQ(sessions_->size(), 0u);
  EXPECT_EQ(sessions_->SendMessage("s1", "{}").error().message(), "connection not found: s1");
  EXPECT_EQ(sessions_->CloseSend("s1").error().message(), "connection not found: s1");
  sessions_->Close("s1");  // nothing left to close
}

TEST_F(GrpcSessions, BidirectionalSessionSendsReceivesAndEndsWithMetadataTrailersComplete) {
  Events q(64);
  // The list is out of order on purpose: "second" has sequence 2 and comes first, "off" is
  // disabled, "first" has sequence 1. Sorted and filtered, that leaves first, then second. With
  // default values switched off, the payloads lack the "count":0 seen in other tests.
  auto done = Open("b1",
                   Request("Chat", "BIDI_STREAMING",
                           R"([{"payload":"{\"text\":\"second\"}","sequence":2},{"payload":"{\"text\":\"off\"}","enabled":false},
                               {"payload":"{\"text\":\"first\"}","sequence":1}])",
                           R"("metadata":[{"key":"X-Trace","value":"t1"}],
                              "settings":{"includeDefaultValuesInResponse":false})"),
                   q);
  ASSERT_TRUE(done) << done.error().message();
  auto opening = Take(q, 4);
  std::vector<std::string> lines = Lines(opening);
  // The initial messages go first, in their order; the echoes follow.
  EXPECT_EQ(lines[0], R"(MESSAGE OUTBOUND {"text":"first"})");
  EXPECT_EQ(lines[1], R"(MESSAGE OUTBOUND {"text":"second"})");
  EXPECT_EQ(lines[2], R"(MESSAGE INBOUND {"text":"first"})");
  EXPECT_EQ(lines[3], R"(MESSAGE INBOUND {"text":"second"})");

  ASSERT_TRUE(sessions_->SendMessage("b1", R"({"text":"third","count":3})"));
  EXPECT_EQ(Lines(Take(q, 2)), (std::vector<std::string>{R"(MESSAGE OUTBOUND {"text":"third","count":3})",
                                                         R"(MESSAGE INBOUND {"text":"third","count":3})"}));
  // Both refused payloads fail before anything is sent. They leave no event and use up no number,
  // which the count further down depends on.
  EXPECT_EQ(sessions_->SendMessage("b1", "  ").error().message(), "message payload is required");
  auto bad = sessions_->SendMessage("b1", "{not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("invalid message payload: ")) << bad.error().message();

  // The server ends its side once ours is closed.
  auto closed = sessions_->CloseSend("b1");
  ASSERT_TRUE(closed) << closed.error().message();
  // Closing again is harmless: while the session lasts it changes nothing;
  // once the server has ended it (which may already be the case) it is gone.
  if (auto again = sessions_->CloseSend("b1"); !again) {
    EXPECT_EQ(again.error().message(), "connection not found: b1");
  }
  auto rest = Rest(q, *done);
  // METADATA appears because the request carried X-Trace, which the server echoes as a header. The
  // Join test sends no metadata and expects no such event.
  EXPECT_EQ(Lines(rest), (std::vector<std::string>{"METADATA INBOUND", "TRAILERS INBOUND", "COMPLETE INBOUND"}));
  // Four opening events and two for "third" make six; the refused sends added none, so the next
  // number is 7.
  int64_t seq = 6;
  for (const auto& e : rest) EXPECT_EQ(e.sequence, ++seq);
  EXPECT_EQ(sessions_->SendMessage("b1", "{}").error().message(), "connection not found: b1");
}

TEST_F(GrpcSessions, ClientStreamingSessionAnswersOnceTheSendingSideCloses) {
  Events q(64);
  auto done = Open("j1", Request("Join", "CLIENT_STREAMING", R"([{"payload":"{\"text\":\"a\"}"}])"), q);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(sessions_->SendMessage("j1", R"({"text":"b"})"));
  EXPECT_EQ(Take(q, 2).size(), 2u);
  // Both notes have gone out, but Join answers only when its reading ends, so the session must
  // still be waiting here.
  EXPECT_FALSE(done->Done());
  ASSERT_TRUE(sessions_->CloseSend("j1"));
  // A send after the close is refused; once the server has answered (which
  // may already be the case) the session is gone.
  auto late = sessions_->SendMessage("j1", R"({"text":"c"})");
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message() == "request stream is closed" ||
              late.error().message() == "connection not found: j1")
      << late.error().message();
  // Join puts "+" between the notes and counts them: "a" and "b" give "a+b" with count 2, in one
  // single answer.
  EXPECT_EQ(Lines(Rest(q, *done)), (std::vector<std::string>{R"(MESSAGE INBOUND {"text":"a+b","count":2})",
                                                            "TRAILERS INBOUND", "COMPLETE INBOUND"}));
}

TEST_F(GrpcSessions, ConnectRefusesWhatCannotStreamAndLeavesNothingOpen) {
  struct Case {
    std::string name;
    api::GrpcRequestDto request;
    std::string error;  // the whole text, or its start when it ends in "…"
  };
  api::GrpcRequestDto no_url = Request("Chat", "BIDI_STREAMING", "[]");
  no_url.url = "";
  api::GrpcRequestDto unreachable = Request("Chat", "BIDI_STREAMING", R"([{"payload":"{}"}])");
  // Nothing is expected to listen on this port. The error text comes from the connection attempt
  // and varies, so its case gives "…" alone, which checks just that some text is there.
  unreachable.url = "127.0.0.1:1";
  const std::vector<Case> cases = {
      {"unary", Request("Unary", "UNARY", R"([{"payload":"{}"}])"),
       "method.type must be a streaming type (SERVER_STREAMING, CLIENT_STREAMING or BIDI_STREAMING)"},
      {"no url", no_url, "url is required"},
      {"blank message", Request("Chat", "BIDI_STREAMING", R"([{"payload":" "}])"), "enabled message payload is required"},
      {"bad message", Request("Chat", "BIDI_STREAMING", R"([{"payload":"[1"}])"), "invalid message payload: …"},
      {"unknown method", Request("Gone", "BIDI_STREAMING", "[]"), "grpc request send error: method Gone not found in service zevu.test.Echo"},
      {"unreachable", unreachable, "…"},
  };
  // The cases share the id "r", so an entry left behind by one refusal would show in the size
  // check and in the answer to SendMessage.
  for (const auto& c : cases) {
    Events q(64);
    auto done = Open("r", c.request, q);
    ASSERT_FALSE(done) << c.name;
    const std::string text = done.error().message();
    if (c.error.ends_with("…")) {
      // "…" takes three bytes in UTF-8, hence the size of a string rather than 1. For "invalid
      // message payload: …" the 25 bytes before it are compared.
      EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - std::string("…").size()))) << c.name << ": " << text;
      EXPECT_FALSE(text.empty()) << c.name;
    } else {
      EXPECT_EQ(text, c.error) << c.name;
    }
    EXPECT_EQ(sessions_->size(), 0u) << c.name;
    EXPECT_EQ(sessions_->SendMessage("r", "{}").error().message(), "connection not found: r") << c.name;
  }
}

TEST_F(GrpcSessions, ErrorStatusGivesItsMessageThenComplete) {
  Events q(64);
  auto done = Open("nf", Request("Split", "SERVER_STREAMING", R"([{"payload":"{\"text\":\"missing\"}"}])"), q);
  ASSERT_TRUE(done) << done.error().message();
  auto all = Rest(q, *done);
  auto lines = Lines(all);
  // Three is the least: the outbound message, the error and COMPLETE. Events between the last two
  // are allowed and not checked.
  ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
  // The request gave only the text. The "count":0 shows that the event's payload is written from
  // the parsed message and not copied from the input.
  EXPECT_EQ(lines.front(), R"(MESSAGE OUTBOUND {"text":"missing","count":0})");
  EXPECT_EQ(lines[1], "ERROR INBOUND no note called missing");
  EXPECT_EQ(all[1].raw, std::nullopt);
  EXPECT_EQ(lines.back(), "COMPLETE INBOUND");
}

TEST_F(GrpcSessions, CloseEndsAnOpenBidirectionalSession) {
  Events q(64);
  auto done = Open("c1", Request("Chat", "BIDI_STREAMING", "[]"), q);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(sessions_->SendMessage("c1", R"({"text":"x"})"));
  EXPECT_EQ(Take(q, 2).size(), 2u);
  EXPECT_FALSE(done->Done());
  sessions_->Close("c1");
  auto rest = Rest(q, *done);
  auto lines = Lines(rest);
  ASSERT_FALSE(lines.empty());
  // The cancellation's own status message.
  EXPECT_TRUE(lines.front().starts_with("ERROR INBOUND ")) << lines.front();
  // The text after the prefix is not fixed, but it must not be empty.
  EXPECT_GT(lines.front().size(), std::string("ERROR INBOUND ").size());
  EXPECT_EQ(lines.back(), "COMPLETE INBOUND");
  EXPECT_EQ(sessions_->size(), 0u);
}

TEST_F(GrpcSessions, CallersContextEndsTheSession) {
  Events q(64);
  Context caller = Context::Background().WithCancel();
  // Connect is called directly because Open passes the fixture's own context, which is never
  // cancelled.
  auto done = sessions_->Connect(caller, "ctx", Request("Chat", "BIDI_STREAMING", "[]"),
                                 [&q](api::GrpcStreamEventDto e) { return q.TryPush(std::move(e)); });
  ASSERT_TRUE(done) << done.error().message();
  caller.Cancel();
  auto rest = Rest(q, *done);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(Line(rest.back()), "COMPLETE INBOUND");
  EXPECT_EQ(sessions_->size(), 0u);
}

TEST_F(GrpcSessions, FullQueueDropsEventsAndTheirNumbersShowTheGap) {
  // Two slots are just enough for "a" and its echo, so the next event finds the queue full.
  Events q(2);
  auto done = Open("full", Request("Chat", "BIDI_STREAMING", R"([{"payload":"{\"text\":\"a\"}"}])"), q);
  ASSERT_TRUE(done) << done.error().message();
  // 1: OUTBOUND a; 2: its echo. The queue is full then.
  ASSERT_TRUE(zevu::test::WaitFor([&] { return q.size() == 2; }, 60s));
  // 3: OUTBOUND b, lost; its echo is lost too while nobody reads.
  ASSERT_TRUE(sessions_->SendMessage("full", R"({"text":"b"})"));
  // Reading frees both slots, and the echo of "b" may arrive only now. The next event kept can
  // thus be that echo or one belonging to "c", so the check below asks for a number above 3 and
  // not for an exact one.
  auto kept = Take(q, 2);
  EXPECT_EQ(kept[0].sequence, 1);
  EXPECT_EQ(kept[1].sequence, 2);
  ASSERT_TRUE(sessions_->SendMessage("full", R"({"text":"c"})"));
  auto next = Take(q, 1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_GT(next[0].sequence, 3) << Line(next[0]);
  sessions_->Close("full");
  auto rest = Rest(q, *done);
  int64_t last = next[0].sequence.value_or(0);
  for (const auto& e : rest) {
    // Numbers may jump, since this small queue can drop more events, but they must rise. An event
    // without a number fails too, as an empty optional is not greater than any value.
    EXPECT_GT(e.sequence, last);
    last = e.sequence.value_or(0);
  }
}

// A server that stops reading: a send it does not take fails within the
// write limit and ends the session, and meanwhile another session of the
// same service goes on.
TEST_F(GrpcSessions, StalledServerFailsTheSendInTimeAndDoesNotHoldOtherSessions) {
  // The write limit outlasts the other session's answer, on a busy machine too.
  auto sessions = std::make_unique<ConnectionService>(grpc_, log::Logger(), SessionOptions{.write_timeout = 15s});
  auto sink = [](Events& q) { return [&q](api::GrpcStreamEventDto e) { return q.TryPush(std::move(e)); }; };
  Events stalled_q(64), other_q(64);
  // The large notes sent are left out.
  auto inbound = [&stalled_q](api::GrpcStreamEventDto e) {
    // Returning true reports the event as taken although it is not queued. Hundreds of large
    // outbound events would otherwise fill the 64 slots and crowd out the error and COMPLETE
    // checked at the end.
    return e.direction->str() == "OUTBOUND" || stalled_q.TryPush(std::move(e));
  };
  auto stalled = sessions->Connect(ctx_, "stalled", Request("Chat", "BIDI_STREAMING", R"([{"payload":"{\"text\":\"stall\"}"}])"),
                                   inbound);
  ASSERT_TRUE(stalled) << stalled.error().message();
  auto other = sessions->Connect(ctx_, "other", Request("Chat", "BIDI_STREAMING", "[]"), sink(other_q));
  ASSERT_TRUE(other) << other.error().message();

  // Large notes until one is not taken.
  const std::string big = R"({"text":")" + std::string(1 << 20, 'x') + R"("})";
  std::atomic<int> sent{0};
  std::atomic<bool> finished{false};
  // The sender thread writes this, and the test reads it only after join, so it needs no lock. The
  // two atomics above are read while the thread is still running.
  Status failure;
  std::thread sender([&] {
    // The cap of 512 notes of 1 MiB each ends the loop even if the server never stops taking them.
    for (int i = 0; i < 512; ++i) {
      Status st = sessions->SendMessage("stalled", big);
      if (!st) {
        failure = st;
        break;
      }
      sent++;
    }
    finished = true;
  });
  // Blocked: no send has passed for a second (a busy machine's sends may
  // each take longer than a tick of the watch).
  int seen = -1;
  auto still_since = std::chrono::steady_clock::now();
  for (auto until = still_since + 60s; !finished && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    if (sent != seen) {
      seen = sent;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since >= 1s) {
      break;
    }
  }
  ASSERT_FALSE(finished) << "the server took every message";
  // The other session answers while that send waits.
  ASSERT_TRUE(sessions->SendMessage("other", R"({"text":"alive"})"));
  EXPECT_EQ(Lines(Take(other_q, 2)), (std::vector<std::string>{R"(MESSAGE OUTBOUND {"text":"alive","count":0})",
                                                               R"(MESSAGE INBOUND {"text":"alive","count":0})"}));
  // This has to come before join: it shows that the answer arrived while the send was still
  // blocked, not after it had given up.
  EXPECT_FALSE(finished) << "the blocked send ended before the other session answered";
  sender.join();
  ASSERT_FALSE(failure);
  // The 15000 ms is the write_timeout of 15s given above; the two have to change together.
  EXPECT_EQ(failure.error().message(), "send message: the server did not take the message within 15000 ms");

  // The stalled session ended; its last events say why.
  auto rest = Rest(stalled_q, *stalled);
  auto lines = Lines(rest);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "COMPLETE INBOUND");
  // The error is searched for anywhere in the list, because the order of the events before
  // COMPLETE is not fixed.
  EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                        "ERROR INBOUND send message: the server did not take the message within 15000 ms") !=
              lines.end())
      << ::testing::PrintToString(
             std::vector<std::string>(lines.end() - std::min<size_t>(lines.size(), 4), lines.end()));
  EXPECT_EQ(sessions->SendMessage("stalled", "{}").error().message(), "connection not found: stalled");
  // The other one is still open.
  ASSERT_TRUE(sessions->SendMessage("other", R"({"text":"still"})"));
  EXPECT_EQ(Take(other_q, 2).size(), 2u);
  sessions->Close("other");
  (void)Rest(other_q, *other);
}

TEST_F(GrpcSessions, FailureOfTheReceivingTaskIsReportedLastAndEndsTheSession) {
  Events q(64);
  std::atomic<bool> thrown{false};
  // The sink fails on the first message received.
  auto sink = [&](api::GrpcStreamEventDto e) -> bool {
    // The exchange lets exactly one call throw; later events would be queued again, so a session
    // that carried on would show up in the list below. The outbound message does not match and
    // passes through.
    if (e.direction->str() == "INBOUND" && e.type->str() == "MESSAGE" && !thrown.exchange(true)) {
      throw std::runtime_error("the sink broke");
    }
    return q.TryPush(std::move(e));
  };
  auto done = sessions_->Connect(ctx_, "p", Request("Split", "SERVER_STREAMING", R"([{"payload":"{\"text\":\"hold\",\"count\":3}"}])"),
                                 sink);
  ASSERT_TRUE(done) << done.error().message();
  // The server would hold this stream open, so it is the failure that ends the session. The note
  // that hit the exception is lost, and here the error itself comes last, with no COMPLETE after
  // it.
  EXPECT_EQ(Lines(Rest(q, *done)), (std::vector<std::string>{R"(MESSAGE OUTBOUND {"text":"hold","count":3})",
                                                            "ERROR INBOUND grpc recv panic: the sink broke"}));
  EXPECT_EQ(sessions_->size(), 0u);
}

TEST_F(GrpcSessions, DestroyingTheServiceEndsEveryOpenSession) {
  Events q(64);
  auto sessions = std::make_unique<ConnectionService>(grpc_, log::Logger());
  auto done = sessions->Connect(ctx_, "d", Request("Chat", "BIDI_STREAMING", "[]"),
                                [&q](api::GrpcStreamEventDto e) { return q.TryPush(std::move(e)); });
  ASSERT_TRUE(done) << done.error().message();
  // A replaced session lives on; it ends with the service too.
  auto replaced = sessions->Connect(ctx_, "d", Request("Chat", "BIDI_STREAMING", "[]"),
                                    [&q](api::GrpcStreamEventDto e) { return q.TryPush(std::move(e)); });
  ASSERT_TRUE(replaced) << replaced.error().message();
  // The second Connect under "d" takes over the entry, so the size stays 1 while two sessions are
  // running.
  EXPECT_EQ(sessions->size(), 1u);
  sessions.reset();
  // Done is checked at once, without waiting, so the destructor must not return before both
  // sessions have ended.
  EXPECT_TRUE(done->Done());
  EXPECT_TRUE(replaced->Done());
}

}  // namespace
}  // namespace zevu::grpc_run::session_peers_test
