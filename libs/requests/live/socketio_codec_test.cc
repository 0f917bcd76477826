// The Engine.IO and Socket.IO codecs, the URL and path rules, the event
// record, the rewriting of texts inside arguments, and the session
// service's answers that need no server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "libs/requests/live/engineio.h"
#include "libs/requests/live/socketio.h"
#include "libs/requests/live/socketio_client.h"

namespace zevu::live::socketio_codec_test {
namespace {

using namespace std::chrono_literals;

// Each case is decoded, compared field by field and encoded again, so the text must survive the
// round trip byte for byte. For instance "3probe" splits into the type digit 3 and the data
// "probe", and the encoder has to put the same digit back in front.
TEST(EngineIoPacketCodec, TextPacketsBothWays) {
  struct Case {
    std::string wire;
    EioType type;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"0{\"sid\":\"a\"}", EioType::kOpen, "{\"sid\":\"a\"}"},
      {"1", EioType::kClose, ""},
      {"2", EioType::kPing, ""},
      {"3probe", EioType::kPong, "probe"},
      {"4hello \xc3\xa9", EioType::kMessage, "hello \xc3\xa9"},
      {"5", EioType::kUpgrade, ""},
      {"6", EioType::kNoop, ""},
  };
  for (const auto& c : cases) {
    auto p = DecodeEioPacket(c.wire);
    ASSERT_TRUE(p.has_value()) << c.wire;
    EXPECT_EQ(p->type, c.type) << c.wire;
    EXPECT_EQ(p->data, c.data) << c.wire;
    EXPECT_FALSE(p->binary);
    EXPECT_EQ(EncodeEioPacket(*p), c.wire);
  }
  // Three ways to lack a valid type: the empty text has no first character, "7" lies past the
  // highest type 6, and "x1" starts with a letter. Each must be an error, not a packet with some
  // default type.
  for (std::string bad : {"", "7", "x1"}) EXPECT_FALSE(DecodeEioPacket(bad).has_value()) << bad;
  // A binary message goes on a websocket as its bytes alone.
  EXPECT_EQ(EncodeEioPacket({.type = EioType::kMessage, .data = std::string("\0\1\2", 3), .binary = true}),
            std::string("\0\1\2", 3));
}

// In a polling payload the packets are joined by the byte 0x1e. Text packets keep their type
// digit, while a binary message becomes "b" plus base64, so the bytes 0, 1, 2 turn into "bAAEC".
// The last packet shows the layering: the message digit 4 in front of the Socket.IO text 2["a"]
// gives 42["a"].
TEST(EngineIoPacketCodec, PollingPayloads) {
  const std::vector<EioPacket> packets = {
      {.type = EioType::kMessage, .data = "hello", .binary = false},
      {.type = EioType::kPing, .data = "", .binary = false},
      {.type = EioType::kMessage, .data = std::string("\0\1\2", 3), .binary = true},
      {.type = EioType::kMessage, .data = "2[\"a\"]", .binary = false},
  };
  // The literal is cut after each \x1e because a hex escape swallows every hex digit that follows:
  // written in one piece, "\x1e2" and "\x1eb" would be read as one longer escape instead of the
  // separator and the next packet.
  const std::string wire = "4hello\x1e" "2\x1e" "bAAEC\x1e" "42[\"a\"]";
  EXPECT_EQ(EncodeEioPayload(packets), wire);
  auto back = DecodeEioPayload(wire);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, packets);
  // One packet alone, and the faults.
  auto one = DecodeEioPayload("6");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1u);
  // The first text has an empty packet between two separators, the second is not base64 after its
  // "b", and the third has an unknown type. One bad packet fails the whole payload, even when a
  // good one like "4a" stands before it.
  for (std::string bad : {"4a\x1e\x1e" "2", "b!!!", "9"}) EXPECT_FALSE(DecodeEioPayload(bad).has_value()) << bad;
}

TEST(EngineIoPacketCodec, OpenPacket) {
  auto h = ParseEioHandshake(
      R"({"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":["websocket"],"pingInterval":300,"pingTimeout":200,"maxPayload":1e6})");
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->sid, "lv_VI97HAXpY6yYWAAAC");
  EXPECT_EQ(h->upgrades, std::vector<std::string>{"websocket"});
  EXPECT_EQ(h->ping_interval, 300ms);
  EXPECT_EQ(h->ping_timeout, 200ms);
  // The server's 1e6 is a number in exponent form and must still be read as the whole number
  // 1000000.
  EXPECT_EQ(h->max_payload, 1000000);
  // Defaults where the server says nothing.
  auto d = ParseEioHandshake(R"({"sid":"x"})");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->ping_interval, 25000ms);
  EXPECT_TRUE(d->upgrades.empty());
  // A handshake needs a session id that is not empty, so a missing "sid" and an empty one are
  // refused alike, as are JSON that is not an object and text that is not JSON.
  for (std::string bad : {R"({"upgrades":[]})", R"({"sid":""})", "[1]", "not json"}) {
    EXPECT_FALSE(ParseEioHandshake(bad).has_value()) << bad;
  }
}

