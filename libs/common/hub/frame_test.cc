/*
 * Checks frame reading, header escapes and frame writing on byte strings alone, without a socket.
 * The table of streams goes through one helper that turns the reader's events into a line of text,
 * so a case compares the whole sequence of events and their content. Two more reader tests keep
 * one reader over several calls, because they are about the state that a cut or a malformed frame
 * leaves behind. The reader hands headers over as they stand on the wire; decoding them by version
 * is a separate step, and one test sends the writer's output back through both.
 */
#include "libs/common/hub/frame.h"

#include <gtest/gtest.h>

namespace zevu::hub {
namespace {

using namespace std::string_literals;
using Kind = ReadEvent::Kind;

// What a stream of bytes reads as, fed whole and fed one byte at a time
// (both must agree): "COMMAND{k=v,…}[body]" per frame, "TOOBIG(COMMAND)",
// "MALFORMED(reason)".
std::string Read(std::string_view data, size_t limit, bool bytewise) {
  FrameReader r(limit);
  std::vector<ReadEvent> evs;
  if (bytewise) {
    // The view covers only the loop's own copy of one byte, which is gone by the next turn, so the
    // reader has to copy whatever it keeps between calls.
    for (char c : data) r.Feed(std::string_view(&c, 1), evs);
  } else {
    r.Feed(data, evs);
  }
  std::string out;
  for (const auto& e : evs) {
    if (!out.empty()) out += " ";
    switch (e.kind) {
      case Kind::kFrame: {
        out += e.frame.command + "{";
        for (size_t i = 0; i < e.frame.headers.size(); ++i) {
          out += (i ? "," : "") + e.frame.headers[i].first + "=" + e.frame.headers[i].second;
        }
        out += "}[" + e.frame.body + "]";
        break;
      }
      case Kind::kTooBig:
        out += "TOOBIG(" + e.frame.command + ")";
        break;
      case Kind::kMalformed:
        out += "MALFORMED(" + e.reason + ")";
        break;
    }
  }
  return out;
}

// The inputs carry the s suffix because a plain C string would end at its first NUL. In the sized
// case over the limit the body is itself 100 NUL bytes: the BEGIN behind it is read only if the
// reader skips by content-length and not to the first NUL. An overlong command line gives an empty
// TOOBIG() since its command was never complete.
TEST(FrameReader, ReadsFramesWhateverTheirSplit) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
    // Used by the cases that give no limit of their own. For the edge cases count the bytes:
    // "SEND\n\n" is 6, nine x are 9 and the NUL is 1, so 16 passes a limit of 16, while ten x make
    // 17 and are refused.
    size_t limit = 64;
  } cases[] = {
      {"one frame", "SEND\ndestination:/a\n\nhello\0"s, "SEND{destination=/a}[hello]"},
      {"no headers, no body", "DISCONNECT\n\n\0"s, "DISCONNECT{}[]"},
      {"CR LF line ends", "SEND\r\na:1\r\n\r\nx\0"s, "SEND{a=1}[x]"},
      {"heart-beats around frames", "\n\r\n\nBEGIN\n\n\0\n\nCOMMIT\n\n\0\r\n"s, "BEGIN{}[] COMMIT{}[]"},
      {"value keeps its colons and escapes", "SEND\nk:a:b\\c\n\n\0"s, "SEND{k=a:b\\c}[]"},
      {"repeated header kept in order", "SEND\nk:1\nk:2\n\n\0"s, "SEND{k=1,k=2}[]"},
      {"sized body holds NULs", "SEND\ncontent-length:3\n\na\0b\0"s, "SEND{content-length=3}[a"s + '\0' + "b]"},
      {"first content-length wins", "SEND\ncontent-length:1\ncontent-length:9\n\nz\0"s,
       "SEND{content-length=1,content-length=9}[z]"},
      {"content-length with blanks", "SEND\ncontent-length: 2 \n\nab\0"s, "SEND{content-length= 2 }[ab]"},
      {"incomplete frame waits", "SEND\na:1\n\nabc"s, ""},
      {"header without colon", "SEND\nbad\n\n\0BEGIN\n\n\0"s, "MALFORMED(header line without a colon)"},
      {"bad content-length", "SEND\ncontent-length:x\n\n\0"s, "MALFORMED(invalid content-length \"x\")"},
      {"sized body without NUL", "SEND\ncontent-length:1\n\nab\0"s, "MALFORMED(frame body not ended by a NUL byte)"},
      {"body over the limit, then a frame", "SEND\n\n" + std::string(100, 'x') + "\0BEGIN\n\n\0"s,
       "TOOBIG(SEND) BEGIN{}[]"},
      {"sized body over the limit", "SEND\ncontent-length:100\n\n" + std::string(100, '\0') + "\0BEGIN\n\n\0"s,
       "TOOBIG(SEND) BEGIN{}[]"},
      {"headers over the limit", "SEND\nx:" + std::string(100, 'h') + "\n\n\0BEGIN\n\n\0"s, "TOOBIG(SEND) BEGIN{}[]"},
      {"command line over the limit", std::string(100, 'C') + "\n\n\0BEGIN\n\n\0"s, "TOOBIG() BEGIN{}[]"},
      // The size runs from the command to the closing NUL, both counted.
      {"exactly the limit", "SEND\n\n" + std::string(9, 'x') + "\0"s, "SEND{}[xxxxxxxxx]", 16},
      {"one byte over", "SEND\n\n" + std::string(10, 'x') + "\0"s, "TOOBIG(SEND)", 16},
      {"exactly the limit, sized", "SEND\ncontent-length:2\n\nab\0"s, "SEND{content-length=2}[ab]", 26},
      {"one byte over, sized", "SEND\ncontent-length:2\n\nab\0"s, "TOOBIG(SEND)", 25},
      {"headers up to the limit", "SEND\nk:" + std::string(8, 'v') + "\n\n\0"s, "SEND{k=vvvvvvvv}[]", 18},
      {"headers one byte over", "SEND\nk:" + std::string(9, 'v') + "\n\n\0"s, "TOOBIG(SEND)", 18},
      {"end-of-line bytes between frames are no part of one", "\n\n\nSEND\n\n" + std::string(9, 'x') + "\0\n\n"s,
       "SEND{}[xxxxxxxxx]", 16},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Read(k.in, k.limit, false), k.want) << k.name;
    EXPECT_EQ(Read(k.in, k.limit, true), k.want) << k.name << " (byte by byte)";
  }
}

