// The msgpack reader and writer, the iproto framing, the Lua helpers and
// the readers of server answers; and the client against a fake server of
// our own that answers with broken frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "libs/brokers/tarantool/client.h"
#include "libs/brokers/tarantool/errors.h"
#include "libs/brokers/tarantool/lua.h"
#include "libs/brokers/tarantool/msgpack.h"
#include "libs/brokers/tarantool/queues.h"
#include "libs/brokers/tarantool/service.h"
#include "libs/brokers/tarantool/spaces.h"

namespace zevu::tarantool {
namespace {

using msgpack::Value;
using namespace std::chrono_literals;

// Two digits make one byte, so "0101" gives two bytes of value 1; an odd digit at the end is
// dropped.
std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The values are picked for their encoded widths: -70000 does not fit 16 bits, 1 << 40 does not
// fit 32, and a text of 300 characters is past what a one-byte length can state. 0.5 is exact in
// binary, so comparing with == is sound.
TEST(Msgpack, RoundTripsEveryKind) {
  Value m = Value::MakeMap({{Value::String("k"), Value::Int(-70000)},
                            {Value::Int(7), Value::MakeArray({Value::Nil(), Value::Bool(true), Value::Float(0.5),
                                                              Value::String(std::string(300, 'x')),
                                                              Value::Int(INT64_MIN), Value::Int(1ll << 40)})}});
  std::string bytes;
  msgpack::Put(bytes, m);
  auto back = msgpack::Decode(bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, m);
}

TEST(Msgpack, RefusesMalformedInput) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // 0x91 opens an array of one element. Nesting kMaxDepth + 2 of them around the integer 1 gives
  // input that is well formed in all but its depth, so only the depth limit can refuse it.
  std::string deep(msgpack::kMaxDepth + 2, static_cast<char>(0x91));
  deep.push_back(0x01);
  // The length and count cases announce up to 0xffffffff items with at most one byte behind them.
  // The reader has to hold such a number against the bytes that are left before it relies on it.
  const Case cases[] = {
      {"empty", ""},
      {"string longer than the input", Hex("db7fffffff61")},
      {"array count beyond the input", Hex("ddffffffff")},
      {"map count beyond the input", Hex("dfffffffff01")},
      {"truncated integer", Hex("cf0001")},
      {"unused type byte", Hex("c1")},
      {"nesting too deep", deep},
      {"bytes after the value", Hex("0101")},
  };
  for (const auto& c : cases) {
    auto r = msgpack::Decode(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().Is(msgpack::kErrMalformed)) << c.name << ": " << r.error().message();
  }
}

TEST(Iproto, FramesAreTakenWholeAndBrokenOnesRefused) {
  std::string body;
  msgpack::PutMapHeader(body, 1);
  msgpack::PutUint(body, 0x30);
  msgpack::PutArrayHeader(body, 1);
  msgpack::PutString(body, "ok");
  // EncodeRequest also serves to build answers, since both directions share one framing: code 0
  // stands for success, 9 is the sync id, and the body keeps its data under key 0x30.
  std::string frame = EncodeRequest(0, 9, body);
  // With the last byte missing, TakeFrame succeeds but holds no frame. That means "read more",
  // which a caller must keep apart from an error.
  std::string buf = frame.substr(0, frame.size() - 1);
  auto partial = TakeFrame(buf);
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->has_value());
  // A whole frame with the first three bytes of another behind it: taking the frame removes just
  // its own bytes, so those three stay in the buffer for the next read.
  buf = frame + frame.substr(0, 3);
  auto whole = TakeFrame(buf);
  ASSERT_TRUE(whole && whole->has_value());
  auto data = AnswerData(**whole);
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)[0].bytes, "ok");
  EXPECT_EQ(buf.size(), 3u);

  // 0xa1 opens a text of one character where the frame's length, a number, has to stand.
  std::string not_a_frame = "\xa1xyz";
  EXPECT_FALSE(TakeFrame(not_a_frame));
  // The announced length is 0x7fffffff and nothing follows. It must be refused on the number
  // alone, or a reader would go on waiting for 2 GB.
  std::string too_long = Hex("ce7fffffff");
  auto r = TakeFrame(too_long);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("longer than"), std::string::npos);
  std::string bad_header = Hex("0201");  // length 2, header is not a map
  // Completes the two bytes the length asks for. Without it the frame would count as not yet
  // whole, which is no error, and the header would not be judged.
  bad_header += "\x01";
  EXPECT_FALSE(TakeFrame(bad_header));
}