// The parts stand in a fixed order: type digit, attachment count with "-", namespace with ",",
// acknowledgement id, JSON data. So 62-/chat,7[...] reads as type 6, 2 attachments, namespace
// "/chat" and id 7. Encoding has to leave out what is at its default, such as the namespace "/",
// or the round trip would not match.
TEST(SocketIoPacketCodec, PacketsBothWays) {
  struct Case {
    std::string wire;
    SioType type;
    std::string nsp;
    std::optional<int64_t> id;
    std::string data;
    int attachments;
  };
  // Digits after the type belong to the id until the JSON starts: 212["hello"] is type 2 with id
  // 12, not type 21 or an id of 212.
  const std::vector<Case> cases = {
      {"0", SioType::kConnect, "/", std::nullopt, "", 0},
      {"0{\"sid\":\"s1\"}", SioType::kConnect, "/", std::nullopt, "{\"sid\":\"s1\"}", 0},
      {"1", SioType::kDisconnect, "/", std::nullopt, "", 0},
      {"2[\"hello\",1,{\"a\":[true,null]}]", SioType::kEvent, "/", std::nullopt, "[\"hello\",1,{\"a\":[true,null]}]", 0},
      {"212[\"hello\"]", SioType::kEvent, "/", 12, "[\"hello\"]", 0},
      {"3/admin,5[1,\"two\"]", SioType::kAck, "/admin", 5, "[1,\"two\"]", 0},
      {"4{\"message\":\"not allowed\"}", SioType::kConnectError, "/", std::nullopt, "{\"message\":\"not allowed\"}", 0},
      {"51-[\"bin\",{\"_placeholder\":true,\"num\":0}]", SioType::kBinaryEvent, "/", std::nullopt,
       "[\"bin\",{\"_placeholder\":true,\"num\":0}]", 1},
      {"62-/chat,7[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]", SioType::kBinaryAck,
       "/chat", 7, "[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]", 2},
  };
  for (const auto& c : cases) {
    auto p = DecodeSioPacket(c.wire);
    ASSERT_TRUE(p.has_value()) << c.wire << ": " << p.error().message();
    EXPECT_EQ(p->type, c.type) << c.wire;
    EXPECT_EQ(p->nsp, c.nsp) << c.wire;
    EXPECT_EQ(p->id, c.id) << c.wire;
    EXPECT_EQ(p->data, c.data) << c.wire;
    EXPECT_EQ(p->attachments, c.attachments) << c.wire;
    EXPECT_EQ(EncodeSioPacket(*p), c.wire);
  }
  // Besides the empty text and the unknown type 7, these are a count that is not a number, a count
  // that is missing, JSON that is cut off and braces that hold no JSON. The data is therefore
  // checked as JSON while decoding, not later by the reader of the arguments.
  for (std::string bad : {"", "7", "5x-[]", "5-[]", "2[\"a\",", "2{oops}"}) {
    EXPECT_FALSE(DecodeSioPacket(bad).has_value()) << bad;
  }
}

TEST(SocketIoPacketCodec, BinaryAttachmentsBecomeBase64Texts) {
  SioDecoder d;
  // Placeholders are matched by "num", not by where they stand. The first argument asks for number
  // 1 and the nested one for number 0, so the attachment that arrives first, "hi", ends up in the
  // second argument as "aGk=", and the bytes 0, 1, 2 go to the first as "AAEC".
  auto first = d.Add("52-[\"bin\",{\"_placeholder\":true,\"num\":1},{\"x\":{\"_placeholder\":true,\"num\":0}}]", false);
  ASSERT_TRUE(first.has_value());
  // Add answers on two levels: the outer result tells whether the input was valid, the inner
  // optional whether a packet is complete. An empty inner value is no error, so a caller has to
  // test both.
  EXPECT_FALSE(first->has_value());  // waits for its attachments
  auto second = d.Add("hi", true);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  auto done = d.Add(std::string("\0\1\2", 3), true);
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->has_value());
  // Once complete, the binary event is reported as a plain kEvent, so the code behind the decoder
  // can treat it like one that came without attachments.
  EXPECT_EQ((*done)->type, SioType::kEvent);
  auto ev = SplitSioEvent((*done)->data);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->first, "bin");
  ASSERT_EQ(ev->second.size(), 2u);
  EXPECT_EQ(ev->second[0].text(), "\"AAEC\"");
  EXPECT_EQ(ev->second[1].text(), "{\"x\":\"aGk=\"}");
  // A plain packet passes at once; an attachment nobody announced is refused.
  auto plain = d.Add("2[\"a\"]", false);
  ASSERT_TRUE(plain.has_value() && plain->has_value());
  EXPECT_FALSE(d.Add("stray", true).has_value());
}