TEST(FrameReader, ACutStreamReportsTheFrameUnderWayAndStartsAfresh) {
  FrameReader r(1024);
  std::vector<ReadEvent> evs;
  r.Feed("SEND\nreceipt:r1\n\nhalf a bo"s, evs);
  // The half frame's headers were complete, so the event carries its command and receipt, and a
  // server can still name the receipt in its answer. The BEGIN fed next must not be taken for more
  // of the old body.
  r.Cut("the message is too big", evs);
  r.Feed("BEGIN\n\n\0"s, evs);
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].kind, Kind::kTooBig);
  EXPECT_EQ(evs[0].frame.command, "SEND");
  EXPECT_EQ(evs[0].frame.Get("receipt"), "r1");
  EXPECT_EQ(evs[0].reason, "the message is too big");
  EXPECT_EQ(evs[1].kind, Kind::kFrame);
  EXPECT_EQ(evs[1].frame.command, "BEGIN");
  // Between frames: the event has no frame.
  evs.clear();
  r.Cut("again", evs);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].frame.command, "");
  // A frame refused as too big already is not reported again.
  evs.clear();
  // 2000 bytes pass the limit of 1024 inside Feed, which reports the frame at once. Cut then adds
  // no event but still ends the skipping: no NUL ever closed this frame, and BEGIN would otherwise
  // be swallowed with it.
  r.Feed("SEND\n\n" + std::string(2000, 'x'), evs);
  r.Cut("the message is too big", evs);
  r.Feed("BEGIN\n\n\0"s, evs);
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].reason, "a frame may hold at most 1024 bytes");
  EXPECT_EQ(evs[1].frame.command, "BEGIN");
}