// In the answer's header, key 0 holds the code: the 0x8000 bit marks a failure and the low bits,
// here 32, give the error number. The text under body key 0x31 has to come out unchanged, with
// nothing put before it.
TEST(Iproto, ServerErrorsCarryTheirText) {
  Frame f;
  f.header = Value::MakeMap({{Value::Int(0), Value::Int(0x8000 | 32)}, {Value::Int(1), Value::Int(1)}});
  f.body = Value::MakeMap({{Value::Int(0x31), Value::String("Space not found: x")}});
  auto r = AnswerData(f);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrServer));
  EXPECT_EQ(r.error().message(), "Space not found: x");
}

TEST(Iproto, ScrambleMatchesTheChapSha1Rule) {
  // The salt of a greeting and the scramble a Tarantool client sends for
  // the password "secret" with it.
  auto s = Scramble("ZmMpBWGxgHKcFUhas7KanTGvj8PeINm6RxFaFZZhfAG=", "secret");
  // The scramble is as long as a SHA-1 digest, 20 bytes, and has to change with the password while
  // the salt stays the same.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 20u);
  EXPECT_NE(*Scramble("ZmMpBWGxgHKcFUhas7KanTGvj8PeINm6RxFaFZZhfAG=", "other"), *s);
  // Eight base64 characters hold at most six bytes, fewer than the 20 the scramble takes from a
  // salt, so this fails instead of working with a shortened one.
  EXPECT_FALSE(Scramble("c2hvcnQ=", "secret"));
}