TEST(SocketIoPacketCodec, EventLists) {
  // Arguments are kept as JSON text and not as parsed values, which is why 1.50 keeps its last
  // zero through splitting and joining. Reading it as a number would give 1.5.
  auto ev = SplitSioEvent(R"(["news", 1.50, {"b": [2]}, "t"])");
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->first, "news");
  ASSERT_EQ(ev->second.size(), 3u);
  EXPECT_EQ(ev->second[0].text(), "1.50");
  EXPECT_EQ(JoinSioEvent("news", ev->second), R"(["news",1.50,{"b":[2]},"t"])");
  EXPECT_EQ(JoinSioEvent("a<b", {}), "[\"a\\u003cb\"]");
  // An event list needs a string in first place as its name: [1] has a number there, [] has
  // nothing, and {} is no list.
  for (std::string bad : {"[1]", "{}", "[]", "nope"}) EXPECT_FALSE(SplitSioEvent(bad).has_value()) << bad;
  auto acks = SplitSioArgs("[1,\"x\"]");
  ASSERT_TRUE(acks.has_value());
  EXPECT_EQ(acks->size(), 2u);
  // Empty data stands for no arguments and is not a fault, although the empty text is not valid
  // JSON.
  EXPECT_TRUE(SplitSioArgs("")->empty());
}

TEST(SocketIoPacketCodec, ReservedNames) {
  for (std::string name : {"connect", "connect_error", "disconnect", "disconnecting", "newListener",
                           "removeListener"}) {
    EXPECT_TRUE(IsReservedSioEvent(name)) << name;
  }
  // The match is exact and depends on case, so "Connect" may be used as an event name. The empty
  // name is not reserved either.
  for (std::string name : {"message", "Connect", "ping", ""}) EXPECT_FALSE(IsReservedSioEvent(name)) << name;
}

TEST(SocketIoEndpoint, UrlsAndPaths) {
  struct Case {
    std::string url, base, query;
  };
  // Whatever the input, the base comes out as http or https with host and port, without path,
  // fragment or closing slash: ws turns into http and wss into https in any case of letters.
  // "localhost:3000" has no scheme, so "localhost" must not be taken for one, and http is assumed.
  const std::vector<Case> ok = {
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000", ""},
      {"ws://h:1/chat?token=a&x=1#frag", "http://h:1", "token=a&x=1"},
      {"WSS://example.org", "https://example.org", ""},
      {"https://[::1]:8443/", "https://[::1]:8443", ""},
      {"localhost:3000", "http://localhost:3000", ""},
  };
  for (const auto& c : ok) {
    auto e = ParseSioUrl(c.url);
    ASSERT_TRUE(e.has_value()) << c.url << ": " << e.error().message();
    EXPECT_EQ(e->base, c.base) << c.url;
    EXPECT_EQ(e->query, c.query) << c.url;
  }
  // Refused are a foreign scheme, a missing host, a blank inside the host, and a user name with
  // password in front of the host.
  for (std::string bad : {"ftp://h", "http://", "", "http://a b", "http://u:p@h"}) {
    EXPECT_FALSE(ParseSioUrl(bad).has_value()) << bad;
  }
  // The result has exactly one slash at each end, whatever the input had: "custom" gains both,
  // "/a/b//" loses one. An empty path falls back to "/socket.io/".
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"/socket.io", "/socket.io/"}, {"/socket.io/", "/socket.io/"}, {"custom", "/custom/"},
      {"", "/socket.io/"},           {"/a/b//", "/a/b/"},
  };
  for (const auto& [in, want] : paths) EXPECT_EQ(NormalizeSioPath(in), want) << in;
}

TEST(SocketIoEventRecord, Json) {
  using socketio::EncodeEvent;
  // An event without arguments leaves out the "args" key altogether instead of writing an empty
  // list, so readers must accept records without it.
  EXPECT_EQ(EncodeEvent({.name = "connect", .args = {}, .direction = "INBOUND"}),
            R"({"name":"connect","direction":"INBOUND"})");
  // Raw arguments are written compactly: the blanks in the object disappear and "<" and ">" are
  // escaped, but the number stays 1.50.
  EXPECT_EQ(EncodeEvent({.name = "m", .args = {json::RawValue("1.50"), json::RawValue("{ \"a\" : \"<b>\" }")},
                         .direction = "OUTBOUND"}),
            R"({"name":"m","args":[1.50,{"a":"\u003cb\u003e"}],"direction":"OUTBOUND"})");
}