TEST(FrameReader, ReadsNothingAfterAMalformedFrame) {
  FrameReader r(1024);
  std::vector<ReadEvent> evs;
  r.Feed("SEND\nnocolon\n\n\0"s, evs);
  // Well formed, yet it adds no event: after a malformed frame the reader can't know where the
  // next one starts.
  r.Feed("BEGIN\n\n\0"s, evs);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].kind, Kind::kMalformed);
}

TEST(FrameHeaders, EscapesByVersion) {
  struct Case {
    std::string version;
    std::string raw;
    // nullopt means the value is refused: an escape the version doesn't have, or a backslash with
    // nothing after it. Version 1.0 has no escapes, so there the text comes back unchanged.
    std::optional<std::string> decoded;
  } cases[] = {
      {"1.2", "a\\cb\\nc\\\\d\\re", "a:b\nc\\d\re"},
      {"1.1", "a\\cb\\nc\\\\d", "a:b\nc\\d"},
      {"1.1", "a\\rb", std::nullopt},
      {"1.2", "bad\\t", std::nullopt},
      {"1.2", "trailing\\", std::nullopt},
      {"1.0", "a\\cb", "a\\cb"},
      {"1.2", "plain", "plain"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(DecodeHeader(k.raw, k.version), k.decoded) << k.version << " " << k.raw;
  }
  EXPECT_EQ(EncodeHeader("a:b\nc\\d\re", "1.2"), "a\\cb\\nc\\\\d\\re");
  EXPECT_EQ(EncodeHeader("a:b\nc\\d", "1.1"), "a\\cb\\nc\\\\d");
  // Without escapes in 1.0, a line feed or carriage return in a value would break the header line,
  // so each becomes a blank. The colon may stay.
  EXPECT_EQ(EncodeHeader("a:b\nc\rd", "1.0"), "a:b c d");
  // 1.0 is left out because its encoding loses the line feed and can't be reversed.
  for (std::string v : {"1.1", "1.2"}) {
    std::string text = "k:v\\x\ny";
    EXPECT_EQ(DecodeHeader(EncodeHeader(text, v), v), text) << v;
  }
}

TEST(FrameWriter, WritesCommandHeadersBodyAndNul) {
  std::string out;
  AppendFrame(out, "MESSAGE", {{"destination", "/a:b"}, {"content-length", "2"}}, "hi", "1.2");
  EXPECT_EQ(out, "MESSAGE\ndestination:/a\\cb\ncontent-length:2\n\nhi\0"s);
  out.clear();
  AppendFrame(out, "CONNECTED", {{"version", "1.2"}, {"heart-beat", "0,0"}}, {}, "1.2", /*escape=*/false);
  EXPECT_EQ(out, "CONNECTED\nversion:1.2\nheart-beat:0,0\n\n\0"s);
  // What the writer writes, the reader reads back.
  out.clear();
  AppendFrame(out, "ERROR", {{"message", "x: y\nz"}}, {}, "1.2");
  FrameReader r(1024);
  std::vector<ReadEvent> evs;
  r.Feed(out, evs);
  ASSERT_EQ(evs.size(), 1u);
  // The reader returned the value still escaped, so it has to be decoded before it equals the text
  // that was written.
  EXPECT_EQ(DecodeHeader(std::string(evs[0].frame.Get("message")), "1.2"), "x: y\nz");
}

TEST(FrameCommands, TheStompSet) {
  for (const char* c : {"CONNECT", "STOMP", "CONNECTED", "SEND", "SUBSCRIBE", "UNSUBSCRIBE", "BEGIN", "COMMIT", "ABORT",
                        "ACK", "NACK", "DISCONNECT", "MESSAGE", "RECEIPT", "ERROR"}) {
    EXPECT_TRUE(IsStompCommand(c)) << c;
  }
  // The match is exact: lower case and a trailing blank both fail.
  for (const char* c : {"", "send", "HELLO", "CONNECT "}) EXPECT_FALSE(IsStompCommand(c)) << c;
}

}  // namespace
}  // namespace zevu::hub