// QuoteLuaString adds the outer quotes, while EscapeLuaJSON only escapes, for text that goes
// between quotes already written. A backslash and a quote, two characters, become six: the outer
// quotes and two escaped pairs. The quote after the "a" is escaped too, so the rest of that name
// stays inside the literal and does not run as Lua.
TEST(Lua, LiteralsKeepNamesOutOfCode) {
  EXPECT_EQ(QuoteLuaString(""), "\"\"");
  EXPECT_EQ(QuoteLuaString("\\\""), "\"\\\\\\\"\"");
  EXPECT_EQ(QuoteLuaString("a\"]] .. os.exit()"), "\"a\\\"]] .. os.exit()\"");
  EXPECT_EQ(EscapeLuaJSON(R"({"a":"q\"b\\"})"), R"({\"a\":\"q\\\"b\\\\\"})");
  // Map keys are written in brackets and quotes, so a key need not be a valid Lua identifier.
  EXPECT_EQ(MapToLuaTable({{"ttl", json::Any(30)}}), "{[\"ttl\"] = 30}");
  EXPECT_EQ(MapToLuaTable({}), "{}");
  EXPECT_EQ(ValueToLua(json::Any(json::Any::Array{json::Any("a"), json::Any(1), json::Any(json::Any::Array{})})),
            "{\"a\", 1, {}}");
}

TEST(Lua, AnswerValuesRead) {
  struct Case {
    Value v;
    int64_t want;
  };
  // Text is read like a leading number: blanks are skipped, reading stops at the first character
  // that does not fit (" 42abc" gives 42, "1.9" gives 1), and no digits give 0. Floats are cut
  // towards zero, so -3.9 gives -3 and not -4. A boolean counts as 0.
  const Case longs[] = {
      {Value::String(" 42abc"), 42}, {Value::String("-7"), -7}, {Value::String("abc"), 0}, {Value::String("1.9"), 1},
      {Value::Float(3.9), 3},        {Value::Float(-3.9), -3},  {Value::Int(5), 5},        {Value::Int(70000), 70000},
      {Value::Bool(true), 0}};
  for (const auto& c : longs) EXPECT_EQ(SafeLong(c.v), c.want) << PlainText(c.v);
  // 123456 stays plain while 1000000 takes an exponent, yet no digits are lost: 1234567 keeps all
  // seven, where a plain %g would print 1.23457e+06.
  const std::pair<double, const char*> numbers[] = {
      {1000000, "1e+06"}, {1234567, "1.234567e+06"}, {0.00001, "1e-05"}, {123456, "123456"}, {0.5, "0.5"}};
  for (const auto& [d, want] : numbers) EXPECT_EQ(FormatNumber(d), want);
  // The keys go in as 2, 1 and are printed in ascending order. CastToMap and ToJsonSafe turn these
  // integer keys into text, as JSON objects allow no other kind, so lookups use "1" and "2".
  Value m = Value::MakeMap({{Value::Int(2), Value::String("b")}, {Value::Int(1), Value::Nil()}});
  EXPECT_EQ(PlainText(m), "map[1:<nil> 2:b]");
  auto tm = CastToMap(m);
  ASSERT_TRUE(tm);
  EXPECT_TRUE(tm->contains("1") && tm->contains("2"));
  EXPECT_FALSE(CastToMap(Value::MakeArray({})));
  json::Any j = ToJsonSafe(Value::MakeArray({m}));
  EXPECT_EQ(j.as_array()[0].Find("2")->as_string(), "b");
}

TEST(Addresses, UrlsBecomeHostAndPort) {
  struct Case {
    const char* url;
    const char* host;
    std::optional<int> port;
    const char* error;
  };
  // A missing port becomes 3301, outer blanks are trimmed, and user info, path and query are
  // dropped. A URL of blanks alone counts as empty, and the error for a missing host repeats the
  // URL as given.
  const Case cases[] = {
      {"tcp://tnthost", "tnthost", 3301, nullptr},
      {"tcp://tnthost:3310", "tnthost", 3310, nullptr},
      {"  localhost:3301  ", "localhost", 3301, nullptr},
      {"tcp://user:pw@h:1/x?y", "h", 1, nullptr},
      {"tcp://:3301", "", {}, "host is missing in tarantool URL: tcp://:3301"},
      {"   ", "", {}, "tarantool URL cannot be empty"},
  };
  for (const auto& c : cases) {
    auto r = AddressOf(c.url);
    if (c.error) {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_TRUE(r.error().Is(kErrInvalid));
      continue;
    }
    ASSERT_TRUE(r) << c.url;
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
  }
}

TEST(Records, TasksByTubeLayout) {
  // A FIFO tuple is id, state, data. Plain data such as "hello" is no object, so it is wrapped
  // under "value".
  Value fifo = Value::MakeArray({Value::Int(0), Value::String("r"), Value::String("hello")});
  auto t = TaskFromTuple(fifo, "FIFO");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->taskId, 0);
  EXPECT_EQ(t->state->str(), "READY");
  EXPECT_EQ(t->data->at("value").as_string(), "hello");
  // In this layout the third field is the time of the next event, so 99 must land in nextEvent and
  // not be taken for data, which this tuple lacks.
  auto ttl = TaskFromTuple(Value::MakeArray({Value::Int(3), Value::String("!"), Value::Int(99)}), "FIFO_TTL");
  ASSERT_TRUE(ttl);
  EXPECT_EQ(ttl->nextEvent, 99);
  EXPECT_FALSE(ttl->data);
  EXPECT_EQ(ttl->state->str(), "BURIED");
  // A tuple without a state field gives no task at all, whereas an unknown state text, as below,
  // still gives a task whose state is left unset.
  EXPECT_FALSE(TaskFromTuple(Value::MakeArray({Value::Int(1)}), "FIFO"));
  auto odd = TaskFromTuple(Value::MakeArray({Value::Int(1), Value::String("zz")}), "FIFO");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->state);
}

