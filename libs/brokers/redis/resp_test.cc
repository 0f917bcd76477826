/*
 * Checks the parser and the encoder on literal bytes, with no connection involved. One table pairs
 * wire text with the expected Reply and is fed to the parser in differently sized pieces, because
 * a socket may split a reply anywhere. Further tests cover several replies in one read, input that
 * is not RESP, and encoded commands.
 */
#include "libs/brokers/redis/resp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zevu::redis {
namespace {

using K = Reply::Kind;

Reply Bulk(std::string s) { return {.kind = K::kBulk, .text = std::move(s)}; }
Reply Int(int64_t v) { return {.kind = K::kInteger, .integer = v}; }

struct Case {
  const char* name;
  std::string wire;
  Reply want;
};

const std::vector<Case>& Cases() {
  // Holds error replies and nils as expected values: both are valid replies to the parser, also
  // inside an array, and not failures.
  static const std::vector<Case> kCases = {
      {"status", "+OK\r\n", {.kind = K::kStatus, .text = "OK"}},
      {"error",
       "-WRONGPASS invalid username-password pair\r\n",
       {.kind = K::kError, .text = "WRONGPASS invalid username-password pair"}},
      {"integer", ":1000\r\n", Int(1000)},
      {"negative integer", ":-7\r\n", Int(-7)},
      {"bulk", "$5\r\nhello\r\n", Bulk("hello")},
      {"empty bulk", "$0\r\n\r\n", Bulk("")},
      {"bulk holding CRLF", "$4\r\na\r\nb\r\n", Bulk("a\r\nb")},
      {"nil bulk", "$-1\r\n", {.kind = K::kNil}},
      {"nil array", "*-1\r\n", {.kind = K::kNilArray}},
      {"empty array", "*0\r\n", {.kind = K::kArray}},
      {"nested array",
       "*3\r\n:1\r\n*2\r\n$1\r\na\r\n$-1\r\n-ERR x\r\n",
       {.kind = K::kArray,
        .elements = {Int(1),
                     {.kind = K::kArray, .elements = {Bulk("a"), {.kind = K::kNil}}},
                     {.kind = K::kError, .text = "ERR x"}}}},
  };
  return kCases;
}

TEST(RespParser, ReadsEveryReplyKindWholeAndSplitAtEveryByte) {
  for (const auto& c : Cases()) {
    // Whole, then in two reads split at every position, then byte by byte.
    for (size_t split = 0; split <= c.wire.size(); ++split) {
      RespParser p;
      p.Feed(c.wire.substr(0, split));
      auto first = p.Next();
      // Each wire text is exactly one reply, so a shorter part must yield nothing, and the rest
      // must then complete it. Split 0 also covers Next on an empty buffer.
      if (split < c.wire.size()) {
        ASSERT_FALSE(first.has_value()) << c.name << " split " << split;
        p.Feed(c.wire.substr(split));
        first = p.Next();
      }
      ASSERT_TRUE(first.has_value()) << c.name << " split " << split;
      ASSERT_TRUE(first->has_value()) << c.name << ": " << first->error().message();
      EXPECT_EQ(**first, c.want) << c.name << " split " << split;
      // Shows that the reply's bytes, including the last CRLF, were removed from the buffer.
      EXPECT_FALSE(p.Next().has_value()) << c.name << ": nothing left over";
    }
    RespParser bytes;
    std::optional<Result<Reply>> got;
    for (char ch : c.wire) {
      // Checked before each further byte, so a reply may appear only after the last one.
      ASSERT_FALSE(got.has_value()) << c.name;
      bytes.Feed(std::string(1, ch));
      got = bytes.Next();
    }
    ASSERT_TRUE(got && got->has_value()) << c.name;
    EXPECT_EQ(**got, c.want) << c.name;
  }
}

TEST(RespParser, HandsOutRepliesOfOneReadInOrder) {
  RespParser p;
  // Two whole replies and a third that lacks its last byte and CRLF; taking the first two must not
  // disturb the bytes of the third.
  p.Feed("+PONG\r\n:2\r\n$3\r\nab");
  EXPECT_EQ(**p.Next(), (Reply{.kind = K::kStatus, .text = "PONG"}));
  EXPECT_EQ(**p.Next(), Int(2));
  EXPECT_FALSE(p.Next().has_value());
  p.Feed("c\r\n");
  EXPECT_EQ(**p.Next(), Bulk("abc"));
}

TEST(RespParser, RejectsWhatIsNotResp) {
  // In "$3\r\nabcde\r\n" the three bytes abc are followed by de where CRLF must stand. The last
  // length fits an int64_t but exceeds the parser's limit, and is refused at once instead of
  // waiting for the data.
  for (const char* wire :
       {"?x\r\n", ":12a\r\n", ":\r\n", "$3\r\nabcde\r\n", "$-2\r\n", "*-5\r\n", "$99999999999\r\n"}) {
    RespParser p;
    p.Feed(wire);
    auto r = p.Next();
    // The outer value says that Next reached a verdict and is not waiting for more bytes; the
    // inner one, checked next, says that the verdict is an error.
    ASSERT_TRUE(r.has_value()) << wire;
    EXPECT_FALSE(r->has_value()) << wire;
  }
}

TEST(RespParser, EncodesCommandsAsBulkArrays) {
  // The space in "p w" is counted in its length of 3 and does not split the argument.
  EXPECT_EQ(EncodeCommand({"AUTH", "u", "p w"}), "*3\r\n$4\r\nAUTH\r\n$1\r\nu\r\n$3\r\np w\r\n");
  // An empty argument is still sent, as a bulk string of length 0, so the array count stays 2.
  EXPECT_EQ(EncodeCommand({"SET", ""}), "*2\r\n$3\r\nSET\r\n$0\r\n\r\n");
}

}  // namespace
}  // namespace zevu::redis