TEST(SocketIoEventRecord, TextsRewrittenKeysKept) {
  // The function sees the unescaped text and returns plain text, so the quote in X"Y must be
  // escaped again on writing. Adding "!" to the other strings shows which ones were visited: the
  // value "v" becomes "v!", while the keys "n" and "k", the numbers and the spacing stay as they
  // were.
  auto upper = [](std::string s) { return s == "{{a}}" ? std::string("X\"Y") : s + "!"; };
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {R"("{{a}}")", R"("X\"Y")"},
      {R"({"{{a}}": "{{a}}", "n": 1.50, "l": ["{{a}}", true, null, {"k": "v"}]})",
       R"({"{{a}}": "X\"Y", "n": 1.50, "l": ["X\"Y", true, null, {"k": "v!"}]})"},
      {R"(["say \"hi\"", 2])", R"(["say \"hi\"!", 2])"},
      {"7", "7"},
  };
  for (const auto& c : cases) {
    auto got = socketio::RewriteJsonTexts(c.in, upper);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(SocketIoService, AnswersWithoutAServer) {
  socketio::ConnectionService svc(nullptr, std::nullopt);
  auto st = svc.Emit("nope", "hello", {}, false);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "connection not found: nope");
  svc.Close("nope");  // nothing happens

  api::SocketIoRequestDto bad;
  bad.url = "ftp://example.org";
  auto q = std::make_shared<socketio::EventQueue>(8);
  // A URL that cannot be parsed fails Connect itself and registers nothing, so the count stays at
  // 0. A server that cannot be reached is different: Connect succeeds then, and the failure
  // arrives as an event.
  auto done = svc.Connect(Context::Background(), "s1", bad, *q);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "failed to create socket.io socketManager for ftp://example.org");
  EXPECT_EQ(svc.size(), 0u);
}

// Nothing listens on the port: every attempt gives "connect_error", the
// attempts stop as the settings say, and the session lasts until Close.
TEST(SocketIoService, RefusedAttemptsAreEventsAndTheSessionStays) {
  socketio::ConnectionService svc(nullptr, std::nullopt);
  api::SocketIoRequestDto r;
  r.url = "http://127.0.0.1:1";
  r.settings = api::SocketIoSettingsDto{};
  // The setting counts the attempts after the first one, so 2 makes three attempts and three
  // "connect_error" events.
  r.settings->reconnectionAttempts = 2;
  r.settings->reconnectionIntervalMs = 50;
  auto q = std::make_shared<socketio::EventQueue>(16);
  auto done = svc.Connect(Context::Background(), "s1", r, *q);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  // The limit is made once, outside the loop, so the three events share these ten seconds.
  Context limit = Context::Background().WithTimeout(10s);
  for (int i = 0; i < 3; ++i) {
    auto ev = q->Next(limit);
    ASSERT_TRUE(ev.has_value()) << "attempt " << i;
    EXPECT_EQ(ev->name, "connect_error");
    EXPECT_EQ(ev->direction, "INBOUND");
    ASSERT_EQ(ev->args.size(), 1u);
    EXPECT_NE(ev->args[0].text().find("\"message\""), std::string::npos) << ev->args[0].text();
  }
  // The first attempt and two more: then nothing.
  EXPECT_FALSE(q->Next(Context::Background().WithTimeout(300ms)).has_value());
  // Running out of attempts does not end the session: its context stays open and its entry stays
  // counted, so whoever opened it still has to call Close.
  EXPECT_FALSE(done->Done());
  EXPECT_EQ(svc.size(), 1u);
  // Emitting meanwhile waits for a connection; a reserved name is refused.
  EXPECT_TRUE(svc.Emit("s1", "later", {json::RawValue("1")}, false).has_value());
  auto reserved = svc.Emit("s1", "connect", {}, false);
  ASSERT_FALSE(reserved.has_value());
  EXPECT_EQ(reserved.error().message(), "\"connect\" is a reserved event name");
  svc.Close("s1");
  // The session may finish after Close has returned, so its context is polled, at most 500 times
  // 20 ms, which is about ten seconds.
  for (int i = 0; i < 500 && !done->Done(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(done->Done());
  // This is read once and without waiting: the entry has to be gone by the time the context is
  // done.
  EXPECT_EQ(svc.size(), 0u);
  auto after = svc.Emit("s1", "x", {}, false);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message(), "connection not found: s1");
}

}  // namespace
}  // namespace zevu::live::socketio_codec_test