TEST(Records, TuplesAsTheInterfaceShowsThem) {
  // Two names for a tuple of four fields: values holds all four, formattedValues just the two that
  // have a name. The map in the third field is already an object and is not wrapped again.
  std::vector<api::TarantoolFieldDef> defs(2);
  defs[0].name = "id";
  defs[1].name = "name";
  Value t = Value::MakeArray({Value::Int(1234567), Value::String("Abc"),
                              Value::MakeMap({{Value::String("k"), Value::Bool(true)}}), Value::Nil()});
  auto d = TupleToDto(t, defs);
  ASSERT_EQ(d.values->size(), 4u);
  EXPECT_EQ((*d.values)[0].at("value").as_number(), 1234567);
  EXPECT_TRUE((*d.values)[2].at("k").as_bool());
  EXPECT_EQ(d.formattedValues->size(), 2u);
  EXPECT_EQ(d.formattedValues->at("id"), "1.234567e+06");
  // The search text has to come in lower case. The tuple's own "Abc" is matched without regard to
  // case.
  EXPECT_TRUE(TupleMatches(d, "abc"));
  EXPECT_FALSE(TupleMatches(d, "zzz"));
}

// A server of our own on loopback: sends a greeting, then whatever `answer`
// writes for the first request it reads.
class FakeServer {
 public:
  explicit FakeServer(std::function<std::string(const std::string& request)> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves sin_port at 0, which lets the kernel choose a free port; getsockname below
    // reads the chosen one back. Tests can then run side by side without clashing.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because Serve uses fd_. The socket is listening by now, so a client may
    // connect even before the thread reaches accept.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    // Wakes an accept that is still waiting when no client ever came; Serve then returns on the
    // negative descriptor. Without it the join below could block for good.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // A greeting is two lines of 64 bytes, each padded with blanks and closed by a newline: first
    // the version, then the salt. A client reads these 128 bytes before it sends anything.
    std::string greeting = "Tarantool 2.6.0 (Binary) 00000000-0000-0000-0000-000000000000";
    greeting.resize(64, ' ');
    greeting[63] = '\n';
    std::string salt = "ZmMpBWGxgHKcFUhas7KanTGvj8PeINm6RxFaFZZhfAG=";
    salt.resize(64, ' ');
    salt[63] = '\n';
    std::string g = greeting + salt;
    // MSG_NOSIGNAL makes writing to a client that has hung up return an error instead of raising
    // SIGPIPE, which would end the whole test process.
    send(c, g.data(), g.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n = recv(c, buf, sizeof buf, 0);
    // A client that closes without a request gives 0 here, and the answer function is not called.
    if (n > 0) {
      std::string out = answer_(std::string(buf, static_cast<size_t>(n)));
      send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
    close(c);  // the answer ends where the server stops
  }

  std::function<std::string(const std::string&)> answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(IprotoClient, BrokenAnswersFailClearly) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> answer;
    const char* want;
  };
  // The first case announces 16 bytes (0x10) and sends three, so the client is still waiting when
  // the server closes. The others are refused for what they contain.
  const Case cases[] = {
      {"truncated answer", [](const std::string&) { return Hex("ce00000010820000"); },
       "connection closed by the server"},
      {"answer that is no frame", [](const std::string&) { return std::string("\xa5hello"); }, "protocol error"},
      {"header that is no map", [](const std::string&) { return Hex("ce00000002") + Hex("9101"); },
       "answer header is not a map"},
      {"string running past its frame",
       [](const std::string&) { return Hex("ce00000008") + Hex("820000010130db7fff"); }, "protocol error"},
      {"data that is no list",
       [](const std::string& req) {
         // answer the request's own sync id with a body whose data is a text
         std::string in = req;
         // TakeFrame removes what it takes from its buffer, hence the copy of the const request.
         // Iproto pairs an answer with its request by the sync id under header key 1, so it is
         // echoed; with a different id the answer would not belong to this call.
         auto f = TakeFrame(in);
         uint64_t sync = f && *f ? (**f).header.FindInt(1)->uinteger : 0;
         std::string body;
         msgpack::PutMapHeader(body, 1);
         msgpack::PutUint(body, 0x30);
         msgpack::PutString(body, "x");
         return EncodeRequest(0, sync, body);
       },
       "answer data is not a list"},
  };
  for (const auto& c : cases) {
    // A FakeServer accepts one connection and answers one request, so each case needs its own. The
    // greeting is sound in all of them: Connect has to succeed, and the failure shows only in
    // Eval.
    FakeServer server(c.answer);
    auto client = Connect(Context::Background().WithTimeout(5s), {.host = "127.0.0.1", .port = server.port()});
    ASSERT_TRUE(client) << c.name << ": " << client.error().message();
    auto r = (*client)->Eval(Context::Background().WithTimeout(5s), "return 1");
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message().find(c.want), std::string::npos) << c.name << ": " << r.error().message();
    (*client)->Close();
  }
}

// The server stays quiet for 1500 ms and the call may take 200 ms, so the deadline must end it,
// not the closing of the connection. The server's destructor joins its thread, so the test still
// lasts until the sleep is over.
TEST(IprotoClient, ASilentServerEndsWithTheCallersDeadline) {
  FakeServer server([](const std::string&) {
    std::this_thread::sleep_for(1500ms);
    return std::string();
  });
  auto client = Connect(Context::Background().WithTimeout(5s), {.host = "127.0.0.1", .port = server.port()});
  ASSERT_TRUE(client);
  auto r = (*client)->Eval(Context::Background().WithTimeout(200ms), "return 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrDeadlineExceeded)) << r.error().message();
}

TEST(IprotoClient, ASlowServerDoesNotHoldUpOtherBrokers) {
  // A listener that never greets: connecting to it waits for its context.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  // No accept is needed: the kernel completes connections to a listening socket by itself. The
  // client gets connected and then waits for a greeting.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int slow_port = ntohs(a.sin_port);
  FakeServer fast([](const std::string&) { return std::string(); });

  auto storage = NewTarantoolBrokerStorage();
  TarantoolBroker slow_b, fast_b;
  slow_b.Name = "slow";
  slow_b.Url = "127.0.0.1:" + std::to_string(slow_port);
  fast_b.Name = "fast";
  fast_b.Url = "127.0.0.1:" + std::to_string(fast.port());
  storage->UpdateBrokers({slow_b, fast_b});
  Service svc(storage, Connect, log::Logger());
  std::atomic<bool> slow_done{false};
  std::thread slow([&] {
    (void)svc.GetClient(Context::Background().WithTimeout(3s), "slow");
    slow_done = true;
  });
  // Gives the slow call time to be in the middle of connecting before the fast broker is asked
  // for.
  std::this_thread::sleep_for(100ms);
  // This limit is shorter than the slow call's three seconds. Were the two calls to queue up,
  // either this one would run out of time or slow_done would be set by the time it returned; the
  // two checks below cover both.
  auto f = svc.GetClient(Context::Background().WithTimeout(2s), "fast");
  EXPECT_TRUE(f) << f.error().message();
  EXPECT_FALSE(slow_done.load());  // the fast broker did not wait for the slow one
  // The thread refers to svc and slow_done on this stack, so it has to finish before they go. Its
  // own context bounds the wait to about three seconds.
  slow.join();
  close(fd);
}

}  // namespace
}  // namespace zevu::tarantool
